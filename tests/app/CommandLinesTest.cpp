// Every program of the tree answers its command line as a Linux program does: --help on
// standard output with exit 0, --version with the client's version, and a bad argument named
// in one line on standard error with exit status 2, before anything starts.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "BuildPaths.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/FileSystem.h"
#include "tests/support/ProcessRun.h"

namespace {

const std::string kSource = OMBRIX_SOURCE_DIR;

struct Program {
  std::string name;     // as --version names it
  std::string command;  // the shell's way to start it
};

const std::vector<Program>& programs() {
  static const std::vector<Program> all = {
      {"ombrix", OMBRIX_EXECUTABLE},
      {"ombrix-gamepeer", OMBRIX_GAMEPEER_EXECUTABLE},
      {"ombrix-sdk-host", OMBRIX_SDK_HOST_EXECUTABLE},
      {"ombrix-script", OMBRIX_SCRIPT_EXECUTABLE},
      {"ombrix-render-view", OMBRIX_RENDER_VIEW_EXECUTABLE},
      {"ombrix-gfx-fixtures", OMBRIX_GFX_FIXTURES_EXECUTABLE},
      {"ombrix-reziza-db", OMBRIX_REZIZA_DB_EXECUTABLE},
      {"ombrix-sql", OMBRIX_SQL_EXECUTABLE},
      {"check-layering", kSource + "/scripts/check-layering"},
      {"check-readme-maps", kSource + "/scripts/check-readme-maps"},
      {"check-format", kSource + "/scripts/check-format"},
      {"check-sources-alone", kSource + "/scripts/check-sources-alone"},
      {"install-deps", kSource + "/scripts/install-deps"},
      {"run", kSource + "/run"},
      {"test", kSource + "/test"},
  };
  return all;
}

// Standard output alone, or standard error alone; a program that takes a refused line as a
// start is ended after a while (status 124) rather than left running.
testsupport::ProcessOutcome out(const std::string& command) {
  return testsupport::runProgram(command, "");
}
testsupport::ProcessOutcome err(const std::string& command) {
  return testsupport::runProgram(command, "", 60, testsupport::Kept::kErrors);
}

// The generators and the sample service, run as the README shows them (so executable):
// each answers before it does any of its work (writing files, listening).
const std::vector<Program>& tools() {
  static const std::vector<Program> all = {
      {"make-seeds", kSource + "/fuzz/make-seeds"},
      {"demo_web_host.py", kSource + "/tools/demo_web_host.py"},
      {"gen_image_fixtures.py", kSource + "/tools/gen_image_fixtures.py"},
      {"make_page_store.py", kSource + "/tools/make_page_store.py"},
      {"make_placeholder_images.py", kSource + "/tools/make_placeholder_images.py"},
      {"make_placeholder_sound.py", kSource + "/tools/make_placeholder_sound.py"},
      {"sample_service.py", kSource + "/tools/sdk-host/sample_service.py"},
  };
  return all;
}

// The benchmarks of this build (none where it was configured without them).
const std::vector<Program>& benchmarks() {
  static const std::vector<Program> all = [] {
    std::vector<Program> found;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(OMBRIX_BINARY_DIR) + "/bench", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("bench_", 0) == 0 && entry.is_regular_file() &&
          (entry.status().permissions() & std::filesystem::perms::owner_exec) !=
              std::filesystem::perms::none)
        found.push_back({name, entry.path().string()});
    }
    return found;
  }();
  return all;
}

// The version the programs give: the one the client's Info.plist gives.
std::string clientVersion() {
  const std::optional<platform::Data> plist =
      platform::readFileContents(kSource + "/app/resources/Info.plist");
  if (!plist) return {};
  std::smatch version;
  const std::string text(plist->begin(), plist->end());
  if (!std::regex_search(
          text, version,
          std::regex("<key>CFBundleShortVersionString</key>\\s*<string>([^<]*)</string>")))
    return {};
  return version[1].str();
}

