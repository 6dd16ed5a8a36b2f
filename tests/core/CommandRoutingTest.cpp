/*
 * Drives packets through the application delegate and checks which receiver gets them, on which
 * thread, and what is logged. The fixture resets the global delegate and the main run loop around
 * each test and installs recording services, whose onNetwork and onMain recorders hold the
 * commands and thread ids they saw. Tests then route packets by hand and compare those recorders
 * with the captured console lines. Recorders only grow during a test, so later expectations
 * include the packets of earlier steps, while the console is cleared wherever a step needs a fresh
 * log.
 */
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/DataCategories.h"
#include "core/NetworkingSupport/TaggedEncoding.h"
#include "core/OmbrixAppDelegate.h"
#include "core/OmbrixClient.h"
#include "core/delegate/CommandRouter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "tests/core/RoutingFakes.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RunLoopPump.h"

namespace {

using ombrix::CommandRouter;
using ombrix::ombrix;
using ombrix::OmbrixAppDelegate;
using platform::Data;
using platform::Value;
using routingtest::packet;
using routingtest::Receiver;
using routingtest::Services;
using testing::ElementsAre;
using testing::IsEmpty;

// Builds what the router unpacks: command 1000, a compression type and the deflated encoding of
// the inner packet. The result is itself a packet, so calls can be nested. The payload is deflated
// the same way whatever the type says, which lets a test vary the type alone.
Value compressed(const Value& inner, int type = 1) {
  return packet({Value(1000), Value(type), Value(*ombrix::newZlibDeflate(ombrix::dumps(inner)))});
}

class CommandRoutingTest : public ::testing::Test {
 protected:
  // The delegate is reset first so that the services go into a fresh one. This thread is declared
  // the main one because receivers post their second half to the main loop, which a test then
  // pumps here.
  void SetUp() override {
    ombrix::resetOmbrixForTesting();
    platform::RunLoop::resetMainForTesting();
    platform::RunLoop::setMainThisThread();
    services.install(app());
  }
  void TearDown() override {
    ombrix::resetOmbrixForTesting();
    platform::RunLoop::resetMainForTesting();
  }

  OmbrixAppDelegate& app() { return ombrix(); }
  // The newline and tab come right before the message in a captured line, so the text has to match
  // from the start of the message. Its end is not checked, so a prefix is enough.
  bool warned(const std::string& text) const {
    for (const std::string& line : console.lines())
      if (line.starts_with("WARN ") && line.find("\n\t" + text) != std::string::npos) return true;
    return false;
  }

