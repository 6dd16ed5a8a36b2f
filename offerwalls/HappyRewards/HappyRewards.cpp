/*
 * Runs the offer wall from one shared object: it fetches the configuration, then opens either the
 * payment window or an error window over the application's key window. The configuration request
 * is asynchronous and its callbacks gather the reply, store the settings and present the result.
 * Offers and install reports use blocking requests instead, the latter on background threads. A
 * loading flag keeps a second configuration request from starting, and an error flag lets a
 * returning network reopen the window by itself. The background threads hold a plain pointer to
 * the object, so they must have ended before it is destroyed.
 */
#include "offerwalls/HappyRewards/HappyRewards.h"

#include <algorithm>

#include "offerwalls/HappyRewards/HRErrorViewController.h"
#include "offerwalls/HappyRewards/HRLinkSource.h"
#include "offerwalls/HappyRewards/HRMJSON.h"
#include "offerwalls/HappyRewards/HRPaymentController.h"
#include "offerwalls/HappyRewards/HRReachability.h"
#include "offerwalls/HappyRewards/HRThreads.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/xml/PropertyList.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

// The hosts need a lock because install report threads read the API host while building their
// address.
platform::Mutex gHRHostsMutex;
std::string gHRApiHost GUARDED_BY(gHRHostsMutex) = "api.happyrewards.invalid";
std::string gHRStoreWebHost GUARDED_BY(gHRHostsMutex) = "store.happyrewards.invalid";
std::unique_ptr<HappyRewards> gHRShared;

String hrApiURL(const char* path) {
  return platform::fromUtf8("http://" + HappyRewards::apiHost() + path);
}

String hrInfoString(const char16_t* key) {
  const Value value = platform::Bundle::objectForInfoDictionaryKey(key);
  return value.isString() ? value.string() : String();
}

// Only strings count. A numeric 1 comes back as "", so a reply with succ as a number is not taken
// as success.
String hrStringOf(const platform::Dictionary& reply, const char16_t* key) {
  const Value& value = reply.get(Value(key));
  return value.isString() ? value.string() : String();
}

platform::Array hrArrayOf(const platform::Dictionary& reply, const char16_t* key) {
  const Value& value = reply.get(Value(key));
  return value.isArray() ? value.arrayValue() : platform::Array();
}

void hrShowAlert(const String& title, const String& message) {
  auto alert = std::make_shared<platform::AlertView>(title, message, nullptr, u"OK");
  alert->show();
}

platform::Transition hrWindowTransition(const char16_t* type, const char16_t* subtype) {
  platform::Transition transition;
  transition.type = type;
  transition.subtype = subtype;
  transition.duration = 0.5;
  transition.timingFunction = platform::kTimingFunctionEaseInEaseOut;
  return transition;
}

// Blocks the calling thread until the reply, the time-out or HRThreads::stopAll. A failed request
// and any status but 200 both give an empty value, which callers treat as no reply.
Value hrSend(platform::HttpRequest request) {
  request.timeout = HappyRewards::kRequestTimeout;
  const platform::HttpResult result =
      platform::HttpClient::sendSynchronous(std::move(request), HRThreads::stopToken());
  if (!result.ok() || result.response.status != 200) return {};
  return HRMJSONDeserializer::deserializer().deserialize(result.body);
}

}  // namespace

HappyRewards& HappyRewards::shared() {
  if (!gHRShared) gHRShared.reset(new HappyRewards());
  return *gHRShared;
}

// The order matters: install report threads use the instance through a plain pointer, so they are
// stopped and joined before it goes. A later shared() builds a new one.
void HappyRewards::end() {
  HRThreads::stopAll();
  gHRShared.reset();
}

// Unlike end(), lets the requests under way run to their own end instead of stopping them.
void HappyRewards::resetForTesting() {
  HRThreads::joinAll();
  gHRShared.reset();
}

void HappyRewards::setApiHost(std::string authority) {
  platform::MutexLock lock(gHRHostsMutex);
  gHRApiHost = std::move(authority);
}

std::string HappyRewards::apiHost() {
  platform::MutexLock lock(gHRHostsMutex);
  return gHRApiHost;
}

void HappyRewards::setStoreWebHost(std::string host) {
  platform::MutexLock lock(gHRHostsMutex);
  gHRStoreWebHost = std::move(host);
}

std::string HappyRewards::storeWebHost() {
  platform::MutexLock lock(gHRHostsMutex);
  return gHRStoreWebHost;
}

