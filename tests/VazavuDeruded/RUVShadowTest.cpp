/*
 * Checks the parameters that the core signs and attaches to service calls, and the places it takes
 * them from: the host delegate, test parameters and the stored defaults. A test sets the fields of
 * its delegate, hands it over with setAppDelegate and then calls loadDataFromDelegate; after a
 * change of the fields it loads again. Every genericParameters call uses up a time stamp, so the
 * order and number of these calls decide the expected seconds. The core is a singleton, and what
 * one call leaves in it is visible to the next unless the singletons are reset.
 */
#include "tests/support/TestPrelude.h"

#include "VazavuDeruded/Core/RUVShadow.h"

#include <gtest/gtest.h>

#include "VazavuDeruded/WebService/VDGWebServiceFetcher.h"
#include "platform/net/Md5.h"
#include "tests/VazavuDeruded/OfferSdkFixture.h"

namespace {

using offersdktest::kDeviceTag;
using ombrix::RUVShadow;
using ombrix::VazavuDerudedDelegate;
using platform::String;

// Its answers are plain fields, so a test can change or empty one before the next load. A nullopt
// stands for a host that gives no value. The password has mixed case because the key must be built
// from its lower-case form.
struct HostDelegate : VazavuDerudedDelegate {
  std::optional<String> id = u"app-id", password = u"PassWORD", version = u"2.1";
  std::optional<std::optional<String>> tally;  // outer nullopt: not answered
  std::optional<String> appID() override { return id; }
  std::optional<String> appPassword() override { return password; }
  std::optional<String> appVersion() override { return version; }
  std::optional<std::optional<String>> tallyMediaAppId() override { return tally; }
};

// Keeps the order in which the dictionary yields its entries, so comparing the result checks the
// order of the parameters as well as their names.
std::vector<std::string> keysOf(const platform::Dictionary& dict) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : dict) keys.push_back(platform::toUtf8(key.string()));
  return keys;
}

// Uses the fetcher's own conversion, so a value is compared in its text form whatever type it is
// stored as.
std::string textOf(const platform::Dictionary& dict, const char16_t* key) {
  return platform::toUtf8(
      ombrix::VDGWebServiceFetcher::bindingText(dict.get(platform::Value(key))));
}

class RUVShadowTest : public offersdktest::OfferSdkTest {
 protected:
  // Bound once, when the fixture is built. A test that calls resetSingletons() has to fetch the
  // instance again, as MissingHostValuesEndTheParametersEarly does.
  RUVShadow& shadow = RUVShadow::sharedInstance();
  HostDelegate host;
};

TEST_F(RUVShadowTest, GenericParametersSignWithTheLowerCasedPasswordAndStrictlyNewTimeStamps) {
  shadow.setAppDelegate(&host);
  shadow.loadDataFromDelegate();
  const platform::Dictionary first = shadow.genericParameters();
  EXPECT_EQ(keysOf(first), (std::vector<std::string>{"DeviceTag", "DeviceType", "DeviceOSVersion",
                                                     "AppID", "AppVersion", "ConnectLibraryVersion",
                                                     "ConnectKey", "Timestamp"}));
  EXPECT_EQ(textOf(first, u"DeviceTag"), platform::toUtf8(kDeviceTag));
  EXPECT_EQ(textOf(first, u"DeviceType"), "iPhone");
  EXPECT_EQ(textOf(first, u"DeviceOSVersion"), "3.1.3");
  EXPECT_EQ(textOf(first, u"AppID"), "app-id");
  EXPECT_EQ(textOf(first, u"AppVersion"), "2.1");
  EXPECT_EQ(textOf(first, u"ConnectLibraryVersion"), "3.3");
  // The core was made at 1262304000: the first key takes the next second.
  EXPECT_EQ(textOf(first, u"Timestamp"), "1262304001");
  // The key is the MD5 in hex of password, time stamp and device tag joined without separators,
  // here "password", "1262304001" and the tag.
  EXPECT_EQ(textOf(first, u"ConnectKey"),
            platform::md5Hex("password1262304001" + platform::toUtf8(kDeviceTag)));

  // Same second again: t + 2; the key changes with it. Later seconds are taken as they are.
  EXPECT_EQ(textOf(shadow.genericParameters(), u"Timestamp"), "1262304002");
  // 1262304100 is already later than the last stamp, 1262304002, so the clock's value is used
  // unchanged.
  clock->advance(100);
  EXPECT_EQ(textOf(shadow.genericParameters(), u"Timestamp"), "1262304100");
  // A wall clock set back never repeats a time stamp.
  clock->set(offersdktest::kFixedNow);
  // The clock now reads earlier than the last stamp, so the next one is counted on from that stamp
  // and not taken from the clock.
  const int64_t last = shadow.timeStamp();
  EXPECT_EQ(textOf(shadow.genericParameters(), u"Timestamp"), std::to_string(last + 1));
}

