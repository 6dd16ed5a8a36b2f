/*
 * Runs the platform's location service when the stored position is too old and keeps the latest
 * accepted fix as text. updateIfAppropriate starts the service; each fix then arrives in
 * locationManagerDidUpdateToLocation, which filters it, stores it in memory and on disk, and stops
 * the service once the fix is accurate enough. The cache file's modification time serves as the
 * age of the position, so it carries over to the next process. A denied request sets refused_,
 * which keeps this instance from starting the service again.
 */
#include "ardent/ArdentLocationManager.h"

#include <cmath>
#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

namespace {

platform::Guarded<std::unique_ptr<ArdentLocationManager>>& locationInstance() {
  static platform::Guarded<std::unique_ptr<ArdentLocationManager>> instance;
  return instance;
}

// "%f,%f" as written: digits with an optional sign and point on each side of one comma.
bool isPositionText(std::string_view text) {
  // digits describes the current side only and is cleared at the comma, so each side needs a digit
  // of its own: "48.1,2.3" passes, while "48.1," and ",2.3" fail.
  int commas = 0;
  bool digits = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == ',') {
      if (!digits || ++commas > 1) return false;
      digits = false;
    } else if (c == '-') {
      // A sign may stand only at the start of a side: "-1.5,-2" passes, "1-5,2" does not.
      if (i != 0 && text[i - 1] != ',') return false;
    } else if (c != '.') {
      return false;
    }
  }
  return commas == 1 && digits;
}

}  // namespace

ArdentLocationManager& ArdentLocationManager::sharedManager() {
  return locationInstance().with(
      [](std::unique_ptr<ArdentLocationManager>& instance) -> ArdentLocationManager& {
        if (!instance) instance.reset(new ArdentLocationManager());
        return *instance;
      });
}

void ArdentLocationManager::resetForTesting() {
  locationInstance().with(
      [](std::unique_ptr<ArdentLocationManager>& instance) { instance.reset(); });
}

std::filesystem::path ArdentLocationManager::cacheFilePath() {
  return platform::documentsDirectory() / "ardent" / "location_cache" / "location.txt";
}

bool ArdentLocationManager::locationServicesEnabled() const {
  return platform::LocationManager::locationServicesEnabled() && !refused_;
}

void ArdentLocationManager::updateIfAppropriate() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!locationServicesEnabled()) return;
  const std::optional<double> updated = lastUpdated();
  // An age of exactly 86400 seconds still counts as fresh. With no usable position there is no
  // age, so the service is started.
  if (updated && platform::Clock::shared().now() - *updated <= kReuseSeconds) return;
  // Set before starting, so that no fix or error is delivered without a receiver.
  manager_.setDelegate(this);
  manager_.startUpdatingLocation();
}

// Latitude 48.8566 and longitude 2.3522 give "48.856600,2.352200", a form that isPositionText
// accepts when the file is read back.
platform::String ArdentLocationManager::stringForLocation(const platform::Location& location) {
  return platform::format(u"%f,%f", location.latitude, location.longitude);
}

const std::optional<platform::String>& ArdentLocationManager::locationString() {
  if (!locationString_) {
    std::optional<platform::Data> bytes = platform::readFileContents(cacheFilePath());
    // A file holding anything else is ignored, and since nothing is remembered about it, the next
    // call reads the file again.
    if (bytes && isPositionText(platform::bytesOf(*bytes)))
      locationString_ = platform::fromUtf8(platform::bytesOf(*bytes));
  }
  return locationString_;
}

std::optional<double> ArdentLocationManager::lastUpdated() {
  // The position is asked for first, so the time of a file without a valid one is not mistaken for
  // the age of a position.
  if (!lastUpdated_ && locationString())
    lastUpdated_ = platform::fileModificationTime(cacheFilePath());
  return lastUpdated_;
}

void ArdentLocationManager::writeLocationStringToCache() {
  const std::filesystem::path file = cacheFilePath();
  platform::createDirectories(file.parent_path());
  const double now = platform::Clock::shared().now();
  // The time is set from the same clock that updateIfAppropriate compares with. A missing position
  // is written as an empty file, which isPositionText rejects on reading.
  if (platform::writeFileAtomically(file, platform::dataFromBytes(platform::toUtf8(
                                              locationString_.value_or(platform::String())))))
    platform::setFileModificationTime(file, now);
  // Set even if the write failed, so this process keeps to the one-day interval for the position
  // it holds in memory.
  lastUpdated_ = now;
}

void ArdentLocationManager::locationManagerDidUpdateToLocation(
    platform::LocationManager& manager, const platform::Location& location,
    const std::optional<platform::Location>& /*old*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A fix this close to 0,0 is taken as no position. Both values must be near zero: 0.0005,0.0005
  // is dropped, 0.0005,30 is kept.
  if (std::fabs(location.latitude) <= 0.001 && std::fabs(location.longitude) <= 0.001) return;
  // A location service may hand over an old stored fix first; one older than a day is dropped and
  // the service keeps running for a newer one.
  if (platform::Clock::shared().now() - location.timestamp > kReuseSeconds) return;
  locationString_ = stringForLocation(location);
  writeLocationStringToCache();
  // A fix with an accuracy of 500 metres is stored but the service goes on, so a better one can
  // replace it; one with 150 metres ends the run.
  if (location.horizontalAccuracy <= kGoodAccuracyMetres) manager.stopUpdatingLocation();
}

void ArdentLocationManager::locationManagerDidFailWithError(platform::LocationManager& manager,
                                                            const platform::Error& error) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Other errors may pass, so the service is left running after them.
  if (error.code() != platform::kLocationErrorDenied) return;
  refused_ = true;
  manager.stopUpdatingLocation();
}

}  // namespace ombrix
