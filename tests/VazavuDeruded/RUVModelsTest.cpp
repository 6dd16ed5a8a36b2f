// The reply models and the model cache over parsed reply fixtures, and what they keep in the
// user defaults across runs.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "VazavuDeruded/Models/RUVModelController.h"
#include "platform/gfx/Image.h"
#include "tests/VazavuDeruded/OfferSdkFixture.h"

namespace {

using namespace ombrix;
using platform::Dictionary;
using platform::String;
using platform::Value;

// The root element's dictionary of a reply.
Dictionary reply(std::string_view xml) {
  // The bytes need a name of their own because the parser takes them by address.
  const platform::Data bytes = platform::dataFromBytes(xml);
  const Dictionary top = RUVParser::sharedParserInstance().parseXMLData(&bytes);
  // EXPECT rather than ASSERT, since gtest's ASSERT macros can't be used in a function that
  // returns a value. A parse failure is therefore recorded and the test runs on with the empty
  // dictionary returned below.
  EXPECT_EQ(top.size(), 1u) << xml;
  // A root that holds plain text has no dictionary to give, so it too comes back as an empty one.
  if (top.empty() || !top.entries()[0].second.isDictionary()) return {};
  return top.entries()[0].second.dictionary();
}

std::string utf8(const String& text) {
  return platform::toUtf8(text);
}

class RUVModelsTest : public offersdktest::OfferSdkTest {
 protected:
  // Bound once, when the fixture is built. TheAccountAcrossRuns fetches sharedInstance() anew
  // after restart() instead of reading on through this reference.
  RUVModelController& models = RUVModelController::sharedInstance();
  int pointsPosts = 0;
  RUVModelsTest() {
    // The count runs on through the whole test, so the expected values are running totals: 1 after
    // the first balance, still 1 after an equal one, then 2.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, RUVUserAccount::kTokenPointsUpdated, [this](const auto&) { ++pointsPosts; });
  }
};

TEST_F(RUVModelsTest, ReadingRulesOverFragments) {
  // Each tag exercises one reading rule. EventInterval1 is present but empty and EventInterval3 is
  // left out on purpose, because those two cases read differently.
  const Dictionary item = reply(
      "<i><N> 42x</N><F>yes</F><Z>0</Z><L>4294967297</L><P><a>1</a></P><T>t</T>"
      "<EventInterval1/><EventInterval2>4</EventInterval2><Imp>7</Imp></i>");
  // The leading space is skipped and reading stops at the first character that is not a digit, so
  // " 42x" gives 42.
  EXPECT_EQ(ruvNumber(item, u"N"), 42);
  EXPECT_EQ(ruvNumber(item, u"P"), 0);  // an element has no number
  EXPECT_TRUE(ruvFlag(item, u"F"));
  EXPECT_FALSE(ruvFlag(item, u"Z"));
  // 4294967297 is 2^32 + 1, so the low 32 bits hold 1. A read that clamped would give 2147483647
  // instead.
  EXPECT_EQ(ruvLong(item, u"L"), 1);  // read as 64 bits, cut to 32
  EXPECT_TRUE(ruvPlainValue(item, u"P").isDictionary());
  // A missing key gives an absent value, which callers can tell apart from an element such as P
  // that came with children.
  EXPECT_TRUE(ruvPlainValue(item, u"Missing").isAbsent());
  // The child's "1" is not taken as P's text; an element with children reads as empty text.
  EXPECT_EQ(ruvText(item, u"P"), u"");
  // The mere presence of an interval element counts as 1. Text inside it is read as a number, and
  // a missing element gives 0.
  EXPECT_EQ(ruvIntervalValue(item, u"EventInterval1"), 1);
  EXPECT_EQ(ruvIntervalValue(item, u"EventInterval2"), 4);
  EXPECT_EQ(ruvIntervalValue(item, u"EventInterval3"), 0);
  EXPECT_EQ(ruvImpressionValue(item, u"Imp"), 0);  // text never fills an impression field
}

TEST_F(RUVModelsTest, ConnectReplyStoresColourAndAnalyticsCode) {
  struct Case {
    const char* colour;  // PrimaryColor element text; nullptr: no element
    const char* stored;  // what is stored afterwards
  };
  // "NIL" and an empty element both leave the stored 111 alone, while a real colour replaces it.
  // The configuration reply in the high score test differs: it does not replace a colour that is
  // already stored.
  const Case cases[] = {{"NIL", "111"}, {"", "111"}, {"928844", "928844"}, {"111", "111"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    // Puts 111 back before each case, so that the outcome does not depend on what the case before
    // it stored.
    defaults().setObject(String(u"111"), RUVUtil::kPrimaryColorKey);
    const std::string xml = std::string("<r><PrimaryColor>") + c.colour + "</PrimaryColor></r>";
    const Dictionary connect = reply(xml);
    models.cacheConnectReturnObjectWithInfo(&connect);
    EXPECT_EQ(utf8(defaults().stringForKey(RUVUtil::kPrimaryColorKey)), c.stored);
  }

  RUVShadow& core = RUVShadow::sharedInstance();
  // The code is set first so that the reply brings an equal one: that does not count as
  // overwritten, yet it is still written to the defaults.
  core.setTallyMediaApplicationCode(u"same");
  Dictionary same = reply("<r><TallyApplicationCode>same</TallyApplicationCode></r>");
  models.cacheConnectReturnObjectWithInfo(&same);
  EXPECT_FALSE(core.tallyMediaAppIdOverWritten());
  EXPECT_EQ(defaults().stringForKey(RUVShadow::kTallyAppIdKey), u"same");
  // "Nil" means no code here, just as "NIL" means no colour above, so the stored code survives.
  Dictionary nil = reply("<r><TallyApplicationCode>Nil</TallyApplicationCode></r>");
  models.cacheConnectReturnObjectWithInfo(&nil);
  EXPECT_EQ(defaults().stringForKey(RUVShadow::kTallyAppIdKey), u"same");
  // A code that differs from the current one changes three things together: the overwritten flag,
  // the code in memory and the stored copy.
  Dictionary other = reply(
      "<r><TallyApplicationCode>new</TallyApplicationCode><WelcomeMessage>hi</WelcomeMessage>"
      "<RewardMessage>r</RewardMessage><PromptForCode>true</PromptForCode></r>");
  models.cacheConnectReturnObjectWithInfo(&other);
  EXPECT_TRUE(core.tallyMediaAppIdOverWritten());
  EXPECT_EQ(core.tallyMediaApplicationCode(), u"new");
  EXPECT_EQ(defaults().stringForKey(RUVShadow::kTallyAppIdKey), u"new");
  const RUVConnectReturn& connect = *models.vazavuDerudedionObj();
  EXPECT_TRUE(connect.promptForCode);
  EXPECT_EQ(connect.getRewardMessage(), u"r");
  // Texts the reply lacked print as (null). The reward message is set to r but has no column in
  // this line.
  EXPECT_EQ(utf8(connect.description()),
            "| hi | (null) | (null) | (null) | (null) | 0 | (null) | (null) | (null) | 0 | 0 | ");
}

TEST_F(RUVModelsTest, TheAccountAcrossRuns) {
  // A fresh account: "Points" (stored), no points, the device id (not stored).
  {
    // No reply has been cached yet, and the getter still gives an account, filled with defaults.
    const RUVUserAccount& account = *models.rezizaUserAccountObj();
    EXPECT_EQ(account.currencyName, u"Points");
    EXPECT_EQ(account.tokenPoints, 0);
    EXPECT_EQ(account.pointsID, offersdktest::kDeviceTag);
    EXPECT_EQ(defaults().stringForKey(RUVUserAccount::kCurrencyKey), u"Points");
    EXPECT_TRUE(defaults().objectForKey(RUVUserAccount::kPointIdKey).isAbsent());
  }
  Dictionary gems = reply(
      "<r><TokenPoints>120</TokenPoints><PointsID>pub-7</PointsID>"
      "<CurrencyName>Gems</CurrencyName></r>");
  // Kept to compare identity after the update. Code that holds the account sees new values through
  // the same object, which the checks further down rely on.
  const RUVUserAccount* same = models.rezizaUserAccountObj().get();
  models.cacheUserAccountObjectWithInfo(&gems);
  EXPECT_EQ(models.rezizaUserAccountObj().get(), same);  // updated in place
  EXPECT_EQ(pointsPosts, 1);
  models.cacheUserAccountObjectWithInfo(&gems);  // equal points: no post
  EXPECT_EQ(pointsPosts, 1);

  // An empty account element (or none) changes nothing: the balance and the wall's
  // publisher id stay.
  Dictionary empty = reply("<r><UserAccountObject/></r>");
  // The element is there but has no children. Reading it as a real account would reset the points
  // to 0 and the id to the device's.
  models.cacheUserAccountObjectWithInfo(&ruvElement(empty, u"UserAccountObject"));
  models.cacheUserAccountObjectWithInfo(nullptr);
  EXPECT_EQ(same->tokenPoints, 120);
  EXPECT_EQ(same->pointsID, u"pub-7");
  EXPECT_EQ(same->currencyName, u"Gems");

  // Begins a new run, so the name, points and id checked next must come from the user defaults.
  restart();
  const RUVUserAccount& next = *RUVModelController::sharedInstance().rezizaUserAccountObj();
  EXPECT_EQ(next.currencyName, u"Gems");
  EXPECT_EQ(next.tokenPoints, 120);
  EXPECT_EQ(next.pointsID, u"pub-7");

  // An empty CurrencyName keeps what is stored.
  Dictionary blank = reply("<r><TokenPoints>5</TokenPoints><CurrencyName/></r>");
  // Built straight from the dictionary, without the model cache, so Gems can only come from the
  // defaults. The post count was 1 before the restart, and this constructor adds the second.
  RUVUserAccount fresh(blank);
  EXPECT_EQ(fresh.currencyName, u"Gems");
  EXPECT_EQ(pointsPosts, 2);  // a filled account always posts
}

TEST_F(RUVModelsTest, AdNetworksSplitAndAdOrderClamps) {
  Dictionary order = reply(
      "<r><AdNetworkArray>"
      "<AdNetworkClass><AdLibraryName>zorvo</AdLibraryName><AdNetworkGameID2>keep</"
      "AdNetworkGameID2>"
      "<EventInterval3/></AdNetworkClass>"
      "<AdNetworkClass><AdLibraryName>calyx</AdLibraryName><AdNetworkGameID1>mine</"
      "AdNetworkGameID1></AdNetworkClass>"
      "<AdNetworkClass><AdLibraryName>myads</AdLibraryName><CustomAd>true</CustomAd></"
      "AdNetworkClass>"
      "<AdNetworkClass><AdLibraryName>full</AdLibraryName><AdFormat>1</AdFormat></AdNetworkClass>"
      "</AdNetworkArray>"
      "<AdOrderData><LastNetwork>7</LastNetwork><RotationDirection>0</RotationDirection></"
      "AdOrderData></r>");
  // The argument is the element that directly holds the AdNetworkClass entries. The three without
  // an AdFormat go to the banners and the one with AdFormat 1 goes to the full-page list.
  models.cacheAdNetworkArrayWithInfo(&ruvElement(order, u"AdNetworkArray"));
  const RUVAdNetworkList& banners = models.adNetworkArray();
  ASSERT_EQ(banners.size(), 3u);
  ASSERT_EQ(models.getFullPageAdNetworkArray().size(), 1u);
  // zorvo came without a first game id and gets a built-in one, while the second id, which the
  // reply did give, is kept.
  EXPECT_EQ(banners[0]->AdNetworkGameID1, u"40718263");
  EXPECT_EQ(banners[0]->AdNetworkGameID2, u"keep");
  // The same interval rule as ruvIntervalValue: an empty element gives 1, a missing one 0.
  EXPECT_EQ(banners[0]->eventInterval3, 1);
  EXPECT_EQ(banners[0]->eventInterval4, 0);
  // An id from the reply is left as it is, and the missing second id reads as empty text.
  EXPECT_EQ(banners[1]->AdNetworkGameID1, u"mine");
  EXPECT_EQ(banners[1]->AdNetworkGameID2, u"");
  // CustomAd moves the reply's library name to customAdName and puts the fixed name custom_ad in
  // its place.
  EXPECT_EQ(banners[2]->adLibraryName.string(), u"custom_ad");
  EXPECT_EQ(banners[2]->customAdName.string(), u"myads");

  const struct {
    const char* last;
    size_t banners;
    int32_t expected;
  } clamps[] = {{"7", 3, 2}, {"-1", 3, 2}, {"0", 0, -1}, {"1", 3, 1}};
  // An index outside the list becomes the last one, banners - 1: with 3 banners both 7 and -1 give
  // 2. With no banners this comes to -1, so lastNetwork must be checked before it is used as an
  // index. An index in range, such as 1 of 3, stays.
  for (const auto& c : clamps) {
    const Dictionary info{{u"LastNetwork", platform::fromUtf8(c.last)}};
    EXPECT_EQ(AdOrderData::initWithInfo(info, c.banners).lastNetwork, c.expected) << c.last;
  }
  // Must follow the caching of the networks, because the clamp uses the number of cached banners.
  // The result 2 also shows that the full-page network is not counted: with 4 networks, 7 would
  // become 3.
  models.cacheAdOrderDataObj(&ruvElement(order, u"AdOrderData"));
  EXPECT_EQ(models.getAdOrderDataObj()->lastNetwork, 2);
  // The reply's 0 is kept as 1.
  EXPECT_EQ(models.getAdOrderDataObj()->rotationDirection, 1);

  // Only full-page networks, one as a single dictionary: the banners stay, the full page is
  // replaced.
  Dictionary fullOnly = reply(
      "<r><AdNetworkClass><AdLibraryName>f2</AdLibraryName><AdFormat>1</AdFormat></"
      "AdNetworkClass></r>");
  // A single child is parsed into a dictionary instead of an array, so this covers both that shape
  // and a reply that brings no banners.
  models.cacheAdNetworkArrayWithInfo(&fullOnly);
  EXPECT_EQ(models.adNetworkArray().size(), 3u);
  ASSERT_EQ(models.getFullPageAdNetworkArray().size(), 1u);
  EXPECT_EQ(models.getFullPageAdNetworkArray()[0]->adLibraryName.string(), u"f2");
  // Text stands where a network's dictionary is expected, so there is nothing to take and the
  // cached banners stay.
  Dictionary text = reply("<r><AdNetworkClass>junk</AdNetworkClass></r>");
  models.cacheAdNetworkArrayWithInfo(&text);
  EXPECT_EQ(models.adNetworkArray().size(), 3u);

  const RUVAdNetwork provider = RUVAdNetwork::calyxProvider();
  EXPECT_EQ(utf8(provider.description()), "| calyx |  | -1 | 1 | 1 | 1 | 1 | 1 | 1 |");
  EXPECT_EQ(RUVModelController::defaultAdProvidersInfo().at(0)->adLibraryName.string(),
            u"rezizaads");
}

TEST_F(RUVModelsTest, OffersVideosStatusAndAppDetails) {
  // The texts are escaped twice. The parser undoes one level, giving Tom&amp;Jerry&#39;s, and the
  // model undoes the second, giving Tom&Jerry's.
  Dictionary page = reply(
      "<r><Message>a &amp;amp; b</Message><OfferArray>"
      "<OfferReturnClass><Name>Tom&amp;amp;Jerry&amp;#39;s</Name><Type>0</Type></OfferReturnClass>"
      "<OfferReturnClass><Type>1</Type></OfferReturnClass>"
      "<OfferReturnClass><Type>0</Type></OfferReturnClass></OfferArray></r>");
  models.cacheAvailableOffersInfo(&page);
  const RUVAvailableOffersInfoReturn& offers = *models.getAvailableOfferInfoObj();
  ASSERT_EQ(offers.OfferReturnClass.size(), 3u);
  // Type 0 goes to the offers and type 1 to the apps, each list keeping the reply's order.
  ASSERT_EQ(offers.OfferReturnOfferClass.size(), 2u);
  ASSERT_EQ(offers.OfferReturnAppClass.size(), 1u);
  // The split lists hold pointers to the same objects as the full list, so a change made through
  // one shows in the other.
  EXPECT_EQ(offers.OfferReturnOfferClass[0], offers.OfferReturnClass[0]);
  EXPECT_EQ(offers.OfferReturnAppClass[0], offers.OfferReturnClass[1]);
  EXPECT_EQ(offers.OfferReturnOfferClass[1], offers.OfferReturnClass[2]);
  EXPECT_EQ(offers.OfferReturnClass[0]->offerName, u"Tom&Jerry's");
  EXPECT_EQ(offers.OfferReturnClass[1]->offerName, u"");
  EXPECT_EQ(offers.offerAppMessage, u"a & b");

  // A lone offer arrives as a dictionary rather than an array. Type 2 counts as an app as well,
  // and the size of 1 shows that the new page replaces the old one, which also had one app.
  Dictionary one =
      reply("<r><OfferArray><OfferReturnClass><Type>2</Type></OfferReturnClass></OfferArray></r>");
  models.cacheAvailableOffersInfo(&one);
  EXPECT_EQ(models.getAvailableOfferInfoObj()->OfferReturnAppClass.size(), 1u);

  Dictionary status = reply(
      "<r><OfferStatusReturnClass><CanEmail/></OfferStatusReturnClass>"
      "<OfferStatusReturnClass><CanEmail>TRUE</CanEmail></OfferStatusReturnClass></r>");
  models.cacheUserOfferStatusObj(&status);
  ASSERT_EQ(models.getUserOfferStatusObj()->offers.size(), 2u);
  // An empty element reads as "false" and TRUE is lowered to "true", so the field holds one of two
  // spellings here.
  EXPECT_EQ(models.getUserOfferStatusObj()->offers[0].canEmail, u"false");
  EXPECT_EQ(models.getUserOfferStatusObj()->offers[1].canEmail, u"true");

  Dictionary app = reply("<r><Rating>4.5</Rating><Name>n</Name></r>");
  models.cacheAppInfoObj(&app);
  // The rating is read as a whole number and then held as a float, so 4.5 loses its fraction.
  EXPECT_EQ(models.getAppInfoObj()->rating, 4.0f);

  Dictionary videos = reply("<r><OfferReturnClass><Name>v</Name></OfferReturnClass></r>");
  models.cacheAllVideoArray(&videos);
  ASSERT_EQ(models.getAllVideoItemsArray()->ruvVideoItemClassObject.size(), 1u);
  EXPECT_EQ(models.getAllVideoItemsArray()->ruvVideoItemClassObject[0]->videoURL, u"");

  Dictionary nothing;
  // An empty reply leaves no picture object at all, so callers have to test the pointer before
  // using it.
  models.cachePictureInfo(&nothing);
  EXPECT_FALSE(models.getRezizaPictureReturnObj());
}

TEST_F(RUVModelsTest, StorePagesTakeTheirReplysCurrencyAndHostItemsConvert) {
  // The reply carries both item lists and both spellings of the owned count, so reading the wrong
  // list or the wrong tag fails the checks below.
  Dictionary purchased = reply(
      "<r><UserAccountObject><CurrencyName>Gems</CurrencyName></UserAccountObject>"
      "<AllVGStoreItemsArray><VGStoreItemReturnClass><Name>wrong</Name></VGStoreItemReturnClass>"
      "</AllVGStoreItemsArray><PurchasedVGStoreItemsArray>"
      "<VGStoreItemReturnClass><Name>a</Name><Price>250</Price><NumbersOwned>3</NumbersOwned>"
      "<NumberOwned>9</NumberOwned><AttributeValues>"
      "<VGStoreItemAttributeValueReturnClass><AttributeType>colour</AttributeType>"
      "<AttributeValue>red</AttributeValue></VGStoreItemAttributeValueReturnClass>"
      "<VGStoreItemAttributeValueReturnClass><AttributeType>size</AttributeType>"
      "<AttributeValue>L</AttributeValue></VGStoreItemAttributeValueReturnClass>"
      "</AttributeValues></VGStoreItemReturnClass>"
      "<VGStoreItemReturnClass><Name>b</Name></VGStoreItemReturnClass>"
      "</PurchasedVGStoreItemsArray></r>");
  models.cachePurchasedVGStoreArray(&purchased);
  const auto& items = models.getPurchasedVGStoreItemsArray()->RUVAllVGStoreItemClassObject;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->Name, u"a");
  // NumbersOwned, with 3, wins over NumberOwned, with 9.
  EXPECT_EQ(items[0]->NumberOwned, 3);
  EXPECT_EQ(items[0]->tabType, 2);
  // The items have no currency of their own. Each takes the name from the UserAccountObject of the
  // same reply, with no account cached beforehand.
  EXPECT_EQ(items[0]->currencyName, u"Gems");
  EXPECT_EQ(items[1]->currencyName, u"Gems");
  EXPECT_TRUE(items[1]->AttributeValues.empty());
  // The same reply through the other call reads AllVGStoreItemsArray. The purchased page is
  // untouched, so the items reference above stays usable.
  models.cacheAllVGStoreArray(&purchased);
  EXPECT_EQ(models.getAllVGStoreItemsArray()->RUVAllVGStoreItemClassObject.at(0)->Name, u"wrong");

  RUVLocalVGStoreItem local(*items[0]);
  EXPECT_EQ(local.AttributeValues[0], items[0]->AttributeValues[0]);  // shared
  EXPECT_EQ(local.thumbImageFilePath, u"");
  const StoreItem host(local);
  // The reply's 250 becomes 2.5 in the host's item.
  EXPECT_EQ(host.getPrice(), 2.5f);
  const Dictionary& attributes = host.getAttributeValues();
  // The attribute list is flattened into numbered keys counted from 1. Two attributes with a type
  // and a value each make four entries.
  EXPECT_EQ(attributes.size(), 4u);
  EXPECT_EQ(attributes.get(Value(u"AttributeType1")).string(), u"colour");
  EXPECT_EQ(attributes.get(Value(u"AttributeValue2")).string(), u"L");

  // Images: none for "", the file's for a PNG (anew at each call), none for a bad file.
  const std::filesystem::path png = home.path() / "thumb.png";
  ASSERT_TRUE(platform::Image::create(4, 3)->writePNG(png.string()));
  const std::filesystem::path bad = home.path() / "bad.png";
  { std::ofstream(bad) << "not an image"; }
  EXPECT_FALSE(host.getThumbImage());
  local.thumbImageFilePath = platform::fromUtf8(png.string());
  local.fullImageFilePath = platform::fromUtf8(bad.string());
  const StoreItem withFiles(local);
  const platform::ImagePtr thumb = withFiles.getThumbImage();
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->pixelWidth(), 4);
  // Holding thumb keeps the first image alive, so the second cannot reuse its address and pass for
  // the same object.
  EXPECT_NE(withFiles.getThumbImage(), thumb);
  EXPECT_FALSE(withFiles.getFullImage());

