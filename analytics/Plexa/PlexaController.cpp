/*
 * Runs usage gathering for one application: it reads the settings, settles whether gathering is
 * allowed, collects live values and turns them into JSON rows for the PlexaDatabase queue.
 * getInstance makes the single controller and start() sets it going, ending with the environment
 * record, the session row that later messages point to. Battery and location callbacks and the
 * connection thread store their latest reading under mutex_, and saveDictionary copies those
 * readings into the record it queues. The opt-in flags steer this, so start() settles them before
 * the thread and the battery reading, which both give up when gathering is off.
 */
#include "analytics/Plexa/PlexaController.h"

#include <chrono>
#include <functional>

#include "analytics/Plexa/PlexaMessenger.h"
#include "analytics/Plexa/PlexaStrings.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpUrl.h"
#include "platform/ui/Application.h"

namespace ombrix {
namespace {

constexpr char16_t kPlexaProcess[] = u"PLEXA_APPLICATION_PROCESS";
constexpr char16_t kPlexaEvent[] = u"PLEXA_APPLICATION_EVENT";
// Text kept for a reading that is not yet made, unknown or cleared. It is an ordinary string, so
// such a field stays in the record.
constexpr char16_t kPlexaNull[] = u"null";
// saveDictionary tests for this key: records queued under it are dropped while gathering is off,
// those under other keys are not.
constexpr char16_t kPlexaEventsKey[] = u"q";

platform::Mutex& plexaControllerMutex() {
  static platform::Mutex mutex;
  return mutex;
}

// Never destroyed: threads may still use it while the process exits.
std::shared_ptr<PlexaController>& plexaControllerInstance() {
  static auto* instance = new std::shared_ptr<PlexaController>();
  return *instance;
}

// Separate from the controller lock, because start() calls dataServerURL() while getInstance or
// initInstanceWithApplicationId still holds that one. Sharing it would mean locking it twice on
// one thread.
platform::Mutex& plexaHostMutex() {
  static platform::Mutex mutex;
  return mutex;
}

std::string& plexaDataServer() {
  static auto* url = new std::string("http://data.plexa.invalid");
  return *url;
}

// A missing key or a value of another type comes out as empty text, which getInstance treats as no
// application id.
platform::String plexaInfoString(const platform::Value& value) {
  return value.isString() ? value.string() : platform::String();
}

// An Info.plist number, or numeric text as the device reads it.
std::optional<int64_t> plexaInfoInteger(const platform::Value& value) {
  // Numbers are taken as they are and text goes through plexaIntValue. Other types give nullopt,
  // so that the caller can apply its own default.
  if (value.isNumber()) return value.longLongValue();
  if (value.isString()) return plexaIntValue(value.string());
  return std::nullopt;
}

// Text counts by its first letter, so "Yes" and "true" both pass; otherwise it must read as a
// non-zero integer. The empty test comes first because text[0] needs a character. Absent values
// are false.
bool plexaInfoBool(const platform::Value& value) {
  if (value.isNumber()) return value.boolValue();
  if (value.isString()) {
    const platform::String& text = value.string();
    return !text.empty() && (text[0] == u'Y' || text[0] == u'y' || text[0] == u'T' ||
                             text[0] == u't' || plexaIntValue(text) != 0);
  }
  return false;
}

}  // namespace

// ---- The class side ----

std::shared_ptr<PlexaController> PlexaController::getInstance() {
  // The locked block returns at once when a controller exists, so the code after it runs only for
  // the call that made one, and with the lock released.
  std::shared_ptr<PlexaController> made;
  {
    platform::MutexLock lock(plexaControllerMutex());
    auto& instance = plexaControllerInstance();
    if (instance) return instance;
    const platform::String applicationId =
        plexaInfoString(platform::Bundle::objectForInfoDictionaryKey(u"PXApplicationId"));
    if (applicationId.empty()) {
      platform::consoleLog(u"Plexa: Application Id not specified in Info.plist for application.");
      return nullptr;
    }
    // Without a usable PXLogLevel the level is 16; a given value is brought into 1 to 16.
    const int32_t logLevel = clampedLogLevel(
        plexaInfoInteger(platform::Bundle::objectForInfoDictionaryKey(u"PXLogLevel"))
            .value_or(kDefaultLogLevel));
    const bool useCoreLocation =
        plexaInfoBool(platform::Bundle::objectForInfoDictionaryKey(u"PXUseCoreLocation"));
    const bool notifyUser =
        plexaInfoBool(platform::Bundle::objectForInfoDictionaryKey(u"PXNotifyUser"));
    // The constructor is private, so make_shared cannot reach it. start() is a separate step
    // because it hands the controller to the alert, the location manager and the thread, which
    // need a fully constructed object.
    instance.reset(new PlexaController(applicationId, logLevel, useCoreLocation, notifyUser));
    instance->start(notifyUser);
    // start() has already written the session row, so this event is stored with that row's key. It
    // is also queued while the opt-in question is open, since gathering counts as allowed until
    // the answer; a refusal then purges it.
    instance->saveDictionary(eventRecord(kProcessEventLevel, kPlexaProcess, kPlexaEvent,
                                         platform::format(u"%@ STARTED", kPlexaProcess), false),
                             kPlexaEventsKey);
    // The observer belongs to the controller, so its callback holds a plain pointer. A shared_ptr
    // here would make the controller keep itself alive.
    PlexaController* controller = instance.get();
    controller->terminateObserver_ = platform::ObserverRegistration(
        platform::NotificationCenter::defaultCenter(),
        platform::kApplicationWillTerminateNotification,
        [controller](const platform::Notification&) { controller->willTerminate(); });
    made = instance;
  }
  // While the question is open the answer is not known and no sync starts here;
  // alertViewClickedButtonAtIndex starts it after an OK.
  if (made->isPlexaEnabledKnown() && made->isPlexaEnabled()) {
    if (auto messenger = PlexaMessenger::getInstance()) messenger->sync();
  }
  return made;
}

std::shared_ptr<PlexaController> PlexaController::initInstanceWithApplicationId(
    const platform::String& applicationId, int32_t logLevel, bool useCoreLocation,
    bool notifyUser) {
  // When a controller exists it comes back unchanged and the arguments are ignored. No sync is
  // started here.
  platform::MutexLock lock(plexaControllerMutex());
  auto& instance = plexaControllerInstance();
  if (!instance) {
    instance.reset(
        new PlexaController(applicationId, clampedLogLevel(logLevel), useCoreLocation, notifyUser));
    instance->start(notifyUser);
  }
  return instance;
}

std::shared_ptr<PlexaController> PlexaController::existingInstance() {
  platform::MutexLock lock(plexaControllerMutex());
  return plexaControllerInstance();
}

void PlexaController::resetForTesting() {
  PlexaMessenger::resetForTesting();
  // The pointer is swapped out under the lock but released after it, so joining the thread does
  // not hold up callers waiting for the lock. The controller goes before the database because it
  // holds a reference to it.
  std::shared_ptr<PlexaController> old;
  {
    platform::MutexLock lock(plexaControllerMutex());
    old.swap(plexaControllerInstance());
  }
  old.reset();  // joins the connection thread
  PlexaDatabase::resetForTesting();
}

void PlexaController::setDataServerURL(std::string url) {
  platform::MutexLock lock(plexaHostMutex());
  plexaDataServer() = std::move(url);
}

std::string PlexaController::dataServerURL() {
  platform::MutexLock lock(plexaHostMutex());
  return plexaDataServer();
}

// Clamping happens in 64 bits, before the narrowing. 4294967297 gives 16, whereas casting first
// would have turned it into 1. Likewise 0 gives 1.
int32_t PlexaController::clampedLogLevel(int64_t level) {
  return static_cast<int32_t>(std::clamp<int64_t>(level, kMinLogLevel, kMaxLogLevel));
}

platform::String PlexaController::threadIdentity() {
  // The upper half of a 64-bit hash is folded into the lower by XOR: 0x0000000100000002 gives 1 ^
  // 2, so "3". Widening to uint64_t first keeps the shift by 32 defined where size_t has 32 bits.
  const size_t hash = std::hash<std::thread::id>()(std::this_thread::get_id());
  return platform::format(u"%x", static_cast<uint32_t>(hash ^ (uint64_t{hash} >> 32)));
}

platform::Dictionary PlexaController::eventRecord(int32_t level,
                                                  const platform::String& processName,
                                                  const platform::String& eventName,
                                                  const platform::String& description, bool stop) {
  // Level and stop flag are written as text, so a process event has "32" and not a number.
  // saveDictionary adds the session record under "a" later.
  return platform::Dictionary{
      {u"t", platform::format(u"%d", level)},
      {u"r", processName},
      {u"8", eventName},
      {u"s", description},
      {u"u", threadIdentity()},
      {u"w", stop ? u"1" : u"0"},
  };
}

// ---- Start-up ----

PlexaController::PlexaController(const platform::String& applicationId, int32_t logLevel,
                                 bool useCoreLocation, bool /*notifyUser*/)
    : applicationId_(applicationId),
      logLevel_(logLevel),
      isRecordingLocation_(useCoreLocation),
      date_(platform::Clock::shared().now()),
      timeStampText_(platform::format(u"%lf", date_ * 1000.0)),
      sessionId_(PXCreateSHA1String(platform::toUtf8(platform::format(
          u"%@%lf", platform::DeviceIdentity::current().uniqueIdentifier, date_ * 1000.0)))),
      databaseUtility_(PlexaDatabase::initForApplication(applicationId)),
      reachabilityUtility_(PlexaReachability::getInstance()) {
  platform::MutexLock lock(mutex_);
  // Milliseconds since 1970 as text: a date_ of 1.5 gives "1500.000000". The session id hashes the
  // device identifier followed by this same number, so it is fixed for the life of the controller.
  timeStamp_ = timeStampText_;
  // With these set, the session record has its full set of keys from the first write, before a
  // reading has come in.
  connectionType_ = latitude_ = longitude_ = batteryLevel_ = batteryState_ = kPlexaNull;
  const platform::Value version = platform::Bundle::objectForInfoDictionaryKey(u"CFBundleVersion");
  environment_.set(u"i", kSdkVersion);
  environment_.set(u"j", applicationId_);
  environment_.set(u"7", version.isString() ? version : platform::Value(platform::String()));
}

// Both callers hold the controller lock during this method, so nothing in it may call getInstance
// or existingInstance.
void PlexaController::start(bool notifyUser) {
  if (notifyUser) {
    const platform::Value answer =
        platform::UserDefaults::standardUserDefaults().objectForKey(kEnabledDefaultsKey);
    // No stored answer means the user was never asked. The flags keep their defaults, allowed but
    // not known, so records gather in the queue until the alert is answered.
    if (answer.isAbsent()) {
      const platform::Value name = platform::Bundle::objectForInfoDictionaryKey(u"CFBundleName");
      alert_ = std::make_shared<platform::AlertView>(
          platform::String(),
          platform::format(u"\"%@\" would like to gather anonymous usage statistics",
                           name.isString() ? name.string() : platform::String()),
          this, u"Don't Allow", std::vector<platform::String>{u"OK"});
      alert_->show();
    } else {
      // A stored refusal counts as known too: the question is not repeated and events are dropped.
      platform::MutexLock lock(mutex_);
      isPlexaEnabledKnown_ = true;
      isPlexaEnabled_ = answer.boolValue();
    }
  } else {
    platform::MutexLock lock(mutex_);
    isPlexaEnabled_ = isPlexaEnabledKnown_ = true;
  }
  {
    // Device and language are read before the lock is taken, so it covers just the writes to
    // environment_.
    const platform::DeviceIdentity device = platform::DeviceIdentity::current();
    const std::vector<platform::String> languages = platform::Locale::preferredLanguages();
    platform::MutexLock lock(mutex_);
    environment_.set(u"p", device.uniqueIdentifier);
    environment_.set(u"o", platform::format(u"%@ %@", device.model, device.systemVersion));
    environment_.set(u"aa", languages.empty() ? platform::String(kPlexaNull) : languages.front());
    environment_.set(u"ab", platform::Locale::currentIdentifier());
  }
  // The host must be set before the thread starts, because its first pass asks for the connection
  // status at once. An address that does not parse leaves the host name empty.
  const std::string server = dataServerURL();
  const auto url = platform::HttpUrl::parse(server);
  reachabilityUtility_.setHostName(url ? platform::fromUtf8(url->host) : platform::String());
  startConnectionThread();
  if (isRecordingLocation_) {
    locationManager_ = std::make_unique<platform::LocationManager>();
    // The delegate is in place before updates start, so the first position is not lost.
    locationManager_->setDelegate(this);
    locationManager_->startUpdatingLocation();
  }
  platform::Device& device = platform::Device::current();
  device.setBatteryMonitoringEnabled(true);
  for (const char16_t* name : {platform::kDeviceBatteryLevelDidChangeNotification,
                               platform::kDeviceBatteryStateDidChangeNotification}) {
    batteryObservers_.add(name, [this](const platform::Notification&) { updateBattery(); });
  }
  // Takes a first reading without waiting for a change. If gathering is off, this call also
  // removes the observers just added.
  updateBattery();
  // Comes last so that the record has the device fields and battery reading. The connection type
  // may still be "null", as the thread fills it in its own time.
  writeApplicationEnvironmentData();
}

// The thread reads members of this object, so it is joined before they go. The alert is shared and
// may outlive the controller, hence the cleared delegate.
PlexaController::~PlexaController() {
  stopConnectionThread();
  if (alert_) alert_->setDelegate(nullptr);
  if (locationManager_) locationManager_->setDelegate(nullptr);
}

// ---- Records ----

platform::Dictionary PlexaController::sessionRecordLocked() const {
  // The caller holds mutex_, which lets environmentRecordLocked nest this record without locking
  // again.
  return platform::Dictionary{
      {u"b", sessionId_}, {u"c", timeStamp_}, {u"bl", batteryLevel_},  {u"bs", batteryState_},
      {u"d", latitude_},  {u"e", longitude_}, {u"g", connectionType_},
  };
}

platform::Dictionary PlexaController::environmentRecordLocked() const {
  platform::Dictionary record;
  record.reserve(environment_.size() + 1);
  record.set(u"a", sessionRecordLocked());
  // environment_ has no "a" of its own, so this copy leaves the session record in place.
  for (const auto& [key, value] : environment_) record.set(key, value);
  return record;
}

platform::Dictionary PlexaController::sessionRecord() const {
  platform::MutexLock lock(mutex_);
  return sessionRecordLocked();
}

platform::Dictionary PlexaController::applicationEnvironment() const {
  platform::MutexLock lock(mutex_);
  return environmentRecordLocked();
}

platform::Dictionary PlexaController::infoDictionary() const {
  // One lock spans both records, so the session under "a" and the copy inside "h" show the same
  // readings.
  platform::MutexLock lock(mutex_);
  platform::Dictionary info{{u"a", sessionRecordLocked()}, {u"h", environmentRecordLocked()}};
  if (hasDemographics_) info.set(u"9", demographics_);
  return info;
}

void PlexaController::setDemographics(platform::Dictionary demographics) {
  platform::MutexLock lock(mutex_);
  demographics_ = std::move(demographics);
  // The flag, not the content, decides whether "9" appears, so an empty dictionary still counts as
  // given.
  hasDemographics_ = true;
}

bool PlexaController::isPlexaEnabled() const {
  platform::MutexLock lock(mutex_);
  return isPlexaEnabled_;
}

bool PlexaController::isPlexaEnabledKnown() const {
  platform::MutexLock lock(mutex_);
  return isPlexaEnabledKnown_;
}

void PlexaController::updateSession() {
  platform::MutexLock lock(mutex_);
  // This is the session's start text, not the present time; repeated calls give the same value.
  timeStamp_ = timeStampText_;
}

std::optional<platform::String> PlexaController::jsonFor(const platform::String& key,
                                                         platform::Value value) {
  // The lock guards the shared JSON writer. Callers must not hold mutex_ when they come here.
  platform::MutexLock lock(mutex_);
  return jsonUtility_.stringWithObject(platform::Dictionary{{key, std::move(value)}});
}

// Each step takes and releases mutex_ by itself. An "a" already in the record is replaced; an
// event ends up as {"q": {its fields, "a": session record}}. A failed JSON write queues nothing.
void PlexaController::saveDictionary(platform::Dictionary record, const platform::String& key) {
  if (!isPlexaEnabled() && key == kPlexaEventsKey) return;
  updateSession();
  record.set(u"a", sessionRecord());
  if (const auto json = jsonFor(key, std::move(record))) databaseUtility_->insertMessage(*json);
}

// Not tied to the opt-in answer, so a session row is written after a refusal too. insertSession
// makes this row the one that later messages refer to.
void PlexaController::writeApplicationEnvironmentData() {
  updateSession();
  if (const auto json = jsonFor(u"h", applicationEnvironment()))
    databaseUtility_->insertSession(*json);
}

void PlexaController::updateLocation(const platform::Location& location) {
  // Once gathering is off, the last known position is wiped, so records still being queued do not
  // carry it. The lock is released before the location manager is called.
  if (!isPlexaEnabled()) {
    {
      platform::MutexLock lock(mutex_);
      latitude_ = longitude_ = kPlexaNull;
    }
    if (locationManager_) locationManager_->stopUpdatingLocation();
    return;
  }
  platform::MutexLock lock(mutex_);
  // A negative accuracy marks the coordinates as invalid, so an accuracy of -1 stores "null" for
  // both instead of a misleading position.
  if (location.horizontalAccuracy < 0) {
    latitude_ = longitude_ = kPlexaNull;
  } else {
    latitude_ = platform::format(u"%lf", location.latitude);
    longitude_ = platform::format(u"%lf", location.longitude);
  }
}

void PlexaController::locationManagerDidUpdateToLocation(
    platform::LocationManager& /*manager*/, const platform::Location& newLocation,
    const std::optional<platform::Location>& /*old*/) {
  updateLocation(newLocation);
}

void PlexaController::locationManagerDidFailWithError(platform::LocationManager& manager,
                                                      const platform::Error& error) {
  if (error.code() == platform::kLocationErrorDenied) manager.stopUpdatingLocation();
}

void PlexaController::updateBattery() {
  if (!isPlexaEnabled()) {
    stopObservingBattery();
    return;
  }
  // The device is read before locking; the lock covers only the two stores, so a record sees level
  // and state from the same reading.
  const platform::Device& device = platform::Device::current();
  const float level = device.batteryLevel();
  const platform::DeviceBatteryState state = device.batteryState();
  platform::MutexLock lock(mutex_);
  batteryLevel_ = platform::format(u"%f", static_cast<double>(level));
  switch (state) {
    case platform::DeviceBatteryState::Unknown:
      batteryState_ = kPlexaNull;
      break;
    case platform::DeviceBatteryState::Unplugged:
      batteryState_ = u"u";
      break;
    case platform::DeviceBatteryState::Charging:
      batteryState_ = u"g";
      break;
    case platform::DeviceBatteryState::Full:
      batteryState_ = u"f";
      break;
  }
}

void PlexaController::stopObservingBattery() {
  batteryObservers_.clear();
}

// ---- Opt-in ----

void PlexaController::alertViewClickedButtonAtIndex(platform::AlertView& /*alert*/,
                                                    int32_t buttonIndex) {
  // An index other than 1 counts as a refusal.
  const bool allowed = buttonIndex == kOkButtonIndex;
  // The answer is known before anything syncs: the messenger only runs once it is.
  {
    platform::MutexLock lock(mutex_);
    isPlexaEnabled_ = allowed;
    isPlexaEnabledKnown_ = true;
  }
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  // With the answer stored, the next start() finds it and does not ask again.
  defaults.setBool(allowed, kEnabledDefaultsKey);
  defaults.synchronize();
  if (allowed) {
    if (auto messenger = PlexaMessenger::getInstance()) messenger->sync();
  } else {
    // The purge also removes the current session row, and sessionpk_ would go on naming it.
    // Writing the environment record right after gives later messages a row that exists.
    databaseUtility_->purge();
    writeApplicationEnvironmentData();
  }
  // Dropped last, because the alert that is calling may be this very object; optInAlert() answers
  // null from here on.
  alert_.reset();
}

// ---- Termination ----

void PlexaController::willTerminate() {
  // The stop event is queued first, ahead of the wait for the thread. Like other events it is
  // dropped when gathering is off.
  saveDictionary(eventRecord(kProcessEventLevel, kPlexaProcess, kPlexaEvent,
                             platform::format(u"%@ STOPPED", kPlexaProcess), true),
                 kPlexaEventsKey);
  stopConnectionThread();
  // existingInstance is used so that ending the application does not create a messenger just to
  // stop it.
  if (auto messenger = PlexaMessenger::existingInstance()) messenger->stop();
}

// ---- Connection-type refresher ----

void PlexaController::startConnectionThread() {
  // Set before the thread exists. Set afterwards, it could overwrite the false of a thread that
  // ended at once, as happens with a stored refusal.
  connectionThreadRunning_ = true;
  connectionThread_ =
      std::jthread([this](std::stop_token stop) { connectionThreadMainRoutine(stop); });
}

void PlexaController::stopConnectionThread() {
  // Makes a second call harmless: willTerminate joins the thread and the destructor comes here
  // again. It must not run on the connection thread, which cannot join itself.
  if (!connectionThread_.joinable()) return;
  connectionThread_.request_stop();
  connectionThread_.join();
}

void PlexaController::connectionThreadMainRoutine(std::stop_token stop) {
  platform::Clock& clock = platform::Clock::shared();
  // The gathering flag is read once per pass, so a refusal ends the thread after the current wait,
  // up to 60 seconds later. The thread is not started again afterwards.
  while (!stop.stop_requested() && isPlexaEnabled()) {
    const char16_t* type = kPlexaNull;
    // The status is asked for without holding mutex_, so a slow answer does not block the writing
    // of records.
    switch (reachabilityUtility_.internetConnectionStatus()) {
      case PlexaReachability::NotReachable:
        type = u"None";
        break;
      case PlexaReachability::ReachableViaTransientLink:
        type = u"Carrier";
        break;
      case PlexaReachability::ReachableViaOtherLink:
        type = u"WiFi";
        break;
    }
    {
      platform::MutexLock lock(mutex_);
      connectionType_ = type;
    }
    // The interval runs on the clock (a manual one in tests); a stop ends the wait at once.
    const double due = clock.monotonic() + kConnectionRefreshInterval;
    // Moving a manual clock does not wake the condition, so the wait runs in slices of 100 ms and
    // checks the clock after each, about 600 slices for 60 seconds. The predicate stays false, so
    // a slice ends by time-out or by the stop token.
    std::unique_lock<std::mutex> lock(waitMutex_);
    while (!stop.stop_requested() && clock.monotonic() < due)
      waitCondition_.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
  }
  connectionThreadRunning_ = false;
}

}  // namespace ombrix
