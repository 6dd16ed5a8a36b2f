// The HappyRewards SDK object: its helpers, the configuration request and the windows it
// opens, the blocking JSON requests, e-mailing an offer and the install reports, against a
// loopback API server.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "offerwalls/HappyRewards/HRAdvertising.h"
#include "offerwalls/HappyRewards/HRErrorViewController.h"
#include "offerwalls/HappyRewards/HRPaymentController.h"
#include "offerwalls/HappyRewards/HRReachability.h"
#include "platform/ui/Application.h"
#include "tests/offerwalls/HRTestSupport.h"

namespace ombrix {
namespace {

using platform::String;
using platform::Value;
using testsupport::HttpReply;

// Runs without the fixture, so the helpers called here have to work with no server, window, bundle
// or device set up.
TEST(HappyRewardsHelpersTest, UrlEncodeColorForHexAndBase64) {
  // Nothing for a text outside ASCII.
  const std::pair<String, std::optional<String>> escapes[] = {
      {u"a b&c", u"a%20b%26c"},
      {u"x-y:z", u"x%2Dy%3Az"},
      {u"\u00e9", std::nullopt},
      {u"ab\u00e9", std::nullopt},
      {u"%'\"?=+<>;", u"%25%27%22%3F%3D%2B%3C%3E%3B"},
      {u"a.b_c~d/e", u"a.b_c~d/e"},
  };
  // Both classes have their own urlEncode, and one table holds them to the same answers. The
  // hyphen is escaped while the dot, underscore, tilde and slash pass through; the expected URLs
  // and form bodies further down depend on that.
  for (const auto& [text, want] : escapes) {
    EXPECT_EQ(HappyRewards::urlEncode(text), want) << platform::toUtf8(text);
    EXPECT_EQ(HRAdvertising::urlEncode(text), want) << platform::toUtf8(text);
  }

  const platform::Color colour = HappyRewards::colorForHex(u"#1a2B3c");
  // Each pair of hex digits is one channel over 255, in either letter case: 1a is 26, so red is
  // about 0.102. The tolerance only absorbs float rounding.
  EXPECT_NEAR(colour.redComponent(), 0x1A / 255.0f, 1e-6);
  EXPECT_NEAR(colour.greenComponent(), 0x2B / 255.0f, 1e-6);
  EXPECT_NEAR(colour.blueComponent(), 0x3C / 255.0f, 1e-6);
  // The hash is optional and surrounding white space is dropped, so both spellings must give
  // exactly the colour above.
  for (const char16_t* same : {u"1A2B3C", u" #1A2B3C\n"}) {
    EXPECT_EQ(HappyRewards::colorForHex(same), colour) << platform::toUtf8(same);
  }
  // Exactly six digits have to remain once the hash is gone. Five, seven or none give black
  // instead of a partly read colour.
  for (const char16_t* black : {u"#12345", u"12345", u"#1234567", u""}) {
    EXPECT_EQ(HappyRewards::colorForHex(black), platform::Color::black())
        << platform::toUtf8(black);
  }
  // A pair that is not hexadecimal counts as 0.
  EXPECT_NEAR(HappyRewards::colorForHex(u"ZZ0000").redComponent(), 0, 1e-6);

  // The array has no terminating zero, so the length argument alone decides how much is read.
  // Three bytes fill one group of four characters, one byte needs two padding signs, and four
  // bytes start a second padded group.
  const uint8_t abc[] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(HappyRewards::base64Encode(abc, 3), u"YWJj");
  EXPECT_EQ(HappyRewards::base64Encode(abc, 1), u"YQ==");
  EXPECT_EQ(HappyRewards::base64Encode(abc, 4), u"YWJjZA==");
  EXPECT_EQ(HappyRewards::base64Encode(abc, 0), u"");
}

class HappyRewardsTest : public HRTest {
 protected:
  // The extra text goes in just before the closing brace, so it must begin with a comma to keep
  // the JSON valid. The enabled flags mix "0", "1" and an empty string, and there is no in-app
  // URL; the configuration test checks both.
  static std::string configReply(const std::string& extra = "") {
    return R"({"succ":"1","currency_name":"Gems","currency_color":"#FF0000",)"
           R"("apps_enabled":"0","offers_enabled":"1","direct_enabled":"","inapp_enabled":"1",)"
           R"("default_tab":"inapp","status_url":"http://status.invalid/s",)"
           R"("user_agent":"HR-UA","offer_tab_titles":["All"],"offer_tab_urls":[])" +
           extra + "}";
  }
  // The window on the root view: the navigation controller's first screen.
  platform::ViewController* presented() const {
    // There may be no root controller yet, which counts as nothing presented. The pointer is
    // borrowed from the root controller, so use it at once and don't keep it across a dismissal.
    const auto& root = HappyRewards::shared().rootController();
    return root ? root->modalViewController().get() : nullptr;
  }
  // The texts in angle brackets can't be mistaken for a real message. They show in a failed
  // comparison whether no filled navigation controller was up or its first screen was something
  // other than an error.
  String errorText() const {
    auto* navigation = dynamic_cast<HRNavigationController*>(presented());
    if (!navigation || navigation->viewControllers().empty()) return u"<none>";
    auto* error = dynamic_cast<HRErrorViewController*>(navigation->viewControllers()[0].get());
    return error ? error->message() : u"<not an error>";
  }
};

TEST_F(HappyRewardsTest, TheConfigurationURLCarriesTheUserAndTheDevice) {
  HappyRewards& sdk = HappyRewards::shared();
  sdk.setKey(u"K&1");
  sdk.setUID(u"42");
  // The values come from what the fixture set up: CH is the country part of de_CH, the version
  // 1.0-b is read from the written Info.plist and has its hyphen escaped, and the space in the
  // system name becomes %20.
  EXPECT_EQ(platform::toUtf8(sdk.configURL()),
            apiPrefix() +
                "/iphone/config?uid=42&key=K&1&ver=9&uuid=dev-1&locale=CH&app_ver=1.0%2Db"
                "&bundle=com.ombrix.client&model=iPhone&sys_name=iPhone%20OS&sys_ver=3.1.3");
  // Age and sex are appended at the end once they are set. The full comparison above shows that
  // neither parameter appears before that.
  sdk.setAge(u"30");
  sdk.setSex(u"f");
  EXPECT_TRUE(platform::toUtf8(sdk.configURL()).ends_with("&sys_ver=3.1.3&age=30&sex=f"));
}

TEST_F(HappyRewardsTest, ASuccessfulReplyConfiguresAndPresentsThePaymentWindow) {
  server.route("/iphone/config", HttpReply::ok(configReply(), "application/json"));
  HappyRewards& sdk = HappyRewards::shared();
  sdk.setKey(u"KEY");
  sdk.displayPaymentWindow();
  // The request runs in the background, so loading is already true when the call returns. It turns
  // false only while pumpUntil lets the main thread handle the reply.
  EXPECT_TRUE(sdk.isLoading());
  sdk.displayPaymentWindow();  // ignored while loading
  ASSERT_TRUE(pumpUntil([&] { return !sdk.isLoading(); }));
  // A count of one proves that the second display call was dropped and not queued behind the
  // first.
  EXPECT_EQ(server.requestCount(), 1u);
  // No user ID was set in this test, so the device identifier dev-1 stands in for it. The 30
  // characters end right after the first letter of the key.
  EXPECT_EQ(server.requests()[0].target.substr(0, 30), "/iphone/config?uid=dev-1&key=K");

  EXPECT_EQ(sdk.currencyName(), u"Gems");
  EXPECT_EQ(sdk.currencyColor(), platform::Color::rgb(1, 0, 0));
  EXPECT_FALSE(sdk.appsTabEnabled());    // "0"
  EXPECT_TRUE(sdk.offersTabEnabled());   // "1"
  EXPECT_FALSE(sdk.directTabEnabled());  // ""
  EXPECT_TRUE(sdk.inAppTabEnabled());
  EXPECT_EQ(sdk.defaultTab(), u"inapp");
  EXPECT_EQ(sdk.userAgent(), u"HR-UA");
  EXPECT_EQ(sdk.offerTabTitles(), platform::Array{Value(u"All")});
  EXPECT_TRUE(sdk.inAppURL().empty());  // missing keys give nothing
  EXPECT_NE(dynamic_cast<HRPaymentController*>(presented()), nullptr);
  EXPECT_FALSE(sdk.isDisplayingErrorWindow());
  EXPECT_FALSE(platform::Application::shared().isNetworkActivityIndicatorVisible());
  EXPECT_EQ(platform::Application::shared().statusBarStyle(), 2);

  // Dismissing puts the status bar style back from 2 to 0 and takes the root view off its
  // superview. The root controller itself stays alive, as its view is still asked for afterwards.
  sdk.dismissWindow();
  EXPECT_EQ(platform::Application::shared().statusBarStyle(), 0);
  EXPECT_EQ(sdk.rootController()->view()->superview(), nullptr);
}

TEST_F(HappyRewardsTest, OtherRepliesShowTheErrorWindow) {
  struct Case {
    HttpReply reply;
    String text;
  };
  // The server's own message is shown only when succ is the string "2". The number 2, a body that
  // isn't JSON, a 500 status and a dropped connection all end in the general no-internet text.
  const Case cases[] = {
      {HttpReply::ok(R"({"succ":"2","message":"Come back later"})"), u"Come back later"},
      {HttpReply::ok(R"({"succ":2,"message":"numbers do not count"})"),
       HappyRewards::kNoInternetMessage},
      {HttpReply::ok("<html>garbage"), HappyRewards::kNoInternetMessage},
      {HttpReply::withStatus(500, "Server error"), HappyRewards::kNoInternetMessage},
      {HttpReply::rawBytes(""), HappyRewards::kNoInternetMessage},  // no reply at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.text));
    // Routing the path again replaces the reply of the previous case. The SDK object is shared by
    // all the cases, so each one has to end with the window dismissed before the next opens.
    server.route("/iphone/config", c.reply);
    HappyRewards& sdk = HappyRewards::shared();
    sdk.displayPaymentWindow();
    ASSERT_TRUE(pumpUntil([&] { return !sdk.isLoading(); }));
    EXPECT_EQ(errorText(), c.text);
    EXPECT_TRUE(sdk.isDisplayingErrorWindow());
    EXPECT_FALSE(platform::Application::shared().isNetworkActivityIndicatorVisible());
    sdk.dismissWindow();
  }
}

TEST_F(HappyRewardsTest, WithoutAConnectionNothingIsSentUntilItComesBack) {
  server.route("/iphone/config", HttpReply::ok(configReply()));
  reachable(false);
  HappyRewards& sdk = HappyRewards::shared();
  sdk.displayPaymentWindow();
  // The connection is checked before loading starts, so the error is up as soon as the display
  // call returns, with no pumping.
  EXPECT_FALSE(sdk.isLoading());
  EXPECT_EQ(errorText(), HappyRewards::kNoInternetMessage);
  // Drains the queued main-thread work first; otherwise a count of zero could merely mean that a
  // request had not gone out yet.
  ui.runUntilIdle();
  EXPECT_EQ(server.requestCount(), 0u);

  reachable(true);  // the notification retries the window
  // Loading is also false before the retry begins, so waiting for that alone could end too early.
  // The request count shows that the retry really happened.
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 1 && !sdk.isLoading(); }));
  EXPECT_NE(dynamic_cast<HRPaymentController*>(presented()), nullptr);
  EXPECT_FALSE(sdk.isDisplayingErrorWindow());
}