// The device's identifier serves as the user id until setUID replaces it.
HappyRewards::HappyRewards()
    : uid_(platform::DeviceIdentity::current().uniqueIdentifier),
      countryCode_(localeCountryCode()) {
  reachability_ = HRReachability::reachabilityForInternetConnection();
  // The notifier posts on the loop of the thread running this constructor. That has to be the main
  // thread, since the observer may open and close windows.
  reachability_->startNotifer();
  reachabilityObserver_ = platform::ObserverRegistration(
      platform::NotificationCenter::defaultCenter(), kHRNetworkReachabilityChangedNotification,
      [this](const platform::Notification& notification) { reachabilityChanged(notification); });
}

HappyRewards::~HappyRewards() {
  reachabilityObserver_.reset();  // first: its callback may start a configuration request
  configConnection_.reset();
  client_.reset();
}

// The lock covers only the assignment, and the getters return copies, so no request ever runs with
// the mutex held.
void HappyRewards::setKey(String key) {
  platform::MutexLock lock(mutex_);
  key_ = std::move(key);
}

String HappyRewards::key() const {
  platform::MutexLock lock(mutex_);
  return key_;
}

void HappyRewards::setUID(String uid) {
  platform::MutexLock lock(mutex_);
  uid_ = std::move(uid);
}

String HappyRewards::uid() const {
  platform::MutexLock lock(mutex_);
  return uid_;
}

String HappyRewards::configURL() const {
  const platform::DeviceIdentity device = platform::DeviceIdentity::current();
  String url = hrApiURL("/iphone/config");
  url += platform::format(u"?uid=%@&key=%@&ver=%@&uuid=%@&locale=%@", uid(), key(),
                          currentVersion(), device.uniqueIdentifier, countryCode_);
  // Age and sex are left out when empty, while the parameters before them are present even without
  // a value.
  url += deviceQuery();
  if (!age_.empty()) url += platform::format(u"&age=%@", age_);
  if (!sex_.empty()) url += platform::format(u"&sex=%@", sex_);
  return url;
}

// Takes everything after the first underscore: "en_US" gives "US", "zh_Hans_CN" gives "Hans_CN",
// and "en" gives an empty string.
String HappyRewards::localeCountryCode() {
  const String identifier = platform::Locale::currentIdentifier();
  const size_t underscore = identifier.find(u'_');
  return underscore == String::npos ? String() : identifier.substr(underscore + 1);
}

// Starts with "&", so it can only follow an address that already has its first parameter.
String HappyRewards::deviceQuery() {
  const platform::DeviceIdentity device = platform::DeviceIdentity::current();
  return platform::format(u"&app_ver=%@&bundle=%@&model=%@&sys_name=%@&sys_ver=%@",
                          urlParameter(hrInfoString(u"CFBundleVersion")),
                          urlParameter(hrInfoString(u"CFBundleIdentifier")),
                          urlParameter(device.model), urlParameter(device.systemName),
                          urlParameter(device.systemVersion));
}

void HappyRewards::displayPaymentWindow() {
  OMBRIX_CHECK_MAIN_THREAD();
  // A second call while a configuration request is under way is ignored. Every way out after this
  // point has to clear the flag, or the window could not be opened again.
  if (isLoading_) return;
  isLoading_ = true;
  const String url = configURL();
  // With no network the error window opens at once and no request is made. It sets
  // isDisplayingErrorWindow_, through which reachabilityChanged tries again later.
  if (reachability_->currentReachabilityStatus() == HRNotReachable) {
    showStatusBar();
    initializeRootWindow();
    displayErrorWindow(kNoInternetMessage);
    isLoading_ = false;
    return;
  }
  platform::consoleLog(platform::format(u"HappyRewards: GET request: %@", url));
  // The client is bound to the main loop because its callbacks present view controllers. It is
  // made once and kept for later requests.
  if (!client_) client_ = std::make_unique<platform::HttpClient>(platform::RunLoop::main());
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = happyRewardsSource().allowance();
  request.url = platform::toUtf8(url);
  // The callbacks append to this buffer, so bytes left from an earlier request would spoil the
  // next reply.
  connectionData_.clear();
  configConnection_ = client_->start(std::move(request), *this);
}

void HappyRewards::httpTaskDidReceiveData(platform::HttpTask&, std::span<const uint8_t> bytes) {
  platform::Application::shared().setNetworkActivityIndicatorVisible(true);
  if (connectionData_.empty()) connectionData_.reserve(2048);
  connectionData_.insert(connectionData_.end(), bytes.begin(), bytes.end());
}

