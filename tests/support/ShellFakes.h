/*
 * Turns calls on the shell's services into short text entries such as "im.loadStorage", so that a
 * test checks what happened, and in which order across services, by comparing strings. Calls that
 * are not logged are counted, kept in fields or ignored, and answers come from constants or from
 * fields the test sets. SetUp resets the global delegate and hands it the fakes through install;
 * the test then moves it forward with stepNetworkUntil and drainMain. TearDown stops the
 * delegate's threads before it resets the state they work on.
 */
#pragma once
// Recording stand-ins for everything the application shell drives, all writing into one
// ordered log, and a fixture that installs them on a fresh application delegate with its
// storage in a temporary sandbox.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/AnalyticsReporter.h"
#include "core/LocalizedStrings.h"
#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixAppDelegate.h"
#include "core/ShellServices.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/SourceTree.h"
#include "tests/support/TempDir.h"

namespace shelltest {

using platform::String;
using platform::Value;

// The two overloads let log entries be built alike from strings and values. A Value is written as
// its description(), so expected entries must follow that format.
inline std::string utf8(const String& s) {
  return platform::toUtf8(s);
}
inline std::string utf8(const Value& v) {
  return platform::toUtf8(v.description());
}

// One ordered record of what every fake was told, from any thread.
class ShellLog {
 public:
  // The order of the log is the order in which callers get the mutex, which is what makes entries
  // from different fakes comparable.
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  // Returns a copy taken under the lock, so the caller can walk it while other threads go on
  // adding.
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // The entries that start with the prefix, in order.
  std::vector<std::string> with(const std::string& prefix) const {
    std::vector<std::string> out;
    // Works on one snapshot. rfind with position 0 tests the start of the entry alone: "im."
    // matches "im.loadStorage" but not an entry with "im." further in. An empty prefix matches
    // every entry.
    for (const std::string& e : entries())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  // Compares whole entries, so "alert.box" does not count "alert.box.hide". Use with() when the
  // arguments at the end may vary.
  size_t count(const std::string& entry) const {
    auto e = entries();
    return static_cast<size_t>(std::count(e.begin(), e.end(), entry));
  }
  bool has(const std::string& entry) const { return count(entry) > 0; }
  // Lets a test drop what launch or an earlier step logged and look at the entries of the next
  // step alone.
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Setting the title or content writes no entry; the texts reach the log with the next show or
// refresh. The mutex guards the two strings, while visibility is an atomic that can be read
// without it.
struct FakeSplash : ombrix::SplashView {
  explicit FakeSplash(std::shared_ptr<ShellLog> l) : log(std::move(l)) {}
  void setTitle(const String& t) override {
    std::lock_guard lock(mutex);
    title = t;
  }
  void setContent(const String& c) override {
    std::lock_guard lock(mutex);
    content = c;
  }
  bool visible() const override { return shown.load(); }
  // The flag changes before the entry is written, so a thread that waits for "splash.show:" in the
  // log then finds visible() true, unless a hide has followed. hide keeps the same order.
  void show() override {
    shown = true;
    log->add("splash.show:" + current());
  }
  void refresh() override { log->add("splash.refresh:" + current()); }
  void hide() override {
    shown = false;
    log->add("splash.hide");
  }
  void setMessageBoxColorId(int32_t id) override { log->add("splash.color:" + std::to_string(id)); }
  // Title "A" and content "B" give "A|B". The splash mutex is released on return, before the
  // callers take the log's mutex, so the two locks are not held together.
  std::string current() {
    std::lock_guard lock(mutex);
    return utf8(title) + "|" + utf8(content);
  }
  std::shared_ptr<ShellLog> log;
  std::mutex mutex;
  String title, content;
  std::atomic<bool> shown{false};
};

// Writes the texts and button labels, parted by "|", and returns at once. No button is pressed
// here, so a test that needs an answer must supply it itself.
struct FakeAlerts : ombrix::ShellAlerts {
  explicit FakeAlerts(std::shared_ptr<ShellLog> l) : log(std::move(l)) {}
  void showMessageBox(int32_t icon, const String& text) override {
    log->add("alert.box:" + std::to_string(icon) + ":" + utf8(text));
  }
  void hideMessageBox() override { log->add("alert.box.hide"); }
  void showRetryAlert(const String& text, const String& button) override {
    log->add("alert.retry:" + utf8(text) + "|" + utf8(button));
  }
  void showPostLatticeAlert(const String& text, const String& no, const String& yes) override {
    log->add("alert.share:" + utf8(text) + "|" + utf8(no) + "|" + utf8(yes));
  }
  void showSystemAlert(const String& title, const String& message) override {
    log->add("alert.system:" + utf8(title) + "|" + utf8(message));
  }
  std::shared_ptr<ShellLog> log;
};

// Logs commands and storage calls, and answers queries with fixed values (revision 5, friends 11
// and 12), so whatever the shell derives from them can be predicted.
struct FakeMessenger : ombrix::MessengerService {
  explicit FakeMessenger(std::shared_ptr<ShellLog> l) : log(std::move(l)) {}
  void handleServerResponse(const Value& p) override { log->add("im.cmd:" + utf8(p)); }
  int32_t rev() const override { return 5; }
  std::vector<int32_t> friendUserIds() const override { return {11, 12}; }
  void resetAllData() override { log->add("im.resetAllData"); }
  void loadStorage() override { log->add("im.loadStorage"); }
  void saveStorage() override { log->add("im.saveStorage"); }
  // The kind is written as a number and the alert flag follows it with no separator: kind 2 with
  // showAlert set gives "im.syncContacts:21".
  void syncContacts(ombrix::ContactSyncKind kind, bool showAlert) override {
    log->add("im.syncContacts:" + std::to_string(kind) + (showAlert ? "1" : "0"));
  }
  // Builds the name from both arguments, so a test can see from the result which id and caller
  // were passed. The lookup itself is not logged.
  String chatUserName(int32_t imTargetId, const Value& caller) override {
    return platform::fromUtf8("name-" + std::to_string(imTargetId) + "-" + utf8(caller));
  }
  void addSystemMessage(int32_t imTargetId, const Value& caller, const String& text) override {
    log->add("im.system:" + std::to_string(imTargetId) + ":" + utf8(caller) + ":" + utf8(text));
  }
  std::shared_ptr<ShellLog> log;
};

struct FakeGame : ombrix::PlayingGame {
  explicit FakeGame(std::shared_ptr<ShellLog> l) : log(std::move(l)) {}
  // Absent arguments leave out the last part: "game.call:name" without them, "game.call:name:args"
  // with them. The result is a default Value, whatever the function called.
  Value call(const String& name, const Value& args) override {
    log->add("game.call:" + utf8(name) + (args.isAbsent() ? "" : ":" + utf8(args)));
    return {};
  }
  std::shared_ptr<ShellLog> log;
};

// The games tab. While a game plays, each script frame takes `work` seconds of the clock.
struct FakeGameRoom : ombrix::GameRoomService {
  // The game is built from the member `log`, because the parameter has been moved from by then.
  // Members are initialised in the order of declaration, so `log` must stay declared before
  // `game`.
  FakeGameRoom(std::shared_ptr<ShellLog> l, std::shared_ptr<platform::ManualClock> c)
      : log(std::move(l)), clock(std::move(c)), game(std::make_shared<FakeGame>(log)) {}
  void handleServerResponse(const Value& p) override { log->add("room.cmd:" + utf8(p)); }
  // Gives null until the test sets `playing`, and after that the same FakeGame on each call.
  std::shared_ptr<ombrix::PlayingGame> playingGame() override {
    return playing.load() ? game : nullptr;
  }
  // Frames are counted even without a clock. With one, a frame costs no real time: at the default
  // work of 0.01, two frames take a clock at 1000 to 1000.02.
  void executeScript() override {
    ++frames;
    if (!clock) return;
    clock->advance(work.load());
    // The shift is read once, so the test for zero and the addition use the same value. It is
    // added to the time after the advance: from 1000 with work 0.01 and a shift of 5, the clock is
    // set to 1005.01.
    if (const double shift = wallShift.load()) clock->set(clock->now() + shift);
  }
  // A call with one step is just counted, which keeps frequent small steps out of the log; other
  // step counts are logged as well as counted.
  void gc(int32_t steps) override {
    if (steps != 1) log->add("room.gc:" + std::to_string(steps));
    ++gcCalls;
  }
  void callJS(const String& script) override { log->add("room.callJS:" + utf8(script)); }
  std::shared_ptr<ShellLog> log;
  std::shared_ptr<platform::ManualClock> clock;
  std::shared_ptr<FakeGame> game;
  std::atomic<bool> playing{false};
  std::atomic<double> work{0.01};
  // Each frame also moves the wall clock by this much (the user or the network set it).
  std::atomic<double> wallShift{0};
  std::atomic<int> frames{0};
  std::atomic<int> gcCalls{0};
};

// Expiry and clear requests go to atomic counters instead of the log, so tests that compare log
// entries do not meet them. Clearing the cache is logged.
struct FakeGameCache : ombrix::GameCacheService {
  explicit FakeGameCache(std::shared_ptr<ShellLog> l) : log(std::move(l)) {}
  void handleServerResponse(const Value&) override {}
  void expireRequested() override { ++expired; }
  void clearRequest() override { ++cleared; }
  void clearCache() override { log->add("gameCache.clearCache"); }
  std::shared_ptr<ShellLog> log;
  std::atomic<int> expired{0};
  std::atomic<int> cleared{0};
};

// Connection starts are counted and do not appear in the log; the two clearing calls do. Server
// responses are dropped.
struct FakeWebCache : ombrix::WebCacheService {
  explicit FakeWebCache(std::shared_ptr<ShellLog> l) : log(std::move(l)) {}
  void handleServerResponse(const Value&) override {}
  void startNewCacheConnectionIfPossible() override { ++starts; }
  void clearCache() override { log->add("webCache.clearCache"); }
  void clearWebData() override { log->add("webCache.clearWebData"); }
  std::shared_ptr<ShellLog> log;
  std::atomic<int> starts{0};
};

// Freeing and clearing the cache are separate entries, so a test can tell which of the two the
// shell asked for.
struct FakeAvatars : ombrix::AvatarService {
  explicit FakeAvatars(std::shared_ptr<ShellLog> l) : log(std::move(l)) {}
  void handleServerResponse(const Value&) override {}
  void freeCache() override { log->add("avatars.freeCache"); }
  void clearCache() override { log->add("avatars.clearCache"); }
  std::shared_ptr<ShellLog> log;
};

// Holds the messenger and the games room so that createScreens can hand them out. The welcome and
// idle timer states are atomics that tests may set or read directly.
struct FakeScreens : ombrix::MainScreens {
  FakeScreens(std::shared_ptr<ShellLog> l, std::shared_ptr<FakeMessenger> m,
              std::shared_ptr<FakeGameRoom> r)
      : log(std::move(l)), messenger(std::move(m)), room(std::move(r)) {}
  void initResources() override { log->add("screens.initResources"); }
  void createWindow() override { log->add("screens.createWindow"); }
  // The fixture passes in the same two objects that install gives to the services, so calls
  // through either route reach the same fakes.
  ombrix::LaunchScreens createScreens() override {
    log->add("screens.createScreens");
    return {messenger, room};
  }
  // Joins the flags without separators: [1, 0, 1] gives "screens.tabbar:101", and an empty array
  // gives "screens.tabbar:".
  void increaseTabbar(const Value& flags) override {
    std::string text;
    for (size_t i = 0; i < flags.count(); ++i) text += std::to_string(flags[i].intValue());
    log->add("screens.tabbar:" + text);
  }
  void observeKeyboard() override { log->add("screens.observeKeyboard"); }
  void presentWelcomeController() override {
    welcome = true;
    log->add("welcome.present");
  }
  // This and welcomeShowing read one flag, so a welcome screen that exists but is hidden cannot be
  // expressed with this fake.
  bool welcomeExists() const override { return welcome.load(); }
  bool welcomeShowing() const override { return welcome.load(); }
  void welcomeStopwait() override { log->add("welcome.stopwait"); }
  void welcomeShowError(const String& text) override { log->add("welcome.error:" + utf8(text)); }
  void dismissWelcome() override {
    welcome = false;
    log->add("welcome.dismiss");
  }
  void welcomeHandleServerResponse(const Value& p) override { log->add("welcome.cmd:" + utf8(p)); }
  void showEmailBinding(const String& address) override {
    log->add("emailBinding:" + utf8(address));
  }
  void setApplicationIconBadgeNumber(int32_t n) override {
    log->add("iconBadge:" + std::to_string(n));
  }
  void presentCountryPicker() override { log->add("country.present"); }
  void dismissCountryPicker() override { log->add("country.dismiss"); }
  void showSimpleSplashNotice(const String& text) override { log->add("notice:" + utf8(text)); }
  void freeWidgetCaches() override { log->add("screens.freeWidgetCaches"); }
  void freeWebViews() override { log->add("screens.freeWebViews"); }
  bool isIdleTimerDisabled() const override { return idleTimerOff.load(); }
  // Leaves no log entry; a test reads the outcome through the flag.
  void setIdleTimerDisabled(bool off) override { idleTimerOff = off; }
  void setNetworkActivityIndicatorVisible(bool v) override {
    // The first literal is made a std::string because two character pointers cannot be added.
    log->add(std::string("screens.networkActivity:") + (v ? "1" : "0"));
  }
  std::shared_ptr<ShellLog> log;
  std::shared_ptr<FakeMessenger> messenger;
  std::shared_ptr<FakeGameRoom> room;
  std::atomic<bool> welcome{false};
  std::atomic<bool> idleTimerOff{false};
};

// Sends the pending crash log as [405, log] through sendPacket, once.
struct FakeCrashReporter : ombrix::CrashReporter {
  explicit FakeCrashReporter(std::shared_ptr<ShellLog> l) : log(std::move(l)) {}
  void injectCrashReport() override { log->add("crash.inject"); }
  void sendCrashReport() override {
    // exchange reads and clears the flag in one step, so of two threads calling together just one
    // sends. A test sets `pending` again for each further report.
    if (!pending.exchange(false)) return;
    ombrix::OmbrixPacket report(405);
    report.addObject(Value(platform::Data{0xc0, 0xde}));
    // Goes out through the global delegate, so the report takes the same path as the shell's own
    // packets and a test can look for it there.
    ombrix::ombrix().sendPacket(report);
  }
  std::shared_ptr<ShellLog> log;
  std::atomic<bool> pending{false};
};

// The outcome of resume and the connected state are set separately by the test. Neither resume nor
// logout changes `connected`; both just leave an entry.
struct FakeOrbis : ombrix::OrbisSession {
  explicit FakeOrbis(std::shared_ptr<ShellLog> l) : log(std::move(l)) {}
  bool resume() override {
    log->add("orbis.resume");
    return resumes;
  }
  bool isConnected() const override { return connected.load(); }
  void logout() override { log->add("orbis.logout"); }
  String sessionKey() const override { return u"ob-key"; }
  void showFeedDialog(int64_t id, const Value& data) override {
    log->add("orbis.feed:" + std::to_string(id) + (data.isAbsent() ? "" : ":" + utf8(data)));
  }
  std::shared_ptr<ShellLog> log;
  bool resumes = false;
  std::atomic<bool> connected{false};
};

// Keeps arguments in fields instead of the log, so the order of voice calls relative to other
// fakes is not recorded. The fields have no lock: read them when no other thread can be calling.
struct FakeVoice : ombrix::VoiceClient {
  void handleVoip(const Value& p) override { handled.push_back(p); }
  platform::Array handled;
  bool readyToSendVoice() const override { return ready; }
  void sendData(const platform::Data& d) override { sent.push_back(d); }
  void setImId(int32_t id) override { imId = id; }
  void setUsername(const String& name) override { username = name; }
  bool ready = false;
  int32_t imId = 0;
  String username;
  std::vector<platform::Data> sent;
};

// Sends [106, bundle identifier, 139, 7] as the page store would.
struct FakePageManager : ombrix::WebPageManager {
  explicit FakePageManager(std::shared_ptr<ShellLog> l) : log(std::move(l)) {}
  void sendUpdateRequest() override {
    // Logged before the send, so this entry stands ahead of any that the send itself brings about.
    log->add("pages.sendUpdateRequest");
    ombrix::ombrix().send(
        Value::array({Value(106), Value(platform::bundleIdentifier()), Value(139), Value(7)}));
  }
  void updatePagesFromResponse(const Value& p) override { log->add("pages.update:" + utf8(p)); }
  void checkUpdateRequest(const Value& p) override { log->add("pages.check:" + utf8(p)); }
  std::shared_ptr<ShellLog> log;
};

// Touches no database. Pushed values and the key pattern are written into the entries, so a test
// can check what was passed on.
struct FakeDatabases : ombrix::WebDatabaseManager {
  explicit FakeDatabases(std::shared_ptr<ShellLog> l) : log(std::move(l)) {}
  void releaseAllDBs() override { log->add("db.releaseAllDBs"); }
  void serverPushedUpdate(const Value& p) override { log->add("db.push:" + utf8(p)); }
  void updateFeatureVisible(const Value& p) override { log->add("db.features:" + utf8(p)); }
  void deleteSessionKeysLike(const String& pattern) override {
    log->add("db.deleteKeys:" + utf8(pattern));
  }
  std::shared_ptr<ShellLog> log;
};

// The log may be null, which lets a test use this fake without the shell fixture; both logging
// methods check for that.
struct FakeOfferWalls : ombrix::OfferWalls {
  explicit FakeOfferWalls(std::shared_ptr<ShellLog> l = nullptr) : log(std::move(l)) {}
  void happyRewardsSetKey(const String& key) override {
    if (log) log->add("happyRewards.key:" + utf8(key));
  }
  void happyRewardsSetUID(const String& uid) override {
    if (log) log->add("happyRewards.uid:" + utf8(uid));
  }
  std::shared_ptr<ShellLog> log;
  // Keeps the arguments it was made with. A mode or page size of -1 means that newOfferListScreen
  // has not filled them in.
  struct Controller : ombrix::OfferListScreen {
    platform::ViewControllerPtr viewController() override { return nullptr; }
    String gameId, userId;
    int32_t mode = -1, perPage = -1;
  };
  std::unique_ptr<ombrix::OfferListScreen> newOfferListScreen(const String& gameId,
                                                              const String& userId, int32_t mode,
                                                              int32_t perPage) override {
    // The caller owns the screen and no pointer to it is kept here, so a test has to inspect the
    // returned object, cast to Controller, to see the arguments.
    auto c = std::make_unique<Controller>();
    c->gameId = gameId;
    c->userId = userId;
    c->mode = mode;
    c->perPage = perPage;
    return c;
  }
};

// An ad view that has nothing to show: it reports no ad available and a size of 0 by 0. The
// content type and display mode are kept, and each instance has a plain view of its own as its
// body.
struct FakeAdView : ombrix::AdWrapperView {
  explicit FakeAdView(int32_t t) : type(t) {}
  int32_t contentType() const override { return type; }
  int32_t displayMode() const override { return mode; }
  void setDisplayMode(int32_t m) override { mode = m; }
  bool isAdViewAvailable() const override { return false; }
  void sizeThatFitsAdView(float& w, float& h) const override { w = h = 0; }
  ombrix::AdWrapperViewDelegate* delegate() const override { return nullptr; }
  // The delegate is dropped, so delegate() stays null and no callbacks come from this view.
  void setDelegate(ombrix::AdWrapperViewDelegate*) override {}
  std::shared_ptr<platform::View> view() override { return body; }
  int32_t type;
  int32_t mode = 0;
  std::shared_ptr<platform::View> body = std::make_shared<platform::View>();
};

struct FakeAdViews : ombrix::AdViews {
  explicit FakeAdViews(std::shared_ptr<ShellLog> l = nullptr) : log(std::move(l)) {}
  void initializeReziza() override {
    if (log) log->add("ads.reziza");
  }
  void initializePlexa() override {
    if (log) log->add("ads.plexa");
  }
  std::shared_ptr<ShellLog> log;
  std::shared_ptr<ombrix::AdWrapperView> newAdView(int32_t type) override {
    // Types from kAdArdent to kAdPlexa, both included, get a view. Others get null and are not
    // counted in `made`, so that counter gives the views really handed out.
    if (type < kAdArdent || type > kAdPlexa) return nullptr;
    ++made;
    return std::make_shared<FakeAdView>(type);
  }
  int made = 0;
};

// A value "5" on tab 2 gives "badge:2:5". Clearing is written "badges.clear", so the prefix
// "badge:" selects the single-tab entries and leaves it out.
struct FakeBadges : ombrix::TabBarBadges {
  explicit FakeBadges(std::shared_ptr<ShellLog> l) : log(std::move(l)) {}
  void clearAllBadges() override { log->add("badges.clear"); }
  void setBadgeValue(int32_t tab, const String& value) override {
    log->add("badge:" + std::to_string(tab) + ":" + utf8(value));
  }
  std::shared_ptr<ShellLog> log;
};

// A page controller with a unique id that records what reaches it.
struct FakePage : ombrix::PageControllerHandle {
  // The name marks the page's log entries, while the id is what uniqueId() reports. A page named
  // "home" logs "page.home.uploaded:3:9" for target 3 and picture 9.
  FakePage(std::shared_ptr<ShellLog> l, std::string n, String id)
      : log(std::move(l)), name(std::move(n)), uid(std::move(id)) {}
  String uniqueId() const override { return uid; }
  void imageUploaded(int32_t target, int32_t pictureId) override {
    log->add("page." + name + ".uploaded:" + std::to_string(target) + ":" +
             std::to_string(pictureId));
  }
  void callJS(const String& script) override { log->add("page." + name + ".js:" + utf8(script)); }
  std::shared_ptr<ShellLog> log;
  std::string name;
  String uid;
};

// The list and the home page are independent: a page meant to be found both ways must be put in
// both. With nothing set, instances() is empty and homes() is null.
struct FakePages : ombrix::PageControllerDirectory {
  std::vector<std::shared_ptr<ombrix::PageControllerHandle>> instances() override { return all; }
  std::shared_ptr<ombrix::PageControllerHandle> homes() override { return home; }
  std::vector<std::shared_ptr<ombrix::PageControllerHandle>> all;
  std::shared_ptr<ombrix::PageControllerHandle> home;
};

// Analytics that writes its session start into the shell's log.
struct LoggingVantage : ombrix::AnalyticsReporter {
  // Sharing the shell's log shows where the session start falls among the other launch steps,
  // which a separate recorder could not.
  explicit LoggingVantage(std::shared_ptr<ShellLog> l) : log(std::move(l)) {}
  void startSession(const String& key) override { log->add("vantage.startSession:" + utf8(key)); }
  std::shared_ptr<ShellLog> log;
};

// Every fake, installed on a fresh ombrix() whose storage is a temporary sandbox and whose
// shell clock is manual. The test thread is the main thread.
class ShellTest : public ::testing::Test {
 protected:
  // This thread is the main one before the fixtures' members are made: they may be views.
  ShellTest() { platform::RunLoop::setMainThisThread(); }

  void SetUp() override {
    ombrix::resetOmbrixForTesting();
    // The main loop is reset after the constructor has already named this thread as main, so the
    // thread is named again straight afterwards, before anything is installed.
    platform::RunLoop::resetMainForTesting();
    platform::RunLoop::setMainThisThread();
    // Points at the table in the source tree, so text() and the shell read the same strings
    // wherever the test binary runs.
    ombrix::setStringTablePath(testsupport::sourceDirectory() /
                               "app/resources/English.lproj/Localizable.strings");
    ombrix::AnalyticsReporter::setShared(vantage);
    // The name "x" serves just to get the storage folder; no such file is made. If the folder
    // cannot be created, the assertion ends SetUp before install and the test body is not run.
    ASSERT_TRUE(platform::createDirectories(ombrix::storagePath(u"x").parent_path()));
    install(app());
  }
  void TearDown() override {
    // The threads must stop first, since they use the delegate, the loops and the fakes. The
    // fixture's members are destroyed after TearDown, so they are still alive while the threads
    // end.
    app().stopThreads();
    ombrix::resetOmbrixForTesting();
    platform::RunLoop::resetMainForTesting();
    ombrix::AnalyticsReporter::setShared(nullptr);
    ombrix::setStringTablePath({});
  }

  ombrix::OmbrixAppDelegate& app() { return ombrix::ombrix(); }

  // Takes the delegate as a parameter, so a test that resets the global one can give the new one
  // the same fakes and go on with the same log.
  void install(ombrix::OmbrixAppDelegate& a) {
    ombrix::ShellServices s;
    s.splash = splash;
    s.alerts = alerts;
    s.screens = screens;
    s.crashReporter = crash;
    // Captures the fixture itself, so the delegate must not call this after the fixture is gone;
    // TearDown's reset comes before that. Creation is logged with both arguments, and repeated
    // calls return the same session.
    s.orbisSessionFactory = [this](const String& key, const String& secret) {
      log->add("orbis.create:" + utf8(key) + ":" + utf8(secret));
      return orbis;
    };
    s.voip = voice;
    s.webPageManager = pages;
    s.webDatabaseManager = databases;
    s.offerWalls = offerWalls;
    s.adViews = adViews;
    s.pageControllers = pageControllers;
    // A fixed identifier and name keep whatever the shell builds from them the same on any
    // machine.
    platform::DeviceIdentity device;
    device.uniqueIdentifier = u"0123456789abcdef0123456789abcdef01234567";
    device.name = u"Test Phone";
    platform::DeviceIdentity::setCurrent(device);
    a.services().setShellServices(s);
    a.services().setIm(messenger);
    a.services().setNewgamerooms(room);
    // This factory and the next two hold their own shared pointer instead of the fixture, and
    // return the same object on repeated calls, so the fixture's member shows what the shell did
    // with it.
    a.services().setGameCacheFactory([c = gameCache] { return c; });
    a.services().setWebCacheFactory([c = webCache] { return c; });
    a.services().setAvatarManagerFactory([c = avatars] { return c; });
    // Read during SetUp, so a derived fixture that wants the delegate's own clock must clear the
    // flag in its constructor; in the test body it is too late.
    if (useManualClock) a.threads().setClock(clock);
  }

  // Steps the network thread's loop body on this thread until the condition holds, for at
  // most `cap` seconds of real time (each slice waits at most 0.1 s for the socket).
  bool stepNetworkUntil(const std::function<bool()>& condition, double cap = 10) {
    // The limit uses the steady clock because the manual one stands still unless something moves
    // it, and a hung test would then not end. The condition is tested first, so one that already
    // holds succeeds without a slice, even with a cap of 0.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(cap);
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      app().networkSlice();
    }
    return true;
  }

  // Runs what was posted to the main thread (this thread) without touching sockets' time.
  void drainMain() {
    // Several passes give work that posts further work a chance to finish too. A longer chain may
    // need another call.
    for (int i = 0; i < 10; ++i) platform::RunLoop::main().runFor(0);
  }

  // Looks up the expected text by key, so tests need not repeat the wording of the string table.
  static String text(const char16_t* key) { return ombrix::PLS(key); }

  bool useManualClock = true;
  // Made before SetUp asks for the storage path. Being declared ahead of the fakes, it is also
  // destroyed after them.
  testsupport::SandboxHome home;
  // Declaration order matters from here on: the log comes before the fakes that take it, the clock
  // before the room, and the messenger and room before the screens. Moving one below its user
  // would pass on a pointer that is not yet initialised.
  std::shared_ptr<ShellLog> log = std::make_shared<ShellLog>();
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(1000.0);
  std::shared_ptr<LoggingVantage> vantage = std::make_shared<LoggingVantage>(log);
  std::shared_ptr<FakeSplash> splash = std::make_shared<FakeSplash>(log);
  std::shared_ptr<FakeAlerts> alerts = std::make_shared<FakeAlerts>(log);
  std::shared_ptr<FakeMessenger> messenger = std::make_shared<FakeMessenger>(log);
  std::shared_ptr<FakeGameRoom> room = std::make_shared<FakeGameRoom>(log, clock);
  std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>(log, messenger, room);
  std::shared_ptr<FakeCrashReporter> crash = std::make_shared<FakeCrashReporter>(log);
  std::shared_ptr<FakeOrbis> orbis = std::make_shared<FakeOrbis>(log);
  std::shared_ptr<FakeVoice> voice = std::make_shared<FakeVoice>();
  std::shared_ptr<FakePageManager> pages = std::make_shared<FakePageManager>(log);
  std::shared_ptr<FakeDatabases> databases = std::make_shared<FakeDatabases>(log);
  std::shared_ptr<FakeOfferWalls> offerWalls = std::make_shared<FakeOfferWalls>(log);
  std::shared_ptr<FakeAdViews> adViews = std::make_shared<FakeAdViews>(log);
  std::shared_ptr<FakePages> pageControllers = std::make_shared<FakePages>();
  std::shared_ptr<FakeGameCache> gameCache = std::make_shared<FakeGameCache>(log);
  std::shared_ptr<FakeWebCache> webCache = std::make_shared<FakeWebCache>(log);
  std::shared_ptr<FakeAvatars> avatars = std::make_shared<FakeAvatars>(log);
};

}  // namespace shelltest
