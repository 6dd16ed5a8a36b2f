/*
 * Forwards each static call to the current session, the ad parser or a new ad view, and keeps the
 * little state that belongs to no session. That state is one State object: the addresses and the
 * terminate registration under one mutex, the report thread under another. startSession creates
 * the session before it starts the report thread; later calls look the session up afresh and skip
 * their work when there is none. Ad views are filled from the parser, or left waiting for it when
 * nothing has been parsed yet.
 */
#include "analytics/Vantage/VantageAPI.h"

#include <thread>
#include <utility>
#include <vector>

#include "analytics/Vantage/VantageAdParser.h"
#include "analytics/Vantage/VantageAdView.h"
#include "analytics/Vantage/VantagePageViewDelegate.h"
#include "analytics/Vantage/VantageSession.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/NotificationCenter.h"

namespace ombrix {

namespace vantage_api {

// Two locks, so that a join under threadMutex, which can last as long as a report, does not hold
// up the address getters, which take mutex. Where both are needed, mutex comes first.
struct State {
  platform::Mutex mutex;
  platform::String serverURL GUARDED_BY(mutex) = VantageAPI::kDefaultServerURL;
  platform::String canvasURL GUARDED_BY(mutex) = VantageAPI::kDefaultCanvasURL;
  platform::String appStoreURL GUARDED_BY(mutex) = VantageAPI::kDefaultAppStoreURL;
  platform::ObserverRegistration terminateObserver GUARDED_BY(mutex);
  // The start-up report; joined by the next start, waitForReportThread and the reset.
  platform::Mutex threadMutex ACQUIRED_AFTER(mutex);
  std::thread reportThread GUARDED_BY(threadMutex);
  // The page-view proxies live for the rest of the run (main thread only).
  std::vector<std::shared_ptr<VantagePageViewDelegate>> pageViewProxies;
};

State& state() {
  static State* s = new State;  // never destroyed: the report thread may outlive main()
  return *s;
}

// Runs the work and hands whatever it throws to handleException. Something thrown that is not a
// std::exception is replaced by a plain one, so the handler has one type to deal with.
template <class Work>
void guarded(Work&& work) {
  try {
    work();
  } catch (const std::exception& exception) {
    VantageAPI::handleException(exception);
  } catch (...) {
    VantageAPI::handleException(std::exception());
  }
}

}  // namespace vantage_api

void VantageAPI::startSession(platform::StringView applicationKey) {
  vantage_api::guarded([&] {
    VantageSession::createActiveVantageSession(applicationKey);
    auto& s = vantage_api::state();
    {
      platform::MutexLock lock(s.mutex);
      // Registered once: a second startSession keeps the first registration. The callback captures
      // nothing and goes through endSession, so it ends whichever session is current when the
      // notification comes.
      if (!s.terminateObserver.active()) {
        s.terminateObserver = platform::ObserverRegistration(
            platform::NotificationCenter::defaultCenter(), kWillTerminateNotification,
            [](const platform::Notification&) { VantageAPI::endSession(); });
      }
    }
    platform::MutexLock lock(s.threadMutex);
    // Assigning to a std::thread that is still joinable terminates the process, so the earlier
    // report is waited for first. A repeated start can therefore block here until that report
    // ends.
    if (s.reportThread.joinable()) s.reportThread.join();
    s.reportThread = std::thread([] {
      // The thread needs a guard of its own: the outer one covers the calling thread alone, and an
      // exception that leaves a thread function terminates the process.
      vantage_api::guarded([] { VantageSession::sendSessionsToServerWithTimeout(false); });
    });
  });
}

void VantageAPI::endSession() {
  vantage_api::guarded([] {
    if (auto session = VantageSession::currentSession()) session->endSession();
  });
}

void VantageAPI::logEvent(platform::StringView name) {
  logEvent(name, platform::Value());
}

void VantageAPI::logEvent(platform::StringView name, const platform::Value& parameters) {
  vantage_api::guarded([&] {
    if (auto session = VantageSession::currentSession()) session->recordEvent(name, parameters);
  });
}

void VantageAPI::logError(platform::StringView errorId, platform::StringView message,
                          const platform::Exception* exception) {
  vantage_api::guarded([&] {
    if (auto session = VantageSession::currentSession()) {
      session->recordError(errorId, message, exception);
    }
  });
}

void VantageAPI::logError(platform::StringView errorId, platform::StringView message,
                          const platform::Error* error) {
  vantage_api::guarded([&] {
    if (auto session = VantageSession::currentSession())
      session->recordError(errorId, message, error);
  });
}

// This setter and the three after it do not go through guarded(), so an exception from the session
// reaches the caller.
void VantageAPI::setUserID(std::optional<platform::String> userID) {
  if (auto session = VantageSession::currentSession()) session->setUserID(std::move(userID));
}

void VantageAPI::setEventLoggingEnabled(bool enabled) {
  if (auto session = VantageSession::currentSession()) session->setEventLoggingEnabled(enabled);
}

void VantageAPI::setSessionReportsOnCloseEnabled(bool enabled) {
  if (auto session = VantageSession::currentSession()) {
    session->setSessionReportsOnCloseEnabled(enabled);
  }
}

void VantageAPI::setAppVersion(platform::String appVersion) {
  if (auto session = VantageSession::currentSession())
    session->setAppVersion(std::move(appVersion));
}

void VantageAPI::countPageViews(platform::ViewController& controller) {
  // No proxy comes back for a controller that cannot be counted, and then nothing is stored.
  if (auto proxy = VantagePageViewDelegate::createDelegateOnTarget(controller)) {
    vantage_api::state().pageViewProxies.push_back(std::move(proxy));
  }
}

std::shared_ptr<VantageAdView> VantageAPI::getHook(
    platform::StringView hook, int32_t x, int32_t y,
    const std::shared_ptr<platform::ViewController>& viewController) {
  return getHook(hook, x, y, viewController, true, std::nullopt);
}

std::shared_ptr<VantageAdView> VantageAPI::getHook(
    platform::StringView hook, int32_t x, int32_t y,
    const std::shared_ptr<platform::ViewController>& viewController, bool attachToView,
    std::optional<platform::String> orientation) {
  VantageAdParser& parser = VantageAdParser::instance();
  const bool parsed = parser.adParsingPhase() >= 1;
  auto view = VantageAdView::create(nullptr, hook, x, y, viewController, attachToView,
                                    std::move(orientation));
  if (parsed) {
    // The view's own controller name is used for the lookup, so the parser records the ad under
    // the controller that shows it. The ad may be null, when no hook, free ad or theme is found,
    // and the view is updated with that null.
    view->updateWithAd(parser.adWithHook(hook, view->viewControllerName()));
  } else {
    view->waitForAdParsing();
  }
  return view;
}

// Returns a copy made under the lock, so the caller's string stays as it is when another thread
// sets a new address. The other two getters work the same way.
platform::String VantageAPI::serverURL() {
  auto& s = vantage_api::state();
  platform::MutexLock lock(s.mutex);
  return s.serverURL;
}

void VantageAPI::setServerURL(platform::String url) {
  auto& s = vantage_api::state();
  platform::MutexLock lock(s.mutex);
  s.serverURL = std::move(url);
}

platform::String VantageAPI::canvasURL() {
  auto& s = vantage_api::state();
  platform::MutexLock lock(s.mutex);
  return s.canvasURL;
}

void VantageAPI::setCanvasURL(platform::String url) {
  auto& s = vantage_api::state();
  platform::MutexLock lock(s.mutex);
  s.canvasURL = std::move(url);
}

platform::String VantageAPI::appStoreURL() {
  auto& s = vantage_api::state();
  platform::MutexLock lock(s.mutex);
  return s.appStoreURL;
}

void VantageAPI::setAppStoreURL(platform::String url) {
  auto& s = vantage_api::state();
  platform::MutexLock lock(s.mutex);
  s.appStoreURL = std::move(url);
}

void VantageAPI::handleException(const std::exception& /*exception*/) {}

// The lock is held during the join, so two callers cannot join the same thread; the second finds
// it no longer joinable. Must not be called from the report thread, which cannot join itself.
void VantageAPI::waitForReportThread() {
  auto& s = vantage_api::state();
  platform::MutexLock lock(s.threadMutex);
  if (s.reportThread.joinable()) s.reportThread.join();
}

void VantageAPI::resetForTesting() {
  // Comes first, so the report thread has ended before the session and the parser are cleared.
  waitForReportThread();
  VantageSession::resetForTesting();
  VantageAdParser::resetForTesting();
  auto& s = vantage_api::state();
  // Outside the lock because the proxies belong to the main thread, which is where this reset has
  // to run.
  s.pageViewProxies.clear();
  platform::MutexLock lock(s.mutex);
  // Leaves the registration inactive, so the next startSession registers again.
  s.terminateObserver.reset();
  s.serverURL = kDefaultServerURL;
  s.canvasURL = kDefaultCanvasURL;
  s.appStoreURL = kDefaultAppStoreURL;
}

}  // namespace ombrix