TEST_F(HappyRewardsTest, BlockingRequestsGiveTheParsedReplyOrNothing) {
  server.route("/ok", HttpReply::ok(R"([1])"));
  server.route("/missing", HttpReply::withStatus(404, R"([1])"));
  server.route("/bad", HttpReply::ok("[1"));
  const HappyRewards& sdk = HappyRewards::shared();
  // The call blocks and returns the parsed value itself, so nothing is pumped here. JSON numbers
  // arrive as doubles, hence 1.0.
  EXPECT_EQ(sdk.getRequest(platform::fromUtf8(server.url("/ok"))), Value::array({Value(1.0)}));
  // The body here is the same valid JSON as for /ok, so it is the 404 status that makes the result
  // empty. The next two cases cover a body that doesn't parse and a connection that fails.
  EXPECT_FALSE(sdk.getRequest(platform::fromUtf8(server.url("/missing"))));
  EXPECT_FALSE(sdk.getRequest(platform::fromUtf8(server.url("/bad"))));
  EXPECT_FALSE(sdk.getRequest(u"http://127.0.0.1:1/refused"));
}

TEST_F(HappyRewardsTest, SendOfferPostsTheFormAndRemembersTheAddress) {
  server.route("/iphone/email_offer",
               HttpReply::ok(R"({"succ":"1","message_title":"Sent","message_body":"Check mail"})"));
  HappyRewards& sdk = HappyRewards::shared();
  sdk.setKey(u"KEY");
  sdk.setUID(u"7");
  // The numeric ID 12.0 must appear in the form as 12, without a fraction. The accented title must
  // be sent as UTF-8 bytes, %C3%A9, although urlEncode gives nothing for such text.
  platform::Dictionary offer{{Value(u"offer_id"), Value(12.0)},
                             {Value(u"url"), Value(u"http://o.invalid/a?b=c")},
                             {Value(u"title"), Value(u"Win big \u00e9")},
                             {Value(u"offer_provider"), Value(u"P-1")}};
  sdk.sendOffer(offer, u"me@x.org");
  // sendOffer has the reply in hand when it returns, so the request, the alert and the stored
  // address can be checked without pumping.
  ASSERT_EQ(server.requestCount(), 1u);
  const auto request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.headers.get("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.body,
            "email=me@x.org&key=KEY&url=http%3A//o.invalid/a%3Fb%3Dc&uid=7&uuid=dev-1"
            "&title=Win%20big%20%C3%A9&offer_id=12&offer_provider=P%2D1");  // UTF-8 outside ASCII
  EXPECT_EQ(alerts(), std::vector<std::string>{"Sent|Check mail"});
  EXPECT_EQ(platform::UserDefaults::standardUserDefaults().stringForKey(u"HR:app_email:KEY"),
            u"me@x.org");

  // A failed send shows the fixed error text and must leave the earlier address in place. Nothing
  // dismisses the first alert, so the newest one is read from the end of the list.
  server.route("/iphone/email_offer", HttpReply::withStatus(503));
  sdk.sendOffer(offer, u"other@x.org");
  EXPECT_EQ(alerts().back(),
            "Error|Sorry we couldn't email the application. Please try again, and check your "
            "internet connection.");
  EXPECT_EQ(platform::UserDefaults::standardUserDefaults().stringForKey(u"HR:app_email:KEY"),
            u"me@x.org");
}

