#pragma once
// The offer SDK's core, its identity half: the host's values taken from its delegate, the
// connect key that signs every request and the generic parameters every request carries.
//
// The connect key is the lower-case hex MD5 of the lower-cased password, the time stamp in
// decimal seconds and the device tag, with nothing between them; the password never leaves
// the device. Time stamps come from the shared clock's wall time and strictly increase, so
// two keys of one second differ. The key and the "DeviceTag" parameter always use the same
// device identifier (the test parameters' "identifier" when set). Host values and the test
// parameters are copies.
// Threads: main thread.
#include <cstdint>
#include <memory>
#include <optional>

#include "VazavuDeruded/Core/VazavuDerudedDelegate.h"
#include "platform/foundation/String.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class RUVShadow {
 public:
  // The user default that holds the analytics code an earlier Connect reply delivered.
  static constexpr const char16_t* kTallyAppIdKey = u"RUV_TALLY_APP_ID_NAME";
  static constexpr double kConnectLibraryVersion = 3.3;

  static RUVShadow& sharedInstance();
  // Drops the shared instance: the next sharedInstance() makes a new one.
  static void resetSharedInstanceForTesting();

  RUVShadow();
  RUVShadow(const RUVShadow&) = delete;
  RUVShadow& operator=(const RUVShadow&) = delete;

  // Not owned; must outlive its use (the facade keeps it).
  void setAppDelegate(VazavuDerudedDelegate* delegate);
  VazavuDerudedDelegate* appDelegate() const { return appDelegate_; }
  void loadDataFromDelegate();

  static platform::String md5sum(platform::StringView text);
  void generateConnectKey();
  // In order: DeviceTag, DeviceType, DeviceOSVersion, AppID, AppVersion,
  // ConnectLibraryVersion, ConnectKey, Timestamp; the list ends at the first missing value
  // (no application id: the three device fields). Makes a new connect key.
  platform::Dictionary genericParameters();

  // Keys "identifier", "model", "systemVersion" stand in for the device's values.
  const std::optional<platform::Dictionary>& testParameters() const { return testParameters_; }
  void setTestParametres(std::optional<platform::Dictionary> parameters);

  const std::optional<platform::String>& appID() const { return appID_; }
  const std::optional<platform::String>& appPassword() const { return appPassword_; }
  const std::optional<platform::String>& appVersion() const { return appVersion_; }
  const platform::String& connectKey() const { return connectKey_; }
  int64_t timeStamp() const { return timeStamp_; }
  // Absent: the host does not answer; answered without a colour: clear.
  const std::optional<platform::Color>& adsBackGroundColor() const { return adsBackGroundColor_; }
  const std::optional<platform::Location>& coreLocation() const { return coreLocation_; }
  const platform::String& tallyMediaApplicationCode() const { return tallyMediaApplicationCode_; }
  void setTallyMediaApplicationCode(platform::String code) {
    tallyMediaApplicationCode_ = std::move(code);
  }
  bool tallyMediaAppIdOverWritten() const { return tallyMediaAppIdOverWritten_; }
  void setTallyMediaAppIdOverWritten(bool overWritten) {
    tallyMediaAppIdOverWritten_ = overWritten;
  }

 private:
  struct DeviceFields {
    platform::Value identifier, model, systemVersion;
  };
  DeviceFields deviceFields() const;
  void generateConnectKey(const platform::String& deviceTag);

  VazavuDerudedDelegate* appDelegate_ = nullptr;
  std::optional<platform::String> appID_;
  std::optional<platform::String> appPassword_;
  std::optional<platform::String> appVersion_;
  platform::String connectKey_;
  std::optional<platform::Color> adsBackGroundColor_;
  std::optional<platform::Location> coreLocation_;
  int64_t timeStamp_ = 0;
  std::optional<platform::Dictionary> testParameters_;
  platform::String tallyMediaApplicationCode_;
  bool tallyMediaAppIdOverWritten_ = false;
  platform::ThreadChecker threadChecker_;
};

}  // namespace ombrix
