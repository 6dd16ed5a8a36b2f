/*
 * Records an application session as a beacon in a local store and uploads stored beacons as one
 * JSON document in a form post. Starting the shared beacon first sends what is stored,
 * asynchronously, then opens a new beacon; ending it closes that beacon and sends synchronously.
 * Rows are deleted only after a 200 reply whose body is exactly "success", so other outcomes leave
 * them for a later attempt. Location fixes and the user's demographics reach the same store
 * through delegate callbacks. A recursive mutex guards the instance state, since locked methods
 * call one another.
 */
#include "analytics/TallyMedia/Beacon.h"

#include "analytics/TallyMedia/TMJSONUtils.h"
#include "analytics/TallyMedia/TMReachability.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEscape.h"

namespace ombrix {

using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::String;
using platform::Value;

namespace {

// Process-wide state with its own lock, separate from each beacon's mutex_, so the server URL can
// be set before a beacon exists.
struct BeaconSettings {
  platform::Mutex mutex;
  std::string serverURL GUARDED_BY(mutex) = "http://beacon.tallymedia.invalid/";
  std::shared_ptr<Beacon> shared GUARDED_BY(mutex);
};

BeaconSettings& beaconSettings() {
  static BeaconSettings s;
  return s;
}

[[noreturn]] void throwNotInitialized() {
  throw platform::Exception(u"BeaconNotInitalized", u"The beacon is not initalized");
}

// One of the document's own members: "name":"value", (the value escaped as JSON).
void appendMember(String& out, std::u16string_view name, platform::StringView value) {
  out += u'"';
  out += name;
  out += u"\":";
  TMJSONUtils::appendString(out, value);
  out += u',';
}

String applicationVersion() {
  const Value version = platform::Bundle::objectForInfoDictionaryKey(u"CFBundleVersion");
  return version.isString() ? version.string() : String();
}

// A birthday in the form "MMMM d, yyyy": an English month name, a day of one or two digits
// that the month has, and a year of up to four digits; anything else is unreadable.
std::optional<platform::DateComponents> readBirthday(platform::StringView text) {
  // The English names are fixed here, so the reading does not depend on the device's locale. The
  // index plus one is the month number.
  static constexpr std::u16string_view kMonths[] = {
      u"January", u"February", u"March",     u"April",   u"May",      u"June",
      u"July",    u"August",   u"September", u"October", u"November", u"December"};
  const size_t space = text.find(u' ');
  if (space == platform::StringView::npos) return std::nullopt;
  int32_t month = 0;
  for (int32_t m = 0; m < 12; ++m)
    if (text.substr(0, space) == kMonths[m]) month = m + 1;
  platform::StringView rest = text.substr(space + 1);
  // The number that the next 1...maxDigits characters give, taken off the front of rest.
  auto number = [&rest](size_t maxDigits) -> std::optional<int32_t> {
    size_t n = 0;
    int32_t value = 0;
    for (; n < rest.size() && rest[n] >= u'0' && rest[n] <= u'9'; ++n) {
      // Refuses a digit beyond the limit instead of leaving it for the next step, so "July 123,
      // 1985" fails at the day.
      if (n == maxDigits) return std::nullopt;
      value = value * 10 + (rest[n] - u'0');
    }
    if (n == 0) return std::nullopt;
    rest = rest.substr(n);
    return value;
  };
  const std::optional<int32_t> day = number(2);
  // For "July 4, 1985" the month is 7 and the day 4, which leaves ", 1985". Dropping two
  // characters leaves "1985" for the year, after which nothing may remain.
  if (month == 0 || !day || !rest.starts_with(u", ")) return std::nullopt;
  rest = rest.substr(2);
  const std::optional<int32_t> year = number(4);
  if (!year || !rest.empty()) return std::nullopt;
  // Checked last because the length of February depends on the year.
  if (*day < 1 || *day > platform::daysInMonth(*year, month)) return std::nullopt;
  return platform::DateComponents{*year, month, *day};
}

}  // namespace

// Once a beacon exists it is returned as it is, and the arguments of later calls are ignored, even
// an application code of the wrong length. The settings lock is released while the store opens and
// while the beacon is sending and starting.
std::shared_ptr<Beacon> Beacon::initAndStartBeaconWithApplicationCode(const String& applicationCode,
                                                                      bool useCoreLocation,
                                                                      bool useOnlyWiFi) {
  {
    BeaconSettings& s = beaconSettings();
    platform::MutexLock lock(s.mutex);
    if (s.shared) return s.shared;
  }
  if (applicationCode.size() != kApplicationCodeLength)
    throw platform::Exception(u"InvalidApplicationCode",
                              u"The application code must be 32 characters");
  std::shared_ptr<Beacon> beacon(
      new Beacon(applicationCode, useCoreLocation, useOnlyWiFi,
                 BeaconDatabase::initWithApplicationCode(applicationCode)));
  {
    BeaconSettings& s = beaconSettings();
    platform::MutexLock lock(s.mutex);
    s.shared = beacon;
  }
  // Whatever earlier runs left goes now, before this run's beacon opens.
  beacon->attemptToSendBeaconsAsync(true);
  // The send above runs with started_ still false, so the store is told that no beacon is running.
  // Starting first would change that answer.
  beacon->startBeacon();
  return beacon;
}

// Throws rather than returning null, so the result can be used without a check. endSharedBeacon
// therefore throws too when no beacon was made.
std::shared_ptr<Beacon> Beacon::shared() {
  BeaconSettings& s = beaconSettings();
  platform::MutexLock lock(s.mutex);
  if (!s.shared) throwNotInitialized();
  return s.shared;
}

void Beacon::endSharedBeacon() {
  shared()->endBeacon();
}

void Beacon::setServerURL(std::string url) {
  BeaconSettings& s = beaconSettings();
  platform::MutexLock lock(s.mutex);
  s.serverURL = std::move(url);
}

std::string Beacon::serverURL() {
  BeaconSettings& s = beaconSettings();
  platform::MutexLock lock(s.mutex);
  return s.serverURL;
}

void Beacon::resetForTesting() {
  std::shared_ptr<Beacon> old;
  {
    BeaconSettings& s = beaconSettings();
    platform::MutexLock lock(s.mutex);
    // The pointer is moved out under the lock and released after it, so a beacon destroyed here
    // does not run its destructor with the settings lock held.
    old.swap(s.shared);
  }
  old.reset();
  BeaconDatabase::resetSharedForTesting();
}

Beacon::Beacon(String applicationCode, bool useCoreLocation, bool useOnlyWiFi,
               std::shared_ptr<BeaconDatabase> store)
    : applicationCode_(std::move(applicationCode)),
      useCoreLocation_(useCoreLocation),
      useOnlyWiFi_(useOnlyWiFi),
      store_(std::move(store)) {}

Beacon::~Beacon() {
  platform::RecursiveMutexLock lock(mutex_);
  connection_.reset();  // before the client goes
  // The manager holds a plain pointer to this object, which must be cleared before the object is
  // gone.
  if (locationManager_) locationManager_->setDelegate(nullptr);
}

bool Beacon::isStarted() const {
  platform::RecursiveMutexLock lock(mutex_);
  return started_;
}

bool Beacon::isUploading() const {
  platform::RecursiveMutexLock lock(mutex_);
  return uploading_;
}

// Does nothing on a beacon already started, so repeated calls do not open a second record. A
// beacon that has ended can be started again, and it reuses the location manager made earlier.
void Beacon::startBeacon() {
  platform::RecursiveMutexLock lock(mutex_);
  if (started_) return;
  store_->startNewBeacon();
  started_ = true;
  if (!useCoreLocation_) return;
  if (!locationManager_) {
    locationManager_ = std::make_unique<platform::LocationManager>();
    locationManager_->setDelegate(this);
  }
  // A fix the manager already holds is used when it is younger than kFreshLocationAge. Otherwise
  // updates are started, and locationManagerDidUpdateToLocation stores the first one that arrives.
  const std::optional<platform::Location>& held = locationManager_->location();
  if (platform::LocationManager::locationServicesEnabled() && held &&
      platform::Clock::shared().now() - held->timestamp < kFreshLocationAge) {
    store_->updateLocationWithLatitude(held->latitude, held->longitude);
  } else {
    locationManager_->startUpdatingLocation();
  }
}

void Beacon::endBeacon() {
  platform::RecursiveMutexLock lock(mutex_);
  if (!started_) return;
  // The record is closed and started_ cleared before sending, so that the store is asked with no
  // beacon running. If an upload is still in progress the send returns at once and the beacon
  // stays stored.
  store_->endBeacon();
  started_ = false;
  attemptToSendBeaconsAsync(false);
}

// Requires a started beacon and throws otherwise, whereas endSubBeaconWithName quietly ignores the
// call. The full name is passed on after the warning; no shortening happens here.
void Beacon::startSubBeaconWithName(const String& name, bool timeSession) {
  platform::RecursiveMutexLock lock(mutex_);
  if (!started_) throwNotInitialized();
  if (name.size() > kSubBeaconNameLimit)
    platform::consoleLogf("Subbeacon names are limited to 32 characters. \"%@\" will be truncated.",
                          name);
  store_->startNewSubBeaconWithName(name, timeSession);
}

void Beacon::endSubBeaconWithName(const String& name) {
  platform::RecursiveMutexLock lock(mutex_);
  if (started_) store_->endSubBeaconWithName(name);
}

void Beacon::setBeaconLocation(const platform::Location& location) {
  store_->updateLocationWithLatitude(location.latitude, location.longitude);
}

Value Beacon::currentRunningBeacon() {
  return store_->currentRunningBeacon();
}

// Absent when the platform gives no machine name; beaconDocument then sends an empty string, so
// the "dm" member is present either way.
std::optional<String> Beacon::deviceModel() {
  const platform::DeviceIdentity device = platform::DeviceIdentity::current();
  if (device.machine.empty()) return std::nullopt;
  return device.machine;
}

String Beacon::beaconDocument(const Array& beacons, const Dictionary& userData,
                              const String& applicationCode) {
  const platform::DeviceIdentity device = platform::DeviceIdentity::current();
  // On a simulator the device's model text is sent in place of the machine name.
  const String model = device.model.find(u"iPhone Simulator") != String::npos
                           ? device.model
                           : deviceModel().value_or(String());
  String out;
  out.reserve(256 + beacons.size() * 192);  // a closed beacon with two sub-beacons
  out += u'{';
  appendMember(out, u"did", device.uniqueIdentifier);
  appendMember(out, u"dm", model);
  appendMember(out, u"dos", device.systemVersion);
  appendMember(out, u"ac", applicationCode);
  appendMember(out, u"av", applicationVersion());
  const Value& gender = userData.get(Value(String(u"gender")));
  if (gender.isString()) appendMember(out, u"g", gender.string());
  const Value& month = userData.get(Value(String(u"birth_month")));
  const Value& year = userData.get(Value(String(u"birth_year")));
  // The birth date goes out only when both parts are there, with the day fixed to the first: year
  // 1985 and month 7 give "1985-07-01".
  if (month && year)
    appendMember(out, u"bd", platform::format("%d-%02d-01", year.intValue(), month.intValue()));
  // The "b" array is written last in any case, which is why appendMember can end each member with
  // a comma whether or not the optional ones follow.
  out += u"\"b\":[";
  for (size_t i = 0; i < beacons.size(); ++i) {
    if (i > 0) out += u',';
    TMJSONUtils::appendDictionary(out, beacons[i].dictionary());
  }
  out += u"]}";
  return out;
}

// For example, "a+b & 5%" becomes "a%2Bb %26 5%25": the blanks stay raw because kRaw lists them.
std::string Beacon::formBody(const String& document) {
  // The server reads a form: only what would change its meaning is escaped ('+' a blank, '&'
  // a new field, '%' an escape) and what is not ASCII; every other byte goes as it is.
  static constexpr std::string_view kRaw = " \"<>\\^`{|}\x7f";
  return "beacons=" + platform::percentEscape(platform::StringView(document), "+&%", kRaw);
}

// Sends at most one batch at a time. The cheap refusals come first: an upload under way, no
// network, or a link other than Wi-Fi when only Wi-Fi is allowed. The store is read only after
// those, and nothing is posted when it has no beacons to send. With async false the caller waits
// for the reply while mutex_ stays held.
void Beacon::attemptToSendBeaconsAsync(bool async) {
  platform::RecursiveMutexLock lock(mutex_);
  if (uploading_) return;
  const ReachabilityStatus status = TMReachability::internetConnectionStatus();
  if (status == NotReachable) return;
  if (useOnlyWiFi_ && status != ReachableViaWiFiNetwork) return;

  std::vector<int64_t> ids;
  // The ids are collected together with the beacons, so that the later deletion covers just the
  // rows in this request and not ones added while it is under way.
  const Array beacons = store_->getBeaconsToSendWithBeaconRunning(started_, &ids);
  if (beacons.empty()) return;
  const std::string body = formBody(beaconDocument(beacons, store_->userData(), applicationCode_));

  platform::HttpRequest request;
  request.url = serverURL();
  request.method = "POST";
  request.headers.set("Content-Type", "application/x-www-form-urlencoded");
  request.body.assign(body.begin(), body.end());
  request.cookieJar = platform::CookieJar::kNone;
  // Redirects are not followed, so a redirect answer cannot be a 200 and the rows are kept.
  request.maxRedirects = 0;
  request.maxBodyBytes = kMaxReplyBytes;
  uploading_ = true;
  sentIds_ = std::move(ids);

  if (async) {
    request.timeout = kAsyncTimeout;
    receivedData_.clear();
    // The client is bound to the run loop of the first asynchronous send and reused afterwards, so
    // later sends do not move to another caller's loop.
    if (!client_) client_ = std::make_unique<platform::HttpClient>(platform::RunLoop::current());
    connection_ = client_->start(std::move(request), *this);
    return;
  }
  // Waits for the reply; uploading stays set, so this run sends nothing more.
  request.timeout = kSyncTimeout;
  platform::HttpResult result = platform::HttpClient::sendSynchronous(std::move(request));
  const bool answered = result.ok() && result.response.status == 200;
  examineResponse(answered ? std::optional<Data>(std::move(result.body)) : std::nullopt);
}

// Absent data means the request failed or its status was not 200. The comparison is exact:
// "success" followed by a line break does not count, and the rows stay in the store.
void Beacon::examineResponse(const std::optional<Data>& data) {
  platform::RecursiveMutexLock lock(mutex_);
  if (!data) return;
  const std::string_view reply(reinterpret_cast<const char*>(data->data()), data->size());
  if (reply != "success") return;
  store_->deleteBeaconsWithIds(sentIds_);
  sentIds_.clear();
}

// Callers hold mutex_. After this a new send may start, which is why both task callbacks run it
// whether or not the server accepted the batch.
void Beacon::endUpload() {
  uploading_ = false;
  connection_.reset();  // a task may be destroyed from inside its own call
}

void Beacon::httpTaskDidReceiveResponse(platform::HttpTask& /*task*/,
                                        const platform::HttpResponse& /*response*/) {
  platform::RecursiveMutexLock lock(mutex_);
  // Each response starts with an empty body, so bytes of an earlier one cannot mix into the reply
  // that is compared with "success".
  receivedData_.clear();
}

void Beacon::httpTaskDidReceiveData(platform::HttpTask& /*task*/, std::span<const uint8_t> bytes) {
  platform::RecursiveMutexLock lock(mutex_);
  receivedData_.insert(receivedData_.end(), bytes.begin(), bytes.end());
}

void Beacon::httpTaskDidFinish(platform::HttpTask& task) {
  platform::RecursiveMutexLock lock(mutex_);
  // Only a 200 carries the server's word; an error page saying "success" does not count.
  // Read before the task goes with the upload's end.
  const bool answered = task.response().status == 200;
  endUpload();
  Data data = std::move(receivedData_);
  // A moved-from container has no promised content, so it is cleared explicitly before the next
  // upload.
  receivedData_.clear();
  if (answered) examineResponse(data);
}

void Beacon::httpTaskDidFail(platform::HttpTask& /*task*/, const platform::HttpError& /*error*/) {
  platform::RecursiveMutexLock lock(mutex_);
  endUpload();
  receivedData_.clear();
}

void Beacon::locationManagerDidUpdateToLocation(platform::LocationManager& manager,
                                                const platform::Location& newLocation,
                                                const std::optional<platform::Location>& /*old*/) {
  platform::RecursiveMutexLock lock(mutex_);
  // A fix can still arrive after the beacon has ended; it is dropped here, since there is no open
  // beacon to attach it to.
  if (!useCoreLocation_ || !started_) return;
  store_->updateLocationWithLatitude(newLocation.latitude, newLocation.longitude);
  // One fix per beacon is enough, so updates stop as soon as it is stored.
  manager.stopUpdatingLocation();
}

// Asks for demographics only while none are stored, and only with a connected session. The answer
// comes back later in requestDidLoad or requestDidFailWithError. The request is kept in a member
// so that it outlives this call.
void Beacon::setOBConnectSession(TMOBSession* session) {
  if (!session) {
    platform::consoleLog(u"Notice: OBConnect session sent to Beacon is invalid.");
    return;
  }
  if (store_->hasUserData()) return;
  if (!session->isConnected()) {
    platform::consoleLog(u"Notice: OBConnect session sent to Beacon is not logged in.");
    return;
  }
  demographicsRequest_ = TMOBRequest::requestWithSession(session, this);
  demographicsRequest_->call(
      u"orbis.oql.query",
      Dictionary{{u"query",
                  Value(platform::format("select uid,name,sex,birthday from user where uid == %lld",
                                         static_cast<long long>(session->uid())))}});
}

// Only the first row is used, as the query selects a single uid. A sex other than the two expected
// words leaves the gender empty, and the user is saved all the same.
void Beacon::requestDidLoad(TMOBRequest& /*request*/, const Value& result) {
  const Value& user = result[0];
  const Value& sex = user[Value(String(u"sex"))];
  String gender;
  if (sex.isString() && sex.string() == u"male") gender = u"m";
  if (sex.isString() && sex.string() == u"female") gender = u"f";
  // Two markers are told apart: -1 for month and year means no birthday was given, while 0 means
  // one was given but could not be read. "July 4, 1985" saves 7 and 1985, whereas "July 4" without
  // a year saves 0 and 0.
  int32_t month = -1;
  int32_t year = -1;
  const Value& birthday = user[Value(String(u"birthday"))];
  if (birthday && !birthday.isNull()) {
    month = 0;
    year = 0;
    if (birthday.isString()) {
      if (auto date = readBirthday(birthday.string())) {
        month = date->month;
        year = date->year;
      }
    }
  }
  store_->saveUserWithGender(gender, month, year);
}

// Nothing is saved on failure, so hasUserData is not made true here and a later session can ask
// again.
void Beacon::requestDidFailWithError(TMOBRequest& /*request*/, const platform::Error& /*error*/) {
  platform::consoleLog(
      u"Notice: Beacon OBRequest failed. Demographic data will not be saved for this session.");
}

}  // namespace ombrix
