/*
 * Runs a blocking HTTP request on a thread of its own for an install report or for install
 * instructions, then posts the reply's text to the main thread to be shown. Both public calls end
 * in requestThread(), whose flag picks the path, the alert's title and whether the outcome is
 * recorded in the user defaults. The mutex guards the delegate and the default key, and is held
 * just long enough to copy or set them.
 */
#include "offerwalls/HappyRewards/HRAdvertising.h"

#include "offerwalls/HappyRewards/HRLinkSource.h"
#include "offerwalls/HappyRewards/HRThreads.h"
#include "offerwalls/HappyRewards/HappyRewards.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/AlertView.h"

namespace ombrix {

using platform::String;

namespace {

std::unique_ptr<HRAdvertising> gHRAdvertising;

}  // namespace

HRAdvertising& HRAdvertising::shared() {
  // Created on first use without a lock, so callers have to be on the main thread.
  if (!gHRAdvertising) gHRAdvertising.reset(new HRAdvertising());
  return *gHRAdvertising;
}

void HRAdvertising::resetForTesting() {
  // The request threads hold a plain this, so they are joined before the object is destroyed.
  HRThreads::joinAll();
  gHRAdvertising.reset();
}

void HRAdvertising::setDelegate(HRAdvertisingDelegate* delegate) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::MutexLock lock(mutex_);
  delegate_ = delegate;
}

void HRAdvertising::setDefaultAdKey(String key) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::MutexLock lock(mutex_);
  defaultAdKey_ = std::move(key);
}

String HRAdvertising::defaultAdKey() const {
  platform::MutexLock lock(mutex_);
  return defaultAdKey_;
}

std::optional<String> HRAdvertising::urlEncode(platform::StringView text) {
  return HappyRewards::urlEncode(text);
}

String HRAdvertising::requestURL(const char* path, const String& adKey) {
  String url = platform::fromUtf8("http://" + HappyRewards::apiHost() + path);
  url += platform::format(u"?uuid=%@&ad_key=%@&locale=%@",
                          platform::DeviceIdentity::current().uniqueIdentifier, adKey,
                          HappyRewards::localeCountryCode());
  return url + HappyRewards::deviceQuery();
}

String HRAdvertising::replyText(const platform::Data& body) {
  if (auto text = platform::decodeUtf8(platform::bytesOf(body))) return *text;
  // Reached when the bytes are not valid UTF-8: 63 61 66 E9 becomes "café", E9 turning into
  // U+00E9.
  return String(body.begin(), body.end());  // Latin-1: each byte its own code point
}

void HRAdvertising::reportInstall(const String& adKey) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The key is captured by value, because the caller's string may be gone before the thread runs.
  HRThreads::spawn("HappyRewards install", [this, adKey] { requestThread(adKey, true); });
}

void HRAdvertising::reportInstall() {
  // Works on a copy taken under the lock. An empty key means that none was set, and nothing is
  // sent.
  const String key = defaultAdKey();
  if (!key.empty()) reportInstall(key);
}

void HRAdvertising::displayInstructions(const String& adKey) {
  OMBRIX_CHECK_MAIN_THREAD();
  HRThreads::spawn("HappyRewards instructions", [this, adKey] { requestThread(adKey, false); });
}

void HRAdvertising::displayInstructions() {
  const String key = defaultAdKey();
  if (!key.empty()) displayInstructions(key);
}

void HRAdvertising::requestThread(const String& adKey, bool report) {
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  const String reportedKey = HappyRewards::adReportedKey(adKey);
  // Applies to both kinds of request: once the install is recorded for this key, its instructions
  // are not fetched either.
  if (defaults.boolForKey(reportedKey)) return;
  // A false result means the key's report is already running, so this thread leaves without
  // calling end(), which belongs to the one that began.
  if (report && !HRInstallReportGate::begin(adKey)) return;
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = happyRewardsSource().allowance();
  request.url = platform::toUtf8(requestURL(
      report ? "/iphone/report_install_basic" : "/iphone/get_install_instructions", adKey));
  const platform::HttpResult result =
      platform::HttpClient::sendSynchronous(std::move(request), HRThreads::stopToken());
  // An error or a status other than 200 leaves the default unset, so a later call can report
  // again.
  if (result.ok() && result.response.status == 200) {
    // Recorded before the body is looked at: a 200 with an empty body counts as reported but shows
    // nothing.
    if (report) defaults.setBool(true, reportedKey);
    if (!result.body.empty()) {
      const String text = replyText(result.body);
      platform::postToMainThread([this, text, report] {
        if (report) {
          reportInstallAlert(text);
        } else {
          displayInstructionsAlert(text);
        }
      });
    }
  }
  // Pairs with begin() above. There is no return between the two; adding one would leave the key
  // claimed and block later reports for it.
  if (report) HRInstallReportGate::end(adKey);
}

void HRAdvertising::reportInstallAlert(const String& text) {
  showText(u"Success!", text);
}

void HRAdvertising::displayInstructionsAlert(const String& text) {
  showText(u"Instructions", text);
}

void HRAdvertising::showText(const char16_t* title, const String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The pointer is copied under the lock and called after its release, so a delegate may call
  // setDelegate() or defaultAdKey() from inside the callback.
  HRAdvertisingDelegate* delegate;
  {
    platform::MutexLock lock(mutex_);
    delegate = delegate_;
  }
  if (delegate) {
    // The title is dropped here, so the delegate gets both kinds of text through the same call.
    delegate->displayInstructionsAlert(text);
    return;
  }
  std::make_shared<platform::AlertView>(title, text, nullptr, u"OK")->show();
}

}  // namespace ombrix
