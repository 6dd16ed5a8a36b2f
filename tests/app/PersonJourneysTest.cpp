// What a person does in the client's window, done as a person does it: the real ombrix
// executable on the real window and web engine under an X server of the test's own, the demo
// network played by a game server inside the test (so that every packet the client sends can
// be looked at), the demo pages on a loopback web host, and the pointer and the keys put
// through the X server's input path. Each step is checked on the window's picture and on what
// reaches the server.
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
#include <utility>
#include <vector>

#include "BuildPaths.h"
#include "platform/foundation/FileSystem.h"
#include "platform/gfx/Image.h"
#include "tests/app/WindowChecks.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"
#include "tools/gamepeer/DemoAccount.h"
#include "tools/gamepeer/GamePeer.h"
#include "tools/script/TurnGame.h"

// Named: the helpers share a batch with other window tests' own.
namespace personjourneys {

using ombrix::gamepeer::DemoAccount;
using ombrix::gamepeer::GamePeer;
using platform::Value;
using testsupport::ChildProcess;
using testsupport::WindowPicture;
using namespace windowcheck;

using Clock = std::chrono::steady_clock;

// The chat window's emoticon button and the first emoticon, the alert boxes' buttons, the chat
// rooms' icon, the demo game's "Quit" and Orbis's blue.
constexpr Rgb kEmoticonButton{250, 205, 60};
constexpr Rgb kFirstEmoticon{250, 205, 60};  // a face
constexpr Rgb kAlertButton{214, 190, 160};
constexpr Rgb kChatRoomsIcon{230, 140, 40};
constexpr Rgb kQuitButton{128, 128, 128};
constexpr Rgb kOrbisBlue{59, 89, 152};

// Where a tab's picture is drawn, and the input bar when nothing is typed.
Area tabImage(int tab) {
  return {tabX(tab) - 15, 435, tabX(tab) + 15, 465};
}
constexpr Area kInputBar{0, 388, 320, 431};
// Where the navigation bar shows a back button.
constexpr Area kNavigationBarLeft{0, 22, 110, 62};
// Where an alert box draws its two buttons (the first "No", the second "Yes"): the
// application's questions, and the game's "Quit" question a little higher.
struct AlertButtons {
  Area no, yes;
};
constexpr AlertButtons kAlertButtons{{100, 255, 155, 290}, {165, 255, 220, 290}};
constexpr AlertButtons kQuitAlertButtons{{100, 250, 155, 285}, {165, 250, 220, 285}};

// The stretches of the colour down one column, as (first, last) rows: one per thing drawn
// there (a message's avatar, a section's icon).
std::vector<std::pair<int, int>> runsDown(const WindowPicture& picture, int x, int top, int bottom,
                                          Rgb colour) {
  std::vector<std::pair<int, int>> runs;
  bool inside = false;
  for (int y = top; y < bottom && y < picture.height; ++y) {
    const bool hit = near(picture.at(x, y), colour);
    if (hit && !inside) runs.emplace_back(y, y);
    if (hit) runs.back().second = y;
    inside = hit;
  }
  return runs;
}

// Pixels of a picture drawn in the area: neither the tab bar's near-black nor its grey
// selection, a mid tone of the placeholder pictures.
int midTonePixels(const WindowPicture& picture, Area area) {
  int count = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      const auto p = picture.at(x, y);
      const int sum = p.r + p.g + p.b;
      if (sum > 3 * 75 && std::abs(p.r - p.g) < 30 && std::abs(p.g - p.b) < 30) ++count;
    }
  return count;
}

int changedPixels(const WindowPicture& now, const WindowPicture& before, Area area) {
  int changed = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      const auto b = before.at(x, y);
      changed += !near(now.at(x, y), {b.r, b.g, b.b}, 8);
    }
  return changed;
}

class PersonJourneysTest : public ::testing::Test {
 protected:
  std::unique_ptr<testsupport::ScopedDisplay> display;  // first in, last out

