#pragma once
// The offer SDK as the client starts and uses it: command 87's "reziza" starts the SDK with
// the application's identity, asks for the ad order and preloads the banner of event 1; the
// offer wall opens for the signed-in user once started. Also the application's side of the
// SDK: its delegate object (VazavuDerudedInterface) and the beacon the SDK's facade records to.
#include <memory>

#include "VazavuDeruded/Controller/RUVBeaconService.h"
#include "VazavuDeruded/Core/VazavuDerudedDelegate.h"
#include "app/AppAdViews.h"

namespace ombrixapp {

// The application's delegate object for the offer SDK: the SDK's application id and
// password for this client, version "1.0", no analytics code, no colour, no location.
class VazavuDerudedInterface final : public ombrix::VazavuDerudedDelegate {
 public:
  static constexpr const char16_t* kAppID = u"a7e2f4c9-1b38-4d60-9e5f-c3081d7b62e4";
  static constexpr const char16_t* kAppPassword = u"d41c7e05-96ab-4f3e-8c27-5b0e91f6a3d8";

  std::optional<platform::String> appID() override { return kAppID; }
  std::optional<platform::String> appPassword() override { return kAppPassword; }
  std::optional<platform::String> appVersion() override { return u"1.0"; }
  std::optional<platform::String> tallyMediaAppId() override { return std::nullopt; }
};

// The Tally Media beacon behind the offer SDK's facade.
class RezizaBeacon final : public ombrix::RUVBeaconService {
 public:
  bool initAndStartBeaconWithApplicationCode(const platform::String& code) override;
  void startSubBeaconWithName(const platform::String& name, bool timeSession) override;
  void endSubBeaconWithName(const platform::String& name) override;
  void setBeaconLocation(const platform::Location& location) override;
  void endBeacon() override;
};

// The application's ad seam: Plexa (AppAdViews) and the offer SDK.
class RezizaAdViews : public AppAdViews {
 public:
  // Installs the beacon behind the SDK.
  static void installSdkServices();

  void initializeReziza() override;
  void showOffers() override;
  bool rezizaStarted() const { return started_; }

 private:
  bool started_ = false;
};

}  // namespace ombrixapp
