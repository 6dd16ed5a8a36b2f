// Where the executable sends a URL that leaves the client: a record file when one is given
// (nothing opened), the desktop's handler with a window, nowhere without one.
#include "app/ExternalLinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  const auto recorded = ombrixapp::externalLinkHandler(launcher, file);
  EXPECT_TRUE(recorded(u"http://example.test/a?b=1"));
  EXPECT_TRUE(recorded(u"mailto:someone@example.test"));
  EXPECT_TRUE(launched.empty());
  const auto text = platform::readFileContents(file);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text->begin(), text->end()),
            "http://example.test/a?b=1\nmailto:someone@example.test\n");

  // A record that cannot be written says no.
  const auto unwritable = ombrixapp::externalLinkHandler(launcher, dir.path() / "no" / "such");
  EXPECT_FALSE(unwritable(u"http://example.test/"));
  EXPECT_TRUE(launched.empty());
}

TEST(ExternalLinksTest, TheDesktopOpensWhatItCanAndHeadlessOpensNothing) {
  std::vector<String> launched;
  bool takes = true;
  const auto desktop = ombrixapp::externalLinkHandler(
      [&](const String& url, std::string& error) {
        launched.push_back(url);
        if (!takes) error = "no handler";
        return takes;
      },
      std::nullopt);
  EXPECT_TRUE(desktop(u"https://example.test/store"));
  EXPECT_TRUE(desktop(u"MAILTO:someone@example.test"));
  takes = false;
  EXPECT_FALSE(desktop(u"http://example.test/app"));
  // A page or an ad never gets the desktop to open a local file, a share or another program.
  for (const char16_t* refused :
       {u"file:///etc/passwd", u"FILE:///tmp/x.desktop", u"smb://host/share",
        u"itms://example.test/app", u"javascript:alert(1)", u"no address"})
    EXPECT_FALSE(desktop(refused)) << platform::toUtf8(refused);
  EXPECT_EQ(launched,
            (std::vector<String>{u"https://example.test/store", u"MAILTO:someone@example.test",
                                 u"http://example.test/app"}));

  const auto headless = ombrixapp::externalLinkHandler(nullptr, std::nullopt);
  EXPECT_FALSE(headless(u"https://example.test/store"));
}

}  // namespace
