// ombrix-script run as a process on assembled images.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "BuildPaths.h"
#include "platform/gfx/Image.h"
#include "tests/game/ScriptTestSupport.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/TempDir.h"

namespace {

testsupport::ProcessOutcome runTool(const std::string& arguments) {
  // Bounded: a file that never ends must not hold the test.
  return testsupport::runProgram(OMBRIX_SCRIPT_EXECUTABLE, arguments);
}

}  // namespace

// Covers the exit status and the printed text together: a result prints with status 0, while a
// refusal gives status 1 and leaves `out` empty.
TEST(ScriptToolTest, CallsAnExportAndPrintsItsResult) {
  testsupport::TempDir dir;
  const std::string good = (dir.path() / "good.img").string();
  // The top-level code must store each label's address in the global its `.export` line names
  // before the export can be called. In `add`, `LOAD8 -1` and `LOAD8 -2` read the two arguments,
  // so 2 and 40 give 42. `MAKE_ARRAY 0` pushes an empty array, and `MAKE_ARRAY 4` then gathers it
  // with the sum, the data and global 1. `nothing` reaches `END` without a `RETURN`, hence the
  // printed null.
  const platform::Data image = scripttest::image(
      ".export add 3\n.export nothing 4\n"
      " PUSH_ADDR16 add\n STORE16 3\n PUSH_ADDR16 nothing\n STORE16 4\n END\n"
      "add: LOAD8 -1\n LOAD8 -2\n ADD\n PUSH_DATA \"a\\\"\\x01\"\n LOAD16 1\n MAKE_ARRAY 0\n "
      "MAKE_ARRAY 4\n RETURN\n"
      "nothing: END\n");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the tool opens it.
  std::ofstream(good, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), image.size());
  const std::string bad = (dir.path() / "bad.img").string();
  std::ofstream(bad, std::ios::binary).write("\x05\x00", 2);

  struct Case {
    std::string arguments;
    int status;
    std::string out;
  };
  // The quote inside the data is expected back as `\x22`, so printed data can't be mistaken for
  // the end of its string.
  const Case cases[] = {
      {good + " add 2 40", 0, "[42, \"a\\x22\\x01\", 1, []]\n"},
      {good + " nothing", 0, "null\n"},
      // Refused with the reason: no such export, a folder, a device that never ends.
      {good + " missing", 1, ""},
      {dir.path().string() + " add", 1, ""},
      {"/dev/zero add", 1, ""},
      {bad + " add", 1, ""},
      {(dir.path() / "none.img").string() + " add", 1, ""},
  };
  for (const Case& c : cases) {
    const testsupport::ProcessOutcome outcome = runTool(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.arguments;
    EXPECT_EQ(outcome.out, c.out) << c.arguments;
  }
}

TEST(ScriptToolTest, PaintsBufferZeroIntoAPng) {
  testsupport::TempDir dir;
  // When global 2 differs from 1, `NE` is true and the jump skips all drawing. Each native leaves
  // a result on the stack, which the script pops because it has no use for it.
  const std::string path = (dir.path() / "paint.img").string();
  // Paints a red square only when the state is 1 (global 2).
  const platform::Data image = scripttest::image(
      ".export paint 3\n PUSH_ADDR16 paint\n STORE16 3\n END\n"
      "paint: LOAD16 2\n PUSH_INT8 1\n NE\n JMP_TRUE8 done\n"
      " PUSH_INT8 0\n NATIVE selectBuffer 1\n POP\n PUSH_INT32 16711680\n NATIVE setColor 1\n POP\n"
      " PUSH_INT8 10\n PUSH_INT8 10\n PUSH_INT8 20\n PUSH_INT8 20\n NATIVE fillRect 4\n POP\n"
      "done: END\n");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), image.size());
  const std::string png = (dir.path() / "out.png").string();
  EXPECT_EQ(runTool(path + " --paint " + png).status, 0);
  std::shared_ptr<platform::Image> painted = platform::Image::fromFile(png);
  // Stops the test here if no PNG could be read, since the checks below dereference the image.
  ASSERT_TRUE(painted);
  EXPECT_EQ(painted->pixelWidth(), 320);
  EXPECT_EQ(painted->pixelHeight(), 480);
  // 16711680 is 0xFF0000, red without an alpha part, yet the pixel must come out opaque.
  EXPECT_EQ(painted->pixelAt(15, 15), (platform::RGBA{255, 0, 0, 255}));
  EXPECT_EQ(painted->pixelAt(35, 35).a, 0);
  // A `--paint` without its file name ends with 2, distinct from the 1 of a refused script.
  EXPECT_EQ(runTool(path + " --paint").status, 2);
}

// The tool links the machine without the client: the host constants answer, and the natives
// that reach the client (packets, the game cache, the screen) give null.
TEST(ScriptToolTest, RunsTheGameNativesHeadless) {
  testsupport::TempDir dir;
  const std::string file = (dir.path() / "natives.img").string();
  // Each of the seven natives must leave exactly one value, null included, for `MAKE_ARRAY 7` to
  // line up with the calls.
  const platform::Data image = scripttest::function(
      " NATIVE hostPlatform 0\n NATIVE hostVersion 0\n"
      " PUSH_INT8 5\n NATIVE sendGameData 1\n"
      " PUSH_DATA \"a.png\"\n NATIVE cacheRequest 1\n"
      " PUSH_DATA \"a.png\"\n NATIVE cacheTake 1\n"
      " PUSH_INT8 0\n NATIVE playerName 1\n"
      " NATIVE openChatInput 0\n"
      " MAKE_ARRAY 7\n RETURN");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), image.size());
  const testsupport::ProcessOutcome outcome = runTool(file + " f");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "[4, 139, null, null, null, null, null]\n");
}
