#pragma once
// The device's position for ad requests, kept as text ("latitude,longitude", six decimals) in
// "ardent/location_cache/location.txt" under the documents folder and reused for a day from the
// time it was written, so that a request need not wake the location service each time. A user
// who refuses location access gets no position from this manager for the rest of the process.
// Threads: the main thread; the location callbacks arrive there.
#include <filesystem>
#include <optional>

#include "platform/foundation/LocationManager.h"
#include "platform/foundation/String.h"

namespace ombrix {

class ArdentLocationManager : private platform::LocationManagerDelegate {
 public:
  static constexpr double kReuseSeconds = 86400;
  static constexpr double kGoodAccuracyMetres = 200;

  static ArdentLocationManager& sharedManager();
  static void resetForTesting();

  bool locationServicesEnabled() const;
  // Starts the location service when enabled and the stored position is missing or too old.
  void updateIfAppropriate();
  static platform::String stringForLocation(const platform::Location& location);

  // The field, or else the cache file's text when it holds a position.
  const std::optional<platform::String>& locationString();
  void setLocationString(std::optional<platform::String> text) {
    locationString_ = std::move(text);
  }
  // The field, or else the modification time of a cache file that holds a position.
  std::optional<double> lastUpdated();
  // Writes locationString() to the cache file (atomically) and sets lastUpdated to now.
  void writeLocationStringToCache();

  static std::filesystem::path cacheFilePath();
  // The platform's manager this one drives (tests deliver fixes and errors through it).
  platform::LocationManager& platformManager() { return manager_; }

 private:
  ArdentLocationManager() = default;
  void locationManagerDidUpdateToLocation(platform::LocationManager& manager,
                                          const platform::Location& newLocation,
                                          const std::optional<platform::Location>& old) override;
  void locationManagerDidFailWithError(platform::LocationManager& manager,
                                       const platform::Error& error) override;

  platform::LocationManager manager_;
  bool refused_ = false;
  std::optional<platform::String> locationString_;
  std::optional<double> lastUpdated_;
};

}  // namespace ombrix
