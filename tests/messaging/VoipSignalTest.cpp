// Reading command 10: every operation of a friend and an IM contact, and the packets that
// must not start a call (short, mistyped, a bad port), each with its log line.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "messaging/VoipSignal.h"
#include "tests/support/ConsoleCapture.h"

namespace {

using platform::Array;
using platform::Value;

TEST(VoipSignalTest, WellFormedPackets) {
  auto invite = ombrix::parseVoipSignal(Value(Array{10, -1, 42, 0}));
  ASSERT_TRUE(invite);
  EXPECT_EQ(invite->kind, -1);
  EXPECT_EQ(invite->target, Value(42));
  EXPECT_EQ(invite->operation, ombrix::kVoipInvite);

  auto connect =
      ombrix::parseVoipSignal(Value(Array{10, 3, u"bob", 4, u"127.0.0.1", 65535, 0x7F000001}));
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->target, Value(u"bob"));
  EXPECT_EQ(connect->operation, ombrix::kVoipConnect);
  EXPECT_EQ(connect->server, u"127.0.0.1");
  EXPECT_EQ(connect->port, 65535);
  EXPECT_EQ(connect->channel, 0x7F000001);

  // Operations that carry no address ignore what follows.
  EXPECT_TRUE(ombrix::parseVoipSignal(Value(Array{10, -1, 42, 3, u"x"})));
}

TEST(VoipSignalTest, BadPacketsStartNoCall) {
  const Value cases[] = {
      Value(Array{10, -1, 42}),                         // short
      Value(u"10"),                                     // not an array
      Value(Array{10, u"-1", 42, 0}),                   // kind as text
      Value(Array{10, -1, 42, 0.5}),                    // operation as a fraction
      Value(Array{10, -1, u"42", 0}),                   // friend id as text
      Value(Array{10, 3, 42, 0}),                       // contact name as a number
      Value(Array{10, -1, 42, 4, u"127.0.0.1", 5000}),  // connect without channel
      Value(Array{10, -1, 42, 4, u"", 5000, 1}),        // no server
      Value(Array{10, -1, 42, 4, u"127.0.0.1", 0, 1}),  // port 0
      Value(Array{10, -1, 42, 4, u"127.0.0.1", 65536, 1}),
      Value(Array{10, -1, 42, 4, u"127.0.0.1", -80, 1}),
      Value(Array{10, -1, 42, 4, u"127.0.0.1", u"80", 1}),
  };
  for (const Value& packet : cases) {
    testsupport::ConsoleCapture console;
    EXPECT_FALSE(ombrix::parseVoipSignal(packet));
    EXPECT_TRUE(console.contains("bad voip packet"));
  }
}

}  // namespace
