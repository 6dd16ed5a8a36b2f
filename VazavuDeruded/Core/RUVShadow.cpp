#include "VazavuDeruded/Core/RUVShadow.h"

#include <cmath>

#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/net/Md5.h"

namespace ombrix {

namespace {

std::unique_ptr<RUVShadow>& sharedShadowSlot() {
  static std::unique_ptr<RUVShadow> shadow;
  return shadow;
}

int64_t shadowWholeSecondsNow() {
  return static_cast<int64_t>(std::floor(platform::Clock::shared().now()));
}

bool shadowHasText(const std::optional<platform::String>& text) {
  return text && !text->empty();
}

platform::String shadowLowered(platform::StringView text) {
  platform::String out(text);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

}  // namespace

RUVShadow& RUVShadow::sharedInstance() {
  auto& slot = sharedShadowSlot();
  if (!slot) slot = std::make_unique<RUVShadow>();
  return *slot;
}

void RUVShadow::resetSharedInstanceForTesting() {
  sharedShadowSlot().reset();
}

RUVShadow::RUVShadow() : timeStamp_(shadowWholeSecondsNow()) {}

void RUVShadow::setAppDelegate(VazavuDerudedDelegate* delegate) {
  OMBRIX_CHECK_THREAD(threadChecker_);
  appDelegate_ = delegate;
}

void RUVShadow::setTestParametres(std::optional<platform::Dictionary> parameters) {
  OMBRIX_CHECK_THREAD(threadChecker_);
  testParameters_ = std::move(parameters);
}

void RUVShadow::loadDataFromDelegate() {
  OMBRIX_CHECK_THREAD(threadChecker_);
  RUVLog::logWithLevel(4, "RUV Going to get the data from Delegate");
  if (!appDelegate_) {
    RUVLog::logWithLevel(2, "There is no App Delegate protocol assigned.");
    return;
  }
  if (auto id = appDelegate_->appID()) appID_ = std::move(id);
  if (!shadowHasText(appID_)) {
    RUVLog::logWithLevel(2, "There is no App ID.");
    return;
  }
  if (auto password = appDelegate_->appPassword()) appPassword_ = std::move(password);
  if (!shadowHasText(appPassword_)) {
    RUVLog::logWithLevel(2, "There is no App Password.");
    return;
  }
  if (auto version = appDelegate_->appVersion()) appVersion_ = std::move(version);
  if (auto color = appDelegate_->adsBackGroundColor())
    adsBackGroundColor_ = color->value_or(platform::Color::clear());
  if (auto location = appDelegate_->coreLocation()) coreLocation_ = location;
  if (!shadowHasText(appVersion_)) {
    RUVLog::logWithLevel(2, "There is no App Version.");
    appVersion_ = u"1.0";
    RUVLog::logWithLevel(2, "PICKED DEFAULT APP VERSION");
  }

  tallyMediaApplicationCode_.clear();
  RUVLog::logWithLevel(4, "TALLY: Pick Logic");
  const platform::String stored =
      platform::UserDefaults::standardUserDefaults().stringForKey(kTallyAppIdKey);
  if (!stored.empty()) {
    RUVLog::logWithLevel(4, "TALLY: Getting the Application Id from iPhone Cache =%@", stored);
    tallyMediaApplicationCode_ = stored;
    return;
  }
  if (auto code = appDelegate_->tallyMediaAppId()) {
    tallyMediaApplicationCode_ = *code;
    RUVLog::logWithLevel(4, "TALLY: Getting the Application Id from Interface =%@", *code);
  }
  if (tallyMediaApplicationCode_.empty())
    RUVLog::logWithLevel(3, "TALLY: No Tally Media application code was provided.");
}

platform::String RUVShadow::md5sum(platform::StringView text) {
  return platform::fromUtf8(platform::md5Hex(platform::toUtf8(text)));
}

RUVShadow::DeviceFields RUVShadow::deviceFields() const {
  if (testParameters_) {
    return {testParameters_->get(platform::Value(u"identifier")),
            testParameters_->get(platform::Value(u"model")),
            testParameters_->get(platform::Value(u"systemVersion"))};
  }
  const platform::DeviceIdentity device = platform::DeviceIdentity::current();
  return {device.uniqueIdentifier, device.model, device.systemVersion};
}

void RUVShadow::generateConnectKey() {
  const platform::Value identifier = deviceFields().identifier;
  generateConnectKey(identifier.isString() ? identifier.string() : identifier.description());
}

void RUVShadow::generateConnectKey(const platform::String& deviceTag) {
  OMBRIX_CHECK_THREAD(threadChecker_);
  int64_t now = shadowWholeSecondsNow();
  if (timeStamp_ >= now) now = timeStamp_ + 1;
  timeStamp_ = now;
  RUVLog::logWithLevel(4, "THE DEVICE ID IN TEST is %@", deviceTag);
  const platform::String keyText = shadowLowered(appPassword_.value_or(platform::String())) +
                                   platform::fromUtf8(std::to_string(timeStamp_)) + deviceTag;
  connectKey_ = md5sum(keyText);
}

platform::Dictionary RUVShadow::genericParameters() {
  OMBRIX_CHECK_THREAD(threadChecker_);
  const DeviceFields device = deviceFields();
  const platform::String deviceTag =
      device.identifier.isString() ? device.identifier.string() : device.identifier.description();
  RUVLog::logWithLevel(4, "THE DEVICE ID is %@", deviceTag);
  generateConnectKey(deviceTag);

  const auto optionalValue = [](const std::optional<platform::String>& text) {
    return text ? platform::Value(*text) : platform::Value();
  };
  const platform::Value values[] = {
      device.identifier,
      device.model,
      device.systemVersion,
      optionalValue(appID_),
      optionalValue(appVersion_),
      platform::Value(kConnectLibraryVersion),
      platform::Value(connectKey_),
      platform::Value(static_cast<long long>(timeStamp_)),
  };
  static const char16_t* const kKeys[] = {
      u"DeviceTag",  u"DeviceType", u"DeviceOSVersion",
      u"AppID",      u"AppVersion", u"ConnectLibraryVersion",
      u"ConnectKey", u"Timestamp",
  };
  platform::Dictionary parameters;
  // Built as a list that a missing value ends: every later key is left out.
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    if (values[i].isAbsent() || values[i].isNull()) break;
    parameters.set(platform::Value(kKeys[i]), values[i]);
  }
  return parameters;
}

}  // namespace ombrix
