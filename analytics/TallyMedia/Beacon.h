#pragma once
// The Tally Media beacon: one beacon per run of the application (start, stop, position), the
// sub-beacons started and ended during it, the device and application identity and, when
// known, the user's demographics. Everything goes through the beacon store; all stored
// beacons are uploaded as one JSON document, and the server's reply "success" deletes exactly
// the beacons that document carried. Nothing is lost offline or on a failed upload.
//
// Uploads happen twice a run: asynchronously when the beacon is made (before its own row
// opens) and synchronously when it ends. While one is out no other starts, and the
// synchronous one leaves the flag set, so a process uploads at most twice.
//
// The beacon server is configuration (setServerURL); the default names a host under
// ".invalid", so nothing leaves an unconfigured machine.
//
// Threads: made and used on one thread (the main thread here); the asynchronous reply
// arrives on that thread's run loop. Uploads and replies hold the beacon's lock, then the
// store's.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/TallyMedia/BeaconDatabase.h"
#include "analytics/TallyMedia/TMOBRequest.h"
#include "platform/foundation/LocationManager.h"
#include "platform/foundation/Mutex.h"
#include "platform/net/HttpClient.h"

namespace ombrix {

class Beacon : public platform::HttpTaskDelegate,
               public platform::LocationManagerDelegate,
               public TMOBRequestDelegate {
 public:
  static constexpr size_t kApplicationCodeLength = 32;
  static constexpr size_t kSubBeaconNameLimit = 32;
  static constexpr double kAsyncTimeout = 10;
  static constexpr double kSyncTimeout = 5;
  // A fix younger than this is written at the start; an older one waits for a new fix.
  static constexpr double kFreshLocationAge = 300;
  // The server answers one word; anything longer is not "success".
  static constexpr size_t kMaxReplyBytes = 64 * 1024;

  // The shared beacon, made and started unless one exists already (then returned as it
  // is). Throws "InvalidApplicationCode" for a code that is not 32 characters long.
  static std::shared_ptr<Beacon> initAndStartBeaconWithApplicationCode(
      const platform::String& applicationCode, bool useCoreLocation, bool useOnlyWiFi);
  // Throws "BeaconNotInitalized" before the first start.
  static std::shared_ptr<Beacon> shared();
  // endBeacon() of the shared beacon (the class operation of the same name).
  static void endSharedBeacon();

  // Where uploads go ("http://host[:port]/"); the path is always the root.
  static void setServerURL(std::string url);
  static std::string serverURL();
  // Forgets the shared beacon and its store (a new process, for tests).
  static void resetForTesting();

  ~Beacon() override;

  void startBeacon();
  void endBeacon();
  // Throws "BeaconNotInitalized" unless started. Names longer than 32 characters are logged
  // and stored whole.
  void startSubBeaconWithName(const platform::String& name, bool timeSession);
  void endSubBeaconWithName(const platform::String& name);
  void setBeaconLocation(const platform::Location& location);
  platform::Value currentRunningBeacon();
  // The hardware model name.
  static std::optional<platform::String> deviceModel();

  // The demographics hook: asks Orbis for the session user's sex and birthday.
  void setOBConnectSession(TMOBSession* session);

  // Sends every stored beacon (only the running one while started): asynchronously on the
  // current thread's run loop, or synchronously.
  void attemptToSendBeaconsAsync(bool async);
  // "success" deletes what the upload carried; anything else (or nothing) keeps it.
  void examineResponse(const std::optional<platform::Data>& data);

  // The manager made at the first start with location on (null before).
  platform::LocationManager* locationManager() const { return locationManager_.get(); }
  bool isStarted() const;
  bool isUploading() const;

  // The document for these store dictionaries and demographics, as uploaded.
  static platform::String beaconDocument(const platform::Array& beacons,
                                         const platform::Dictionary& userData,
                                         const platform::String& applicationCode);
  // The form body for a document: "beacons=" and the document, with '+', '&', '%' and
  // non-ASCII percent-escaped so the form reads back as the document.
  static std::string formBody(const platform::String& document);

  // HttpTaskDelegate
  void httpTaskDidReceiveResponse(platform::HttpTask& task,
                                  const platform::HttpResponse& response) override;
  void httpTaskDidReceiveData(platform::HttpTask& task, std::span<const uint8_t> bytes) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;
  // LocationManagerDelegate
  void locationManagerDidUpdateToLocation(platform::LocationManager& manager,
                                          const platform::Location& newLocation,
                                          const std::optional<platform::Location>& old) override;
  // TMOBRequestDelegate
  void requestDidLoad(TMOBRequest& request, const platform::Value& result) override;
  void requestDidFailWithError(TMOBRequest& request, const platform::Error& error) override;

 private:
  Beacon(platform::String applicationCode, bool useCoreLocation, bool useOnlyWiFi,
         std::shared_ptr<BeaconDatabase> store);
  void endUpload() REQUIRES(mutex_);

  const platform::String applicationCode_;
  const bool useCoreLocation_;
  const bool useOnlyWiFi_;
  const std::shared_ptr<BeaconDatabase> store_;

  mutable platform::RecursiveMutex mutex_;
  bool started_ GUARDED_BY(mutex_) = false;
  bool uploading_ GUARDED_BY(mutex_) = false;
  std::vector<int64_t> sentIds_ GUARDED_BY(mutex_);  // the beacons of the upload out
  std::unique_ptr<platform::LocationManager> locationManager_;
  std::unique_ptr<platform::HttpClient> client_;
  std::unique_ptr<platform::HttpTask> connection_ GUARDED_BY(mutex_);
  platform::Data receivedData_ GUARDED_BY(mutex_);
  std::unique_ptr<TMOBRequest> demographicsRequest_;
};

}  // namespace ombrix
