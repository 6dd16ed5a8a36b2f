/*
 * Checks how ad request and action URLs are put together, which servers a run mode selects, which
 * headers a user-info dictionary yields, and what the logging macros print and keep. Whole URLs
 * are compared as strings, so parameter order, escaping and number rounding are all pinned. The
 * info helper builds the dictionary, and url runs the builder on it. Run mode and logging are
 * process-wide; tests change them freely because the base fixture sets both again before the next
 * test.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "KWTestSupport.h"
#include "KestrelWirelessLib/KWURLBuilder.h"
#include "platform/foundation/Calendar.h"

namespace {

using namespace ombrix;
using platform::Dictionary;
using platform::String;
using platform::Value;

class KWURLBuilderTest : public kwtest::KestrelTest {
 protected:
  void SetUp() override {
    KestrelTest::SetUp();
    // The birth date is sent as a calendar day, and the day depends on the zone: 642945600 is noon
    // on 17 May 1990 in UTC, but already 18 May at UTC+12.
    platform::TimeZone::setDefaultTimeZone(platform::TimeZone::utc());
  }
  void TearDown() override {
    // The base TearDown does not touch the time zone, so the override has to be dropped here or it
    // would reach later tests.
    platform::TimeZone::setDefaultTimeZone(std::nullopt);
    KestrelTest::TearDown();
  }
  static Dictionary info(std::initializer_list<std::pair<const char16_t*, Value>> entries) {
    Dictionary d;
    for (const auto& [key, value] : entries) d.set(Value(String(key)), value);
    return d;
  }
  static std::string url(const std::vector<KWAdRequest>& requests, const Dictionary& userInfo) {
    const std::optional<platform::URL> built = KWURLBuilder().urlForAdRequests(requests, userInfo);
    // A missing URL becomes the text "(none)", so a failed build can be compared like any other
    // result instead of dereferencing an empty optional.
    return built ? kwtest::utf8(built->absoluteString()) : "(none)";
  }
};

TEST_F(KWURLBuilderTest, GoldenAdRequestURLs) {
  const Dictionary publisher =
      info({{KWAdRequestPublisherIDKey, Value(u"pub 1")}, {KWAdRequestSiteIDKey, Value(u"s")}});
  // With a count of 0 the adm value is just the type code, b,sa, and no mode=b is sent. The space
  // in the publisher ID comes out as %20.
  EXPECT_EQ(url({KWAdRequest::adRequestsForType(KWAdTypeBanner, 0)}, publisher),
            "http://ads.kestrel.invalid/adserver/render?fmt=xml&sas=true&fmtver=2.0&pid=pub%201"
            "&sid=s&adm=b,sa&_ts=1800000000");

  // A batch among the entries puts the request on the batch server; the smallest width wins.
  EXPECT_EQ(url({KWAdRequest::adRequestsForType(KWAdTypeText, 5, 300),
                 KWAdRequest::adRequestsForType(KWAdTypeInterstitial, 0)},
                publisher),
            "http://batch.kestrel.invalid/adserver/render?fmt=xml&sas=true&fmtver=2.0"
            "&pid=pub%201&sid=s&adm=t%2c5&adm=i&mode=b&w=300&_ts=1800000000");

  const Dictionary everything = info({{KWAdRequestPublisherIDKey, Value(u"p")},
                                      {KWAdRequestPlacementKey, Value(u"top")},
                                      {KWAdRequestSectionKey, Value(u"news room")},
                                      {KWAdRequestDeviceIDKey, Value(u"dev 1")},
                                      {KWAdRequestUserAgentKey, Value(u"UA x")},
                                      {KWAdRequestLocationLatitudeKey, Value(37.7749)},
                                      {KWAdRequestLocationLongitudeKey, Value(-122.4194)},
                                      {KWAdRequestZipcodeKey, Value(u"94107")},
                                      {KWAdRequestDMAKey, Value(u"807")},
                                      {KWAdRequestAreaKey, Value(u"415")},
                                      {KWAdRequestMDNKey, Value(u"5551234")},
                                      {KWAdRequestGenderKey, Value(u"f")},
                                      {KWAdRequestAgeKey, Value(3)},
                                      {KWAdRequestIncomeKey, Value(5)},
                                      {KWAdRequestEducationKey, Value(2)},
                                      {KWAdRequestBirthDateKey, Value(642945600.0)},
                                      {KWAdRequestEthnicityKey, Value(2)}});
  // Coordinates are rounded to one decimal: 37.7749 becomes 37.8 and -122.4194 becomes -122.4. The
  // geo and dem values are query strings of their own, escaped as a whole, so their = and & arrive
  // as %3D and %26. The count of 10 follows the type code after an escaped comma.
  EXPECT_EQ(url({KWAdRequest::adRequestsForType(KWAdTypeSmallBanner, 10)}, everything),
            "http://batch.kestrel.invalid/adserver/render?fmt=xml&sas=true&fmtver=2.0&pid=p"
            "&adm=bs%2c10&mode=b&plc=top&cid=news%20room&udid=dev%201&ua=UA%20x&qlat=37.8"
            "&qlon=-122.4&geo=zip%3D94107%26dma%3D807%26area%3D415%26mdn%3D5551234"
            "&dem=g%3Df%26age%3D3%26hhi%3D5%26edu%3D2%26bday%3D19900517%26eth%3D2"
            "&_ts=1800000000");

  // Zero brackets and an unknown ethnic group send nothing; "unknown" placement and section
  // are left out.
  const Dictionary zeros = info({{KWAdRequestAgeKey, Value(0)},
                                 {KWAdRequestEducationKey, Value(0)},
                                 {KWAdRequestEthnicityKey, Value(7)},
                                 {KWAdRequestPlacementKey, Value(u"unknown")},
                                 {KWAdRequestSectionKey, Value(u"unknown")}});
  // Once none of its pairs is left, dem disappears altogether rather than being sent empty. The
  // same goes for pid and sid, which this dictionary does not hold.
  EXPECT_EQ(url({KWAdRequest::adRequestsForType(KWAdTypeBanner, 0)}, zeros),
            "http://ads.kestrel.invalid/adserver/render?fmt=xml&sas=true&fmtver=2.0&adm=b,sa"
            "&_ts=1800000000");
}

TEST_F(KWURLBuilderTest, RunModesPickServersAndTestFlag) {
  const std::vector<KWAdRequest> one = {KWAdRequest::adRequestsForType(KWAdTypeBanner, 0)};
  // The argument is a switch, not a run mode: 1 selects mode 1, which adds test=1 just before _ts,
  // while 2 puts the mode back to 0. Mode 2 is reached through KWSetRunMode instead.
  KWSetTestMode(1);
  EXPECT_EQ(KWRunMode(), 1);
  EXPECT_NE(url(one, {}).find("&adm=b,sa&test=1&_ts=1800000000"), std::string::npos);
  KWSetTestMode(2);
  EXPECT_EQ(KWRunMode(), 0);
  EXPECT_EQ(url(one, {}).find("test=1"), std::string::npos);

  struct Case {
    int32_t mode;
    const char* adServer;
    const char* batchServer;
  } cases[] = {
      {0, "http://ads.kestrel.invalid/adserver", "http://batch.kestrel.invalid/adserver"},
      {2, "http://qa.kestrel.invalid/adserver", "http://qa.kestrel.invalid/adserver"},
      {3, "http://staging.kestrel.invalid/adserver", "http://staging.kestrel.invalid/adserver"}};
  // Mode 0 keeps separate hosts for single and batch requests; modes 2 and 3 answer with the same
  // host for both, so there the batch flag changes nothing.
  for (const Case& c : cases) {
    KWSetRunMode(c.mode);
    EXPECT_EQ(kwtest::utf8(*KWCacheManager::adServer(false)), c.adServer);
    EXPECT_EQ(kwtest::utf8(*KWCacheManager::adServer(true)), c.batchServer);
    EXPECT_TRUE(KWCacheManager::proxySiteServer());
  }
  // A mode without servers does not fall back on production: the lookups come back empty, and both
  // URL builders pass that on as no URL.
  KWSetRunMode(7);
  EXPECT_FALSE(KWCacheManager::adServer(false));
  EXPECT_FALSE(KWCacheManager::proxySiteServer());
  EXPECT_EQ(url(one, {}), "(none)");
  EXPECT_FALSE(KWURLBuilder().urlForReportingAction({}));
}

TEST_F(KWURLBuilderTest, ActionURLAndHeaders) {
  // One dictionary serves both outputs. The action URL takes the publisher as advid and the device
  // as udid; the headers take the device, agent, system name and system model.
  const Dictionary userInfo = info({{KWAdRequestPublisherIDKey, Value(u"pub 1")},
                                    {KWAdRequestDeviceIDKey, Value(u"dev")},
                                    {KWAdRequestUserAgentKey, Value(u"agent")},
                                    {KWAdRequestSystemNameKey, Value(u"iPhone OS")},
                                    {KWAdRequestSystemModelKey, Value(u"iPhone")}});
  EXPECT_EQ(kwtest::utf8(KWURLBuilder().urlForReportingAction(userInfo)->absoluteString()),
            "http://ads.kestrel.invalid/adserver/logAction?advid=pub%201&udid=dev");

  platform::HttpRequest request;
  KWMisc::sharedKWMisc().addKWHeaders(request, &userInfo);
  EXPECT_EQ(request.headers.get("User-Agent"), "agent");
  EXPECT_EQ(request.headers.get("x-udid"), "dev");
  EXPECT_EQ(request.headers.get("x-kestrel-iphone-os"), "iPhone OS");
  EXPECT_EQ(request.headers.get("x-kestrel-iphone-devicemodel"), "iPhone");

  testsupport::ConsoleCapture console;
  platform::HttpRequest bare;
  // A null dictionary is accepted and adds no headers. The warning is printed although the fixture
  // has logging off, so it does not depend on the debug switch.
  KWMisc::sharedKWMisc().addKWHeaders(bare, nullptr);
  EXPECT_TRUE(bare.headers.empty());
  EXPECT_TRUE(console.contains("Warning: no user info provided."));

  // Matching the close host is not enough: the same host with the path /x is an ordinary URL.
  EXPECT_TRUE(
      KWMisc::sharedKWMisc().isCloseURL(*platform::URL::parse(u"http://close.kestrel.invalid/")));
  EXPECT_FALSE(
      KWMisc::sharedKWMisc().isCloseURL(*platform::URL::parse(u"http://close.kestrel.invalid/x")));
  EXPECT_TRUE(KWMisc::sharedKWMisc().isITunesURL(
      *platform::URL::parse(u"http://itunes.apps.store.invalid/app")));
  EXPECT_FALSE(
      KWMisc::sharedKWMisc().isITunesURL(*platform::URL::parse(u"http://example.invalid/")));

  // The device part: fixed once, a fresh copy every call, the agent in the SDK's form.
  const Dictionary device = KWUserInfoWithDeviceInfo();
  EXPECT_FALSE(KWStringForKey(device, KWAdRequestDeviceIDKey).empty());
  const std::string agent = kwtest::utf8(KWStringForKey(device, KWAdRequestUserAgentKey));
  EXPECT_NE(agent.find("KestrelWirelessSDK/2.0.0"), std::string::npos) << agent;
  EXPECT_EQ(KWUserInfoWithDeviceInfo(), device);
}

TEST_F(KWURLBuilderTest, DebugLogIsSilentWhenOffErrorsAreKept) {
  testsupport::ConsoleCapture console;
  // The switch is read at each call, so turning logging on or off takes effect from the next line.
  KW_LOG("quiet %d", 1);
  EXPECT_TRUE(console.lines().empty());
  KWSetLogging(true);
  KW_LOG("loud %d", 2);
  EXPECT_TRUE(console.contains("KWURLBuilderTest.cpp:"));
  EXPECT_TRUE(console.contains("; loud 2"));
  KWSetLogging(false);

  // Logging has just been switched off, yet the error line is still printed, and it is also stored
  // in the shared manager's error report. The %@ placeholder takes a platform string.
  KW_LOG_ERROR("broken %@", String(u"pipe"));
  EXPECT_TRUE(console.contains("; broken pipe"));
  const std::string report = kwtest::utf8(manager().errorReport());
  EXPECT_NE(report.find("broken pipe"), std::string::npos) << report;
  // With a start position of 0, rfind can only match at the very beginning, so this tests for a
  // prefix: the report has to open with its title line and then a bracket.
  EXPECT_EQ(report.rfind("\n*** Error Report ***\n[", 0), 0u);
}

}  // namespace
