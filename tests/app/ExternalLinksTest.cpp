// Where the executable sends a URL that leaves the client: a record file when one is given
// (nothing opened), the desktop's handler with a window, nowhere without one; and what the
// gate lets through: which links, how many at once, and an SDK's only on a person's tap of its
// content.
#include "tests/support/TestPrelude.h"

#include "app/ExternalLinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Ads/AdLinkSources.h"
#include "KestrelWirelessLib/KWLinkSource.h"
#include "VazavuDeruded/Core/RUVLinkSource.h"
#include "analytics/Plexa/PlexaLinkSource.h"
#include "analytics/Vantage/VantageLinkSource.h"
#include "ardent/ArdentLinkSource.h"
#include "core/orbis/OBLinkSource.h"
#include "halcyon/HCLinkSource.h"
#include "offerwalls/HappyRewards/HRLinkSource.h"
#include "offerwalls/StarPoints/SPLinkSource.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"

namespace {

using platform::LinkSource;
using platform::Rect;
using platform::String;

// The client's own screens.
constexpr LinkSource kOwn = LinkSource::ClientScreens;

// A desktop that takes every link it is handed, and keeps them.
platform::Application::OpenURLHandler recordingDesktop(std::vector<String>& launched,
                                                       platform::Clock& clock) {
  return ombrixapp::externalLinkHandler(
      [&launched](const String& url, std::string&) {
        launched.push_back(url);
        return true;
      },
      std::nullopt, clock);
}

// The handler runs on the main thread, its pace and the touches on the main loop's manual
// clock. The window shows a Kestrel ad with a button in it, an Ardent banner and a view of the
// client's own.
class ExternalLinksTest : public ::testing::Test {
 protected:
  ExternalLinksTest() {
    window->makeKeyAndVisible();
    ad->setLinkSource(ombrix::kestrelLinkSource());
    ad->addSubview(adButton);
    banner->setLinkSource(ombrix::ardentLinkSource());
    for (const auto& view : {ad, banner, own}) window->addSubview(view);
  }

  testsupport::UiTestEnvironment env;
  platform::ManualClock& clock = *env.clock;
  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
  std::shared_ptr<platform::View> ad = std::make_shared<platform::View>(Rect(0, 0, 320, 50));
  std::shared_ptr<platform::View> adButton =
      std::make_shared<platform::View>(Rect(250, 10, 60, 30));
  std::shared_ptr<platform::View> banner = std::make_shared<platform::View>(Rect(0, 430, 320, 50));
  std::shared_ptr<platform::View> own = std::make_shared<platform::View>(Rect(0, 100, 320, 300));
  // Points on each (the button's inside the ad).
  static constexpr platform::Point kOnAd{20, 20}, kOnAdButton{270, 25}, kOnBanner{160, 450},
      kOnOwn{160, 200};
};

TEST_F(ExternalLinksTest, ARecordFileTakesTheURLsAndNothingIsOpened) {
  testsupport::TempDir dir;
  const std::filesystem::path file = dir.path() / "opened.txt";
  std::vector<String> launched;
  const auto launcher = [&](const String& url, std::string&) {
    launched.push_back(url);
    return true;
  };
  const auto recorded = ombrixapp::externalLinkHandler(launcher, file, clock);
  EXPECT_TRUE(recorded(u"http://example.test/a?b=1", kOwn));
  EXPECT_TRUE(recorded(u"mailto:someone@example.test", kOwn));
  EXPECT_TRUE(launched.empty());
  const auto text = platform::readFileContents(file);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text->begin(), text->end()),
            "http://example.test/a?b=1\nmailto:someone@example.test\n");

  // A record that cannot be written says no.
  const auto unwritable =
      ombrixapp::externalLinkHandler(launcher, dir.path() / "no" / "such", clock);
  EXPECT_FALSE(unwritable(u"http://example.test/", kOwn));
  EXPECT_TRUE(launched.empty());
}

