// The messenger with 5,000 friends: a sign-in or sign-off that moves a friend in the sorted
// list, a contact list of 5,000 new contacts applied and saved, the same list applied again,
// and the layout of a 300-character message with 5 emoticons measured with FreeType (and of
// the longest a packet carries, 65,535 characters of prose, which grows with its length); the
// list on screen with the 5,000 friends unfolded: a presence packet with its reload of the
// rows in view, and a full reload.
#include <benchmark/benchmark.h>

#include "BuildPaths.h"
#include "bench/BenchCommandLine.h"

#include <cstdlib>
#include <filesystem>

#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixAppDelegate.h"
#include "messaging/IMChat.h"
#include "messaging/IMController.h"
#include "messaging/IMMessageView.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "tests/messaging/MessengerTab.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"

namespace {

using platform::Value;

constexpr int kFriends = 5000;

void prepare() {
  static const bool ready = [] {
    platform::setConsoleSink([](const platform::String&) {});
    const auto home = std::filesystem::temp_directory_path() /
                      ("ombrix-bench-messenger-" + std::to_string(::getpid()));
    ::setenv("OMBRIX_HOME", home.c_str(), 1);
    platform::createDirectories(ombrix::storagePath(u"x").parent_path());
    platform::RunLoop::setMainThisThread();
    ombrix::OmbrixWidget::setResourceDirectory(OMBRIX_SOURCE_DIR "/app/resources");
    return true;
  }();
  (void)ready;
}

// [2, 1, [], batch]: contacts 1..n, user ids 1000 + i, names that sort in no simple order.
Value contactList(int n) {
  platform::Array batch;
  batch.reserve(static_cast<size_t>(n) * 3);
  for (int i = 1; i <= n; ++i) {
    batch.emplace_back(i);
    batch.emplace_back(1000 + i);
    const platform::String name = platform::fromAscii("Friend " + std::to_string((i * 7919) % n));
    batch.emplace_back(platform::Dictionary{{Value(1), Value(name)}, {Value(-1), Value(1)}});
  }
  return Value::array({Value(2), Value(1), Value(platform::Array{}), Value(std::move(batch))});
}

void BM_FriendSignInAndOffWithResort(benchmark::State& state) {
  prepare();
  auto im = std::make_shared<ombrix::IMController>();
  im->handleServerResponseInternal(contactList(kFriends));
  int i = 0;
  for (auto _ : state) {
    const int userId = 1000 + 1 + (i / 2 * 37) % kFriends;
    im->handleServerResponseInternal(Value::array({Value(i % 2 == 0 ? 13 : 14), Value(userId)}));
    ++i;
  }
  ombrix::ombrix().sendQueue().clear();
}
BENCHMARK(BM_FriendSignInAndOffWithResort)->Unit(benchmark::kMicrosecond);

void BM_ContactListOfNewContactsAppliedAndSaved(benchmark::State& state) {
  prepare();
  const Value list = contactList(kFriends);
  for (auto _ : state) {
    state.PauseTiming();
    auto im = std::make_shared<ombrix::IMController>();
    state.ResumeTiming();
    im->handleServerResponseInternal(list);
    state.PauseTiming();
    im.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ContactListOfNewContactsAppliedAndSaved)->Unit(benchmark::kMillisecond);

void BM_ContactListAppliedAgain(benchmark::State& state) {
  prepare();
  const Value list = contactList(kFriends);
  auto im = std::make_shared<ombrix::IMController>();
  im->handleServerResponseInternal(list);
  for (auto _ : state) im->handleServerResponseInternal(list);
}
BENCHMARK(BM_ContactListAppliedAgain)->Unit(benchmark::kMillisecond);

void BM_MessageLayoutWithEmoticons(benchmark::State& state) {
  prepare();
  platform::String text;
  const char16_t* codes[] = {u":)", u"(h)", u":D", u"[~3~]", u"(y)"};
  for (int i = 0; text.size() < 300; ++i) {
    text += u"some words of a chat message ";
    if (i < 5) text += codes[i];
  }
  text.resize(300);
  const platform::FontPtr font = ombrix::OmbrixStyle::sharedInstance().font(6);
  for (auto _ : state) {
    ombrix::IMTokens tokens;
    ombrix::IMMessage::extractTokens(text, tokens);
    benchmark::DoNotOptimize(
        ombrix::IMMessageView::calculateContentSize(200, tokens, *font, platform::Color::black()));
  }
}
BENCHMARK(BM_MessageLayoutWithEmoticons)->Unit(benchmark::kMicrosecond);

void BM_LongestMessageLayout(benchmark::State& state) {
  prepare();
  platform::String text;
  for (int i = 0; text.size() < ombrix::kMaxMessageLength; ++i)
    text += i % 5 == 4 ? u"ünïcode wörds :) " : u"some words of a chat message ";
  text.resize(ombrix::kMaxMessageLength);
  const platform::FontPtr font = ombrix::OmbrixStyle::sharedInstance().font(6);
  for (auto _ : state) {
    ombrix::IMTokens tokens;
    ombrix::IMMessage::extractTokens(text, tokens);
    benchmark::DoNotOptimize(
        ombrix::IMMessageView::calculateContentSize(200, tokens, *font, platform::Color::black()));
  }
}
BENCHMARK(BM_LongestMessageLayout)->Unit(benchmark::kMillisecond);

// An address-book job of 5,000 people over 5,000 contacts made from the book, half of them
// matching, run on this thread as the job thread would run it (progress and the end of the
// job are queued for the main thread and run after the timing).
std::shared_ptr<ombrix::IMController> bookAndList(int n) {
  auto im = std::make_shared<ombrix::IMController>();
  for (int i = 0; i < n; ++i) {
    auto person = platform::AddressBook::createPerson();
    person->setValue(platform::PersonProperty::FirstName,
                     platform::fromAscii("First" + std::to_string(i)));
    person->setValue(platform::PersonProperty::LastName, platform::fromAscii("Last"));
    person->setMultiValue(
        platform::PersonMultiProperty::Phone,
        {{platform::kPersonPhoneMobileLabel, platform::fromAscii("555" + std::to_string(i))}});
    im->addressBook().addRecord(person);
  }
  for (int i = 0; i < n; ++i) {
    const int k = i % 2 == 0 ? i : n + i;  // every other one is in the book
    auto person = platform::AddressBook::createPerson();
    person->setValue(platform::PersonProperty::FirstName,
                     platform::fromAscii("First" + std::to_string(k)));
    person->setValue(platform::PersonProperty::LastName, platform::fromAscii("Last"));
    person->setMultiValue(
        platform::PersonMultiProperty::Phone,
        {{platform::kPersonPhoneMobileLabel, platform::fromAscii("555" + std::to_string(k))}});
    auto card = ombrix::vCard::initWithPerson(*person);
    card->setContactid(i + 1);
    im->contacts().insert(card);
  }
  return im;
}

template <ombrix::ContactSyncKind job>
void BM_AddressBookJob(benchmark::State& state) {
  prepare();
  ombrix::ombrix().account().setLoggedout(true);  // no contact file: the job itself is measured
  for (auto _ : state) {
    state.PauseTiming();
    auto im = bookAndList(kFriends);
    state.ResumeTiming();
    im->contactJob().start(job);
    im->waitForContactJob();
    state.PauseTiming();
    ombrix::ombrix().sendQueue().clear();
    im.reset();
    state.ResumeTiming();
  }
  ombrix::ombrix().account().setLoggedout(false);
}
BENCHMARK_TEMPLATE(BM_AddressBookJob, ombrix::kContactSyncImport)
    ->Name("BM_ImportOf5000PeopleOver5000Contacts")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_AddressBookJob, ombrix::kContactSyncMerge)
    ->Name("BM_MergeOf5000PeopleOver5000Contacts")
    ->Unit(benchmark::kMillisecond);

// The messenger as the selected tab of a window, its list on screen with every friend in view
// of the table (unfolded).
struct ListOnScreen {
  ListOnScreen() {
    prepare();
    ombrix::OmbrixWidget::initResources();
    im = std::make_shared<ombrix::IMController>();
    ombrix::ombrix().services().setIm(im);
    im->handleServerResponseInternal(contactList(kFriends));
    tab = std::make_unique<messagingtest::MessengerTab>(im);
    im->list().unfold(ombrix::kSectionFriends, false);
    im->list().forceReload();
  }
  ~ListOnScreen() {
    ombrix::ombrix().services().setIm(nullptr);
    ombrix::ombrix().sendQueue().clear();
  }
  std::shared_ptr<ombrix::IMController> im;
  std::unique_ptr<messagingtest::MessengerTab> tab;
};

void BM_ListPresencePacketAndReload(benchmark::State& state) {
  ListOnScreen list;
  if (!list.im->isVisible() || list.im->tableView()->visibleCells().empty()) {
    state.SkipWithError("the list is not on screen");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    const int userId = 1000 + 1 + (i / 2 * 37) % kFriends;
    list.im->handleServerResponseInternal(
        Value::array({Value(i % 2 == 0 ? 13 : 14), Value(userId)}));
    ++i;
  }
}
BENCHMARK(BM_ListPresencePacketAndReload)->Unit(benchmark::kMicrosecond);

void BM_ListFullReload(benchmark::State& state) {
  ListOnScreen list;
  for (auto _ : state) list.im->list().forceReload();
}
BENCHMARK(BM_ListFullReload)->Unit(benchmark::kMicrosecond);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
