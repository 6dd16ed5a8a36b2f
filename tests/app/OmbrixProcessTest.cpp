// The ombrix executable as a process against the scripted game server: the first run signs
// in with the credentials given on the command line, a SIGTERM saves the account and exits
// cleanly, and the next run signs in from storage by itself.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BuildPaths.h"
#include "app/ShellOptions.h"
#include "core/NetworkingSupport/TaggedEncoding.h"
#include "core/Utilities.h"
#include "platform/foundation/FileSystem.h"
#include "platform/gfx/Image.h"
#include "tests/app/PeerRun.h"
#include "tests/app/WindowChecks.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/VantageReport.h"
#include "tests/support/XServer.h"
#include "tools/gamepeer/DemoAccount.h"
#include "tools/gamepeer/GamePeer.h"
#include "tools/script/TurnGame.h"

namespace {

using apptest::answerPageStoreIsCurrent;
using apptest::PeerRun;
using apptest::signInReply;
using ombrix::gamepeer::GamePeer;
using platform::Value;
using testing::ElementsAre;

// One run of the client executable.
class OmbrixProcess : public testsupport::ChildProcess {
 public:
  explicit OmbrixProcess(const std::vector<std::string>& args)
      : ChildProcess(OMBRIX_EXECUTABLE, args) {}
};

// The commands received, up to and including the first `last`, skipping keep-alives and the
// web cache's tunnelled fetches (the pictures the screens ask for), which come at any time.
std::vector<int> commandsThrough(GamePeer& peer, int last, platform::Array* packets = nullptr) {
  std::vector<int> seen;
  while (std::optional<Value> p = peer.nextPacket(10)) {
    const int cmd = (*p)[0].intValue();
    if (cmd == 9999 || cmd == 400) continue;
    seen.push_back(cmd);
    if (packets) packets->push_back(*p);
    if (cmd == last) break;
  }
  return seen;
}

// Environment variables set (or, without a value, taken away) for one test and put back as
// they were at its end; the clients started meanwhile inherit them.
class ScopedEnvironment {
 public:
  ScopedEnvironment(
      std::initializer_list<std::pair<std::string, std::optional<std::string>>> changes) {
    for (const auto& [name, value] : changes) {
      const char* before = std::getenv(name.c_str());
      saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A peer that signs every client in and keeps the shipped pages.
void answerSignInsAndPageStore(GamePeer& peer, std::atomic<int>* signIns = nullptr) {
  peer.onCommand(0, [signIns](GamePeer& p, const Value&) {
    const int n = signIns ? ++*signIns : 1;
    p.sendPacket(signInReply(n));
  });
  answerPageStoreIsCurrent(peer);
}

// Most runs start so: the run's server listens (false when it does not), signs every client in
// and keeps the shipped pages.
bool servesSignIns(PeerRun& run) {
  if (!run.peer.listening()) return false;
  answerSignInsAndPageStore(run.peer);
  return true;
}

// The client's exit status, run with its standard output and error on a pipe whose reader
// is gone as soon as it starts (`ombrix | true`); 128 and the signal's number when a signal
// ended it, -1 when it did not end in time.
int exitStatusWithClosedOutput(const std::vector<std::string>& args, double seconds) {
  std::vector<std::string> line{"-c", "\"$@\" 2>&1 | true; echo \"exit ${PIPESTATUS[0]}\"", "bash",
                                OMBRIX_EXECUTABLE};
  line.insert(line.end(), args.begin(), args.end());
  testsupport::ChildProcess shell("/bin/bash", line);
  if (!shell.started() || shell.stop(0, seconds) != 0) return -1;
  const size_t at = shell.output().rfind("exit ");
  return at == std::string::npos ? -1 : std::atoi(shell.output().c_str() + at + 5);
}

// The files under a folder, by their paths inside it.
std::vector<std::string> filesUnder(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    found.push_back(std::filesystem::relative(it->path(), folder).string());
  return found;
}

TEST(OmbrixProcessTest, SignsInSavesTheAccountOnSigtermAndSignsInAgainFromStorage) {
  PeerRun run;
  ASSERT_TRUE(run.peer.listening());
  int signIns = 0;
  run.peer.onCommand(
      0, [&signIns](GamePeer& p, const Value&) { p.sendPacket(signInReply(++signIns)); });
  answerPageStoreIsCurrent(run.peer);

  testsupport::TempDir screens;
  {
    OmbrixProcess client(run.signInArgs({"--screens", screens.path().string()}));
    ASSERT_TRUE(client.started());
    platform::Array packets;
    EXPECT_THAT(commandsThrough(run.peer, 403, &packets), ElementsAre(106, 0, 77, 109, 300, 403))
        << client.output();
    ASSERT_GE(packets.size(), 2u);
    EXPECT_EQ(packets[0][1], Value(u"com.ombrix.client"));
    EXPECT_EQ(packets[1][3], Value(u"15550100001"));
    EXPECT_EQ(packets[1][4], Value(ombrix::md5(u"demo")));
    EXPECT_TRUE(client.waitForOutput("signed in as 15550100001")) << client.output();
    // Secrets never reach the log: not the session key, not the password's digest.
    EXPECT_EQ(client.output().find("demo-session-"), std::string::npos);
    EXPECT_EQ(client.output().find(platform::toUtf8(ombrix::newMD5String(u"demo"))),
              std::string::npos);
    EXPECT_NE(client.output().find("welcome screen shown"), std::string::npos);
    // Signed in with the page store ready, the home page opens from the store.
    EXPECT_TRUE(client.waitForOutput(run.homePageShown())) << client.output();
    // The launch's tab bar holds all five tabs, and the window was pictured.
    EXPECT_NE(client.output().find("tab bar built with 5 tabs"), std::string::npos);
    std::optional<platform::Data> picture =
        platform::readFileContents(screens.path() / "window.png");
    ASSERT_TRUE(picture.has_value()) << client.output();
    ASSERT_GT(picture->size(), 8u);
    EXPECT_EQ((*picture)[1], 'P');
    // It shows the main screen: the window's size, and at its foot the tab bar's dark strip
    // over the window's light background.
    const std::shared_ptr<platform::Image> image = platform::Image::decode(*picture);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), 320);
    EXPECT_EQ(image->pixelHeight(), 480);
    for (const int x : {1, 318}) {
      const platform::RGBA foot = image->pixelAt(x, 478);
      EXPECT_LT(foot.r + foot.g + foot.b, 3 * 64) << x;
    }

    EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
    EXPECT_NE(client.output().find("ombrix stopped"), std::string::npos);
  }

  // The account was saved, readable by its owner only.
  const auto account = run.storage() / "ombrixaccount";
  struct stat st {};
  ASSERT_EQ(::stat(account.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::optional<platform::Data> bytes = platform::readFileContents(account);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(ombrix::loads(*bytes),
            Value::array({Value(u"15550100001"), Value(ombrix::md5(u"demo"))}));

  // The next run has no credentials on its command line and signs in from storage.
  ASSERT_TRUE(run.peer.waitForDisconnect());
  {
    OmbrixProcess client(run.args());
    ASSERT_TRUE(client.started());
    platform::Array packets;
    EXPECT_THAT(commandsThrough(run.peer, 403, &packets), ElementsAre(106, 0, 77, 109, 300, 403))
        << client.output();
    ASSERT_GE(packets.size(), 2u);
    EXPECT_EQ(packets[1][3], Value(u"15550100001"));
    EXPECT_TRUE(client.waitForOutput("signed in as")) << client.output();
    EXPECT_EQ(client.output().find("welcome screen shown"), std::string::npos);
    EXPECT_EQ(client.stop(SIGINT), 0) << client.output();
  }
}

// Everything the client keeps is its user's alone: what a run makes (the account, the
// databases, the caches, the web engine's folders) and what an older home held readable by
// others. Links are left as they are, and what they name outside the home too.
TEST(OmbrixProcessTest, EverythingTheClientKeepsIsItsUsersAlone) {
  namespace fs = std::filesystem;
  PeerRun run;
  ASSERT_TRUE(servesSignIns(run));
  const fs::path& home = run.home.path();
  testsupport::TempDir outside;
  const fs::path storage = run.storage();
  const fs::path oldCaches = home / "Library" / "Caches" / "old";
  ASSERT_TRUE(fs::create_directories(storage) && fs::create_directories(oldCaches));
  ASSERT_TRUE(fs::create_directories(outside.path() / "folder"));
  for (const fs::path& file : {storage / "ombrixfact", oldCaches / "picture.png",
                               outside.path() / "file", outside.path() / "folder" / "inside"})
    ASSERT_TRUE(platform::writeFileAtomically(file, platform::Data{'x'}));
  for (const fs::path& folder : {home, home / "Documents", storage, home / "Library",
                                 oldCaches.parent_path(), oldCaches, outside.path() / "folder"})
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0) << folder;
  for (const fs::path& file : {storage / "ombrixfact", oldCaches / "picture.png",
                               outside.path() / "file", outside.path() / "folder" / "inside"})
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0) << file;
  fs::create_symlink(outside.path() / "file", storage / "link-to-file");
  fs::create_directory_symlink(outside.path() / "folder", storage / "link-to-folder");

  OmbrixProcess client(run.signInArgs(
      {"--web-engine", "off", "--headless", "--quit-when-home", "--quit-after", "60"}));
  ASSERT_TRUE(client.started());
  EXPECT_EQ(client.stop(0, 70), 0) << client.output();

  std::vector<std::string> loose;
  size_t files = 0, databases = 0;
  const auto look = [&](const fs::path& path) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    if (S_ISLNK(st.st_mode)) return;
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder) ++files;
    if (path.extension() == ".sql" || path.extension() == ".db") ++databases;
    if (folder ? (st.st_mode & 0777) != 0700 : (st.st_mode & 077) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 0777));
      loose.push_back(path.string() + " " + mode);
    }
  };
  // The home itself is the person's choice (--home): its mode stays; all in it is the client's.
  struct stat homeStatus {};
  ASSERT_EQ(::stat(home.c_str(), &homeStatus), 0);
  EXPECT_EQ(homeStatus.st_mode & 0777, 0755u);
  std::error_code ec;  // the walk does not follow the links
  for (auto it = fs::recursive_directory_iterator(home, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    look(it->path());
  EXPECT_THAT(loose, testing::IsEmpty());
  // The page store, the account and the messenger's files among them.
  EXPECT_GE(databases, 1u) << testing::PrintToString(filesUnder(home));
  EXPECT_GE(files, 5u) << testing::PrintToString(filesUnder(home));
  for (const char* kept : {"ombrixaccount", "ombrixim", "ombrixcontact2"})
    EXPECT_TRUE(fs::exists(storage / kept)) << kept;
  // What the links name is not the client's: it stays as it was.
  for (const fs::path& path : {outside.path() / "file", outside.path() / "folder" / "inside"}) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << path;
  }
  struct stat folder {};
  ASSERT_EQ(::stat((outside.path() / "folder").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0755u);
}

// A home on a full disk: the client goes on, and says once that nothing will be kept. The
// disk is a small tmpfs (the user's alone, as a home must be) in a mount namespace of the
// client's own (skipped where the system gives none).
TEST(OmbrixProcessTest, AFullDiskIsSaidOnce) {
  if (testsupport::runCommand("unshare -rm true 2>&1").status != 0)
    GTEST_SKIP() << "no user and mount namespaces here";
  PeerRun run;
  ASSERT_TRUE(servesSignIns(run));
  testsupport::ChildProcess client(
      "unshare", {"-rm",
                  "sh",
                  "-c",
                  "mount -t tmpfs -o size=24k,mode=700 tmpfs \"$1\" && shift && exec \"$@\"",
                  "sh",
                  run.home.path().string(),
                  OMBRIX_EXECUTABLE,
                  "--server",
                  "127.0.0.1:" + std::to_string(run.peer.port()),
                  "--home",
                  run.home.path().string(),
                  "--phone",
                  "15550100001",
                  "--password",
                  "demo",
                  "--web-engine",
                  "off",
                  "--headless",
                  "--quit-after",
                  "10"});
  ASSERT_TRUE(client.started());
  EXPECT_TRUE(client.waitForOutput("signed in as 15550100001", 20)) << client.output();
  EXPECT_EQ(client.stop(0, 30), 0) << client.output();
  const std::string said = "message box (icon 1): This computer's disk is full";
  size_t times = 0;
  for (size_t at = client.output().find(said); at != std::string::npos;
       at = client.output().find(said, at + 1))
    ++times;
  EXPECT_EQ(times, 1u) << client.output();
  EXPECT_NE(client.output().find("the disk is full: nothing will be kept"), std::string::npos);
  // The shipped page store found no room to unpack: that is no damage to tell of.
  EXPECT_EQ(client.output().find("could not be read"), std::string::npos) << client.output();
}

// The engine's pages on a nearly full disk are drawn. The GL library's shader cache, kept in
// the home, mapped a file it could not fill there, and every page's process ended at its first
// write to it (SIGBUS) as the page was drawn: no page ever showed.
TEST(OmbrixProcessTest, AFullDiskCostsNoPage) {
  if (windowcheck::kUnderThreadSanitizer)
    GTEST_SKIP() << "the web engine is not built with ThreadSanitizer";
  if (testsupport::runCommand("unshare -rm true 2>&1").status != 0)
    GTEST_SKIP() << "no user and mount namespaces here";
  testsupport::ScopedDisplay display;
  ASSERT_TRUE(display.ok());
  PeerRun run;
  ASSERT_TRUE(servesSignIns(run));
  testsupport::TempDir screens;
  std::vector<std::string> line{
      "-rm",
      "sh",
      "-c",
      "mount -t tmpfs -o size=100k,mode=700 tmpfs \"$1\" && shift && exec \"$@\"",
      "sh",
      run.home.path().string(),
      OMBRIX_EXECUTABLE};
  for (const std::string& arg : run.signInArgs({"--web-engine", "on", "--headless", "--screens",
                                                screens.path().string(), "--quit-after", "60"}))
    line.push_back(arg);
  testsupport::ChildProcess client("unshare", line);
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(client.waitForOutput("home page shown", 30)) << client.output();
  // The games tab's page, drawn in the picture of the screen: its heading's dark text (the
  // web host here serves no style sheet), where a page not drawn leaves the view blank.
  bool drawn = false;
  for (int i = 0; i < 150 && !drawn; ++i) {
    const std::optional<platform::Data> png =
        platform::readFileContents(screens.path() / "window.png");
    const std::shared_ptr<platform::Image> picture = png ? platform::Image::decode(*png) : nullptr;
    int dark = 0;
    for (int y = 80; picture && picture->pixelWidth() == 320 && y < 130; ++y)
      for (int x = 0; x < 160; ++x) {
        const platform::RGBA p = picture->pixelAt(x, y);
        dark += p.r + p.g + p.b < 150;
      }
    drawn = dark > 100;
    if (!drawn) client.waitForOutput("\x01", 0.2);
  }
  EXPECT_TRUE(drawn) << client.output();
  EXPECT_EQ(client.stop(SIGTERM, 30), 0) << client.output();
  EXPECT_EQ(client.output().find("process ended"), std::string::npos) << client.output();
}

// The mail count 62 deletes the session database's "k_mail_0…" entries from its file, and
// leaves the other entries.
TEST(OmbrixProcessTest, TheMailCountDeletesTheSessionDatabasesMailEntries) {
  PeerRun run;
  ASSERT_TRUE(run.peer.listening());
  run.peer.onCommand(0, [](GamePeer& p, const Value&) {
    p.sendPacket(signInReply(1));
    const auto insert = [&p](const char16_t* key) {
      p.sendPacket(
          Value::array({Value(108), Value(u"__session__"), Value(4),
                        Value(u"insert into kv (key, value, utime, life) values (?, 'x', 0, -1)"),
                        Value::array({Value(key)})}));
    };
    insert(u"k_mail_01");
    insert(u"k_mail_02");
    insert(u"k_other");
    p.sendPacket(Value::array({Value(62), Value(3)}));
  });
  answerPageStoreIsCurrent(run.peer);
  OmbrixProcess client(run.signInArgs({"--web-engine", "off", "--headless"}));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(client.waitForOutput("signed in as 15550100001")) << client.output();
  // The keys left in the session file, once they are down to what the 62 leaves.
  const auto keysLeft = [&] { return run.sessionRows("select key from kv order by key"); };
  apptest::eventually([&] { return keysLeft() == std::vector<std::string>{"k_other"}; });
  EXPECT_EQ(keysLeft(), std::vector<std::string>{"k_other"}) << client.output();
  EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
}

// The server's SQL calls only plain functions and makes no virtual table: the tokenizer's
// pointer cannot be read or set, so the table that would have used it kills nothing, and the
// client runs the next update.
TEST(OmbrixProcessTest, TheServersSqlCannotReachTheTokenizersPointer) {
  PeerRun run;
  ASSERT_TRUE(run.peer.listening());
  run.peer.onCommand(0, [](GamePeer& p, const Value&) {
    p.sendPacket(signInReply(1));
    for (const char16_t* sql :
         {u"select hex(fts3_tokenizer('simple'))",
          u"select fts3_tokenizer('simple', x'4141414141414141')",
          u"create virtual table t using fts3(x, tokenize=simple)",
          u"insert into kv (key, value, utime, life) values ('k_after', 'x', 0, -1)"})
      p.sendPacket(Value::array(
          {Value(108), Value(u"__session__"), Value(4), Value(sql), Value(platform::kNull)}));
  });
  answerPageStoreIsCurrent(run.peer);
  OmbrixProcess client(run.signInArgs({"--web-engine", "off", "--headless"}));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(client.waitForOutput("signed in as 15550100001")) << client.output();
  EXPECT_TRUE(apptest::eventually([&] {
    return !run.sessionRows("select key from kv where key = 'k_after'").empty();
  })) << client.output();
  EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
}

// One statement of the server's whose row is many made values stops in the server's SQL helper
// (at its time, a fifth of a second, or its memory, whichever comes first): the client says
// the update failed, stays up, and runs the next one.
TEST(OmbrixProcessTest, TheServersWideRowStopsAtItsBudget) {
  std::u16string wide = u"create temp table w as select randomblob(8000000)";
  for (int i = 1; i < 200; ++i) wide += u", randomblob(8000000)";
  PeerRun run;
  ASSERT_TRUE(run.peer.listening());
  run.peer.onCommand(0, [wide](GamePeer& p, const Value&) {
    p.sendPacket(signInReply(1));
    for (const std::u16string& sql :
         {wide, std::u16string(u"insert into kv (key, value, utime, life) values ('k_after', 'x', "
                               u"0, -1)")})
      p.sendPacket(Value::array({Value(108), Value(u"__session__"), Value(4),
                                 Value(platform::String(sql)), Value(platform::kNull)}));
  });
  answerPageStoreIsCurrent(run.peer);
  OmbrixProcess client(run.signInArgs({"--web-engine", "off", "--headless"}));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(client.waitForOutput("signed in as 15550100001")) << client.output();
  EXPECT_TRUE(client.waitForOutput("failed to execute update")) << client.output();
  EXPECT_TRUE(apptest::eventually([&] {
    return !run.sessionRows("select key from kv where key = 'k_after'").empty();
  })) << client.output();
  EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
}

// The web host of the command line takes the page prefix with it: the session key goes to it,
// and a resource that the server's page update stored is found in the cache under it.
TEST(OmbrixProcessTest, TheWebHostTakesThePagePrefixWithIt) {
  std::optional<ombrix::gamepeer::DemoPages> shipped =
      ombrix::gamepeer::loadDemoPages(OMBRIX_SAMPLE_PAGES);
  ASSERT_TRUE(shipped.has_value());
  // A newer store than the shipped one, without the pages' script: that comes from the web host.
  ombrix::gamepeer::DemoAccount::Options demo;
  demo.quiet = true;
  demo.pages.emplace();
  demo.pages->version = shipped->version + 1;
  std::string script;
  for (size_t i = 0; i + 3 < shipped->records.size(); i += 4) {
    const platform::Array& r = shipped->records;
    if (r[i] == Value(u"iphone/demo.js")) {
      script.assign(r[i + 3].data().begin(), r[i + 3].data().end());
      continue;
    }
    demo.pages->records.insert(demo.pages->records.end(),
                               {r[i], r[i + 1], Value(demo.pages->version), r[i + 3]});
  }
  ASSERT_FALSE(script.empty());
  ombrix::gamepeer::DemoAccount account(std::move(demo));  // outlives the peer's thread
  PeerRun run;
  run.web.route("/iphone/demo.js", testsupport::HttpReply::ok(script, "application/javascript"));
  ASSERT_TRUE(run.peer.listening());
  account.install(run.peer);
  OmbrixProcess client(run.signInArgs({"--web-engine", "off", "--headless"}));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(client.waitForOutput(run.homePageShown(), 20)) << client.output();
  ASSERT_TRUE(run.web.waitForRequests(1, 10)) << client.output();
  for (const testsupport::RecordedRequest& request : run.web.requests()) {
    EXPECT_EQ(request.path, "/iphone/demo.js");  // the stylesheet came with the update
    EXPECT_EQ(request.headers.get("ombrix-sid"), std::optional<std::string_view>("demo-session-1"));
  }
  EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
}

// Every SDK host goes to --sdk-server: the start-up report arrives there; a run that is killed
// is reported, crashed, by the next run.
TEST(OmbrixProcessTest, StartUpReportGoesToTheSdkServerAndAKilledRunIsReportedNext) {
  PeerRun run;
  ASSERT_TRUE(run.peer.listening());
  testsupport::HttpTestServer sdk;
  sdk.route("/aap.do", testsupport::HttpReply::ok("", "application/octet-stream"));
  const std::vector<std::string> args = run.sdkArgs(sdk);

  int64_t firstStart = 0;
  {
    OmbrixProcess client(args);
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(sdk.waitForRequests(1, 10)) << client.output();
    const auto request = sdk.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/aap.do");
    EXPECT_EQ(request.headers.get("Content-Type"), "application/octet-stream");
    const auto report = testsupport::VantageReport::read(request.body);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->apiKey, "QK3TZ8W2MPL5XN7RV4BD");
    EXPECT_EQ(report->adsRequested, 1);
    EXPECT_TRUE(report->sessions.empty());
    firstStart = report->currentStart;
  }  // killed

  OmbrixProcess client(args);
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(sdk.waitForRequests(2, 10)) << client.output();
  const auto report = testsupport::VantageReport::read(sdk.requests()[1].body);
  ASSERT_TRUE(report.has_value());
  ASSERT_EQ(report->sessions.size(), 1u);
  EXPECT_EQ(report->sessions[0].start, firstStart);
  EXPECT_EQ(report->sessions[0].length, -1);
  EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
}

