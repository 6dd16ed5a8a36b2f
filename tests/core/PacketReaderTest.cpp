/*
 * Checks the ways of reading a packet, which is an array of values addressed by index. Required
 * reads raise a format error when the element is missing or of the wrong kind; optional ones
 * accept a missing or null element but still raise on a wrong kind. Lenient reads never raise and
 * answer a default, and the checked integer read sits between the two. A handler wrapper turns a
 * format error into a log line and a false answer, so one bad packet ends just its own command.
 */
#include "tests/support/TestPrelude.h"

#include "core/PacketReader.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/ArrayCategories.h"
#include "tests/support/ConsoleCapture.h"

namespace {

using ombrix::PacketFormatError;
using ombrix::PacketReader;
using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::Value;

// [cmd, id, name, score, flags, avatar, friends, profile, optional note]
Value goodPacket() {
  // One element of each kind, so the tests can aim a read of any kind at a wrong one. The id is 2
  // to the 40th, too large for 32 bits, and the last element is null to stand for a note left out.
  return Value::array({Value(301), Value(int64_t{1} << 40), Value(u"Ann"), Value(2.5), Value(true),
                       Value(Data{1, 2}), Value(Array{Value(7)}),
                       Value(Dictionary{{Value(u"k"), Value(u"v")}}), Value(platform::kNull)});
}

TEST(PacketReaderTest, AWellFormedPacketReads) {
  const PacketReader r(goodPacket());
  // The trailing null counts as an element, though has() below says it is not there.
  EXPECT_EQ(r.count(), 9);
  EXPECT_EQ(r.requiredInt(0), 301);
  EXPECT_EQ(r.requiredLongLong(1), int64_t{1} << 40);
  EXPECT_EQ(r.requiredString(2), u"Ann");
  EXPECT_EQ(r.requiredDouble(3), 2.5);
  EXPECT_EQ(r.requiredDouble(0), 301.0);  // any number reads as a double
  EXPECT_TRUE(r.requiredBool(4));
  EXPECT_EQ(r.requiredInt(4), 1);  // a boolean is an integer number
  EXPECT_EQ(r.requiredData(5), (Data{1, 2}));
  EXPECT_EQ(r.requiredArray(6).size(), 1u);
  EXPECT_EQ(r.requiredDictionary(7).get(Value(u"k")), Value(u"v"));
  EXPECT_EQ(r.requiredObject(2), Value(u"Ann"));
  EXPECT_FALSE(r.has(8));
  EXPECT_FALSE(r.optionalString(8));  // the null object
  EXPECT_FALSE(r.optionalInt(9));     // past the end
  EXPECT_EQ(r.optionalString(2), u"Ann");
}

TEST(PacketReaderTest, MissingOrWrongKindRaises) {
  const Value packet = goodPacket();
  // Each case is one read that must raise, with a piece of the reason it must give. The lambdas
  // take the reader as auto& so that they fit the std::function without repeating its type.
  struct Case {
    const char* name;
    std::function<void(const PacketReader&)> read;
    const char* reason;
  };
  const Case cases[] = {
      {"past the end", [](auto& r) { r.requiredString(9); },
       "element 9 is missing (the packet has 9)"},
      {"negative index", [](auto& r) { r.requiredInt(-1); }, "element -1 is missing"},
      {"text for an integer", [](auto& r) { r.requiredInt(2); },
       "element 2: expected integer, found string"},
      {"double for an integer", [](auto& r) { r.requiredLongLong(3); },
       "expected integer, found double"},
      {"integer beyond 32 bits", [](auto& r) { r.requiredInt(1); }, "outside the 32-bit range"},
      {"number for text", [](auto& r) { r.requiredString(0); }, "expected string, found integer"},
      {"null for text", [](auto& r) { r.requiredString(8); }, "expected string, found null"},
      {"text for a number", [](auto& r) { r.requiredDouble(2); }, "expected number, found string"},
      {"double for a boolean", [](auto& r) { r.requiredBool(3); },
       "expected boolean, found double"},
      {"array for data", [](auto& r) { r.requiredData(6); }, "expected data, found array"},
      {"dictionary for an array", [](auto& r) { r.requiredArray(7); },
       "expected array, found dictionary"},
      {"array for a dictionary", [](auto& r) { r.requiredDictionary(6); },
       "expected dictionary, found array"},
      {"null object", [](auto& r) { r.requiredObject(8); }, "expected value, found null"},
      {"present but wrong", [](auto& r) { r.optionalInt(2); }, "expected integer, found string"},
  };
  for (const Case& c : cases) {
    const PacketReader reader(packet);
    try {
      c.read(reader);
      // Reached only when the read came back normally. The failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << c.name << ": nothing raised";
    } catch (const PacketFormatError& e) {
      EXPECT_EQ(e.name(), u"PacketFormatException");
      // Just a fragment is looked for, which lets a case leave out the parts of the message it is
      // not about.
      EXPECT_NE(platform::toUtf8(e.reason()).find(c.reason), std::string::npos)
          << c.name << ": " << platform::toUtf8(e.reason());
    }
  }
  // Anything but an array has no elements to read.
  for (const Value& notArray : {Value(), Value(platform::kNull), Value(1), Value(Dictionary{})})
    EXPECT_THROW(PacketReader{notArray}.required(0), PacketFormatError);
}

TEST(PacketReaderTest, LenientReadsAnswerTheirDefaults) {
  const PacketReader p(
      Value::array({7, u"12", platform::kNull, Value::array({1}), platform::Data{1, 2}, 2.9}));
  // One row per index, giving what each lenient read answers there. A row has at most one useful
  // answer, since a value of one kind reads as the default for the others: the text "12" gives 0
  // as an integer, while 2.9 is a number and is cut to 2.
  struct Case {
    int32_t index;
    int32_t intValue;
    const char16_t* text;
    size_t arrayCount;
    bool data;
    bool present;  // required() answers
  };
  const Case cases[] = {
      {0, 7, u"", 0, false, true},  {1, 0, u"12", 0, false, true},  // text is not a number
      {2, 0, u"", 0, false, true},                                  // null is there
      {3, 0, u"", 1, false, true},  {4, 0, u"", 0, true, true},    {5, 2, u"", 0, false, true},
      {6, 0, u"", 0, false, false}, {-1, 0, u"", 0, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p.intAt(c.index), c.intValue) << c.index;
    EXPECT_EQ(p.stringAt(c.index), c.text) << c.index;
    EXPECT_EQ(p.arrayAt(c.index).size(), c.arrayCount) << c.index;
    EXPECT_EQ(p.dataAt(c.index) != nullptr, c.data) << c.index;
    // A null element is not absent: objectAt hands it back and required() accepts it, so index 2
    // differs from index 6, which is past the end.
    EXPECT_EQ(p.objectAt(c.index).isAbsent(), !c.present) << c.index;
    if (c.present)
      EXPECT_NO_THROW(p.required(c.index)) << c.index;
    else
      EXPECT_THROW(p.required(c.index), PacketFormatError) << c.index;
  }
  EXPECT_EQ(p.intAt(0, ombrix::kNSNotFound), 7);
  EXPECT_EQ(p.intAt(6, ombrix::kNSNotFound), ombrix::kNSNotFound);  // a default of the caller's
  // Index 1 is there but holds text, and the caller's default is answered all the same;
  // checkedIntAt would raise in this case.
  EXPECT_EQ(p.intAt(1, -1), -1);
  EXPECT_TRUE(p.has(0));
  EXPECT_FALSE(p.has(2));  // the null object
  // The element at 3 is itself an array, and recordAt wraps it in a reader with indexes of its
  // own.
  EXPECT_EQ(p.recordAt(3).intAt(0), 1);
  EXPECT_EQ(PacketReader(Value(5)).count(), 0);  // not an array: empty
}

// Integers that may be left off the end: the default only for a missing element; any number
// truncates as the lenient read does; any other kind raises.
TEST(PacketReaderTest, CheckedIntegersDefaultOnlyWhenMissing) {
  const PacketReader p(
      Value::array({Value(7), Value(2.9), Value(true), Value((int64_t{1} << 32) + 5), Value(u"12"),
                    Value(platform::kNull), Value(Array{})}));
  EXPECT_EQ(p.checkedIntAt(0, -1), 7);
  EXPECT_EQ(p.checkedIntAt(1, -1), 2);
  EXPECT_EQ(p.checkedIntAt(2, -1), 1);
  // The value is 2 to the 32nd plus 5, and only its low 32 bits are kept, which leaves 5.
  // requiredInt raises for a number this large instead.
  EXPECT_EQ(p.checkedIntAt(3, -1), 5);
  EXPECT_EQ(p.checkedIntAt(7, ombrix::kNSNotFound), ombrix::kNSNotFound);
  EXPECT_EQ(p.checkedIntAt(-1, -1), -1);
  // Text, null and an array are all present, so the default must not hide them. Null counts as a
  // wrong kind here, not as a missing element.
  for (int32_t index : {4, 5, 6}) {
    try {
      p.checkedIntAt(index, -1);
      ADD_FAILURE() << index << ": nothing raised";
    } catch (const PacketFormatError& e) {
      EXPECT_NE(platform::toUtf8(e.reason()).find("expected number"), std::string::npos)
          << platform::toUtf8(e.reason());
    }
  }
}

TEST(PacketReaderTest, RequiredRecordsAreArraysThatAreThere) {
  const PacketReader p(
      Value::array({Value(1), Value::array({Value(9), Value(u"n")}), Value(u"x")}));
  const PacketReader record = p.requiredRecord(1);
  EXPECT_EQ(record.requiredInt(0), 9);
  EXPECT_EQ(record.requiredString(1), u"n");
  // The limit is that of the inner array: the record has two elements, although the packet around
  // it has three.
  EXPECT_THROW(record.requiredString(2), PacketFormatError);
  // Index 2 holds text and index 3 is past the end; both raise here rather than give an empty
  // reader.
  EXPECT_THROW(p.requiredRecord(2), PacketFormatError);
  EXPECT_THROW(p.requiredRecord(3), PacketFormatError);
}

TEST(PacketReaderTest, TheHandlerCatchesLogsAndEndsTheCommand) {
  testsupport::ConsoleCapture console;
  bool reachedEnd = false;
  // The packet holds only its command number, so the first read succeeds and the second raises.
  // Whatever a handler did before the failing read stays done, so it should read everything it
  // needs before it changes state.
  EXPECT_FALSE(ombrix::handlePacketStrictly(u"roomList", Value::array({Value(301)}),
                                            [&](const PacketReader& r) {
                                              r.requiredInt(0);
                                              r.requiredString(1);
                                              reachedEnd = true;
                                            }));
  EXPECT_FALSE(reachedEnd);
  EXPECT_TRUE(console.contains("roomList: malformed packet"));
  EXPECT_TRUE(console.contains("element 1 is missing"));

  int32_t cmd = 0;
  EXPECT_TRUE(ombrix::handlePacketStrictly(u"roomList", goodPacket(),
                                           [&](const PacketReader& r) { cmd = r.requiredInt(0); }));
  EXPECT_EQ(cmd, 301);
  // Other errors are not the reader's to swallow.
  EXPECT_THROW(
      ombrix::handlePacketStrictly(u"x", goodPacket(),
                                   [](const PacketReader&) { throw std::runtime_error("bug"); }),
      std::runtime_error);
}

}  // namespace
