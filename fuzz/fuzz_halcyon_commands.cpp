// Hunts the costs of Halcyon's bridge commands in a row from one page: arbitrary bytes as the
// page's command queue, read by the bridge's polls and run by the command sets of a real host
// (its store, its folder, its script page). The commands that would reach a network are left
// out: the fuzzer talks to nobody. Whatever the page queues, each input ends with nothing held
// on Halcyon's allowance, no log line quoting outside text whole, and nothing written outside
// Halcyon's folder; nothing may crash.
//
// Time is hunted as memory is: the clock is a manual one that also runs with the real time,
// so the budgets that stop work (a poll's allowance, a statement's time, Halcyon's time for
// one call, a slice of folder work) stop it here as on the device, and each poll and each
// turn of the main loop (a slice of folder work) that runs past a small multiple of what its
// budget lets it take is a finding. Halcyon's time for one call is made a quarter of the
// client's so that the inputs that run to it stay quick.
//
// The host is made once a process; after each input the tables, settings and files it added
// go again, so each input starts from the host as it was made (a table one input doubled
// would otherwise grow under every input after it). The page host's bounded cache of compiled
// scripts reuses its memory, so the statements an input evaluates leave nothing behind.
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fuzz/FuzzMainThread.h"
#include "halcyon/Base64.h"
#include "halcyon/HCContentController.h"
#include "halcyon/HCController.h"
#include "halcyon/HCDatabase.h"
#include "halcyon/HCFolder.h"
#include "halcyon/HCLinkSource.h"
#include "halcyon/JavascriptBridge.h"
#include "halcyon/JavascriptBridgeDelegate.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/net/Reachability.h"
#include "platform/scripthost/ScriptPageHost.h"
#include "platform/ui/Window.h"

namespace {

// Halcyon's time for one call here, and the most one poll or turn may take past what its
// budget lets it: the budgets are looked at between pieces of work, and the checkers slow
// the client's side several times (a poll of 35 commands that doubled a table took 1.6 s
// before a poll's commands were held to the poll's time).
constexpr double kBurstSeconds = 0.05;
constexpr double kSlowness = 4;
constexpr double kSlackSeconds = 0.25;
double mostForOneCall() {
  return kSlowness * (ombrix::JavascriptBridge::kPollTimeAllowance + kBurstSeconds) + kSlackSeconds;
}

// The manual clock the loop's timers and settle() move, running with the real time besides.
class RunningManualClock final : public platform::Clock {
 public:
  explicit RunningManualClock(std::shared_ptr<platform::ManualClock> base)
      : base_(std::move(base)), start_(std::chrono::steady_clock::now()) {}
  double now() const override { return base_->now() + real(); }
  double monotonic() const override { return base_->monotonic() + real(); }
  void sleepFor(double seconds) override { base_->advance(seconds); }
  bool isManual() const override { return true; }

 private:
  double real() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  std::shared_ptr<platform::ManualClock> base_;
  std::chrono::steady_clock::time_point start_;
};

// The main thread's processor time in its own code, and when it was last looked at: what a
// piece of work took is told by the processor, so a machine running every target at once does
// not make one slow. The kernel's time is left out: one input's poll took 0.09 s alone and
// 1.14 s of the thread's time with every target running, and what a command costs by its own
// work (its loops, its copies) is spent in user time.
double mainThreadSeconds() {
  rusage used{};
  getrusage(RUSAGE_THREAD, &used);
  return static_cast<double>(used.ru_utime.tv_sec) +
         static_cast<double>(used.ru_utime.tv_usec) * 1e-6;
}
double lastLooked = 0;
double processorSinceLastLooked() {
  const double now = mainThreadSeconds();
  return now - std::exchange(lastLooked, now);
}

void pastItsBudget(const char* what, double seconds) {
  std::fprintf(stderr, "%s took %.2f s, past the %.2f s its budget allows\n", what, seconds,
               mostForOneCall());
  std::abort();
}

std::filesystem::path& home() {
  static std::filesystem::path made;
  return made;
}

// The store's connection, seen as it opens, for the fuzzer's own reads of what an input left.
sqlite3*& storeConnection() {
  static sqlite3* connection = nullptr;
  return connection;
}

void watchStoreConnections() {
  static const auto watch = [](sqlite3* db, const char**, const sqlite3_api_routines*) {
    const char* file = sqlite3_db_filename(db, "main");
    if (!file || std::filesystem::path(file).filename() != ombrix::HCDatabase::kFileName)
      return SQLITE_OK;
    storeConnection() = db;
    // No syncs: the process's store is thrown away with it, so nothing a crash could lose
    // matters. Its lock is not kept between statements (as the client's own is not): Halcyon's
    // SQL helper, another process, writes the file too, and a lock held here made each of its
    // statements wait until its time ended it, and the next start a new helper.
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    return SQLITE_OK;
  };
  using EntryPoint = int (*)(sqlite3*, const char**, const sqlite3_api_routines*);
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(static_cast<EntryPoint>(watch)));
}

