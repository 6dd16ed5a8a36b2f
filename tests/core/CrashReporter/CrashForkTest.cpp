// Crashes in forked children: each child enables the crash reporter and dies by a signal; the
// parent sees the signal and decodes the log the child left.
#include "tests/support/TestPrelude.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/CrashReporter/CKCrashFrame.h"
#include "core/CrashReporter/CKCrashLogWriter.h"
#include "core/CrashReporter/CKCrashReport.h"
#include "core/CrashReporter/CKCrashReporter.h"
#include "core/CrashReporter/CKCrashReporterErrors.h"
#include "core/CrashReporter/CKCrashThreads.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/FileSystem.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

#if defined(__SANITIZE_THREAD__)
// GCC announces the thread sanitizer with a macro and Clang through __has_feature, so both are
// asked.
#define CRASH_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CRASH_TEST_TSAN 1
#endif
#endif
#ifndef CRASH_TEST_TSAN
#define CRASH_TEST_TSAN 0
#endif

namespace {

using namespace ombrix;
namespace fs = std::filesystem;

constexpr const char16_t* kIdentifier = u"com.test/crash";
constexpr const char16_t* kVersion = u"7.1";

// Counts the threads that have reached their parking place. A child must not crash before they are
// all there, or the log would miss them or show half-built stacks.
std::atomic<int> gReady{0};

volatile bool gParked = true;  // never cleared: the child ends by its crash

// pause returns after a signal handler has run, as it does when the reporter asks this thread for
// its registers. The loop puts the thread back to sleep afterwards.
[[gnu::noinline]] void parkForever() {
  while (gParked) ::pause();
}

// Starts a thread that parks; with `answers` false it blocks the capture signal, so it never
// stores its registers.
void startParkedThread(bool answers) {
  std::thread([answers] {
    if (!answers) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, ckcrash_threads_capture_signal());
      // The mask is set before the thread counts itself as ready, so once the waiter goes on the
      // signal is sure to be blocked.
      pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
    gReady.fetch_add(1);
    parkForever();
  }).detach();
}

// Gives up the processor on each turn so the new threads can get to their counting even on a
// single core.
void waitReady(int count) {
  while (gReady.load() < count) sched_yield();
}

// Not instrumented: a sanitizer would report the store instead of letting it fault.
[[gnu::noinline]] __attribute__((no_sanitize("address", "undefined"))) void dereferenceNull(
    int depth) {
  // Each level adds a real frame for the stack walk to find: a depth of 3 gives four frames, with
  // the faulting store in the innermost.
  if (depth > 0) {
    dereferenceNull(depth - 1);
    asm volatile("" ::: "memory");  // keeps the call from becoming a jump
    return;
  }
  // Reading the zero through a volatile hides the null pointer from the compiler, which could
  // otherwise drop the store as undefined.
  volatile uintptr_t zero = 0;
  *reinterpret_cast<volatile int*>(zero) = 1;
}

[[gnu::noinline]] void throwUncaught() {
  throw platform::Exception(u"TestException", u"boom");
}

// Builds a stack of a known depth and counts itself ready only at the bottom, so the crash finds
// it fully grown.
[[gnu::noinline]] void recurseThenPark(int depth) {
  if (depth > 0) {
    recurseThenPark(depth - 1);
    asm volatile("" ::: "memory");
    return;
  }
  gReady.fetch_add(1);
  parkForever();
}

class CrashForkTest : public ::testing::Test {
 protected:
  testsupport::SandboxHome home;  // first: the reporter's folder is under it
  // Never enabled in the parent. It has the same identifier as the child's reporter and so names
  // the same log file, which is all it is used for here.
  CKCrashReporter reporter{kIdentifier, kVersion};

  // Runs body in a child with the reporter enabled; the child's wait status.
  int runChild(const std::function<void()>& body) {
    // Output still in the stdio buffers would be copied into the child and could then be printed
    // twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The fork copies the counter with whatever value it had, and the child starts with none of
      // the parent's threads.
      gReady = 0;
      CKCrashReporter child(kIdentifier, kVersion);
      platform::Error error;
      // The exit codes tell the failures apart: 100 when the reporter could not be enabled, 101
      // when the body came back without dying. _exit also skips the parent's exit handlers, which
      // the child inherited.
      if (!child.enableCrashReporter(&error)) ::_exit(100);
      body();
      ::_exit(101);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
  }