  Dictionary noSuccess = reply("<r><Message>m</Message></r>");
  models.cacheVGPurchaseReturnObj(&noSuccess);
  // A purchase reply without a success element counts as failed, though its message is still kept.
  EXPECT_FALSE(models.getVGPurchaseReturnObj()->success);
  EXPECT_EQ(models.getVGPurchaseReturnObj()->message.string(), u"m");
}

// Board rows and local store items log their goodbye once each, whatever copies were made.
TEST_F(RUVModelsTest, BoardRowsAndLocalItemsLogOneGoodbyeEach) {
  // The text must follow the level prefix directly. The item's line begins with a space of its
  // own, so that space is part of the match.
  const auto goodbyes = [&](const std::string& line) {
    const auto lines = console.lines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find("[Log Level: 4]; " + line) != std::string::npos;
    });
  };
  const std::string row = "RUVModelClasses HighScoreReturnObject dealloc";
  const std::string item = " Local Store Item Dealloc";
  {
    RUVHighScoreReturn board = RUVHighScoreReturn::initWithInfo(Dictionary{});
    RUVHighScoreReturn copy = board;
    RUVHighScoreReturn moved = std::move(board);
    RUVLocalVGStoreItem local;
    // The braces make two temporary copies that the vector copies again. The temporaries are gone
    // before the next check, so a zero count there proves that a dying copy logs nothing while
    // others remain.
    std::vector<RUVLocalVGStoreItem> held{local, local};
    EXPECT_EQ(goodbyes(row) + goodbyes(item), 0);
  }
  // Three row objects and several item copies have died by now, but each family stands for one
  // original, so one line each is logged when its last member goes.
  EXPECT_EQ(goodbyes(row), 1);
  EXPECT_EQ(goodbyes(item), 1);

  // A page of two rows replaced by the next page.
  Dictionary page = reply(
      "<r><HighScoreClass><Rank>1</Rank></HighScoreClass>"
      "<HighScoreClass><Rank>2</Rank></HighScoreClass></r>");
  models.cacheHighScores(&page);
  // Drops what was logged so far, so that the count covers just the two rows the second caching
  // pushes out.
  console.clear();
  models.cacheHighScores(&page);
  EXPECT_EQ(goodbyes(row), 2);
}