void expectHelpAndVersion(const std::vector<Program>& all) {
  const std::string version = clientVersion();
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(version, platform::commandline::kVersion);
  for (const Program& program : all) {
    const testsupport::ProcessOutcome help = out(program.command + " --help");
    EXPECT_EQ(help.status, 0) << program.name;
    EXPECT_EQ(help.out.rfind("usage:", 0), 0u) << program.name << ": " << help.out;
    const testsupport::ProcessOutcome shown = out(program.command + " --version");
    EXPECT_EQ(shown.status, 0) << program.name;
    EXPECT_EQ(shown.out, program.name + " " + version + "\n") << program.name;
  }
}

TEST(CommandLinesTest, HelpAndVersionAnswerOnStandardOutput) {
  expectHelpAndVersion(programs());
}

TEST(ToolCommandLinesTest, TheToolsAnswerHelpAndVersionBeforeTheirWork) {
  // What they would write is in the tree, which must not change.
  const auto before = [] {
    std::vector<std::string> stamps;
    for (const char* file :
         {"/fuzz/seeds/fuzz_binary_plist/shapes", "/app/resources/images/alertbg.png",
          "/app/resources/msg.caf", "/app/resources/com.ombrix.client.webpage.db.gz"}) {
      std::error_code ec;
      const auto time = std::filesystem::last_write_time(kSource + file, ec);
      stamps.push_back(ec ? std::string("-") : std::to_string(time.time_since_epoch().count()));
    }
    return stamps;
  };
  const std::vector<std::string> stamps = before();
  expectHelpAndVersion(tools());
  EXPECT_EQ(before(), stamps);
}