// Signed in, the client gets the server's turn game: it loads and starts it on its game
// thread, passes the server's message to the script, and reports the win.
TEST(OmbrixProcessTest, PlaysTheServersGameToItsResult) {
  PeerRun run;
  ASSERT_TRUE(run.peer.listening());
  const platform::Data game = ombrix::turnGameImage();
  ASSERT_FALSE(game.empty());
  run.peer.onCommand(0, [&game](GamePeer& p, const Value&) {
    p.sendPacket(signInReply(1));
    p.sendPacket(Value::array({21, u"Demo game", 7, 10001, Value::array({u"Demo"}),
                               Value::array({u"10001"}), game, 1, 0, 4}));
  });
  answerPageStoreIsCurrent(run.peer);
  testsupport::TempDir screens;
  OmbrixProcess client(run.signInArgs({"--screens", screens.path().string()}));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(client.waitForOutput("game screen full screen")) << client.output();
  // The game's outcome comes from the server, as the turn game's "oncmd" takes it.
  run.peer.sendPacket(Value::array({22, 7, 1}));
  platform::Array packets;
  commandsThrough(run.peer, 40, &packets);
  ASSERT_FALSE(packets.empty()) << client.output();
  EXPECT_EQ(packets.back(), Value::array({40, 7}));
  // The result: won, no foe score, room 7 + 1, game 1.
  EXPECT_NE(std::find(packets.begin(), packets.end(), Value::array({47, 1, 0, 8, 1})),
            packets.end());
  EXPECT_TRUE(client.waitForOutput("game info: You Win!")) << client.output();
  EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
}

