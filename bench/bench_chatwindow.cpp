// A message arriving in a full conversation (99 messages) that is on screen: the message is
// measured and added (the oldest goes), the window's list reloads, keeps the last row at the
// bottom and lays out its cells. The goal is 1 ms.
#include <benchmark/benchmark.h>

#include "BuildPaths.h"
#include "bench/BenchCommandLine.h"

#include <memory>

#include "messaging/IMChatController.h"
#include "messaging/vCard.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "uikit/OmbrixWidget.h"

static void BM_MessageIntoFullConversation(benchmark::State& state) {
  platform::RunLoop::setMainThisThread();
  ombrix::OmbrixWidget::setResourceDirectory(OMBRIX_RESOURCE_DIR);
  // On screen: on the stack of the selected tab, in a key window.
  auto chat = std::make_shared<ombrix::IMChatController>();
  auto tabs = std::make_shared<platform::TabBarController>();
  tabs->setViewControllers({platform::NavigationController::create(chat)});
  tabs->setSelectedIndex(0);
  auto window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  if (!chat->visible()) state.SkipWithError("the chat window is not on screen");
  auto friendCard = std::make_shared<ombrix::vCard>();
  friendCard->setUserid(11);
  friendCard->setField(ombrix::kContactName0, platform::Value(platform::String(u"Ann")));
  friendCard->setState(ombrix::kPresenceOnline);
  const ombrix::IMChatPtr conversation = chat->activateChatWithCard(friendCard);
  for (int i = 0; i < 99; ++i)
    conversation->addChatMessage(u"an earlier line of the talk [~2~] with an emoticon",
                                 i % 2 ? friendCard : nullptr);
  chat->chatView()->layoutSubviews();
  int i = 0;
  for (auto _ : state) {
    conversation->addChatMessage(u"a new message that wraps onto a second line of the bubble",
                                 ++i % 2 ? friendCard : nullptr);
    chat->chatView()->layoutSubviews();
  }
  benchmark::DoNotOptimize(conversation->messages().size());
}
BENCHMARK(BM_MessageIntoFullConversation)->Unit(benchmark::kMicrosecond);

OMBRIX_BENCHMARK_MAIN()
