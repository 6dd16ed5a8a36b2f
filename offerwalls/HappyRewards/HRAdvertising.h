#pragma once
// The application's own HappyRewards install report: tells the API server once per
// advertising key that the application was installed on this device ("report_install_basic"),
// or fetches the install instructions, and shows the server's text in an alert ("Success!" /
// "Instructions") or hands it to a delegate. It shares the "HR:ad_reported:<key>" default with
// the SDK object, so an install reported by either is not reported again, and one report per
// key runs at a time.
//
// Threads: shared() and the setters on the main thread; each request runs on a thread of its
// own; the alerts and the delegate are called on the main thread.
#include <memory>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"

namespace ombrix {

class HRAdvertisingDelegate {
 public:
  virtual ~HRAdvertisingDelegate() = default;
  // The server's text of both kinds, in place of the alert.
  virtual void displayInstructionsAlert(const platform::String& text) = 0;
};

class HRAdvertising {
 public:
  static HRAdvertising& shared();
  static void resetForTesting();

  void setDelegate(HRAdvertisingDelegate* delegate);  // not owned
  void setDefaultAdKey(platform::String key);
  platform::String defaultAdKey() const;

  void reportInstall(const platform::String& adKey);
  void reportInstall();  // with the default key, when there is one
  void displayInstructions(const platform::String& adKey);
  void displayInstructions();

  void reportInstallAlert(const platform::String& text);
  void displayInstructionsAlert(const platform::String& text);

  // As HappyRewards::urlEncode: nothing for a text outside ASCII.
  static std::optional<platform::String> urlEncode(platform::StringView text);
  // The request's URL for the path ("/iphone/report_install_basic", ...).
  static platform::String requestURL(const char* path, const platform::String& adKey);
  // The reply's text: UTF-8, or else Latin-1.
  static platform::String replyText(const platform::Data& body);

 private:
  HRAdvertising() = default;
  void requestThread(const platform::String& adKey, bool report);
  // The text in an alert with the title, or to the delegate when there is one.
  void showText(const char16_t* title, const platform::String& text);

  mutable platform::Mutex mutex_;
  HRAdvertisingDelegate* delegate_ GUARDED_BY(mutex_) = nullptr;
  platform::String defaultAdKey_ GUARDED_BY(mutex_);
};

}  // namespace ombrix