  // An unreadable or missing log becomes empty data, so the decoder reports the error and no
  // separate check is needed.
  platform::Data log() {
    return platform::readFileContents(reporter.crashReportPath()).value_or(platform::Data{});
  }

  // May return null after marking the test as failed, so callers must check the pointer before
  // they use it.
  std::unique_ptr<CKCrashReport> decode() {
    platform::Error error;
    std::unique_ptr<CKCrashReport> report = CKCrashReport::create(log(), &error);
    EXPECT_TRUE(report) << platform::toUtf8(error.localizedDescription());
    return report;
  }
};

// Returns null if no thread is marked as crashed. A second marked thread fails the test, since
// only one can have died.
const CKCrashReportThreadInfo* crashedThread(const CKCrashReport& report) {
  const CKCrashReportThreadInfo* found = nullptr;
  for (const auto& t : report.threads()) {
    if (t.crashed()) {
      EXPECT_EQ(found, nullptr) << "two crashed threads";
      found = &t;
    }
  }
  return found;
}

std::string selfPath() {
  return fs::read_symlink("/proc/self/exe").string();
}

// Each case crashes in its own child and goes through the same checks; the flags in the table say
// which extra parts the log must have.
TEST_F(CrashForkTest, EachKindOfCrashLeavesALogThatDecodes) {
  struct Case {
    const char* name;
    std::function<void()> crash;
    int signal;
    const char* signalName;
    std::string code;
    bool exception;
    bool silentThread;  // also a thread that cannot answer (each costs the bounded wait)
  };
  // A signal that a thread sends to itself has the code SI_TKILL, which is expected as a number
  // after "#" instead of by name. On Linux it is -6, so the text is "#-6".
  const std::string userCode = "#" + std::to_string(SI_TKILL);
  // The exception leaves a noexcept lambda, so std::terminate runs and no handler further up can
  // catch it. That death is expected as a SIGTRAP with the code of a sent signal.
  const Case cases[] = {
      {"null dereference", [] { dereferenceNull(3); }, SIGSEGV, "SIGSEGV", "SEGV_MAPERR", false,
       true},
      {"uncaught exception", [] { []() noexcept { throwUncaught(); }(); }, SIGTRAP, "SIGTRAP",
       userCode, true, false},
      {"abort", [] { std::abort(); }, SIGABRT, "SIGABRT", userCode, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int status = runChild([&] {
      startParkedThread(true);
      if (c.silentThread) startParkedThread(false);
      // Waits for both threads if there is a silent one, so the crash comes after they are parked
      // and masked.
      waitReady(c.silentThread ? 2 : 1);
      c.crash();
    });
    // A child that left through _exit fails here, and the printed status shows with which code.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    const std::unique_ptr<CKCrashReport> report = decode();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->signalInfo().name(), platform::fromUtf8(c.signalName));
    EXPECT_EQ(report->signalInfo().code(), platform::fromUtf8(c.code));
    if (c.signal == SIGSEGV) {
      // The store went to address zero, and the log must give that as the faulting address.
      EXPECT_EQ(report->signalInfo().address(), 0u);
    }
    EXPECT_EQ(report->systemInfo().operatingSystem(), CKCrashReportOperatingSystemLinux);
    EXPECT_EQ(report->systemInfo().architecture(),
              static_cast<int32_t>(CKCrashReportHostArchitecture));
    EXPECT_FALSE(report->systemInfo().operatingSystemVersion().empty());
    EXPECT_TRUE(report->systemInfo().timestamp().has_value());
    EXPECT_EQ(report->applicationInfo().applicationIdentifier(), kIdentifier);
    EXPECT_EQ(report->applicationInfo().applicationVersion(), kVersion);
    ASSERT_EQ(report->hasExceptionInfo(), c.exception);
    if (c.exception) {
      EXPECT_EQ(report->exceptionInfo()->exceptionName(), u"TestException");
      EXPECT_EQ(report->exceptionInfo()->exceptionReason(), u"boom");
    }

    // The crashed thread, with its frames and the registers of the first one; the parked
    // thread that answered has frames, the one that could not answer has none.
    // At least ours: a sanitizer runtime adds threads of its own.
    ASSERT_GE(report->threads().size(), c.silentThread ? 3u : 2u);
    const CKCrashReportThreadInfo* crashed = crashedThread(*report);
    ASSERT_TRUE(crashed);
    ASSERT_FALSE(crashed->stackFrames().empty());
    ASSERT_EQ(crashed->registers().size(), static_cast<size_t>(CKFRAME_REG_COUNT));
    const CKCrashReportRegisterInfo& pc = crashed->registers()[CKFRAME_REG_PC];
    EXPECT_EQ(pc.registerName(), platform::fromUtf8(ckframe_get_regname(CKFRAME_REG_PC)));
    // The walk starts from the saved registers, so the first frame has to be the program counter
    // itself.
    EXPECT_EQ(pc.registerValue(), crashed->stackFrames()[0].instructionPointer());
    int withFrames = 0;
    int withoutFrames = 0;
    for (const auto& t : report->threads()) {
      // Only the crashed thread carries registers. The others are sorted by whether they have
      // frames, which shows if they answered the capture signal.
      if (t.crashed()) continue;
      EXPECT_TRUE(t.registers().empty());
      (t.stackFrames().empty() ? withoutFrames : withFrames) += 1;
    }
    EXPECT_GE(withFrames, 1);
    if (c.silentThread) {
      EXPECT_GE(withoutFrames, 1);
    }

    // The images: the test executable, with its build id, holds the crashing code.
    ASSERT_FALSE(report->images().empty());
    const CKCrashReportBinaryImageInfo* self = nullptr;
    for (const auto& image : report->images())
      if (platform::toUtf8(image.imageName()) == selfPath()) self = &image;
    ASSERT_TRUE(self);
    ASSERT_TRUE(self->hasImageUUID());
    EXPECT_EQ(self->imageUUID()->size(), 32u);
    if (c.signal == SIGSEGV) {
      // The walk went up through the recursion, all inside the executable.
      ASSERT_GE(crashed->stackFrames().size(), 5u);
      // dereferenceNull(3) accounts for the first four frames, depth 0 up to 3, and its caller for
      // the fifth.
      for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(report->imageForAddress(crashed->stackFrames()[i].instructionPointer()), self)
            << "frame " << i;
    }
  }
}

// The shared reporter takes its version from the bundle's "CFBundleVersion", or writes an
// empty one with a warning when the bundle has none.
TEST_F(CrashForkTest, TheSharedReporterWritesTheBundleVersion) {
  // The resource folder is a setting of the whole process, so the old one is kept and put back at
  // the end.
  const fs::path resources = platform::Bundle::resourceDirectory();
  struct Case {
    const char* plistEntry;
    const char16_t* version;
    bool warned;
  } const cases[] = {
      {"<key>CFBundleVersion</key><string>4.2</string>", u"4.2", false},
      {"", u"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plistEntry);
    const fs::path bundle = home.path() / "bundle";
    fs::create_directories(bundle);
    std::ofstream(bundle / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" << c.plistEntry
        << "</dict></plist>";
    platform::Bundle::setResourceDirectory(bundle);
    // The shared reporter is made once and then kept, so it has to be dropped for the new bundle
    // version to be read.
    CKCrashReporter::resetSharedReporterForTesting();
    std::shared_ptr<CKCrashReporter> shared;
    {
      testsupport::ConsoleCapture console;
      // The capture covers only this call, since the warning is expected at the time the reporter
      // is made.
      shared = CKCrashReporter::sharedReporter();
      EXPECT_EQ(console.contains("[CKCrashReporter] Warning -- bundle version unavailable"),
                c.warned);
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Enabled in the child only. Handlers can be registered once in a process, so doing it in
      // the parent would spoil the second case.
      if (!shared->enableCrashReporter()) ::_exit(100);
      std::abort();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    platform::Error error;
    const std::unique_ptr<CKCrashReport> report = CKCrashReport::create(
        platform::readFileContents(shared->crashReportPath()).value_or(platform::Data{}), &error);
    ASSERT_TRUE(report) << platform::toUtf8(error.localizedDescription());
    EXPECT_EQ(report->applicationInfo().applicationVersion(), c.version);
    // Both cases write to the same path, so the log is removed to keep the second case from
    // reading the first one's.
    ASSERT_TRUE(shared->purgePendingCrashReport());
  }
  CKCrashReporter::resetSharedReporterForTesting();
  platform::Bundle::setResourceDirectory(resources);
}

// Reads the log with an independent decoder, so that a mistake shared by the project's own writer
// and reader would still show.
TEST_F(CrashForkTest, ProtocDecodesAWrittenLog) {
  if (std::system("command -v protoc >/dev/null 2>&1") != 0) GTEST_SKIP() << "protoc not installed";
  const int status = runChild([] { dereferenceNull(0); });
  ASSERT_TRUE(WIFSIGNALED(status));
  const platform::Data bytes = log();
  // The message starts after 8 leading bytes, which are cut off before the rest goes to protoc.
  ASSERT_GT(bytes.size(), 8u);
  const fs::path body = home.path() / "body.bin";
  std::ofstream(body, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data() + 8),
             static_cast<std::streamsize>(bytes.size() - 8));
  const std::string command = "protoc --decode_raw < '" + body.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // protoc ends with an error on bytes it cannot parse, so a zero status covers the whole body and
  // not only the strings looked for below.
  EXPECT_EQ(::pclose(pipe), 0);
  // Raw decoding knows no field names and prints numbers, so each of these strings must appear as
  // field 1 of some message.
  EXPECT_NE(out.find("1: \"SIGSEGV\""), std::string::npos) << out;
  EXPECT_NE(out.find("1: \"com.test/crash\""), std::string::npos);
}

TEST_F(CrashForkTest, ALogThatWouldPassTheLimitLeavesOutWholeThreadsAndStillDecodes) {
#if CRASH_TEST_TSAN
  // The thread sanitizer's interceptors have no frame pointers: the parked threads' walks
  // stop there, and the log never reaches the limit.
  GTEST_SKIP() << "needs deep walks of parked threads";
#endif
  // Chosen together with the depth of 300 below so that all the stacks cannot fit in one log.
  // Lowering either may let them fit and defeat the test.
  constexpr int kThreads = 40;
  const int status = runChild([] {
    for (int i = 0; i < kThreads; ++i) std::thread([] { recurseThenPark(300); }).detach();
    waitReady(kThreads);
    dereferenceNull(2);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_LE(log().size(), kCKCrashLogLimit);
  const std::unique_ptr<CKCrashReport> report = decode();
  ASSERT_TRUE(report);
  // There are 41 threads with the crashing one. Fewer must be listed, which proves that some were
  // left out, but more than one, so the writer did not drop all the others.
  EXPECT_LT(report->threads().size(), static_cast<size_t>(kThreads + 1));
  EXPECT_GT(report->threads().size(), 1u);
  const CKCrashReportThreadInfo* crashed = crashedThread(*report);
  ASSERT_TRUE(crashed);
  // dereferenceNull(2) alone makes three frames, so the crashed thread was kept with its stack and
  // not sacrificed to the limit.
  EXPECT_GE(crashed->stackFrames().size(), 3u);
  EXPECT_FALSE(report->images().empty());
  // A deep thread keeps its innermost frames, up to the cap.
  for (const auto& t : report->threads()) {
    if (t.crashed()) continue;
    // A listed thread is never cut short to save space: it has the full cap of frames. This holds
    // only while the recursion is deeper than the cap.
    EXPECT_EQ(t.stackFrames().size(), static_cast<size_t>(kCKCrashMaxFrames));
  }
}

TEST_F(CrashForkTest, EnablingMakesTheFoldersAndASecondEnableRaises) {
  // The slash in the identifier would open another folder level, so it is replaced:
  // "com.test/crash" becomes "com.test_crash".
  EXPECT_EQ(reporter.crashReportDirectory(), platform::cachesDirectory() /
                                                 platform::toUtf8(platform::bundleIdentifier()) /
                                                 "crash_reporter_data" / "com.test_crash");
  EXPECT_EQ(reporter.crashReportPath().filename(), "live_report.ckcrash");
  // runChild has already enabled one reporter in the child, so a second object raises too: the
  // rule holds for the process and not for the object. The child exits with 0 for the expected
  // exception, 1 for a different one and 2 if nothing was thrown.
  const int status = runChild([] {
    CKCrashReporter again(kIdentifier, kVersion);
    try {
      again.enableCrashReporter();
    } catch (const platform::Exception& e) {
      ::_exit(e.name() == CKCrashReporterException &&
                      e.reason() == u"Signal handler has already been registered"
                  ? 0
                  : 1);
    }
    ::_exit(2);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (const fs::path& folder :
       {reporter.crashReportDirectory(), reporter.crashReportDirectory() / "queued_reports"}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // the user's alone
  }
  // The child ended normally, so enabling alone makes the folders but leaves no report behind.
  EXPECT_FALSE(reporter.hasPendingCrashReport());
}

}  // namespace
