/*
 * Tests how outgoing packets are built, held back until sign-in and drained in order to a
 * connection. Packets go straight into the queue or through the session gate, which passes them on
 * at once or keeps those that need a login until a flush or a session key releases them. Each test
 * then drains the queue into a recording outlet and compares what arrived, in places with several
 * sender threads running. The first fixture joins a queue and a gate directly, while the second
 * reaches the same pair through the application delegate and its observers.
 */
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/OmbrixAppDelegate.h"
#include "core/OmbrixPacket.h"
#include "core/delegate/SendQueue.h"
#include "core/delegate/SessionGate.h"
#include "tests/core/RoutingFakes.h"

namespace {

using ombrix::OmbrixAppDelegate;
using ombrix::OmbrixPacket;
using platform::Value;
using routingtest::Observer;
using routingtest::packet;
using routingtest::RecordingOutlet;
using testing::ElementsAre;
using testing::IsEmpty;

Value keepAlive() {
  return packet({Value(9999)});
}

OmbrixPacket numbered(int cmd, bool requireLogin = true) {
  OmbrixPacket p(cmd);
  p.setRequireLogin(requireLogin);
  return p;
}

std::vector<int> commands(const platform::Array& packets) {
  std::vector<int> out;
  for (const Value& p : packets) out.push_back(p[0].intValue());
  return out;
}

// Checks that every sender's packets [cmd, sender, sequence] arrived complete and in order.
void expectPerSenderOrder(const platform::Array& packets, int senders, int perSender) {
  // Indexing the map creates a missing entry as 0, so each sender must start at sequence 0.
  // Sequences 0, 1, 3 fail at the 3, where 2 is expected; a duplicate or a swap fails the same
  // way.
  std::map<int, int> next;
  for (const Value& p : packets) {
    const int sender = p[1].intValue();
    ASSERT_EQ(p[2].intValue(), next[sender]) << "sender " << sender;
    ++next[sender];
  }
  // A sender whose packets were all lost has no entry in the map, so the loop below would pass
  // over it. The size check catches that.
  ASSERT_EQ(static_cast<int>(next.size()), senders);
  for (const auto& [sender, count] : next) EXPECT_EQ(count, perSender) << "sender " << sender;
}

TEST(OmbrixPacketTest, BuildsTheArrayAndRequiresLoginByDefault) {
  OmbrixPacket p(45);
  EXPECT_TRUE(p.requireLogin());
  p.addInt(-7);
  p.addObject(Value(u"text"));
  p.addObject(Value());                                   // absent becomes the null object
  p.addObjects({Value(1), Value(2), Value(), Value(3)});  // the list ends at absent
  p.addStringWithFormat("%d-%@", 12, platform::String(u"x"));
  // One command, -7, the text, the null, 1 and 2 from the list, and the formatted text make 7. The
  // 3 after the absent value is not added.
  EXPECT_EQ(p.count(), 7);
  EXPECT_EQ(p.array(), packet({Value(45), Value(-7), Value(u"text"), Value(platform::kNull),
                               Value(1), Value(2), Value(u"12-x")}));
  EXPECT_EQ(OmbrixPacket().count(), 0);
  EXPECT_TRUE(OmbrixPacket().array().isArray());
  p.setRequireLogin(false);
  EXPECT_FALSE(p.requireLogin());
}

class SendQueueTest : public ::testing::Test {
 protected:
  // Clears only the recorded packets, so the result is that of a single slice, while the outlet's
  // flush count runs on over the whole test.
  platform::Array drain() {
    outlet.packets.clear();
    queue.drainInto(outlet);
    return outlet.packets;
  }

  ombrix::SendQueue queue;
  // Built on the queue, so it must stay declared after it: members are constructed in this order
  // and destroyed in reverse.
  ombrix::SessionGate gate{queue};
  RecordingOutlet outlet;
};

TEST_F(SendQueueTest, KeepAliveFollowsTheSixHundredthEmptySliceInARow) {
  // Starting at 1 makes this one slice short of the limit, so the drain after the loop is the one
  // that must bring the keep-alive.
  for (int slice = 1; slice < ombrix::SendQueue::kKeepAliveIdleSlices; ++slice)
    ASSERT_THAT(drain(), IsEmpty()) << "slice " << slice;
  EXPECT_THAT(drain(), ElementsAre(keepAlive()));
  EXPECT_EQ(outlet.flushes, ombrix::SendQueue::kKeepAliveIdleSlices);  // once every slice

  // A packet in between starts the count again.
  for (int slice = 0; slice < 300; ++slice) ASSERT_THAT(drain(), IsEmpty());
  queue.send(packet({Value(5)}));
  EXPECT_THAT(drain(), ElementsAre(packet({Value(5)})));
  for (int slice = 1; slice < ombrix::SendQueue::kKeepAliveIdleSlices; ++slice)
    ASSERT_THAT(drain(), IsEmpty()) << "slice " << slice;
  EXPECT_THAT(drain(), ElementsAre(keepAlive()));
}

TEST_F(SendQueueTest, AConnectionThatEndsKeepsTheRestQueuedInOrder) {
  for (int cmd = 1; cmd <= 5; ++cmd) queue.send(packet({Value(cmd)}));
  queue.send(Value());  // absent is not a packet
  outlet.invalidateAfter(2);
  // The outlet goes invalid after two packets. Of the five queued, 1 and 2 are taken and 3, 4 and
  // 5 stay, and the count of 3 also shows that the absent value was never queued.
  EXPECT_EQ(commands(drain()), (std::vector<int>{1, 2}));
  EXPECT_EQ(queue.count(), 3);

  queue.send(packet({Value(6)}));
  // A second outlet plays the next connection: the leftovers go first and the packet queued in
  // between follows them.
  RecordingOutlet fresh;
  queue.drainInto(fresh);
  EXPECT_EQ(commands(fresh.packets), (std::vector<int>{3, 4, 5, 6}));

  queue.send(packet({Value(7)}));
  queue.clear();
  EXPECT_EQ(queue.count(), 0);
}

TEST_F(SendQueueTest, PacketsKeepPerThreadOrderAcrossThreads) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 3000;
  std::atomic<int> running{kSenders};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kPerSender; ++i) {
        // Odd sequence numbers go directly to the queue and even ones through the gate, so one
        // thread's order must hold across both ways in.
        if (i % 2) {
          queue.send(packet({Value(3), Value(s), Value(i)}));
        } else {
          OmbrixPacket p = numbered(3, false);
          p.addInt(s);
          p.addInt(i);
          gate.sendPacket(p);
        }
      }
      // Counted down after the thread's last send, so when the draining loop reads 0, all packets
      // have already been handed over.
      --running;
    });
  }
  // The network thread's part, draining while the senders run.
  platform::Array all;
  while (running.load() > 0 || queue.count() > 0) {
    queue.drainInto(outlet);
    all.insert(all.end(), outlet.packets.begin(), outlet.packets.end());
    outlet.packets.clear();
  }
  for (auto& t : senders) t.join();
  queue.drainInto(outlet);
  all.insert(all.end(), outlet.packets.begin(), outlet.packets.end());
  // Slices that find the queue empty can add keep-alives here. They carry no sender or sequence
  // and would upset the order check.
  std::erase(all, keepAlive());
  expectPerSenderOrder(all, kSenders, kPerSender);
}

