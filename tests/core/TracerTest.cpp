/*
 * Checks what Tracer prints for each level and what it passes on to analytics. A message goes
 * through the level filter, is formatted under a header with file, line and function, and reaches
 * the console; an error is also handed to the analytics client. ConsoleCapture and
 * RecordingVantage observe the two ends and must be alive while the logging happens. Tracer, the
 * reporter and the main-thread mark are shared by the process, so tests put back what they change.
 */
#include "tests/support/TestPrelude.h"

#include "core/Tracer.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/AnalyticsReporter.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RecordingVantage.h"

using namespace ombrix;
using testsupport::ConsoleCapture;
using testsupport::RecordingVantage;

namespace {

// Counts how often it is asked to describe itself, to show when a message is formatted.
struct CountingArg {
  // A pointer, so that the const description() can count and copies of the argument share one
  // counter. The counter must outlive them.
  int* calls;
  platform::String description() const {
    ++*calls;
    return u"arg";
  }
};

}  // namespace

// Debug and info print nothing, yet levels outside the known range still print, as Unknown. The
// file is cut to its last path component, with a trailing slash ignored, so "/dir/sub/" gives
// "sub". Null names print as (null), and a broken UTF-8 byte becomes U+FFFD.
TEST(TracerTest, LineFormatByLevelFileLineAndFunction) {
  struct Case {
    int32_t level;
    const char* file;
    int32_t line;
    const char* function;
    const char* expected;  // nullptr: nothing printed
  };
  const Case cases[] = {
      {kTraceDebug, "/src/core/A.cpp", 1, "f", nullptr},
      {kTraceInfo, "/src/core/A.cpp", 1, "f", nullptr},
      {kTraceWarn, "/home/dev/ombrix/core/Packet.cpp", 42, "handle",
       "WARN Packet.cpp:L42 handle\n\tmsg 7 x"},
      {kTraceError, "core/Net.cpp", 0, "-[Conn open]", "ERROR Net.cpp:L0 -[Conn open]\n\tmsg 7 x"},
      {kTraceWarn, "Plain.cpp", -3, "g", "WARN Plain.cpp:L-3 g\n\tmsg 7 x"},
      {kTraceWarn, "/dir/sub/", 5, "g", "WARN sub:L5 g\n\tmsg 7 x"},
      {4, "/a/B.cpp", 9, "h", "Unknown B.cpp:L9 h\n\tmsg 7 x"},
      {-1, "/a/B.cpp", 9, "h", "Unknown B.cpp:L9 h\n\tmsg 7 x"},
      {kTraceWarn, nullptr, 2147483647, nullptr, "WARN (null):L2147483647 (null)\n\tmsg 7 x"},
      {kTraceWarn, "/a/\xff.cpp", -2147483647 - 1, "f\xc3",
       "WARN \xef\xbf\xbd.cpp:L-2147483648 f\xef\xbf\xbd\n\tmsg 7 x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    ConsoleCapture console;
    Tracer::sharedTracer().output(c.file, c.line, c.function, c.level, "msg %d %@", 7,
                                  platform::String(u"x"));
    if (c.expected) {
      // Comparing the whole list also requires exactly one entry; the header and the indented
      // message count as one line despite the newline between them.
      EXPECT_EQ(console.lines(), std::vector<std::string>{c.expected});
    } else {
      EXPECT_TRUE(console.lines().empty());
    }
  }
}

TEST(TracerTest, DroppedLevelsAreNeverFormatted) {
  ConsoleCapture console;
  int calls = 0;
  OMX_LOG_DEBUG("%@", CountingArg{&calls});
  OMX_LOG_INFO("%@", CountingArg{&calls});
  // No call to description() means the level was tested before the format was expanded, so dropped
  // messages cost no formatting.
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(console.lines().empty());
  OMX_LOG_WARN("%@", CountingArg{&calls});
  // Exactly one call: the text is built once, and the counter is shown to work, which gives the
  // zero above its meaning.
  EXPECT_EQ(calls, 1);
}

TEST(TracerTest, MacrosNameThisFileLineAndFunction) {
  ConsoleCapture console;
  RecordingVantage vantage;
  // The macro call must stay on the very next line. Anything put between the two, even a comment,
  // makes the expected number wrong.
  const int line = __LINE__ + 1;
  OMX_LOG_WARN("value %d", 5);
  ASSERT_EQ(console.lines().size(), 1u);
  // In a gtest body the function is TestBody, not the test's name, so the expected text takes it
  // from __func__ as well.
  EXPECT_EQ(console.lines()[0], "WARN TracerTest.cpp:L" + std::to_string(line) + " " +
                                    std::string(__func__) + "\n\tvalue 5");
  EXPECT_TRUE(vantage.errors().empty()) << "a WARN line stays local";
}

TEST(TracerTest, ErrorLineAlsoReachesAnalyticsAsErrorLog) {
  ConsoleCapture console;
  RecordingVantage vantage;
  // output is called directly here so that file, line and function are fixed and the full text can
  // be compared.
  Tracer::sharedTracer().output("/x/Store.cpp", 12, "save", kTraceError, "failed %@",
                                platform::String(u"disk"));
  const std::string text = "ERROR Store.cpp:L12 save\n\tfailed disk";
  EXPECT_EQ(console.lines(), std::vector<std::string>{text});
  auto errors = vantage.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].name, "ERROR-LOG");
  // Analytics gets the same text as the console, header included, under the fixed name ERROR-LOG.
  EXPECT_EQ(errors[0].message, text);
  EXPECT_FALSE(errors[0].exception);
}

