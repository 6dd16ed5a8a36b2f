/*
 * Drives the ad views against an HTTP server that runs inside the test process, then checks what
 * the host delegate heard, which requests arrived and what was drawn. The fixture points the SDK
 * at that server, and its views report to one shared delegate, so event counts add up over the
 * views of a test. Requests run on worker threads while displaying happens on the main one, so
 * tests pump the main loop until a condition holds and only then assert. Intervals and timeouts
 * pass by stepping a fake clock, not by sleeping.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "BuildPaths.h"
#include "KWTestSupport.h"
#include "KestrelWirelessLib/KWAdView.h"
#include "KestrelWirelessLib/KWAdViewKinds.h"
#include "KestrelWirelessLib/KWLinkSource.h"
#include "KestrelWirelessLib/KWOperations.h"
#include "KestrelWirelessLib/KWWebViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScriptedWebHost.h"
#include "platform/ui/Window.h"
#include "tests/support/GrantedLinks.h"
#include "tests/support/HeldTapCases.h"
#include "tests/support/KestrelServer.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/UiTestEnvironment.h"
#include "tests/support/ViewRender.h"

namespace {

using namespace ombrix;
using platform::Rect;
using platform::String;
using testsupport::HttpReply;
using testsupport::KestrelServer;

// Everything the view tells its host, with the thread it was told on.
class RecordingDelegate : public KWAdViewDelegate {
 public:
  // The thread flag is taken while the callback runs, so it tells which thread the SDK called on,
  // not which one reads the event.
  struct Event {
    std::string name;
    bool onMain;
  };
  void adViewDisplayLandingPage(KWAdView&, std::shared_ptr<KWWebViewController> c) override {
    add("landing");
    // Holding the controller keeps the landing page alive for the test to drive. Dismissing does
    // not clear it, so a test that opens several pages resets it between them.
    landing = std::move(c);
  }
  void adViewDismiss(KWAdView&, KWWebViewController&) override { add("dismiss"); }
  void willRequestAd(KWAdView&) override { add("willRequest"); }
  void willRefreshCache(KWAdView&) override { add("willRefresh"); }
  void adViewPrefetchCompleted(KWAdView&) override { add("prefetched"); }
  void adViewFailedWithError(KWAdView&, const platform::Error&) override { add("failed"); }
  void adViewWillDisplayAd(KWAdView&, const KWAd&) override { add("willDisplay"); }
  void adViewDidDisplayAd(KWAdView&, const KWAd&) override { add("didDisplay"); }
  void adViewWillCloseAd(KWAdView&, const KWAd*) override { add("willClose"); }
  void adViewDidCloseAd(KWAdView&, const KWAd*) override { add("didClose"); }
  // True means the host has placed the view itself, here by giving it exactly the frame it wished
  // for. False leaves the layout to the view.
  bool adViewProcessingLayout(KWAdView& view, Rect desired) override {
    if (!takesLayout) return false;
    view.setFrame(desired);
    return true;
  }
  std::optional<uint32_t> age(KWAdView&) override { return ageAnswer; }

  // Callbacks arrive on workers and on the main thread, so the list changes only under the lock.
  void add(std::string name) {
    std::lock_guard lock(mutex);
    events.push_back({std::move(name), platform::RunLoop::isMainThread()});
  }
  // Returns a copy, so that count and onMain can walk the events without the lock while a worker
  // goes on adding.
  std::vector<Event> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
  size_t count(const std::string& name) {
    size_t n = 0;
    // The comparison binds tighter than the addition: each matching event adds one, the others
    // zero.
    for (const Event& e : snapshot()) n += e.name == name;
    return n;
  }
  // The first event of that name decides. With no such event the answer is empty, which equals
  // neither true nor false, so a comparison with either also fails when the callback never came.
  std::optional<bool> onMain(const std::string& name) {
    for (const Event& e : snapshot())
      if (e.name == name) return e.onMain;
    return std::nullopt;
  }

  std::mutex mutex;
  std::vector<Event> events;
  std::shared_ptr<KWWebViewController> landing;
  bool takesLayout = false;
  std::optional<uint32_t> ageAnswer;
};

// Builds a banner ad by hand for setAd, so no server or cache is involved. The bitmap gets whole
// pixels, while the ad keeps the float sizes the layout works with. The ad has no adID.
KWAd::Ptr makeAd(float width, float height, const char16_t* text, const char16_t* click) {
  auto ad = std::make_shared<KWAd>();
  ad->image = platform::Image::create(static_cast<int>(width), static_cast<int>(height));
  ad->imageWidth = width;
  ad->imageHeight = height;
  ad->text = String(text);
  ad->url = platform::URL::parse(click);
  ad->subtype = KWAdSubTypeBannerImage;
  return ad;
}

class KWAdViewTest : public kwtest::KestrelTest {
 protected:
  void SetUp() override {
    KestrelTest::SetUp();
    // The main loop takes the fixture's clock, so timers armed on it come due through advance and
    // not through real waiting.
    platform::RunLoop::main().setClock(clock);
    platform::UserDefaults::resetStandardUserDefaults();
    // Has to come before a view is made, since making or using one may already send requests.
    KWServers::pointAllAt("127.0.0.1", server.port());
    server.setImage("a.png", pngBytes(320, 48));
    // Stock answers for the tracking pixel and the launch registration, so tests about other
    // things need not route them.
    server.http().route("/pixel", HttpReply::ok("gif"));
    server.http().route("/adserver/logAction", HttpReply::ok("ok"));
    setReachable(true);
    window->makeKeyAndVisible();
  }
  // Time passes on the clock of the SDK and of the main loop alike.
  void advance(double seconds) {
    clock->advance(seconds);
    // Stepping the clock alone runs no timer. The loop is run here so that whatever came due has
    // fired before this returns.
    ui.runUntilIdle();
  }
  void TearDown() override {
    // Tracking pixels are sent apart from a view's own request queue. Waiting lets them finish
    // while the server, a fixture member, still exists.
    KWAdViewConcrete::waitForTrackingPixels();
    KestrelTest::TearDown();
  }
  void setReachable(bool on) {
    reachable = on;
    // The query reads the flag at each call, so it follows later changes. Zero flags mean the host
    // cannot be reached.
    platform::setReachabilityQuery([this](const String&) -> std::optional<uint32_t> {
      return reachable.load() ? platform::kReachabilityFlagsReachable : 0u;
    });
  }
  // One group with a single banner good for three impressions, with a tracking pixel on the test
  // server. The creative is the 320 by 48 image set in SetUp.
  std::string oneAd(const std::string& id = "1") {
    return KestrelServer::batchAnswer({{"A",
                                        "2030-01-01 00:00 GMT",
                                        {KestrelServer::bannerAd(id, 3, server.imageURL("a.png"),
                                                                 {server.http().url("/pixel")})}}});
  }
  // A batch of zero makes a plain view, any other number one that works from the ad cache. The
  // cast is unchecked and relies on the factory making a KWAdViewConcrete for the type. The view
  // also joins the window, so a test that wants it destroyed must remove it from there as well as
  // drop its own pointer.
  std::shared_ptr<KWAdViewConcrete> makeView(int32_t type, uint32_t batch = 0) {
    auto view = std::static_pointer_cast<KWAdViewConcrete>(
        batch ? KWAdView::batchAdViewWithType(type, u"pub", u"site", batch, 1, &delegate)
              : KWAdView::adViewWithType(type, u"pub", u"site", 1, &delegate));
    window->addSubview(view);
    return view;
  }
  // Pumps the main loop while it waits. A plain blocking wait would never see the display
  // callbacks, which need that loop to run. A false result means the condition did not come true
  // in time.
  bool waitFor(const std::function<bool()>& condition) {
    return testsupport::pumpUntil(platform::RunLoop::main(), condition, 10, 0.01);
  }
  // Counts ad requests that reached the server, not ads shown. An ad served from the cache adds
  // nothing here.
  size_t renders() { return server.requestsFor("/adserver/render"); }

  testsupport::UiTestEnvironment ui;
  KestrelServer server;
  // Views keep a pointer to this delegate. The window is declared after it and so is destroyed
  // first, which lets go of its views while the delegate still exists.
  RecordingDelegate delegate;
  std::atomic<bool> reachable{true};
  std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>();
};

TEST_F(KWAdViewTest, ShowsAnAdTellingTheHostOnTheRightThreads) {
  server.setAnswer(oneAd());
  // Replaces the plain answer with one that also sets a cookie, so that the pixel request can
  // later be checked for carrying it.
  server.http().route("/adserver/render",
                      HttpReply::ok(oneAd(), "text/xml").header("Set-Cookie", "kw=seen; Path=/"));
  // The busy message is a log line, so logging must be on before the second call.
  KWSetLogging(true);
  testsupport::ConsoleCapture console;
  auto view = makeView(KWAdTypeBanner);
  view->displayNewAd();
  view->displayNewAd();  // busy: only a log line
  EXPECT_TRUE(console.contains("KWADView already busy"));
  ASSERT_TRUE(waitFor([&] { return delegate.count("didDisplay") == 1; }));
  KWSetLogging(false);
  // The second displayNewAd was dropped, not queued: both calls together made one request.
  EXPECT_EQ(renders(), 1u);
  // The request is announced from the worker that makes it, while the two display calls come on
  // the main thread, where the host may touch its views.
  EXPECT_EQ(delegate.onMain("willRequest"), false);
  EXPECT_EQ(delegate.onMain("willDisplay"), true);
  EXPECT_EQ(delegate.onMain("didDisplay"), true);
  ASSERT_TRUE(view->ad());
  EXPECT_EQ(view->ad()->adID, String(u"1"));
  ASSERT_FALSE(platform::AnimationLog::transitions().empty());
  // The log holds the view weakly, so it is locked to compare it. The latest transition must
  // belong to this view and be a fade.
  EXPECT_EQ(platform::AnimationLog::transitions().back()->view.lock(), view);
  EXPECT_EQ(platform::AnimationLog::transitions().back()->transition.type,
            String(platform::kTransitionFade));

  KWAdViewConcrete::waitForTrackingPixels();
  const auto requests = server.http().requests();
  const auto pixel = std::find_if(requests.begin(), requests.end(),
                                  [](const auto& r) { return r.path == "/pixel"; });
  ASSERT_NE(pixel, requests.end());
  // Only the name and value go back to the server; the Path attribute stays with the client.
  EXPECT_EQ(pixel->headers.get("Cookie"), "kw=seen");
  EXPECT_TRUE(pixel->headers.has("x-udid"));

  // Laid out: the creative centred at the top, the action text under it.
  view->layoutIfNeeded();
  ASSERT_TRUE(view->contentImage());
  // The drawn image has the size of the 320 by 80 banner view, not of the 320 by 48 creative,
  // which leaves room below for the text.
  EXPECT_EQ(view->contentImage()->size(), (platform::Size{320, 80}));
  testsupport::saveRenderForInspection(*view, "kestrel_banner");
}

TEST_F(KWAdViewTest, AnUnreachableNetworkKeepsTheShownAd) {
  auto view = makeView(KWAdTypeSmallBanner);
  const KWAd::Ptr first = makeAd(320, 50, u"one", u"http://click.kestrel.invalid/1");
  // setAd shows the ad within the call, so the event count below needs no pumping.
  view->setAd(first);
  setReachable(false);
  clock->advance(61);  // the network is tested again
  view->setAd(makeAd(320, 50, u"two", u"http://click.kestrel.invalid/2"));
  EXPECT_EQ(view->ad(), first);
  // One display in all: the second ad was refused before the host was told anything about it.
  EXPECT_EQ(delegate.count("didDisplay"), 1u);
}

TEST_F(KWAdViewTest, BatchViewsServeFromTheCacheAndRefillIt) {
  // Two ads with one impression each, so the cache is good for exactly two displays. The three
  // calls below must therefore leave the request count at 1, 1 and 2.
  server.setAnswer(
      KestrelServer::batchAnswer({{"A",
                                   "2030-01-01 00:00 GMT",
                                   {KestrelServer::bannerAd("1", 1, server.imageURL("a.png")),
                                    KestrelServer::bannerAd("2", 1, server.imageURL("a.png"))}}}));
  auto view = makeView(KWAdTypeSmallBanner, 5);
  view->displayNewAd();
  ASSERT_TRUE(waitFor([&] { return delegate.count("didDisplay") == 1; }));
  EXPECT_EQ(delegate.count("willRefresh"), 1u);
  EXPECT_EQ(renders(), 1u);
  // The operation that filled the cache has already ended by the time the ad is shown.
  EXPECT_EQ(view->runningBatchOperations(), 0u);

  view->displayNewAd();  // the second cached ad: no request
  ASSERT_TRUE(waitFor([&] { return delegate.count("didDisplay") == 2; }));
  EXPECT_EQ(renders(), 1u);
  EXPECT_EQ(delegate.count("willRefresh"), 1u);

  // Both used up: served counts are reported before the cache is refilled.
  view->displayNewAd();
  ASSERT_TRUE(waitFor([&] { return delegate.count("didDisplay") == 3; }));
  EXPECT_EQ(renders(), 2u);
  EXPECT_FALSE(reportedURLs().empty());
}

TEST_F(KWAdViewTest, PrefetchFillsTheCacheAndTellsTheHostOnTheWorker) {
  server.setAnswer(
      KestrelServer::batchAnswer({{"A",
                                   "2030-01-01 00:00 GMT",
                                   {KestrelServer::bannerAd("1", 2, server.imageURL("a.png")),
                                    KestrelServer::bannerAd("2", 2, server.imageURL("a.png"))}}}));
  auto view = makeView(KWAdTypeSmallBanner, 5);
  view->prefetchAds({});  // nothing asked: nothing queued
  EXPECT_EQ(view->runningBatchOperations(), 0u);
  // The view is a small banner but the request is for the plain banner type. Small banners ask for
  // ads under that type, so what is fetched here can serve this view.
  view->prefetchAds({KWAdRequest::adRequestsForType(KWAdTypeBanner, 5)});
  ASSERT_TRUE(waitFor([&] { return view->runningBatchOperations() == 0; }));
  // The prefetch callback comes on the worker thread, so a host must not touch its views from it.
  EXPECT_EQ(delegate.onMain("prefetched"), false);
  // Two ads of two impressions each.
  EXPECT_EQ(KWAdView::cachedAdsCount(KWAdTypeBanner, u"pub", u"site", 3, std::nullopt), 4u);
  view->displayNewAd();  // served from what was fetched
  ASSERT_TRUE(waitFor([&] { return delegate.count("didDisplay") == 1; }));
  // Still the prefetch's own request: the display took its ad from the cache.
  EXPECT_EQ(renders(), 1u);
}

TEST_F(KWAdViewTest, BadAnswersShowNoAdAndArmNoTimer) {
  const std::string good = oneAd();
  // Four ways to fail: bytes that are no XML, XML cut off half way, an HTTP error with an HTML
  // body, and a well-formed answer that reports an error.
  const HttpReply replies[] = {
      HttpReply::ok("\x01\x02 garbage", "text/xml"),
      HttpReply::ok(good.substr(0, good.size() / 2), "text/xml"),
      HttpReply::withStatus(500, "<html><body>Internal error</body></html>"),
      HttpReply::ok(KestrelServer::batchAnswer(
                        {}, KestrelServer::status("error", "<message code=\"3002\">no</message>")),
                    "text/xml"),
  };
  int round = 0;
  for (const HttpReply& reply : replies) {
    SCOPED_TRACE(round++);
    server.http().route("/adserver/render", reply);
    auto view = makeView(KWAdTypeSmallBanner);
    // The same mode and a 30 second interval arm a timer after a successful display in the
    // rotation test, so a missing timer here comes from the failure and not from the settings.
    view->displayMode = 2;
    view->adInterval = 30;
    view->displayNewAd();
    // The queue empties first, then the loop runs dry, so that anything the request posted to the
    // main thread has happened before the checks.
    ASSERT_TRUE(waitFor([&] { return view->requestQueue().operationCount() == 0; }));
    ui.runUntilIdle();
    EXPECT_FALSE(view->ad());
    EXPECT_FALSE(view->hasPendingTimer());
  }
  // The delegate is shared by the four views, so this counts over all rounds.
  EXPECT_EQ(delegate.count("failed"), 1u);  // only the server's own error reaches the host
  EXPECT_EQ(delegate.count("didDisplay"), 0u);
}

TEST_F(KWAdViewTest, RotationFollowsTheDisplayMode) {
  server.setAnswer(oneAd());
  auto view = makeView(KWAdTypeSmallBanner);
  view->displayMode = 2;
  view->adInterval = 30;
  view->displayNewAd();
  ASSERT_TRUE(waitFor([&] { return delegate.count("didDisplay") == 1; }));
  EXPECT_TRUE(view->hasPendingTimer());
  // One second short of the 30 second interval, so no second request may go out yet. The next step
  // completes it.
  advance(29);
  EXPECT_EQ(renders(), 1u);
  advance(1);
  ASSERT_TRUE(waitFor([&] { return delegate.count("didDisplay") == 2; }));
  EXPECT_EQ(renders(), 2u);

  // A landing page is open: the next request waits another interval, and again.
  view->simulateTap();
  ASSERT_TRUE(view->isWebviewOpen());
  // Two full intervals pass with the page open and neither makes a request. The timer keeps being
  // armed again, so after the page is dismissed one more interval brings the third ad.
  advance(30);
  advance(30);
  EXPECT_EQ(renders(), 2u);
  view->dismissWebview(*delegate.landing);
  advance(30);
  ASSERT_TRUE(waitFor([&] { return delegate.count("didDisplay") == 3; }));

  // Mode 1: the view takes itself away after the interval.
  auto once = makeView(KWAdTypeSmallBanner);
  once->displayMode = 1;
  once->adInterval = 10;
  once->setAd(makeAd(320, 50, u"x", u"http://click.kestrel.invalid/x"));
  // The ad was set directly and no request ran, so the timer has to be armed by hand.
  once->scheduleNextAd();
  // Ten seconds is enough for this view and still short of the 30 the first view is waiting for,
  // so that one does not interfere.
  advance(10);
  EXPECT_EQ(once->superview(), nullptr);
  EXPECT_EQ(delegate.count("willClose"), 1u);
  EXPECT_EQ(delegate.count("didClose"), 1u);
  ASSERT_FALSE(platform::AnimationLog::transitions().empty());
  // The removal is animated on the window, the parent that stays, since the view itself is gone
  // from it.
  EXPECT_EQ(platform::AnimationLog::transitions().back()->view.lock(), window);
}

TEST_F(KWAdViewTest, RegistrationIsAskedUntilTheServerTakesIt) {
  const platform::Dictionary info = KWUserInfoWithDeviceInfo();
  const String key = KWRegisterAppLaunchOperation::registrationKey();
  struct Case {
    std::optional<HttpReply> reply;  // none: the connection is refused
    bool registered;
  } cases[] = {
      {HttpReply::ok("ok"), true},
      {HttpReply::withStatus(500, "<html>oops</html>"), false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    // The result is kept in the user defaults. Clearing it makes each case start as an install
    // that has not registered.
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(key);
    if (c.reply) {
      KWServers::pointAllAt("127.0.0.1", server.port());
      server.http().route("/adserver/logAction", *c.reply);
    } else {
      uint16_t port = 0;
      {
        // The server lives only long enough to be given a free port. Once it is destroyed nothing
        // listens there, so a connection to that port is refused.
        testsupport::HttpTestServer gone;
        port = gone.port();
      }
      KWServers::pointAllAt("127.0.0.1", port);
    }
    // start does its work on the calling thread, so the outcome can be read right after it.
    KWRegisterAppLaunchOperation(info).start();
    EXPECT_EQ(KWRegisterAppLaunchOperation::alreadyRegistered(), c.registered);
  }
  // A registered install is not asked again by the next view.
  KWServers::pointAllAt("127.0.0.1", server.port());
  server.http().route("/adserver/logAction", HttpReply::ok("ok"));
  // The last case left the install unregistered, so it registers once more here. The count taken
  // next is the mark that must not move.
  KWRegisterAppLaunchOperation(info).start();
  const size_t asked = server.requestsFor("/adserver/logAction");
  server.setAnswer(oneAd());
  auto view = makeView(KWAdTypeSmallBanner);
  view->displayNewAd();
  ASSERT_TRUE(waitFor([&] { return delegate.count("didDisplay") == 1; }));
  // A registration caused by the new view would run on this queue, so it is drained before the
  // requests are counted.
  KWCacheManager::sharedKWCacheManager().requestQueue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(server.requestsFor("/adserver/logAction"), asked);
  const std::vector<testsupport::RecordedRequest> requests = server.http().requests();
  // rfind with position 0 can match only at the start, so a result of 0 means the target begins
  // with this text. The first request is the one from the first case.
  EXPECT_EQ(requests[0].target.rfind("/adserver/logAction?", 0), 0u);
  EXPECT_NE(requests[0].target.find("udid="), std::string::npos);
}

TEST_F(KWAdViewTest, PrefetchTimesOutOnTheClockAndStopsAtOnceWhenCancelled) {
  // The server takes the request and never answers, so only the timeout or a cancel can end the
  // operation.
  server.http().route("/adserver/render", HttpReply::silence());
  const std::vector<KWAdRequest> requests{KWAdRequest::adRequestsForType(0, 5)};
  auto timed = KWPrefetchOperation::prefetchRequest(requests, nullptr, KWUserInfoWithDeviceInfo(),
                                                    KWAdParams());
  // start blocks until the operation ends, so it needs a thread of its own while this one moves
  // the clock.
  std::thread worker([&] { timed->start(); });
  ASSERT_TRUE(testsupport::pumpUntil(
      platform::RunLoop::main(), [&] { return renders() == 1; }, 10, 0.01));
  // Steps the fake clock a second at a time until the operation gives up, so the test needs no
  // knowledge of the timeout's length.
  while (!timed->isFinished()) {
    clock->advance(1);
    std::this_thread::yield();
  }
  worker.join();
  ASSERT_TRUE(timed->lastError());
  // A timeout counts as completed and leaves an error, while the cancelled operation below leaves
  // none.
  EXPECT_TRUE(timed->isrequestCompleted());

  auto cancelled = KWPrefetchOperation::prefetchRequest(requests, nullptr,
                                                        KWUserInfoWithDeviceInfo(), KWAdParams());
  std::stop_source stop;
  std::thread second([&] { cancelled->start(stop.get_token()); });
  ASSERT_TRUE(testsupport::pumpUntil(
      platform::RunLoop::main(), [&] { return renders() == 2; }, 10, 0.01));
  stop.request_stop();
  // The clock stands still from here, so if the stop request did not wake the operation, this join
  // would hang.
  second.join();  // returns without the clock moving
  EXPECT_FALSE(cancelled->lastError());
}

TEST_F(KWAdViewTest, AViewGoneWhileItsRequestRunsHearsNothing) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  const std::string answer = oneAd();
  // Holds the answer back until the test allows it. The predicate covers a release that comes
  // before the wait begins, and the time limit keeps a failed test from blocking the server thread
  // for good.
  server.http().route("/adserver/render", [&](const testsupport::RecordedRequest&) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return release; });
    return HttpReply::ok(answer, "text/xml");
  });
  {
    auto view = makeView(KWAdTypeSmallBanner);
    view->displayNewAd();
    ASSERT_TRUE(waitFor([&] { return delegate.count("willRequest") == 1; }));
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    cv.notify_all();
    // Takes the view out of the window so that the pointer dropped at the end of the block is not
    // outlived by the window's.
    view->removeFromSuperview();
  }
  // Runs whatever the request may have posted to the main thread, so the zero below is not just a
  // callback that has yet to arrive.
  ui.runUntilIdle();
  EXPECT_EQ(delegate.count("didDisplay"), 0u);
}

// A view destroyed while its request waits on the server, for the answer or for the
// creative, goes at once: the download is cancelled, not waited out on the main thread.
TEST_F(KWAdViewTest, AViewDestroyedMidRequestWaitsForNoServer) {
  for (const std::string path : {"/adserver/render", "/images/a.png"}) {
    SCOPED_TRACE(path);
    // Both answers are put in place first; the held route then replaces the one under test, so the
    // other step goes through normally.
    server.setAnswer(oneAd());
    server.setImage("a.png", pngBytes(320, 48));
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    // The first flag is set when the request reaches the handler, the second when the handler is
    // about to reply. Between them the view is certain to be waiting on the server.
    std::atomic<bool> asked{false}, answered{false};
    const std::string body = path == "/images/a.png" ? pngBytes(320, 48) : oneAd();
    server.http().route(path, [&](const testsupport::RecordedRequest&) {
      asked = true;
      std::unique_lock lock(mutex);
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
      answered = true;
      return HttpReply::ok(body, "text/xml");
    });
    {
      auto view = makeView(KWAdTypeSmallBanner);
      view->displayNewAd();
      ASSERT_TRUE(waitFor([&] { return asked.load(); }));
      view->removeFromSuperview();
    }
    // Had the destructor waited for the download, it would have lasted until the handler's ten
    // second limit ran out, and this flag would already be set.
    EXPECT_FALSE(answered.load());
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    cv.notify_all();
    ui.runUntilIdle();
    EXPECT_EQ(delegate.count("didDisplay"), 0u);
    // The server's thread is done with the handler before it goes.
    ASSERT_TRUE(waitFor([&] { return answered.load(); }));
    // The held handler refers to locals of this round. Stock answers replace it before they go out
    // of scope, so a later request cannot reach it.
    server.setAnswer(oneAd());
    server.setImage("a.png", pngBytes(320, 48));
  }
}

TEST(KWAdViewTables, LandingAddressesAndAgeBrackets) {
  // The device id is added with a question mark when the address has no query yet, and with an
  // ampersand when it has one.
  EXPECT_EQ(KWLandingURLText(u"http://c.invalid/x", u"dev"), u"http://c.invalid/x?quid=dev");
  EXPECT_EQ(KWLandingURLText(u"http://c.invalid/x?a=1", u"dev"),
            u"http://c.invalid/x?a=1&quid=dev");
  // Pairs sit on both sides of a border: 17 gives 0 and 18 gives 1, 24 gives 1 and 25 gives 2, 49
  // gives 3 and 50 gives 4, 54 gives 4 and 55 gives 5.
  const std::pair<uint32_t, int32_t> ages[] = {{0, 0},  {17, 0}, {18, 1}, {24, 1}, {25, 2},
                                               {49, 3}, {50, 4}, {54, 4}, {55, 5}, {90, 5}};
  for (const auto& [age, bracket] : ages) EXPECT_EQ(KWAgeBracket(age), bracket) << age;
}

TEST_F(KWAdViewTest, TheAgeGoesOutAsItsBracket) {
  auto view = makeView(KWAdTypeSmallBanner);
  // The host answers with the age in years, and 50 is the lowest age of bracket 4, so sending the
  // raw number would be noticed.
  delegate.ageAnswer = 50;
  EXPECT_EQ(view->userInfoDictionary().get(platform::Value(String(KWAdRequestAgeKey))).intValue(),
            4);
}

TEST_F(KWAdViewTest, FactoriesMakeEachKindAtItsSize) {
  // Orientations 3 and 4 give a width of 460 and orientation 1 gives 320. Type 1 is requested as
  // type 0, though realType keeps what was asked for. Type 3 starts with an empty frame and gets
  // its size at layout.
  struct Case {
    int32_t type;
    int32_t orientation;
    Rect frame;
    int32_t requestType;
  } cases[] = {
      {0, 1, {0, 0, 320, 80}, 0}, {0, 3, {0, 0, 460, 80}, 0}, {1, 1, {0, 0, 320, 50}, 0},
      {1, 4, {0, 0, 460, 50}, 0}, {2, 1, {0, 0, 320, 50}, 2}, {2, 3, {0, 0, 460, 50}, 2},
      {3, 1, {0, 0, 0, 0}, 3},
  };
  for (const Case& c : cases) {
    auto view = std::static_pointer_cast<KWAdViewConcrete>(
        KWAdView::adViewWithType(c.type, u"p", u"s", c.orientation, &delegate));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->frame(), c.frame) << c.type << "/" << c.orientation;
    EXPECT_EQ(view->requestAdType(), c.requestType);
    EXPECT_EQ(view->realType, c.type);
    EXPECT_EQ(view->placement, 3);
  }
  // An unknown type yields a null pointer, which callers must check for.
  EXPECT_FALSE(KWAdView::adViewWithType(7, u"p", u"s", 1, &delegate));
  EXPECT_EQ(KWAdView::libBuildInfo(),
            u"KestrelWireless iPhone SDK (simulator) Version 2.0.0 Built Jul  9 2009 18:31:02");
}

TEST_F(KWAdViewTest, DesiredFrameAddsTheActionTextUnlessHidden) {
  auto banner = makeView(KWAdTypeBanner);
  banner->setAd(makeAd(300, 40, u"Tap here", u"http://c.invalid/"));
  const platform::Size text = platform::sizeWithFont(u"Tap here", *banner->font);
  // The width is the larger of creative and text, and the heights add up with the fraction cut
  // off: a text 12.5 high would give 52.
  EXPECT_EQ(banner->desiredFrame(),
            (Rect{0, 0, std::max(300.f, text.width), float(int(40 + text.height))}));
  banner->hideActionText = true;
  EXPECT_EQ(banner->desiredFrame(), (Rect{0, 0, 300, 40}));
  auto small = makeView(KWAdTypeSmallBanner);
  small->setAd(makeAd(300, 40, u"Tap here", u"http://c.invalid/"));
  // A small banner leaves the text out of its frame even with hideActionText untouched.
  EXPECT_EQ(small->desiredFrame(), (Rect{0, 0, 300, 40}));
}

TEST_F(KWAdViewTest, InterstitialLaysItselfOutWithOrWithoutTheHost) {
  auto container = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  window->addSubview(container);
  for (bool hostLays : {false, true}) {
    SCOPED_TRACE(hostLays);
    // Decides the answer of adViewProcessingLayout, so it must be set before layoutIfNeeded asks
    // the host.
    delegate.takesLayout = hostLays;
    auto view = std::static_pointer_cast<KWInterstitialAdView>(
        KWAdView::adViewWithType(3, u"p", u"s", 1, &delegate));
    container->addSubview(view);
    view->setAd(makeAd(200, 100, u"Go", u"http://c.invalid/"));
    view->layoutIfNeeded();
    EXPECT_EQ(view->fitsize, hostLays);
    ASSERT_TRUE(view->dismissButton());
    if (!hostLays) {
      // With no help from the host the view fills its 320 by 480 container and dims it with its
      // own background.
      EXPECT_EQ(view->frame(), (Rect{0, 0, 320, 480}));
      const Rect creative = view->imageRectForRect(view->bounds(), {200, 100});
      // Across, the creative is centred: (320 - 200) / 2 = 60. Down, it begins 66.6 above the
      // middle line at 240, so it sits higher than true centring, which would put it at 190.
      EXPECT_EQ(creative, (Rect{60, 240 - 66.6f, 200, 100}));
      // The button overhangs the creative's top left corner by 12 each way, so its x is 60 - 12 =
      // 48.
      EXPECT_EQ(view->dismissButton()->frame(), (Rect{48, 240 - 66.6f - 12, 27, 27}));
      EXPECT_EQ(view->backgroundColor(), platform::Color::grey(0, 0.85f));
      testsupport::saveRenderForInspection(*container, "kestrel_interstitial");
    } else {
      // The same overhang of 12, now measured from the view's own corner, since the host has
      // fitted the view to the creative.
      EXPECT_EQ(view->dismissButton()->frame(), (Rect{-12, -12, 27, 27}));
      EXPECT_EQ(view->backgroundColor(), platform::Color::clear());
    }
    view->dismissButton()->simulateTap();
    // The tap takes the view out of the container, which leaves it empty for the next round.
    EXPECT_EQ(view->superview(), nullptr);
  }
}

TEST_F(KWAdViewTest, TextAdsDrawTheBodyText) {
  auto view = makeView(KWAdTypeText);
  // A text ad has no image. The drawn content comes from its text alone.
  auto ad = std::make_shared<KWAd>();
  ad->text = String(u"Body text");
  ad->headline = String(u"Headline");
  view->setAd(ad);
  view->layoutIfNeeded();
  ASSERT_TRUE(view->contentImage());
  EXPECT_TRUE(view->font->isBold());
  EXPECT_EQ(view->font->pointSize(), KWTextAdFontSize);
  testsupport::saveRenderForInspection(*view, "kestrel_text_ad");

  auto empty = makeView(KWAdTypeText);
  EXPECT_FALSE(empty->newContentImageRef(empty->bounds()));  // no ad: nothing drawn
}

TEST_F(KWAdViewTest, TapsOpenTheLandingPageOrTheSystemBrowser) {
  auto view = makeView(KWAdTypeSmallBanner);
  view->setAd(makeAd(320, 50, u"x", u"http://click.kestrel.invalid/1?a=b"));
  // The same device id the SDK appends to click addresses, read here so that the expected text
  // holds on any machine.
  const String device = KWStringForKey(KWUserInfoWithDeviceInfo(), KWAdRequestDeviceIDKey);
  view->openInSafari = true;
  view->simulateTap();
  ASSERT_EQ(platform::Application::shared().openedURLs().size(), 1u);
  EXPECT_EQ(platform::Application::shared().openedURLs()[0],
            u"http://click.kestrel.invalid/1?a=b&quid=" + device);
  // With openInSafari set, the tap goes straight to the system and the host is offered no landing
  // page.
  EXPECT_FALSE(delegate.landing);

  view->openInSafari = false;
  view->simulateTap();
  ASSERT_TRUE(delegate.landing);
  EXPECT_TRUE(view->clickedOn());
  KWWebViewController& page = *delegate.landing;
  // Asking for the view makes the page build it, web view included, and start loading. Before this
  // the web view must not be relied on.
  page.view();
  ASSERT_TRUE(page.webView());
  EXPECT_TRUE(page.webView()->detectsPhoneNumbers());
  auto* host = platform::ScriptedWebHost::of(*page.webView());
  ASSERT_NE(host, nullptr);
  ASSERT_FALSE(host->loadedTexts().empty());
  EXPECT_EQ(host->loadedTexts()[0], u"http://click.kestrel.invalid/1?a=b&quid=" + device);
  ui.runUntilIdle();

  // A store link goes to the system; the page stays.
  const KWServerSettings hosts = KWServers::current();
  // False means the page did not follow the link itself; the count of opened addresses rises from
  // one to two instead.
  EXPECT_FALSE(host->clickLink(u"http://" + hosts.storeDomain + u"/app/1"));
  EXPECT_EQ(platform::Application::shared().openedURLs().size(), 2u);
  // The close address closes it.
  EXPECT_FALSE(host->clickLink(hosts.closeURL));
  EXPECT_EQ(delegate.count("dismiss"), 1u);
  EXPECT_FALSE(view->isWebviewOpen());

  // A failed load with an HTTP or network error shows the alert.
  page.webViewDidFailLoadWithError(*page.webView(), platform::Error(u"d", 404, u"Not Found"));
  ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(platform::AlertView::visibleAlerts()[0]->title(), u"Error Loading Page");
  page.webViewDidFailLoadWithError(*page.webView(), platform::Error(u"d", 7, u"other"));
  // Code 404 raised an alert and code 7 did not, so the count stays at one.
  EXPECT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
}

// A tap on the ad grants one opening; its landing page may reach the store's redirect long
// after that grant lapses by itself, and the store still opens once. A landing load that
// fails, or a page closed meanwhile, keeps the grant no longer.
TEST_F(KWAdViewTest, ALandingPageWhoseRedirectComesPastTheTapsTimeStillOpensTheStoreOnce) {
  // One path never answers, so its load stays pending for as long as a case needs. The other
  // closes the connection without a reply, which makes the load fail.
  server.http().route("/track", HttpReply::silence());
  server.http().route("/broken", HttpReply::rawBytes("", HttpReply::Then::kClose));
  auto& app = platform::Application::shared();
  testsupport::GrantedLinks links;
  std::vector<platform::String>& opened = links.opened;
  const KWServerSettings hosts = KWServers::current();
  const String store = u"http://" + hosts.storeDomain + u"/app/1";
  // Twice the time a tap's grant lasts, so a grant that nothing holds on to has surely lapsed.
  const double late = 2 * platform::Application::kTapGrantTime;
  using End = testsupport::HeldTapEnd;
  for (const testsupport::HeldTapCase& c : testsupport::kHeldTapCases) {
    SCOPED_TRACE(c.what);
    opened.clear();
    // The requests so far are noted, because earlier rounds have already added theirs.
    const size_t asked = server.http().requestCount();
    auto view = makeView(KWAdTypeSmallBanner);
    view->setAd(makeAd(320, 50, u"x", platform::fromUtf8(server.http().url(c.path)).c_str()));
    view->openInSafari = false;
    // The tap as the window tells it, then the ad's own.
    app.noteTap(*view);
    view->simulateTap();
    ASSERT_TRUE(delegate.landing);
    KWWebViewController& page = *delegate.landing;
    page.view();
    // Nothing is answered before the tap's own time is over.
    clock->advance(late);
    ASSERT_TRUE(waitFor([&] { return server.http().requestCount() > asked; }));
    auto* host = platform::ScriptedWebHost::of(*page.webView());
    if (c.end == End::kFailure) {
      // The failure has to reach the page before the redirect is tried, otherwise the grant would
      // still be held by a running load.
      ASSERT_TRUE(waitFor([&] { return !host->isLoading(); }));
    }
    if (c.end == End::kClosed) {
      EXPECT_FALSE(host->clickLink(hosts.closeURL));
    }
    // The engine asks about the redirect to the store.
    platform::WebRequest redirect(*platform::URL::parse(store));
    // The page refuses to load the store address in every case. The cases differ only in whether
    // the system is asked to open it.
    EXPECT_FALSE(page.webViewShouldStartLoadWithRequestNavigationType(
        *page.webView(), redirect, platform::WebViewNavigationType::Other));
    EXPECT_EQ(opened, c.storeOpens ? std::vector<String>{store} : std::vector<String>{});
    // Used up or dropped, the grant must be gone in the end, so a second redirect could open
    // nothing.
    EXPECT_FALSE(app.hasLinkGrant(kestrelLinkSource()));
    for (const auto& alert : platform::AlertView::visibleAlerts()) alert->removeFromSuperview();
    // The silent path leaves its load pending, so it is stopped by hand. Clearing the landing page
    // makes the next round's check see a new one, and the clock step lets any leftover tap grant
    // lapse.
    page.webView()->stopLoading();
    delegate.landing.reset();
    advance(late);
  }
}

TEST_F(KWAdViewTest, ExpandableBannersShowInTheMediaViewAndCountTheirClickOffTheMainThread) {
  server.http().route("/click", HttpReply::ok("counted"));
  auto view = makeView(KWAdTypeSmallBanner);
  auto ad = makeAd(320, 50, u"x", platform::fromUtf8(server.http().url("/click")).c_str());
  // This subtype together with dataURL sends the creative to the embedded web view, so no content
  // image is drawn.
  ad->subtype = KWAdSubTypeExpandableBanner;
  ad->dataURL = platform::URL::parse(u"http://img.kestrel.invalid/rich.html");
  view->setAd(ad);
  view->layoutIfNeeded();
  ASSERT_TRUE(view->mediaView());
  EXPECT_EQ(view->mediaView()->superview(), view.get());
  EXPECT_FALSE(view->contentImage());
  const String proxy = *KWCacheManager::proxySiteServer();
  auto* media = platform::ScriptedWebHost::of(*view->mediaView());
  ASSERT_FALSE(media->loadedTexts().empty());
  EXPECT_EQ(media->loadedTexts().back(), proxy + u"u=http://img.kestrel.invalid/rich.html");

  view->simulateTap();
  ASSERT_TRUE(delegate.landing);
  delegate.landing->view();
  // The landing page shows the proxy's address built from dataURL, not the ad's click address. The
  // click therefore has to be reported by a request of its own.
  EXPECT_EQ(delegate.landing->url().absoluteString(),
            proxy + u"t=landing&u=http://img.kestrel.invalid/rich.html");
  // The click request goes out the same way as tracking pixels, so the same wait covers it. It
  // does not need the main loop, which is not pumped here.
  KWAdViewConcrete::waitForTrackingPixels();
  EXPECT_EQ(server.requestsFor("/click"), 1u);
}

TEST_F(KWAdViewTest, MediaViewPagesAndAddresses) {
  const platform::URL creative = *platform::URL::parse(u"http://img.kestrel.invalid/a.gif?x=1");
  // Sizes lose their fraction, 300.7 by 50.2 becoming 300 by 50, and the last argument picks black
  // text when true and white when false.
  EXPECT_EQ(MediaView::animatedPage(creative, u"Win", {300.7f, 50.2f}, true),
            u"<html><head><style type='text/css'>div{font-size:10px; font-weight:bold; "
            u"font-family:arial,san-serif; line-height:normal; color:black; text-align:center;"
            u"margin:0px}p{margin:0px;}</style></head><body "
            u"style='margin:0px;background-color:transparent'><div "
            u"style='border:0px;padding:0px;margin:0px' align='center'><img "
            u"style='padding:0px;margin:0px' width='300' height='50' border='0' "
            u"src='http://img.kestrel.invalid/a.gif?x=1'/><p>Win</p></div></body></html>");
  const String white = MediaView::animatedPage(creative, u"<b>'hi'</b> & co", {1, 1}, false);
  EXPECT_NE(white.find(u"color:white;"), String::npos);
  // The ad's text is put into the page as text: angle brackets, quotes and ampersands are escaped,
  // so it cannot add markup.
  EXPECT_NE(white.find(u"<p>&lt;b&gt;&#39;hi&#39;&lt;/b&gt; &amp; co</p>"), String::npos);
  const String quoted = MediaView::animatedPage(
      *platform::URL::parse(u"http://i.invalid/a'onerror='x"), u"", {1, 1}, true);
  // The attribute is enclosed in single quotes, so a quote inside the address must not appear as
  // it is, or it would end the attribute and start a new one.
  EXPECT_EQ(quoted.find(u"'onerror='"), String::npos);

  auto media = std::make_shared<MediaView>(Rect{0, 0, 320, 50});
  media->setup();
  const String proxy = *KWCacheManager::proxySiteServer();
  // landing only works out an address, while home loads one. That is why a single load is recorded
  // afterwards.
  EXPECT_EQ(media->landing(creative).absoluteString(),
            proxy + u"t=landing&u=http://img.kestrel.invalid/a.gif?x=1");
  media->home(creative);
  auto* host = platform::ScriptedWebHost::of(*media);
  ASSERT_EQ(host->loadedTexts().size(), 1u);
  EXPECT_EQ(host->loadedTexts()[0], proxy + u"u=http://img.kestrel.invalid/a.gif?x=1");
  // The web view takes no touches itself, so a tap falls to the ad view, which opens the landing
  // page.
  EXPECT_FALSE(media->isUserInteractionEnabled());
  ui.runUntilIdle();
  EXPECT_FALSE(host->navigateByScript(KWServers::current().closeURL));  // refused here
  media->cleanup();
}

TEST_F(KWAdViewTest, DismissImageIsAWhiteCrossOnABlackDisc) {
  const std::shared_ptr<platform::Image> image = KWImageFactory::dismissImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (platform::Size{27, 27}));
  auto context = KWImageFactory::newContext({27, 27});
  // Drawn at its own size into a fresh context, so each pixel read below is one of the image's
  // own.
  context->drawImage(Rect{0, 0, 27, 27}, *image);
  EXPECT_GT(context->pixelAt(14, 14).r, 200);  // the cross
  EXPECT_LT(context->pixelAt(7, 14).r, 60);    // the disc
  EXPECT_EQ(context->pixelAt(0, 0).a, 0);      // outside
  auto view = std::make_shared<platform::ImageView>(image);
  testsupport::saveRenderForInspection(*view, "kestrel_dismiss");
  EXPECT_TRUE(KWImageFactory::backArrowImage());
}

}  // namespace

namespace {

TEST_F(KWAdViewTest, TheRenderToolDrawsABannerFromTheServer) {
  server.setAnswer(oneAd());
  const std::filesystem::path out = platform::documentsDirectory() / "kestrel.png";
  // The renderer is a separate process and does not share this one's server settings, so it gets
  // the address as an argument.
  const std::string sdkServer = "127.0.0.1:" + std::to_string(server.port());
  // The path is quoted so that one containing spaces stays a single argument.
  ASSERT_EQ(testsupport::runProgram(OMBRIX_RENDER_VIEW_EXECUTABLE,
                                    "'" + out.string() + "' kestrel --sdk-server " + sdkServer, 30)
                .status,
            0);
  const platform::ImagePtr image = platform::Image::fromFile(out);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 320);
  // The banner view's full height, with the action text, and not the 48 of the creative.
  EXPECT_EQ(image->pixelHeight(), 80);
  const std::vector<testsupport::RecordedRequest> requests = server.http().requests();
  const auto render = std::find_if(requests.begin(), requests.end(),
                                   [](const auto& r) { return r.path == "/adserver/render"; });
  ASSERT_NE(render, requests.end());
  EXPECT_NE(render->target.find("ombrix-render"), std::string::npos);
  EXPECT_NE(render->target.find("ombrix-site"), std::string::npos);
}

}  // namespace
