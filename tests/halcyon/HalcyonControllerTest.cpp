// The Halcyon host: entry points, the display decision, the content controller's navigation
// filter, visibility marks, closing and rebooting, boot, rotation and the menu button, and the
// built-in boot script end to end against a loopback ad server.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "halcyon/HCLinkSource.h"
#include "halcyon/HCResources.h"
#include "halcyon/JSON.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/net/HttpMessage.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/WebView.h"
#include "tests/halcyon/HalcyonHostFixture.h"
#include "tests/support/GrantedLinks.h"
#include "tests/support/HeldTapCases.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"

namespace ombrix::testing_halcyon {
namespace {

using platform::String;
using platform::Value;
namespace fs = std::filesystem;

// The SDK belongs to the main thread: in builds with thread checks, its entry points called
// from another thread abort at the call.
using HalcyonThreadDeathTest = HalcyonHostTest;
// GoogleTest runs suites whose names end in DeathTest before the others, which is what the alias
// of the fixture is for. The abort must happen in a child process, so the test itself goes on
// through every entry.
TEST_F(HalcyonThreadDeathTest, EntryPointsOffTheMainThreadAbort) {
  if (!platform::kThreadChecksEnabled) GTEST_SKIP() << "thread checks are compiled out";
  // In this style the child starts the test program anew and runs this test up to the death
  // statement, instead of forking a process that may already have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The lambdas only store the call. content() is evaluated when the lambda runs on the second
  // thread, after start() has made the controller, so building the table needs no controller yet.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"init", [] { HCInit(7); }},
      {"display", [] { HCDisplayAd(); }},
      {"release", [] { HCDealloc(); }},
      {"poll", [this] { content().jsBridge()->poll(); }},
      {"command", [this] { content().jsBridgeDelegate()->performCommand(u"hideMenuButton", {}); }},
      // The command set's other entry points and callbacks.
      {"responds", [this] { content().jsBridgeDelegate()->respondsToCommand(u"log:"); }},
      {"holds", [this] { content().jsBridgeDelegate()->holdsCommands(); }},
      {"library", [this] { content().jsBridgeDelegate()->bridgeScript(); }},
      {"bridge", [this] { content().jsBridgeDelegate()->setBridge(nullptr); }},
      {"rotated", [this] { content().jsBridgeDelegate()->didRotateFromInterfaceOrientation(); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // Both statements run in the child only: start() boots on the child's main thread, then the
    // call comes from another one. Without an abort the join returns, the statement ends normally
    // and the expectation fails. The text is matched against what the child wrote to its error
    // output.
    EXPECT_DEATH(
        {
          start();
          std::thread(call).join();
        },
        "main-thread check");
  }
}

// The delegate, rotation and timeout are set before any controller exists, so they have to be kept
// outside it and handed over when HCInit makes one.
TEST_F(HalcyonHostTest, EntryPointsKeepDelegateAndRotationAndBootWithTheLowWord) {
  HCSetDelegate(&delegate);
  HCSetRelativeRotation(90);
  HCSetTimeout(15);
  // An id of 0 is refused: no controller is made, and HCDisplayAd answers false instead of making
  // one on demand, because no usable id has been given yet.
  EXPECT_EQ(HCInit(0), nullptr);
  EXPECT_EQ(HCControllerInstance(), nullptr);
  EXPECT_FALSE(HCDisplayAd());

  // Leftovers of earlier runs in the temporary folder.
  const fs::path tmp = platform::sandboxRoot() / "tmp";
  // The names probe the clean-up rule from both sides. Files and folders directly in tmp that
  // begin with lower-case halcyon go, a folder with its contents, while the bare name, the
  // capitalised one and a match inside a subfolder stay.
  for (const char* name :
       {"halcyon_tmp.zip", "halcyon", "Halcyon.txt", "sub/halcyon_x", "halcyondir/inner.txt"}) {
    fs::create_directories((tmp / name).parent_path());
    platform::writeFileAtomically(tmp / name, platform::Data{'x'});
  }
  // The scripts must be stored before HCInit, because the boot it starts is what runs them and
  // records bootArgs.
  storeScripts(kRecordingBoot, kRecordingClient);
  // 4294967297 is 2^32 + 1, so its low 32 bits are 1. That is the first field expected in bootArgs
  // below.
  HCController* controller = HCInit(4294967297ull);
  ASSERT_NE(controller, nullptr);
  env.runUntilIdle();
  EXPECT_EQ(controller->delegate(), &delegate);
  EXPECT_EQ(controller->serverURL(), u"http://halcyon.invalid/AdBridgeServer");
  HCController::setDefaultServerHost(u"127.0.0.1:8080");
  EXPECT_EQ(HCController::defaultServerURL(), u"http://127.0.0.1:8080/AdBridgeServer");
  HCController::setDefaultServerHost(u"");
  EXPECT_EQ(HCController::defaultServerURL(), u"http://halcyon.invalid/AdBridgeServer");
  // The 90 degrees set before the start swap the sides of the 320 by 480 area, which shows that
  // the kept rotation reached the new controller.
  EXPECT_EQ(contentHost().transformationView()->bounds().size, (platform::Size{480, 320}));
  EXPECT_EQ(eval(u"bootArgs"), u"1|Phone-3.1.2|UID-1|2.3.1|0.0");
  EXPECT_EQ(content().currentScript(), u"boot.js");
  EXPECT_FALSE(fs::exists(tmp / "halcyon_tmp.zip"));
  EXPECT_FALSE(fs::exists(tmp / "halcyondir"));
  for (const char* kept : {"halcyon", "Halcyon.txt", "sub/halcyon_x"})
    EXPECT_TRUE(fs::exists(tmp / kept)) << kept;

  // After HCDealloc the next entry point makes and boots a fresh controller.
  HCDealloc();
  // The answer is false because the fresh controller has nothing to show yet, but the call still
  // creates it and starts its boot with the id and delegate kept from before.
  EXPECT_FALSE(HCDisplayAd());
  ASSERT_NE(HCControllerInstance(), nullptr);
  env.runUntilIdle();
  EXPECT_EQ(HCControllerInstance()->delegate(), &delegate);
  EXPECT_EQ(eval(u"bootArgs"), u"1|Phone-3.1.2|UID-1|2.3.1|0.0");
}

// Each case runs on a newly started host, sets the state by hand and calls HCDisplayAd once. The
// return value, the client state, the question put to the client, the timer and the loading screen
// are then checked together.
TEST_F(HalcyonHostTest, DisplayAdDecidesByStatePrefetchAndReachability) {
  struct Case {
    const char* name;
    int32_t state;
    bool prefetched, cancelled;
    int network;
    bool clientLoaded;
    bool answer;
    int32_t stateAfter;
    const char* asked;  // what the client was asked ("" nothing)
    bool freshPage;     // the client page was loaded for it
    bool timer, loadingScreen;
  };
  // In the asked text the first number is the network value and the second is 1 when the client is
  // still starting. State 0 with network 2 gives "displayAd 2,1" and moves to 4; state 1 gives
  // "displayAd 2,0" and moves to 3. Only a starting client with a network gets the check-in timer.
  // A cancelled display still answers true, yet asks nothing and keeps its state.
  const Case cases[] = {
      {"idle client", 1, true, false, 2, true, true, 3, "displayAd 2,0", false, false, true},
      {"starting client", 0, true, false, 2, false, true, 4, "displayAd 2,1", true, true, true},
      {"starting, no network", 0, true, false, 0, false, true, 4, "displayAd 0,1", true, false,
       false},
      {"idle, boot page", 1, true, false, 1, false, true, 3, "displayAd 1,0", true, false, true},
      {"displaying", 3, true, false, 2, true, false, 3, "", false, false, false},
      {"pre-roll", 4, true, false, 2, true, false, 4, "", false, false, false},
      {"nothing prefetched", 1, false, false, 2, true, false, 1, "", false, false, false},
      {"the client's own state", 2, true, false, 2, true, true, 2, "", false, false, true},
      {"cancelled", 1, true, true, 2, true, true, 1, "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    setNetwork(c.network);
    if (c.clientLoaded) loadClient();
    // The variable lives in the page that is current before the display. If it is undefined
    // afterwards, the page was replaced by a newly loaded client; if it survives, the client
    // already there was asked.
    eval(u"var marker = 1;");
    content().setClientState(c.state);
    contentHost().setValueForKey(u"isAdPrefetched", Value(c.prefetched ? 1 : 0));
    content().setIsAdDisplayCancelled(c.cancelled);
    EXPECT_EQ(HCDisplayAd(), c.answer);
    env.runUntilIdle();
    EXPECT_EQ(content().clientState(), c.stateAfter);
    // The list of questions is read only on the client page; while another script is current the
    // result counts as nothing asked.
    const bool onClient = content().currentScript() == u"client.js";
    EXPECT_EQ(onClient ? eval(u"asked.join(';')") : String(), platform::fromUtf8(c.asked));
    if (*c.asked) {
      EXPECT_EQ(eval(u"typeof marker") == u"undefined", c.freshPage);
    }
    EXPECT_EQ(ContentAccess::hasClientPreRollCheckInTimer(content()), c.timer);
    EXPECT_EQ(ContentAccess::loadingScreen(content()) != nullptr, c.loadingScreen);
    // A cancellation counts for one display attempt. The flag is down again after the call, also
    // in the case that set it.
    EXPECT_FALSE(content().isAdDisplayCancelled());
    // The reset drops the controller so that the next start() builds a new one. The delegate
    // belongs to the fixture and outlives it, so its recorded events are emptied separately.
    HCResetForTesting();
    env.runUntilIdle();
    delegate.events.clear();
  }
}

// Where HCDisplayAd refuses an ad that is not prefetched, displayAdView accepts the request and
// leaves a listener on the prefetch flag.
TEST_F(HalcyonHostTest, AnUnprefetchedDisplayWaitsForThePrefetchFlag) {
  HCController* controller = start();
  loadClient();
  content().setClientState(1);
  controller->displayAdView();
  EXPECT_EQ(eval(u"asked.length"), u"0");
  contentHost().setValueForKey(u"isAdPrefetched", Value(1));
  // The flag is raised in the page's script, so the host learns of it only through the next poll,
  // which then runs the waiting display. The stored value is set first because the display checks
  // it again.
  eval(u"Bridge.setFlag('prefetch');");
  poll();
  EXPECT_EQ(eval(u"asked.join(';')"), u"displayAd 2,0");
  EXPECT_EQ(content().clientState(), 3);
  // The listener went with its first call.
  eval(u"Bridge.resetFlag('prefetch');");
  // With the flag lowered and polled again, a listener still in place could ask a second time; the
  // count staying at 1 shows that it is gone.
  poll();
  EXPECT_EQ(eval(u"asked.length"), u"1");
}

// The first half checks in and sees the timer dropped. The second half stays silent and follows
// the reboot that the timer causes after ten seconds.
TEST_F(HalcyonHostTest, ThePreRollCheckInTimerRebootsUnlessTheClientChecksIn) {
  start();
  content().setClientState(0);
  contentHost().setValueForKey(u"isAdPrefetched", Value(1));
  ASSERT_TRUE(HCDisplayAd());
  env.runUntilIdle();
  // Setting this value is the check-in itself: the host drops the timer at once, without waiting
  // for the loop.
  contentHost().setValueForKey(u"hasClientCheckedInOnPreRoll", Value(1));
  EXPECT_FALSE(ContentAccess::hasClientPreRollCheckInTimer(content()));
  // Eleven seconds lie past the ten-second limit, so a timer still running would have rebooted the
  // client and set the state back to 0.
  env.advance(11);
  EXPECT_EQ(content().clientState(), 4);

  HCResetForTesting();
  start();
  HCDatabase& store = HCControllerInstance()->database();
  // The reboot has to forget the prefetched ad in three places: the nextAd table, the stored
  // setting and the value in memory. Each is filled here so that the later checks see a real
  // change.
  store.sqlExecute(u"CREATE TABLE nextAd (id TEXT)");
  store.sqlExecute(u"INSERT INTO nextAd VALUES ('ad')");
  store.setRecord(u"isAdPrefetched", u"settings", int64_t{1});
  content().setClientState(0);
  contentHost().setValueForKey(u"isAdPrefetched", Value(1));
  ASSERT_TRUE(HCDisplayAd());
  env.runUntilIdle();
  // The marker makes the last check meaningful: only a boot that runs again can put the full
  // argument string back in its place.
  eval(u"bootArgs = 'gone';");
  env.advance(10);
  EXPECT_EQ(content().clientState(), 0);
  EXPECT_FALSE(content().isAdPrefetched());
  EXPECT_EQ(store.valueForRecordID(u"isAdPrefetched", u"settings", 9), 0);
  EXPECT_EQ(store.sqlExecute(u"SELECT COUNT(*) FROM nextAd"),
            (platform::Array{Value::array({Value(0)})}));
  EXPECT_EQ(eval(u"bootArgs"), u"7|Phone-3.1.2|UID-1|2.3.1|0.0");
}

// The filter answers whether the web view itself may load an address. An answer of false covers
// several outcomes: refused, handed to the system, moved to the browser, or carried out as a
// command. The table therefore checks the opened links and the browser mode as well.
TEST_F(HalcyonHostTest, TheNavigationFilter) {
  start();
  HCContentController& c = content();
  JavascriptBridgeDelegate::Owner& host = contentHost();
  platform::WebView& view = *c.webView();
  using Type = platform::WebViewNavigationType;
  // Record data travels in the address as Base64. The command decodes it before storing, so the
  // table receives the five bytes of hello.
  const String record = Base64::base64StringWithString(u"hello");
  struct Case {
    const char16_t* url;
    Type type;
    bool browser;
    bool passthrough;
    const char16_t* pageAnswer;  // shouldStartLoadWithRequest's answer (null: none defined)
    bool load;
    bool opened;  // handed to the system
    bool browserAfter;
  };
  const String dbWrite = u"halcyon://command/dbWrite?id=k&table=settings&data=" + record;
  // The same ad address gets different answers. Loaded by the page it stays in place; clicked in
  // the ad it is not loaded there but switches to the browser; clicked in the browser it loads.
  // With passthrough on, the page's function decides, and a page that defines none counts as a
  // refusal.
  const Case cases[] = {
      {u"ombrix-local://halcyon/a/b.html", Type::LinkClicked, false, false, nullptr, true, false,
       false},
      // No other served folder: its documents have its origin, and reach its files.
      {u"ombrix-local://web-cache/0123abcd", Type::Other, false, false, nullptr, false, false,
       false},
      {u"ombrix-local://avatars/a.png", Type::LinkClicked, true, false, nullptr, false, false,
       true},
      // Never a file by its path, nor handed to the system.
      {u"file:///a/b.html", Type::LinkClicked, false, false, nullptr, false, false, false},
      {u"about:blank", Type::Other, false, false, nullptr, false, false, false},
      {u"http://ads.invalid/a", Type::Other, false, false, nullptr, true, false, false},
      {u"http://ads.invalid/a", Type::LinkClicked, true, false, nullptr, true, false, true},
      {u"http://ads.invalid/a", Type::LinkClicked, false, false, nullptr, false, false, true},
      {u"http://ads.invalid/a", Type::Other, false, true, u"false", false, false, false},
      {u"http://ads.invalid/a", Type::Other, false, true, nullptr, false, false, false},
      {u"http://ads.invalid/a", Type::Other, false, true, u"true", true, false, false},
      {u"http://store.halcyon.invalid/app", Type::Other, false, false, nullptr, false, true, false},
      {u"https://maps.halcyon.invalid/?q=x", Type::LinkClicked, true, false, nullptr, false, true,
       true},
      {u"tel:5551234", Type::LinkClicked, false, false, nullptr, false, true, false},
      {u"halcyon://nothing", Type::Other, false, false, nullptr, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(platform::toUtf8(k.url));
    host.preparePageBrowserMode(k.browser);
    host.setJavascriptRequestPassthrough(k.passthrough);
    // The page lives on from case to case, so the function is either defined anew or explicitly
    // removed. Otherwise an answer from an earlier case would decide a later one.
    eval(k.pageAnswer
             ? u"function shouldStartLoadWithRequest(u) { return " + String(k.pageAnswer) + u"; }"
             : String(u"shouldStartLoadWithRequest = undefined;"));
    // The application's list of opened links keeps growing over the cases, so only the difference
    // made by this one decision is compared.
    const size_t openedBefore = platform::Application::shared().openedURLs().size();
    platform::WebRequest request(*platform::URL::parse(k.url));
    EXPECT_EQ(c.webViewShouldStartLoadWithRequestNavigationType(view, request, k.type), k.load);
    EXPECT_EQ(platform::Application::shared().openedURLs().size() - openedBefore,
              k.opened ? 1u : 0u);
    EXPECT_EQ(host.isBrowserMode(), k.browserAfter);
    // A case may have entered the browser and started a load. Leaving the mode and running the
    // loop finishes that before the next decision.
    host.preparePageBrowserMode(false);
    env.runUntilIdle();
  }
  host.setJavascriptRequestPassthrough(false);

  // Commands work in the ad only; table names must be identifiers.
  HCDatabase& store = HCControllerInstance()->database();
  // The lambda returns only whether the web view may load the address. It is false for a command
  // that ran and for one that was refused, so the effect is checked in the store.
  auto navigate = [&](const String& url) {
    platform::WebRequest request(*platform::URL::parse(url));
    return c.webViewShouldStartLoadWithRequestNavigationType(view, request, Type::LinkClicked);
  };
  // The refused attempt has to come first. Once the ad-mode write has succeeded, the record exists
  // and its absence could no longer be checked.
  host.preparePageBrowserMode(true);
  EXPECT_FALSE(navigate(dbWrite));
  EXPECT_FALSE(store.dataForRecordID(u"k", u"settings"));
  host.preparePageBrowserMode(false);
  EXPECT_FALSE(navigate(dbWrite));
  EXPECT_EQ(store.dataForRecordID(u"k", u"settings"), (platform::Data{'h', 'e', 'l', 'l', 'o'}));
  // Decoded, the table name reads "settings WHERE 1", which is not an identifier. The command
  // writes nothing, and the real settings table gets no row with id x.
  EXPECT_FALSE(
      navigate(u"halcyon://command/dbWrite?id=x&table=settings%20WHERE%201&data=" + record));
  EXPECT_EQ(store.sqlExecute(u"SELECT COUNT(*) FROM settings WHERE id='x'"),
            (platform::Array{Value::array({Value(0)})}));
  // performCommand runs a bridge command; a pair without "=" is skipped.
  HCMenuButton& menu = ContentAccess::menuButton(c);
  // A timer value of 0 lets the button show at once, so finding it hidden afterwards is the work
  // of the command.
  menu.setTimerValue(0);
  menu.show();
  EXPECT_FALSE(navigate(u"halcyon://command/performCommand?junk&method=hideMenuButton"));
  EXPECT_TRUE(menu.view()->isHidden());
  // "skip" works in both modes.
  for (const bool browser : {false, true}) {
    host.preparePageBrowserMode(browser);
    // The content is marked visible by hand so that skip has a mark to clear; without it the flags
    // would be 0 from the start.
    ContentAccess::mark(c, HCContentController::kContentVisible, true);
    EXPECT_FALSE(navigate(u"halcyon://skip"));
    EXPECT_EQ(ContentAccess::markedVisibilityFlags(c), 0u);
  }
}

// A tap on a link of the ad grants one opening; the tracking address it loads may reach its
// redirect to the store long after that grant lapses by itself, and the store still opens once.
// A load that fails, or an ad closed meanwhile, keeps the grant no longer. (The script page
// host fetches no outside page: the load stays under way until the loop runs, and then fails.)
TEST_F(HalcyonHostTest, AClickThroughWhoseRedirectComesPastTheTapsTimeStillOpensTheStoreOnce) {
  start();
  HCContentController& c = content();
  JavascriptBridgeDelegate::Owner& host = contentHost();
  platform::WebView& view = *c.webView();
  auto& app = platform::Application::shared();
  testsupport::GrantedLinks links;
  // The reference points into the helper above, so that object has to live as long as the loop
  // uses the list.
  std::vector<platform::String>& opened = links.opened;
  using Type = platform::WebViewNavigationType;
  auto decide = [&](const String& url, Type type) {
    platform::WebRequest request(*platform::URL::parse(url));
    return c.webViewShouldStartLoadWithRequestNavigationType(view, request, type);
  };
  const String store = u"http://store.halcyon.invalid/app/1";
  // Twice the grant time is well past the point where an unheld tap would lapse. If the store
  // still opens, the load in progress must have kept the grant alive.
  const double late = 2 * platform::Application::kTapGrantTime;
  using End = testsupport::HeldTapEnd;
  for (const testsupport::HeldTapCase& k : testsupport::kHeldTapCases) {
    SCOPED_TRACE(k.what);
    opened.clear();
    // The click on the page, as the engine's page widget reports it, then its link.
    app.noteTap(view);
    // The clicked address is refused in the ad because it goes to the browser instead, and that
    // load is what holds on to the tap's grant.
    EXPECT_FALSE(decide(u"http://track.halcyon.invalid/c?id=1", Type::LinkClicked));
    EXPECT_TRUE(host.isBrowserMode());
    // The redirect comes after the tap's own time.
    env.clock->advance(late);
    // Running the loop is what makes the load fail. In the other cases the loop is left alone
    // until after the decision, so the load is still under way when the redirect is asked about.
    if (k.end == End::kFailure) {
      env.runUntilIdle();
      ASSERT_FALSE(ContentAccess::isLoading(c));
    }
    if (k.end == End::kClosed) ContentAccess::barOwner(c).dismiss();
    // The engine asks about the redirect to the store.
    EXPECT_FALSE(decide(store, Type::Other));
    EXPECT_EQ(opened, k.storeOpens ? std::vector<String>{store} : std::vector<String>{});
    // No grant may be left in any case, whether it was spent on the store or dropped by the
    // failure or the closing. A second opening would need a new tap.
    EXPECT_FALSE(app.hasLinkGrant(halcyonLinkSource()));
    // Each case ends by stopping the load, draining the loop and removing failure alerts. The last
    // clock step lets any plain tap grant run out, so nothing carries over to the next case.
    view.stopLoading();
    env.runUntilIdle();
    for (const auto& alert : platform::AlertView::visibleAlerts()) alert->removeFromSuperview();
    host.preparePageBrowserMode(false);
    env.advance(late);
  }
}

// The loading screen and the content each set a visibility mark. The delegate hears willOpen when
// the first mark is set and willClose when the last one is cleared, so passing from one to the
// other reports nothing.
TEST_F(HalcyonHostTest, MarksOpenOnceCloseOnceAndDismissFollowsTheClientState) {
  start();
  HCContentController& c = content();
  contentHost().setValueForKey(u"isAdPrefetched", Value(1));
  c.showLoadingScreen();
  HCControllerInstance()->presentController(HCControllerInstance()->contentController(), false);
  EXPECT_EQ(delegate.events, std::vector<std::string>{"willOpen"});
  EXPECT_TRUE(HCControllerInstance()->hcWindow()->isKeyWindow());
  EXPECT_EQ(ContentAccess::loadingScreen(c), nullptr);  // gone when the content has appeared
  c.showLoadingScreen();
  // State 1 means that no display is running, which lets the cancellation take effect. In state 3,
  // further down, the same call changes nothing.
  c.setClientState(1);
  ContentAccess::cancelAdDisplay(c);
  // The content's own disappearance clears the last mark before the failure is told.
  EXPECT_EQ(delegate.events,
            (std::vector<std::string>{"willOpen", "willClose", "adDisplayFailed"}));
  EXPECT_TRUE(c.isAdDisplayCancelled());
  EXPECT_TRUE(appWindow->isKeyWindow());

  // Cancelling during a display only logs.
  c.setClientState(3);
  testsupport::ConsoleCapture console;
  ContentAccess::cancelAdDisplay(c);
  EXPECT_TRUE(console.contains("Not cancelling ad display because we are already displaying!"));

  // A display in state 3 asks for the next ad; in state 4 the client boots again.
  loadClient();
  // Dismissing looks at the client state: in 3 the client stays loaded and is asked for the next
  // ad, in 4 it is thrown away and the boot script runs again from state 0.
  ContentAccess::barOwner(c).dismiss();
  EXPECT_EQ(eval(u"asked.join(';')"), u"prefetchAd");
  c.setClientState(4);
  ContentAccess::barOwner(c).dismiss();
  env.runUntilIdle();
  EXPECT_EQ(c.clientState(), 0);
  EXPECT_EQ(c.currentScript(), u"boot.js");
  EXPECT_EQ(eval(u"bootArgs"), u"7|Phone-3.1.2|UID-1|2.3.1|0.0");
}

TEST_F(HalcyonHostTest, RotationMenuButtonAndLoadingScreen) {
  start();
  HCContentController& c = content();
  JavascriptBridgeDelegate::Owner& host = contentHost();
  HCMenuButton& menu = ContentAccess::menuButton(c);
  // The button sits 8 points from the left and from the bottom: 448 + 24 = 472, which leaves 8 of
  // the 480 points of height.
  EXPECT_EQ(menu.view()->frame(), platform::Rect(8, 448, 64, 24));
  c.setRelativeRotation(90);
  EXPECT_EQ(host.transformationView()->bounds().size, (platform::Size{480, 320}));
  c.setRelativeRotation(0);

  // Zero shows the button at once, a negative value keeps it hidden, and a positive one is a
  // delay. With 2.5 it is still hidden after 2.4 seconds and visible after 2.6.
  for (const double seconds : {0.0, -1.0, 2.5}) {
    SCOPED_TRACE(seconds);
    menu.setTimerValue(seconds);
    c.viewWillAppear(false);
    EXPECT_EQ(menu.view()->isHidden(), seconds != 0);
    env.advance(2.4);
    EXPECT_EQ(menu.view()->isHidden(), seconds != 0);
    env.advance(0.2);
    EXPECT_EQ(menu.view()->isHidden(), seconds < 0);
    // Disappearing ends the round, so that the next viewWillAppear starts over with the new timer
    // value.
    c.viewWillDisappear(false);
  }
  // Placing the button in browser mode leaves it without a view at all, not merely hidden.
  host.preparePageBrowserMode(true);
  menu.place();
  EXPECT_EQ(menu.view(), nullptr);
  host.preparePageBrowserMode(false);

  // "@name" shows the documents folder's page in the box.
  host.setValueForKey(u"isAdPrefetched", Value(1));
  host.setValueForKey(u"loadingMessage", Value(u"@wait.html"));
  platform::writeFileAtomically(HCController::localFileBasePath() / "wait.html",
                                platform::Data{'<', 'p', '>'});
  c.showLoadingScreen();
  env.runUntilIdle();
  ASSERT_NE(ContentAccess::loadingScreen(c), nullptr);
  // The order of the stack matters: the message page comes first and the activity indicator
  // second, each found by its type.
  const auto& stack = ContentAccess::loadingScreen(c)->view()->stackedViews();
  ASSERT_EQ(stack.size(), 2u);
  auto* page = dynamic_cast<platform::WebView*>(stack[0].get());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->frame().size, (platform::Size{256, 256}));
  ASSERT_TRUE(page->request());
  // Halcyon's own page, by the address of its folder (never a file: one).
  EXPECT_EQ(page->request()->url.absoluteString(), u"ombrix-local://halcyon/wait.html");
  EXPECT_NE(dynamic_cast<platform::ActivityIndicatorView*>(stack[1].get()), nullptr);
}

// This is the host app's own listener. It counts its readings so that the test can tell whether a
// reading went to the app or to the ad.
struct AppAccelerometer : platform::AccelerometerDelegate {
  void accelerometerDidAccelerate(platform::Accelerometer&,
                                  const platform::Acceleration&) override {
    ++readings;
  }
  int readings = 0;
};

TEST_F(HalcyonHostTest, TheAccelerometerIsLentWhileTheAdShowsAndGivenBack) {
  start();
  loadClient();
  eval(
      u"var moves = []; function accelerometerDidAccelerate(x, y, z) { moves.push([x, y, "
      u"z].join()); }");
  auto app = std::make_shared<AppAccelerometer>();
  platform::Accelerometer& accelerometer = platform::Accelerometer::shared();
  accelerometer.setDelegate(app);
  // The app's delegate and its interval of 0.5 are both set beforehand, because the host has to
  // remember the two and restore them when the ad closes.
  accelerometer.setUpdateInterval(0.5);
  HCControllerInstance()->presentController(HCControllerInstance()->contentController(), false);
  // While the ad shows, the interval stays at 1000 until the client asks for its own. The client's
  // value arrives as text, and "0.1" is turned into the number 0.1.
  EXPECT_EQ(accelerometer.updateInterval(), 1000);
  contentHost().setValueForKey(u"sdkAccelerometerUpdateInterval", Value(u"0.1"));
  EXPECT_DOUBLE_EQ(accelerometer.updateInterval(), 0.1);
  accelerometer.deliver({0.5, -1, 0.25, 0});
  // The reading went to the page's function with its three axes in order, while the app's counter
  // stayed at 0.
  EXPECT_EQ(eval(u"moves.join(';')"), u"0.5,-1,0.25");
  EXPECT_EQ(app->readings, 0);
  HCControllerInstance()->dismissController(HCControllerInstance()->contentController(), false);
  EXPECT_EQ(accelerometer.delegate(), app);
  EXPECT_DOUBLE_EQ(accelerometer.updateInterval(), 0.5);
  accelerometer.deliver({0, 0, 0, 0});
  EXPECT_EQ(app->readings, 1);
}

// The platform's own failures of a page load (refused, timed out, offline): the browser's
// alert carries two texts, what failed as its title and the kind of failure as its message,
// never one text twice.
TEST_F(HalcyonHostTest, TheBrowsersFailureAlertHasATitleAndAMessage) {
  start();
  loadClient();
  HCContentController& c = content();
  JavascriptBridgeDelegate::Owner& host = contentHost();
  c.setClientState(3);
  // The same failure in the ad would close it, as the next test shows. Browser mode is what turns
  // it into an alert.
  host.preparePageBrowserMode(true);
  using Code = platform::HttpError::Code;
  const platform::HttpError failures[] = {
      {Code::kCannotConnect, "Failed to connect to 127.0.0.1 port 9: Connection refused"},
      {Code::kTimedOut, "Operation timed out after 60000 milliseconds with 0 bytes received"},
      platform::HttpError::notConnected(),
  };
  for (const auto& failure : failures) {
    c.webViewDidFailLoadWithError(*c.webView(), failure.toError());
    const auto alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u) << failure.message;
    EXPECT_EQ(alerts[0]->title(), platform::fromUtf8(failure.message));
    EXPECT_FALSE(alerts[0]->message().empty()) << failure.message;
    EXPECT_NE(alerts[0]->message(), alerts[0]->title()) << failure.message;
    // The alert is dismissed before the next failure, because each round expects exactly one
    // visible alert.
    alerts[0]->dismissWithClickedButtonIndex(0, false);
  }
}

TEST_F(HalcyonHostTest, AFailedLoadClosesTheAdButNotTheBrowser) {
  start();
  loadClient();
  HCContentController& c = content();
  JavascriptBridgeDelegate::Owner& host = contentHost();
  c.setClientState(3);
  platform::Error failure(u"test", -1001, u"timed out");
  // The failure reason is set apart from the description so that each can be recognised: the
  // description must appear as the title and the reason as the message.
  failure.setLocalizedFailureReason(u"no byte came in time");
  host.preparePageBrowserMode(true);
  c.webViewDidFailLoadWithError(*c.webView(), failure);
  EXPECT_TRUE(host.isBrowserMode());
  // The browser's alert: the description as title, the failure reason as message.
  const auto alerts = platform::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), u"timed out");
  EXPECT_EQ(alerts[0]->message(), u"no byte came in time");
  alerts[0]->dismissWithClickedButtonIndex(0, false);
  // No question to the client means that the ad was not dismissed; in state 3 a dismissal would
  // have asked for the next ad.
  EXPECT_EQ(eval(u"asked.length"), u"0");
  // The very same error outside the browser closes the ad, which shows in the prefetchAd request
  // that follows a dismissal in state 3.
  host.preparePageBrowserMode(false);
  c.webViewDidFailLoadWithError(*c.webView(), failure);
  EXPECT_EQ(eval(u"asked.join()"), u"prefetchAd");

