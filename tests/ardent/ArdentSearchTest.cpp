// Ardent search ads: the banner picture, the search screen a tap opens, suggestions that only
// count for the text still in the field, the keyboard's room, and the query's click.
#include "tests/support/TestPrelude.h"

#include "ardent/ArdentSearch.h"
#include "ardent/ArdentView.h"
#include "ardent/JSON/MJSONDeserializer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Keyboard.h"
#include "tests/ardent/ArdentFixture.h"
#include "tests/support/ViewRender.h"

namespace ardenttest {
namespace {

using ombrix::ArdentSearchViewController;
using testsupport::HttpReply;

// Both outcomes raise the same counter, so a wait on it ends whether the ad arrives or fails. The
// gender given here comes back as d[gender] in the suggestion and click requests.
struct SearchHost : ombrix::ArdentDelegate {
  std::optional<platform::String> publisherId() override { return u"pub-1"; }
  std::optional<platform::String> gender() override { return u"f"; }
  void didReceiveAd(ombrix::ArdentView& /*view*/) override { ++received; }
  void didFailToReceiveAd(ombrix::ArdentView& /*view*/) override { ++received; }
  int received = 0;
};

// Every test starts with a search ad already loaded and its banner in the key window. The server's
// routes are set before the ad is requested, because the answers must be ready when the
// constructor pumps the loop.
class ArdentSearchTest : public ArdentTest {
 protected:
  ArdentSearchTest() {
    platform::AnimationLog::resetForTesting();
    platform::Keyboard::resetForTesting();
    server.serveBrowserIcons();
    server.serveActionIcon("search");
    server.serveImage("/icons/i.png");
    server.http().route("/help", HttpReply::ok("<title>Help</title>"));
    // The answer is built from the query, so a list shows which request it came from: "ab" gives
    // "ab one" and "ab two". Three words select the odd cases: zz a server error, none an object
    // without data, empty a data array with no entries.
    server.http().route("/suggest", [](const testsupport::RecordedRequest& r) {
      const auto q = testsupport::ArdentServer::queryOf(r);
      const std::string query = q.count("query") ? q.at("query") : "";
      if (query == "zz") return HttpReply::withStatus(500);
      if (query == "none") return HttpReply::ok("{\"other\":1}");
      if (query == "empty") return HttpReply::ok("{\"data\":[]}");
      return HttpReply::ok("{\"data\":[\"" + query + " one\",\"" + query + " two\"]}");
    });
    server.answerAd(
        "{\"6\":\"search\",\"jsonp_url\":\"http://ads.ardent.invalid/click?id=1\","
        "\"204\":\"/icons/i.png\",\"text\":\"Find things\",\"20\":1,"
        "\"suggestion_url\":\"http://media.ardent.invalid/suggest?k=1\","
        "\"22\":\"http://media.ardent.invalid/help\"}");
    banner = ombrix::ArdentView::requestAdWithDelegate(&host);
    EXPECT_TRUE(pumpUntil([&] { return host.received > 0; }));
    window->addSubview(banner);
    window->makeKeyAndVisible();
  }
  // The views go first, while host and the base fixture still exist. The keyboard and the
  // animation log are shared by the whole process and are cleared last, so that nothing the views
  // do on their way out reaches the next test.
  ~ArdentSearchTest() override {
    banner.reset();
    window.reset();
    platform::Keyboard::resetForTesting();
    platform::AnimationLog::resetForTesting();
  }
  // Moving the clock alone runs nothing; the loop must then turn until it reports no more work.
  // The limit of 100 turns keeps work that reschedules itself from hanging the test.
  void advance(double seconds) {
    clock->advance(seconds);
    for (int i = 0; i < 100 && platform::RunLoop::current().runFor(0); ++i) {
    }
  }
  // Four steps of 0.4 make 1.6 seconds, taken in pieces so that work started by one step can
  // finish in a later one. The reference belongs to the banner's controller and must not be used
  // after the banner is gone.
  ArdentSearchViewController& openSearch() {
    window->tap({160, 24});
    for (int i = 0; i < 4; ++i) advance(0.4);
    return *banner->controller()->searchController();
  }
  // Setting the text does not stand for typing, so the change is reported by hand. The field is
  // set first because an answer counts only while its text is still there.
  void type(ArdentSearchViewController& search, const platform::String& text) {
    search.searchField()->setText(text);
    search.searchBarTextDidChange(search.searchField()->searchBar(), text);
  }

