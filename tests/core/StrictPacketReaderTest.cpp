/*
 * Tests typed, checked access to the elements of a packet array. A getter either returns an
 * element of the kind asked for or raises PacketFormatError with a reason that names the position
 * and the kinds. The optional getters return nothing for a null or missing element but still raise
 * for a wrong kind. handlePacketStrictly wraps a handler around such a reader and turns that
 * error, and no other, into a log line and a false result.
 */
#include "core/StrictPacketReader.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/ConsoleCapture.h"

namespace {

using ombrix::PacketFormatError;
using ombrix::StrictPacketReader;
using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::Value;

// [cmd, id, name, score, flags, avatar, friends, profile, optional note]
Value goodPacket() {
  // Each kind stands at a fixed index that both tests below rely on. Element 1 is 2 to the power
  // of 40, too big for 32 bits, so it reads with longLongAt but not with intAt. Element 8 is null,
  // which counts towards the length of nine.
  return Value::array({Value(301), Value(int64_t{1} << 40), Value(u"Ann"), Value(2.5), Value(true),
                       Value(Data{1, 2}), Value(Array{Value(7)}),
                       Value(Dictionary{{Value(u"k"), Value(u"v")}}), Value(platform::kNull)});
}

TEST(StrictPacketReaderTest, AWellFormedPacketReads) {
  const StrictPacketReader r(goodPacket());
  EXPECT_EQ(r.count(), 9);
  EXPECT_EQ(r.intAt(0), 301);
  EXPECT_EQ(r.longLongAt(1), int64_t{1} << 40);
  EXPECT_EQ(r.stringAt(2), u"Ann");
  EXPECT_EQ(r.doubleAt(3), 2.5);
  EXPECT_EQ(r.doubleAt(0), 301.0);  // any number reads as a double
  EXPECT_TRUE(r.boolAt(4));
  EXPECT_EQ(r.intAt(4), 1);  // a boolean is an integer number
  EXPECT_EQ(r.dataAt(5), (Data{1, 2}));
  EXPECT_EQ(r.arrayAt(6).size(), 1u);
  EXPECT_EQ(r.dictionaryAt(7).get(Value(u"k")), Value(u"v"));
  EXPECT_EQ(r.objectAt(2), Value(u"Ann"));
  // Position 8 lies inside the packet, yet has answers false because a null counts as no value.
  EXPECT_FALSE(r.has(8));
  EXPECT_FALSE(r.optionalStringAt(8));  // the null object
  EXPECT_FALSE(r.optionalIntAt(9));     // past the end
  EXPECT_EQ(r.optionalStringAt(2), u"Ann");
}

// Each row reads one element of the same good packet in a way that must fail, and gives a piece of
// the reason expected. Booleans are stricter than numbers: doubleAt accepts an integer, but boolAt
// refuses a double.
TEST(StrictPacketReaderTest, MissingOrWrongKindRaises) {
  const Value packet = goodPacket();
  struct Case {
    const char* name;
    std::function<void(const StrictPacketReader&)> read;
    const char* reason;
  };
  const Case cases[] = {
      {"past the end", [](auto& r) { r.stringAt(9); }, "element 9 is missing (the packet has 9)"},
      {"negative index", [](auto& r) { r.intAt(-1); }, "element -1 is missing"},
      {"text for an integer", [](auto& r) { r.intAt(2); },
       "element 2: expected integer, found string"},
      {"double for an integer", [](auto& r) { r.longLongAt(3); }, "expected integer, found double"},
      {"integer beyond 32 bits", [](auto& r) { r.intAt(1); }, "outside the 32-bit range"},
      {"number for text", [](auto& r) { r.stringAt(0); }, "expected string, found integer"},
      {"null for text", [](auto& r) { r.stringAt(8); }, "expected string, found null"},
      {"text for a number", [](auto& r) { r.doubleAt(2); }, "expected number, found string"},
      {"double for a boolean", [](auto& r) { r.boolAt(3); }, "expected boolean, found double"},
      {"array for data", [](auto& r) { r.dataAt(6); }, "expected data, found array"},
      {"dictionary for an array", [](auto& r) { r.arrayAt(7); },
       "expected array, found dictionary"},
      {"array for a dictionary", [](auto& r) { r.dictionaryAt(6); },
       "expected dictionary, found array"},
      {"null object", [](auto& r) { r.objectAt(8); }, "expected value, found null"},
      {"present but wrong", [](auto& r) { r.optionalIntAt(2); }, "expected integer, found string"},
  };
  for (const Case& c : cases) {
    const StrictPacketReader reader(packet);
    try {
      c.read(reader);
      // Reached only when the read returned normally. It records the failure without ending the
      // loop, so the remaining rows still run.
      ADD_FAILURE() << c.name << ": nothing raised";
    } catch (const PacketFormatError& e) {
      EXPECT_EQ(e.name(), u"PacketFormatException");
      // Searches for a part of the reason, so a row may leave out the position where only the
      // kinds matter.
      EXPECT_NE(platform::toUtf8(e.reason()).find(c.reason), std::string::npos)
          << c.name << ": " << platform::toUtf8(e.reason());
    }
  }
  // The constructor itself raises when the packet is not an array, so a reader that exists always
  // has one behind it.
  for (const Value& notArray : {Value(), Value(platform::kNull), Value(1), Value(Dictionary{})})
    EXPECT_THROW(StrictPacketReader{notArray}, PacketFormatError);
}

TEST(StrictPacketReaderTest, TheHandlerCatchesLogsAndEndsTheCommand) {
  testsupport::ConsoleCapture console;
  // The packet has one element: intAt(0) succeeds, stringAt(1) raises, and the flag stays false.
  // Whatever a handler does before the bad read has already happened, so effects belong after the
  // reads.
  bool reachedEnd = false;
  EXPECT_FALSE(ombrix::handlePacketStrictly(u"roomList", Value::array({Value(301)}),
                                            [&](const StrictPacketReader& r) {
                                              r.intAt(0);
                                              r.stringAt(1);
                                              reachedEnd = true;
                                            }));
  EXPECT_FALSE(reachedEnd);
  EXPECT_TRUE(console.contains("roomList: malformed packet"));
  // The log holds the reader's reason as well as the command name, which tells which element was
  // at fault.
  EXPECT_TRUE(console.contains("element 1 is missing"));

  // The value reaches the test through the capture, since the return value tells only whether the
  // handler ran to its end.
  int32_t cmd = 0;
  EXPECT_TRUE(ombrix::handlePacketStrictly(u"roomList", goodPacket(),
                                           [&](const StrictPacketReader& r) { cmd = r.intAt(0); }));
  EXPECT_EQ(cmd, 301);
  // Other errors are not the reader's to swallow.
  EXPECT_THROW(
      ombrix::handlePacketStrictly(
          u"x", goodPacket(), [](const StrictPacketReader&) { throw std::runtime_error("bug"); }),
      std::runtime_error);
}

}  // namespace