// The server's alert (99) stays over the window as a system alert: the window's picture
// shows it over the page.
TEST(OmbrixProcessTest, TheServersAlertShowsInTheWindow) {
  PeerRun run;
  ASSERT_TRUE(run.peer.listening());
  run.peer.onCommand(0, [](GamePeer& p, const Value&) { p.sendPacket(signInReply(1)); });
  answerPageStoreIsCurrent(run.peer);
  testsupport::TempDir screens;
  OmbrixProcess client(run.signInArgs({"--screens", screens.path().string()}));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(client.waitForOutput("home page shown")) << client.output();
  const auto picture = [&] {
    const std::optional<platform::Data> png =
        platform::readFileContents(screens.path() / "window.png");
    return png ? platform::Image::decode(*png) : nullptr;
  };
  // The window as pictured last before the alert (the splash's last change).
  const std::shared_ptr<platform::Image> before = picture();
  ASSERT_NE(before, nullptr) << client.output();
  // Each new picture is renamed into the folder: watched from before the alert is sent, no
  // picture of it can be missed.
  struct Watch {
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ~Watch() {
      if (fd >= 0) ::close(fd);
    }
  } watch;
  ASSERT_GE(watch.fd, 0);
  ASSERT_GE(::inotify_add_watch(watch.fd, screens.path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  ASSERT_TRUE(run.peer.sendPacket(
      Value::array({Value(99), Value(platform::kNull), Value(u"Maintenance at midnight")})));
  ASSERT_TRUE(client.waitForOutput("server alert Ombrix Information: Maintenance at midnight"))
      << client.output();
  // The picture follows the alert within a moment; the alert's box covers the middle.
  const auto changedInTheMiddle = [&] {
    const std::shared_ptr<platform::Image> after = picture();
    if (!after || after->pixelWidth() != before->pixelWidth()) return 0;
    int changed = 0;
    for (int y = 180; y < 300; ++y)
      for (int x = 40; x < 280; ++x) changed += !(after->pixelAt(x, y) == before->pixelAt(x, y));
    return changed;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int changed = changedInTheMiddle();
  while (changed < 2000) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd written{watch.fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&written, 1, int(left.count())) <= 0) break;
    char events[4096];
    while (::read(watch.fd, events, sizeof events) > 0) {
    }
    changed = changedInTheMiddle();
  }
  EXPECT_GE(changed, 2000) << client.output();
  EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
}

// Command 87 naming "reziza" starts the offer SDK: it connects, asks for the ad order and
// checks the bought items, all at --sdk-server, each request signed with its own time stamp.
TEST(OmbrixProcessTest, RezizaStartsTheOfferSdkAtTheSdkServer) {
  PeerRun run;
  ASSERT_TRUE(run.peer.listening());
  testsupport::HttpTestServer sdk;
  OmbrixProcess client(run.sdkArgs(sdk));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(run.peer.waitForConnection(10)) << client.output();
  ASSERT_TRUE(run.peer.sendPacket(Value::array({Value(87), Value(u"reziza")})));
  const auto offerRequests = [&] {
    std::vector<testsupport::RecordedRequest> out;
    for (const auto& r : sdk.requests())
      if (r.path.rfind("/Service1.asmx/", 0) == 0) out.push_back(r);
    return out;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (offerRequests().size() < 3 && std::chrono::steady_clock::now() < end)
    sdk.waitForRequests(sdk.requestCount() + 1, 0.2);
  const auto requests = offerRequests();
  ASSERT_EQ(requests.size(), 3u) << client.output();
  // Three fetches at once: they may arrive in any order.
  std::vector<std::string> paths;
  for (const auto& r : requests) {
    paths.push_back(r.path);
    if (r.path == "/Service1.asmx/GetPurchasedVGStoreItems") {
      EXPECT_NE(r.target.find("&start=0&max=10000"), std::string::npos) << r.target;
    }
  }
  EXPECT_THAT(paths, testing::UnorderedElementsAre("/Service1.asmx/Connect",
                                                   "/Service1.asmx/GetPurchasedVGStoreItems",
                                                   "/Service1.asmx/GetAdOrder"));
  std::set<std::string> stamps;
  for (const auto& r : requests) {
    EXPECT_NE(r.target.find("AppID=a7e2f4c9-1b38-4d60-9e5f-c3081d7b62e4&AppVersion=1.0&"),
              std::string::npos)
        << r.target;
    const size_t at = r.target.find("&Timestamp=");
    ASSERT_NE(at, std::string::npos);
    stamps.insert(r.target.substr(at, r.target.find('&', at + 1) - at));
  }
  EXPECT_EQ(stamps.size(), 3u);
  EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
}

// Command 87 naming every network starts every SDK; a SIGTERM then ends them before the
// process's static objects go: exit status 0, and nothing for a sanitizer to report.
TEST(OmbrixProcessTest, SigtermEndsEverySdkBeforeTheStaticObjectsGo) {
  PeerRun run;
  ASSERT_TRUE(run.peer.listening());
  testsupport::HttpTestServer sdk;
  OmbrixProcess client(run.sdkArgs(sdk));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(run.peer.waitForConnection(10)) << client.output();
  ASSERT_TRUE(run.peer.sendPacket(
      Value::array({Value(87), Value(u"reziza"), Value(u"plexa"), Value(u"happyrewards")})));
  // The offer SDK's three start-up requests show that the command has run.
  ASSERT_TRUE(sdk.waitForRequests(3, 10)) << client.output();
  EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
  EXPECT_EQ(client.output().find("Sanitizer"), std::string::npos) << client.output();
}

// Command 87's "reziza" preloads the banner of event 1 once the ad order arrived: its house
// ads are asked for the event's first show.
TEST(OmbrixProcessTest, RezizaPreloadsAHouseAdForEventOne) {
  PeerRun run;
  ASSERT_TRUE(run.peer.listening());
  testsupport::HttpTestServer sdk;
  sdk.route("/Service1.asmx/GetAdOrder",
            testsupport::HttpReply::ok(
                "<?xml version=\"1.0\"?><VazavuDerudedReturnObject><AdNetworkArray>"
                "<AdNetworkClass><AdLibraryName>rezizaads</AdLibraryName>"
                "<MaxTimesToShowAdOnDevice>-1</MaxTimesToShowAdOnDevice>"
                "<EventInterval1>1</EventInterval1></AdNetworkClass></AdNetworkArray>"
                "<AdOrderData><LastNetwork>0</LastNetwork></AdOrderData>"
                "</VazavuDerudedReturnObject>",
                "text/xml"));
  OmbrixProcess client(run.sdkArgs(sdk));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(run.peer.waitForConnection(10)) << client.output();
  ASSERT_TRUE(run.peer.sendPacket(Value::array({Value(87), Value(u"reziza")})));
  const auto find = [&](const std::string& path) -> std::optional<testsupport::RecordedRequest> {
    for (const auto& r : sdk.requests())
      if (r.path == path) return r;
    return std::nullopt;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!find("/Service1.asmx/GetRezizaAd") && std::chrono::steady_clock::now() < end)
    sdk.waitForRequests(sdk.requestCount() + 1, 0.2);
  const auto order = find("/Service1.asmx/GetAdOrder");
  ASSERT_TRUE(order) << client.output();
  EXPECT_NE(order->target.find("AppID=a7e2f4c9-1b38-4d60-9e5f-c3081d7b62e4&"), std::string::npos)
      << order->target;
  const auto houseAd = find("/Service1.asmx/GetRezizaAd");
  ASSERT_TRUE(houseAd) << client.output();
  EXPECT_NE(houseAd->target.find("EventID=1&"), std::string::npos) << houseAd->target;
  EXPECT_NE(houseAd->target.find("EventSequenceNumber=1"), std::string::npos) << houseAd->target;
  EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
}

// An ad order of Plexa then Zorvo, walked forward: Plexa has nothing, so Zorvo is asked with
// the ids the core put in for the empty ones; the user id Zorvo answers is sent from the next
// run on.
TEST(OmbrixProcessTest, TheMediationWalksFromPlexaToZorvoAcrossRuns) {
  PeerRun run;
  ASSERT_TRUE(run.peer.listening());
  testsupport::HttpTestServer sdk;
  const std::string network =
      "<MaxTimesToShowAdOnDevice>-1</MaxTimesToShowAdOnDevice>"
      "<EventInterval1>1</EventInterval1>";
  sdk.route(
      "/Service1.asmx/GetAdOrder",
      testsupport::HttpReply::ok(
          "<?xml version=\"1.0\"?><VazavuDerudedReturnObject><AdNetworkArray>"
          "<AdNetworkClass><AdLibraryName>plexa</AdLibraryName>" +
              network + "</AdNetworkClass><AdNetworkClass><AdLibraryName>zorvo</AdLibraryName>" +
              network +
              "</AdNetworkClass></AdNetworkArray><AdOrderData><LastNetwork>1</LastNetwork>"
              "<RotationDirection>2</RotationDirection></AdOrderData>"
              "</VazavuDerudedReturnObject>",
          "text/xml"));
  sdk.route("/", testsupport::HttpReply::ok(""));
  std::vector<uint8_t> green(4 * 4 * 4, 0xff);
  const auto png = platform::Image::fromRGBA(4, 4, green.data())->pngData();
  ASSERT_TRUE(png);
  sdk.route("/img.png",
            testsupport::HttpReply::ok(std::string(png->begin(), png->end()), "image/png"));
  sdk.route("/oapi/reqAd.jsp",
            testsupport::HttpReply::ok("<?xml version=\"1.0\"?><response><user id=\"u7\"/>"
                                       "<ads><ad id=\"a1\" type=\"IMG\"><link>" +
                                           sdk.url("/img.png") + "</link></ad></ads></response>",
                                       "text/xml"));
  const auto paths = [&] {
    std::vector<std::string> out;
    for (const auto& r : sdk.requests())
      if (r.path == "/" || r.path == "/oapi/reqAd.jsp" || r.path == "/img.png")
        out.push_back(r.path);
    return out;
  };
  const auto zorvoTargets = [&] {
    std::vector<std::string> out;
    for (const auto& r : sdk.requests())
      if (r.path == "/oapi/reqAd.jsp") out.push_back(r.target);
    return out;
  };
  for (int round = 0; round < 2; ++round) {
    const size_t before = paths().size();
    OmbrixProcess client(run.sdkArgs(sdk));
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(run.peer.waitForConnection(10)) << client.output();
    ASSERT_TRUE(run.peer.sendPacket(Value::array({Value(87), Value(u"reziza")})));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (paths().size() < before + 3 && std::chrono::steady_clock::now() < end)
      sdk.waitForRequests(sdk.requestCount() + 1, 0.2);
    const auto seen = paths();
    ASSERT_EQ(seen.size(), before + 3) << client.output();
    EXPECT_EQ(std::vector<std::string>(seen.begin() + before, seen.end()),
              (std::vector<std::string>{"/", "/oapi/reqAd.jsp", "/img.png"}));
    const std::string zorvo = zorvoTargets().back();
    EXPECT_NE(zorvo.find("adspace=40718263"), std::string::npos) << zorvo;
    EXPECT_NE(zorvo.find("pub=581094736"), std::string::npos) << zorvo;
    EXPECT_NE(zorvo.find(round == 0 ? "user=0" : "user=u7"), std::string::npos) << zorvo;
    EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
    run.peer.dropConnection();
  }
}

// The executable exits 2 when the parser refuses its line (the lines themselves are read
// in-process by ShellOptionsTest): one refused line shows the exit and the one line naming it.
TEST(OmbrixProcessTest, BadOptionsAreRefused) {
  ASSERT_FALSE(ombrixapp::parseShellOptions({"--scale", "5"}));
  OmbrixProcess client({"--scale", "5"});
  ASSERT_TRUE(client.started());
  EXPECT_EQ(client.stop(0), 2) << client.output();
  EXPECT_EQ(client.output(), "ombrix: --scale 5: not 1, 2, 3 or 4 (--help shows the usage)\n");
}

// With a display the client's screen is a window there; closing it ends the run as SIGTERM
// does: the account is saved and the exit is clean.
TEST(OmbrixProcessTest, ClosingTheWindowEndsTheRunAsSigtermDoes) {
  testsupport::ScopedDisplay display;
  ASSERT_TRUE(display.ok());
  PeerRun run;
  ASSERT_TRUE(run.peer.listening());
  run.peer.onCommand(0, [](GamePeer& p, const Value&) { p.sendPacket(signInReply(1)); });
  answerPageStoreIsCurrent(run.peer);
  OmbrixProcess client(run.signInArgs({"--web-engine", "off"}));
  ASSERT_TRUE(client.started());
  EXPECT_TRUE(client.waitForOutput("window open (scale 1)")) << client.output();
  EXPECT_TRUE(client.waitForOutput("signed in as 15550100001")) << client.output();
  bool asked = false;
  for (int i = 0; i < 100 && !asked; ++i) {
    asked = testsupport::closeWindowsOf(client.pid());
    if (!asked) client.waitForOutput("\x01", 0.05);  // the window may not be mapped yet
  }
  ASSERT_TRUE(asked);
  EXPECT_EQ(client.stop(0), 0) << client.output();
  EXPECT_NE(client.output().find("the window was closed"), std::string::npos);
  EXPECT_NE(client.output().find("ombrix stopped"), std::string::npos);
  std::optional<platform::Data> bytes = platform::readFileContents(run.storage() / "ombrixaccount");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(ombrix::loads(*bytes),
            Value::array({Value(u"15550100001"), Value(ombrix::md5(u"demo"))}));
}

// The X server going away under the window (ended, crashed, a remote session dropped) ends
// the run as SIGTERM does, with one line that says why: the account is saved and the exit is
// clean, where the display library would have ended the process at once and without a word.
TEST(OmbrixProcessTest, LosingTheDisplayEndsTheRunAsSigtermDoes) {
  testsupport::XServer server;
  ASSERT_TRUE(server.ok());
  ScopedEnvironment onIt({{"DISPLAY", server.display()}});
  PeerRun run;
  ASSERT_TRUE(run.peer.listening());
  run.peer.onCommand(0, [](GamePeer& p, const Value&) { p.sendPacket(signInReply(1)); });
  answerPageStoreIsCurrent(run.peer);
  OmbrixProcess client(run.signInArgs({"--web-engine", "off"}));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(client.waitForOutput("window open (scale 1)")) << client.output();
  ASSERT_TRUE(client.waitForOutput("signed in as 15550100001")) << client.output();
  server.kill();
  EXPECT_EQ(client.stop(0), 0) << client.output();
  const std::string out = client.output();
  EXPECT_NE(out.find("stopping: the display was lost"), std::string::npos) << out;
  // Said once, and by the client alone: no word of the display library's.
  EXPECT_EQ(out.find("the display was lost"), out.rfind("the display was lost")) << out;
  for (const char* library : {"Gdk", "X server", "XIO"})
    EXPECT_EQ(out.find(library), std::string::npos) << library << "\n" << out;
  EXPECT_NE(out.find("ombrix stopped"), std::string::npos) << out;
  std::optional<platform::Data> bytes = platform::readFileContents(run.storage() / "ombrixaccount");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(ombrix::loads(*bytes),
            Value::array({Value(u"15550100001"), Value(ombrix::md5(u"demo"))}));
}

// The engine's processes of a running client (its children named "WebKit..."), each held
// by a descriptor that says when it has ended.
std::vector<int> engineProcessesOf(pid_t client) {
  std::vector<int> held;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::optional<platform::Data> stat = platform::readFileContents(entry.path() / "stat");
    if (!stat) continue;
    const std::string text(stat->begin(), stat->end());
    const size_t close = text.rfind(')');
    if (close == std::string::npos || text.find("(WebKit") == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    if (parent != client) continue;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, std::stoi(pid), 0));
    if (fd >= 0) held.push_back(fd);
  }
  return held;
}

