#pragma once
// What the offer SDK's facade needs of the analytics beacon. The beacon lives in another SDK;
// the application installs it. Until then nothing is recorded: the default start refuses
// every code, so the facade's state stays "not started". Threads: main thread.
#include <memory>

#include "platform/foundation/LocationManager.h"
#include "platform/foundation/String.h"

namespace ombrix {

class RUVBeaconService {
 public:
  virtual ~RUVBeaconService() = default;

  static RUVBeaconService& shared();
  // Null: the default service again.
  static void install(std::shared_ptr<RUVBeaconService> service);

  // Starts the shared beacon with the code (location, Wi-Fi only: NO, NO); false when the
  // code is refused (the beacon raises for a wrong code).
  virtual bool initAndStartBeaconWithApplicationCode(const platform::String& /*code*/) {
    return false;
  }
  virtual void startSubBeaconWithName(const platform::String& /*name*/, bool /*timeSession*/) {}
  virtual void endSubBeaconWithName(const platform::String& /*name*/) {}
  virtual void setBeaconLocation(const platform::Location& /*location*/) {}
  virtual void endBeacon() {}
};

}  // namespace ombrix