TEST_F(ExternalLinksTest, TheDesktopOpensWhatItCanAndHeadlessOpensNothing) {
  std::vector<String> launched;
  bool takes = true;
  const auto desktop = ombrixapp::externalLinkHandler(
      [&](const String& url, std::string& error) {
        launched.push_back(url);
        if (!takes) error = "no handler";
        return takes;
      },
      std::nullopt, clock);
  EXPECT_TRUE(desktop(u"https://example.test/store", kOwn));
  clock.advance(ombrixapp::kExternalLinkInterval);
  EXPECT_TRUE(desktop(u"MAILTO:someone@example.test", kOwn));
  clock.advance(ombrixapp::kExternalLinkInterval);
  takes = false;
  EXPECT_FALSE(desktop(u"http://example.test/app", kOwn));
  clock.advance(ombrixapp::kExternalLinkInterval);
  // A page or an ad never gets the desktop to open a local file, a share or another program,
  // or to take a payload for an address (mails: the table below).
  const std::u16string longBody = u"mailto:a@example.test?body=" + std::u16string(3000, u'x');
  for (const char16_t* refused :
       {u"file:///etc/passwd", u"FILE:///tmp/x.desktop", u"smb://host/share",
        u"itms://example.test/app", u"javascript:alert(1)", u"no address",
        u"mailto:a@example.test?attach=/etc/passwd", longBody.c_str()})
    EXPECT_FALSE(desktop(refused, kOwn)) << platform::toUtf8(refused);
  EXPECT_EQ(launched,
            (std::vector<String>{u"https://example.test/store", u"MAILTO:someone@example.test",
                                 u"http://example.test/app"}));

  const auto headless = ombrixapp::externalLinkHandler(nullptr, std::nullopt, clock);
  EXPECT_FALSE(headless(u"https://example.test/store", kOwn));
}

// A script asking for link after link gets two at once, then one a second: the desktop is not
// flooded with windows, and a mail that only mentions attaching still goes.
TEST_F(ExternalLinksTest, LinksOpenAtAPaceAndAMailMayMentionAttaching) {
  std::vector<String> launched;
  const auto desktop = recordingDesktop(launched, clock);
  const String mail = u"mailto:a@example.test?subject=see%20attached&body=attachments%20follow";
  int opened = 0;
  for (int i = 0; i < 50; ++i) opened += desktop(mail, kOwn) ? 1 : 0;
  EXPECT_EQ(opened, 2);
  clock.advance(ombrixapp::kExternalLinkInterval / 2);
  EXPECT_FALSE(desktop(mail, kOwn));
  clock.advance(ombrixapp::kExternalLinkInterval / 2);
  EXPECT_TRUE(desktop(mail, kOwn));
  EXPECT_FALSE(desktop(mail, kOwn));
  // A refused link takes nothing from the pace.
  clock.advance(10 * ombrixapp::kExternalLinkInterval);
  for (int i = 0; i < 10; ++i)
    EXPECT_FALSE(desktop(u"mailto:a@example.test?attach=/etc/passwd", kOwn));
  EXPECT_TRUE(desktop(u"https://example.test/", kOwn));
  EXPECT_TRUE(desktop(u"https://example.test/", kOwn));
  EXPECT_EQ(launched.size(), 5u);
  EXPECT_EQ(launched.front(), mail);
}

