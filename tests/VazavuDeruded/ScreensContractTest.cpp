// What the SDK's screens rely on of its core, seen from their side: each request they send
// through the core's forwarders, against a loopback service answering ok, with
// "ErrorMessage", or with status 500, posts the name the screens observe, and an ok reply is
// in the model cache before its name is posted.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <atomic>

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Core/VazavuDerudedDelegate.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "tests/VazavuDeruded/OfferSdkServer.h"

namespace ombrix {
namespace {

using offersdktest::OfferSdkServerTest;
using platform::String;
using testsupport::HttpReply;

// kOk and kError both go out through ok() and differ only in their body, so the core must read the
// reply to tell them apart. kStatus500 fails at the HTTP level and is served by the default branch
// in serve().
enum class Answer { kOk, kError, kStatus500 };

// One row of the table in EachRequestPostsWhatTheScreensObserve. Rows are filled by position, so a
// new field belongs at the end with a default value, as errorCaches has; anywhere else it would
// shift the values of the existing rows.
struct Contract {
  // Labels the row in failure output. The loop also compares it with "app details" to find the row
  // whose requester is checked, so renaming that row would silently drop the check.
  const char* what;
  // Has to cause at least one request, because run() waits until the server's request count has
  // risen.
  std::function<void(RUVShadow&)> send;
  // The route is registered under exactly this spelling. Rows use both "/Service1.asmx" and
  // "/service1.asmx", so the case of the first letter must not be evened out.
  const char* path;
  std::string okBody;
  const char* ok;
  const char* error;  // null: nothing is posted
  // Expected after a status 500. Unlike error it is used without a null check, so each row must
  // name one. It may equal error, as in the picture and quote rows ("18" and "16").
  const char* noData;
  // Whether the ok reply's model is in the cache (null: the call caches nothing).
  std::function<bool(const RUVModelController&)> cached;
  // The error reply caches a model of its own (the submission's failure).
  bool errorCaches = false;
};

class ScreensContractTest : public OfferSdkServerTest {
 protected:
  // The host member is already built when its address is handed over here. The delegate has to be
  // in place before loadDataFromDelegate() asks it for data.
  ScreensContractTest() {
    LocalVazavuDerudedInterface::setAppId(u"app", u"pw", u"1.0");
    RUVShadow::sharedInstance().setAppDelegate(&host);
    RUVShadow::sharedInstance().loadDataFromDelegate();
  }
  // The shared RUVShadow outlives the test while host dies with the fixture, so the pointer is
  // taken back here. Members are destroyed after this body, which means host is still alive during
  // the call.
  ~ScreensContractTest() override { RUVShadow::sharedInstance().setAppDelegate(nullptr); }

  // The handler picks its reply when a request arrives, not when the route is set, so one route
  // serves all three runs of a row with answer switched in between. It captures okBody by value
  // because it outlives this call.
  void serve(const std::string& path, const std::string& okBody) {
    server.route(path, [this, okBody](const testsupport::RecordedRequest&) {
      switch (answer.load()) {
        case Answer::kOk:
          return ok(okBody);
        case Answer::kError:
          return ok("<ErrorMessage>no such thing</ErrorMessage>");
        default:
          return HttpReply::withStatus(500, "oops");
      }
    });
  }
  // Sends and runs the loop until the reply was handled; the call's own names posted
  // meanwhile (a purchase also reports the new balance under a name of its own).
  std::vector<std::string> run(const Contract& c, Answer a) {
    // Set before sending, since the handler reads it while serving the request. The names are
    // cleared first as well, so that only posts from this request are counted.
    answer = a;
    names.clear();
    // The server's count grows over the whole test, so the wait below compares it with the value
    // from before the send.
    const size_t before = server.requestCount();
    c.send(RUVShadow::sharedInstance());
    // Both conditions are needed: the higher count shows that the request arrived, and a running
    // count of zero that no fetch is still waiting for its reply.
    EXPECT_TRUE(testsupport::pumpUntil(loop, [&] {
      return server.requestCount() > before && VDGWebServiceFetcher::runningCount() == 0;
    })) << c.what;
    std::vector<std::string> own;
    // Keeps the row's own names in posting order. Repeated posts stay in, so a name posted twice
    // fails the comparison, while one post of "18", both error and noData for the picture, is
    // pushed once. The null test on error must precede the comparison with a std::string.
    for (const auto& name : names.names)
      if (name == c.ok || (c.error && name == c.error) || name == c.noData) own.push_back(name);
    return own;
  }

