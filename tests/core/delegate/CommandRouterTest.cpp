// The command router on its own: when the built-in routes are made and moved, and handlers
// that change the routing from inside their call.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/delegate/CommandRouter.h"
#include "tests/core/RoutingFakes.h"
#include "tests/support/ConsoleCapture.h"

namespace {

using ombrix::CommandRouter;
using platform::Value;
using routingtest::packet;
using routingtest::Receiver;
using testing::ElementsAre;
using testing::IsEmpty;

TEST(CommandRouterTest, BuiltInRoutesAreMadeWithTheTableAndFollowTheirService) {
  std::shared_ptr<Receiver> messenger;
  std::shared_ptr<Receiver> webCache;
  int asked = 0;
  CommandRouter router([&] {
    ++asked;
    return std::vector<CommandRouter::BuiltInRoute>{
        {&CommandRouter::messengerCommands(), messenger},
        {&CommandRouter::webCacheCommands(), webCache}};
  });
  auto first = std::make_shared<Receiver>();
  router.replaceBuiltInReceiver([&] { return std::exchange(messenger, first); });
  EXPECT_EQ(asked, 0);  // no table yet: nothing to route

  router.routePacket(packet({Value(3)}));  // the first packet makes the table
  EXPECT_EQ(asked, 1);
  EXPECT_THAT(first->onNetwork->commands(), ElementsAre(3));

  // A replaced receiver hands over its built-in routes; other receivers keep theirs.
  auto custom = std::make_shared<Receiver>();
  router.addCmdDelegate(305, custom);
  auto second = std::make_shared<Receiver>();
  router.replaceBuiltInReceiver([&] { return std::exchange(messenger, second); });
  for (int cmd : {3, 403, 305}) router.routePacket(packet({Value(cmd)}));
  EXPECT_THAT(first->onNetwork->commands(), ElementsAre(3));
  EXPECT_THAT(second->onNetwork->commands(), ElementsAre(3, 403));
  EXPECT_THAT(custom->onNetwork->commands(), ElementsAre(305));

  // A service that appears later (a factory was installed) gets its routes on a refresh.
  webCache = std::make_shared<Receiver>();
  router.refreshBuiltInRoutes();
  router.routePacket(packet({Value(400)}));
  EXPECT_THAT(webCache->onNetwork->commands(), ElementsAre(400));
}

TEST(CommandRouterTest, AHandlerMayReplaceItselfAndRegisterRoutesFromInsideItsCall) {
  testsupport::ConsoleCapture console;
  CommandRouter router({});
  auto late = std::make_shared<Receiver>();
  std::vector<int> seen;
  router.setCommandHandler(62, [&](const Value& p) {
    seen.push_back(p[1].intValue());
    router.setCommandHandler(62, [&](const Value& q) { seen.push_back(-q[1].intValue()); });
    router.addCmdDelegate(63, late);
  });
  router.routePacket(packet({Value(62), Value(1)}));
  router.routePacket(packet({Value(62), Value(2)}));
  router.routePacket(packet({Value(63)}));
  EXPECT_EQ(seen, (std::vector<int>{1, -2}));
  EXPECT_THAT(late->onNetwork->commands(), ElementsAre(63));

  // An empty handler removes the case: the number is undefined again.
  router.setCommandHandler(62, {});
  router.routePacket(packet({Value(62), Value(3)}));
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(console.contains("undefined cmd: "));
  console.clear();
  for (int32_t cmd : ombrix::kSilentlyDroppedServerCmds) router.routePacket(packet({Value(cmd)}));
  EXPECT_THAT(console.lines(), IsEmpty());
}

}  // namespace
