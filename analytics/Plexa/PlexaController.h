#pragma once
// The Plexa SDK's centre: one controller per process, made from four Info.plist keys
// ("PXApplicationId", "PXLogLevel", "PXUseCoreLocation", "PXNotifyUser"). It asks the user
// once whether usage statistics may be gathered (when the application wishes so), keeps the
// session and environment records up to date, writes records as JSON into the message queue
// and lets the messenger deliver them.
//
// Records: the session record (id, start, battery, position, connection type), the
// environment record (the session record, SDK and application versions, device, language,
// locale) and events. A queued record carries the session record as it is at that moment.
// Declined gathering drops events ("q") and every sync; other records are still queued.
//
// Threads: the controller is made under a lock and used from any thread; its live values
// (battery and position from the main thread, the connection type from its own refresher
// thread) are kept under its lock and copied when a record is written. The opt-in alert, the
// battery and the location manager belong to the main thread.
// Programming errors (no application id) are logged and answer null.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "analytics/Plexa/PlexaDatabase.h"
#include "analytics/Plexa/PlexaJSON.h"
#include "analytics/Plexa/PlexaReachability.h"
#include "platform/foundation/LocationManager.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/AlertView.h"

namespace ombrix {

class PlexaController final : public platform::AlertViewDelegate,
                              public platform::LocationManagerDelegate {
 public:
  static constexpr char16_t kSdkVersion[] = u"3.1.0";
  static constexpr int32_t kDefaultLogLevel = 16;
  static constexpr int32_t kMinLogLevel = 1;
  static constexpr int32_t kMaxLogLevel = 16;
  // Level of the start and stop events.
  static constexpr int32_t kProcessEventLevel = 32;
  // The connection type is read again this often (seconds of the clock).
  static constexpr double kConnectionRefreshInterval = 60;
  static constexpr char16_t kEnabledDefaultsKey[] = u"isPlexaEnabled";
  static constexpr int32_t kDontAllowButtonIndex = 0;
  static constexpr int32_t kOkButtonIndex = 1;

  // The controller from the Info.plist, made on first call with the start event queued and
  // the application's end observed; null (after a log line) without an application id.
  static std::shared_ptr<PlexaController> getInstance();
  // Makes the controller with these values (no start event, no end observer) unless one
  // exists; answers the controller.
  static std::shared_ptr<PlexaController> initInstanceWithApplicationId(
      const platform::String& applicationId, int32_t logLevel, bool useCoreLocation,
      bool notifyUser);
  // The controller when one was made, else null (makes nothing).
  static std::shared_ptr<PlexaController> existingInstance();
  // Ends the messenger and the controller's thread and forgets controller, messenger and
  // store: a new process, for tests.
  static void resetForTesting();

  // The Plexa data service ("http://host[:port]", no path). The default names a host under
  // ".invalid", so nothing leaves an unconfigured machine.
  static void setDataServerURL(std::string url);
  static std::string dataServerURL();

  ~PlexaController() override;
  PlexaController(const PlexaController&) = delete;
  PlexaController& operator=(const PlexaController&) = delete;

  // Queues {key: record + "a": the session record}; events ("q") only while gathering is
  // allowed.
  void saveDictionary(platform::Dictionary record, const platform::String& key);
  // Queues {"h": environment record} as a new session row.
  void writeApplicationEnvironmentData();
  void updateSession();
  // Main thread.
  void updateLocation(const platform::Location& location);
  void updateBattery();
  // The application ends: queues the stop event, ends the connection thread, stops syncing.
  void willTerminate();

  // AlertViewDelegate: the opt-in answer (0 "Don't Allow", 1 "OK").
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;
  // LocationManagerDelegate
  void locationManagerDidUpdateToLocation(platform::LocationManager& manager,
                                          const platform::Location& newLocation,
                                          const std::optional<platform::Location>& old) override;
  // Access denied stops the updates; any other failure changes nothing.
  void locationManagerDidFailWithError(platform::LocationManager& manager,
                                       const platform::Error& error) override;

  // A copy of the record tree: "a" the session record, "h" the environment record and, once
  // demographics were given, "9".
  platform::Dictionary infoDictionary() const;
  // Replaces the demographics entry ("9").
  void setDemographics(platform::Dictionary demographics);
  platform::Dictionary sessionRecord() const;
  platform::Dictionary applicationEnvironment() const;
  int32_t logLevel() const { return logLevel_; }
  bool isPlexaEnabled() const;
  bool isPlexaEnabledKnown() const;
  bool isConnectionThreadRunning() const { return connectionThreadRunning_.load(); }
  const platform::String& applicationId() const { return applicationId_; }
  // The opt-in question while it is open (main thread).
  platform::AlertView* optInAlert() const { return alert_.get(); }
  platform::LocationManager* locationManager() const { return locationManager_.get(); }

  // An event record: "t" level, "r" process, "8" event, "s" description, "u" thread, "w" stop.
  static platform::Dictionary eventRecord(int32_t level, const platform::String& processName,
                                          const platform::String& eventName,
                                          const platform::String& description, bool stop);
  // The calling thread as the events name it: a 32-bit hash of its id in lower-case hex.
  static platform::String threadIdentity();
  static int32_t clampedLogLevel(int64_t level);

 private:
  PlexaController(const platform::String& applicationId, int32_t logLevel, bool useCoreLocation,
                  bool notifyUser);
  void start(bool notifyUser);
  void startConnectionThread();
  void stopConnectionThread();
  void connectionThreadMainRoutine(std::stop_token stop);
  void stopObservingBattery();
  platform::Dictionary sessionRecordLocked() const REQUIRES(mutex_);
  platform::Dictionary environmentRecordLocked() const REQUIRES(mutex_);
  // Writes {key: value} and hands it to the store; nothing when the writer fails.
  std::optional<platform::String> jsonFor(const platform::String& key, platform::Value value);

  const platform::String applicationId_;
  const int32_t logLevel_;
  const bool isRecordingLocation_;
  const double date_;  // session start, seconds since 1970
  const platform::String timeStampText_;
  const platform::String sessionId_;
  std::shared_ptr<PlexaDatabase> databaseUtility_;
  PlexaReachability& reachabilityUtility_;

  mutable platform::Mutex mutex_;
  PlexaJSON jsonUtility_ GUARDED_BY(mutex_);
  platform::String timeStamp_ GUARDED_BY(mutex_);
  platform::String connectionType_ GUARDED_BY(mutex_);
  platform::String latitude_ GUARDED_BY(mutex_);
  platform::String longitude_ GUARDED_BY(mutex_);
  platform::String batteryLevel_ GUARDED_BY(mutex_);
  platform::String batteryState_ GUARDED_BY(mutex_);
  platform::Dictionary environment_ GUARDED_BY(mutex_);  // without "a"
  platform::Dictionary demographics_ GUARDED_BY(mutex_);
  bool hasDemographics_ GUARDED_BY(mutex_) = false;
  bool isPlexaEnabled_ GUARDED_BY(mutex_) = true;
  bool isPlexaEnabledKnown_ GUARDED_BY(mutex_) = false;

  std::shared_ptr<platform::AlertView> alert_;
  std::unique_ptr<platform::LocationManager> locationManager_;

  std::atomic<bool> connectionThreadRunning_{false};
  std::mutex waitMutex_;  // only for the refresher's timed waits
  std::condition_variable_any waitCondition_;
  std::jthread connectionThread_;
  // Last, so that they drop before what their callbacks reach.
  platform::ObserverGroup batteryObservers_;
  platform::ObserverRegistration terminateObserver_;  // the one getInstance made
};

}  // namespace ombrix