// Whether the process a descriptor of engineProcessesOf holds has ended (the descriptor is
// closed).
bool ended(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  const bool gone = ::poll(&p, 1, 0) == 1;
  ::close(pidfd);
  return gone;
}

// A headless client's pages are drawn on the display all the same. Its end, however it comes,
// is orderly: the X server going away (./run's Xvfb, which a Ctrl-C in the terminal reached
// with the client) is said in one line and ends the run as SIGTERM does, where the display
// library ended the process with status 1 and no word; and the engine's processes have ended
// before the client has, where they outlived it by up to 2 s, writing to its output.
TEST(OmbrixProcessTest, AHeadlessRunEndsInOrderWithItsEnginesProcesses) {
  if (windowcheck::kUnderThreadSanitizer)
    GTEST_SKIP() << "the web engine is not built with ThreadSanitizer";
  struct Case {
    const char* name;
    int signal;  // sent to the client, 0: none
    bool displayLost;
  };
  for (const Case& c : {Case{"SIGTERM", SIGTERM, false}, Case{"the display lost", 0, true},
                        Case{"Ctrl-C to the client and its X server", SIGINT, true}}) {
    SCOPED_TRACE(c.name);
    testsupport::XServer server;
    ASSERT_TRUE(server.ok());
    ScopedEnvironment onIt({{"DISPLAY", server.display()}});
    PeerRun run;
    ASSERT_TRUE(servesSignIns(run));
    OmbrixProcess client(run.signInArgs({"--web-engine", "on", "--headless"}));
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(client.waitForOutput(run.homePageShown(), 60)) << client.output();
    std::vector<int> engine = engineProcessesOf(client.pid());
    EXPECT_FALSE(engine.empty());
    const int clientEnds = static_cast<int>(::syscall(SYS_pidfd_open, client.pid(), 0));
    ASSERT_GE(clientEnds, 0);
    if (c.signal) ::kill(client.pid(), c.signal);
    if (c.displayLost) server.kill();
    pollfd exited{clientEnds, POLLIN, 0};
    EXPECT_EQ(::poll(&exited, 1, 60000), 1);
    ::close(clientEnds);
    for (int pidfd : engine) EXPECT_TRUE(ended(pidfd));
    EXPECT_EQ(client.stop(0, 30), 0) << client.output();
    const std::string out = client.output();
    if (c.displayLost && !c.signal) {
      EXPECT_NE(out.find("stopping: the display was lost"), std::string::npos) << out;
      EXPECT_EQ(out.find("the display was lost"), out.rfind("the display was lost")) << out;
    }
    for (const char* library : {"Gdk", "XIO", "Gtk-"})
      EXPECT_EQ(out.find(library), std::string::npos) << library << "\n" << out;
    EXPECT_NE(out.find("ombrix stopped"), std::string::npos) << out;
  }
}

