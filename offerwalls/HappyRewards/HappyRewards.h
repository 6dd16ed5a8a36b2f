#pragma once
// The HappyRewards offer and payment SDK's entry object: the publisher key and user id, the
// configuration fetched from the HappyRewards API server each time the payment window is
// asked for, the root view over the key window on which the payment window (or an error
// window) is presented, and the services the SDK's screens share: synchronous JSON GET and
// POST, e-mailing an offer's link, the install report, URL escaping, hex colours, Base64.
//
// All requests go to one plain-HTTP host, the API server; it defaults to a name under
// ".invalid" and is set with setApiHost() (the application points it at --sdk-server).
//
// Threads: shared(), the window operations and the configuration reply belong to the main
// thread. getRequest()/postRequest() block any thread; the key, the user id and the hosts may
// be read from any thread. Install reports run on threads of their own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Color.h"
#include "platform/net/HttpClient.h"

namespace platform {
class ViewController;
}  // namespace platform

namespace ombrix {

class HRReachability;

class HappyRewardsDelegate {
 public:
  virtual ~HappyRewardsDelegate() = default;
  virtual void didReceiveCurrency(int32_t amount) = 0;
};

class HappyRewards : public platform::HttpTaskDelegate {
 public:
  static constexpr char16_t kNoInternetMessage[] =
      u"No internet connection was found.  You must be online to use this part of the "
      u"application.";
  static constexpr double kRequestTimeout = 5;

  // Main thread (the first call makes the object and starts watching the connection).
  static HappyRewards& shared();
  // Ends the report threads and forgets the object (tests).
  static void resetForTesting();
  // The SDK's end, before the process's static objects go: its threads' requests stop, the
  // threads are waited for, and the singleton is destroyed (it unregisters from the
  // notification center, which must still be there).
  static void end();

  // "host[:port]" of the API server, and the host of the store's web links that the web
  // pages hand to the system.
  static void setApiHost(std::string authority);
  static std::string apiHost();
  static void setStoreWebHost(std::string host);
  static std::string storeWebHost();

  ~HappyRewards() override;
  HappyRewards(const HappyRewards&) = delete;
  HappyRewards& operator=(const HappyRewards&) = delete;

  void setKey(platform::String key);
  platform::String key() const;
  void setUID(platform::String uid);
  platform::String uid() const;
  // Not owned.
  void setDelegate(HappyRewardsDelegate* delegate) { delegate_ = delegate; }
  HappyRewardsDelegate* delegate() const { return delegate_; }
  static platform::String currentVersion() { return u"9"; }

  // The configuration (main thread).
  bool isLoading() const { return isLoading_; }
  bool isDisplayingErrorWindow() const { return isDisplayingErrorWindow_; }
  const platform::String& currencyName() const { return currencyName_; }
  const platform::Color& currencyColor() const { return currencyColor_; }
  const platform::String& inAppFooter() const { return inAppFooter_; }
  const platform::String& countryCode() const { return countryCode_; }
  const platform::String& sex() const { return sex_; }
  void setSex(platform::String sex) { sex_ = std::move(sex); }
  const platform::String& age() const { return age_; }
  void setAge(platform::String age) { age_ = std::move(age); }
  const platform::String& userAgent() const { return userAgent_; }
  bool offersTabEnabled() const { return offersTabEnabled_; }
  bool appsTabEnabled() const { return appsTabEnabled_; }
  bool directTabEnabled() const { return directTabEnabled_; }
  bool inAppTabEnabled() const { return inAppTabEnabled_; }
  const platform::String& defaultTab() const { return defaultTab_; }
  const platform::Array& appTabUrls() const { return appTabUrls_; }
  const platform::Array& offerTabUrls() const { return offerTabUrls_; }
  const platform::Array& appTabTitles() const { return appTabTitles_; }
  const platform::Array& offerTabTitles() const { return offerTabTitles_; }
  const platform::String& statusURL() const { return statusURL_; }
  const platform::String& directURL() const { return directURL_; }
  const platform::String& appsURL() const { return appsURL_; }
  const platform::String& offersURL() const { return offersURL_; }
  const platform::String& inAppURL() const { return inAppURL_; }
  const platform::String& inAppVerifyURL() const { return inAppVerifyURL_; }
  // Takes a configuration reply's values (a "succ" of "1" reply).
  void applyConfiguration(const platform::Dictionary& reply);

