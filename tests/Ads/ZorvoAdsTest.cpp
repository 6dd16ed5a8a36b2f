// The Zorvo adapter against a loopback ad server: the query and its user id across runs, the
// web view's user agent, the answers that fail over, the banner, its tap and landing page.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "Ads/AdLinkSources.h"
#include "Ads/ZorvoAds.h"
#include "VazavuDeruded/GenericViews/customUI/RURIDAvirureverAvoZizu.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "tests/Ads/AdsTestSupport.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/HeldTapCases.h"
#include "tests/support/ViewRender.h"

namespace adstest {
namespace {

using ombrix::RUVAdAdapterTable;
using ombrix::ZorvoAdsFetcher;
using ombrix::ZorvoAdViewController;
using testsupport::HttpReply;

// The colour of the whole served banner, so that a single pixel read from a rendered screen tells
// whether the image got there.
constexpr platform::RGBA kZorvoGreen{20, 160, 60, 255};
// A made-up agent, set on the web host before any request; seeing it in a request header shows
// that the adapter asked the web view for its agent instead of sending one of its own.
constexpr const char* kProbeAgent = "ProbeEngine/7.1 (loopback)";

// Runs the adapter against the loopback server, with a recording host in place of the ad
// controller. Tests set an answer with answerWith, run the network with startAndWait, then compare
// what the host was told with what the server was asked. The server's record grows through the
// whole test, so a test that runs the network several times counts from a figure taken beforehand.
class ZorvoAdsTest : public AdsServerTest {
 protected:
  // The server belongs to the base class and host is a member with an initializer, so both exist
  // before this body uses them. The server host is set through a static call and has to point at
  // the loopback port before the first start.
  ZorvoAdsTest() {
    ZorvoAdsFetcher::setServerHost(
        platform::fromUtf8("127.0.0.1:" + std::to_string(server.port())));
    platform::ScriptedWebHost::setUserAgent(kProbeAgent);
    host->network->hasAdNetworkGameID1 = host->network->hasAdNetworkGameID2 = true;
    host->network->AdNetworkGameID1 = u"40718263";
    host->network->AdNetworkGameID2 = u"581094736";
    server.route("/img.png", HttpReply::ok(solidPNG(320, 55, kZorvoGreen), "image/png"));
  }
  // The server host is static and outlives the fixture, so the default goes back for whatever runs
  // next in the same process.
  ~ZorvoAdsTest() override { ZorvoAdsFetcher::setServerHost(ZorvoAdsFetcher::kDefaultServerHost); }

  // Builds the XML of one ad. A user id of "-" leaves the user element out, while an empty one
  // writes an element with an empty id: two different answers to the adapter. An empty image or
  // click drops the link or the action element. The values go in unescaped, so an address holding
  // an ampersand would spoil the XML.
  std::string answer(const std::string& userId, const std::string& click = "",
                     const std::string& image = "/img.png") const {
    std::string ad = "<ads><ad id=\"a1\" type=\"IMG\">";
    if (!image.empty()) ad += "<link>" + server.url(image) + "</link>";
    if (!click.empty()) ad += "<action target=\"" + click + "\"/>";
    ad += "</ad></ads>";
    const std::string user = userId == "-" ? "" : "<user id=\"" + userId + "\"/>";
    return "<?xml version=\"1.0\"?><response>" + user + ad + "</response>";
  }
  void answerWith(HttpReply reply) { server.route("/oapi/reqAd.jsp", std::move(reply)); }

