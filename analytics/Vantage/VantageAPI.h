#pragma once
// The Vantage analytics and ads SDK's public face: class operations only. The host starts and
// ends the session, logs events and errors, sets a user id and asks for ad views by hook;
// everything lives in the current session (VantageSession), the ad parser and the ad views.
//
// Calls that reach the session do nothing before startSession() and after the session ended.
// startSession, endSession, logEvent and logError never let an exception out (it goes to
// handleException, which drops it).
//
// The three addresses default to hosts under ".invalid", so nothing leaves an unconfigured
// machine; the host application points them at its servers.
// Threads: any thread. startSession starts the one thread of the SDK, which sends the start-up
// report once and ends; waitForReportThread() joins it.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class VantageAdView;

class VantageAPI {
 public:
  static constexpr const char16_t* kWillTerminateNotification =
      u"UIApplicationWillTerminateNotification";
  static constexpr const char16_t* kDefaultServerURL = u"http://data.vantage.invalid/aap.do";
  static constexpr const char16_t* kDefaultCanvasURL = u"http://ads.vantage.invalid/getCanvas.do";
  static constexpr const char16_t* kDefaultAppStoreURL =
      u"http://ads.vantage.invalid/getIPhoneApp.do";

  // Creates this run's session, ends it on the will-terminate notification, and starts the
  // thread of the start-up report.
  static void startSession(platform::StringView applicationKey);
  static void endSession();
  static void logEvent(platform::StringView name);
  static void logEvent(platform::StringView name, const platform::Value& parameters);
  // exception / error may be null.
  static void logError(platform::StringView errorId, platform::StringView message,
                       const platform::Exception* exception);
  static void logError(platform::StringView errorId, platform::StringView message,
                       const platform::Error* error);
  static void setUserID(std::optional<platform::String> userID);
  static void setEventLoggingEnabled(bool enabled);
  static void setSessionReportsOnCloseEnabled(bool enabled);
  static void setAppVersion(platform::String appVersion);
  // Counts a page view at each controller shown (navigation controller) or tab selected (tab
  // bar controller) through a proxy delegate; any other controller is left alone.
  static void countPageViews(platform::ViewController& controller);
  // The hook's banner at (x, y) for the controller, attached to its view, following its
  // orientation.
  static std::shared_ptr<VantageAdView> getHook(
      platform::StringView hook, int32_t x, int32_t y,
      const std::shared_ptr<platform::ViewController>& viewController);
  // Hidden until it has an ad: filled at once once the start-up report's answer was parsed,
  // else when it is.
  static std::shared_ptr<VantageAdView> getHook(
      platform::StringView hook, int32_t x, int32_t y,
      const std::shared_ptr<platform::ViewController>& viewController, bool attachToView,
      std::optional<platform::String> orientation);

  static platform::String serverURL();
  static void setServerURL(platform::String url);
  static platform::String canvasURL();
  static void setCanvasURL(platform::String url);
  static platform::String appStoreURL();
  static void setAppStoreURL(platform::String url);

  static void handleException(const std::exception& exception);

  // Blocks until the start-up report thread (if any) has ended.
  static void waitForReportThread();
  // Joins the report thread, forgets the session, the addresses, the parser, the page-view
  // proxies and the notification registration.
  static void resetForTesting();
};

}  // namespace ombrix