  void SetUp() override {
    if (windowcheck::kUnderThreadSanitizer)
      GTEST_SKIP() << "the web engine is not built with ThreadSanitizer";
    // $DISPLAY as it was once the test ends.
    display = std::make_unique<testsupport::ScopedDisplay>();
    ASSERT_TRUE(display->ok()) << "Xvfb did not start";
    ASSERT_TRUE(peer.listening());
    DemoAccount::Options options;
    options.pages = ombrix::gamepeer::loadDemoPages(OMBRIX_SAMPLE_PAGES);
    options.avatars = OMBRIX_SAMPLE_PAGES "/avatars";
    options.game = ombrix::turnGameImage();
    options.quiet = true;
    ASSERT_TRUE(options.pages.has_value());
    demo = std::make_unique<DemoAccount>(std::move(options));
    demo->install(peer);
    // ./run's web host, which plays Orbis's web host too.
    web = std::make_unique<ChildProcess>(
        "python3", std::vector<std::string>{"-u", OMBRIX_SAMPLE_PAGES "/../demo_web_host.py", "0",
                                            OMBRIX_SAMPLE_PAGES});
    const std::string prefix = "Serving HTTP on 127.0.0.1 port ";
    ASSERT_TRUE(web->started() && web->waitForOutput(prefix, 20)) << web->output();
    webPort = std::atoi(web->output().c_str() + web->output().find(prefix) + prefix.size());
  }
  // A failure leaves the last picture of the window behind, to be looked at.
  void TearDown() override {
    if (HasFailure() && picture) windowcheck::keepPicture(*picture, "PersonJourneysTest");
  }

  void startClient(bool withCredentials) {
    std::vector<std::string> args{"--server",      "127.0.0.1:" + std::to_string(peer.port()),
                                  "--web-host",    "127.0.0.1:" + std::to_string(webPort),
                                  "--home",        home.path().string(),
                                  "--orbis-host",  "127.0.0.1:" + std::to_string(webPort),
                                  "--web-engine",  "on",
                                  "--opened-urls", openedUrls.string()};
    if (withCredentials) args.insert(args.end(), {"--phone", "15550100001", "--password", "demo"});
    client = std::make_unique<ChildProcess>(OMBRIX_EXECUTABLE, args);
    ASSERT_TRUE(client->started());
  }

  // Waits for an alert box with both its buttons where `at` says.
  bool waitForTwoButtonAlert(const AlertButtons& at = kAlertButtons) {
    return waitForPicture([&at](const WindowPicture& p) {
      return find(p, at.no, kAlertButton) && find(p, at.yes, kAlertButton);
    });
  }
  // Waits for the window to show what the check wants; the last picture is kept.
  bool waitForPicture(const std::function<bool(const WindowPicture&)>& check, double seconds = 20) {
    return windowcheck::waitForPicture(*client, picture, check, seconds);
  }
  bool waitForStillPicture(const std::function<bool(const WindowPicture&)>& check,
                           double seconds = 20) {
    return windowcheck::waitForStillPicture(*client, picture, check, seconds);
  }
  bool click(int x, int y) { return testsupport::clickWindowOf(client->pid(), x, y); }
  bool type(const std::string& text) { return testsupport::typeIntoWindowOf(client->pid(), text); }
  bool press(const std::string& key) { return testsupport::pressKeyOnWindowOf(client->pid(), key); }
  // The next packet the client sends that is this one.
  bool serverGets(const Value& packet, double seconds = 10) {
    return peer.expectPacket([&](const Value& p) { return p == packet; }, seconds).has_value();
  }
  std::optional<Value> serverGetsCommand(int32_t cmd, double seconds = 10) {
    return peer.expectCommand(cmd, seconds);
  }
  std::string log() const { return client ? client->output() : std::string(); }