  Services services;
  testsupport::ConsoleCapture console;
};

// Routes one packet for each built-in command from a second thread and checks both halves of the
// receivers' work: the call on the network thread and the follow-up on the main thread.
TEST_F(CommandRoutingTest, BuiltInRoutesReachTheirReceiversOnTheNetworkThread) {
  const std::vector<int> messenger{1,  2,  3,  5,   6,   7,   8,   11,  13,  14,  15,  16,
                                   25, 26, 27, 28,  29,  34,  37,  56,  58,  59,  72,  80,
                                   90, 91, 92, 300, 303, 307, 309, 312, 313, 314, 317, 403};
  const std::vector<int> avatars{17, 24};
  const std::vector<int> gameRoom{21, 22, 38, 39, 40, 41, 43, 44, 46, 51, 52,
                                  53, 55, 64, 65, 69, 74, 78, 79, 81, 82, 83};
  std::vector<int> all;
  for (const auto* list : {&messenger, &avatars, &gameRoom})
    all.insert(all.end(), list->begin(), list->end());
  // These two have receivers of their own, the game cache and the web cache. Command 400 must stay
  // last, because the wait below takes its arrival as the sign that the whole list was routed.
  all.push_back(23);
  all.push_back(400);

  platform::Thread network("network");
  std::promise<std::thread::id> networkId;
  network.runLoop().post([&] {
    // The id is published before the routing starts, so the main thread can go on and pump its
    // loop while packets are still coming in.
    networkId.set_value(std::this_thread::get_id());
    for (int cmd : all) app().routePacket(packet({Value(cmd), Value(u"x")}));
  });
  const std::thread::id networkThread = networkId.get_future().get();

  // The handing receivers finish their work on the main thread.
  ASSERT_TRUE(testsupport::pumpUntil(platform::RunLoop::main(), [&] {
    // The three handing receivers are counted on the main thread. The web cache has no such half
    // here, so its network count is used; 400 is routed last, so by then 23 has arrived too.
    return services.im->onMain->count() == messenger.size() &&
           services.avatars->onMain->count() == avatars.size() &&
           services.gameRoom->onMain->count() == gameRoom.size() &&
           services.webCache->onNetwork->count() == 1;
  }));
  // Compares whole lists and not just counts, so the order of routing must be kept as well.
  EXPECT_EQ(services.im->onNetwork->commands(), messenger);
  EXPECT_EQ(services.avatars->onNetwork->commands(), avatars);
  EXPECT_EQ(services.gameRoom->onNetwork->commands(), gameRoom);
  EXPECT_THAT(services.gameCache->onNetwork->commands(), ElementsAre(23));
  EXPECT_THAT(services.webCache->onNetwork->commands(), ElementsAre(400));
  EXPECT_EQ(services.im->onMain->commands(), messenger);

  for (const auto& recorder :
       {services.im->onNetwork, services.avatars->onNetwork, services.gameRoom->onNetwork,
        services.gameCache->onNetwork, services.webCache->onNetwork})
    for (std::thread::id id : recorder->threads()) EXPECT_EQ(id, networkThread);
  for (const auto& recorder :
       {services.im->onMain, services.avatars->onMain, services.gameRoom->onMain})
    for (std::thread::id id : recorder->threads()) EXPECT_EQ(id, std::this_thread::get_id());
  // An empty log shows that no command in the list fell through to the "undefined cmd" warning.
  EXPECT_THAT(console.lines(), IsEmpty());
}

// A command belongs to the first receiver registered for it. A later registration, or a removal by
// someone else, leaves the route as it was and logs a warning.
TEST_F(CommandRoutingTest, RegistrationKeepsTheFirstReceiverAndRemovalChecksTheOwner) {
  auto group = std::make_shared<Receiver>();
  auto other = std::make_shared<Receiver>();

  // A registration before any packet was routed finds the table with its built-in routes.
  app().addCmdDelegate(21, other);
  EXPECT_TRUE(warned("delegate exists for key 21"));
  app().addCmdDelegate(305, group);
  app().addCmdDelegate(310, group);
  app().addCmdDelegate(311, group);
  app().addCmdDelegate(406, other);
  console.clear();

  app().addCmdDelegate(305, other);
  EXPECT_TRUE(warned("delegate exists for key 305"));
  app().removeCmdDelegate(305, other.get());
  EXPECT_TRUE(warned("delegate is not the same for key 305"));
  // A command nobody holds gives the same warning as one held by another receiver.
  app().removeCmdDelegate(999, other.get());
  EXPECT_TRUE(warned("delegate is not the same for key 999"));

  // 21 still reaches the game room and 305 still reaches the group, although the other receiver
  // tried to take the first and to take and remove the second.
  for (int cmd : {21, 305, 310, 406}) app().routePacket(packet({Value(cmd)}));
  EXPECT_THAT(services.gameRoom->onNetwork->commands(), ElementsAre(21));
  EXPECT_THAT(group->onNetwork->commands(), ElementsAre(305, 310));
  EXPECT_THAT(other->onNetwork->commands(), ElementsAre(406));

  // Removing the object removes every route it holds, and only those.
  app().removeCmdDelegate(group.get());
  console.clear();
  for (int cmd : {305, 310, 311, 406}) app().routePacket(packet({Value(cmd)}));
  EXPECT_THAT(group->onNetwork->commands(), ElementsAre(305, 310));
  // 406 shows up twice because the first entry is from the round before the removal. The second
  // proves that removing the group left this route alone.
  EXPECT_THAT(other->onNetwork->commands(), ElementsAre(406, 406));
  for (int cmd : {305, 310, 311})
    EXPECT_TRUE(
        warned(platform::toUtf8(platform::format("undefined cmd: %@", packet({Value(cmd)})))));

  // The owner's own removal works.
  app().removeCmdDelegate(406, other.get());
  EXPECT_EQ(app().router().cmdDelegate(406), nullptr);
}

// A receiver that leaves the table from inside its own handler, while the routing lock is
// held and the table is the only owner left.
class LeavingReceiver : public ombrix::OmbrixCmdDelegate {
 public:
  LeavingReceiver(std::shared_ptr<Receiver> next, std::vector<int>& seen)
      : next_(std::move(next)), seen_(seen) {}
  void handleServerResponse(const Value& p) override {
    // Both calls go back into the router while it is still inside this handler, so its lock has to
    // allow the same thread in again. The removal also drops the reference the table held.
    ombrix().removeCmdDelegate(this);
    ombrix().addCmdDelegate(310, next_);
    // Touches this object after it left the table: still alive, held for the call.
    seen_.push_back(p[0].intValue() + static_cast<int>(next_->onNetwork->count()));
  }

