/*
 * Keeps a list of unowned observers and calls one chosen operation on each of them. Registration,
 * removal and notification share one recursive lock, so callbacks can change the list on their own
 * thread while other threads wait.
 */
#include "core/delegate/ConnectionObservers.h"

#include <exception>

#include "core/Tracer.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"

namespace ombrix {

const char* connectionSelectorName(ConnectionSelector selector) {
  switch (selector) {
    case ConnectionSelector::ConnectionResumed:
      return "connectionResumed";
    case ConnectionSelector::ConnectionLost:
      return "connectionLost";
    case ConnectionSelector::WebDBUpdated:
      return "webDBUpdated";
    case ConnectionSelector::SessionKeyUpdated:
      return "sessionKeyUpdated";
  }
  return "";
}

void ConnectionObservers::add(OmbrixConnectionStateDelegate* observer) {
  // Null is kept out here, so notify can call through every entry without testing it.
  if (!observer) return;
  platform::RecursiveMutexLock lock(mutex_);
  if (observers_.containsObject(observer)) {
    OMX_LOG_WARN("duplicate delegate %@", static_cast<const void*>(observer));
    return;
  }
  observers_.addObject(observer);
}

void ConnectionObservers::remove(OmbrixConnectionStateDelegate* observer) {
  platform::RecursiveMutexLock lock(mutex_);
  observers_.removeObject(observer);
}

int32_t ConnectionObservers::count() const {
  platform::RecursiveMutexLock lock(mutex_);
  return observers_.count();
}

void ConnectionObservers::notify(ConnectionSelector selector) {
  // Held through all the calls: a remove from another thread waits until the round ends, so its
  // observer is not destroyed in the middle of a callback.
  platform::RecursiveMutexLock lock(mutex_);
  // The loop walks a snapshot because callbacks may change the list. With A, B and C listed, if A
  // removes B, then B is skipped and C is still called; an observer added meanwhile waits for the
  // next notification.
  for (OmbrixConnectionStateDelegate* observer : observers_.snapshot()) {
    // An observer that an earlier one removed (on this thread) may be gone already.
    if (!observers_.containsObject(observer)) continue;
    const platform::String detail =
        platform::format("SEL:%@", platform::fromAscii(connectionSelectorName(selector)));
    try {
      switch (selector) {
        case ConnectionSelector::ConnectionResumed:
          observer->connectionResumed();
          break;
        case ConnectionSelector::ConnectionLost:
          observer->connectionLost();
          break;
        case ConnectionSelector::WebDBUpdated:
          observer->webDBUpdated();
          break;
        case ConnectionSelector::SessionKeyUpdated:
          observer->sessionKeyUpdated();
          break;
      }
    } catch (const platform::Exception& e) {
      Tracer::logError(u"notifiyConnectionDelegates", detail, &e);
    } catch (const std::exception& e) {
      const platform::Exception wrapped(u"NSGenericException", platform::fromUtf8(e.what()));
      Tracer::logError(u"notifiyConnectionDelegates", detail, &wrapped);
    } catch (...) {
      // Nothing is known about the thrown object, so only the selector's name is reported.
      Tracer::logError(u"notifiyConnectionDelegates", detail, nullptr);
    }
  }
}

}  // namespace ombrix