// An SDK opens a link only on a person's tap of its content (its view, or one inside it): one
// link a tap, and never by itself, nor on a press held, a drag, a tap of its close control or of
// someone else's view, nor from a timer it set before the tap. A network step the tap started
// keeps the grant past the tap's own time. A flood of links refused makes one log line.
TEST_F(ExternalLinksTest, AnSdkOpensOneLinkForEachTapOfItsContent) {
  std::vector<String> launched;
  const auto desktop = recordingDesktop(launched, clock);
  const String link = u"https://example.test/offer";
  const auto ask = [&] { return desktop(link, ombrix::kestrelLinkSource()); };
  auto close = std::make_shared<platform::View>(Rect(100, 0, 20, 20));
  close->setOpensNoLinks(true);
  ad->addSubview(close);
  constexpr platform::Point kOnClose{110, 10}, kAcrossAd{90, 20};
  constexpr double kTime = ombrixapp::kExternalLinkTouchWindow;

  testsupport::ConsoleCapture console;
  int opened = 0;
  for (int i = 0; i < 50; ++i) opened += ask() ? 1 : 0;
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(console.lines().size(), 1u);
  EXPECT_TRUE(console.contains("not opened: https://example.test (from kestrel)"));

  const struct Case {
    const char* what;
    std::function<std::vector<bool>()> run;  // the input, then what each link asked gets
    std::vector<bool> opens;
  } cases[] = {
      {"a press held",
       [&] {
         const auto touch = window->touchDown(kOnAd);
         const bool result = ask();
         window->touchCancel(touch);
         return std::vector{result};
       },
       {false}},
      {"a release of a touch begun on the client's view",
       [&] {
         const auto touch = window->touchDown(kOnOwn);
         window->touchMove(touch, kOnAd);
         window->touchUp(touch, kOnAd);
         return std::vector{ask()};
       },
       {false}},
      {"a drag across the ad, back where it began",
       [&] {
         const auto touch = window->touchDown(kOnAd);
         window->touchMove(touch, kAcrossAd);
         window->touchUp(touch, kOnAd);
         return std::vector{ask()};
       },
       {false}},
      {"a tap of its close control",
       [&] {
         EXPECT_EQ(window->tap(kOnClose), close.get());
         return std::vector{ask()};
       },
       {false}},
      {"a tap of another SDK's banner",
       [&] {
         window->tap(kOnBanner);
         return std::vector{ask(), desktop(link, ombrix::ardentLinkSource())};
       },
       {false, true}},
      {"a timer set before the tap, then the tap's own link",
       [&] {
         bool fromTimer = true;
         platform::RunLoop::main().addTimer(1, [&] { fromTimer = ask(); });
         env.advance(0.5);
         window->tap(kOnAd);
         env.advance(1);
         return std::vector{fromTimer, ask()};
       },
       {false, true}},
      {"a tap of its button, then two links",
       [&] {
         window->tap(kOnAdButton);
         env.advance(kTime / 2);
         return std::vector{ask(), ask()};
       },
       {true, false}},
      {"a tap, then a link past its time",
       [&] {
         window->tap(kOnAd);
         env.advance(kTime + 0.01);
         return std::vector{ask()};
       },
       {false}},
      {"a tap whose network step outlasts its time, and then the step's end",
       [&] {
         window->tap(kOnAd);
         platform::Application::LinkGrantHold step =
             platform::Application::shared().holdLinkGrant(ombrix::kestrelLinkSource());
         env.advance(3 * kTime);
         const bool whileHeld = ask();
         window->tap(kOnAd);
         step = platform::Application::shared().holdLinkGrant(ombrix::kestrelLinkSource());
         env.advance(3 * kTime);
         step.release();
         return std::vector{whileHeld, ask()};
       },
       {true, false}},
      {"a long press released where it began, the ad leaving its window on it",
       [&] {
         const auto touch = window->touchDown(kOnAd);
         env.advance(3 * kTime);
         window->touchUp(touch, kOnAd);
         ad->removeFromSuperview();
         const bool result = ask();
         window->addSubview(ad);
         return std::vector{result};
       },
       {true}},
  };
  for (const Case& c : cases) {
    // Whatever the case before granted is over, and the pace full again.
    env.advance(2 * kTime);
    EXPECT_EQ(c.run(), c.opens) << c.what;
  }
  // The client's own screens and the network's pages need no tap.
  EXPECT_TRUE(desktop(link, LinkSource::ClientScreens));
  EXPECT_TRUE(desktop(link, LinkSource::ClientPages));
}