  GamePeer peer;
  std::unique_ptr<DemoAccount> demo;
  int webPort = 0;
  testsupport::TempDir home, files;
  const std::filesystem::path openedUrls = files.path() / "opened-urls.txt";
  std::unique_ptr<ChildProcess> web, client;
  std::optional<WindowPicture> picture;
};

TEST_F(PersonJourneysTest, ADayInTheWindowFromTheFirstSignInToTheNextRun) {
  startClient(true);
  ASSERT_TRUE(client->waitForOutput("home page shown: Ombrix", 60)) << log();

  // The first sign-in asks whether to merge the address book: "Yes" takes the question away.
  ASSERT_TRUE(waitForTwoButtonAlert()) << log();
  ASSERT_TRUE(click(192, 277));
  // Every tab shows its picture (the smallest, the more tab's three dots, some 90 pixels), and
  // the games tab its lobby.
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    for (int tab = 0; tab < 5; ++tab)
      if (midTonePixels(p, tabImage(tab)) < 60) return false;
    return !find(p, kAlertButtons.yes, kAlertButton) && pageShown(p, 160, 400);
  })) << log();

  // The messenger: Ada's message heads the list, under "Chatting now"; her row opens the chat.
  ASSERT_TRUE(click(tabX(2), kTabY));
  ASSERT_TRUE(waitForStillPicture([](const WindowPicture& p) {
    return runsDown(p, 34, 64, 430, kChatRoomsIcon).size() >= 2;
  })) << log();
  const auto chattingNow = runsDown(*picture, 34, 64, 430, kChatRoomsIcon).front();
  ASSERT_TRUE(click(160, chattingNow.second + 60));
  // Her message with her picture, and the input bar on the tab bar with its emoticon button.
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return runsDown(p, 276, 100, 388, kAdaAvatar).size() == 1 &&
           find(p, kInputBar, kEmoticonButton) && near(p.at(100, 398), {236, 238, 242}, 40);
  })) << log();

  // A line typed into the bar goes out with Return, and Ada's answer is drawn under it.
  ASSERT_TRUE(click(120, 408));
  ASSERT_TRUE(type("hello there"));
  ASSERT_TRUE(press("Return"));
  EXPECT_TRUE(serverGets(Value::array({6, -1, 10002, u"hello there"}))) << log();
  // "Fullscreen" ends the typing: the bar goes back down, the whole conversation shows.
  client->waitForOutput("\x01", 1.5);
  ASSERT_TRUE(click(273, 41));
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return runsDown(p, 276, 100, 388, kAdaAvatar).size() == 2 &&
           find(p, kInputBar, kEmoticonButton);
  })) << log();

  // The emoticon button opens the panel; an emoticon goes into the line, Return sends it.
  ASSERT_TRUE(click(305, 409));
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return static_cast<bool>(find(p, {36, 60, 60, 90}, kFirstEmoticon));
  })) << log();
  const auto first = find(*picture, {36, 60, 60, 90}, kFirstEmoticon);
  ASSERT_TRUE(click(first->first + 8, first->second + 8));
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return !find(p, {36, 60, 60, 90}, kFirstEmoticon);
  })) << log();
  ASSERT_TRUE(press("Return"));
  const std::optional<Value> emoticon = serverGetsCommand(6);
  ASSERT_TRUE(emoticon.has_value()) << log();
  EXPECT_TRUE((*emoticon)[3].isString() && !(*emoticon)[3].string().empty() &&
              (*emoticon)[3] != Value(u"hello there"))
      << platform::toUtf8(emoticon->description());
  ASSERT_TRUE(click(273, 41));

  // The chat room: back to the list, its section's row opens the room, which asks the
  // server for its rule.
  ASSERT_TRUE(click(45, 41));
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return runsDown(p, 34, 64, 430, kChatRoomsIcon).size() >= 2;
  })) << log();
  const auto rooms = runsDown(*picture, 34, 64, 430, kChatRoomsIcon).back();
  const WindowPicture folded = *picture;
  ASSERT_TRUE(click(160, (rooms.first + rooms.second) / 2));
  // The section unfolds: the room's row is drawn under it.
  const Area roomRow{0, rooms.second + 25, 320, rooms.second + 55};
  ASSERT_TRUE(waitForPicture([&](const WindowPicture& p) {
    return changedPixels(p, folded, roomRow) > 300;
  })) << log();
  ASSERT_TRUE(click(160, rooms.second + 40));
  EXPECT_TRUE(serverGets(Value::array({81, DemoAccount::kChatRoom}))) << log();
  // Its rule comes as a question; agreeing enters the room, where Ada greets.
  ASSERT_TRUE(waitForTwoButtonAlert()) << log();
  ASSERT_TRUE(click(203, 269));
  EXPECT_TRUE(serverGets(Value::array({21, DemoAccount::kChatRoom}))) << log();
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return !find(p, kAlertButtons.yes, kAlertButton) &&
           runsDown(p, 276, 100, 388, kAdaAvatar).size() == 1;
  })) << log();

  // The games tab's "Play" starts the demo game: a tap is a move, the chat takes a line.
  ASSERT_TRUE(click(tabX(0), kTabY));
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return pageShown(p, 160, 400) && find(p, {18, 168, 68, 192}, kPageBand);
  })) << log();
  const auto play = find(*picture, {18, 168, 68, 192}, kPageBand);
  const WindowPicture lobby = *picture;
  ASSERT_TRUE(click(play->first + 12, play->second + 8));
  ASSERT_TRUE(waitForStillPicture([](const WindowPicture& p) {
    return near(p.at(160, 300), kGameBackground) && find(p, {250, 6, 314, 38}, kQuitButton);
  })) << log();
  ASSERT_TRUE(click(150, 150));
  EXPECT_TRUE(serverGets(Value::array({15, DemoAccount::kGameRoom, 150, 150}))) << log();
  ASSERT_TRUE(click(160, 360));
  client->waitForOutput("\x01", 1);
  ASSERT_TRUE(type("good game"));
  ASSERT_TRUE(press("Return"));
  EXPECT_TRUE(serverGets(Value::array({34, DemoAccount::kGameRoom, u"good game"}))) << log();

  // "Quit" asks; "Yes" leaves the game for the games tab, on the lobby as it was before the
  // game: the tab's first page, with no back button in the navigation bar. The second time the
  // lobby comes from the client's pool of pages without loading again.
  const auto quitToLobby = [&] {
    ASSERT_TRUE(click(282, 22));
    ASSERT_TRUE(waitForTwoButtonAlert(kQuitAlertButtons)) << log();
    const auto yes = find(*picture, kQuitAlertButtons.yes, kAlertButton);
    ASSERT_TRUE(click(yes->first + 10, yes->second + 8));
    EXPECT_TRUE(serverGets(Value::array({68, DemoAccount::kGameRoom}))) << log();
    ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
      return pageShown(p, 160, 400) && midTonePixels(p, tabImage(0)) >= 150 &&
             !near(p.at(160, 300), kGameBackground);
    })) << log();
    EXPECT_TRUE(waitForStillPicture([&](const WindowPicture& p) {
      return pageShown(p, 160, 400) && changedPixels(p, lobby, kNavigationBarLeft) == 0;
    })) << log();
  };
  quitToLobby();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(click(play->first + 12, play->second + 8));
  ASSERT_TRUE(waitForStillPicture([](const WindowPicture& p) {
    return near(p.at(160, 300), kGameBackground) && find(p, {250, 6, 314, 38}, kQuitButton);
  })) << log();
  quitToLobby();
  if (HasFatalFailure()) return;

  // More's "On the web" leaves the client: the page goes to the desktop's handler.
  ASSERT_TRUE(click(tabX(4), kTabY));
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return pageShown(p, 160, 420) && find(p, {18, 265, 115, 295}, kPageBand);
  })) << log();
  const auto onTheWeb = find(*picture, {18, 265, 115, 295}, kPageBand);
  ASSERT_TRUE(click(onTheWeb->first + 12, onTheWeb->second + 8));
  const std::string expected =
      "http://127.0.0.1:" + std::to_string(webPort) + "/iphone/static_more.html\n";
  std::optional<platform::Data> opened;
  for (int i = 0; i < 50 && !opened; ++i) {
    client->waitForOutput("\x01", 0.2);
    opened = platform::readFileContents(openedUrls);
  }
  ASSERT_TRUE(opened.has_value()) << log();
  EXPECT_EQ(std::string(opened->begin(), opened->end()), expected);

  // "Sign in with Orbis" opens Orbis's login dialog, its page from the demo web host; its
  // "Log in" gets a session there, which closes the dialog, and the games page hears of it
  // and More says so in its Orbis card.
  const WindowPicture signedOut = *picture;
  ASSERT_TRUE(click(84, 362));
  // The dialog's title bar comes first; the page's "Log in" once the page has loaded.
  ASSERT_TRUE(waitForStillPicture([](const WindowPicture& p) {
    return find(p, {30, 70, 290, 110}, kOrbisBlue) && find(p, {40, 190, 100, 208}, kOrbisBlue);
  })) << log();
  ASSERT_TRUE(click(72, 199));
  EXPECT_TRUE(web->waitForOutput("\"POST /restapi.php", 20)) << web->output();
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return !find(p, {30, 70, 290, 110}, kOrbisBlue) && pageShown(p, 4, 300);
  })) << log();
  EXPECT_TRUE(
      client->waitForOutput("script run in the games page: obLoginResult('…18 characters…','", 20))
      << log();
  EXPECT_EQ(log().find("demo-orbis-session"), std::string::npos) << log();
  EXPECT_TRUE(waitForPicture([&](const WindowPicture& p) {
    return changedPixels(p, signedOut, {10, 340, 310, 395}) > 300;
  })) << log();

  // The server's alert covers the middle of the window.
  const WindowPicture before = *picture;
  ASSERT_TRUE(peer.sendPacket(
      Value::array({Value(99), Value(platform::kNull), Value(u"Maintenance at midnight")})));
  ASSERT_TRUE(waitForPicture([&](const WindowPicture& p) {
    return changedPixels(p, before, {40, 180, 280, 300}) > 2000;
  })) << log();

  // A dropped connection: the client shows that it reconnects, comes back and signs in again.
  const WindowPicture withAlert = *picture;
  peer.dropConnection();
  ASSERT_TRUE(client->waitForOutput("splash shown: Reconnecting...", 20)) << log();
  EXPECT_TRUE(waitForPicture([&](const WindowPicture& p) {
    return changedPixels(p, withAlert, {0, 100, 320, 400}) > 500;
  })) << log();
  ASSERT_TRUE(peer.waitForConnections(2, 60)) << log();
  EXPECT_TRUE(serverGetsCommand(0, 30).has_value()) << log();

  // The next run signs in from the stored account, without the question.
  EXPECT_EQ(client->stop(SIGTERM, 20), 0) << log();
  ASSERT_TRUE(peer.waitForDisconnect(10));
  peer.takeReceived();
  startClient(false);
  const std::optional<Value> signIn = serverGetsCommand(0, 30);
  ASSERT_TRUE(signIn.has_value()) << log();
  EXPECT_EQ((*signIn)[3], Value(u"15550100001"));
  ASSERT_TRUE(client->waitForOutput("home page shown: Ombrix", 60)) << log();
  ASSERT_TRUE(waitForPicture([](const WindowPicture& p) {
    return pageShown(p, 160, 400) && !find(p, kAlertButtons.yes, kAlertButton);
  })) << log();
  EXPECT_EQ(log().find("welcome screen shown"), std::string::npos);
  EXPECT_EQ(client->stop(SIGTERM, 20), 0) << log();
}

}  // namespace personjourneys