TEST_F(RUVModelsTest, HighScoreBoardPagesAndTheStoredFilterForm) {
  Dictionary page1 = reply(
      "<r><HighScoreClass><Score7>42</Score7><PlayerName>p</PlayerName></HighScoreClass>"
      "<HighScoreClass><Rank>2</Rank></HighScoreClass></r>");
  Dictionary page2 = reply("<r><HighScoreClass><Rank>3</Rank></HighScoreClass></r>");
  models.cacheHighScores(&page1);
  // Without the more flag a page replaces the board: two rows, then one.
  models.cacheHighScores(&page2);
  EXPECT_EQ(models.getRezizaHighScoreobj()->size(), 1u);
  models.cacheHighScores(&page1);
  // Has to be set before the next page is cached. That page is then appended, giving 2 + 1 = 3
  // rows with the new one last.
  models.setMoreHighScore(true);
  models.cacheHighScores(&page2);
  ASSERT_EQ(models.getRezizaHighScoreobj()->size(), 3u);
  // Tags count from 1 and the array from 0, so Score7 lands in score[6].
  EXPECT_EQ((*models.getRezizaHighScoreobj())[0].score[6], 42);
  EXPECT_EQ((*models.getRezizaHighScoreobj())[2].rank, 3);

  // The challenge board is a list of its own; caching it leaves the ordinary board's rows in
  // place.
  models.cacheHighScoresdatabychallenge(&page1);
  const auto& challenge = *models.getRezizaHighScoreByChallengeobj();
  ASSERT_EQ(challenge.size(), 2u);
  EXPECT_EQ(challenge[0].score[6], 42);
  // The two boards treat a missing PlayerName differently: here it is absent, on the ordinary
  // board it is empty text. Code shared between them must handle both.
  EXPECT_TRUE(challenge[1].playarName.isAbsent());
  EXPECT_EQ((*models.getRezizaHighScoreobj())[1].playarName, u"");

  // No submit reply was cached, yet the setter leaves an object that holds the message, with the
  // success value still absent.
  models.setHighScoreErrorValue(u"try again");
  EXPECT_EQ(models.getSubmitHighScoreReturnObj()->submitHighScoreFailMessage.string(),
            u"try again");
  EXPECT_TRUE(models.getSubmitHighScoreReturnObj()->SubmitHighScoreSuccess.isAbsent());

  Dictionary config = reply(
      "<r><FilterName1>Level</FilterName1><ScoreName1>Points</ScoreName1>"
      "<ScoreDescending1>1</ScoreDescending1><PrimaryColor>123</PrimaryColor>"
      "<FilterValues1><FilterValue><name>a</name></FilterValue>"
      "<FilterValue><name>b</name></FilterValue></FilterValues1>"
      "<FilterValues2><FilterValue><name>only</name></FilterValue></FilterValues2>"
      "<FilterValues3><FilterValue><id>1</id></FilterValue>"
      "<FilterValue><name><x>1</x></name></FilterValue></FilterValues3></r>");
  models.initScoresAndFilterInfoWithPersistedData();
  models.cacheScoresAndFilterInfo(&config);
  const RUVscoresAndFilterInfoReturn& info = *models.getRUVscoresAndFilterInfoReturn();
  ASSERT_EQ(info.filterValues[0].size(), 2u);
  // Caption and value are both filled from the name element.
  EXPECT_EQ(info.filterValues[0][1].caption, Value(u"b"));
  EXPECT_EQ(info.filterValues[0][1].value, Value(u"b"));
  // A lone FilterValue is parsed as a dictionary and still makes a list of one.
  EXPECT_EQ(info.filterValues[1].size(), 1u);
  // A name taken as it is: none when missing, an element's dictionary.
  ASSERT_EQ(info.filterValues[2].size(), 2u);
  EXPECT_TRUE(info.filterValues[2][0].caption.isAbsent());
  EXPECT_EQ(info.filterValues[2][1].value, Value(Dictionary{{u"x", Value(u"1")}}));
  EXPECT_TRUE(info.filterValues[3].empty());
  // No colour was stored before this reply, so its 123 is taken.
  EXPECT_EQ(defaults().stringForKey(RUVUtil::kPrimaryColorKey), u"123");
  const Dictionary stored = defaults().dictionaryForKey(RUVscoresAndFilterInfoReturn::kStoredKey);
  // The three are filterName1 and the first score name and direction. Filter values and the colour
  // are not part of this stored form.
  EXPECT_EQ(stored.size(), 3u);  // keys only for the fields set
  EXPECT_EQ(stored.get(Value(u"filterName1")).string(), u"Level");

  // A stored colour is never replaced by the configuration.
  Dictionary recolour = reply("<r><PrimaryColor>999</PrimaryColor></r>");
  models.cacheScoresAndFilterInfo(&recolour);
  EXPECT_EQ(defaults().stringForKey(RUVUtil::kPrimaryColorKey), u"123");

  // The recolour reply named no filters or scores, so the full configuration is cached again to be
  // what the next run finds.
  models.cacheScoresAndFilterInfo(&config);
  restart();
  const RUVscoresAndFilterInfoReturn back = RUVscoresAndFilterInfoReturn::initWithPersistedData();
  EXPECT_EQ(back.filterName[0].string(), u"Level");
  EXPECT_EQ(back.ScoreDescending[0].string(), u"1");
  // A text that was not stored comes back absent rather than empty, which keeps the round trip
  // below exact: writing the loaded object out again adds no keys.
  EXPECT_TRUE(back.ScoreName[4].isAbsent());
  EXPECT_EQ(back.objectForPersistance(), stored);

  // A corrupt stored form: every text absent.
  defaults().setObject(String(u"garbage"), RUVscoresAndFilterInfoReturn::kStoredKey);
  const RUVscoresAndFilterInfoReturn corrupt =
      RUVscoresAndFilterInfoReturn::initWithPersistedData();
  EXPECT_TRUE(corrupt.filterName[0].isAbsent());
  // Here the form is a dictionary but the entry is a number. It is not turned into the text "5";
  // the name stays absent.
  defaults().setObject(Dictionary{{u"filterName1", 5}}, RUVscoresAndFilterInfoReturn::kStoredKey);
  EXPECT_TRUE(RUVscoresAndFilterInfoReturn::initWithPersistedData().filterName[0].isAbsent());
}

}  // namespace