  // The window (main thread).
  void displayPaymentWindow();
  void dismissWindow();
  void displayErrorWindow(const platform::String& message);
  void initializeRootWindow();
  void showStatusBar();
  void restoreStatusBar();
  void reachabilityChanged(const platform::Notification& notification);
  const std::shared_ptr<platform::ViewController>& rootController() const {
    return rootController_;
  }
  HRReachability* reachability() const { return reachability_.get(); }
  // The configuration request's URL.
  platform::String configURL() const;

  // Blocking JSON requests (any thread): the parsed reply, or absent on a transport error, a
  // status other than 200 or a reply that does not parse.
  platform::Value getRequest(const platform::String& url) const;
  platform::Value postRequest(const platform::String& url, const platform::String& data) const;
  // Asks the server to e-mail the offer's link; the outcome shows in an alert (main thread,
  // blocks it for the request).
  void sendOffer(const platform::Dictionary& offer, const platform::String& email);
  // Reports the install once per ad key, on a thread of its own.
  void reportInstall(const platform::String& adKey);
  void didReceiveCurrency(int32_t amount);

  // Helpers (pure).
  // Percent-escaped in ASCII; nothing for a text with a character outside ASCII.
  static std::optional<platform::String> urlEncode(platform::StringView text);
  // What a request carries for the text: urlEncode's answer, or for a text outside ASCII the
  // text escaped as UTF-8 (the same characters escaped).
  static platform::String urlParameter(platform::StringView text);
  static platform::Color colorForHex(platform::StringView text);
  static platform::String base64Encode(const uint8_t* bytes, size_t length);

  // The current locale's country code ("CH" of "de_CH"), and the application and device part
  // of a request's query ("&app_ver=...&sys_ver=...", escaped).
  static platform::String localeCountryCode();
  static platform::String deviceQuery();
  // The user-default keys shared with HRAdvertising.
  static platform::String adReportedKey(const platform::String& adKey);
  static platform::String appEmailKey(const platform::String& publisherKey);

  // Configuration request callbacks.
  void httpTaskDidReceiveData(platform::HttpTask& task, std::span<const uint8_t> bytes) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;

 private:
  HappyRewards();
  void reportInstallThread(const platform::String& adKey);
  void reportInstallAlert(const platform::Value& reply);
  void endConfigRequest(const platform::Value& reply);

  mutable platform::Mutex mutex_;
  platform::String uid_ GUARDED_BY(mutex_);
  platform::String key_ GUARDED_BY(mutex_);

  bool isLoading_ = false;
  bool isDisplayingErrorWindow_ = false;
  HappyRewardsDelegate* delegate_ = nullptr;
  std::shared_ptr<HRReachability> reachability_;
  std::unique_ptr<platform::HttpClient> client_;
  std::unique_ptr<platform::HttpTask> configConnection_;
  platform::Data connectionData_;
  std::shared_ptr<platform::ViewController> rootController_;
  int32_t previousStatusBarStyle_ = 0;
  bool previousStatusBarHidden_ = false;

  platform::String currencyName_;
  platform::Color currencyColor_;
  platform::String inAppFooter_;
  platform::String countryCode_;
  platform::String sex_, age_;
  platform::String userAgent_;
  bool offersTabEnabled_ = false, appsTabEnabled_ = false, directTabEnabled_ = false,
       inAppTabEnabled_ = false;
  platform::String defaultTab_;
  platform::Array appTabUrls_, offerTabUrls_, appTabTitles_, offerTabTitles_;
  platform::String statusURL_, directURL_, appsURL_, offersURL_, inAppURL_, inAppVerifyURL_;
  // Dropped first thing on destruction.
  platform::ObserverRegistration reachabilityObserver_;
};

}  // namespace ombrix