  // The video site's pages come from the template, titled.
  host.requestPage(*platform::URL::parse(u"http://video.halcyon.invalid/watch?v=1"), true);
  env.runUntilIdle();
  EXPECT_EQ(eval(u"document.title"), u"YouTube");
}

TEST_F(HalcyonHostTest, TheReleaseDrainEndsEvenWhenTheClientKeepsQueueing) {
  start();
  loadClient();
  // The page's function is replaced by one that returns a log command on every call, so its queue
  // never runs empty and the drain can end only by its own limit.
  eval(u"commandList = function () { return 'log:\"again\";\\n'; };");
  testsupport::ConsoleCapture console;
  // Releasing polls the client for outstanding commands first. After 100 polls it gives up, logs
  // the message and finishes the release.
  HCDealloc();
  EXPECT_TRUE(console.contains("The client kept queueing commands after 100 polls"));
  EXPECT_EQ(HCControllerInstance() != nullptr, true);  // a fresh one, made on demand
}

// The built-in boot script fetches the client from the ad server and hands over to it.
TEST_F(HalcyonHostTest, TheBuiltInBootScriptInstallsTheClientFromTheServer) {
  testsupport::HttpTestServer server;
  // The writer leaves keys bare; the answer is real JSON.
  const std::string body =
      "{\"status\":\"AllOkay\",\"content\":{\"clientResponse\":{\"source\":\"" +
      platform::toUtf8(JSON::stringByEscapingCharacters(HCResources::clientJS())) +
      "\",\"clientVersion\":\"1.2\"}}}";
  // The route has to exist before the controller starts, because its boot script requests this
  // address by itself.
  server.route("/req_js.htm", testsupport::HttpReply::ok(body, "application/json"));
  testsupport::ConsoleCapture console;
  HCController* controller = HCInitWithCustomServer(7, server.url("").c_str());
  HCSetDelegate(&delegate);
  ASSERT_TRUE(controller);
  auto store = [&] { return controller->database().scriptNamed(u"client.js"); };
  // Read before the loop has run, the store already holds the built-in client, so this is not yet
  // the fetched one.
  EXPECT_EQ(store(), HCResources::clientJS());  // the stub, stored at boot
  // The server answers over a real socket while the host's timers follow the test clock. Each pass
  // therefore pumps the loop and moves the clock by a thirtieth of a second, until the client's
  // own message shows that it has taken over.
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] {
    env.advance(1.0 / 30);
    return console.contains("Stub client, no initialization.");
  }));
  // The fetched version is the run's only: nothing stores it.
  EXPECT_EQ(controller->clientVersion(), std::nullopt);
  EXPECT_EQ(content().currentScript(), u"client.js");
  // Two scripts remain in the table, so installing the fetched client adds no further row.
  EXPECT_EQ(controller->database().sqlExecute(u"SELECT COUNT(*) FROM javascript"),
            (platform::Array{Value::array({Value(2)})}));
  EXPECT_EQ(delegate.count("connectionFailed"), 0u);
}

TEST_F(HalcyonHostTest, WithoutNetworkTheBuiltInBootScriptReportsOneConnectionFailure) {
  // The network is switched off before HCInit so that the very first boot already finds none.
  setNetwork(0);
  HCInit(7);
  HCSetDelegate(&delegate);
  // 30 * 8 steps of a thirtieth of a second make eight seconds. The small steps let repeating
  // timers fire as they would in a running app, and the delegate must still hear of the failure
  // exactly once.
  for (int i = 0; i < 30 * 8; ++i) env.advance(1.0 / 30);
  EXPECT_EQ(delegate.count("connectionFailed"), 1u);
}

}  // namespace
}  // namespace ombrix::testing_halcyon