// What the host holds once it is made: its tables, its settings and the files of its folder.
struct HostState {
  std::set<platform::String> tables, settings;
  std::set<std::filesystem::path> files;
};

// A statement of the fuzzer's own, prepared once on the store's connection (again should
// another connection be seen): its reads are not the scripts', so they go through neither
// the guard's budget nor Halcyon's allowance, and are not parsed anew for each input.
struct KeptRead {
  sqlite3* connection = nullptr;
  sqlite3_stmt* statement = nullptr;
};

// The rows (a kind, 1 for a table and 2 for a setting, and a name) into the state; false,
// adding nothing, when the statement fails.
bool readRows(KeptRead& kept, const char* sql, HostState& state) {
  sqlite3* db = storeConnection();
  if (!db) return false;
  if (kept.connection != db) {
    sqlite3_finalize(kept.statement);
    kept = {db, nullptr};
  }
  if (!kept.statement && sqlite3_prepare_v2(db, sql, -1, &kept.statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(kept.statement);
    kept.statement = nullptr;
    return false;
  }
  HostState read;
  int rc;
  while ((rc = sqlite3_step(kept.statement)) == SQLITE_ROW) {
    if (sqlite3_column_type(kept.statement, 1) != SQLITE_TEXT) continue;
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(kept.statement, 1));
    const auto bytes = static_cast<size_t>(sqlite3_column_bytes(kept.statement, 1));
    (sqlite3_column_int(kept.statement, 0) == 1 ? read.tables : read.settings)
        .insert(platform::fromUtf8(std::string_view(name, bytes)));
  }
  sqlite3_reset(kept.statement);
  if (rc != SQLITE_DONE) return false;
  state.tables.merge(read.tables);
  state.settings.merge(read.settings);
  return true;
}

void readStore(HostState& state) {
  // One statement for both lists (the tables, and the settings' records); the tables alone
  // where the input dropped the settings.
  static KeptRead both, tables;
  if (!readRows(both,
                "SELECT 1, name FROM sqlite_schema WHERE type = 'table' UNION ALL "
                "SELECT 2, id FROM settings",
                state))
    readRows(tables, "SELECT 1, name FROM sqlite_schema WHERE type = 'table'", state);
}

// Whether a folder may have gained an entry since last asked. An entry comes only by being
// made or moved in, and a watch reports each, so an input that added nothing costs one read
// rather than a listing. No watch (the folder is not there), a lost event or the folder
// itself gone or moved count as gained: the listing then tells.
class EntryWatch {
 public:
  explicit EntryWatch(std::filesystem::path folder)
      : folder_(std::move(folder)), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    arm();
  }
  EntryWatch(const EntryWatch&) = delete;
  EntryWatch& operator=(const EntryWatch&) = delete;
  ~EntryWatch() {
    if (fd_ >= 0) close(fd_);
  }

  bool mayHaveGained() {
    if (fd_ < 0) return true;
    bool gained = watch_ < 0, rearm = watch_ < 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t bytes;
    while ((bytes = read(fd_, buffer, sizeof buffer)) > 0) {
      gained = true;
      for (ssize_t at = 0; at < bytes;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW))
          rearm = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (rearm) {
      if (watch_ >= 0) inotify_rm_watch(fd_, watch_);
      arm();
    }
    return gained;
  }

 private:
  void arm() {
    watch_ = fd_ < 0 ? -1
                     : inotify_add_watch(
                           fd_, folder_.c_str(),
                           IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  }

  std::filesystem::path folder_;
  int fd_;
  int watch_ = -1;
};

EntryWatch& halcyonFolderWatch() {
  static EntryWatch watch(ombrix::HCController::localFileBasePath());
  return watch;
}

EntryWatch& homeWatch() {
  static EntryWatch watch(home());
  return watch;
}

void readFolder(HostState& state) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(ombrix::HCController::localFileBasePath(), error))
    state.files.insert(entry.path());
}