void HappyRewards::httpTaskDidFinish(platform::HttpTask& task) {
  platform::Application::shared().setNetworkActivityIndicatorVisible(false);
  const Value reply = HRMJSONDeserializer::deserializer().deserialize(connectionData_);
  connectionData_.clear();
  // Only the current request may open a window. The comparison has to come before
  // endConfigRequest, which resets configConnection_.
  if (&task != configConnection_.get()) return;
  endConfigRequest(reply);
}

void HappyRewards::httpTaskDidFail(platform::HttpTask& task, const platform::HttpError&) {
  // Without a reply the window would never open again: the flag is cleared and the user told.
  platform::Application::shared().setNetworkActivityIndicatorVisible(false);
  connectionData_.clear();
  if (&task != configConnection_.get()) return;
  endConfigRequest(Value());
}

// Both endings of the request meet here. A succ of "1" opens the payment window, "2" shows the
// server's own message, and anything else, including the empty value of a failed request, shows
// the no-internet message.
void HappyRewards::endConfigRequest(const Value& reply) {
  OMBRIX_CHECK_MAIN_THREAD();
  configConnection_.reset();  // a delegate may end its own task
  // The status bar and the root controller are prepared before succ is examined, since the payment
  // window and the error window both need them.
  showStatusBar();
  initializeRootWindow();
  const Value& succ = reply[Value(u"succ")];
  if (succ.isString() && succ.string() == u"1") {
    // The settings are stored first because the payment window takes its tabs from them.
    applyConfiguration(reply.dictionary());
    auto payment = HRPaymentController::create();
    if (rootController_->modalViewController()) {
      rootController_->dismissModalViewControllerAnimated(false);
    }
    rootController_->presentModalViewController(payment, false);
    isDisplayingErrorWindow_ = false;
  } else if (succ.isString() && succ.string() == u"2") {
    displayErrorWindow(hrStringOf(reply.dictionary(), u"message"));
  } else {
    displayErrorWindow(kNoInternetMessage);
  }
  isLoading_ = false;
}

// Overwrites every setting, so a key missing from the reply ends as empty, off or, for the colour,
// black, and never keeps the value of an earlier configuration. A switch is on only for the string
// "1".
void HappyRewards::applyConfiguration(const platform::Dictionary& reply) {
  auto isOn = [&reply](const char16_t* key) { return hrStringOf(reply, key) == u"1"; };
  currencyName_ = hrStringOf(reply, u"currency_name");
  currencyColor_ = colorForHex(hrStringOf(reply, u"currency_color"));
  appsTabEnabled_ = isOn(u"apps_enabled");
  offersTabEnabled_ = isOn(u"offers_enabled");
  directTabEnabled_ = isOn(u"direct_enabled");
  inAppTabEnabled_ = isOn(u"inapp_enabled");
  defaultTab_ = hrStringOf(reply, u"default_tab");
  statusURL_ = hrStringOf(reply, u"status_url");
  directURL_ = hrStringOf(reply, u"direct_url");
  offersURL_ = hrStringOf(reply, u"offers_url");
  appsURL_ = hrStringOf(reply, u"apps_url");
  inAppURL_ = hrStringOf(reply, u"inapp_url");
  inAppVerifyURL_ = hrStringOf(reply, u"inapp_verify_url");
  inAppFooter_ = hrStringOf(reply, u"inapp_footer");
  appTabUrls_ = hrArrayOf(reply, u"app_tab_urls");
  appTabTitles_ = hrArrayOf(reply, u"app_tab_titles");
  offerTabUrls_ = hrArrayOf(reply, u"offer_tab_urls");
  offerTabTitles_ = hrArrayOf(reply, u"offer_tab_titles");
  userAgent_ = hrStringOf(reply, u"user_agent");
}

// The controller is made even when there is no key window, so later code has something to present
// on, though its view is then not attached. Each opening starts with a fresh controller.
void HappyRewards::initializeRootWindow() {
  rootController_ = std::make_shared<platform::ViewController>();
  platform::Window* window = platform::Application::shared().keyWindow();
  if (!window) return;
  window->addSubview(rootController_->view());
  window->layer().addAnimation(
      hrWindowTransition(platform::kTransitionMoveIn, platform::kTransitionFromTop));
}

void HappyRewards::displayErrorWindow(const String& message) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Set before the check below, so a returning network leads to a new attempt even when there was
  // nothing to present on.
  isDisplayingErrorWindow_ = true;
  if (!rootController_) return;
  if (rootController_->modalViewController()) {
    rootController_->dismissModalViewControllerAnimated(false);
  }
  // The navigation controller supplies the "Close" button, by which the user can leave the error.
  auto error = std::make_shared<HRErrorViewController>(message);
  rootController_->presentModalViewController(
      HRNavigationController::navigationControllerWithInstantiatedController(error), false);
}

