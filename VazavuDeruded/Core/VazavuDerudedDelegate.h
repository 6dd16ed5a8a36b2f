#pragma once
// The host application's side of the offer SDK. Every operation is optional: an absent answer
// (std::nullopt) means the host does not answer it, and the SDK goes on without the value.
// Threads: main thread.
#include <memory>
#include <optional>

#include "platform/foundation/LocationManager.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Color.h"

namespace ombrix {

class VazavuDerudedDelegate {
 public:
  virtual ~VazavuDerudedDelegate() = default;

  virtual std::optional<platform::String> appID() { return std::nullopt; }
  // Only ever used to make the connect key; never sent.
  virtual std::optional<platform::String> appPassword() { return std::nullopt; }
  virtual std::optional<platform::String> appVersion() { return std::nullopt; }
  // Answered with no colour (the inner nullopt): ad views get the clear colour.
  virtual std::optional<std::optional<platform::Color>> adsBackGroundColor() {
    return std::nullopt;
  }
  virtual std::optional<platform::Location> coreLocation() { return std::nullopt; }
  // The analytics application code, used when no Connect reply has stored one; answered with
  // no code (the inner nullopt) or not answered.
  virtual std::optional<std::optional<platform::String>> tallyMediaAppId() { return std::nullopt; }
  // Told each time an ad was reported shown; false: the host does not answer it.
  virtual bool adShownWithCampaignID(const platform::String& /*campaignID*/) { return false; }
};

// A ready-made delegate for hosts that pass plain values: every instance answers the last
// values set (process-wide, copied).
class LocalVazavuDerudedInterface final : public VazavuDerudedDelegate {
 public:
  static void setAppId(platform::String appID, platform::String password, platform::String version);
  static void setAppId(platform::String appID, platform::String password, platform::String version,
                       std::optional<platform::Color> backGroundColor,
                       std::optional<platform::Location> location);

  std::optional<platform::String> appID() override;
  std::optional<platform::String> appPassword() override;
  std::optional<platform::String> appVersion() override;
  std::optional<std::optional<platform::Color>> adsBackGroundColor() override;
  std::optional<platform::Location> coreLocation() override;
};

// One entry of a high-score filter's choice list. The reply's values as they came: text,
// an element's dictionary, or absent.
struct RUVListMember {
  platform::Value caption;
  platform::Value value;
};

// The six current high-score filter texts.
struct RUVFiltersValueInfo {
  platform::String filter1, filter2, filter3, filter4, filter5, filter6;
};

}  // namespace ombrix
