// The upload of a pending crash log after sign-in: [405, ...] joins the packets waiting for
// the session key, carrying the log deflated, and the log is purged in every case.
#include "tests/support/TestPrelude.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/CrashReporter/CKCrashReporter.h"
#include "core/CrashReporter/OMXCrashReport.h"
#include "core/DataCategories.h"
#include "core/OmbrixAppDelegate.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/FileSystem.h"
#include "tests/core/RoutingFakes.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace ombrix;
using platform::Value;

// Takes a pending log from disk through sendCrashReport and the session gate to the packet that
// would go out. The reporter and the application object are shared by the whole process, so both
// are reset before and after each test, and a fixed device identity makes the packet's fields
// predictable. A test writes the log, sends it, and then calls flushed() to see what was queued.
class CrashUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CKCrashReporter::resetSharedReporterForTesting();
    ombrix::resetOmbrixForTesting();
    platform::DeviceIdentity device;
    device.uniqueIdentifier = u"00112233445566778899aabbccddeeff00112233";
    device.name = u"Test Phone";
    // Must be set before a report is sent, since the identifier and name are expected in the
    // packet.
    platform::DeviceIdentity::setCurrent(device);
    reporter = CKCrashReporter::sharedReporter();
    // The stream in writeLog creates a file but not its folder.
    ASSERT_TRUE(platform::createDirectories(reporter->crashReportDirectory()));
  }
  void TearDown() override {
    ombrix::resetOmbrixForTesting();
    CKCrashReporter::resetSharedReporterForTesting();
    platform::DeviceIdentity::resetForTesting();
  }

  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // whole log is on disk when this returns.
  void writeLog(const platform::Data& bytes) {
    std::ofstream(reporter->crashReportPath(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // Signs in as far as the waiting list goes: flushes it and takes what was queued.
  platform::Array flushed() {
    // The order matters: flushing the gate moves the waiting packets to the send queue, and only
    // then can the outlet drain them.
    ombrix::ombrix().sessionGate().flush();
    routingtest::RecordingOutlet outlet;
    ombrix::ombrix().sendQueue().drainInto(outlet);
    return outlet.packets;
  }

  // Declared before the reporter, so it is set up before SetUp runs and is destroyed after the
  // reporter pointer.
  testsupport::SandboxHome home;
  std::shared_ptr<CKCrashReporter> reporter;
};

TEST_F(CrashUploadTest, APendingLogIsSentOnceDeflatedAndPurged) {
  // The last byte is an unfinished varint, so this is not a decodable message. It is sent all the
  // same: the upload carries the bytes as they are.
  const platform::Data log = {'c', 'k', 'c', 'r', 'a', 's', 'h', 1, 0x0a, 0x00, 0xff};
  writeLog(log);
  ASSERT_TRUE(reporter->hasPendingCrashReport());

  OMXCrashReport::sharedInstance()->sendCrashReport();
  EXPECT_EQ(ombrix::ombrix().sessionGate().waitingCount(), 1);
  // The log is already gone while its packet is still waiting, before anything has been flushed.
  EXPECT_FALSE(reporter->hasPendingCrashReport());
  const platform::Array packets = flushed();
  ASSERT_EQ(packets.size(), 1u);
  const Value& p = packets[0];
  ASSERT_EQ(p.count(), 8u);
  EXPECT_EQ(p[0], Value(405));
  EXPECT_EQ(p[1], Value(platform::bundleIdentifier()));
  EXPECT_EQ(p[2], Value(u"00112233445566778899aabbccddeeff00112233"));
  EXPECT_EQ(p[3], Value(u"Test Phone"));
  EXPECT_EQ(p[4], Value(u"iPhone"));
  EXPECT_EQ(p[5], Value(u"iPhone OS"));
  EXPECT_EQ(p[6], Value(u"3.1.3"));
  ASSERT_TRUE(p[7].isData());
  // Compares the inflated bytes, so the test does not depend on the exact compressed form.
  EXPECT_EQ(newZlibInflate(p[7].data()), log);

  // The next sign-in sends nothing.
  OMXCrashReport::sharedInstance()->sendCrashReport();
  EXPECT_EQ(ombrix::ombrix().sessionGate().waitingCount(), 0);
  EXPECT_TRUE(flushed().empty());
}

TEST_F(CrashUploadTest, AnEmptyLogTravelsAsEmptyData) {
  writeLog({});
  OMXCrashReport::sharedInstance()->sendCrashReport();
  const platform::Array packets = flushed();
  ASSERT_EQ(packets.size(), 1u);
  // The entry is empty data, not a compressed stream of zero bytes.
  EXPECT_EQ(packets[0][7], Value(platform::Data{}));
}

TEST_F(CrashUploadTest, AnUnreadableLogIsDroppedWithAWarning) {
  // A folder where the log should be: it exists but cannot be read as a file.
  ASSERT_TRUE(platform::createDirectories(reporter->crashReportPath()));
  testsupport::ConsoleCapture console;
  OMXCrashReport::sharedInstance()->sendCrashReport();
  EXPECT_TRUE(console.contains("Could not load crash report:"))
      << testing::PrintToString(console.lines());
  // The purge removes the folder too; otherwise the same warning would return at each sign-in.
  EXPECT_FALSE(reporter->hasPendingCrashReport());
  EXPECT_EQ(ombrix::ombrix().sessionGate().waitingCount(), 0);
  EXPECT_TRUE(flushed().empty());
}

// Runs in a child process, so whatever enabling the reporter changes there cannot reach the other
// tests.
TEST_F(CrashUploadTest, InjectingEnablesOnceAndASecondTimeOnlyWarns) {
  // The child inherits a copy of unwritten stdio output; flushing first keeps it from being
  // printed twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    OMXCrashReport::sharedInstance()->injectCrashReport();
    const bool enabled = CKCrashReporter::sharedReporter()->enabled();
    // Capture begins after the first call, so only a warning from the second one counts.
    testsupport::ConsoleCapture console;
    OMXCrashReport::sharedInstance()->injectCrashReport();
    ::_exit(enabled && console.contains("failed to enable crash reporter") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit status to read, so that is ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