TEST_F(HappyRewardsTest, AnInstallIsReportedOncePerKey) {
  server.route(
      "/iphone/report_install",
      HttpReply::ok(R"({"succ":"1","message_title":"Thanks","message_body":"Installed"})"));
  HappyRewards& sdk = HappyRewards::shared();
  sdk.reportInstall(u"AD1");
  sdk.reportInstall(u"AD1");  // at the same time: one report
  // Join first, then run the main thread: a worker may queue its alert just before it ends, and
  // draining the queue earlier could miss it.
  HRThreads::joinAll();
  ui.runUntilIdle();
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/iphone/report_install?uuid=dev-1&ad_key=AD1");
  EXPECT_EQ(alerts(), std::vector<std::string>{"Thanks|Installed"});

  // A restart remembers the key; the application's own reporter honours it too.
  HappyRewards::resetForTesting();
  platform::UserDefaults::resetStandardUserDefaults();
  HappyRewards::shared().reportInstall(u"AD1");
  HRAdvertising::shared().reportInstall(u"AD1");
  // Instructions for a key that is already reported send nothing either, so the count below stays
  // at one after all three calls.
  HRAdvertising::shared().displayInstructions(u"AD1");
  HRThreads::joinAll();
  EXPECT_EQ(server.requestCount(), 1u);

  // A failed report is tried again next time.
  server.route("/iphone/report_install", HttpReply::ok(R"({"succ":"0"})"));
  // The join between the two calls matters. A second report for a key still in flight is dropped,
  // as with AD1 above, and the total would then be 2 instead of 1 + 2 = 3.
  HappyRewards::shared().reportInstall(u"AD2");
  HRThreads::joinAll();
  HappyRewards::shared().reportInstall(u"AD2");
  HRThreads::joinAll();
  EXPECT_EQ(server.requestCount(), 3u);
  EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().boolForKey(u"HR:ad_reported:AD2"));
}

