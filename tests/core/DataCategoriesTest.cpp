#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/DataCategories.h"

using namespace ombrix;
using platform::Data;
using platform::dataFromBytes;
using platform::String;

namespace {

Data sampleText(size_t size) {
  Data data(size);
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<uint8_t>("the quick brown fox "[i % 20] ^ (i / 997));
  return data;
}

// A stream of `size` zero bytes, deflated piecewise so that the test never holds the content;
// run-length matching compresses zeros as tightly as the full search, in half the time.
Data deflatedZeros(size_t size, int windowBits) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_RLE), Z_OK);
  static const uint8_t zeros[65536] = {};
  Data out;
  uint8_t buffer[65536];
  size_t left = size;
  int status = Z_OK;
  do {
    const size_t take = std::min(left, sizeof zeros);
    s.next_in = const_cast<Bytef*>(zeros);
    s.avail_in = static_cast<uInt>(take);
    left -= take;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      s.next_out = buffer;
      s.avail_out = sizeof buffer;
      status = deflate(&s, flush);
      out.insert(out.end(), buffer, buffer + (sizeof buffer - s.avail_out));
    } while (s.avail_out == 0);
  } while (left > 0);
  EXPECT_EQ(status, Z_STREAM_END);
  deflateEnd(&s);
  return out;
}

}  // namespace

TEST(Base64Test, EncodesWithAndWithoutLineBreaks) {
  struct Case {
    const char* bytes;
    int32_t lineLength;
    const char16_t* expected;
  } cases[] = {
      {"", 0, u""},
      {"a", 0, u"YQ=="},
      {"ab", 0, u"YWI="},
      {"abc", 0, u"YWJj"},
      {"\xFB\xFF\xBF", 0, u"+/+/"},
      {"abcdef", 4, u"YWJj\nZGVm\n"},     // a break after the last group too
      {"abcdefg", 6, u"YWJjZGVm\nZw=="},  // counted in whole groups: 8 >= 6, then 4 < 6
      {"abcdefg", 9, u"YWJjZGVmZw==\n"},
      {"abcdefg", 13, u"YWJjZGVmZw=="},
      {"abcdefg", -1, u"YWJjZGVmZw=="},
  };
  for (const auto& c : cases)
    EXPECT_EQ(newBase64StringWithLineLength(dataFromBytes(c.bytes), c.lineLength), c.expected)
        << c.bytes << " / " << c.lineLength;
  EXPECT_EQ(
      newBase64String(
          dataFromBytes("abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz")),
      u"YWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXowMTIzNDU2Nzg5YWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXo=");
}

TEST(Base64Test, DecodesWhatItEncodes) {
  for (size_t size : {0, 1, 2, 3, 4, 5, 57, 58, 1000}) {
    const Data data = sampleText(size);
    EXPECT_EQ(base64Decode(newBase64String(data)), data) << size;
    EXPECT_EQ(base64Decode(newBase64StringWithLineLength(data, 76)), data) << size;
  }
  EXPECT_EQ(base64Decode(u" YW\r\nJj ZA = =\n"), dataFromBytes("abcd"));
}

TEST(Base64Test, RefusesMalformedText) {
  const char16_t* bad[] = {
      u"YQ",         // partial group without padding
      u"Y",          // one character cannot hold a byte
      u"YQ=",        // padding short
      u"YQ===",      // padding long
      u"=YQ=",       // padding first
      u"YWJj=",      // padding after a full group
      u"YQ==YWJj",   // data after padding
      u"YW*j",       // foreign character
      u"YWJ\u00e9",  // non-ASCII
      u"YR==",       // padding bits not zero
      u"YWK=",       // padding bits not zero
      u"YWJj-_==",   // URL-safe alphabet is not this one
  };
  for (const char16_t* text : bad)
    EXPECT_EQ(base64Decode(text), std::nullopt) << platform::toUtf8(text);
}

TEST(CompressionTest, RoundTripsThroughZlibAndGzip) {
  for (size_t size : {1, 100, 16384, 16385, 300000}) {
    const Data data = sampleText(size);
    const auto zlib = newZlibDeflate(data);
    const auto gzip = newGZipDeflate(data);
    ASSERT_TRUE(zlib && gzip) << size;
    EXPECT_EQ(zlib->at(0), 0x78);
    EXPECT_EQ(gzip->at(0), 0x1F);
    EXPECT_EQ(gzip->at(1), 0x8B);
    EXPECT_EQ(newZlibInflate(*zlib), data) << size;
    // The gzip reader tells the two headers apart.
    EXPECT_EQ(newGZipInflate(*gzip), data) << size;
    EXPECT_EQ(newGZipInflate(*zlib), data) << size;
    // The zlib reader takes only zlib.
    EXPECT_EQ(newZlibInflate(*gzip), std::nullopt) << size;
  }
}

TEST(CompressionTest, EmptyDataStaysEmpty) {
  EXPECT_EQ(newZlibInflate({}), Data{});
  EXPECT_EQ(newZlibDeflate({}), Data{});
  EXPECT_EQ(newGZipInflate({}), Data{});
  EXPECT_EQ(newGZipDeflate({}), Data{});
}

TEST(CompressionTest, TruncatedOrCorruptStreamsAreAbsent) {
  const Data data = sampleText(5000);
  for (bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "zlib");
    const Data stream = *(gzip ? newGZipDeflate(data) : newZlibDeflate(data));
    auto inflate = [&](const Data& d) { return gzip ? newGZipInflate(d) : newZlibInflate(d); };

    for (size_t cut : {size_t{1}, size_t{2}, stream.size() / 2, stream.size() - 1})
      EXPECT_EQ(inflate(Data(stream.begin(), stream.begin() + static_cast<long>(cut))),
                std::nullopt)
          << cut;

    Data badCheck = stream;  // the trailer's check value (Adler-32 or CRC-32) no longer matches
    badCheck[badCheck.size() - (gzip ? 6 : 1)] ^= 0x01;
    EXPECT_EQ(inflate(badCheck), std::nullopt);

    Data badHeader = stream;
    badHeader[0] ^= 0xFF;
    EXPECT_EQ(inflate(badHeader), std::nullopt);
  }
  EXPECT_EQ(newGZipInflate(dataFromBytes("plain text, not compressed")), std::nullopt);
}

TEST(CompressionTest, BytesAfterTheStreamAreIgnored) {
  const Data data = sampleText(300);
  Data stream = *newZlibDeflate(data);
  stream.push_back(0xAA);
  EXPECT_EQ(newZlibInflate(stream), data);
}

TEST(CompressionTest, OutputCapRefusesWhatDoesNotFit) {
  const Data data = sampleText(100000);
  const Data stream = *newGZipDeflate(data);
  EXPECT_EQ(newGZipInflate(stream, data.size()), data);  // exactly at the cap
  EXPECT_EQ(newGZipInflate(stream, data.size() - 1), std::nullopt);
  EXPECT_EQ(newZlibInflate(*newZlibDeflate(data), 10), std::nullopt);
  EXPECT_EQ(newZlibInflate(*newZlibDeflate(data), 0), std::nullopt);
}

TEST(CompressionTest, DefaultCapRefusesAZipBomb) {
  // Some 65 KB that would inflate to one byte more than the cap.
  const Data bomb = deflatedZeros(kMaxInflatedSize + 1, 15 + 16);
  ASSERT_LT(bomb.size(), size_t{100000});
  EXPECT_EQ(newGZipInflate(bomb), std::nullopt);
}