 private:
  std::shared_ptr<Receiver> next_;
  // Refers to a vector owned by the test, so what was recorded can be read after this object is
  // gone.
  std::vector<int>& seen_;
};

TEST_F(CommandRoutingTest, AReceiverMayChangeRoutesFromInsideItsHandler) {
  auto next = std::make_shared<Receiver>();
  std::vector<int> seen;
  auto leaving = std::make_shared<LeavingReceiver>(next, seen);
  app().addCmdDelegate(305, leaving);
  // Watches the receiver without owning it, so the test can tell when the last reference goes
  // away.
  std::weak_ptr<LeavingReceiver> watch = leaving;
  leaving.reset();  // the table is the only owner now

  std::thread network([&] { app().routePacket(packet({Value(305)})); });
  // Joining before the checks makes the other thread's writes to the vector visible here without a
  // lock.
  network.join();
  // The handler adds the packet count of the next receiver to the command, and nothing has reached
  // that one yet: 305 + 0 = 305.
  EXPECT_EQ(seen, std::vector<int>{305});
  EXPECT_TRUE(watch.expired());  // let go once its call returned
  // The route is gone, so a second packet must not reach the handler and the vector keeps its
  // single entry.
  app().routePacket(packet({Value(305)}));
  EXPECT_EQ(seen.size(), 1u);

  app().routePacket(packet({Value(310), Value(u"after")}));
  EXPECT_THAT(next->onNetwork->commands(), ElementsAre(310));
}

TEST_F(CommandRoutingTest, PacketsWithoutAReceiverFollowTheDelegatesOwnCases) {
  platform::Array mail;
  // 62 is handled by a function set on the router and not by a receiver in the table. The packets
  // it gets are kept for the checks below.
  app().router().setCommandHandler(62, [&](const Value& p) { mail.push_back(p); });

  struct Case {
    Value packet;
    std::string warning;  // empty: nothing is logged
  };
  const Value unknown = packet({Value(12345), Value(u"x"), Value(7)});
  const std::vector<Case> cases{
      {packet({Value(200)}), ""},
      {packet({Value(9999)}), ""},
      {packet({Value(9), Value(u"browser")}), ""},
      {packet({Value(20)}), ""},
      {packet({Value(66)}), ""},
      {unknown, platform::toUtf8(platform::format("undefined cmd: %@", unknown))},
      {packet({Value(62), Value(3)}), ""},
      // Not routable at all: no log, no receiver.
      {packet({}), ""},
      {Value(), ""},
      {Value(u"3"), ""},
      {packet({Value(platform::kNull), Value(7)}), ""},
      {packet({Value(platform::dataFromBytes("\x03")), Value(7)}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.packet.description()));
    console.clear();
    app().routePacket(c.packet);
    if (c.warning.empty()) {
      EXPECT_THAT(console.lines(), IsEmpty());
    } else {
      // Exactly one line is expected, so a packet reported twice fails here too.
      ASSERT_EQ(console.lines().size(), 1u);
      EXPECT_TRUE(warned(c.warning));
    }
  }
  // The messenger holds command 3, so this shows that a byte 0x03 sent as data is not taken for a
  // command number.
  EXPECT_EQ(services.im->onNetwork->count(), 0u);
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0], packet({Value(62), Value(3)}));

  // A command number sent as text counts by its integer value, and reaches the receiver
  // as a number.
  app().routePacket(packet({Value(u"3"), Value(7)}));
  // The handler must see the number 62 in the first place, not the text it was sent as.
  app().routePacket(packet({Value(u"62"), Value(5)}));
  EXPECT_THAT(services.im->onNetwork->commands(), ElementsAre(3));
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_EQ(mail[1], packet({Value(62), Value(5)}));

  // A receiver in the table comes before the delegate's own case.
  auto receiver = std::make_shared<Receiver>();
  app().addCmdDelegate(62, receiver);
  app().routePacket(packet({Value(62), Value(4)}));
  // Still two entries: the registered receiver took the packet in place of the handler, not in
  // addition to it.
  EXPECT_EQ(mail.size(), 2u);
  EXPECT_THAT(receiver->onNetwork->commands(), ElementsAre(62));

  // After logout nothing is routed.
  app().account().setLoggedout(true);
  console.clear();
  app().routePacket(packet({Value(3)}));
  app().routePacket(unknown);
  // The one packet is the text "3" from above. Neither the known command nor the unknown one
  // leaves a trace after logout, not even a warning.
  EXPECT_EQ(services.im->onNetwork->count(), 1u);
  EXPECT_THAT(console.lines(), IsEmpty());
}