  SearchHost host;
  std::shared_ptr<ombrix::ArdentView> banner;
  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(platform::Rect{0, 0, 320, 480});
};

TEST_F(ArdentSearchTest, TheBannerShowsAPictureOfTheFieldAndATapOpensTheSearchScreen) {
  auto* adView = dynamic_cast<ombrix::ArdentSearchAdView*>(banner->viewWithTag(1));
  ASSERT_NE(adView, nullptr);
  ASSERT_TRUE(adView->searchAdImage());
  auto picture = testsupport::renderView(*banner);
  testsupport::saveRenderForInspection(*banner, "ardent-search-ad");
  // The field's own background repeats left of the tile.
  EXPECT_EQ(picture->pixelAt(1, 30), picture->pixelAt(3, 30));
  // Two fully transparent pixels would also be equal, so the alpha of 255 shows that the
  // background was really drawn.
  EXPECT_EQ(picture->pixelAt(1, 30).a, 255);

  ASSERT_TRUE(banner->controller()->searchController() == nullptr);
  auto& search = openSearch();
  EXPECT_EQ(search.placeholderText(), u"Find things");  // no "21": the ad's text
  EXPECT_EQ(search.searchField()->placeholder(), u"Find things");
  ASSERT_TRUE(search.webView());
  EXPECT_TRUE(search.suggestionTable()->isHidden());
  EXPECT_EQ(ombrix::ArdentModalViewController::onScreen(), &search);
  // The field took the keyboard: the table ends where the keyboard begins.
  EXPECT_TRUE(platform::Keyboard::isVisible());
  // With the keyboard up the table is 480 - 48 - 216 = 216 points high; once it hides, the table
  // grows back to 432.
  EXPECT_FLOAT_EQ(search.suggestionTable()->frame().size.height, 480 - 48 - 216);
  platform::Keyboard::hide();
  EXPECT_FLOAT_EQ(search.suggestionTable()->frame().size.height, 480 - 48);

  // Gone from the screen, the keyboard no longer moves the table.
  search.relinquishScreen();
  for (int i = 0; i < 4; ++i) advance(0.4);
  EXPECT_EQ(ombrix::ArdentModalViewController::onScreen(), nullptr);
  platform::Keyboard::show();
  EXPECT_FLOAT_EQ(search.suggestionTable()->frame().size.height, 480 - 48);
}

TEST_F(ArdentSearchTest, TheSearchScreenServesTheAdItIsGivenTheLoadingOneToo) {
  // An ad request that gets no answer stays in flight, which keeps loadingAd() set for the checks
  // below.
  server.http().route("/ad_source.php", HttpReply::silence());
  auto& controller = *banner->controller();
  banner->requestFreshAd();
  const auto loading = controller.loadingAd();
  ASSERT_TRUE(loading);
  // If both were the same ad, the originalAd() check could not tell which one the search screen
  // was given.
  ASSERT_NE(loading, controller.currentlyDisplayedAd());
  controller.displaySearchWithAd(*loading, u"Loading", u"");
  ASSERT_TRUE(controller.searchController());
  EXPECT_EQ(controller.searchController()->originalAd(), loading);
  EXPECT_EQ(controller.searchController()->placeholderText(), u"Loading");
}

TEST_F(ArdentSearchTest, OnlyTheAnswerForTheCurrentTextFillsTheList) {
  auto& search = openSearch();
  // The loop does not run between these three calls, so the later texts are in the field before an
  // answer to "a" or "ab" can be handled.
  type(search, u"a");
  type(search, u"ab");
  type(search, u"abc");
  // Waiting for the count to reach zero lets the outdated answers finish too, so they have had
  // their chance to overwrite the list.
  ASSERT_TRUE(pumpUntil([&] { return search.activeSuggestionDownloadCount() == 0; }));
  EXPECT_EQ(search.suggestionList(), (std::vector<platform::String>{u"abc one", u"abc two"}));
  EXPECT_FALSE(search.suggestionTable()->isHidden());
  const auto requests = server.requestsFor("/suggest");
  ASSERT_EQ(requests.size(), 3u);
  const auto query = testsupport::ArdentServer::queryOf(requests.back());
  // The k=1 was already in the ad's suggestion_url, so this shows that adding parameters keeps the
  // ones in the address.
  EXPECT_EQ(query.at("k"), "1");
  EXPECT_EQ(query.at("d[gender]"), "f");

  // The typed text is one query value, whatever delimiters it holds.
  type(search, u"x&y=z?#");
  ASSERT_TRUE(pumpUntil([&] { return search.activeSuggestionDownloadCount() == 0; }));
  const auto typed = testsupport::ArdentServer::queryOf(server.requestsFor("/suggest").back());
  EXPECT_EQ(typed.at("query"), "x&y=z?#");
  // An unescaped ampersand would have split the text into query=x and a second parameter y.
  EXPECT_EQ(typed.count("y"), 0u);

  for (const char16_t* text : {u"none", u"empty"}) {
    type(search, text);
    ASSERT_TRUE(pumpUntil([&] { return search.activeSuggestionDownloadCount() == 0; }));
    EXPECT_TRUE(search.suggestionList().empty());
  }
  type(search, u"");
  EXPECT_TRUE(search.suggestionTable()->isHidden());
  // The last subview is drawn in front, so clearing the text also brings the web view back over
  // its siblings.
  EXPECT_EQ(search.webView()->superview()->subviews().back(), search.webView());
}

TEST_F(ArdentSearchTest, AFailedSuggestionUnlocksTheField) {
  auto& search = openSearch();
  // The field is locked by hand, as a submitted query would leave it, so that the failure has
  // something to undo.
  search.searchField()->setUserInteractionEnabled(false);
  type(search, u"zz");
  ASSERT_TRUE(pumpUntil([&] { return search.activeSuggestionDownloadCount() == 0; }));
  EXPECT_TRUE(search.searchField()->isUserInteractionEnabled());
}

TEST_F(ArdentSearchTest, ASubmittedQueryClicksWithTheDemographicsAndTheQuery) {
  server.http().route("/click", HttpReply::ok("{\"redirect_url\":\"http://x.invalid/\"}"));
  auto& search = openSearch();
  search.performSearch(std::nullopt);  // nothing
  EXPECT_TRUE(search.searchField()->isUserInteractionEnabled());
  search.performSearch(platform::String(u"red & blue"));
  // The lock is in place as soon as performSearch returns, before the loop has sent the click.
  EXPECT_FALSE(search.searchField()->isUserInteractionEnabled());
  EXPECT_EQ(search.searchField()->text(), u"red & blue");
  ASSERT_TRUE(search.spinner());
  EXPECT_EQ(search.spinner()->frame().size, platform::Size(25, 25));
  ASSERT_TRUE(pumpUntil([&] { return server.requestsFor("/click").size() == 1; }));
  const std::string body = server.requestsFor("/click")[0].body;
  platform::Error error;
  // The click carries its parameters as a JSON object in the body. The keys are flat: d[gender] is
  // one literal key, not an object d with a member gender.
  const platform::Value sent = ombrix::MJSONDeserializer::deserializer().deserialize(
      platform::Data(body.begin(), body.end()), &error);
  EXPECT_EQ(sent[platform::Value(u"query")].string(), u"red & blue");
  EXPECT_EQ(sent[platform::Value(u"d[gender]")].string(), u"f");
}

}  // namespace
}  // namespace ardenttest