TEST_F(RUVShadowTest, TestParametersStandForTheDeviceInTheKeyAndTheTagAlike) {
  shadow.setAppDelegate(&host);
  shadow.loadDataFromDelegate();
  {
    platform::Dictionary test{
        {u"identifier", u"test-device"}, {u"model", u"iPod"}, {u"systemVersion", u"9.9"}};
    shadow.setTestParametres(test);
  }  // the core keeps its own copy
  const platform::Dictionary parameters = shadow.genericParameters();
  EXPECT_EQ(textOf(parameters, u"DeviceTag"), "test-device");
  EXPECT_EQ(textOf(parameters, u"DeviceType"), "iPod");
  // The tag inside the key must be the one sent as DeviceTag; with the real tag in one and the
  // test tag in the other, the two would not match. The stamp is read back from the same
  // dictionary, since another call would produce a new one.
  EXPECT_EQ(textOf(parameters, u"ConnectKey"),
            platform::md5Hex("password" + textOf(parameters, u"Timestamp") + "test-device"));
}

TEST_F(RUVShadowTest, MissingHostValuesEndTheParametersEarly) {
  struct Case {
    const char* name;
    bool withDelegate;
    std::optional<String> id, password, version;
    // In the key order checked above, 3 entries are the device values alone, 4 reach as far as
    // AppID, and 8 are the full set. An empty id is still entered, hence 4, while an absent one is
    // not.
    size_t keys;
    const char* level2Line;
  };
  const Case cases[] = {
      {"no delegate", false, u"id", u"pw", u"1", 3, "There is no App Delegate protocol assigned."},
      {"no id", true, std::nullopt, u"pw", u"1", 3, "There is no App ID."},
      {"empty id", true, u"", u"pw", u"1", 4, "There is no App ID."},
      {"no password", true, u"id", std::nullopt, u"1", 4, "There is no App Password."},
      {"no version", true, u"id", u"pw", std::nullopt, 8, "PICKED DEFAULT APP VERSION"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh core for each case, so that no id, password or version loaded by an earlier case can
    // fill the gap under test.
    resetSingletons();
    console.clear();
    RUVShadow& core = RUVShadow::sharedInstance();
    host.id = c.id;
    host.password = c.password;
    host.version = c.version;
    core.setAppDelegate(c.withDelegate ? &host : nullptr);
    core.loadDataFromDelegate();
    const platform::Dictionary parameters = core.genericParameters();
    EXPECT_EQ(parameters.size(), c.keys);
    EXPECT_TRUE(console.contains(std::string("[Log Level: 2]; ") + c.level2Line));
    // A missing version is the one gap that does not cut the list short: the core logs two lines
    // and goes on with 1.0.
    if (!c.version) {
      EXPECT_TRUE(console.contains("[Log Level: 2]; There is no App Version."));
      EXPECT_EQ(textOf(parameters, u"AppVersion"), "1.0");
    }
  }
}

TEST_F(RUVShadowTest, AStoredAnalyticsCodeWinsOverTheHosts) {
  // With nothing stored, the host's answer: a code, no code, or no answer at all.
  struct Case {
    std::optional<std::optional<String>> answer;
    const char* interfaceLine;  // null: none
    bool noCodeLine;
  };
  // std::optional<String>() fills the outer optional with an empty inner one, a host that answers
  // "no code". std::nullopt leaves the outer one empty, a host that does not answer, and then no
  // Interface line is logged.
  const Case cases[] = {
      {String(u"host-code"),
       "[Log Level: 4]; TALLY: Getting the Application Id from Interface =host-code", false},
      {std::optional<String>(),
       "[Log Level: 4]; TALLY: Getting the Application Id from Interface =(null)", true},
      {std::nullopt, nullptr, true},
  };
  // The cases share one core. The second still logs that no code was provided although the first
  // supplied one, so a load must not fall back on an earlier host answer.
  for (const Case& c : cases) {
    host.tally = c.answer;
    shadow.setAppDelegate(&host);
    console.clear();
    shadow.loadDataFromDelegate();
    EXPECT_EQ(console.contains("from Interface"), c.interfaceLine != nullptr);
    if (c.interfaceLine) {
      EXPECT_TRUE(console.contains(c.interfaceLine)) << c.interfaceLine;
    }
    EXPECT_EQ(
        console.contains("[Log Level: 3]; TALLY: No Tally Media application code was provided."),
        c.noCodeLine);
  }
  host.tally = String(u"from-host");
  shadow.setAppDelegate(&host);
  shadow.loadDataFromDelegate();
  EXPECT_EQ(shadow.tallyMediaApplicationCode(), u"from-host");

  // The host still answers "from-host" here, so the result shows which of two available codes is
  // preferred.
  defaults().setObject(String(u"from-connect"), RUVShadow::kTallyAppIdKey);
  shadow.loadDataFromDelegate();
  EXPECT_EQ(shadow.tallyMediaApplicationCode(), u"from-connect");
}

}  // namespace