// Every source the client has, by the name its log lines give it, and whether its links need a
// tap; each keeps the same pace. A source the application never gave terms opens nothing.
TEST_F(ExternalLinksTest, EverySourceHasItsNameTouchRuleAndPace) {
  std::vector<String> launched;
  const auto desktop = recordingDesktop(launched, clock);
  const struct {
    LinkSource source;
    const char16_t* name;
    bool needsTouch;
  } sources[] = {
      {LinkSource::ClientScreens, u"client", false},
      {LinkSource::ClientPages, u"pages", false},
      {ombrix::kestrelMarkupLinkSource(), u"kestrel-markup", true},
      {ombrix::plexaMarkupLinkSource(), u"plexa-markup", true},
      {ombrix::ardentLinkSource(), u"ardent", true},
      {ombrix::happyRewardsLinkSource(), u"happyrewards", true},
      {ombrix::halcyonLinkSource(), u"halcyon", true},
      {ombrix::kestrelLinkSource(), u"kestrel", true},
      {ombrix::orbisLinkSource(), u"orbis", true},
      {ombrix::plexaLinkSource(), u"plexa", true},
      {ombrix::rezizaLinkSource(), u"reziza", true},
      {ombrix::starPointsLinkSource(), u"starpoints", true},
      {ombrix::vantageLinkSource(), u"vantage", true},
      {ombrix::vazavuLinkSource(), u"vazavu", true},
      {ombrix::zorvoLinkSource(), u"zorvo", true},
  };
  const std::vector<LinkSource> sdks = ombrixapp::sdkLinkSources();
  EXPECT_EQ(sdks.size() + 2, std::size(sources));
  for (const auto& s : sources) {
    const std::string name = platform::toUtf8(s.name);
    EXPECT_EQ(platform::linkSourceName(s.source), s.name);
    EXPECT_EQ(platform::linkSourceTerms(s.source),
              (platform::LinkSourceTerms{.needsTouch = s.needsTouch,
                                         .burst = ombrixapp::kExternalLinkBurst,
                                         .interval = ombrixapp::kExternalLinkInterval}))
        << name;
    EXPECT_EQ(std::ranges::count(sdks, s.source), s.needsTouch ? 1 : 0) << name;
  }

  static const LinkSource unknown = platform::addLinkSource(u"test-without-terms");
  testsupport::ConsoleCapture console;
  EXPECT_FALSE(desktop(u"https://example.test/", unknown));
  ASSERT_EQ(console.lines().size(), 1u);
  EXPECT_NE(console.lines()[0].find("its source has no terms, not opened: https://example.test "
                                    "(from test-without-terms)"),
            std::string::npos)
      << console.lines()[0];
  EXPECT_TRUE(launched.empty());
}

// One line a minute for each source at most, the next saying how many went unsaid; another
// source's refusals are told apart.
TEST_F(ExternalLinksTest, RefusedLinksAreLoggedOnceABurst) {
  std::vector<String> launched;
  const auto desktop = recordingDesktop(launched, clock);
  testsupport::ConsoleCapture console;
  for (int i = 0; i < 50; ++i)
    desktop(u"https://ads.example.test/x?id=secret", ombrix::plexaLinkSource());
  for (int i = 0; i < 10; ++i) desktop(u"file:///etc/passwd", LinkSource::ClientPages);
  env.advance(ombrixapp::kExternalLinkRefusalLogInterval / 2);
  desktop(u"https://ads.example.test/x", ombrix::plexaLinkSource());
  const std::vector<std::string> burst = console.lines();
  ASSERT_EQ(burst.size(), 2u);
  EXPECT_NE(burst[0].find("(from plexa)"), std::string::npos) << burst[0];
  EXPECT_NE(burst[1].find("not a web or mail address, not opened: file: (from pages)"),
            std::string::npos)
      << burst[1];
  for (const std::string& line : burst) EXPECT_EQ(line.find("secret"), std::string::npos);

  env.advance(ombrixapp::kExternalLinkRefusalLogInterval / 2);
  desktop(u"https://ads.example.test/x", ombrix::plexaLinkSource());
  ASSERT_EQ(console.lines().size(), 3u);
  EXPECT_NE(console.lines()[2].find("(from plexa; 50 more refused from it since)"),
            std::string::npos)
      << console.lines()[2];
  EXPECT_TRUE(launched.empty());
}

// Each source keeps its own pace: the network's pages flooding the desktop use up their own
// openings, never those of the client's own screens, nor an SDK's a person just touched.
TEST_F(ExternalLinksTest, EachSourceHasAPaceOfItsOwn) {
  std::vector<String> launched;
  const auto desktop = recordingDesktop(launched, clock);
  const String link = u"https://example.test/offer";
  int flooded = 0;
  for (int i = 0; i < 50; ++i) flooded += desktop(link, LinkSource::ClientPages) ? 1 : 0;
  EXPECT_EQ(flooded, 2);
  const LinkSource kPages = LinkSource::ClientPages, kAd = ombrix::kestrelLinkSource();
  const struct Step {
    double wait;  // in intervals, before the link
    LinkSource source;
    bool opens;
  } steps[] = {
      // Our own screens, and an ad tapped, while the pages' flood goes on.
      {0, kOwn, true},
      {0, kOwn, true},
      {0, kOwn, false},
      {0, kAd, true},
      {0, kPages, false},
      // An interval on: each source has one more.
      {1, kPages, true},
      {0, kPages, false},
      {0, kOwn, true},
      {0, kOwn, false},
      {0, kAd, true},
      {0, kAd, true},
      {0, kAd, false},
      {0.5, kPages, false},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    env.advance(steps[i].wait * ombrixapp::kExternalLinkInterval);
    if (steps[i].source == kAd) window->tap(kOnAd);
    EXPECT_EQ(desktop(link, steps[i].source), steps[i].opens)
        << "step " << i << ": " << platform::toUtf8(platform::linkSourceName(steps[i].source));
  }
  EXPECT_EQ(launched.size(), 2u + 7u);
}