  LocalVazavuDerudedInterface host;
  // Atomic because the test writes it and the route handler, which may run on a server thread,
  // reads it.
  std::atomic<Answer> answer{Answer::kOk};
};

// Holds one entry of Type 1 and one of Type 0, so the app rows and the offer rows can share it.
const std::string kOffers =
    "<OfferArray><OfferReturnClass><Name>A</Name><Type>1</Type></OfferReturnClass>"
    "<OfferReturnClass><Name>B</Name><Type>0</Type></OfferReturnClass></OfferArray>"
    "<MoreDataAvailable>7</MoreDataAvailable>";
const std::string kStatus =
    "<OfferStatusArray><OfferStatusReturnClass><Name>S</Name></OfferStatusReturnClass>"
    "</OfferStatusArray>";
const std::string kVideos =
    "<OfferArray><OfferReturnClass><Name>V</Name></OfferReturnClass></OfferArray>";
// Only Score1 and Score7 are present. The 70 has to land at index 6 of the row's scores even
// though the elements between are missing.
const std::string kScores =
    "<HighScoresArray><HighScoreClass><Rank>1</Rank><Score1>10</Score1><Score7>70</Score7>"
    "</HighScoreClass></HighScoresArray><MoreDataAvailable>2</MoreDataAvailable>";

// Each row runs with status 500, then with an error, then with ok. The failing replies come first
// so that the cache can be checked as still empty after them.
TEST_F(ScreensContractTest, EachRequestPostsWhatTheScreensObserve) {
  // The app details row captures this pointer by copy, and the loop compares pointers, so the
  // notification must carry this very object and not just an equal 42.
  auto requester = std::make_shared<int>(42);
  using M = const RUVModelController&;
  const std::vector<Contract> contracts = {
      {"apps", [](RUVShadow& s) { s.GetAppsDataWithType(u"p1", 9); },
       "/Service1.asmx/GetOffersForPublisherCurrencyByType", kOffers,
       "GET_AVALAIBLE_APPS_DATA_INFO", "GET_AVALAIBLE_APPS_DATA_ERROR_MSG",
       "RUV_GET_AVALAIBLE_APPS_DATA_INTERNET_ERROR_MSG",
       [](M m) { return m.getAvailableOfferInfoObj() != nullptr; }},
      {"offers", [](RUVShadow& s) { s.GetOffersDataWithType(u"p1", 9); },
       "/service1.asmx/GetOffersForPublisherCurrencyByType", kOffers,
       "RUV_GET_AVALAIBLE_OFFERS_DATA_INFO", "RUV_GET_AVALAIBLE_OFFERS_DATA_ERROR_MSG",
       "RUV_GET_AVALAIBLE_OFFERS_DATA_INTERNET_ERROR_MSG",
       [](M m) { return m.getAvailableOfferInfoObj() != nullptr; }},
      {"item apps", [](RUVShadow& s) { s.GetAppsDataWithTypeWithVGStoreItemID(1, u"i1"); },
       "/service1.asmx/GetOffersForVGStoreItem", kOffers, "GET_AVALAIBLE_APPS_DATA_INFO",
       "GET_AVALAIBLE_APPS_DATA_ERROR_MSG", "RUV_GET_AVALAIBLE_APPS_DATA_INTERNET_ERROR_MSG",
       [](M m) { return m.getAvailableOfferInfoObj() != nullptr; }},
      {"item offers", [](RUVShadow& s) { s.GetOffersDataWithTypeWithVGStoreItemID(0, u"i1"); },
       "/service1.asmx/GetOffersForVGStoreItem", kOffers, "RUV_GET_AVALAIBLE_OFFERS_DATA_INFO",
       "RUV_GET_AVALAIBLE_OFFERS_DATA_ERROR_MSG",
       "RUV_GET_AVALAIBLE_OFFERS_DATA_INTERNET_ERROR_MSG",
       [](M m) { return m.getAvailableOfferInfoObj() != nullptr; }},
      {"status", [](RUVShadow& s) { s.getUserOfferStatus(String(u"p1")); },
       "/Service1.asmx/GetUserOfferStatus", kStatus, "RUV_GET_USER_OFFER_DID_RECEIVE_DATA",
       "RUV_GET_USER_OFFER_ERROR_MESSAGE", "RUV_GET_USER_OFFER_INTERNET_ERROR",
       [](M m) { return m.getUserOfferStatusObj() != nullptr; }},
      {"item status", [](RUVShadow& s) { s.GetUserOfferStatusForVGStoreItem(u"i1"); },
       "/Service1.asmx/GetUserOfferStatusForVGStoreItem", kStatus,
       "RUV_GET_USER_OFFER_DID_RECEIVE_DATA", "RUV_GET_USER_OFFER_ERROR_MESSAGE",
       "RUV_GET_USER_OFFER_INTERNET_ERROR",
       [](M m) { return m.getUserOfferStatusObj() != nullptr; }},
      {"videos", [](RUVShadow& s) { s.getAllVideoItemswithPublisherID(u"p1"); },
       "/service1.asmx/GetOffersForPublisherCurrencyByType", kVideos,
       "SUBMIT_ALL_VIDEO_ITEMS_RECIEVE_DATA", nullptr, "SUBMIT_ALL_VIDEO_ITEMS_INTERNET_ERROR_DATA",
       [](M m) { return m.getAllVideoItemsArray() != nullptr; }},
      {"item videos", [](RUVShadow& s) { s.getAllVideoItemswithVGStoreItemID(u"i1"); },
       "/service1.asmx/GetOffersForVGStoreItem", kVideos, "SUBMIT_ALL_VIDEO_ITEMS_RECIEVE_DATA",
       nullptr, "SUBMIT_ALL_VIDEO_ITEMS_INTERNET_ERROR_DATA",
       [](M m) { return m.getAllVideoItemsArray() != nullptr; }},
      {"currency offers", [](RUVShadow& s) { s.GetOffersForPublisherCurrency(u"p1"); },
       "/Service1.asmx/GetOffersForPublisherCurrency", kOffers, "23", "24", "25",
       [](M m) { return m.getAvailableOfferInfoObj() != nullptr; }},
      {"app details", [requester](RUVShadow& s) { s.getAppDetails(u"a1", requester); },
       "/Service1.asmx/GetAppDetails", "<AppInfoObject><Name>App</Name></AppInfoObject>",
       "RUV_APP_INFO_DID_RECEIVED_DATA", "RUV_APP_INFO_ERROR_MESSAGE",
       "RUV_NO_INTERNET_CONNECTION_ERROR_IN_APP_INFO",
       [](M m) { return m.getAppInfoObj() != nullptr; }},
      {"app store click", [](RUVShadow& s) { s.SubmitAppStoreClick(u"a1", u"r1"); },
       "/Service1.asmx/SubmitAppStoreClick", "<Success>true</Success>", "26", "27", "28", nullptr},
      {"offer click", [](RUVShadow& s) { s.SubmitOfferClick(u"c1", u"r1"); },
       "/Service1.asmx/SubmitOfferClick", "<Success>true</Success>", "31", "32", "33", nullptr},
      {"store", [](RUVShadow& s) { s.getAllVGStoreItems(); }, "/Service1.asmx/GetAllVGStoreItems",
       "<AllVGStoreItemsArray><VGStoreItemReturnClass><VGStoreItemID>i1</VGStoreItemID>"
       "</VGStoreItemReturnClass></AllVGStoreItemsArray><MoreDataAvailable>4</MoreDataAvailable>",
       "SUBMIT_ALL_VG_STORE_ITEMS_RECIEVE_DATA", "SUBMIT_ALL_VG_STORE_ITEMS_ERROR_RECIEVE_DATA",
       "SUBMIT_ALL_VG_STORE_ITEMS_INTERNET_ERROR_RECIEVE_DATA",
       [](M m) { return m.getAllVGStoreItemsArray() != nullptr; }},
      {"bought", [](RUVShadow& s) { s.getPurcahsedVGStoreItems(); },
       "/Service1.asmx/GetPurchasedVGStoreItems",
       "<PurchasedVGStoreItemsArray><VGStoreItemReturnClass><VGStoreItemID>i2</VGStoreItemID>"
       "</VGStoreItemReturnClass></PurchasedVGStoreItemsArray>"
       "<MoreDataAvailable>5</MoreDataAvailable>",
       "SUBMIT_PURCHASED_VG_STORE_ITEMS_RECIEVE_DATA",
       "SUBMIT_PURCHASED_VG_STORE_ITEMS_ERROR_RECIEVE_DATA",
       "SUBMIT_PURCHASED_VG_STORE_ITEMS_INTERNET_ERROR_RECIEVE_DATA",
       [](M m) { return m.getPurchasedVGStoreItemsArray() != nullptr; }},
      {"purchase",
       [](RUVShadow& s) {
         // Calls the web service object itself with the generic parameters, where the other rows
         // use a method of RUVShadow.
         s.webServiceCntlObj().sendVGPurchaseItemRequest(s.genericParameters(), u"i1");
       },
       "/service1.asmx/PurchaseVGWithCurrency",
       "<Success>true</Success><Message>thanks</Message>"
       "<UserAccountObject><TokenPoints>9</TokenPoints></UserAccountObject>",
       "RUV_VG_ITEM_PURCHASE_RETURN", "RUV_VG_ITEM_PURCHASE_SERVICE_ERROR",
       "RUV_VG_ITEM_PURCHASE_NET_ERROR", [](M m) { return m.getVGPurchaseReturnObj() != nullptr; }},
      {"high scores", [](RUVShadow& s) { s.getHighScores(u"a", u"b", u"c", u"d", u"e", u"f", 7); },
       "/Service1.asmx/GetHighScoresByFilter", kScores, "3", "8", "9",
       [](M m) { return m.getRezizaHighScoreobj() && !m.getRezizaHighScoreobj()->empty(); }},
      {"challenge", [](RUVShadow& s) { s.ShowHighScoresPanelByChallenge(7, u"ch"); },
       "/Service1.asmx/GetHighScoresByChallenge", kScores, "4", "21", "20",
       [](M m) {
         // Null and empty both count as not cached; the null test comes first because empty() is
         // called through the pointer.
         return m.getRezizaHighScoreByChallengeobj() &&
                !m.getRezizaHighScoreByChallengeobj()->empty();
       }},
      {"score image", [](RUVShadow& s) { s.getHighScoresImage(u"h1"); },
       "/Service1.asmx/GetHighScoreImage", "<HighScoreImage>QUJD</HighScoreImage>", "11", "24",
       "23", [](M m) { return m.getHighScoreImageReturnObj() != nullptr; }},
      {"submit score",
       [](RUVShadow& s) {
         RUVWebServiceInterface::SubmitHighScore score;
         score.scores[6] = 7;
         s.showSubmitHighScores(score);
       },
       "/Service1.asmx/SubmitHighScore",
       "<SubmitHighScoreReturnObject><DayRank>3</DayRank></SubmitHighScoreReturnObject>", "2", "7",
       "8", [](M m) { return m.getSubmitHighScoreReturnObj() != nullptr; }, true},
      {"picture", [](RUVShadow& s) { s.getPicture(); }, "/Service1.asmx/GetPicture",
       "<PictureObject><Picture>QUJD</Picture><Name>p</Name></PictureObject>", "17", "18", "18",
       [](M m) { return m.getRezizaPictureReturnObj() != nullptr; }},
      {"quote", [](RUVShadow& s) { s.getQuote(); }, "/Service1.asmx/GetQuote",
       "<QuoteObject><Text>t</Text><Author>a</Author></QuoteObject>", "15", "16", "16",
       [](M m) { return m.getRezizaQuoteReturnObj() != nullptr; }},
  };
  for (const Contract& c : contracts) {
    SCOPED_TRACE(c.what);
    // Registered anew for each row because rows can share a path but not a body: "offers" and
    // "videos" use the same one, with kOffers and kVideos.
    serve(c.path, c.okBody);
    // Without this, a model left by an earlier row would look like one cached by this row: "apps"
    // and "offers" both check getAvailableOfferInfoObj().
    RUVModelController::resetSharedInstanceForTesting();
    EXPECT_EQ(run(c, Answer::kStatus500), std::vector<std::string>{c.noData});
    const std::vector<std::string> error = run(c, Answer::kError);
    // With a null error, as in the two video rows, none of the row's names may be posted, so the
    // expected vector is empty.
    EXPECT_EQ(error, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    if (c.cached && !c.errorCaches) {
      EXPECT_FALSE(c.cached(RUVModelController::sharedInstance())) << "cached before ok";
    }
    // Drops the failure model that the submit score row caches, so that only the ok reply can
    // satisfy the check below.
    RUVModelController::resetSharedInstanceForTesting();

    // Starts false so that the check below also fails if the ok name is never posted.
    bool cachedWhenPosted = false;
    // Looks at the cache from inside the post, when a screen would read it. A check after run()
    // could not tell a model stored before the post from one stored after it. A row with a null
    // cached passes on the post alone.
    names.onPost = [&](const platform::Notification& n) {
      if (platform::toUtf8(n.name) == c.ok)
        cachedWhenPosted = !c.cached || c.cached(RUVModelController::sharedInstance());
    };
    EXPECT_EQ(run(c, Answer::kOk), std::vector<std::string>{c.ok});
    // The callback refers to cachedWhenPosted, which ends with this pass of the loop, so it must
    // not stay installed.
    names.onPost = nullptr;
    EXPECT_TRUE(cachedWhenPosted);
    if (std::string(c.what) == "app details") {
      ASSERT_EQ(names.objects.size(), 1u);
      EXPECT_EQ(names.objects[0], requester);  // the requester rides with its reply
    }
    names.clear();
  }
}

// A bought-items reply moves only its own more-data value, and board rows read "Score7".
TEST_F(ScreensContractTest, BoughtItemsKeepTheirOwnMoreDataAndRowsReadScore7) {
  serve("/Service1.asmx/GetPurchasedVGStoreItems",
        "<PurchasedVGStoreItemsArray><VGStoreItemReturnClass><VGStoreItemID>i2</VGStoreItemID>"
        "</VGStoreItemReturnClass></PurchasedVGStoreItemsArray>"
        "<MoreDataAvailable>5</MoreDataAvailable>");
  serve("/Service1.asmx/GetHighScoresByFilter", kScores);
  serve("/Service1.asmx/GetHighScoresByChallenge", kScores);
  RUVWebServiceInterface& ws = RUVShadow::sharedInstance().webServiceCntlObj();
  RUVShadow::sharedInstance().getPurcahsedVGStoreItems();
  // The counts given to waitForNames() are running totals, 1, 2 and 3, since the names are not
  // cleared between the requests.
  ASSERT_TRUE(waitForNames(1));
  EXPECT_EQ(ws.getMoreDataValueForPurchasedItems(), 5);
  // No all-items request is made here, so this value has to stay 0 while the reply's 5 goes to the
  // bought items.
  EXPECT_EQ(ws.getMoreDataValueForAllItems(), 0);

  RUVShadow::sharedInstance().getHighScores(u"", u"", u"", u"", u"", u"", 1);
  ASSERT_TRUE(waitForNames(2));
  RUVShadow::sharedInstance().ShowHighScoresPanelByChallenge(1, u"c");
  ASSERT_TRUE(waitForNames(3));
  const RUVModelController& cache = RUVModelController::sharedInstance();
  ASSERT_EQ(cache.getRezizaHighScoreobj()->size(), 1u);
  EXPECT_EQ(cache.getRezizaHighScoreobj()->at(0).score[6], 70);
  EXPECT_EQ(cache.getRezizaHighScoreByChallengeobj()->at(0).score[6], 70);
  // Both board replies carry 2, and the 5 of the bought items must not show up here.
  EXPECT_EQ(ws.getmoredatavalue(), 2);
}

}  // namespace
}  // namespace ombrix
