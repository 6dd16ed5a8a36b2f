#pragma once
// One run of the application for the Vantage analytics service, the list of finished or
// abandoned runs waiting to be reported, and the binary report that carries them.
//
// Files, in the documents folder, named by a hash of the application key (FNV-1a 32 of its
// UTF-8, signed decimal): "vantageCurrent%d.archive" (the running session),
// "vantageStored%d.archive" (the waiting list), "vantageSent%d.archive" (empty marker: a
// report was delivered) and "initialTimestamp.archive" (the first start). Archives are
// dictionaries in the tagged encoding, dates as int64 milliseconds since 1970; anything that
// does not read back whole is an empty list or no session.
//
// The running session's file is written behind: each change schedules one write on the
// store's own thread (changes meanwhile coalesce into it), so recording costs the caller
// microseconds; creation, saveToDisk() and the end write or delete at once.
//
// Threads: any thread. Each session and impression has one lock over its fields; one store
// lock serialises every read-modify-write of the waiting list. Order: the current file's lock,
// the store's, a session's, an impression's (an archive of a session holds the last two).
// No lock is held while a request runs or an observer is called.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

struct VantageAd;
class VantageSession;
namespace vantage_session {
struct Shared;
}

// How far an ad placement got.
enum VantageAdResult : int32_t {
  kVantageAdRequested = 0,
  kVantageAdShown = 1,
  kVantageAdClicked = 2,
  kVantageAdCanvasLoaded = 3,
  kVantageAdStoreLinkFollowed = 4,
};

// The log entry of one ad placement, kept in the current session's ad log.
class VantageAdImpression : public std::enable_shared_from_this<VantageAdImpression> {
 public:
  // Milliseconds since the current session's start, the hook, result 0; recorded in the
  // current session's ad log.
  static std::shared_ptr<VantageAdImpression> initWithHook(platform::StringView hook);
  // Read back from an archive; not recorded anywhere. Null when it does not read.
  static std::shared_ptr<VantageAdImpression> fromArchive(const platform::Value& archive);

  // Copy the ad's ids and cookie / set the result; each records the impression again.
  void updateWithAd(const VantageAd& ad);
  void updateWithResult(int32_t result);

  // The report's impression record.
  void appendData(platform::Data& out) const;
  platform::Data data() const;
  platform::Value archive() const;

  int64_t timeIntervalSinceSessionStart() const;
  platform::String hook() const;
  int32_t adResult() const;

 private:
  mutable platform::Mutex mutex_;
  int64_t timeIntervalSinceSessionStart_ GUARDED_BY(mutex_) = 0;
  platform::String hook_ GUARDED_BY(mutex_);
  std::optional<int64_t> adId_ GUARDED_BY(mutex_);
  std::optional<int64_t> canvasId_ GUARDED_BY(mutex_);
  std::optional<platform::Data> adCookie_ GUARDED_BY(mutex_);
  int32_t adResult_ GUARDED_BY(mutex_) = kVantageAdRequested;

  friend class VantageSession;  // orders its lock before mutex_
};

class VantageSession : public std::enable_shared_from_this<VantageSession> {
 public:
  static constexpr size_t MAX_EVENT_COUNTS = 100;
  static constexpr size_t MAX_EVENT_LOG_COUNT = 1000;
  static constexpr size_t MAX_ERRORS = 10;
  static constexpr size_t MAX_IMPRESSIONS = 1000;
  // Characters (UTF-16 units) a report string keeps.
  static constexpr size_t kMaxStringLength = 255;
  // Seconds after a counted page view before the next one counts.
  static constexpr double kPageViewInterval = 0.3;
  // A report carries at most this many sessions (its count is 16 bits); the rest wait.
  static constexpr size_t kMaxSessionsPerReport = 65535;
  static constexpr int32_t kStartupReportTimeout = 20;
  static constexpr int32_t kCloseReportTimeout = 5;

  // Moves an unfinished session of an earlier run to the waiting list (crashed), then makes
  // and writes this run's session and makes it current.
  static std::shared_ptr<VantageSession> createActiveVantageSession(platform::StringView apiKey);
  static std::shared_ptr<VantageSession> currentSession();

  static std::vector<std::shared_ptr<VantageSession>> savedSessions();
  static void setSavedSessions(const std::vector<std::shared_ptr<VantageSession>>& sessions);
  static void addToSavedSessions(std::shared_ptr<VantageSession> session);
  static bool sentSession();
  static void setSentSession();
  // Seconds since 1970 of the first start: read, or now (written) when unreadable.
  static double initialTimestamp();
  static std::filesystem::path sessionsFilePath();
  static std::filesystem::path currentSessionFilePath();
  static std::filesystem::path sessionSentFilePath();
  static std::filesystem::path initialTimestampFilePath();
  static int32_t fileHash(platform::StringView apiKey);

  static platform::String phoneId();
  static platform::String devicePlatform();
  // "iTunesMetadata.plist" beside the application bundle; absent when it does not read.
  static std::optional<platform::Dictionary> iTunesMetadataPlist();
  // The first 255 UTF-16 units, one fewer rather than half a surrogate pair.
  static platform::String limitStringLength(platform::StringView text);

  static platform::Data dataForSessions(
      const std::vector<std::shared_ptr<VantageSession>>& sessions, bool requestAds = true);
  // Start-up report (timeout NO): on delivery the delivered sessions leave the list, the sent
  // marker is made and the answer goes to the ad parser. Report on close (YES): the answer is
  // ignored. True when delivered.
  static bool sendSessionsToServerWithTimeout(bool timeout);

