/*
 * Arranges for a crash to leave a log on disk and gives a later run access to that log. Enabling
 * fills one process-wide context with the output path and the log writer, then registers a
 * callback that a fatal signal reaches with that context. An uncaught exception joins the same
 * path: its name and reason go into the writer, then a signal is raised. Checking, loading and
 * purging work from the file path alone and do not need the reporter to be enabled.
 */
#include "core/CrashReporter/CKCrashReporter.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "core/CrashReporter/CKCrashAsyncFile.h"
#include "core/CrashReporter/CKCrashImages.h"
#include "core/CrashReporter/CKCrashLogWriter.h"
#include "core/CrashReporter/CKCrashReporterErrors.h"
#include "core/CrashReporter/CKCrashSignalHandler.h"
#include "core/CrashReporter/CKCrashThreads.h"
#include "core/Tracer.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/UncaughtException.h"

namespace ombrix {

namespace {

// What the signal path needs, filled when enabling so that nothing is looked up at crash
// time.
struct HandlerContext {
  // A fixed array, so that the signal path can open the file without building a string. The
  // terminator counts: with a PATH_MAX of 4096 the longest path has 4095 bytes.
  char path[PATH_MAX];
  ckcrash_log_writer_t writer;
};
HandlerContext gContext;

// Guards gShared. It must not be held while createWithBundle() runs, because create() locks it too
// and std::mutex is not recursive.
std::mutex gSharedMutex;
std::shared_ptr<CKCrashReporter> gShared;

// Runs inside the signal handler. O_TRUNC replaces a log still pending from an earlier crash, so
// at most one is kept. When the file cannot be opened it just returns, and the signal handler
// still ends the process.
void writeCrashLog(int /*signo*/, siginfo_t* info, ucontext_t* context, void* data) {
  auto* handler = static_cast<HandlerContext*>(data);
  const int fd = ::open(handler->path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ckcrash_async_log("[CKCrashReport] Could not open the crashlog output file: %s\n",
                      ckcrash_async_strerror(errno));
    return;
  }
  ckcrash_async_file_t file;
  ckcrash_async_file_init(&file, fd, kCKCrashLogLimit);
  ckcrash_log_writer_write(&handler->writer, &file, info, context);
  ckcrash_log_writer_close(&handler->writer);
  ckcrash_async_file_flush(&file);
  ckcrash_async_file_close(&file);
}

// The exception must be stored before the raise: SIGTRAP is among the fatal signals, so
// writeCrashLog runs from it and uses this same writer.
void recordUncaughtException(const platform::Exception& exception) {
  ckcrash_log_writer_set_exception(&gContext.writer, platform::toUtf8(exception.name()),
                                   platform::toUtf8(exception.reason()));
  ::raise(SIGTRAP);
}

platform::Error fileError(int code) {
  return platform::Error(u"NSPOSIXErrorDomain", code, platform::fromUtf8(std::strerror(code)));
}

// The application's own bundle: its identifier and its Info.plist's "CFBundleVersion".
CKCrashReporterBundle mainBundle() {
  const platform::Value version = platform::Bundle::objectForInfoDictionaryKey(u"CFBundleVersion");
  return {platform::bundleIdentifier(),
          version.isString() ? std::optional<platform::String>(version.string()) : std::nullopt};
}

}  // namespace

CKCrashReporter::CKCrashReporter(platform::String applicationIdentifier,
                                 platform::String applicationVersion)
    : applicationIdentifier_(std::move(applicationIdentifier)),
      applicationVersion_(std::move(applicationVersion)) {
  // The identifier has to stay a single path component; a slash would split it into nested
  // folders.
  platform::String folder = applicationIdentifier_;
  for (char16_t& c : folder)
    if (c == u'/') c = u'_';
  crashReportDirectory_ = platform::cachesDirectory() /
                          platform::toUtf8(platform::bundleIdentifier()) / CKCRASH_CACHE_DIR /
                          platform::toUtf8(folder);
}

// The lock is released while the reporter is built, so two threads may each build one. The second
// check keeps whichever was stored first and both callers get that one. If building throws,
// nothing is stored and the next call tries again.
std::shared_ptr<CKCrashReporter> CKCrashReporter::sharedReporter() {
  {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    if (gShared) return gShared;
  }
  std::shared_ptr<CKCrashReporter> made = createWithBundle(mainBundle());
  std::lock_guard<std::mutex> lock(gSharedMutex);
  if (!gShared) gShared = std::move(made);
  return gShared;
}

std::shared_ptr<CKCrashReporter> CKCrashReporter::createWithBundle(
    const CKCrashReporterBundle& bundle) {
  platform::String identifier = bundle.identifier;
  if (identifier.empty()) {
    const char* process = program_invocation_short_name;
    if (process == nullptr || process[0] == '\0')
      throw platform::Exception(CKCrashReporterException,
                                u"Can not determine process identifier or process name");
    platform::consoleLog(platform::format(
        "[CKCrashReporter] Warning -- bundle identifier, using process name %s", process));
    identifier = platform::fromUtf8(process);
  }
  platform::String version;
  if (bundle.version) {
    version = *bundle.version;
  } else {
    platform::consoleLog(u"[CKCrashReporter] Warning -- bundle version unavailable");
  }
  return create(std::move(identifier), std::move(version));
}

// With a shared instance present the arguments are ignored. A new reporter is not stored here;
// sharedReporter() does that.
std::shared_ptr<CKCrashReporter> CKCrashReporter::create(platform::String applicationIdentifier,
                                                         platform::String applicationVersion) {
  {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    if (gShared) return gShared;
  }
  return std::make_shared<CKCrashReporter>(std::move(applicationIdentifier),
                                           std::move(applicationVersion));
}

// Callers that hold the old pointer keep their reporter. A reporter made afterwards starts with
// enabled_ false, yet enabling it raises if the signal handler was registered before, as that
// registration is once per process.
void CKCrashReporter::resetSharedReporterForTesting() {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  gShared.reset();
}

platform::fs::path CKCrashReporter::crashReportPath() const {
  return crashReportDirectory_ / CKCRASH_LIVE_CRASHREPORT;
}

// Everything the callback reads is prepared before the signals are registered, since a crash may
// arrive right after that. enabled_ is set last, so a call that failed does not count as enabled.
bool CKCrashReporter::enableCrashReporter(platform::Error* error) {
  if (enabled_)
    throw platform::Exception(CKCrashReporterException,
                              u"The crash reporter has alread been enabled");
  std::error_code ec;
  // Creates the report folder as well, being the parent of the queue folder. Folders left by an
  // earlier run are no error.
  platform::fs::create_directories(crashReportDirectory_ / CKCRASH_QUEUED_DIR, ec);
  if (!ec) {
    for (const platform::fs::path& folder :
         {crashReportDirectory_, crashReportDirectory_ / CKCRASH_QUEUED_DIR})
      // The user's alone: a crash log holds what the client's memory held.
      platform::fs::permissions(folder, static_cast<platform::fs::perms>(0700), ec);
  }
  if (ec) {
    if (error) *error = fileError(ec.value());
    return false;
  }

  const std::string path = crashReportPath().string();
  // Uses >= because the terminator copied below needs one more byte than size().
  if (path.size() >= sizeof gContext.path) {
    if (error) *error = fileError(ENAMETOOLONG);
    return false;
  }
  std::memcpy(gContext.path, path.c_str(), path.size() + 1);
  if (!ckcrash_log_writer_init(&gContext.writer, platform::toUtf8(applicationIdentifier_),
                               platform::toUtf8(applicationVersion_)) ||
      !ckcrash_images_snapshot() || !ckcrash_threads_install()) {
    // The three steps answer only true or false, so this one code stands for a failure of
    // whichever came first.
    if (error) *error = fileError(ENOMEM);
    return false;
  }

  if (!CKCrashSignalHandler::sharedHandler().registerHandlerWithCallback(writeCrashLog, &gContext,
                                                                         error))
    return false;
  // Comes after the signal registration because recordUncaughtException relies on SIGTRAP reaching
  // the handler.
  platform::setUncaughtExceptionHandler(recordUncaughtException);
  enabled_ = true;
  return true;
}

bool CKCrashReporter::hasPendingCrashReport() const {
  return platform::fileExists(crashReportPath());
}

std::optional<platform::Data> CKCrashReporter::loadPendingCrashReportData(
    platform::Error* error) const {
  // The writer never passes the log limit: a larger file is not a crash log of ours.
  const int fd = ::open(crashReportPath().c_str(), O_RDONLY | O_CLOEXEC);
  int code = 0;
  platform::Data bytes;
  if (fd < 0) {
    code = errno;
  } else {
    // The checks use the open descriptor, not the path, so they apply to the very file that is
    // read.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      code = errno;
    } else if (!S_ISREG(st.st_mode)) {
      code = EISDIR;
    } else if (static_cast<uint64_t>(st.st_size) > kCKCrashLogLimit) {
      code = EFBIG;
    } else {
      bytes.resize(static_cast<size_t>(st.st_size));
      size_t got = 0;
      // read() may return less than asked: a 10000-byte file could arrive as 4096, 4096 and 1808.
      // An interrupted call is repeated. Zero before the end means that the file shrank after
      // fstat and becomes EIO. An empty file skips the loop and yields empty data, not nullopt.
      while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          code = n < 0 ? errno : EIO;
          break;
        }
        got += static_cast<size_t>(n);
      }
    }
    ::close(fd);
  }
  if (code != 0) {
    if (error) *error = fileError(code);
    return std::nullopt;
  }
  return bytes;
}

bool CKCrashReporter::purgePendingCrashReport(platform::Error* error) const {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so purging with nothing pending answers
  // true.
  platform::fs::remove(crashReportPath(), ec);
  if (ec) {
    if (error) *error = fileError(ec.value());
    return false;
  }
  return true;
}

}  // namespace ombrix