// Undoes showStatusBar and initializeRootWindow. The root controller itself is kept until the next
// opening replaces it; only its view leaves the window.
void HappyRewards::dismissWindow() {
  OMBRIX_CHECK_MAIN_THREAD();
  restoreStatusBar();
  if (platform::Window* window = platform::Application::shared().keyWindow()) {
    window->layer().addAnimation(
        hrWindowTransition(platform::kTransitionReveal, platform::kTransitionFromBottom));
  }
  if (rootController_) {
    if (rootController_->modalViewController()) {
      rootController_->dismissModalViewControllerAnimated(false);
    }
    rootController_->view()->removeFromSuperview();
  }
  // Once the window is closed, a change of the network must not open it again.
  isDisplayingErrorWindow_ = false;
}

// Reads the application's own style and visibility before changing them. restoreStatusBar puts
// back exactly these two values, so the saving has to come first.
void HappyRewards::showStatusBar() {
  platform::Application& application = platform::Application::shared();
  previousStatusBarStyle_ = application.statusBarStyle();
  previousStatusBarHidden_ = application.isStatusBarHidden();
  application.setStatusBarStyle(2, true);  // black opaque
  application.setStatusBarHidden(false, true);
}

void HappyRewards::restoreStatusBar() {
  platform::Application& application = platform::Application::shared();
  application.setStatusBarStyle(previousStatusBarStyle_, true);
  application.setStatusBarHidden(previousStatusBarHidden_, true);
}

// A retry happens only while the error window is up. Dismissing first restores the status bar, so
// that the next showStatusBar saves the application's own look and not the black one set here; it
// also clears the error flag.
void HappyRewards::reachabilityChanged(const platform::Notification&) {
  if (reachability_->currentReachabilityStatus() != HRNotReachable && isDisplayingErrorWindow_) {
    dismissWindow();
    displayPaymentWindow();
  }
}

// Blocks its caller through hrSend; reportInstallThread calls it from a background thread for that
// reason.
Value HappyRewards::getRequest(const String& url) const {
  platform::consoleLog(platform::format(u"HappyRewards: GET request: %@", url));
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = happyRewardsSource().allowance();
  request.url = platform::toUtf8(url);
  return hrSend(std::move(request));
}

// The data must already be form-encoded; it is sent as it stands, converted to UTF-8.
Value HappyRewards::postRequest(const String& url, const String& data) const {
  platform::consoleLog(platform::format(u"HappyRewards: POST request: %@ %@", url, data));
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = happyRewardsSource().allowance();
  request.url = platform::toUtf8(url);
  request.method = "POST";
  request.body = platform::dataFromBytes(platform::toUtf8(data));
  request.headers.set("Content-Type", "application/x-www-form-urlencoded");
  return hrSend(std::move(request));
}

// Waits for the server's answer on the calling thread. An offer's field may be a string or another
// type: strings go in as they are, other values by their description, and a missing one as "".
void HappyRewards::sendOffer(const platform::Dictionary& offer, const String& email) {
  auto text = [&offer](const char16_t* key) {
    const Value& value = offer.get(Value(key));
    return value.isString() ? value.string() : (value ? value.description() : String());
  };
  const String form = platform::format(
      u"email=%@&key=%@&url=%@&uid=%@&uuid=%@&title=%@&offer_id=%@&offer_provider=%@",
      urlParameter(email), urlParameter(key()), urlParameter(text(u"url")), urlParameter(uid()),
      platform::DeviceIdentity::current().uniqueIdentifier, urlParameter(text(u"title")),
      text(u"offer_id"), urlParameter(text(u"offer_provider")));
  platform::consoleLog(form);
  const Value reply = postRequest(hrApiURL("/iphone/email_offer"), form);
  // An empty reply means that the request failed or could not be read. When the server did answer,
  // its own title and body are shown below, whether it accepted or refused.
  if (!reply) {
    hrShowAlert(u"Error",
                u"Sorry we couldn't email the application. Please try again, and check your "
                u"internet connection.");
    return;
  }
  const platform::Dictionary& fields = reply.dictionary();
  if (hrStringOf(fields, u"succ") == u"1") {
    // The address is remembered only after the server has accepted it, and separately for each
    // publisher key.
    platform::UserDefaults::standardUserDefaults().setObject(Value(email), appEmailKey(key()));
  }
  hrShowAlert(hrStringOf(fields, u"message_title"), hrStringOf(fields, u"message_body"));
}