  static void appendBoolean(uint8_t value, platform::Data& data);
  static void appendByte(uint8_t value, platform::Data& data);
  static void appendUshort(uint16_t value, platform::Data& data);
  static void appendInt(int32_t value, platform::Data& data);
  static void appendLong(int64_t value, platform::Data& data);
  static void appendFloat(float value, platform::Data& data);
  static void appendDouble(double value, platform::Data& data);
  static void appendTimestamp(double secondsSince1970, platform::Data& data);
  static void appendString(platform::StringView value, platform::Data& data);
  // nil: length 0.
  static void appendString(std::nullopt_t nil, platform::Data& data);
  static void appendTinyData(const platform::Data& value, platform::Data& data);

  // Waits for the writes behind; forgets the current session and the process-wide key.
  static void flushForTesting();
  static void resetForTesting();

  VantageSession(platform::String apiKey, platform::String appVersion);
  // Read back from an archive; null when it does not read.
  static std::shared_ptr<VantageSession> fromArchive(const platform::Value& archive);

  void recordEvent(platform::StringView name, const platform::Value& parameters);
  void recordError(platform::StringView errorId, platform::StringView message,
                   const platform::Exception* exception);
  void recordError(platform::StringView errorId, platform::StringView message,
                   const platform::Error* error);
  void recordError(platform::StringView errorId, platform::StringView message,
                   platform::StringView exceptionString);
  void recordAdImpression(const std::shared_ptr<VantageAdImpression>& impression);
  void maybeIncrementPageView();

  void endSession();
  void saveToDisk();
  // The report's session record.
  platform::Data data() const;
  platform::Value archive() const;
  // Milliseconds, -1 without an end.
  int64_t sessionLength() const;

  void setUserID(std::optional<platform::String> userID);
  platform::String userID() const;
  void setEventLoggingEnabled(bool enabled);
  void setSessionReportsOnCloseEnabled(bool enabled);
  void setAppVersion(platform::String appVersion);
  platform::String appVersion() const;
  void setPageViewCount(int32_t count);
  int32_t pageViewCount() const;
  void setInternetAvailable(bool available);
  bool internetAvailable() const;
  void setCrashed(bool crashed);
  bool crashed() const;
  platform::String apiKey() const;
  double startTime() const;
  int32_t totalErrorCount() const;

 private:
  // Values share their text: a writer's copy of the log costs no allocation per event.
  struct LoggedEvent {
    platform::Value name;        // a string
    platform::Value parameters;  // a dictionary, or absent
  };
  struct LoggedError {
    double date;
    platform::String errorId;
    platform::String message;
    platform::String exception;
  };

  // Schedules the write behind unless one is pending.
  void changed() REQUIRES(mutex_);
  void writeNow();
  void appendDataLocked(platform::Data& out) const REQUIRES(mutex_);
  // Without the events, "eventLog" holds an empty list that archiveEvents() fills in later,
  // so that a writer builds the longest part outside the lock from a copy of the log.
  platform::Dictionary archiveLocked(bool withEvents = true) const REQUIRES(mutex_);
  static platform::Array archiveEvents(const std::vector<LoggedEvent>& events);

  // Taken after the store's locks and before an impression's (an archive holds both).
  mutable platform::Mutex mutex_ ACQUIRED_BEFORE(VantageAdImpression::mutex_);
  double startTime_ GUARDED_BY(mutex_);
  std::optional<double> endTime_ GUARDED_BY(mutex_);
  double latitude_ GUARDED_BY(mutex_) = 0;
  double longitude_ GUARDED_BY(mutex_) = 0;
  float accuracy_ GUARDED_BY(mutex_) = 0;
  bool crashed_ GUARDED_BY(mutex_) = false;
  platform::String apiKey_ GUARDED_BY(mutex_);
  platform::String appVersion_ GUARDED_BY(mutex_);
  std::optional<platform::String> userID_ GUARDED_BY(mutex_);
  platform::Dictionary eventCounts_ GUARDED_BY(mutex_);
  std::vector<LoggedEvent> eventLog_ GUARDED_BY(mutex_);
  bool eventLogComplete_ GUARDED_BY(mutex_) = true;
  std::vector<LoggedError> errors_ GUARDED_BY(mutex_);
  int32_t totalErrorCount_ GUARDED_BY(mutex_) = 0;
  std::vector<std::shared_ptr<VantageAdImpression>> adLog_ GUARDED_BY(mutex_);
  bool eventLoggingEnabled_ GUARDED_BY(mutex_) = true;
  bool sessionReportsOnCloseEnabled_ GUARDED_BY(mutex_) = false;
  int32_t pageViewCount_ GUARDED_BY(mutex_) = 0;
  platform::String locale_ GUARDED_BY(mutex_);
  platform::String timeZone_ GUARDED_BY(mutex_);
  bool internetAvailable_ GUARDED_BY(mutex_) = true;
  // A write behind is scheduled and has not yet taken its snapshot.
  bool writePending_ GUARDED_BY(mutex_) = false;
  // Ended, or read from an archive: never writes the current-session file.
  bool detached_ GUARDED_BY(mutex_) = false;

  friend struct vantage_session::Shared;  // orders its locks before mutex_
};

}  // namespace ombrix