// The sign-in as the application delegate runs it: the gate, the queue and the observers.
class SessionKeyTest : public ::testing::Test {
 protected:
  platform::Array drain() {
    outlet.packets.clear();
    app.sendQueue().drainInto(outlet);
    return outlet.packets;
  }

  OmbrixAppDelegate app;
  RecordingOutlet outlet;
};

TEST_F(SessionKeyTest, PacketsWaitForTheSessionKeyAndLeaveInOrder) {
  Observer observer;
  app.addConnectionDelegate(&observer);

  app.sendPacket(numbered(1));
  app.sendPacket(numbered(2));
  app.sendPacket(numbered(3, false));  // needs no sign-in
  app.send(packet({Value(4)}));        // send: never waits
  EXPECT_EQ(app.sessionGate().waitingCount(), 2);
  EXPECT_EQ(commands(drain()), (std::vector<int>{3, 4}));

  // The sign-in: the waiting packets go out, then the key is set.
  app.send(packet({Value(77)}));
  // No key is set yet, so 109 joins 1 and 2 in the waiting list. The flush then moves all three
  // behind 77, which is already in the queue.
  app.sendPacket(numbered(109));
  app.sessionGate().flush();
  app.sendPacket(numbered(5));  // joins the list after the flush...
  app.setSessionKey(u"key");
  app.sendPacket(numbered(403));
  EXPECT_EQ(commands(drain()), (std::vector<int>{77, 1, 2, 109, 5, 403}));  // ...and still leaves
  EXPECT_EQ(app.sessionGate().waitingCount(), 0);
  EXPECT_EQ(app.sessionKey(), u"key");
  EXPECT_THAT(observer.calls(), ElementsAre("sessionKeyUpdated"));
  // The delegate was given a plain pointer to a local, and the application outlives this test
  // body.
  app.removeConnectionDelegate(&observer);
}

TEST_F(SendQueueTest, NoPacketIsStrandedWhileTheSignInCompletesOnAnotherThread) {
  constexpr int kSenders = 3;
  constexpr int kPerSender = 2000;
  std::atomic<bool> go{false};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      // The senders spin until all are started, so that their sends overlap the flush and the
      // setting of the key below.
      while (!go.load()) {
      }
      for (int i = 0; i < kPerSender; ++i) {
        OmbrixPacket p(8);
        p.addInt(s);
        p.addInt(i);
        gate.sendPacket(p);
      }
    });
  }
  go = true;
  gate.flush();
  gate.setSessionKeyUnannounced(u"key");
  for (auto& t : senders) t.join();
  // Read only after the joins, when no send can still be under way.
  EXPECT_EQ(gate.waitingCount(), 0);
  platform::Array all = drain();
  expectPerSenderOrder(all, kSenders, kPerSender);
}

// Before the sign-in, what waits is bounded: the packets past the cap are dropped, the rest
// leave in order with the key.
TEST_F(SendQueueTest, ThePacketsWaitingForTheSignInAreBounded) {
  const int total = static_cast<int>(ombrix::SessionGate::kMaxWaiting) + 5;
  for (int i = 0; i < total; ++i) {
    OmbrixPacket p = numbered(8);
    p.addInt(i);
    gate.sendPacket(p);
  }
  EXPECT_EQ(gate.waitingCount(), static_cast<int>(ombrix::SessionGate::kMaxWaiting));
  gate.setSessionKeyUnannounced(u"key");
  const platform::Array sent = drain();
  ASSERT_EQ(sent.size(), ombrix::SessionGate::kMaxWaiting);
  EXPECT_EQ(sent.front(), packet({Value(8), Value(0)}));
  // The newest packets are the ones dropped. With a cap of 100, 105 would be sent, 0 to 99 kept,
  // and the last kept would be 105 - 6 = 99.
  EXPECT_EQ(sent.back(), packet({Value(8), Value(total - 6)}));
}

}  // namespace