TEST(TracerTest, LogErrorPrintsExceptionFieldsAndPassesItOn) {
  // Outlives both blocks below, so its errors pile up across them; the second block therefore
  // looks at the last one.
  RecordingVantage vantage;
  {
    ConsoleCapture console;
    platform::Dictionary info{{platform::Value(u"k"), platform::Value(1)}};
    platform::Exception ex(u"NSRangeException", u"index 5 beyond bounds", platform::Value(info));
    Tracer::logError(u"notifiyConnectionDelegates", u"SEL:connected", &ex);
    ASSERT_EQ(console.lines().size(), 1u);
    const std::string line = console.lines()[0];
    // The line number belongs to Tracer.cpp and moves with edits there, so only the start and the
    // tail of the line are compared.
    EXPECT_EQ(line.rfind("ERROR Tracer.cpp:L", 0), 0u) << line;
    const std::string expectedMessage =
        "\n\tnotifiyConnectionDelegates, SEL:connected, NSRangeException, index 5 beyond bounds, " +
        platform::toUtf8(platform::Value(info).description());
    EXPECT_EQ(line.substr(line.size() - expectedMessage.size()), expectedMessage);

    auto errors = vantage.errors();
    // One logError call leaves two records in this order: the printed line as ERROR-LOG, then the
    // caller's own name and message with the exception's name and reason.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].name, "ERROR-LOG");
    EXPECT_EQ(errors[0].message, line);
    EXPECT_EQ(errors[1].name, "notifiyConnectionDelegates");
    EXPECT_EQ(errors[1].message, "SEL:connected");
    ASSERT_TRUE(errors[1].exception);
    EXPECT_EQ(errors[1].exception->first, "NSRangeException");
    EXPECT_EQ(errors[1].exception->second, "index 5 beyond bounds");
  }
  {
    ConsoleCapture console;
    Tracer::logError(u"name", u"message", nullptr);
    ASSERT_EQ(console.lines().size(), 1u);
    // Without an exception its name, reason and info each print as (null), so the line always has
    // five fields.
    const std::string tail = "\n\tname, message, (null), (null), (null)";
    const std::string line = console.lines()[0];
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    EXPECT_FALSE(vantage.errors().back().exception);
  }
}

TEST(TracerTest, AnalyticsClientIsResetToDoNothing) {
  {
    // The recorder is in place only within this block; when it is destroyed, the reporter must be
    // left with a client that does nothing.
    RecordingVantage vantage;
    AnalyticsReporter::shared()->startSession(u"ABCDEFGHIJ0123456789");
    EXPECT_EQ(vantage.sessions(), std::vector<std::string>{"ABCDEFGHIJ0123456789"});
  }
  auto client = AnalyticsReporter::shared();
  ConsoleCapture console;
  OMX_LOG_ERROR("nobody records this");  // goes to the do-nothing client without harm
  EXPECT_EQ(console.lines().size(), 1u);
}

TEST(TracerTest, CheckUIThreadRaisesOnlyOffTheMainThread) {
  platform::RunLoop::resetMainForTesting();
  // Makes the test thread the main one; the call below is silent only because of this.
  platform::RunLoop::setMainThisThread();
  ConsoleCapture console;
  EXPECT_NO_THROW(Tracer::sharedTracer().checkUIThread(u"reloadData"));
  EXPECT_TRUE(console.lines().empty());

  std::optional<platform::Exception> raised;
  std::thread([&] {
    // An exception that leaves a thread's function ends the process, so it is caught here and
    // copied out. The join makes the copy complete before the test reads it.
    try {
      Tracer::sharedTracer().checkUIThread(u"reloadData");
    } catch (const platform::Exception& e) {
      raised = e;
    }
  }).join();
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->name(), u"NSInternalInconsistencyException");
  EXPECT_EQ(raised->reason(), u"reloadData should only be invoked in UI thread");
  // The check logs as well as raises, so the misuse shows even if a caller swallows the exception.
  EXPECT_TRUE(console.contains("checkUIThread"));
  // Clears the mark so that later tests do not inherit this thread as main.
  platform::RunLoop::resetMainForTesting();
}
