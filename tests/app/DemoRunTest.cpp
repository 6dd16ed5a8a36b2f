// The client as ./run brings it up, on the real window and web engine under an X server of the
// test's own: the same game server binary playing the demo network, the same web host over the
// demo pages, and every tab clicked through the window's input path as a person's mouse would,
// each screen checked by the pixels the display shows.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "platform/gfx/Image.h"
#include "tests/app/WindowChecks.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace {

using testsupport::ChildProcess;
using testsupport::WindowPicture;
using namespace windowcheck;

using Clock = std::chrono::steady_clock;

// Ben's picture.
constexpr Rgb kBenAvatar{60, 160, 90};
// The turn game's first frame: its box (on the game's background).
constexpr Rgb kGameBox{255, 0, 0};

// Where the first card's buttons stand: "Play" and "How to play" in the lobby, "Switch" alone
// in more.
constexpr Area kFirstButton{18, 168, 68, 192};
constexpr Area kSecondButton{95, 168, 170, 192};

// Pixels of text (dark on the light cards) in the area.
int darkPixels(const WindowPicture& picture, Area area) {
  int count = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      const auto p = picture.at(x, y);
      if (p.r + p.g + p.b < 240) ++count;
    }
  return count;
}

class DemoRunTest : public ::testing::Test {
 protected:
  std::unique_ptr<testsupport::ScopedDisplay> display;  // first in, last out

  void SetUp() override {
    if (windowcheck::kUnderThreadSanitizer)
      GTEST_SKIP() << "the web engine is not built with ThreadSanitizer";
    // $DISPLAY as it was once the test ends.
    display = std::make_unique<testsupport::ScopedDisplay>();
    ASSERT_TRUE(display->ok()) << "Xvfb did not start";
  }
  // A failure leaves the last picture of the window behind, to be looked at.
  void TearDown() override {
    if (HasFailure() && picture) windowcheck::keepPicture(*picture, "DemoRunTest");
  }

  // Starts a server and reads the port it announces after `prefix`.
  static std::optional<int> portOf(ChildProcess& server, const std::string& prefix) {
    if (!server.started() || !server.waitForOutput(prefix, 20)) return std::nullopt;
    const std::string& out = server.output();
    return std::atoi(out.c_str() + out.find(prefix) + prefix.size());
  }

  // Waits for the client's window to show what the check wants; the last picture is kept.
  bool waitForPicture(const std::function<bool(const WindowPicture&)>& check, double seconds = 20) {
    return windowcheck::waitForPicture(*client, picture, check, seconds);
  }
  bool click(int x, int y) { return testsupport::clickWindowOf(client->pid(), x, y); }

  std::string log() const { return client ? client->output() : std::string(); }

  testsupport::TempDir home;
  std::unique_ptr<ChildProcess> peer, web, client;
  std::optional<WindowPicture> picture;
};

TEST_F(DemoRunTest, EveryTabShowsTheDemoNetwork) {
  peer = std::make_unique<ChildProcess>(
      OMBRIX_GAMEPEER_EXECUTABLE,
      std::vector<std::string>{"--port", "0", "--quiet", "--pages", OMBRIX_SAMPLE_PAGES,
                               "--avatars", OMBRIX_SAMPLE_PAGES "/avatars"});
  const std::optional<int> peerPort = portOf(*peer, "listening on 127.0.0.1:");
  ASSERT_TRUE(peerPort.has_value()) << peer->output();
  web = std::make_unique<ChildProcess>(
      "python3", std::vector<std::string>{"-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                          "--directory", OMBRIX_SAMPLE_PAGES});
  const std::optional<int> webPort = portOf(*web, "Serving HTTP on 127.0.0.1 port ");
  ASSERT_TRUE(webPort.has_value()) << web->output();

  client = std::make_unique<ChildProcess>(
      OMBRIX_EXECUTABLE,
      std::vector<std::string>{"--server", "127.0.0.1:" + std::to_string(*peerPort), "--web-host",
                               "127.0.0.1:" + std::to_string(*webPort), "--home",
                               home.path().string(), "--phone", "15550100001", "--password", "demo",
                               "--web-engine", "on"});
  ASSERT_TRUE(client->started());
  ASSERT_TRUE(client->waitForOutput("home page shown: Ombrix", 60)) << log();
  const auto signedIn = Clock::now();

  // A first sign-in asks whether to merge the address book: "No".
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return static_cast<bool>(find(p, {100, 265, 155, 290}, {210, 190, 160}));
  })) << log();
  ASSERT_TRUE(click(127, 277));

  // Home: the page and the bridge's answers in its cards.
  ASSERT_TRUE(click(tabX(1), kTabY));
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return pageShown(p, 4, 200) && darkPixels(p, {10, 120, 310, 250}) > 400;
  })) << log();

  // The messenger: its friends' section opened, the friends' rows with their pictures.
  ASSERT_TRUE(click(tabX(2), kTabY));
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return static_cast<bool>(find(p, {0, 64, 320, 430}, kAdaAvatar));
  })) << log();
  ASSERT_TRUE(click(160, 330));  // "Ombrix friends (3)"
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return find(p, {0, 64, 80, 430}, kAdaAvatar) && find(p, {0, 64, 80, 430}, kBenAvatar);
  })) << log();

  // A friend's row opens the chat with her message; her picture heads it.
  const auto row = find(*picture, {0, 64, 80, 430}, kAdaAvatar);
  ASSERT_TRUE(row.has_value());
  ASSERT_TRUE(click(160, row->second + 10));
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return find(p, {120, 20, 200, 64}, kAdaAvatar) && find(p, {60, 110, 260, 160}, {248, 251, 254});
  })) << log();

  // Circle and more: drawn, and no loading veil over them 10 s after the sign-in.
  while (Clock::now() < signedIn + std::chrono::seconds(10)) client->waitForOutput("\x01", 0.2);
  ASSERT_TRUE(click(tabX(3), kTabY));
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return pageShown(p, 160, 400) && find(p, {10, 140, 70, 250}, kAdaAvatar);
  })) << log();
  // More has one button where the lobby has two.
  ASSERT_TRUE(click(tabX(4), kTabY));
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return pageShown(p, 160, 420) && find(p, kFirstButton, kPageBand) &&
           !find(p, kSecondButton, kPageBand);
  })) << log();

  // The games lobby, and its Play starts the demo game: its first frame.
  ASSERT_TRUE(click(tabX(0), kTabY));
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return pageShown(p, 160, 400) && find(p, kFirstButton, kPageBand) &&
           find(p, kSecondButton, kPageBand);
  })) << log();
  const auto play = find(*picture, kFirstButton, kPageBand);
  ASSERT_TRUE(click(play->first + 12, play->second + 8));  // inside the button's corner
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return near(p.at(160, 300), kGameBackground) && find(p, {30, 30, 130, 110}, kGameBox);
  })) << log();
  EXPECT_NE(log().find("game screen full screen"), std::string::npos);

  EXPECT_EQ(client->stop(SIGTERM, 20), 0) << log();
}

}  // namespace
