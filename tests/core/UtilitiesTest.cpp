/*
 * Tests digests against known values, phone number helpers against tables of numbers, and relative
 * time text against a controlled clock. The digest and phone tests pass arguments and compare
 * results, with no shared state. The time tests depend on a process-wide clock and string table,
 * which their fixture installs before each test and removes after it.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/LocalizedStrings.h"
#include "core/Utilities.h"
#include "platform/foundation/Clock.h"
#include "tests/support/TempDir.h"

using namespace ombrix;
using platform::String;

// MD5 works in 64-byte blocks and adds one marker byte and an 8-byte length. 55 bytes just fill a
// block, 56 spill into a second, and 119 just fill two.
TEST(DigestTest, Md5IsLowerCaseHexOfUtf8Bytes) {
  struct Case {
    String text;
    const char* hex;
  } cases[] = {
      {u"", "d41d8cd98f00b204e9800998ecf8427e"},
      {u"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {u"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {u"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {u"中文", "a7bac2239fcdcb3a067903d8077c4a07"},
      // lengths around the padding boundaries of a block
      {String(55, u'a'), "ef1772b6dff9a122358552954ad0df65"},
      {String(56, u'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {String(64, u'a'), "014842d480b571495a4a0363793f7367"},
      {String(119, u'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"},
  };
  for (const auto& c : cases) {
    // md5 already returns hex digits, not the 16 raw bytes; newMD5String gives the same digits as
    // a String.
    EXPECT_EQ(platform::bytesOf(md5(c.text)), c.hex);
    EXPECT_EQ(newMD5String(c.text), platform::fromAscii(c.hex));
  }
}

// The checksum of "123456789" is 0xCBF43926, stored high byte first.
TEST(DigestTest, Crc32IsBigEndianBytesByValue) {
  const platform::Data digits = platform::dataFromBytes("123456789");
  const auto first = crc32(digits);
  const auto other = crc32(platform::dataFromBytes("abc"));
  // Each call has its own result; an earlier one is not overwritten.
  EXPECT_EQ(first, (std::array<uint8_t, 4>{0xCB, 0xF4, 0x39, 0x26}));
  EXPECT_EQ(other, (std::array<uint8_t, 4>{0x35, 0x24, 0x41, 0xC2}));
  // A null pointer is accepted with length 0, and empty input has checksum 0.
  EXPECT_EQ(crc32(nullptr, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST(PhoneTest, Verifyphone) {
  struct Case {
    const char16_t* digits;
    // The number of digits in the calling code, or 0 if the number is refused: 353 gives 3, 20
    // gives 2, and a leading 1 or 7 gives 1. Eight digits are enough and seven are not; a plus
    // sign, letter or space also gives 0.
    int32_t expected;
  } cases[] = {
      {u"8613800138000", 2},  {u"14155552671", 1},   {u"79161234567", 1},
      {u"12345678", 1},       {u"4915112345678", 2}, {u"9812345678", 2},
      {u"2012345678", 2},     {u"35312345678", 3},   {u"2112345678", 3},
      {u"9912345678", 3},     {u"2541234567890", 3}, {u"2812345678", 0},
      {u"8312345678", 0},     {u"8912345678", 0},               // reserved starts
      {u"0123456789", 0},     {u"1234567", 0},       {u"", 0},  // trunk 0, too short
      {u"+8613800138000", 0}, {u"861380013800a", 0}, {u"86138 0013800", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verifyphone(c.digits), c.expected) << platform::toUtf8(c.digits);
}

// The trunk 0 is dropped after 91, 62, 254 and 92 but kept after 86, so "013800138000" becomes
// "86013800138000". The same rule holds whether the code came with the number or from own.
TEST(PhoneTest, Validnumber) {
  struct Case {
    const char16_t* number;
    // The user's own full number, which supplies the calling code when number has no "+". If no
    // code can be read from it, number comes back unchanged.
    const char16_t* own;
    const char16_t* expected;
  } cases[] = {
      // International numbers lose the "+" and the trunk 0 after the four codes that write one.
      {u"+910123456789", u"", u"91123456789"},
      {u"+6208123456789", u"", u"628123456789"},
      {u"+2540712345678", u"", u"254712345678"},
      {u"+920300123456", u"", u"92300123456"},
      {u"+8601380013800", u"", u"8601380013800"},
      {u"+91123456789", u"", u"91123456789"},
      // National numbers get the user's calling code.
      {u"09123456789", u"919876543210", u"919123456789"},
      {u"0712345678", u"254722000000", u"254712345678"},
      {u"013800138000", u"8613800138000", u"86013800138000"},
      {u"4155552671", u"14155550000", u"14155552671"},
      {u"0123456", u"not a number", u"0123456"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(validnumber(c.number, c.own), c.expected) << platform::toUtf8(c.number);
}

class TimetostrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<platform::ManualClock>();
    platform::Clock::setShared(clock_);
    const auto table = dir_.path() / "Localizable.strings";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed over. The first two texts differ from their keys, so a match
    // shows the table was really read.
    std::ofstream(table) << R"("currently" = "just now";
"a moment ago" = "moments ago";
"%d minute%@ ago" = "%d minute%@ ago";
"%d hour%@ ago" = "%d hour%@ ago";
"%d day%@ ago" = "%d day%@ ago";
"%d month%@ ago" = "%d month%@ ago";
)";
    setStringTablePath(table);
  }
  void TearDown() override {
    // Runs before the members are destroyed, so the table path is cleared while the temporary
    // directory still exists.
    setStringTablePath({});
    platform::Clock::setShared(nullptr);
  }

  testsupport::TempDir dir_;
  std::shared_ptr<platform::ManualClock> clock_;
};

// Units are whole and round down, so 90 seconds is 1 minute. A month is 30 days: 2591999 seconds
// is still 29 days and 2592000 is 1 month. Months are the largest unit, hence 13 months, and a
// time in the future reads as just now.
TEST_F(TimetostrTest, CountsWholeUnitsAgo) {
  struct Case {
    double ago;
    const char16_t* expected;
  } cases[] = {
      {-30, u"just now"},        {0, u"just now"},
      {0.999, u"just now"},      {1, u"moments ago"},
      {59.9, u"moments ago"},    {60, u"1 minute ago"},
      {90, u"1 minute ago"},     {120, u"2 minutes ago"},
      {3599, u"59 minutes ago"}, {3600, u"1 hour ago"},
      {86399, u"23 hours ago"},  {86400, u"1 day ago"},
      {172800, u"2 days ago"},   {2591999, u"29 days ago"},
      {2592000, u"1 month ago"}, {2592000.0 * 13, u"13 months ago"},
  };
  // Both readings come from the manual clock, so the difference is exact; on a running clock 0.999
  // could pass 1 before it is compared.
  for (const auto& c : cases) EXPECT_EQ(timetostr(clock_->now() - c.ago), c.expected) << c.ago;
}
