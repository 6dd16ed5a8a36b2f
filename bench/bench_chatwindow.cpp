// A message arriving in a full conversation (99 messages) that is on screen: the message is
// measured and added (the oldest goes), the window's list reloads, keeps the last row at the
// bottom and lays out its cells. The goal is 1 ms.
//
// The longest message a packet carries (65,535 characters of prose) from a friend, in the
// window on screen: measured and added, the list laid out and the window drawn; then the
// same conversation shown again (reloaded and drawn); and one of nothing but emoticons. The
// goal is 50 ms of the main thread's CPU time (the CPU column) for each.
#include <benchmark/benchmark.h>

#include "BuildPaths.h"
#include "bench/BenchCommandLine.h"

#include <memory>
#include <string>

#include "messaging/IMChatController.h"
#include "messaging/IMMessage.h"
#include "messaging/vCard.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewRenderer.h"
#include "platform/ui/Window.h"
#include "uikit/OmbrixWidget.h"

namespace {

// The chat window on screen (on the stack of the selected tab, in a key window) with a
// conversation with a friend who is online.
struct ChatOnScreen {
  ChatOnScreen() {
    platform::RunLoop::setMainThisThread();
    ombrix::OmbrixWidget::setResourceDirectory(OMBRIX_RESOURCE_DIR);
    chat = std::make_shared<ombrix::IMChatController>();
    tabs = std::make_shared<platform::TabBarController>();
    tabs->setViewControllers({platform::NavigationController::create(chat)});
    tabs->setSelectedIndex(0);
    window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    friendCard = std::make_shared<ombrix::vCard>();
    friendCard->setUserid(11);
    friendCard->setField(ombrix::kContactName0, platform::Value(platform::String(u"Ann")));
    friendCard->setState(ombrix::kPresenceOnline);
    conversation = chat->activateChatWithCard(friendCard);
  }
  std::shared_ptr<ombrix::IMChatController> chat;
  std::shared_ptr<platform::TabBarController> tabs;
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<ombrix::vCard> friendCard;
  ombrix::IMChatPtr conversation;
};

// Prose of words of 1 to 12 letters, some of them not ASCII, `length` units long; `seed`
// changes the first word, so that no two texts are alike.
platform::String prose(size_t length, int seed) {
  static const char16_t* const words[] = {
      u"the", u"quick",   u"brown", u"fox", u"jumps",    u"über", u"lazy",         u"dogs",
      u"a",   u"ünïcode", u"déjà",  u"vu",  u"wrapping", u"line", u"extraordinary"};
  platform::String text = platform::fromAscii(std::to_string(seed)) + u" ";
  for (size_t i = 0; text.size() < length; ++i) {
    text += words[(i * 7) % std::size(words)];
    text += i % 11 == 10 ? u". " : u" ";
  }
  text.resize(length);
  return text;
}

}  // namespace

static void BM_MessageIntoFullConversation(benchmark::State& state) {
  ChatOnScreen screen;
  const auto& chat = screen.chat;
  const auto& friendCard = screen.friendCard;
  const ombrix::IMChatPtr conversation = screen.conversation;
  if (!chat->visible()) state.SkipWithError("the chat window is not on screen");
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

// Argument 0: prose; 1: nothing but emoticons (32,767 pictures).
static void BM_LongestMessageArrivesAndIsDrawn(benchmark::State& state) {
  ChatOnScreen screen;
  if (!screen.chat->visible()) state.SkipWithError("the chat window is not on screen");
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    platform::String text = prose(ombrix::kMaxMessageLength, ++i);
    if (state.range(0) == 1) {
      text = platform::fromAscii(std::to_string(i)) + u" ";
      while (text.size() + 2 <= ombrix::kMaxMessageLength) text += u":)";
    }
    state.ResumeTiming();
    screen.conversation->addChatMessage(text, screen.friendCard);
    screen.chat->chatView()->layoutSubviews();
    benchmark::DoNotOptimize(platform::renderViewToImage(*screen.window));
  }
}
BENCHMARK(BM_LongestMessageArrivesAndIsDrawn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_ChatWithLongestMessageShownAgain(benchmark::State& state) {
  ChatOnScreen screen;
  if (!screen.chat->visible()) state.SkipWithError("the chat window is not on screen");
  screen.conversation->addChatMessage(prose(ombrix::kMaxMessageLength, 0), screen.friendCard);
  screen.conversation->addChatMessage(u"and a short answer", nullptr);
  screen.chat->chatView()->layoutSubviews();
  benchmark::DoNotOptimize(platform::renderViewToImage(*screen.window));
  for (auto _ : state) {
    screen.chat->reload();
    screen.chat->chatView()->layoutSubviews();
    benchmark::DoNotOptimize(platform::renderViewToImage(*screen.window));
  }
}
BENCHMARK(BM_ChatWithLongestMessageShownAgain)->Unit(benchmark::kMillisecond);

OMBRIX_BENCHMARK_MAIN()