// Keeps the texts in the order they arrive, so a test can check both their content and their
// sequence.
class RecordingAdvertisingDelegate : public HRAdvertisingDelegate {
 public:
  void displayInstructionsAlert(const String& text) override { texts.push_back(text); }
  std::vector<String> texts;
};

TEST_F(HappyRewardsTest, TheApplicationsReporterAsksWithTheDeviceAndShowsTheText) {
  server.route("/iphone/report_install_basic", HttpReply::ok("Danke sch\xf6n"));  // Latin-1
  server.route("/iphone/get_install_instructions", HttpReply::ok("Tap \xe2\x9c\x93"));
  HRAdvertising& ads = HRAdvertising::shared();
  ads.reportInstall();  // no default key: nothing
  ads.setDefaultAdKey(u"AD9");
  // Asking for instructions must not mark the key as reported, or the report below would never be
  // sent. The join in between fixes the order in which the two requests reach the server.
  ads.displayInstructions();
  HRThreads::joinAll();
  ads.reportInstall();
  HRThreads::joinAll();
  ui.runUntilIdle();
  ASSERT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(server.requests()[0].target,
            "/iphone/get_install_instructions?uuid=dev-1&ad_key=AD9&locale=CH&app_ver=1.0%2Db"
            "&bundle=com.ombrix.client&model=iPhone&sys_name=iPhone%20OS&sys_ver=3.1.3");
  EXPECT_EQ(server.requests()[1].path, "/iphone/report_install_basic");
  // The instructions are valid UTF-8 and come through unchanged. The lone byte F6 in the report
  // reply is not, so it is read as Latin-1 and shows up here as the UTF-8 pair C3 B6.
  EXPECT_EQ(alerts(), (std::vector<std::string>{"Instructions|Tap \xe2\x9c\x93",
                                                "Success!|Danke sch\xc3\xb6n"}));
  EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey(u"HR:ad_reported:AD9"));
}