TEST(CommandLinesTest, ABadArgumentIsNamedInOneLineWithStatusTwo) {
  struct Case {
    std::string program, arguments, named;
  };
  const Case cases[] = {
      {OMBRIX_EXECUTABLE, "--bogus", "unknown argument --bogus"},
      {OMBRIX_EXECUTABLE, "--server 127.0.0.1:", "--server 127.0.0.1:: not HOST:PORT"},
      {OMBRIX_EXECUTABLE, "--home", "--home needs a value"},
      {OMBRIX_GAMEPEER_EXECUTABLE, "--port ''", "--port : not 0 to 65535"},
      {OMBRIX_GAMEPEER_EXECUTABLE, "--port 70000", "--port 70000: not 0 to 65535"},
      {OMBRIX_GAMEPEER_EXECUTABLE, "--attribute 1x", "--attribute 1x: not a 32-bit integer"},
      {OMBRIX_SDK_HOST_EXECUTABLE, "--sdk-server 127.0.0.1: --home h --out o kit",
       "--sdk-server 127.0.0.1:: not HOST:PORT"},
      {OMBRIX_SDK_HOST_EXECUTABLE, "--sdk-server :abc --home h --out o kit",
       "--sdk-server :abc: not HOST:PORT"},
      {OMBRIX_SDK_HOST_EXECUTABLE, "--sdk-server 127.0.0.1 --home h --out o kit",
       "--sdk-server 127.0.0.1: not HOST:PORT"},
      {OMBRIX_SDK_HOST_EXECUTABLE, "--sdk-server 127.0.0.1:80 --home h --out o nope",
       "unknown scenario nope"},
      {OMBRIX_SCRIPT_EXECUTABLE, "image", "needs an IMAGE and an export NAME"},
      {OMBRIX_SCRIPT_EXECUTABLE, "image add 1.5", "not an integer: 1.5"},
      {OMBRIX_SCRIPT_EXECUTABLE, "--bogus", "unknown argument --bogus"},
      {OMBRIX_SCRIPT_EXECUTABLE, "image add -x", "unknown argument -x"},
      {OMBRIX_SCRIPT_EXECUTABLE, "--paint", "--paint comes after an IMAGE"},
      {OMBRIX_SCRIPT_EXECUTABLE, "--paint out.png", "--paint comes after an IMAGE"},
      {OMBRIX_RENDER_VIEW_EXECUTABLE, "--bogus", "unknown argument --bogus"},
      {OMBRIX_RENDER_VIEW_EXECUTABLE, "out.png nope", "unknown screen nope"},
      {OMBRIX_RENDER_VIEW_EXECUTABLE, "out.png kestrel --sdk-server x:0",
       "--sdk-server x:0: not HOST:PORT"},
      {OMBRIX_GFX_FIXTURES_EXECUTABLE, "one", "needs a ZAD4_DIR and a VFONT_DIR"},
      {OMBRIX_REZIZA_DB_EXECUTABLE, "--bogus a b", "unknown argument --bogus"},
      // The SQL helper, which the client starts: refused before it reads a call.
      {OMBRIX_SQL_EXECUTABLE, "--bogus", "unknown argument --bogus"},
      {OMBRIX_SQL_EXECUTABLE, "--heap abc", "--heap abc: not a number of bytes"},
      {OMBRIX_SQL_EXECUTABLE, "--heap 0", "--heap 0: not a number of bytes"},
      {OMBRIX_SQL_EXECUTABLE, "--seconds 1s", "--seconds 1s: not a number of seconds"},
      {OMBRIX_SQL_EXECUTABLE, "--folder", "--folder needs a value"},
      {kSource + "/scripts/check-layering", "--bogus", "unknown argument --bogus"},
      {kSource + "/scripts/check-readme-maps", "--bogus", "unknown argument --bogus"},
      {kSource + "/scripts/check-format", "--bogus", "unknown argument --bogus"},
      {kSource + "/scripts/check-sources-alone", "--bogus", "unknown argument --bogus"},
      {kSource + "/scripts/check-sources-alone", "-j x", "-j takes a number of jobs"},
      {kSource + "/scripts/install-deps", "--bogus", "unknown argument --bogus"},
      {kSource + "/run", "--game", "--game needs a script image"},
      {kSource + "/run", "--game /nonexistent/demo.img",
       "--game /nonexistent/demo.img: no such file"},
      // ombrix's own arguments, refused before anything is installed or built.
      {kSource + "/run", "--bogus", "unknown argument --bogus"},
      {kSource + "/run", "--quit-after", "--quit-after needs a value"},
      {kSource + "/run", "--scale 9", "--scale 9: not 1, 2, 3 or 4"},
      {kSource + "/run", "--server 127.0.0.1:", "--server 127.0.0.1:: not HOST:PORT"},
      {kSource + "/test", "--bogus", "unknown argument --bogus"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The generators, the sample service and the benchmarks (where this build has them): a bad
  // argument writes nothing, listens nowhere and measures nothing.
  for (const Program& tool : tools())
    all.push_back({tool.command, "--bogus", "unknown argument --bogus"});
  all.push_back({kSource + "/tools/demo_web_host.py", "0", "needs PORT and FOLDER"});
  all.push_back({kSource + "/tools/sdk-host/sample_service.py", "http", "http: not a port"});
  for (const Program& bench : benchmarks())
    all.push_back({bench.command, "--bogus", "unknown argument --bogus"});
  // A build folder of another tree is named before anything is installed or built.
  const std::string otherBuild = ::testing::TempDir() + "/other-tree-build";
  std::filesystem::create_directories(otherBuild);
  std::ofstream(otherBuild + "/CMakeCache.txt") << "CMAKE_HOME_DIRECTORY:INTERNAL=/elsewhere\n";
  all.push_back({"env OMBRIX_RUN_BUILD=" + otherBuild + " " + kSource + "/run", "",
                 "is a build of /elsewhere, not of this tree"});
  for (const Case& c : all) {
    const testsupport::ProcessOutcome outcome = err(c.program + " " + c.arguments);
    EXPECT_EQ(outcome.status, 2) << c.program << " " << c.arguments;
    EXPECT_NE(outcome.out.find(c.named), std::string::npos) << outcome.out;
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1) << outcome.out;
  }
}

TEST(CommandLinesTest, TheBenchmarksAnswerHelpAndVersionBeforeTheyMeasure) {
  expectHelpAndVersion(benchmarks());
}

}  // namespace
