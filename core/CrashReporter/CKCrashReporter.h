#pragma once
// The crash reporter: once enabled, a fatal signal or an uncaught exception leaves a crash
// log, "live_report.ckcrash", in the report folder; the next run finds it there.
//
//   <caches>/<bundle identifier>/crash_reporter_data/<application identifier, "/" -> "_">/
//       live_report.ckcrash      the pending log (CKCrashLogWriter.h)
//       queued_reports/          created, otherwise unused
//
// Porting decisions (Linux): the caches folder is the storage layout's
// <home>/Library/Caches; the uncaught-exception handler is the platform's, which hooks
// std::set_terminate, so an exception that escapes any thread is recorded (its name and
// reason, as the platform reports them) and the process ends through SIGTRAP.
//
// Threads: enable once, on the main thread; the other operations from any one thread.
#include <memory>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/String.h"

namespace ombrix {

inline constexpr const char* CKCRASH_CACHE_DIR = "crash_reporter_data";
inline constexpr const char* CKCRASH_LIVE_CRASHREPORT = "live_report.ckcrash";
inline constexpr const char* CKCRASH_QUEUED_DIR = "queued_reports";

// What the reporter needs of an application bundle.
struct CKCrashReporterBundle {
  platform::String identifier;              // empty: none
  std::optional<platform::String> version;  // the "CFBundleVersion" entry
};

class CKCrashReporter {
 public:
  // The shared instance, made from the main bundle on first use.
  static std::shared_ptr<CKCrashReporter> sharedReporter();
  // Identifier = the bundle's, else the process name; raises CKCrashReporterException when
  // there is neither. Version = the bundle's, else empty.
  static std::shared_ptr<CKCrashReporter> createWithBundle(const CKCrashReporterBundle& bundle);
  // The shared instance when there is one, otherwise a new reporter with these values.
  static std::shared_ptr<CKCrashReporter> create(platform::String applicationIdentifier,
                                                 platform::String applicationVersion);
  // Forgets the shared instance (tests). Signal handlers, once installed, stay.
  static void resetSharedReporterForTesting();

  bool enabled() const { return enabled_; }
  const platform::String& applicationIdentifier() const { return applicationIdentifier_; }
  const platform::String& applicationVersion() const { return applicationVersion_; }
  const platform::fs::path& crashReportDirectory() const { return crashReportDirectory_; }
  platform::fs::path crashReportPath() const;

  // Installs the signal handlers and the uncaught-exception handler. A second call raises
  // CKCrashReporterException; a failure answers false with the error.
  bool enableCrashReporter(platform::Error* error = nullptr);
  bool hasPendingCrashReport() const;
  // The pending log's bytes; nothing with the file error.
  std::optional<platform::Data> loadPendingCrashReportData(platform::Error* error = nullptr) const;
  bool purgePendingCrashReport(platform::Error* error = nullptr) const;

  CKCrashReporter(platform::String applicationIdentifier, platform::String applicationVersion);

 private:
  platform::String applicationIdentifier_;
  platform::String applicationVersion_;
  platform::fs::path crashReportDirectory_;
  bool enabled_ = false;
};

}  // namespace ombrix