TEST_F(HappyRewardsTest, AnEmptyReportMarksTheKeySilentlyAndADelegateTakesBothTexts) {
  RecordingAdvertisingDelegate delegate;
  HRAdvertising& ads = HRAdvertising::shared();
  ads.setDelegate(&delegate);
  server.route("/iphone/get_install_instructions", HttpReply::ok("Do this"));
  server.route("/iphone/report_install_basic", HttpReply::ok(""));
  ads.displayInstructions(u"A");
  HRThreads::joinAll();
  // Reports for different keys may run side by side, so both go out. The join that follows must
  // come before the route changes, or one of them could receive "Done" instead of the empty reply.
  ads.reportInstall(u"A");
  ads.reportInstall(u"B");
  HRThreads::joinAll();
  server.route("/iphone/report_install_basic", HttpReply::ok("Done"));
  ads.reportInstall(u"A");  // already reported
  ads.reportInstall(u"C");
  HRThreads::joinAll();
  ui.runUntilIdle();
  // One request for the instructions and one each for A, B and C; the repeated A adds none,
  // because even an empty reply marked it as reported.
  EXPECT_EQ(server.requestCount(), 4u);
  // The empty replies for A and B give the delegate no call at all. With a delegate set, no alert
  // is shown for the other two texts.
  EXPECT_EQ(delegate.texts, (std::vector<String>{u"Do this", u"Done"}));
  EXPECT_TRUE(alerts().empty());
  EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey(u"HR:ad_reported:A"));
  // The delegate is a local object while the shared reporter outlives this test body. It has to be
  // detached here, since TearDown runs only after the delegate is destroyed.
  ads.setDelegate(nullptr);
}

TEST(HRReachabilityTest, FlagsGiveTheStatus) {
  constexpr uint32_t R = kHRFlagReachable, W = kHRFlagIsWWAN, C = kHRFlagConnectionRequired,
                     T = kHRFlagConnectionOnTraffic, I = kHRFlagInterventionRequired,
                     D = kHRFlagIsDirect;
  struct Case {
    uint32_t flags;
    int network;
    int wifi;
  };
  const Case cases[] = {{R | W, 2, 0}, {R, 1, 0},     {R | C | T, 1, 0}, {R | C | T | I, 0, 0},
                        {W | T, 0, 0}, {R | D, 1, 1}, {D, 0, 0},         {R | C, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(HRReachability::HRNetworkStatusForFlags(c.flags), c.network);
    EXPECT_EQ(HRReachability::localWiFiStatusForFlags(c.flags), c.wifi);
  }
  // Each flag has a fixed place in the trace, with a dash where it is not set, and the caller's
  // text is added at the end.
  EXPECT_EQ(HRReachability::flagTrace(R | W | kHRFlagIsLocalAddress, "x"),
            u"Reachability Flag Status: WR -----l- x");
}

}  // namespace
}  // namespace ombrix
