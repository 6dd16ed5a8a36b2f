/*
 * Feeds hand-built answers of the Kestrel ad service straight to the parser as bytes and checks
 * the ads, errors and log lines that come out. Most tests build a status and some batches into
 * XML, then pass it to adsForXMLData for the full list, to adForXMLData for a single ad, or to
 * both. Refusals come in two kinds: an error status fills the caller's error, while bytes that
 * yield no ads leave it untouched and are told apart by the console. The last test covers the type
 * words and request parameters, which need no XML.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "KWTestSupport.h"
#include "tests/support/KestrelServer.h"

namespace {

using namespace ombrix;
using platform::String;
using testsupport::KestrelServer;

class KWAdTest : public kwtest::KestrelTest {
 protected:
  // The base has to be set up first. Switching images off here lets the banners in these answers,
  // which name hosts that do not exist, be parsed without a download; the cap test puts its own
  // loader in afterwards.
  void SetUp() override {
    KestrelTest::SetUp();
    withoutImages();
  }
  // Without batches given, the answer holds one batch with one banner, so a test of the status
  // part can expect exactly one ad.
  static std::string answer(const std::string& statusXml,
                            const std::vector<KestrelServer::Batch>& batches = {
                                {"B1",
                                 "2030-01-01 00:00 GMT",
                                 {KestrelServer::bannerAd("1", 3,
                                                          "http://img.kestrel.invalid/1.png")}}}) {
    return KestrelServer::batchAnswer(batches, statusXml);
  }
};

// The status word decides, not the codes: a success that carries message 3001 still returns its
// ad. In an error the last message wins, so 3001 followed by 3002 reports 3002. Its text has the
// form "ERROR[3002]: description -- body", and without a description the colon goes too.
TEST_F(KWAdTest, ServerStatusMessages) {
  struct Case {
    const char* status;
    const char* messages;
    int32_t code;  // 0: no error, ads returned
    const char* text;
  } cases[] = {
      {"success", "<message code=\"2000\">ok</message><message code=\"3001\">bad</message>", 0, ""},
      {"success", "<message code=\"2001\">w</message><message code=\"2000\">ok</message>", 0, ""},
      {"success", "", 0, ""},
      {"error",
       "<message code=\"3001\" description=\"first\">one</message>"
       "<message code=\"3002\" description=\"Bad pid\">No such publisher</message>",
       3002, "ERROR[3002]: Bad pid -- No such publisher"},
      {"error", "<message code=\"3002\">plain</message>", 3002, "ERROR[3002] -- plain"},
  };
  for (const Case& c : cases) {
    // The error answers carry the same banner as the good ones, so a missing ad is due to the
    // status alone.
    const std::string xml = answer(KestrelServer::status(c.status, c.messages));
    platform::Error error;
    const std::optional<KWAd::List> ads = KWAd::adsForXMLData(kwtest::bytesOf(xml), &error);
    const KWAd::Ptr single = KWAd::adForXMLData(kwtest::bytesOf(xml), nullptr);
    if (c.code == 0) {
      ASSERT_TRUE(ads) << c.messages;
      EXPECT_EQ(ads->size(), 1u);
      EXPECT_TRUE(single);
      EXPECT_EQ(error.code(), 0);
    } else {
      EXPECT_FALSE(ads);
      EXPECT_FALSE(single);
      EXPECT_EQ(error.domain(), u"KestrelWirelessLib");
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(kwtest::utf8(error.localizedDescription()), c.text);
    }
  }
}

TEST_F(KWAdTest, AnswersThatAreNotAds) {
  testsupport::ConsoleCapture console;
  const std::string noAds = std::string(KestrelServer::kHeader) +
                            "<!-- no qualified ads found for this request --><kwads/>";
  // In turn: no XML header, a well-formed answer without ads, bytes that cannot be UTF-8 (0xFF
  // occurs nowhere in it), and a header with no document after it.
  struct Case {
    std::string bytes;
    const char* logged;
  } cases[] = {
      {"<kwads></kwads>", "Invalid XML response, bad header!"},
      {noAds, "No Qualified Ads found for this request."},
      {std::string("\xff\xfe") + KestrelServer::kHeader, "Unable to create xml from NULL data."},
      {std::string(KestrelServer::kHeader), "Unable to create XML document from data."},
  };
  for (const Case& c : cases) {
    platform::Error error;
    EXPECT_FALSE(KWAd::adsForXMLData(kwtest::bytesOf(c.bytes), &error));
    EXPECT_FALSE(KWAd::adForXMLData(kwtest::bytesOf(c.bytes), &error));
    // These refusals set no error. A caller sees just the empty result, and the reason is in the
    // log.
    EXPECT_EQ(error.code(), 0);
    EXPECT_TRUE(console.contains(c.logged)) << c.logged;
  }
}

TEST_F(KWAdTest, BatchesAreStampedAndKindsRead) {
  const std::string image = "http://img.kestrel.invalid/a.png";
  // Tests that the body type is read whatever its case, and that the second, empty width does not
  // replace the 320 before it.
  const std::string upper =
      "<ad id=\"U\" availableImpressions=\"2\"><body type=\"BANNER\"><banner><image><url>" + image +
      "</url><width>320</width><width></width><height>50</height></image></banner></body></ad>";
  // "bannerimage" is not a body type the parser knows, so the ad is listed with type and subtype 0
  // and its tracking pixel is passed over. It names no impressions either, which reads as 0.
  const std::string imageWord =
      "<ad id=\"W\"><body type=\"bannerimage\"><banner><trackingPixels><trackingPixelUrl>p"
      "</trackingPixelUrl></trackingPixels></banner></body></ad>";
  const std::string xml =
      answer(KestrelServer::status(),
             {{"A",
               "2009-07-09 18:31 GMT",
               {KestrelServer::bannerAd("1", 3, image, {"http://t/1", "http://t/2"}), upper}},
              {"B", "2009-07-09 18:31", {KestrelServer::textAd("T", 4), imageWord}}});
  const std::optional<KWAd::List> ads = KWAd::adsForXMLData(kwtest::bytesOf(xml), nullptr);
  ASSERT_TRUE(ads);
  ASSERT_EQ(ads->size(), 4u);
  const KWAd& banner = *(*ads)[0];
  EXPECT_EQ(banner.batchID, String(u"A"));
  ASSERT_TRUE(banner.expireDate);
  // Seconds since 1970: 14434 days to 9 July 2009 make 1247097600, and 18:31 GMT adds 66660.
  EXPECT_EQ(*banner.expireDate, 1247164260.0);
  EXPECT_EQ(banner.type, KWAdTypeBanner);
  EXPECT_EQ(banner.subtype, KWAdSubTypeBannerImage);
  EXPECT_EQ(banner.impressionsReserved, 3u);
  EXPECT_EQ(banner.text, String(u"Go 1"));
  EXPECT_EQ(kwtest::utf8(banner.url->absoluteString()), "http://click.kestrel.invalid/1");
  EXPECT_EQ(kwtest::utf8(banner.dataURL->absoluteString()), image);
  EXPECT_EQ(banner.imageWidth, 320);
  EXPECT_EQ(banner.imageHeight, 48);
  EXPECT_EQ(banner.tracking, (std::vector<String>{u"http://t/1", u"http://t/2"}));
  // The answer gives no such id; the ad gets its own, 36 characters long like a UUID in text form.
  EXPECT_EQ(banner.dbid.size(), 36u);

  const KWAd& capitals = *(*ads)[1];
  EXPECT_EQ(capitals.subtype, KWAdSubTypeBannerImage);
  EXPECT_EQ(capitals.imageWidth, 320);  // the last non-empty width
  EXPECT_EQ(capitals.imageHeight, 50);
  EXPECT_EQ(capitals.batchID, String(u"A"));

  const KWAd& text = *(*ads)[2];
  EXPECT_EQ(text.batchID, String(u"B"));
  EXPECT_FALSE(text.expireDate);  // no zone
  EXPECT_EQ(text.type, KWAdTypeText);
  EXPECT_EQ(text.subtype, KWAdSubTypeTextBanner);
  EXPECT_EQ(text.headline, String(u"Head T"));
  EXPECT_EQ(text.text, String(u"Body T"));

  const KWAd& word = *(*ads)[3];
  EXPECT_EQ(word.type, 0);
  EXPECT_EQ(word.subtype, 0);
  EXPECT_TRUE(word.tracking.empty());
  EXPECT_EQ(word.impressionsReserved, 0u);

  // The single-ad reader takes the first ad of the first batch.
  const KWAd::Ptr single = KWAd::adForXMLData(kwtest::bytesOf(xml), nullptr);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->adID, String(u"1"));
  // The batch id is stamped by the list reader; the same ad read singly goes without it, although
  // its batch is named A.
  EXPECT_FALSE(single->batchID);
}

// Sizes the views turn into integers: anything not a number, infinite, negative or past the
// largest creative side is no size, and the last good value stands.
TEST_F(KWAdTest, CreativeSizesOutOfRangeAreRefused) {
  struct Case {
    const char* width;
    float expected;
  };
  // 4096 is the largest side let through, and 4096.5 is already refused. Hexadecimal is
  // understood, so "0x10" gives 16.
  const Case cases[] = {{"320", 320}, {"1e39", 0},  {"nan", 0},       {"-nan", 0},
                        {"inf", 0},   {"-5", 0},    {"4096", 4096},   {"4096.5", 0},
                        {"1e9", 0},   {"0x10", 16}, {"2147483648", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // The value under test is the only width but the second height. When refused, it leaves the
    // width at 0 and the height at the 48 read just before it.
    const std::string ad =
        "<ad id=\"1\"><body type=\"banner\"><banner><image><url>"
        "http://img.kestrel.invalid/1.png</url><width>" +
        std::string(c.width) + "</width><height>48</height><height>" + c.width +
        "</height></image></banner></body></ad>";
    const KWAd::Ptr parsed = KWAd::adForXMLData(
        kwtest::bytesOf(answer(KestrelServer::status(), {{"A", "2030-01-01 00:00 GMT", {ad}}})),
        nullptr);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->imageWidth, c.expected);
    EXPECT_EQ(parsed->imageHeight, c.expected == 0 ? 48 : c.expected);
  }
}

// Each banner of a batch answer costs a synchronous creative download: one answer brings in
// no more than the cap, however many ads it lists.
TEST_F(KWAdTest, ABatchAnswerIsReadUpToTheCap) {
  size_t fetches = 0;
  // Counts the downloads and returns no image; the ads are kept all the same. The loader refers to
  // the local counter, so it must not be called once this test has returned.
  KWAd::setImageLoader([&fetches](const KWAd&, const platform::Dictionary&) {
    ++fetches;
    return std::shared_ptr<platform::Image>();
  });
  std::vector<std::string> ads;
  for (int i = 0; i < 1000; ++i)
    ads.push_back(
        KestrelServer::bannerAd(std::to_string(i), 1, "http://img.kestrel.invalid/a.png"));
  const std::optional<KWAd::List> read = KWAd::adsForXMLData(
      kwtest::bytesOf(answer(KestrelServer::status(), {{"A", "2030-01-01 00:00 GMT", ads}})),
      nullptr);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), KWAd::kMaxAdsPerAnswer);
  EXPECT_EQ(fetches, KWAd::kMaxAdsPerAnswer);
  // Ids count up from 0, so a last id of one less than the cap shows that the first ads were kept,
  // in order.
  EXPECT_EQ(read->back()->adID, platform::fromUtf8(std::to_string(KWAd::kMaxAdsPerAnswer - 1)));
}

TEST_F(KWAdTest, TypeWordsAndParams) {
  EXPECT_EQ(KWStringForAdType(KWAdTypeSmallBanner), String(u"banner"));
  EXPECT_EQ(KWStringForAdType(KWAdTypeUnknown), std::nullopt);
  // Each of these types survives the trip to its word and back. The small banner is checked apart,
  // since its word is plain "banner".
  for (int32_t type : {0, 2, 3, 100, 101, 102, 103, 104})
    EXPECT_EQ(KWAdTypeForString(KWStringForAdType(type)), type);
  // A capital letter does not matter, while a missing or unfamiliar word falls back to the unknown
  // type.
  EXPECT_EQ(KWAdTypeForString(String(u"Interstitial")), KWAdTypeInterstitial);
  EXPECT_EQ(KWAdTypeForString(std::nullopt), KWAdTypeUnknown);
  EXPECT_EQ(KWAdTypeForString(String(u"video")), KWAdTypeUnknown);
  EXPECT_EQ(KWAdParams(0, std::nullopt, std::nullopt, 3, String(), 999).section, u"unknown");
  EXPECT_EQ(KWAdParams::placementAsString(2), u"bottom");
  EXPECT_EQ(KWAdParams::placementAsString(9), u"unknown");
  // Two ads made from nothing must still differ in this id, so it cannot be a fixed default.
  EXPECT_NE(KWAd().dbid, KWAd().dbid);
}

}  // namespace