// A first sign-in by Orbis for an account without a country: the calling-code picker shows
// in the client's window, and the country clicked there goes to the server as 10002.
TEST(OmbrixProcessTest, AFirstOrbisSignInWithoutCountryAsksForOneAndSendsIt) {
  testsupport::ScopedDisplay display;
  ASSERT_TRUE(display.ok());
  PeerRun run;
  GamePeer& peer = run.peer;
  ASSERT_TRUE(peer.listening());
  peer.onCommand(0, [](GamePeer& p, const Value&) { p.sendPacket(signInReply(1)); });
  answerPageStoreIsCurrent(peer);
  OmbrixProcess client(run.args({"--web-engine", "off"}));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(client.waitForOutput("welcome screen shown")) << client.output();
  ASSERT_TRUE(peer.waitForConnection(10)) << client.output();
  // Orbis accepted the user: the account, with no country (element 4 is 0).
  ASSERT_TRUE(peer.sendPacket(Value::array(
      {Value(10001), Value(0), Value(u"15550100001"), Value(ombrix::md5(u"demo")), Value(0)})));
  ASSERT_TRUE(client.waitForOutput("country picker shown")) << client.output();
  // A row of the list, clicked once the picker has come to rest.
  std::optional<Value> country;
  for (int attempt = 0; attempt < 20 && !country; ++attempt) {
    // A window the process has not mapped yet takes no click: the next attempt tries again.
    testsupport::clickWindowOf(client.pid(), 160, 300);
    while (std::optional<Value> p = peer.nextPacket(0.5))
      if ((*p)[0].intValue() == 10002) {
        country = *p;
        break;
      }
  }
  ASSERT_TRUE(country.has_value()) << client.output();
  ASSERT_EQ(country->count(), 3u);
  EXPECT_GT((*country)[1].intValue(), 0);
  EXPECT_TRUE((*country)[2].isString() && !(*country)[2].string().empty());
  EXPECT_TRUE(client.waitForOutput("country picker dismissed")) << client.output();
  EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
}

