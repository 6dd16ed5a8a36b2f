// Calendar time in the local zone, file times, and the device's white-space set.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/LocalTime.h"
#include "platform/foundation/String.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

// Switches the process's time zone for one scope and puts the earlier TZ back afterwards,
// unsetting it if there was none. tzset follows each change so that the C library takes up the new
// value.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // Copied into a string, because the setenv below may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (previous_)
      ::setenv("TZ", previous_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST(LocalTime, FollowsTheZone) {
  {
    ZoneScope zone("UTC0");
    EXPECT_EQ(secondsFromLocalDateTime({1980, 1, 1, 0, 0, 0}), 315532800.0);
  }
  ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // Midnight one hour east of UTC is 23:00 UTC of the day before, hence 3600 seconds less.
  EXPECT_EQ(secondsFromLocalDateTime({1980, 1, 1, 0, 0, 0}), 315532800.0 - 3600);
  const double summer = *secondsFromLocalDateTime({2021, 6, 15, 13, 45, 22});
  EXPECT_EQ(localDateTime(summer), (LocalDateTime{2021, 6, 15, 13, 45, 22}));
  EXPECT_EQ(summer, 1623757522.0);  // 11:45:22 UTC, in summer time
  // Month 13 is refused, not carried over into January of the next year.
  EXPECT_FALSE(secondsFromLocalDateTime({2021, 13, 1, 0, 0, 0}));
  EXPECT_FALSE(localDateTime(1e300));
}

TEST(FileTimes, ReadAndSet) {
  testsupport::TempDir dir;
  const auto file = dir.path() / "f";
  EXPECT_FALSE(fileModificationTime(file));
  EXPECT_FALSE(setFileModificationTime(file, 1000));
  std::ofstream(file) << "x";
  // A quarter second is exact in binary, so the time read back can be compared for equality.
  ASSERT_TRUE(setFileModificationTime(file, 1623757522.25));
  EXPECT_EQ(fileModificationTime(file), 1623757522.25);
}

TEST(WhiteSpace, TheDeviceSet) {
  // The range includes the literal's terminating NUL, which the check on c skips.
  for (char16_t c : u"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000")
    if (c) {
      EXPECT_TRUE(isWhitespaceOrNewline(c)) << int(c);
    }
  for (char16_t c : u"a\u0008\u000E\u200B\uFEFF\u0084")
    if (c) {
      EXPECT_FALSE(isWhitespaceOrNewline(c)) << int(c);
    }
  EXPECT_EQ(trimWhitespaceAndNewlines(u"\u00A0 a b\u2028\n"), u"a b");
  EXPECT_EQ(trimWhitespaceAndNewlines(u" \u3000 "), u"");
}

}  // namespace
}  // namespace platform
