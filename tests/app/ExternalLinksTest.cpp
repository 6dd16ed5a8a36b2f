// Where the executable sends a URL that leaves the client: a record file when one is given
// (nothing opened), the desktop's handler with a window, nowhere without one.
#include "app/ExternalLinks.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "tests/support/TempDir.h"

namespace {

using platform::String;

// The client's own pages and screens.
constexpr platform::StringView kOwn = platform::Application::kClientLinkSource;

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

TEST(ExternalLinksTest, ARecordFileTakesTheURLsAndNothingIsOpened) {
  testsupport::TempDir dir;
  const std::filesystem::path file = dir.path() / "opened.txt";
  std::vector<String> launched;
  const auto launcher = [&](const String& url, std::string&) {
    launched.push_back(url);
    return true;
  };
  platform::ManualClock clock;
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

TEST(ExternalLinksTest, TheDesktopOpensWhatItCanAndHeadlessOpensNothing) {
  std::vector<String> launched;
  bool takes = true;
  platform::ManualClock clock;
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
TEST(ExternalLinksTest, LinksOpenAtAPaceAndAMailMayMentionAttaching) {
  std::vector<String> launched;
  platform::ManualClock clock;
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

// Each source keeps its own pace: an ad script flooding the desktop uses up its own openings,
// never those a person's tap on our page needs, nor another SDK's.
TEST(ExternalLinksTest, EachSourceHasAPaceOfItsOwn) {
  std::vector<String> launched;
  platform::ManualClock clock;
  const auto desktop = recordingDesktop(launched, clock);
  const String link = u"https://example.test/offer";
  int flooded = 0;
  for (int i = 0; i < 50; ++i) flooded += desktop(link, u"halcyon") ? 1 : 0;
  EXPECT_EQ(flooded, 2);
  const struct Step {
    double wait;  // in intervals, before the link
    const char16_t* source;
    bool opens;
  } steps[] = {
      // A person's taps on our page, and another SDK's link, while the flood goes on.
      {0, kOwn.data(), true},
      {0, kOwn.data(), true},
      {0, kOwn.data(), false},
      {0, u"kestrel", true},
      {0, u"halcyon", false},
      // An interval on: each source has one more.
      {1, u"halcyon", true},
      {0, u"halcyon", false},
      {0, kOwn.data(), true},
      {0, kOwn.data(), false},
      {0, u"kestrel", true},
      {0, u"kestrel", true},
      {0, u"kestrel", false},
      {0.5, u"halcyon", false},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    clock.advance(steps[i].wait * ombrixapp::kExternalLinkInterval);
    EXPECT_EQ(desktop(link, steps[i].source), steps[i].opens)
        << "step " << i << ": " << platform::toUtf8(steps[i].source);
  }
  EXPECT_EQ(launched.size(), 2u + 7u);
}

// A mail link names its addressees, subject and text and nothing more, read as a mail composer
// reads it: the names decoded once, the values never looked into. The share mails the SDKs build
// (escaped links with '&' and '=' in their text) go as built.
TEST(ExternalLinksTest, AMailCarriesOnlyToCcBccSubjectAndBody) {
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