// A mail link names its addressees, subject and text and nothing more, read as a mail composer
// reads it: the names decoded once, the values never looked into. The share mails the SDKs build
// (escaped links with '&' and '=' in their text) go as built.
TEST(ExternalLinkRefusalTest, AMailCarriesOnlyToCcBccSubjectAndBody) {
  struct Case {
    const char16_t* url;
    bool opens;
  };
  const Case cases[] = {
      {u"mailto:a@example.test", true},
      {u"MAILTO:a@example.test?Subject=hi&BODY=there&To=b@example.test&cc=c@x.test&bcc=d@x.test",
       true},
      {u"mailto:?to=&subject=&body=", true},
      {u"mailto:a@example.test?body", true},
      {u"mailto:a@example.test?subject=hi&", true},
      // Escaped separators are text of their value, never a header of their own.
      {u"mailto:a@example.test?subject=hi%26attach%3D/etc/passwd", true},
      {u"mailto:a@example.test?subject=hi%2526%2561ttachment%253D/etc/passwd", true},
      {u"mailto:a@example.test?body=see;you%20soon", true},
      {u"mailto:a@example.test?subject=see%20attached&body=attachments%20follow", true},
      // The SDKs' share mails.
      {u"mailto:?subject=A%26B%3DC%3F%23D&body=http://media.ardent.invalid/page%3Fx%3D1", true},
      {u"mailto:?to=&subject=Requested%20Link&body=Click%20this%20link%20and%20complete%20the%20"
       u"offer%20to%20earn%20more%20Stars:%0A%0ACaf%C3%A9%20Quest%0Ahttp://o.invalid/1?a=b%26c=d",
       true},
      {u"mailto:?subject=a%20b&body=Earn%20your%205%20Gems%20now%0Aa%20b%0A%3Ca%20href%3D'"
       u"http%3A%2F%2Fx%2Einvalid%2Fo%3Fa%3D1%26b%3D2'%3Ehttp%3A%2F%2Fx%2Einvalid%2Fo%3C%2Fa%3E",
       true},
      {u"mailto://help@x.invalid?subject=Reziza%20offer:%20P%201&body="
       u"%0A////////////Begin%20Offer%20Status%20Info/////////////%0A//////SNUSERID:01%0A",
       true},
      // Any other header, however spelled or escaped, refuses the link whole.
      {u"mailto:a@example.test?attach=/etc/passwd", false},
      {u"mailto:a@example.test?subject=hi&ATTACHMENT=%2Fetc%2Fpasswd", false},
      {u"mailto:a@example.test?body=x;Attach=/etc/passwd", false},
      {u"mailto:a@example.test?%61ttach=/etc/passwd", false},
      {u"mailto:a@example.test?+attach=/etc/passwd", false},
      {u"mailto:a@example.test?attach", false},
      {u"mailto:a@example.test?x-mailer=1", false},
      {u"mailto:a@example.test?In-Reply-To=%3Cid%3E", false},
      {u"mailto:a@example.test?from=boss@example.test", false},
      {u"mailto:a@example.test?%74o=b@example.test", true},
      {u"mailto:a@example.test?%2574o=b@example.test", false},
      {u"mailto:a@example.test?to%26attach=/etc/passwd", false},
      {u"mailto:a@example.test?%20to=b@example.test", false},
      {u"mailto:a@example.test?body=x#&attach=/etc/passwd", false},
      {u"mailto:a@example.test%3Fattach=/etc/passwd", false},
      // A share mail built without escaping its link's '&' carries the link's parameters as
      // headers of its own.
      {u"mailto:?to=&subject=Requested%20Link&body=http://o.invalid/1?a=b&c=d", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(!ombrixapp::externalLinkRefusal(c.url), c.opens) << platform::toUtf8(c.url);
}

}  // namespace