// Runs the loop until Halcyon's SQL helper has answered what waits for it (a statement past
// Halcyon's time for one call ends the helper: the clock runs with the real one); what stays
// past half a minute is a finding. The time a statement waits for Halcyon's to come back
// (the helper's processor time is charged to it) passes on the manual clock, as the polls'
// does: waited in real time, it was most of an input's.
void answerTheHelper(ombrix::HCDatabase& store) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (store.outsideWaiting() > 0 && std::chrono::steady_clock::now() < end) {
    if (store.outsideWaitsForItsTime())
      fuzzmain::manualClock()->advance(ombrix::halcyonAllowance().secondsUntilRun());
    // The loop on a manual clock does not wait for the helper's socket: a short real sleep
    // between passes leaves the processor to the helper (the stage runs a target a core).
    if (!platform::RunLoop::current().runFor(0))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (store.outsideWaiting() > 0) std::abort();
}

// Takes away what the input added to the host's tables, settings and folder. The store's
// writes are the helper's once it runs (an input's scripts wrote there too): they are queued
// there, and answered before the next input moves the clock.
void restore(ombrix::HCDatabase& store, const HostState& made) {
  HostState stored;
  readStore(stored);
  for (const platform::String& table : stored.tables)
    if (!made.tables.count(table)) store.dropTable(table);
  for (const platform::String& id : stored.settings)
    if (!made.settings.count(id)) store.removeRecordID(id, u"settings");
  answerTheHelper(store);
  if (!halcyonFolderWatch().mayHaveGained()) return;
  HostState now;
  readFolder(now);
  for (const std::filesystem::path& file : now.files)
    if (!made.files.count(file)) ombrix::HCFolder::remove(file);
}

HostState& made() {
  static HostState state;
  return state;
}

ombrix::HCContentController* host() {
  static ombrix::HCContentController* content = []() -> ombrix::HCContentController* {
    home() = fuzzmain::setUp("halcyon-commands", {.manualClock = true});
    watchStoreConnections();
    auto clock = std::make_shared<RunningManualClock>(fuzzmain::manualClock());
    platform::RunLoop::current().setClock(clock);
    platform::Clock::setShared(clock);
    platform::AllowanceLimits limits;
    limits.burstSeconds = kBurstSeconds;
    ombrix::halcyonSource().renewForTesting(limits);

    platform::setReachabilityQuery(
        [](const platform::String&) { return std::optional<uint32_t>(0u); });
    // Outside text is never logged whole: a line longer than any cut one is a finding.
    platform::setConsoleSink([](const platform::String& line) {
      if (line.size() > 1024) std::abort();
    });
    if (auto store = ombrix::HCDatabase::open()) {
      store->setScript(u"boot.js", ombrix::Base64::base64StringWithString(u"function boot() {}"));
      store->setScript(u"client.js", ombrix::Base64::base64StringWithString(u"var c = 1;"));
    }
    static auto window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    ombrix::HCInit(7);
    fuzzmain::settle();
    ombrix::HCController* controller = ombrix::HCControllerInstance();
    if (!controller) return nullptr;
    readStore(made());
    halcyonFolderWatch().mayHaveGained();
    homeWatch().mayHaveGained();
    readFolder(made());
    // From here on, every turn of the loop (a slice of folder work, a timer's poll) within its
    // budget.
    // The observer is told a turn's time on the loop's clock, which runs with the real time;
    // the processor's time since the last look bounds what the turn itself took of it.
    processorSinceLastLooked();
    platform::RunLoop::current().setTurnObserver([](double seconds) {
      const double took = std::min(seconds, processorSinceLastLooked());
      if (took > mostForOneCall()) pastItsBudget("a turn of the main loop", took);
    });
    return controller->contentController().get();
  }();
  return content;
}

bool reachesANetwork(const platform::String& selector) {
  static const std::set<platform::String> kNetwork = {
      u"writeFile:withContentsOfURL:callback:", u"unzipContentsOfURL:toFolder:callback:",
      u"installScript:fromURL:callback:timeout:timeoutCallback:", u"requestURL:",
      u"loadScript:execute:baseURL:"};
  return kNetwork.count(selector) > 0;
}

// The first keywords of those commands. A command's first keyword is its text up to the
// first colon, blanks before it left out, so a command reaching a network holds one of these
// as it is, ending at a colon: a text without one needs no splitting, and a piece not starting
// with one no scanning (which costs a string for each word of it).
constexpr std::u16string_view kNetworkFirstKeywords[] = {
    u"writeFile:", u"unzipContentsOfURL:", u"installScript:", u"requestURL:", u"loadScript:"};

bool endsWithANetworkKeyword(std::u16string_view text) {
  for (const std::u16string_view keyword : kNetworkFirstKeywords)
    if (text.ends_with(keyword)) return true;
  return false;
}

