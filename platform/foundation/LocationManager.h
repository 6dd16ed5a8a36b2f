#pragma once
// The device's location service, as a stand-in: there is no positioning hardware, so fixes
// come from whoever holds the stand-in (tests, tools) through deliverLocation(). A manager
// starts out holding the last fix delivered to any manager in the process, as the device's
// managers start with the system's cached position.
//
// Threads: a manager and its delegate belong to one thread; the process-wide switch and the
// cached fix may be set from any thread.
#include <optional>

#include "platform/foundation/Error.h"

namespace platform {

struct Location {
  double latitude = 0;
  double longitude = 0;
  double timestamp = 0;           // wall-clock seconds since 1970 when the fix was taken
  double horizontalAccuracy = 0;  // metres; negative marks an invalid fix
};

class LocationManager;

class LocationManagerDelegate {
 public:
  virtual ~LocationManagerDelegate() = default;
  virtual void locationManagerDidUpdateToLocation(LocationManager& /*manager*/,
                                                  const Location& /*newLocation*/,
                                                  const std::optional<Location>& /*oldLocation*/) {}
  // Code kLocationErrorDenied: the user refused access.
  virtual void locationManagerDidFailWithError(LocationManager& /*manager*/,
                                               const Error& /*error*/) {}
};

inline constexpr const char16_t* kLocationErrorDomain = u"kCLErrorDomain";
inline constexpr int32_t kLocationErrorLocationUnknown = 0;
inline constexpr int32_t kLocationErrorDenied = 1;

class LocationManager {
 public:
  LocationManager();

  // Whether the user allows location services at all (on by default).
  static bool locationServicesEnabled();
  static void setLocationServicesEnabled(bool enabled);
  // The process-wide cached fix that new managers start with; nullopt forgets it.
  static void setCachedLocation(std::optional<Location> location);

  // The delegate is not owned; clear it before it goes.
  void setDelegate(LocationManagerDelegate* delegate) { delegate_ = delegate; }
  const std::optional<Location>& location() const { return location_; }

  void startUpdatingLocation() { updating_ = true; }
  void stopUpdatingLocation() { updating_ = false; }
  bool isUpdatingLocation() const { return updating_; }

  // A new fix: held (and cached process-wide), and told to the delegate while updating.
  void deliverLocation(const Location& location);
  // A failure, told to the delegate while updating.
  void deliverError(const Error& error);

 private:
  LocationManagerDelegate* delegate_ = nullptr;
  std::optional<Location> location_;
  bool updating_ = false;
};

}  // namespace platform