// A home that cannot be used is refused in one line before anything starts: no log of a run
// that cannot keep its account.
TEST(OmbrixProcessTest, AHomeThatCannotBeUsedIsRefusedBeforeTheRun) {
  testsupport::TempDir dir;
  const std::string file = (dir.path() / "a-file").string();
  ASSERT_TRUE(platform::writeFileAtomically(file, platform::Data{'x'}));
  for (const std::string& home : {file, file + "/home"}) {
    OmbrixProcess client({"--server", "127.0.0.1:9", "--home", home, "--headless"});
    ASSERT_TRUE(client.started());
    EXPECT_EQ(client.stop(0), 1) << client.output();
    const std::string prefix = "ombrix: cannot use " + home + ": ";
    EXPECT_EQ(client.output().rfind(prefix, 0), 0u) << client.output();
    EXPECT_EQ(std::count(client.output().begin(), client.output().end(), '\n'), 1)
        << client.output();
  }
}

// A home, or anything in it, that another user holds (or a folder in it others may write in)
// is refused in one line: what the client would read from it could be theirs. Changing owners
// needs root; without it only the folders open to others are tried.
TEST(OmbrixProcessTest, AHomeAnotherUserHoldsIsRefused) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;  // in the home; "" is the home itself
    bool folder;
    bool chown;  // else opened to others' writes
  } cases[] = {
      {"Documents", true, false},
      {"", true, true},
      {"Documents/com.ombrix.client", true, true},
      {"Documents/com.ombrix.client/com.ombrix.client.iphone.139.webpage.db", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path target = *c.what ? home / c.what : home;
    ASSERT_TRUE(fs::create_directories(c.folder ? target : target.parent_path()));
    if (!c.folder) {
      ASSERT_TRUE(platform::writeFileAtomically(target, platform::Data{'x'}));
    }
    if (c.chown) {
      if (::chown(target.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot change owners here: " << std::strerror(errno);
    } else {
      ASSERT_EQ(::chmod(target.c_str(), 0777), 0);
    }
    OmbrixProcess client({"--server", "127.0.0.1:9", "--home", home.string(), "--headless"});
    ASSERT_TRUE(client.started());
    EXPECT_EQ(client.stop(0), 1) << client.output();
    EXPECT_EQ(client.output(),
              "ombrix: cannot use " + home.string() + ": " + target.string() +
                  (c.chown ? " is owned by another user\n" : " may be written by other users\n"));
    if (!*c.what) {
      EXPECT_FALSE(fs::exists(home / "ombrix.lock")) << "made in another's folder";
    }
  }
}

// A home whose path another could point elsewhere is refused in one line before anything is
// made or changed: a folder on the way open to others' writes (XDG_DATA_HOME there, holding
// "ombrix" as a link to someone's folder), or a link another user owns (in a sticky folder,
// like /tmp). A link of the user's in a sticky folder is taken, and in the home it names the
// person's own files keep their modes: only what the client makes is kept to its user. A
// relative XDG_DATA_HOME is passed over; a relative OMBRIX_HOME is refused.
TEST(OmbrixProcessTest, AHomeAnotherCouldRedirectIsRefusedAndThePersonsFilesKeepTheirModes) {
  namespace fs = std::filesystem;
  testsupport::TempDir dir;
  const fs::path& t = dir.path();
  const fs::path victim = t / "victim", shared = t / "shared", sticky = t / "sticky";
  const fs::path user = t / "user", real = t / "real";
  for (const fs::path& folder :
       {victim / "projects", shared, sticky, user, real / "projects", real / "Documents" / "old"})
    ASSERT_TRUE(fs::create_directories(folder)) << folder;
  for (const fs::path& file : {victim / "notes", real / "notes", real / "Documents" / "old" / "f"})
    ASSERT_TRUE(platform::writeFileAtomically(file, platform::Data{'x'}));
  const auto setMode = [](const fs::path& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  };
  for (const fs::path& folder : {victim, victim / "projects", real, real / "projects",
                                 real / "Documents", real / "Documents" / "old"})
    setMode(folder, 0755);
  for (const fs::path& file : {victim / "notes", real / "notes", real / "Documents" / "old" / "f"})
    setMode(file, 0644);
  setMode(shared, 0777);
  setMode(sticky, 01777);
  fs::create_directory_symlink(victim, shared / "ombrix");
  fs::create_directory_symlink(victim, sticky / "theirs");
  fs::create_directory_symlink(real, sticky / "mine");
  const bool otherUsers = ::lchown((sticky / "theirs").c_str(), 65534, 65534) == 0;

  const auto mode = [](const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  const struct {
    const char* what;
    std::vector<std::string> environment;  // for env(1), after -u OMBRIX_HOME
    std::string home;                      // --home, unless empty
    std::string said;                      // the one line of a refusal; empty: the run goes on
  } cases[] = {
      {"XDG_DATA_HOME in a folder others may write",
       {"XDG_DATA_HOME=" + shared.string()},
       "",
       "ombrix: cannot use " + (shared / "ombrix").string() + ": " + shared.string() +
           " may be written by other users\n"},
      {"a home below a folder others may write",
       {},
       (shared / "deeper" / "home").string(),
       "ombrix: cannot use " + (shared / "deeper" / "home").string() + ": " + shared.string() +
           " may be written by other users\n"},
      {"another user's link in a sticky folder",
       {},
       (sticky / "theirs").string(),
       "ombrix: cannot use " + (sticky / "theirs").string() + ": " + (sticky / "theirs").string() +
           " is owned by another user\n"},
      {"a relative OMBRIX_HOME",
       {"OMBRIX_HOME=relative"},
       "",
       "ombrix: cannot use relative: OMBRIX_HOME is not an absolute path\n"},
      {"the user's link in a sticky folder", {}, (sticky / "mine").string(), ""},
      {"a relative XDG_DATA_HOME", {"XDG_DATA_HOME=relative", "HOME=" + user.string()}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!otherUsers && c.home == (sticky / "theirs").string()) continue;  // needs root
    std::vector<std::string> line{"-C", t.string(), "-u", "OMBRIX_HOME"};
    line.insert(line.end(), c.environment.begin(), c.environment.end());
    line.insert(line.end(), {OMBRIX_EXECUTABLE, "--server", "127.0.0.1:9", "--headless",
                             "--web-engine", "off", "--quit-after", "1"});
    if (!c.home.empty()) line.insert(line.end(), {"--home", c.home});
    testsupport::ChildProcess client("env", line);
    ASSERT_TRUE(client.started());
    EXPECT_EQ(client.stop(0, 20), c.said.empty() ? 0 : 1) << client.output();
    if (!c.said.empty()) {
      EXPECT_EQ(client.output(), c.said);
    }
    // Nothing of the client's went into someone else's folder, and nothing there changed.
    EXPECT_THAT(filesUnder(victim), testing::UnorderedElementsAre("notes", "projects"));
    EXPECT_EQ(mode(victim / "notes"), 0644u);
    EXPECT_EQ(mode(victim / "projects"), 0755u);
    EXPECT_FALSE(fs::exists(shared / "deeper"));
    EXPECT_FALSE(fs::exists(t / "relative"));
  }
  // The run in the user's own folder: the person's files as they were, the client's its own.
  EXPECT_TRUE(fs::exists(real / "ombrix.lock"));
  EXPECT_EQ(mode(real), 0755u);
  EXPECT_EQ(mode(real / "notes"), 0644u);
  EXPECT_EQ(mode(real / "projects"), 0755u);
  EXPECT_EQ(mode(real / "Documents"), 0700u);
  EXPECT_EQ(mode(real / "Documents" / "old"), 0700u);
  EXPECT_EQ(mode(real / "Documents" / "old" / "f"), 0600u);
  // The relative XDG_DATA_HOME passed over for HOME's.
  EXPECT_TRUE(fs::exists(user / ".local" / "share" / "ombrix" / "ombrix.lock"));
}

// Without HOME (a service, "env -i") the home is the user's own from the password database,
// never a shared folder; a user without one there is refused. Run as other users: needs root.
TEST(OmbrixProcessTest, WithoutHomeTheUsersOwnHomeIsTakenOrTheRunRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  uid_t stranger = 54321;  // a user the password database does not know
  while (::getpwuid(stranger)) ++stranger;
  const std::string user = std::to_string(stranger);
  const struct {
    std::string uid;
    std::string said;
  } cases[] = {
      {user,
       "ombrix: no home folder: HOME is not set and the user has none in the password database "
       "(--home names one)\n"},
      // nobody's home is /nonexistent, which nobody cannot make.
      {"65534", "ombrix: cannot use /nonexistent/.local/share/ombrix: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    testsupport::ChildProcess client(
        "setpriv", {"--reuid=" + c.uid, "--regid=" + c.uid, "--clear-groups", "env", "-u", "HOME",
                    "-u", "XDG_DATA_HOME", "-u", "OMBRIX_HOME", OMBRIX_EXECUTABLE, "--server",
                    "127.0.0.1:9", "--headless"});
    ASSERT_TRUE(client.started());
    EXPECT_EQ(client.stop(0), 1) << client.output();
    EXPECT_EQ(client.output().rfind(c.said, 0), 0u) << client.output();
    EXPECT_EQ(std::count(client.output().begin(), client.output().end(), '\n'), 1)
        << client.output();
  }
}

// One client at a time on a home: a second one says so and leaves, and the first stays signed
// in (no second sign-in knocks it off the server).
TEST(OmbrixProcessTest, ASecondClientOnTheSameHomeIsRefused) {
  PeerRun run;
  ASSERT_TRUE(run.peer.listening());
  std::atomic<int> signIns{0};
  answerSignInsAndPageStore(run.peer, &signIns);
  const std::vector<std::string> args = run.signInArgs({"--web-engine", "off", "--headless"});
  OmbrixProcess first(args);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.waitForOutput("signed in as 15550100001")) << first.output();

  OmbrixProcess second(args);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.stop(0), 1) << second.output();
  EXPECT_EQ(second.output(), "ombrix: another client uses " + run.home.path().string() + "\n");
  EXPECT_EQ(signIns.load(), 1);
  EXPECT_EQ(first.stop(SIGTERM), 0) << first.output();
}

// A display that is named but cannot be opened is said; only a headless run goes on.
TEST(OmbrixProcessTest, ADisplayThatCannotBeOpenedIsSaid) {
  if (std::filesystem::exists("/tmp/.X11-unix/X57")) GTEST_SKIP() << "display :57 exists";
  ScopedEnvironment environment({{"DISPLAY", ":57"}});
  testsupport::TempDir home;
  {
    OmbrixProcess client({"--server", "127.0.0.1:9", "--home", home.path().string()});
    ASSERT_TRUE(client.started());
    EXPECT_EQ(client.stop(0), 1) << client.output();
    EXPECT_NE(client.output().find("ombrix: cannot open display :57"), std::string::npos)
        << client.output();
    EXPECT_EQ(client.output().find("ombrix starting"), std::string::npos) << client.output();
  }
  OmbrixProcess client({"--server", "127.0.0.1:9", "--home", home.path().string(), "--headless"});
  ASSERT_TRUE(client.started());
  EXPECT_TRUE(client.waitForOutput("ombrix starting")) << client.output();
  EXPECT_NE(client.output().find("ombrix: cannot open display :57; pages run on the headless host"),
            std::string::npos)
      << client.output();
  EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
}

// Without a display the client runs headless, and says so in one line unless asked to.
TEST(OmbrixProcessTest, RunningWithoutADisplayIsSaid) {
  ScopedEnvironment environment({{"DISPLAY", std::nullopt}});
  testsupport::TempDir home;
  for (const bool headless : {false, true}) {
    std::vector<std::string> args{"--server",           "127.0.0.1:9",  "--home",
                                  home.path().string(), "--quit-after", "1"};
    if (headless) args.push_back("--headless");
    OmbrixProcess client(args);
    ASSERT_TRUE(client.started());
    EXPECT_EQ(client.stop(0, 20), 0) << client.output();
    const std::string said = "ombrix: no display (DISPLAY is not set): running headless\n";
    size_t times = 0;
    for (size_t at = client.output().find(said); at != std::string::npos;
         at = client.output().find(said, at + 1))
      ++times;
    EXPECT_EQ(times, headless ? 0u : 1u) << client.output();
  }
}

// The password comes from the environment: it signs in, and is on no command line that
// another user of the machine could read; the demo server's log holds no digest of it.
TEST(OmbrixProcessTest, ThePasswordComesFromTheEnvironmentAndIsShownNowhere) {
  testsupport::ChildProcess server(OMBRIX_GAMEPEER_EXECUTABLE, {"--port", "0"});
  ASSERT_TRUE(server.waitForOutput("listening on 127.0.0.1:")) << server.output();
  const std::string& announced = server.output();
  const int port = std::atoi(announced.c_str() + announced.find("127.0.0.1:") + 10);
  testsupport::TempDir home;
  ScopedEnvironment environment({{"OMBRIX_PASSWORD", "s3cret-word"}});
  OmbrixProcess client({"--server", "127.0.0.1:" + std::to_string(port), "--home",
                        home.path().string(), "--phone", "15550100001", "--web-engine", "off",
                        "--headless"});
  ASSERT_TRUE(client.started());
  EXPECT_TRUE(client.waitForOutput("signed in as 15550100001")) << client.output();
  EXPECT_TRUE(server.waitForOutput("signed in 15550100001")) << server.output();
  std::optional<platform::Data> commandLine =
      platform::readFileContents("/proc/" + std::to_string(client.pid()) + "/cmdline");
  ASSERT_TRUE(commandLine.has_value());
  EXPECT_EQ(std::string(commandLine->begin(), commandLine->end()).find("s3cret"),
            std::string::npos);
  const std::string digest = platform::toUtf8(ombrix::newMD5String(u"s3cret-word"));
  EXPECT_EQ(server.output().find(digest), std::string::npos) << server.output();
  EXPECT_NE(server.output().find("<digest>"), std::string::npos) << server.output();
  EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
  // The account it saved holds that password's digest.
  std::optional<platform::Data> bytes =
      platform::readFileContents(home.path() / "Documents" / "com.ombrix.client" / "ombrixaccount");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(ombrix::loads(*bytes),
            Value::array({Value(u"15550100001"), Value(ombrix::md5(u"s3cret-word"))}));
  // Data that would fill the log (a crash report) is shortened there.
  EXPECT_EQ(
      ombrix::gamepeer::packetForLog(Value::array(
          {Value(7), Value(platform::Data(100000, 'x')), Value(platform::String(300, u'a'))})),
      Value::array({Value(7), Value(u"<100000 bytes>"),
                    Value(platform::String(64, u'a') + u"... (300 characters)")}));
}

// The terminal closing (SIGHUP) ends the run as SIGTERM does: the account is saved. A client
// started to outlive its terminal (nohup, which this test's own process may run under: the
// client inherits the disposition) keeps ignoring it, and SIGTERM still ends it.
TEST(OmbrixProcessTest, SighupEndsTheRunAsSigtermDoes) {
  struct sigaction hangUp {};
  ::sigaction(SIGHUP, nullptr, &hangUp);
  const bool startedIgnoringHangUp = hangUp.sa_handler == SIG_IGN;
  PeerRun run;
  ASSERT_TRUE(servesSignIns(run));
  OmbrixProcess client(run.signInArgs({"--web-engine", "off", "--headless"}));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(client.waitForOutput("signed in as 15550100001")) << client.output();
  if (startedIgnoringHangUp) {
    // Dropped when sent; the SIGTERM after it is the one the run hears.
    ASSERT_EQ(::kill(client.pid(), SIGHUP), 0);
    EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
    EXPECT_NE(client.output().find("stopping on signal 15"), std::string::npos) << client.output();
    EXPECT_EQ(client.output().find("stopping on signal 1\n"), std::string::npos) << client.output();
  } else {
    EXPECT_EQ(client.stop(SIGHUP), 0) << client.output();
    EXPECT_NE(client.output().find("stopping on signal 1"), std::string::npos) << client.output();
  }
  EXPECT_NE(client.output().find("ombrix stopped"), std::string::npos) << client.output();
  EXPECT_TRUE(std::filesystem::exists(run.home.path() / "Documents" / "com.ombrix.client" /
                                      "ombrixaccount"));
}

// Output that nobody reads any more (`ombrix | head` once head is done) never ends the run:
// the client still comes to its home page and ends as asked.
TEST(OmbrixProcessTest, AClosedOutputDoesNotEndTheRun) {
  PeerRun run;
  ASSERT_TRUE(servesSignIns(run));
  EXPECT_EQ(exitStatusWithClosedOutput(run.signInArgs({"--web-engine", "off", "--headless",
                                                       "--quit-when-home", "--quit-after", "30"}),
                                       40),
            0);
}

// Everything the run stores, the web engine's data and caches too, stays under the home it
// was given: the desktop user's own folders get nothing. A new home has its cache folder before
// the engine's processes look for it (the GL library's shader cache said it could not make it).
TEST(OmbrixProcessTest, TheWebEngineStoresUnderTheClientsHome) {
  if (windowcheck::kUnderThreadSanitizer)
    GTEST_SKIP() << "the web engine is not built with ThreadSanitizer";
  testsupport::ScopedDisplay display;
  ASSERT_TRUE(display.ok());
  testsupport::TempDir user;
  ScopedEnvironment environment({{"HOME", user.path().string()},
                                 {"XDG_DATA_HOME", std::nullopt},
                                 {"XDG_CACHE_HOME", std::nullopt},
                                 {"XDG_STATE_HOME", std::nullopt},
                                 {"XDG_CONFIG_HOME", std::nullopt}});
  PeerRun run;
  ASSERT_TRUE(servesSignIns(run));
  OmbrixProcess client(run.signInArgs(
      {"--web-engine", "on", "--headless", "--quit-when-home", "--quit-after", "60"}));
  ASSERT_TRUE(client.started());
  EXPECT_EQ(client.stop(0, 70), 0) << client.output();
  EXPECT_EQ(client.output().find("shader cache"), std::string::npos) << client.output();
  EXPECT_THAT(filesUnder(user.path()), testing::IsEmpty());
  EXPECT_TRUE(std::filesystem::is_directory(run.home.path() / "Library" / "WebKit"))
      << testing::PrintToString(filesUnder(run.home.path()));
}

// --screens names, whole, where the window's picture goes, making the folder; a folder that
// cannot be made (nothing there to make it in, a file on the way, a file by its name) is a bad
// argument: said with its reason in one line, exit status 2, before anything is made.
TEST(OmbrixProcessTest, TheScreensFolderIsMadeAndNamedWholeOrRefusedWithItsReason) {
  testsupport::TempDir home;
  testsupport::TempDir place;
  const std::filesystem::path file = place.path() / "file";
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_TRUE(made);
  std::fclose(made);
  struct Case {
    std::string folder, reason;
  };
  const Case refused[] = {
      {"/proc/no-such-process/shots", "No such file or directory"},
      {(file / "shots").string(), "Not a directory"},
      {file.string(), "Not a directory"},
  };
  for (const Case& c : refused) {
    OmbrixProcess client({"--headless", "--web-engine", "off", "--server", "127.0.0.1:1", "--home",
                          (home.path() / "home").string(), "--screens", c.folder});
    ASSERT_TRUE(client.started());
    EXPECT_EQ(client.stop(0, 30), 2) << client.output();
    EXPECT_NE(client.output().find("ombrix: --screens " + c.folder +
                                   ": cannot make the folder: " + c.reason + "\n"),
              std::string::npos)
        << client.output();
    EXPECT_EQ(client.output().find("window's picture goes to"), std::string::npos) << c.folder;
    EXPECT_FALSE(std::filesystem::exists(home.path() / "home")) << c.folder;
  }

  const std::filesystem::path folder = place.path() / "a" / "b";
  OmbrixProcess client({"--headless", "--web-engine", "off", "--server", "127.0.0.1:1", "--home",
                        home.path().string(), "--screens", folder.string(), "--quit-after", "3"});
  ASSERT_TRUE(client.started());
  EXPECT_EQ(client.stop(0, 30), 0) << client.output();
  EXPECT_NE(client.output().find("--screens: the window's picture goes to " +
                                 (folder / "window.png").string()),
            std::string::npos)
      << client.output();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