// An inflated packet goes through routing again, so a compressed packet inside another one is
// unpacked layer by layer until a plain command is reached.
TEST_F(CommandRoutingTest, CompressedPacketsAreInflatedAndRoutedAgain) {
  const Value inner = packet({Value(3), Value(7), Value(u"hi")});
  app().routePacket(compressed(compressed(inner)));
  ASSERT_EQ(services.im->onNetwork->count(), 1u);
  EXPECT_EQ(services.im->onNetwork->packets()[0], inner);

  // The deepest nesting allowed still arrives.
  Value deepest = inner;
  // Wraps the packet exactly as many times as the limit allows; the next test adds one layer more
  // and expects a drop.
  for (int i = 0; i < CommandRouter::kMaxCompressedNesting; ++i) deepest = compressed(deepest);
  app().routePacket(deepest);
  EXPECT_EQ(services.im->onNetwork->count(), 2u);
  EXPECT_THAT(console.lines(), IsEmpty());

  app().routePacket(compressed(inner, 2));
  EXPECT_TRUE(warned("unsupported compress type 2"));
  // With no type element the type reads as 0, so the packet is refused for its type before its
  // missing payload matters.
  app().routePacket(packet({Value(1000)}));
  EXPECT_TRUE(warned("unsupported compress type 0"));
  // The count stays at the two packets delivered above, so neither refused packet got through.
  EXPECT_EQ(services.im->onNetwork->count(), 2u);
}

// Each packet here is broken in a different way, and the one thing they must share is that the
// messenger gets nothing from them.
TEST_F(CommandRoutingTest, HostileCompressedPacketsAreDroppedWithoutHarm) {
  const Value inner = packet({Value(3), Value(7), Value(u"hi")});
  Data deflated = *ombrix::newZlibDeflate(ombrix::dumps(inner));
  Data corrupt = deflated;
  // Inverts one byte in the middle, which leaves the start of the stream intact so that inflating
  // begins normally.
  corrupt[corrupt.size() / 2] ^= 0xFF;
  Data truncated(deflated.begin(), deflated.begin() + deflated.size() / 2);
  // A small stream that inflates past the largest frame the client accepts.
  const Data bomb = *ombrix::newZlibDeflate(Data(CommandRouter::kMaxInflatedPacketSize + 1, 0));
  Value tooDeep = inner;
  // The <= makes one layer more than the limit, where the loop of the test before stops right at
  // it.
  for (int i = 0; i <= CommandRouter::kMaxCompressedNesting; ++i) tooDeep = compressed(tooDeep);

  // Besides the broken streams there are an empty payload, one of the wrong type, none at all, and
  // one that inflates cleanly to two bytes that give no packet. The one nested too deep has to
  // stay last, because the final check reads its warning.
  const platform::Array hostile{
      packet({Value(1000), Value(1), Value(corrupt)}),
      packet({Value(1000), Value(1), Value(truncated)}),
      packet({Value(1000), Value(1), Value(bomb)}),
      packet({Value(1000), Value(1), Value(Data())}),
      packet({Value(1000), Value(1), Value(u"not data")}),
      packet({Value(1000), Value(1)}),
      packet({Value(1000), Value(1),
              Value(*ombrix::newZlibDeflate(platform::dataFromBytes("\xff\xff")))}),
      tooDeep,
  };
  for (const Value& p : hostile) {
    // Clearing on each turn means that after the loop the console holds only what the last packet
    // logged.
    console.clear();
    app().routePacket(p);
    EXPECT_EQ(services.im->onNetwork->count(), 0u);
  }
  EXPECT_TRUE(warned(
      platform::toUtf8(platform::format("compressed packet nested deeper than %d levels, dropped",
                                        CommandRouter::kMaxCompressedNesting))));
}

