// Where the executable sends a URL that leaves the client: a record file when one is given
// (nothing opened), the desktop's handler with a window, nowhere without one.
#include "app/ExternalLinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "tests/support/TempDir.h"

namespace {

using platform::String;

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
  EXPECT_TRUE(recorded(u"http://example.test/a?b=1"));
  EXPECT_TRUE(recorded(u"mailto:someone@example.test"));
  EXPECT_TRUE(launched.empty());
  const auto text = platform::readFileContents(file);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text->begin(), text->end()),
            "http://example.test/a?b=1\nmailto:someone@example.test\n");

  // A record that cannot be written says no.
  const auto unwritable =
      ombrixapp::externalLinkHandler(launcher, dir.path() / "no" / "such", clock);
  EXPECT_FALSE(unwritable(u"http://example.test/"));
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
  EXPECT_TRUE(desktop(u"https://example.test/store"));
  clock.advance(ombrixapp::kExternalLinkInterval);
  EXPECT_TRUE(desktop(u"MAILTO:someone@example.test"));
  clock.advance(ombrixapp::kExternalLinkInterval);
  takes = false;
  EXPECT_FALSE(desktop(u"http://example.test/app"));
  clock.advance(ombrixapp::kExternalLinkInterval);
  // A page or an ad never gets the desktop to open a local file, a share or another program,
  // to attach a file to a mail (however the parameter is spelled or escaped), or to take a
  // payload for an address.
  const std::u16string longBody = u"mailto:a@example.test?body=" + std::u16string(3000, u'x');
  for (const char16_t* refused :
       {u"file:///etc/passwd", u"FILE:///tmp/x.desktop", u"smb://host/share",
        u"itms://example.test/app", u"javascript:alert(1)", u"no address",
        u"mailto:a@example.test?attach=/etc/passwd",
        u"mailto:a@example.test?subject=hi&ATTACHMENT=%2Fetc%2Fpasswd",
        u"mailto:a@example.test?body=x;Attach=/etc/passwd",
        u"mailto:a@example.test?%61ttach=/etc/passwd",
        u"mailto:a@example.test?subject=hi%26attach%3D/etc/passwd",
        u"mailto:a@example.test?subject=hi%2526%2561ttachment%253D/etc/passwd",
        u"mailto:a@example.test?+attach=/etc/passwd", longBody.c_str()})
    EXPECT_FALSE(desktop(refused)) << platform::toUtf8(refused);
  EXPECT_EQ(launched,
            (std::vector<String>{u"https://example.test/store", u"MAILTO:someone@example.test",
                                 u"http://example.test/app"}));

  const auto headless = ombrixapp::externalLinkHandler(nullptr, std::nullopt, clock);
  EXPECT_FALSE(headless(u"https://example.test/store"));
}

// A script asking for link after link gets two at once, then one a second: the desktop is not
// flooded with windows, and a mail that only mentions attaching still goes.
TEST(ExternalLinksTest, LinksOpenAtAPaceAndAMailMayMentionAttaching) {
  std::vector<String> launched;
  platform::ManualClock clock;
  const auto desktop = ombrixapp::externalLinkHandler(
      [&](const String& url, std::string&) {
        launched.push_back(url);
        return true;
      },
      std::nullopt, clock);
  const String mail = u"mailto:a@example.test?subject=see%20attached&body=attachments%20follow";
  int opened = 0;
  for (int i = 0; i < 50; ++i) opened += desktop(mail) ? 1 : 0;
  EXPECT_EQ(opened, 2);
  clock.advance(ombrixapp::kExternalLinkInterval / 2);
  EXPECT_FALSE(desktop(mail));
  clock.advance(ombrixapp::kExternalLinkInterval / 2);
  EXPECT_TRUE(desktop(mail));
  EXPECT_FALSE(desktop(mail));
  // A refused link takes nothing from the pace.
  clock.advance(10 * ombrixapp::kExternalLinkInterval);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(desktop(u"mailto:a@example.test?attach=/etc/passwd"));
  EXPECT_TRUE(desktop(u"https://example.test/"));
  EXPECT_TRUE(desktop(u"https://example.test/"));
  EXPECT_EQ(launched.size(), 5u);
  EXPECT_EQ(launched.front(), mail);
}

}  // namespace