String HappyRewards::adReportedKey(const String& adKey) {
  return platform::format(u"HR:ad_reported:%@", adKey);
}

String HappyRewards::appEmailKey(const String& publisherKey) {
  return platform::format(u"HR:app_email:%@", publisherKey);
}

// The key is copied into the thread's body because the caller's string may be gone before it runs.
// The plain this relies on end() joining the thread.
void HappyRewards::reportInstall(const String& adKey) {
  HRThreads::spawn("HappyRewards install report", [this, adKey] { reportInstallThread(adKey); });
}

// Two guards work together: the stored flag stops a report that succeeded earlier, even in a
// previous run of the application, and the gate stops one that is under way now.
void HappyRewards::reportInstallThread(const String& adKey) {
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  if (defaults.boolForKey(adReportedKey(adKey))) return;
  if (!HRInstallReportGate::begin(adKey)) return;
  const String url = hrApiURL("/iphone/report_install") +
                     platform::format(u"?uuid=%@&ad_key=%@",
                                      platform::DeviceIdentity::current().uniqueIdentifier, adKey);
  const Value reply = getRequest(url);
  // After a failure or a refusal the flag stays unset, so a later call reports the same key again.
  if (hrStringOf(reply.dictionary(), u"succ") == u"1") {
    defaults.setBool(true, adReportedKey(adKey));
    // Alerts belong to the main thread. The reply is captured by value because this function may
    // have returned by then.
    platform::postToMainThread([this, reply] { reportInstallAlert(reply); });
  }
  // Every path after a successful begin has to come through here. An early return above would
  // block the key for the rest of the process.
  HRInstallReportGate::end(adKey);
}

void HappyRewards::reportInstallAlert(const Value& reply) {
  hrShowAlert(hrStringOf(reply.dictionary(), u"message_title"),
              hrStringOf(reply.dictionary(), u"message_body"));
}

void HappyRewards::didReceiveCurrency(int32_t amount) {
  if (delegate_) delegate_->didReceiveCurrency(amount);
}

namespace {
// The percent sign is in the set, so text that is already escaped gets escaped again: "%20"
// becomes "%2520". Pass raw text only.
constexpr char kHrEscapedCharacters[] = "% '\"?=&+<>;:-";
}  // namespace

// Gives nothing at all for text with a character above 0x7F, such as "é" (0xE9), rather than a
// partly encoded string.
std::optional<String> HappyRewards::urlEncode(platform::StringView text) {
  for (char16_t c : text)
    if (c > 0x7F) return std::nullopt;
  return urlParameter(text);
}

String HappyRewards::urlParameter(platform::StringView text) {
  return platform::fromUtf8(platform::percentEscape(text, kHrEscapedCharacters));
}

// Example: " #1a2b3c " is trimmed, raised to "#1A2B3C" and stripped to "1A2B3C", which gives red
// 26, green 43 and blue 60, each divided by 255. Text that does not come down to six characters
// gives black.
platform::Color HappyRewards::colorForHex(platform::StringView text) {
  String hex(platform::trimWhitespaceAndNewlines(text));
  for (char16_t& c : hex) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  if (hex.size() < 6) return platform::Color::black();
  if (hex[0] == u'#') hex.erase(0, 1);
  // Checked again because the "#" counted before: "#12345" passes the first test with six
  // characters but has only five left.
  if (hex.size() != 6) return platform::Color::black();
  // Reads two characters as one byte: "2C" is 2 * 16 + 12 = 44. A character that is no hex digit
  // ends the pair, so "1G" is 1 and "G1" is 0, and the colour is still built.
  auto pair = [&hex](size_t at) {
    int value = 0;
    for (size_t i = at; i < at + 2; ++i) {
      const char16_t c = hex[i];
      int digit;
      if (c >= u'0' && c <= u'9') {
        digit = c - u'0';
      } else if (c >= u'A' && c <= u'F') {
        digit = c - u'A' + 10;
      } else {
        break;  // the hex digits before it count
      }
      value = value * 16 + digit;
    }
    return value;
  };
  return platform::Color::rgb(pair(0) / 255.0f, pair(2) / 255.0f, pair(4) / 255.0f, 1);
}

// Copies the bytes into a Data for the encoder, so the caller's buffer is needed only during the
// call.
String HappyRewards::base64Encode(const uint8_t* bytes, size_t length) {
  return platform::fromUtf8(platform::xml::encodeBase64(platform::Data(bytes, bytes + length)));
}

}  // namespace ombrix