TEST_F(CommandRoutingTest, ServicesInstalledAfterTheTableExistsGetTheirRoutes) {
  // Throws away the delegate that the fixture filled, so this test starts with no service
  // installed.
  ombrix::resetOmbrixForTesting();
  auto early = std::make_shared<Receiver>();
  app().addCmdDelegate(406, early);  // makes the table before any service is installed
  app().routePacket(packet({Value(3)}));
  // Command 3 is a built-in route, but with no messenger behind it the packet counts as undefined.
  EXPECT_TRUE(warned(platform::toUtf8(platform::format("undefined cmd: %@", packet({Value(3)})))));

  // The table already exists at this point, so installing has to add the routes to it; building
  // them only with the table would miss these services.
  services.install(app());
  app().routePacket(packet({Value(3)}));
  app().routePacket(packet({Value(400)}));
  EXPECT_THAT(services.im->onNetwork->commands(), ElementsAre(3));
  EXPECT_THAT(services.webCache->onNetwork->commands(), ElementsAre(400));

  // A replaced messenger hands its routes to the new one.
  Services replacement;
  app().services().setIm(replacement.im);
  app().routePacket(packet({Value(403)}));
  EXPECT_THAT(replacement.im->onNetwork->commands(), ElementsAre(403));
  // The old messenger keeps just its earlier packet, so 403 went to the replacement alone.
  EXPECT_THAT(services.im->onNetwork->commands(), ElementsAre(3));
}

TEST_F(CommandRoutingTest, TheClientFacadeIsTheApplicationDelegate) {
  ombrix::OmbrixClient& client = ombrix::ombrixClient();
  // Both accessors must lead to one object, or routes added through the client would be missing
  // where packets are routed.
  EXPECT_EQ(&client, static_cast<ombrix::OmbrixClient*>(&app()));
  auto receiver = std::make_shared<Receiver>();
  client.addCmdDelegate(305, receiver);
  app().routePacket(packet({Value(305)}));
  EXPECT_THAT(receiver->onNetwork->commands(), ElementsAre(305));
  client.removeCmdDelegate(receiver.get());
  EXPECT_EQ(app().router().cmdDelegate(305), nullptr);

  client.sendPacket(ombrix::OmbrixPacket(3));  // waits for the session key
  // Unlike the call above, this one does not wait for the key and enters the send queue at once,
  // which gives one packet waiting and one queued.
  client.send(packet({Value(4)}));
  EXPECT_EQ(app().sessionGate().waitingCount(), 1);
  EXPECT_EQ(app().sendQueue().count(), 1);
  app().setSessionKey(u"key");
  EXPECT_EQ(client.sessionKey(), u"key");
  // Setting the key releases the waiting packet into the queue: 1 + 1 = 2.
  EXPECT_EQ(app().sendQueue().count(), 2);
  EXPECT_EQ(client.ombrixHost(), u"game.ombrix.net");
  EXPECT_EQ(client.ombrixWebPrefix(), u"http://game.ombrix.net:80/");
}

TEST_F(CommandRoutingTest, ACacheThatCannotStartIsLoggedAndTriedAgain) {
  // The fixture's services already include a game cache, so a fresh delegate is needed for the
  // factory to be asked at all.
  ombrix::resetOmbrixForTesting();
  int attempts = 0;
  auto cache = std::make_shared<routingtest::InPlaceReceiver<ombrix::GameCacheService>>();
  app().services().setGameCacheFactory([&]() -> std::shared_ptr<ombrix::GameCacheService> {
    // Fails on the first call only, as the counter is raised before it is compared.
    return ++attempts == 1 ? nullptr : cache;
  });
  EXPECT_EQ(app().services().gameCache(), nullptr);
  EXPECT_TRUE(console.contains("ERROR ") && console.contains("\n\tgame cache init failed"));
  EXPECT_EQ(app().services().gameCache(), cache);
  // The third request returns the cache that was kept, which is why the factory has run twice and
  // not three times.
  EXPECT_EQ(app().services().gameCache(), cache);
  EXPECT_EQ(attempts, 2);
}

}  // namespace