  // Starts the network as the controller does and waits for its one answer.
  std::shared_ptr<ZorvoAdViewController> startAndWait() {
    const auto* starter = RUVAdAdapterTable::standard().find(u"zorvo");
    EXPECT_NE(starter, nullptr);
    if (!starter) return nullptr;
    // Calls from earlier runs may still be in the list, so the wait is for growth and not for a
    // first entry.
    const size_t before = host->calls.size();
    auto adapter = std::dynamic_pointer_cast<ZorvoAdViewController>((*starter)(host));
    EXPECT_TRUE(pumpUntil([&] { return host->calls.size() > before; }));
    // The wait ends at the first call. Settling before the count gives a second, unwanted report
    // the chance to arrive and fail the check.
    settle();
    EXPECT_EQ(host->calls.size(), before + 1);
    return adapter;
  }
  std::vector<testsupport::RecordedRequest> requestsTo(const std::string& path) const {
    std::vector<testsupport::RecordedRequest> out;
    for (const auto& r : server.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  // The user id of each ad request, oldest first. A request without the parameter shows up as an
  // empty string, which differs from the "0" sent when no id is known.
  std::vector<std::string> usersSent() const {
    std::vector<std::string> users;
    for (const auto& r : requestsTo("/oapi/reqAd.jsp")) users.push_back(queryOf(r.target)["user"]);
    return users;
  }

  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
};

TEST_F(ZorvoAdsTest, TheUserIdIsSentBackAndOutlivesTheRun) {
  struct Case {
    const char* stored;  // null: none
    const char* answered;
    std::vector<std::string> sent;  // two runs, then one after a restart
  };
  // With nothing stored, the first run sends "0", the answer's u7 is kept, and the second run and
  // the one after the restart send u7. With "0" stored and no user element in the answer, "0"
  // stays. With u7 stored, an empty id in the answer must not wipe it.
  for (const Case& c : {Case{nullptr, "u7", {"0", "u7", "u7"}}, Case{"0", "-", {"0", "0", "0"}},
                        Case{"u7", "", {"u7", "u7", "u7"}}}) {
    SCOPED_TRACE(c.stored ? c.stored : "none");
    // The stored id is meant to outlive a run, so without this the u7 of one case would leak into
    // the next.
    defaults().removeObjectForKey(ZorvoAdsFetcher::kUserIdKey);
    if (c.stored)
      defaults().setObject(platform::Value(platform::fromUtf8(c.stored)),
                           ZorvoAdsFetcher::kUserIdKey);
    // Each case makes three requests, so this is 0, 3 and 6 in turn; that many entries are cut
    // from the front before comparing.
    const size_t before = requestsTo("/oapi/reqAd.jsp").size();
    answerWith(HttpReply::ok(answer(c.answered), "text/xml"));
    startAndWait();
    startAndWait();
    restart();
    startAndWait();
    std::vector<std::string> users = usersSent();
    users.erase(users.begin(), users.begin() + long(before));
    EXPECT_EQ(users, c.sent);
  }
}

TEST_F(ZorvoAdsTest, TheQueryNamesTheNetworksIdsAndBothRequestsCarryTheWebViewsAgent) {
  host->network->AdNetworkGameID1.clear();  // named, but empty
  answerWith(HttpReply::ok(answer("u1"), "text/xml"));
  startAndWait();
  EXPECT_EQ(host->calls, std::vector<std::string>{"zorvo"});
  const auto xmlRequests = requestsTo("/oapi/reqAd.jsp");
  ASSERT_EQ(xmlRequests.size(), 1u);
  // The whole map is compared, so an extra parameter fails as surely as a missing one. The emptied
  // first id still appears as an empty adspace, because its flag says it is present.
  EXPECT_EQ(queryOf(xmlRequests[0].target),
            (std::map<std::string, std::string>{{"adspace", ""},
                                                {"pub", "581094736"},
                                                {"beacon", "true"},
                                                {"format", "IMG"},
                                                {"position", "top"},
                                                {"adcount", "1"},
                                                {"user", "0"},
                                                {"response", "XML"},
                                                {"height", "55"},
                                                {"width", "320"}}));
  EXPECT_EQ(xmlRequests[0].headers.get("User-Agent"), kProbeAgent);
  const auto imageRequests = requestsTo("/img.png");
  ASSERT_EQ(imageRequests.size(), 1u);
  EXPECT_EQ(imageRequests[0].headers.get("User-Agent"), kProbeAgent);

  // Only the flags change; the second id's text is still there. Both parameters must vanish from
  // the query, which shows that the flag decides and not the string.
  host->network->hasAdNetworkGameID1 = host->network->hasAdNetworkGameID2 = false;
  startAndWait();
  const auto query = queryOf(requestsTo("/oapi/reqAd.jsp").back().target);
  EXPECT_EQ(query.count("adspace"), 0u);
  EXPECT_EQ(query.count("pub"), 0u);
}

TEST_F(ZorvoAdsTest, FailedAnswersMoveToTheNextNetworkOnce) {
  struct Case {
    const char* name;
    HttpReply xml;
    std::string imageRoute;  // what the image link names
    const char* result;
    size_t imageRequests;
  };
  // A 404 whose body is nonetheless a good PNG. It separates the two fetches: an XML answer with
  // this status is refused, while an image with it is still shown, hence the result "zorvo" below.
  server.route("/missing.png", HttpReply::withStatus(404, solidPNG(4, 4, kZorvoGreen)));
  const std::vector<Case> cases = {
      {"error element",
       HttpReply::ok("<response><error code=\"7\" desc=\"none\"/>" + answer("-") + "</response>",
                     "text/xml"),
       "/img.png", "next", 0},
      {"XML 404", HttpReply::withStatus(404, answer("u1")), "/img.png", "next", 0},
      {"not XML", HttpReply::ok("no <xml"), "/img.png", "next", 0},
      {"no image link", HttpReply::ok(answer("u1", "", ""), "text/xml"), "", "next", 0},
      {"image 404", HttpReply::ok(answer("u1", "", "/missing.png"), "text/xml"), "/missing.png",
       "zorvo", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host->calls.clear();
    // The case without a link has no route to count, so its image checks are skipped.
    const size_t imagesBefore = c.imageRoute.empty() ? 0 : requestsTo(c.imageRoute).size();
    answerWith(c.xml);
    // Cleared for each case so that a logged precondition failure is blamed on the case that
    // caused it.
    console.clear();
    auto adapter = startAndWait();
    EXPECT_EQ(host->calls, std::vector<std::string>{c.result});
    // Nothing is fetched without an address (a fetcher would refuse it first).
    EXPECT_FALSE(console.contains("Precondition violated"));
    if (!c.imageRoute.empty()) {
      EXPECT_EQ(requestsTo(c.imageRoute).size() - imagesBefore, c.imageRequests);
    }
  }
  // Across the whole table, no refused XML answer may have led to a fetch of the image it names.
  EXPECT_EQ(requestsTo("/img.png").size(), 0u);

  // The image fetch itself failing.
  host->calls.clear();
  // Nothing is expected to listen on this port, so the connection itself fails. Unlike the 404
  // above there is no body to show, and the next network gets its turn.
  answerWith(HttpReply::ok(
      "<response><ads><ad><link>http://127.0.0.1:9/img.png</link></ad></ads></response>",
      "text/xml"));
  startAndWait();
  EXPECT_EQ(host->calls, std::vector<std::string>{"next"});
}

// The tap target has to be the banner's last subview, which is the topmost one; if another kind of
// view is added after it, the cast gives null. Call this after a start that showed a banner, since
// back() needs at least one subview.
std::shared_ptr<platform::Button> bannerButton(const ZorvoAdViewController& adapter) {
  auto& banner = *adapter.fetcher()->zorvoAdView();
  return std::dynamic_pointer_cast<platform::Button>(banner.subviews().back());
}

// Counts over the whole animation log, so later checks in a test include the curls of earlier
// ones.
size_t curls(const char16_t* type) {
  size_t count = 0;
  for (const auto& record : platform::AnimationLog::transitions())
    if (record->transition.type == type) ++count;
  return count;
}

TEST_F(ZorvoAdsTest, ATapOpensThePageOnceAndStoreLinksLeaveTheApplication) {
  auto root = installRoot(90);
  server.route("/landing", HttpReply::ok("<html><body>land</body></html>", "text/html"));
  answerWith(HttpReply::ok(answer("u1", server.url("/landing")), "text/xml"));
  auto adapter = startAndWait();
  ASSERT_EQ(host->zorvoView, adapter);
  EXPECT_EQ(adapter->frame(), (platform::Rect{0, 0, 320, 55}));
  auto button = bannerButton(*adapter);
  ASSERT_TRUE(button);
  testsupport::ConsoleCapture console;
  // Two taps with no time passing between them: the second finds the page already opening, and a
  // single curl up must come of both.
  button->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  button->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  env.advance(0.2);
  EXPECT_EQ(curls(platform::kTransitionCurlUp), 1u);
  EXPECT_FALSE(console.contains("ORIENTA"));  // only the house ads' page logs it
  const auto& page = *adapter->fetcher()->landingPage();
  ASSERT_TRUE(page.pageView());
  EXPECT_EQ(page.pageView()->superview(), root.get());
  EXPECT_EQ(page.headerView()->navBarTitle()->title(), u"Zorvo");
  // The root is turned by 90 degrees, so the page is 480 wide and, below the top 20 points, 300
  // high. The web view takes 256 of these, leaving 44 outside it.
  EXPECT_EQ(page.pageView()->frame(), (platform::Rect{0, 20, 480, 300}));
  EXPECT_EQ(page.webView()->frame().size.height, 256);
  // Advancing the test's clock does not bring the page request in; it travels over the loopback
  // connection and needs the run loop pumped.
  ASSERT_TRUE(pumpUntil([&] { return !requestsTo("/landing").empty(); }));

  auto* web = platform::ScriptedWebHost::of(*page.webView());
  ASSERT_NE(web, nullptr);
  EXPECT_TRUE(web->clickLink(u"http://itunes.example.invalid/app/itunes-id7"));
  // Both occurrences of "itunes" are rewritten, the one in the host and the one in the path, and
  // the link leaves through the application instead of loading in the page.
  EXPECT_EQ(opened, std::vector<std::string>{"http://phobos.example.invalid/app/phobos-id7"});

  page.headerView()->navBarLeftBtn()->sendAction();
  env.advance(0.2);
  EXPECT_EQ(curls(platform::kTransitionCurlDown), 1u);
  EXPECT_TRUE(root->subviews().empty());

  // An ad without a click link does not react.
  host->calls.clear();
  answerWith(HttpReply::ok(answer("u1"), "text/xml"));
  auto quiet = startAndWait();
  bannerButton(*quiet)->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  env.advance(0.5);
  EXPECT_FALSE(quiet->fetcher()->landingPage()->isOpen());
  // Still the one curl of the first banner: the tap on the quiet one added none.
  EXPECT_EQ(curls(platform::kTransitionCurlUp), 1u);
}

// A tap on the banner grants one opening; its click link may reach the store's redirect long
// after that grant lapses by itself, and the store still opens once. A landing load that
// fails, or a page closed meanwhile, keeps the grant no longer.
TEST_F(ZorvoAdsTest, AClickLinkWhoseRedirectComesPastTheTapsTimeStillOpensTheStoreOnce) {
  auto root = installRoot();
  // Two ways for a landing load not to finish: /track takes the request and stays silent, so the
  // load hangs, and /broken closes without sending a byte, so it fails.
  server.route("/track", HttpReply::silence());
  server.route("/broken", HttpReply::rawBytes("", HttpReply::Then::kClose));
  auto& app = platform::Application::shared();
  // Opens an address only when a grant for its source can be taken, so the list of opened
  // addresses shows whether the tap's grant was still held when the redirect came.
  app.setOpenURLHandler([&](const platform::String& url, platform::LinkSource source) {
    if (!app.takeLinkGrant(source)) return false;
    opened.push_back(platform::toUtf8(url));
    return true;
  });
  // Twice the tap's own time, so a grant nobody holds on to has certainly lapsed by then.
  const double late = 2 * platform::Application::kTapGrantTime;
  using End = testsupport::HeldTapEnd;
  const std::vector<std::string> store = {"http://phobos.example.invalid/app/7"};
  for (const testsupport::HeldTapCase& c : testsupport::kHeldTapCases) {
    SCOPED_TRACE(c.what);
    opened.clear();
    answerWith(HttpReply::ok(answer("u1", server.url(c.path)), "text/xml"));
    auto adapter = startAndWait();
    ASSERT_TRUE(adapter);
    // Cases may share a path, so only a request beyond those already recorded proves that this
    // tap's load has begun.
    const size_t asked = requestsTo(c.path).size();
    auto button = bannerButton(*adapter);
    ASSERT_TRUE(button);
    // The tap as the window tells it, then the button's action.
    app.noteTap(*button);
    button->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
    // Nothing is answered before the tap's own time is over.
    env.clock->advance(late);
    ASSERT_TRUE(pumpUntil([&] { return requestsTo(c.path).size() > asked; }));
    auto& page = *adapter->fetcher()->landingPage();
    // The alert is the sign that the failure has reached the page. Asking about the redirect any
    // earlier would test a load still under way.
    if (c.end == End::kFailure) {
      ASSERT_TRUE(pumpUntil([] { return !platform::AlertView::visibleAlerts().empty(); }));
    }
    if (c.end == End::kClosed) page.headerView()->navBarLeftBtn()->sendAction();
    // The engine asks about the redirect to the store.
    platform::WebRequest redirect(*platform::URL::parse(u"http://itunes.example.invalid/app/7"));
    // The server sends no redirect, so the web view's question to its delegate is put by hand.
    page.webViewShouldStartLoadWithRequestNavigationType(*page.webView(), redirect,
                                                         platform::WebViewNavigationType::Other);
    EXPECT_EQ(opened, c.storeOpens ? store : std::vector<std::string>{});
    // However the case ends, no grant may be left over: it was spent on the store or dropped with
    // the failed or closed page.
    EXPECT_FALSE(app.hasLinkGrant(ombrix::zorvoLinkSource()));
    // Leaves nothing for the next case. An old alert would satisfy its wait for a failure at once,
    // and a silent load would go on hanging; the last advance outlasts any grant still running.
    for (const auto& alert : platform::AlertView::visibleAlerts()) alert->removeFromSuperview();
    page.backtoGameAction();
    page.webView()->stopLoading();
    env.advance(late);
  }
}

TEST_F(ZorvoAdsTest, TheBannerShowsItsImageWhereTheContainerPutsIt) {
  answerWith(HttpReply::ok(answer("u1"), "text/xml"));
  auto adapter = startAndWait();
  ASSERT_EQ(host->zorvoView, adapter);
  auto root = std::make_shared<platform::View>(platform::Rect{0, 0, 320, 480});
  root->setBackgroundColor(platform::Color::white());
  // The container gives the banner 50 points where it started with 55, covering y 430 to 480. The
  // pixel at 455 lies inside it, and the one at 200 must still show the white root.
  adapter->setFrame(platform::Rect{0, 430, 320, 50});
  root->addSubview(adapter);
  testsupport::saveRenderForInspection(*root, "houseads_zorvo_banner");
  auto image = testsupport::renderView(*root);
  EXPECT_TRUE(testsupport::pixelIs(*image, 160, 455, kZorvoGreen));
  EXPECT_TRUE(testsupport::pixelIs(*image, 160, 200, {255, 255, 255, 255}));
}

}  // namespace
}  // namespace adstest