// Whether a keyword of theirs stands anywhere in the text: one pass for its colons (the
// input's commands hold a few each), rather than one for each keyword.
bool holdsANetworkKeyword(std::u16string_view text) {
  for (size_t colon = text.find(u':'); colon != std::u16string_view::npos;
       colon = text.find(u':', colon + 1))
    if (endsWithANetworkKeyword(text.substr(0, colon + 1))) return true;
  return false;
}

bool startsWithANetworkKeyword(std::u16string_view piece) {
  const size_t first = piece.find_first_not_of(u" \t\n\r\v\f");
  if (first == std::u16string_view::npos) return false;
  piece.remove_prefix(first);
  for (const std::u16string_view keyword : kNetworkFirstKeywords)
    if (piece.starts_with(keyword)) return true;
  return false;
}

// The page's queue: the input's commands, each ended by ";\n", those reaching a network
// left out.
platform::String pageQueue(platform::String text) {
  if (!holdsANetworkKeyword(text)) {
    text += u";\n";
    return text;
  }
  platform::String queue;
  queue.reserve(text.size() + 2);
  for (const platform::String& piece : ombrix::JavascriptBridge::splitCommands(text)) {
    if (startsWithANetworkKeyword(piece)) {
      const auto command = ombrix::JavascriptBridge::scanCommand(piece);
      if (command && reachesANetwork(command->selector)) continue;
    }
    queue += piece;
    queue += u";\n";
  }
  return queue;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrix::HCContentController* content = host();
  if (!content || !content->webView() || !content->jsBridge()) return 0;
  platform::ScriptPageHost* page = platform::ScriptPageHost::of(*content->webView());
  if (!page) return 0;
  // The page's queue as its script would leave it, set straight rather than quoted into a
  // statement the page's interpreter would parse.
  page->setGlobalText(
      "g_commandString",
      pageQueue(platform::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size))));
  ombrix::JavascriptBridgeDelegate* commands = content->jsBridgeDelegate().get();
  const auto workLeft = [&] {
    ombrix::JavascriptBridge* bridge = content->jsBridge().get();
    return bridge &&
           (bridge->waitingCommandCount() > 0 || (commands && commands->folderJobCount() > 0));
  };
  // Polled as the bridge's timer would, the time a poll waits for (Halcyon's time back, folder
  // work under way) passed on the manual clock; each poll within its budget.
  for (int polls = 0; polls < 32; ++polls) {
    ombrix::JavascriptBridge* bridge = content->jsBridge().get();
    if (!bridge) break;
    processorSinceLastLooked();
    const int ran = bridge->poll();
    const double seconds = processorSinceLastLooked();
    if (seconds > mostForOneCall()) pastItsBudget("a poll", seconds);
    if (ran == 0 && !workLeft()) break;
    // The poll's statements are answered before the clock jumps: a jump while one runs would
    // pass its time (or a new helper's start) and end the helper, and each next statement
    // would start one anew.
    if (ombrix::HCController* controller = ombrix::HCControllerInstance())
      answerTheHelper(controller->database());
    fuzzmain::manualClock()->advance(ombrix::halcyonAllowance().secondsUntilRun() + 0.04);
    fuzzmain::runPosted();
  }
  // The fuzzer polls by itself: the bridge's own timer would poll all through settle()'s
  // minutes of the manual clock. What the polls above left is dropped.
  if (content->jsBridge()) {
    content->jsBridge()->halt();
    content->jsBridge()->flushWaitingCommands();
  }
  // The scripts' SQL is answered by Halcyon's SQL helper, in its own time.
  if (ombrix::HCController* controller = ombrix::HCControllerInstance())
    answerTheHelper(controller->database());
  // Folder work runs to its end, a slice a turn.
  for (int turns = 0; turns < 4096 && commands && commands->folderJobCount() > 0; ++turns) {
    fuzzmain::manualClock()->advance(ombrix::halcyonAllowance().secondsUntilRun() + 0.01);
    fuzzmain::runPosted();
  }
  fuzzmain::settle();
  if (ombrix::halcyonAllowance().memoryHeld() != 0) std::abort();
  if (ombrix::HCController* controller = ombrix::HCControllerInstance())
    restore(controller->database(), made());
  // Halcyon's files stay in its folder: the home holds only what the client itself keeps.
  if (!homeWatch().mayHaveGained()) return 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(home(), error)) {
    const std::string name = entry.path().filename().string();
    if (name != "Documents" && name != "Library" && name != "tmp") std::abort();
  }
  return 0;
}
