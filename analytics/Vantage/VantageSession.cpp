/*
 * Keeps the usage record of one run, saves it across restarts and posts finished records to the
 * server. Recording calls change the session under its own lock and queue a write of the
 * current-session file. endSession moves the session to a stored waiting list, and
 * createActiveVantageSession does the same with a session that a previous run left behind.
 * sendSessionsToServerWithTimeout encodes that list and, for a start-up report, removes what was
 * delivered. The names of the session files derive from the API key, so createActiveVantageSession
 * has to come first.
 */
#include "analytics/Vantage/VantageSession.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "analytics/Vantage/VantageAPI.h"
#include "analytics/Vantage/VantageAdParser.h"
#include "analytics/Vantage/VantageHTTPEater.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/TaggedEncoding.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/xml/PropertyList.h"

namespace ombrix {

namespace vantage_session {

// The process-wide part. Lock order, first to last: currentFileMutex, storeMutex, a session's
// lock, an impression's lock; `mutex` is taken under the first two (file names read the key)
// and nothing is taken under it.
struct Shared {
  // Writes and the deletion of the current-session file, so a late write never revives it.
  platform::Mutex currentFileMutex ACQUIRED_BEFORE(storeMutex);
  // Every read-modify-write of the waiting list; sessions are read and archived under it.
  platform::Mutex storeMutex ACQUIRED_BEFORE(VantageSession::mutex_, mutex);
  // This run's session, the key naming the files, the last page view.
  platform::Mutex mutex;
  // Null before the first createActiveVantageSession and again after endSession, so readers must
  // cope with null.
  std::shared_ptr<VantageSession> current GUARDED_BY(mutex);
  platform::String apiKey GUARDED_BY(mutex);
  // Kept for the process, not for a session, so two proxies reporting the same move within the
  // interval count it once.
  std::optional<double> lastPageView GUARDED_BY(mutex);  // monotonic seconds
};

Shared& shared() {
  static Shared* state = new Shared;  // outlives every thread that records at exit
  return *state;
}

// Queued writes of the running session go through here, and flushForTesting waits on it.
// saveToDisk writes without the queue, so currentFileMutex is still needed to keep the writes
// apart.
platform::OperationQueue& writer() {
  static platform::OperationQueue queue("vantage.store");
  return queue;
}

// Returns a copy made under the lock. The keyed file paths come through here, so none of them may
// be asked for while s.mutex is held.
platform::String processKey() {
  Shared& s = shared();
  platform::MutexLock lock(s.mutex);
  return s.apiKey;
}

// Truncates toward zero. Lengths convert both ends before subtracting, so that they agree with the
// timestamps written: 10.0006 to 12.0004 gives 12000 - 10000 = 2000, where subtracting first would
// give 1999.
int64_t milliseconds(double secondsSince1970) {
  return static_cast<int64_t>(secondsSince1970 * 1000.0);
}

double now() {
  return platform::Clock::shared().now();
}

// Archives read leniently: a value of the wrong kind reads as its default.
platform::String textOf(const platform::Value& value) {
  return value.isString() ? value.string() : platform::String();
}

// Writes the highest byte first whatever the machine's own order: the uint16_t 0x0102 goes out as
// 01 02, and an int32_t of -1 as four FF bytes. The shift is a signed int so that it can fall
// below zero and end the loop.
template <class T>
void appendBigEndian(T value, platform::Data& data) {
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (int shift = (sizeof(T) - 1) * 8; shift >= 0; shift -= 8) {
    data.push_back(static_cast<uint8_t>(bits >> shift));
  }
}

// A missing file or content that is no array gives an empty list, and entries that fromArchive
// refuses are skipped. When a caller writes the list back, such entries are gone from the file.
std::vector<std::shared_ptr<VantageSession>> readStoredLocked([[maybe_unused]] Shared& s)
    REQUIRES(s.storeMutex) {
  std::vector<std::shared_ptr<VantageSession>> sessions;
  const auto bytes = platform::readFileContents(VantageSession::sessionsFilePath());
  if (!bytes) return sessions;
  const platform::Value list = platform::loads(*bytes);
  if (!list.isArray()) return sessions;
  for (const platform::Value& entry : list.arrayValue()) {
    if (auto session = VantageSession::fromArchive(entry)) sessions.push_back(std::move(session));
  }
  return sessions;
}

// Rewrites the whole file. archive() takes each session's lock under storeMutex, so the caller
// must not hold a session's lock.
void writeStoredLocked([[maybe_unused]] Shared& s,
                       const std::vector<std::shared_ptr<VantageSession>>& sessions)
    REQUIRES(s.storeMutex) {
  platform::Array list;
  list.reserve(sessions.size());
  for (const auto& session : sessions) list.push_back(session->archive());
  platform::writeFileAtomically(VantageSession::sessionsFilePath(), platform::dumps(list));
}

}  // namespace vantage_session

using vantage_session::milliseconds;
using vantage_session::textOf;

// ---- VantageAdImpression

std::shared_ptr<VantageAdImpression> VantageAdImpression::initWithHook(platform::StringView hook) {
  auto impression = std::make_shared<VantageAdImpression>();
  const auto session = VantageSession::currentSession();
  // Read before the impression's lock: a session's lock comes first.
  const int64_t sinceStart =
      session ? milliseconds(vantage_session::now()) - milliseconds(session->startTime()) : 0;
  {
    platform::MutexLock lock(impression->mutex_);
    impression->hook_ = platform::String(hook);
    impression->timeIntervalSinceSessionStart_ = sinceStart;
  }
  // The impression's lock is released by now, since recordAdImpression takes the session's lock.
  // Without a session the impression is returned with an offset of 0 and belongs to no log.
  if (session) session->recordAdImpression(impression);
  return impression;
}

// Gives null for anything but a dictionary. Ids and cookie stay absent unless the archive holds
// them in the right kind, which keeps an absent id apart from a zero one across a save.
std::shared_ptr<VantageAdImpression> VantageAdImpression::fromArchive(
    const platform::Value& archive) {
  if (!archive.isDictionary()) return nullptr;
  auto impression = std::make_shared<VantageAdImpression>();
  platform::MutexLock lock(impression->mutex_);
  impression->timeIntervalSinceSessionStart_ =
      static_cast<int64_t>(archive[u"timeIntervalSinceSessionStart"].doubleValue());
  impression->hook_ = textOf(archive[u"hook"]);
  if (archive[u"adId"].isNumber()) impression->adId_ = archive[u"adId"].longLongValue();
  if (archive[u"canvasId"].isNumber()) impression->canvasId_ = archive[u"canvasId"].longLongValue();
  if (archive[u"adCookie"].isData()) impression->adCookie_ = archive[u"adCookie"].data();
  impression->adResult_ = archive[u"adResult"].intValue();
  return impression;
}

// Fills in the ad and hands the impression to the session that is current now. The inner block
// ends the impression's lock before the session's lock is taken. Nested, it could deadlock with
// archiveLocked, which holds the session's lock while it takes the impression's.
void VantageAdImpression::updateWithAd(const VantageAd& ad) {
  {
    platform::MutexLock lock(mutex_);
    adId_ = ad.adId;
    canvasId_ = ad.canvasId;
    adCookie_ = ad.adCookie;
  }
  if (auto session = VantageSession::currentSession())
    session->recordAdImpression(shared_from_this());
}

// Follows the same order as updateWithAd: change under the impression's lock, release it, then
// tell the session.
void VantageAdImpression::updateWithResult(int32_t result) {
  {
    platform::MutexLock lock(mutex_);
    adResult_ = result;
  }
  if (auto session = VantageSession::currentSession())
    session->recordAdImpression(shared_from_this());
}

// Written in a fixed order without tags. A missing id goes out as 0 and a missing cookie as empty
// data, so the report does not tell a missing id from a zero one.
void VantageAdImpression::appendData(platform::Data& out) const {
  platform::MutexLock lock(mutex_);
  VantageSession::appendLong(timeIntervalSinceSessionStart_, out);
  VantageSession::appendString(hook_, out);
  VantageSession::appendLong(adId_.value_or(0), out);
  VantageSession::appendLong(canvasId_.value_or(0), out);
  VantageSession::appendTinyData(adCookie_.value_or(platform::Data()), out);
  VantageSession::appendByte(static_cast<uint8_t>(adResult_), out);
}

platform::Data VantageAdImpression::data() const {
  platform::Data out;
  appendData(out);
  return out;
}

// Absent ids and cookie are left out, which fromArchive relies on. The offset is stored as a
// double, exact for whole milliseconds up to 2 to the power of 53.
platform::Value VantageAdImpression::archive() const {
  platform::MutexLock lock(mutex_);
  platform::Dictionary out;
  out.set(u"timeIntervalSinceSessionStart", static_cast<double>(timeIntervalSinceSessionStart_));
  out.set(u"hook", hook_);
  if (adId_) out.set(u"adId", *adId_);
  if (canvasId_) out.set(u"canvasId", *canvasId_);
  if (adCookie_) out.set(u"adCookie", *adCookie_);
  out.set(u"adResult", adResult_);
  return out;
}

int64_t VantageAdImpression::timeIntervalSinceSessionStart() const {
  platform::MutexLock lock(mutex_);
  return timeIntervalSinceSessionStart_;
}

platform::String VantageAdImpression::hook() const {
  platform::MutexLock lock(mutex_);
  return hook_;
}

int32_t VantageAdImpression::adResult() const {
  platform::MutexLock lock(mutex_);
  return adResult_;
}

// ---- VantageSession: files and process-wide state

int32_t VantageSession::fileHash(platform::StringView apiKey) {
  // This is the 32-bit FNV-1a hash of the key's UTF-8 bytes. Its result has to stay the same from
  // run to run, or the files of earlier runs would no longer be found. Unsigned arithmetic lets
  // the multiplication wrap, where signed overflow would be undefined.
  uint32_t hash = 2166136261u;
  for (const char byte : platform::toUtf8(apiKey)) {
    // Without the cast a char above 0x7F could be sign-extended: 0xE9 would become 0xFFFFFFE9 and
    // flip the upper 24 bits too.
    hash ^= static_cast<uint8_t>(byte);
    hash *= 16777619u;
  }
  // Hashes from 2 to the power of 31 upward turn negative, so a file name may contain a minus
  // sign.
  return static_cast<int32_t>(hash);
}

namespace vantage_session {

std::filesystem::path keyedPath(const char* format) {
  return platform::documentsDirectory() /
         platform::toUtf8(platform::format(format, VantageSession::fileHash(processKey())));
}

}  // namespace vantage_session

std::filesystem::path VantageSession::sessionsFilePath() {
  return vantage_session::keyedPath("vantageStored%d.archive");
}

std::filesystem::path VantageSession::currentSessionFilePath() {
  return vantage_session::keyedPath("vantageCurrent%d.archive");
}

std::filesystem::path VantageSession::sessionSentFilePath() {
  return vantage_session::keyedPath("vantageSent%d.archive");
}

std::filesystem::path VantageSession::initialTimestampFilePath() {
  // The name holds no key, so the date is shared by all keys.
  return platform::documentsDirectory() / "initialTimestamp.archive";
}

// Starts a run. The new session is published last, so currentSession() hands it out only after its
// first write. Until then currentSession() still returns what it returned before.
std::shared_ptr<VantageSession> VantageSession::createActiveVantageSession(
    platform::StringView apiKey) {
  {
    auto& s = vantage_session::shared();
    platform::MutexLock lock(s.mutex);
    // Set before any file work, because the paths used below are built from it.
    s.apiKey = platform::String(apiKey);
  }
  platform::createDirectories(platform::documentsDirectory());
  {
    // An earlier run that never ended left its session behind.
    platform::MutexLock fileLock(vantage_session::shared().currentFileMutex);
    // The old file is not deleted here; saveToDisk below writes the new session over it. Holding
    // currentFileMutex while addToSavedSessions takes storeMutex follows the lock order.
    if (const auto bytes = platform::readFileContents(currentSessionFilePath())) {
      if (auto crashed = fromArchive(platform::loads(*bytes))) {
        // The mark must be set before the session is stored, as storing archives it at once.
        crashed->setCrashed(true);
        addToSavedSessions(std::move(crashed));
      }
    }
  }
  const platform::Value version = platform::Bundle::objectForInfoDictionaryKey(u"CFBundleVersion");
  auto session = std::make_shared<VantageSession>(
      platform::String(apiKey), version.isString() ? version.string() : platform::String());
  {
    // Recording then never grows the log under the lock, nor touches a fresh page of it
    // (filled once and emptied: the memory stays, touched).
    platform::MutexLock lock(session->mutex_);
    session->eventLog_.resize(MAX_EVENT_LOG_COUNT);
    session->eventLog_.clear();
  }
  // The writer's thread starts now rather than in the first recording, under its lock.
  vantage_session::writer();
  session->saveToDisk();
  auto& s = vantage_session::shared();
  platform::MutexLock lock(s.mutex);
  s.current = session;
  // Lets the first page view of a new session count however recent the last one was.
  s.lastPageView.reset();
  return session;
}

std::shared_ptr<VantageSession> VantageSession::currentSession() {
  auto& s = vantage_session::shared();
  platform::MutexLock lock(s.mutex);
  return s.current;
}

// Returns a snapshot made of new, detached objects. To add a session use addToSavedSessions:
// reading here and writing back with setSavedSessions would lose a session stored between the two
// calls.
std::vector<std::shared_ptr<VantageSession>> VantageSession::savedSessions() {
  auto& s = vantage_session::shared();
  platform::MutexLock lock(s.storeMutex);
  return vantage_session::readStoredLocked(s);
}

void VantageSession::setSavedSessions(
    const std::vector<std::shared_ptr<VantageSession>>& sessions) {
  auto& s = vantage_session::shared();
  platform::MutexLock lock(s.storeMutex);
  vantage_session::writeStoredLocked(s, sessions);
}

// Reads, appends and writes under one lock, so two callers cannot overwrite each other's addition.
// New sessions go to the end, and sendSessionsToServerWithTimeout counts on that when it removes
// delivered ones from the front. The caller must hold neither storeMutex nor a session's lock.
void VantageSession::addToSavedSessions(std::shared_ptr<VantageSession> session) {
  auto& s = vantage_session::shared();
  platform::MutexLock lock(s.storeMutex);
  auto sessions = vantage_session::readStoredLocked(s);
  sessions.push_back(std::move(session));
  vantage_session::writeStoredLocked(s, sessions);
}

bool VantageSession::sentSession() {
  return platform::fileExists(sessionSentFilePath());
}

// Only the existence of the file matters, so it is written empty.
void VantageSession::setSentSession() {
  if (!sentSession()) platform::writeFileAtomically(sessionSentFilePath(), {});
}

// The first call stores the present time in whole milliseconds and later calls read it back. A
// file that holds no integer counts as missing and is replaced with the present time.
double VantageSession::initialTimestamp() {
  if (const auto bytes = platform::readFileContents(initialTimestampFilePath())) {
    const platform::Value date = platform::loads(*bytes);
    if (date.isInteger()) return static_cast<double>(date.longLongValue()) / 1000.0;
  }
  const double date = vantage_session::now();
  platform::writeFileAtomically(initialTimestampFilePath(),
                                platform::dumps(platform::Value(milliseconds(date))));
  return date;
}

platform::String VantageSession::phoneId() {
  return u"IPHONE" + platform::DeviceIdentity::current().uniqueIdentifier;
}

platform::String VantageSession::devicePlatform() {
  return platform::DeviceIdentity::current().machine;
}

// Looks beside the resource directory, not inside it. A file that is missing, cannot be parsed or
// holds no dictionary gives no value.
std::optional<platform::Dictionary> VantageSession::iTunesMetadataPlist() {
  const auto path = platform::Bundle::resourceDirectory().parent_path() / "iTunesMetadata.plist";
  const auto bytes = platform::readFileContents(path);
  if (!bytes) return std::nullopt;
  const auto plist = platform::xml::readPropertyList(*bytes);
  if (!plist || !plist->isDictionary()) return std::nullopt;
  return plist->dictionary();
}

// The limit counts UTF-16 units, not characters. With a limit of 255 and a surrogate pair at
// indexes 254 and 255, the first half would be the last unit kept, so the cut moves back and 254
// units remain.
platform::String VantageSession::limitStringLength(platform::StringView text) {
  if (text.size() <= kMaxStringLength) return platform::String(text);
  size_t cut = kMaxStringLength;
  const char16_t last = text[cut - 1];
  if (last >= 0xD800 && last <= 0xDBFF) --cut;  // never half a pair
  return platform::String(text.substr(0, cut));
}

void VantageSession::flushForTesting() {
  vantage_session::writer().waitUntilAllOperationsAreFinished();
}

// Waits first, while the key is still set, because pending writes build their file name from it.
// The wait must also stay outside s.mutex, which those writes take through processKey. The files
// themselves are left in place.
void VantageSession::resetForTesting() {
  flushForTesting();
  auto& s = vantage_session::shared();
  platform::MutexLock lock(s.mutex);
  s.current.reset();
  s.apiKey.clear();
  s.lastPageView.reset();
}

// ---- Encoding

void VantageSession::appendBoolean(uint8_t value, platform::Data& data) {
  data.push_back(value);
}

void VantageSession::appendByte(uint8_t value, platform::Data& data) {
  data.push_back(value);
}

void VantageSession::appendUshort(uint16_t value, platform::Data& data) {
  vantage_session::appendBigEndian(value, data);
}

void VantageSession::appendInt(int32_t value, platform::Data& data) {
  vantage_session::appendBigEndian(value, data);
}

void VantageSession::appendLong(int64_t value, platform::Data& data) {
  vantage_session::appendBigEndian(value, data);
}

// Writes the bit pattern, so nothing is rounded: 1.0f goes out as 3F 80 00 00.
void VantageSession::appendFloat(float value, platform::Data& data) {
  vantage_session::appendBigEndian(std::bit_cast<uint32_t>(value), data);
}

void VantageSession::appendDouble(double value, platform::Data& data) {
  vantage_session::appendBigEndian(std::bit_cast<uint64_t>(value), data);
}

void VantageSession::appendTimestamp(double secondsSince1970, platform::Data& data) {
  appendLong(milliseconds(secondsSince1970), data);
}

// No string and an empty string look the same in the data: a length of 0.
void VantageSession::appendString(std::nullopt_t /*nil*/, platform::Data& data) {
  appendUshort(0, data);
}

void VantageSession::appendString(platform::StringView value, platform::Data& data) {
  // 255 units of UTF-8 take at most 765 bytes: the length always fits.
  const std::string bytes = platform::toUtf8(limitStringLength(value));
  appendUshort(static_cast<uint16_t>(bytes.size()), data);
  data.insert(data.end(), bytes.begin(), bytes.end());
}

void VantageSession::appendTinyData(const platform::Data& value, platform::Data& data) {
  const size_t length = value.size() % 256;
  data.push_back(static_cast<uint8_t>(length));
  data.insert(data.end(), value.begin(), value.begin() + static_cast<ptrdiff_t>(length));
}

// Builds the whole report: a header on the app and the device, a counted list of properties, then
// the counted sessions. Nothing is tagged, so the order and width of the fields are the format.
// The caller must hold neither s.mutex nor a session's lock, as both are taken in here.
platform::Data VantageSession::dataForSessions(
    const std::vector<std::shared_ptr<VantageSession>>& sessions, bool requestAds) {
  platform::Data out;
  appendUshort(9, out);
  appendUshort(requestAds ? 1 : 0, out);
  appendUshort(2, out);
  appendUshort(14, out);
  appendTimestamp(vantage_session::now(), out);
  // With no current session the key still comes from the shared state, while the version goes out
  // empty and the start time as 0.
  const auto current = currentSession();
  appendString(current ? current->apiKey() : vantage_session::processKey(), out);
  appendString(current ? current->appVersion() : platform::String(), out);
  appendString(phoneId(), out);
  appendTimestamp(initialTimestamp(), out);
  appendTimestamp(current ? current->startTime() : 0, out);

  const platform::DeviceIdentity device = platform::DeviceIdentity::current();
  std::vector<std::pair<platform::String, platform::String>> properties = {
      {u"device.model.1", device.machine}, {u"device.os.version", device.systemVersion}};
  // The store details are offered until a start-up report has been delivered, so a failed report
  // sends them again next time. The list therefore holds 2 properties, or 6 when the details are
  // included.
  if (!sentSession()) {
    if (const auto store = iTunesMetadataPlist()) {
      const auto text = [](const platform::Value& value) {
        return value.isAbsent() ? platform::String() : platform::format("%@", value);
      };
      const platform::Value download = store->get(u"com.apple.iTunesStore.downloadInfo");
      properties.emplace_back(u"store.id", text(store->get(u"itemId")));
      properties.emplace_back(u"pur.date", text(download[u"purchaseDate"]));
      properties.emplace_back(u"pur.price", text(store->get(u"price")));
      properties.emplace_back(u"rel.date", text(store->get(u"releaseDate")));
    }
  }
  appendUshort(static_cast<uint16_t>(properties.size()), out);
  for (const auto& [name, value] : properties) {
    appendString(name, out);
    appendString(value, out);
  }

  // Takes the sessions from the front of the list. The sender cuts its own list to the same limit,
  // so the number it later removes matches the number written here.
  const size_t count = std::min(sessions.size(), kMaxSessionsPerReport);
  appendUshort(static_cast<uint16_t>(count), out);
  for (size_t i = 0; i < count; ++i) {
    const VantageSession& session = *sessions[i];
    // appendDataLocked needs this lock and takes the impressions' locks under it.
    platform::MutexLock lock(session.mutex_);
    session.appendDataLocked(out);
  }
  return out;
}

// Blocks until the request has finished or failed. With timeout true this is the report on close:
// it asks for no ads, has its own time limit and returns right after the answer, leaving the
// waiting list and the sent marker as they were. With false it is the start-up report, which goes
// on to do that work.
bool VantageSession::sendSessionsToServerWithTimeout(bool timeout) {
  auto sessions = savedSessions();
  if (sessions.size() > kMaxSessionsPerReport) sessions.resize(kMaxSessionsPerReport);
  // No lock is held from here until the answer is in, so recording and storing go on during the
  // request.
  const platform::Data body = dataForSessions(sessions, !timeout);
  platform::Dictionary headers;
  headers.set(u"Content-Type", u"application/octet-stream");
  const VantageHTTPResponse response =
      VantageHTTPEater::sendMethod(u"POST", VantageAPI::serverURL(), body, headers,
                                   timeout ? kCloseReportTimeout : kStartupReportTimeout);
  if (timeout) return response.isSuccess();
  const auto current = currentSession();
  // Comes before the return below so that a failed report is noted as well.
  if (current) current->setInternetAvailable(response.isSuccess());
  if (!response.isSuccess()) return false;
  {
    // Only the delivered sessions leave: one ended meanwhile stays for the next report.
    auto& s = vantage_session::shared();
    platform::MutexLock lock(s.storeMutex);
    auto stored = vantage_session::readStoredLocked(s);
    // Counts from the front because new sessions are appended. With 3 sent and 1 stored during the
    // request, 4 are read back, the first 3 go and the new one stays. The min covers a list that
    // has become shorter than what was sent.
    stored.erase(stored.begin(),
                 stored.begin() + static_cast<ptrdiff_t>(std::min(stored.size(), sessions.size())));
    vantage_session::writeStoredLocked(s, stored);
  }
  setSentSession();
  VantageAdParser::instance().parseData(response.body());
  return true;
}

// ---- VantageSession: one run

VantageSession::VantageSession(platform::String apiKey, platform::String appVersion)
    : startTime_(vantage_session::now()),
      apiKey_(std::move(apiKey)),
      appVersion_(std::move(appVersion)),
      locale_(platform::Locale::currentIdentifier()),
      timeZone_(platform::Locale::currentTimeZoneName()) {}

// Refuses only an archive that is no dictionary or has no numeric start time. The constructor
// fills in the present time, locale and time zone, which the archived values then replace. The
// lists are cut at the same limits that recording keeps.
std::shared_ptr<VantageSession> VantageSession::fromArchive(const platform::Value& archive) {
  if (!archive.isDictionary() || !archive[u"startTime"].isNumber()) return nullptr;
  auto session =
      std::make_shared<VantageSession>(textOf(archive[u"apiKey"]), textOf(archive[u"appVersion"]));
  platform::MutexLock lock(session->mutex_);
  // A session read from a file must never write the running session's file. This flag makes
  // changed(), writeNow() and endSession() return without doing anything.
  session->detached_ = true;
  const auto date = [](const platform::Value& ms) {
    return static_cast<double>(ms.longLongValue()) / 1000.0;
  };
  session->startTime_ = date(archive[u"startTime"]);
  if (archive[u"endTime"].isNumber()) session->endTime_ = date(archive[u"endTime"]);
  for (const auto& [name, count] : archive[u"eventCounts"].dictionary()) {
    if (session->eventCounts_.size() >= MAX_EVENT_COUNTS) break;
    if (name.isString()) session->eventCounts_.set(name, count.intValue());
  }
  for (const platform::Value& event : archive[u"eventLog"].arrayValue()) {
    if (session->eventLog_.size() >= MAX_EVENT_LOG_COUNT) break;
    const platform::Value& parameters = event[u"parameters"];
    session->eventLog_.push_back({platform::Value(textOf(event[u"name"])),
                                  parameters.isDictionary() ? parameters : platform::Value()});
  }
  session->eventLogComplete_ = archive[u"eventLogComplete"].boolValue();
  for (const platform::Value& error : archive[u"errors"].arrayValue()) {
    if (session->errors_.size() >= MAX_ERRORS) break;
    session->errors_.push_back(
        {date(error[0]), textOf(error[1]), textOf(error[2]), textOf(error[3])});
  }
  session->totalErrorCount_ = archive[u"totalErrorCount"].intValue();
  for (const platform::Value& entry : archive[u"adLog"].arrayValue()) {
    if (session->adLog_.size() >= MAX_IMPRESSIONS) break;
    if (auto impression = VantageAdImpression::fromArchive(entry)) {
      session->adLog_.push_back(std::move(impression));
    }
  }
  session->latitude_ = archive[u"latitude"].doubleValue();
  session->longitude_ = archive[u"longitude"].doubleValue();
  session->accuracy_ = static_cast<float>(archive[u"accuracy"].doubleValue());
  session->crashed_ = archive[u"crashed"].boolValue();
  if (archive[u"userID"].isString()) session->userID_ = archive[u"userID"].string();
  session->pageViewCount_ = archive[u"pageViewCount"].intValue();
  session->locale_ = textOf(archive[u"locale"]);
  session->timeZone_ = textOf(archive[u"timeZone"]);
  session->internetAvailable_ = archive[u"internetAvailable"].boolValue();
  return session;
}

platform::Value VantageSession::archive() const {
  platform::MutexLock lock(mutex_);
  return archiveLocked();
}

platform::Array VantageSession::archiveEvents(const std::vector<LoggedEvent>& events) {
  platform::Array out;
  out.reserve(events.size());
  for (const LoggedEvent& event : events) {
    platform::Dictionary entry;
    entry.set(u"name", event.name);
    if (event.parameters.isDictionary()) entry.set(u"parameters", event.parameters);
    out.push_back(std::move(entry));
  }
  return out;
}

// Needs mutex_ held and takes each impression's lock under it. With withEvents false the event log
// is an empty array for writeNow to replace. An absent end time or user is left out, so it reads
// back as absent.
platform::Dictionary VantageSession::archiveLocked(bool withEvents) const {
  platform::Dictionary out;
  out.set(u"startTime", milliseconds(startTime_));
  if (endTime_) out.set(u"endTime", milliseconds(*endTime_));
  out.set(u"eventCounts", eventCounts_);
  out.set(u"eventLog", withEvents ? archiveEvents(eventLog_) : platform::Array());
  out.set(u"eventLogComplete", eventLogComplete_);
  platform::Array errors;
  for (const LoggedError& error : errors_) {
    errors.push_back(platform::Value::array(
        {milliseconds(error.date), error.errorId, error.message, error.exception}));
  }
  out.set(u"errors", std::move(errors));
  out.set(u"totalErrorCount", totalErrorCount_);
  platform::Array ads;
  for (const auto& impression : adLog_) ads.push_back(impression->archive());
  out.set(u"adLog", std::move(ads));
  out.set(u"latitude", latitude_);
  out.set(u"longitude", longitude_);
  out.set(u"accuracy", static_cast<double>(accuracy_));
  out.set(u"crashed", crashed_);
  out.set(u"apiKey", apiKey_);
  out.set(u"appVersion", appVersion_);
  if (userID_) out.set(u"userID", *userID_);
  out.set(u"pageViewCount", pageViewCount_);
  out.set(u"locale", locale_);
  out.set(u"timeZone", timeZone_);
  out.set(u"internetAvailable", internetAvailable_);
  return out;
}

// Needs mutex_ held, which guards both flags. At most one write is waiting: a hundred changes made
// before the writer gets to it cost a single write that contains them all.
void VantageSession::changed() {
  if (writePending_ || detached_) return;
  writePending_ = true;
  vantage_session::writer().addOperation(
      platform::whileAlive(this, [this](std::stop_token) { writeNow(); }));
}

void VantageSession::writeNow() {
  // Held until the file is written, so that writes cannot overtake one another and leave an older
  // state behind.
  platform::MutexLock fileLock(vantage_session::shared().currentFileMutex);
  platform::Dictionary snapshot;
  std::vector<LoggedEvent> events;
  {
    // Held briefly: recording threads wait on this lock.
    platform::MutexLock lock(mutex_);
    // Cleared in the same locked stretch that copies the state. A change made before it is in the
    // copy, and one made after it queues a new write; clearing it later could lose a change in
    // between.
    writePending_ = false;
    // endSession sets the flag before it deletes the file under currentFileMutex, so a write
    // either finishes before the deletion or stops here.
    if (detached_) return;
    snapshot = archiveLocked(false);
    events = eventLog_;
  }
  snapshot.set(u"eventLog", archiveEvents(events));
  platform::writeFileAtomically(currentSessionFilePath(), platform::dumps(snapshot));
}

void VantageSession::saveToDisk() {
  // Runs on the calling thread instead of the queue, so the caller must not hold mutex_.
  writeNow();
}

// Counts the name and logs the single event under separate limits: an event can still be logged
// when its name is no longer counted, and counted when the log is full.
void VantageSession::recordEvent(platform::StringView name, const platform::Value& parameters) {
  platform::Value key{platform::String(name)};
  platform::MutexLock lock(mutex_);
  const auto* counted = eventCounts_.entryFor(key);
  const int32_t count = counted ? counted->second.intValue() + 1 : 1;
  if (counted) key = counted->first;  // shared: a known name leaves no new text in the log
  // Once 100 names are counted no count changes, not even a known name's.
  if (eventCounts_.size() < MAX_EVENT_COUNTS) eventCounts_.set(key, count);
  // An event that is not logged, because logging is off or the log is full, marks the log as
  // incomplete. Later recording does not take the mark back.
  if (eventLoggingEnabled_ && eventLog_.size() < MAX_EVENT_LOG_COUNT) {
    eventLog_.push_back({key, parameters.isDictionary() ? parameters : platform::Value()});
  } else {
    eventLogComplete_ = false;
  }
  changed();
}

// Reduces the exception to name and reason, so nothing of it is kept by pointer. A null pointer is
// recorded as the text nil.
void VantageSession::recordError(platform::StringView errorId, platform::StringView message,
                                 const platform::Exception* exception) {
  recordError(errorId, message,
              exception ? platform::format("%@: %@", exception->name(), exception->reason())
                        : platform::String(u"nil"));
}

void VantageSession::recordError(platform::StringView errorId, platform::StringView message,
                                 const platform::Error* error) {
  recordError(errorId, message,
              error ? platform::format("%@: %@", error->localizedDescription(), platform::Value())
                    : platform::String(u"nil"));
}

void VantageSession::recordError(platform::StringView errorId, platform::StringView message,
                                 platform::StringView exceptionString) {
  const double date = vantage_session::now();
  platform::MutexLock lock(mutex_);
  // Counted before the limit is checked, so the total can exceed the number of errors kept. An
  // error that is only counted reaches the file with the next write that another change causes.
  ++totalErrorCount_;
  if (errors_.size() >= MAX_ERRORS) return;  // counted only; no rewrite
  errors_.push_back({date, platform::String(errorId), platform::String(message),
                     platform::String(exceptionString)});
  changed();
}

void VantageSession::recordAdImpression(const std::shared_ptr<VantageAdImpression>& impression) {
  platform::MutexLock lock(mutex_);
  if (adLog_.size() >= MAX_IMPRESSIONS) return;
  // Compares pointers, so updating one impression keeps one entry, while two impressions with the
  // same hook get two.
  if (std::find(adLog_.begin(), adLog_.end(), impression) == adLog_.end()) {
    adLog_.push_back(impression);
  }
  changed();
}

// Measures from the last counted view, not the last attempt: with an interval of t, views at 0,
// 0.6t and 1.2t count the first and the third. The monotonic clock keeps changes of the wall clock
// out of this.
void VantageSession::maybeIncrementPageView() {
  const double now = platform::Clock::shared().monotonic();
  {
    auto& s = vantage_session::shared();
    platform::MutexLock lock(s.mutex);
    if (s.lastPageView && now - *s.lastPageView <= kPageViewInterval) return;
    s.lastPageView = now;
  }
  // Taken only after s.mutex is released, since no lock may be taken under that one. No write is
  // queued here; the count is saved with the next write or when the session is stored.
  platform::MutexLock lock(mutex_);
  ++pageViewCount_;
}

// Ends a session once; a further call returns at once. The session stays current until the report
// on close is done, so that the report's header still carries its version and start time. The
// caller must hold none of the locks.
void VantageSession::endSession() {
  bool reportOnClose = false;
  {
    platform::MutexLock lock(mutex_);
    if (detached_) return;
    endTime_ = vantage_session::now();
    detached_ = true;
    reportOnClose = sessionReportsOnCloseEnabled_;
  }
  // Stored before the running file goes: a kill in between reports it twice, never not at all.
  addToSavedSessions(shared_from_this());
  {
    platform::MutexLock fileLock(vantage_session::shared().currentFileMutex);
    platform::removeFile(currentSessionFilePath());
  }
  // Blocks the calling thread until the request is over. The result can be ignored because the
  // session is already on the waiting list.
  if (reportOnClose) sendSessionsToServerWithTimeout(true);
  auto& s = vantage_session::shared();
  platform::MutexLock lock(s.mutex);
  // Another session may have become current during the report; that one must stay.
  if (s.current.get() == this) s.current.reset();
}

// Milliseconds from start to end, or -1 as long as no end time is set.
int64_t VantageSession::sessionLength() const {
  platform::MutexLock lock(mutex_);
  return endTime_ ? milliseconds(*endTime_) - milliseconds(startTime_) : -1;
}

platform::Data VantageSession::data() const {
  platform::Data out;
  platform::MutexLock lock(mutex_);
  appendDataLocked(out);
  return out;
}

// Needs mutex_ held. Fields are known only by their position, so adding or moving one shifts all
// that follow. A session recovered from the running file has no end time, and its length goes out
// as -1.
void VantageSession::appendDataLocked(platform::Data& out) const {
  appendString(appVersion_, out);
  appendTimestamp(startTime_, out);
  // The whole 64-bit length: a run of 25 days would not fit in 32 bits.
  appendLong(endTime_ ? milliseconds(*endTime_) - milliseconds(startTime_) : -1, out);
  appendString(locale_, out);
  appendString(timeZone_, out);
  appendBoolean(internetAvailable_ ? 1 : 0, out);
  appendString(userID_.value_or(platform::String()), out);
  appendBoolean(1, out);
  appendDouble(latitude_, out);
  appendDouble(longitude_, out);
  appendFloat(accuracy_, out);
  appendInt(pageViewCount_, out);
  appendBoolean(0xFF, out);
  appendUshort(static_cast<uint16_t>(eventCounts_.size()), out);
  for (const auto& [name, count] : eventCounts_) {
    appendString(name.string(), out);
    appendInt(count.intValue(), out);
  }
  appendUshort(static_cast<uint16_t>(eventLog_.size()), out);
  for (const LoggedEvent& event : eventLog_) {
    appendString(event.name.string(), out);
    const platform::Dictionary& parameters = event.parameters.dictionary();
    // The count field has 16 bits, so 65536 parameters would be announced as 0 and still be
    // followed by their entries. The loop uses the same cut count, which keeps the two in step.
    const size_t count = std::min<size_t>(parameters.size(), 65535);
    appendUshort(static_cast<uint16_t>(count), out);
    for (size_t i = 0; i < count; ++i) {
      const auto& [name, value] = parameters.entries()[i];
      appendString(name.description(), out);
      appendString(value.description(), out);
    }
  }
  appendBoolean(eventLogComplete_ ? 1 : 0, out);
  appendInt(totalErrorCount_, out);
  appendUshort(static_cast<uint16_t>(errors_.size()), out);
  for (const LoggedError& error : errors_) {
    appendTimestamp(error.date, out);
    appendString(error.errorId, out);
    appendString(error.message, out);
    appendString(error.exception, out);
  }
  appendUshort(static_cast<uint16_t>(adLog_.size()), out);
  for (const auto& impression : adLog_) impression->appendData(out);
}

// The archive tells no user from an empty one by leaving the key out; the report and userID() give
// an empty string for both.
void VantageSession::setUserID(std::optional<platform::String> userID) {
  platform::MutexLock lock(mutex_);
  userID_ = std::move(userID);
  changed();
}

platform::String VantageSession::userID() const {
  platform::MutexLock lock(mutex_);
  return userID_.value_or(platform::String());
}

// The switch is not archived, so no write is queued. While it is off, events are still counted by
// name.
void VantageSession::setEventLoggingEnabled(bool enabled) {
  platform::MutexLock lock(mutex_);
  eventLoggingEnabled_ = enabled;
}

// endSession reads this once at its start, so a later change has no effect on that session.
void VantageSession::setSessionReportsOnCloseEnabled(bool enabled) {
  platform::MutexLock lock(mutex_);
  sessionReportsOnCloseEnabled_ = enabled;
}

void VantageSession::setAppVersion(platform::String appVersion) {
  platform::MutexLock lock(mutex_);
  appVersion_ = std::move(appVersion);
  changed();
}

platform::String VantageSession::appVersion() const {
  platform::MutexLock lock(mutex_);
  return appVersion_;
}

// Queues no write; the count is saved with the next one, as in maybeIncrementPageView.
void VantageSession::setPageViewCount(int32_t count) {
  platform::MutexLock lock(mutex_);
  pageViewCount_ = count;
}

int32_t VantageSession::pageViewCount() const {
  platform::MutexLock lock(mutex_);
  return pageViewCount_;
}

void VantageSession::setInternetAvailable(bool available) {
  platform::MutexLock lock(mutex_);
  internetAvailable_ = available;
  changed();
}

bool VantageSession::internetAvailable() const {
  platform::MutexLock lock(mutex_);
  return internetAvailable_;
}

// Queues no write. createActiveVantageSession sets this on a recovered session, which is detached
// and is archived right afterwards.
void VantageSession::setCrashed(bool crashed) {
  platform::MutexLock lock(mutex_);
  crashed_ = crashed;
}

bool VantageSession::crashed() const {
  platform::MutexLock lock(mutex_);
  return crashed_;
}

platform::String VantageSession::apiKey() const {
  platform::MutexLock lock(mutex_);
  return apiKey_;
}

double VantageSession::startTime() const {
  platform::MutexLock lock(mutex_);
  return startTime_;
}

int32_t VantageSession::totalErrorCount() const {
  platform::MutexLock lock(mutex_);
  return totalErrorCount_;
}

}  // namespace ombrix
