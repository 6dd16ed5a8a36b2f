// The crash log reader against logs packed by protobuf-c from the schema: each missing part
// gives its own error, and a whole log reads back field by field.
#include "tests/support/TestPrelude.h"

#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/CrashReporter/CKCrashReport.h"
#include "core/CrashReporter/CKCrashReporterErrors.h"
#include "core/CrashReporter/CrashReport.pb-c.h"

namespace {

using namespace ombrix;

// A complete log's message; tests change parts of it before packing.
struct LogFixture {
  // The strings live in writable arrays because protobuf-c string fields are plain char pointers,
  // and the messages below only borrow them. Each array needs room for its text and the closing
  // zero: "SEGV_MAPERR" has 11 characters and fills its 12 bytes exactly.
  char osVersion[8] = "6.1.0";
  char identifier[16] = "com.test.app";
  char version[4] = "139";
  char regName[4] = "rip";
  char imageName[16] = "/usr/bin/app";
  char signalName[8] = "SIGSEGV";
  char signalCode[12] = "SEGV_MAPERR";
  char exceptionName[8] = "Boom";
  char exceptionReason[8] = "because";
  // Sixteen different bytes, so a swapped or dropped byte would show in the hex text that the
  // reading test expects.
  uint8_t uuid[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                      0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

  Ckcrash__CrashReport__SystemInfo system = CKCRASH__CRASH_REPORT__SYSTEM_INFO__INIT;
  Ckcrash__CrashReport__ApplicationInfo application = CKCRASH__CRASH_REPORT__APPLICATION_INFO__INIT;
  Ckcrash__CrashReport__Thread__StackFrame frame = CKCRASH__CRASH_REPORT__THREAD__STACK_FRAME__INIT;
  // A repeated field in protobuf-c is an array of pointers with a separate count. These arrays
  // point into the same fixture, so a copied LogFixture would still refer to the original's
  // messages; build each one in place.
  Ckcrash__CrashReport__Thread__StackFrame* frames[1] = {&frame};
  Ckcrash__CrashReport__Thread__RegisterValue reg =
      CKCRASH__CRASH_REPORT__THREAD__REGISTER_VALUE__INIT;
  Ckcrash__CrashReport__Thread__RegisterValue* regs[1] = {&reg};
  Ckcrash__CrashReport__Thread thread = CKCRASH__CRASH_REPORT__THREAD__INIT;
  Ckcrash__CrashReport__Thread* threads[1] = {&thread};
  Ckcrash__CrashReport__BinaryImage image = CKCRASH__CRASH_REPORT__BINARY_IMAGE__INIT;
  Ckcrash__CrashReport__BinaryImage image2 = CKCRASH__CRASH_REPORT__BINARY_IMAGE__INIT;
  Ckcrash__CrashReport__BinaryImage* images[2] = {&image, &image2};
  Ckcrash__CrashReport__Exception exception = CKCRASH__CRASH_REPORT__EXCEPTION__INIT;
  Ckcrash__CrashReport__Signal signal = CKCRASH__CRASH_REPORT__SIGNAL__INIT;
  // The INIT values set the message descriptors that packing relies on, so every message needs one
  // even when the constructor fills its fields.
  Ckcrash__CrashReport report = CKCRASH__CRASH_REPORT__INIT;

  // Fills every message and links all of them into the report except the exception. A test that
  // wants an exception must set report.exception itself.
  LogFixture() {
    // Optional scalars are packed only when their has_ flag is set; a value without the flag would
    // be silently left out. Strings and nested messages have no flag: a null pointer means absent.
    system.has_operating_system = 1;
    system.operating_system = CKCRASH__CRASH_REPORT__SYSTEM_INFO__OPERATING_SYSTEM__LINUX;
    system.os_version = osVersion;
    system.has_architecture = 1;
    system.architecture = CKCRASH__CRASH_REPORT__SYSTEM_INFO__ARCHITECTURE__X86_64;
    system.has_timestamp = 1;
    system.timestamp = 1700000000;
    application.identifier = identifier;
    application.version = version;
    frame.has_pc = 1;
    frame.pc = 0x401234;
    reg.name = regName;
    reg.has_value = 1;
    reg.value = 0x401234;
    thread.has_thread_number = 1;
    thread.thread_number = 4;
    thread.n_frames = 1;
    thread.frames = frames;
    thread.has_crashed = 1;
    thread.crashed = 1;
    thread.n_registers = 1;
    thread.registers = regs;
    image.has_base_address = image.has_size = 1;
    // The first image covers 0x400000 up to 0x400000 + 0x2000 = 0x402000, which is where image2
    // starts. The two touch without a gap, and the address lookups depend on that.
    image.base_address = 0x400000;
    image.size = 0x2000;
    image.name = imageName;
    image.has_uuid = 1;
    // A length and a borrowed pointer: the sixteen bytes stay in the fixture's own array.
    image.uuid = {sizeof uuid, uuid};
    // This copy must come after image is filled, since image2 takes its size and name from it. The
    // pointers are copied, not the text, so a test can null image2.name and leave image.name
    // alone.
    image2 = image;
    image2.base_address = 0x402000;
    // Clearing the flag is enough to keep the UUID out of the packed image, although the copied
    // length and pointer are still there.
    image2.has_uuid = 0;
    signal.name = signalName;
    signal.code = signalCode;
    signal.has_address = 1;
    // An address with its top bits set shows that all 64 bits survive and that the value is read
    // as unsigned.
    signal.address = 0xffffffff80000000;
    exception.name = exceptionName;
    exception.reason = exceptionReason;
    report.system_info = &system;
    report.application_info = &application;
    report.n_threads = 1;
    report.threads = threads;
    report.n_binary_images = 2;
    report.binary_images = images;
    report.signal = &signal;
  }

  // Builds the log as it lies on disk: seven letters, a version byte of 1, then the packed
  // message. It reads the fixture as it stands, so changes must be made before the call, and a
  // fixture can be changed and packed again.
  platform::Data pack() const {
    platform::Data out = {'c', 'k', 'c', 'r', 'a', 's', 'h', 1};
    const size_t body = ckcrash__crash_report__get_packed_size(&report);
    // The pack call writes without being told the buffer's size, so the buffer must first grow by
    // exactly the size computed from the same report.
    out.resize(8 + body);
    ckcrash__crash_report__pack(&report, out.data() + 8);
    return out;
  }
};

// Turns a decode into one string: the error text, or "decoded" when a report came back. That lets
// a table hold successes beside failures. The domain and code are checked here because all the
// refusals share them and differ only in their text.
std::string failure(const platform::Data& data) {
  platform::Error error;
  const std::unique_ptr<CKCrashReport> report = CKCrashReport::create(data, &error);
  if (report) return "decoded";
  EXPECT_EQ(error.domain(), CKCrashReporterErrorDomain);
  EXPECT_EQ(error.code(), CKCrashReporterErrorCrashReportInvalid);
  return platform::toUtf8(error.localizedDescription());
}

TEST(CrashReportReaderTest, ACompleteLogReadsBack) {
  LogFixture log;
  // The exception is optional and the fixture leaves it unlinked, so it is attached here before
  // packing.
  log.report.exception = &log.exception;
  platform::Error error;
  const std::unique_ptr<CKCrashReport> report = CKCrashReport::create(log.pack(), &error);
  ASSERT_TRUE(report) << platform::toUtf8(error.localizedDescription());
  // The reader hands out the schema's enum numbers: LINUX reads back as 3, and X86_64 below as 1.
  EXPECT_EQ(report->systemInfo().operatingSystem(), 3);
  EXPECT_EQ(report->systemInfo().operatingSystemVersion(), u"6.1.0");
  EXPECT_EQ(report->systemInfo().architecture(), 1);
  EXPECT_EQ(report->systemInfo().timestamp()->time_since_epoch(), std::chrono::seconds(1700000000));
  EXPECT_EQ(report->applicationInfo().applicationIdentifier(), u"com.test.app");
  EXPECT_EQ(report->applicationInfo().applicationVersion(), u"139");
  EXPECT_EQ(report->signalInfo().name(), u"SIGSEGV");
  EXPECT_EQ(report->signalInfo().code(), u"SEGV_MAPERR");
  EXPECT_EQ(report->signalInfo().address(), 0xffffffff80000000u);
  // The size checks are ASSERTs so that a wrong count ends the test before an element is indexed.
  ASSERT_EQ(report->threads().size(), 1u);
  const CKCrashReportThreadInfo& thread = report->threads()[0];
  EXPECT_EQ(thread.threadNumber(), 4);
  EXPECT_TRUE(thread.crashed());
  ASSERT_EQ(thread.stackFrames().size(), 1u);
  EXPECT_EQ(thread.stackFrames()[0].instructionPointer(), 0x401234u);
  ASSERT_EQ(thread.registers().size(), 1u);
  EXPECT_EQ(thread.registers()[0].registerName(), u"rip");
  ASSERT_EQ(report->images().size(), 2u);
  // Each byte becomes two lowercase hex digits without dashes, so 16 bytes give 32 characters.
  EXPECT_EQ(report->images()[0].imageUUID(), u"00112233445566778899aabbccddeeff");
  EXPECT_FALSE(report->images()[1].hasImageUUID());
  ASSERT_TRUE(report->hasExceptionInfo());
  EXPECT_EQ(report->exceptionInfo()->exceptionName(), u"Boom");
  EXPECT_EQ(report->exceptionInfo()->exceptionReason(), u"because");

  // Image ranges are half-open: base + size belongs to the next image.
  EXPECT_EQ(report->imageForAddress(0x400000), &report->images()[0]);
  // The last address inside the first image: 0x400000 + 0x2000 - 1. The comparison is by pointer,
  // so the lookup must return the element held in images() and not a copy.
  EXPECT_EQ(report->imageForAddress(0x401fff), &report->images()[0]);
  EXPECT_EQ(report->imageForAddress(0x402000), &report->images()[1]);
  // The second image ends at 0x402000 + 0x2000 = 0x404000, which is already outside it. The next
  // check takes the address one below the first image.
  EXPECT_EQ(report->imageForAddress(0x404000), nullptr);
  EXPECT_EQ(report->imageForAddress(0x3fffff), nullptr);

  // A zero timestamp is no date.
  log.system.timestamp = 0;
  // Packs the fixture again to pick up the changed timestamp. The field is still present with
  // value 0, so this is not the case of a missing field.
  EXPECT_FALSE(CKCrashReport::create(log.pack())->systemInfo().timestamp().has_value());
}

// Each case spoils one part of an otherwise complete log, so the text that comes back can only be
// about that part.
TEST(CrashReportReaderTest, EachMissingOrBadPartHasItsOwnError) {
  struct Case {
    const char* expected;
    std::function<void(LogFixture&)> change;
  };
  // Half the length of a real UUID. It is declared outside the table because the message borrows
  // the pointer and the bytes must still exist when the log is packed.
  uint8_t shortUuid[8] = {};
  const Case cases[] = {
      {"Crash report is missing System Information section",
       [](LogFixture& l) { l.report.system_info = nullptr; }},
      {"Crash report is missing System Information OS version field",
       [](LogFixture& l) { l.system.os_version = nullptr; }},
      {"Crash report is missing Application Information section",
       [](LogFixture& l) { l.report.application_info = nullptr; }},
      {"Crash report is missing Application Information app identifier field",
       [](LogFixture& l) { l.application.identifier = nullptr; }},
      {"Crash report is missing Application Information app version field",
       [](LogFixture& l) { l.application.version = nullptr; }},
      {"Crash report is missing Signal Information section",
       [](LogFixture& l) { l.report.signal = nullptr; }},
      {"Crash report is missing signal name field", [](LogFixture& l) { l.signal.name = nullptr; }},
      {"Crash report is missing signal code field", [](LogFixture& l) { l.signal.code = nullptr; }},
      {"Crash report is missing thread state information",
       [](LogFixture& l) { l.report.n_threads = 0; }},
      {"Missing register name in register value", [](LogFixture& l) { l.reg.name = nullptr; }},
      {"Crash report is missing binary image information",
       [](LogFixture& l) { l.report.n_binary_images = 0; }},
      {"Missing image name in image record", [](LogFixture& l) { l.image2.name = nullptr; }},
      {"Invalid image binary UUID length",
       [&](LogFixture& l) {
         // has_uuid is still 1 from the constructor, so the eight bytes are packed and the reader
         // gets to see the wrong length.
         l.image.uuid = {sizeof shortUuid, shortUuid};
       }},
      {"Crash report is missing exception name field",
       [](LogFixture& l) {
         // Without this link the exception would not be packed at all, and clearing its name would
         // change nothing.
         l.report.exception = &l.exception;
         l.exception.name = nullptr;
       }},
      {"Crash report is missing exception reason field",
       [](LogFixture& l) {
         // The name stays set, so the missing reason is the only fault.
         l.report.exception = &l.exception;
         l.exception.reason = nullptr;
       }},
      // An empty UUID is no UUID, not an error.
      {"decoded",
       [](LogFixture& l) {
         // The flag stays set, so this is a UUID field that is present with length zero, unlike
         // image2, which has no such field.
         l.image.uuid = {0, nullptr};
       }},
  };
  for (const Case& c : cases) {
    // A new fixture for each case keeps one change from leaking into the next.
    LogFixture log;
    c.change(log);
    EXPECT_EQ(failure(log.pack()), c.expected);
  }
}

TEST(CrashReportReaderTest, TheHeaderIsCheckedBeforeTheMessage) {
  const platform::Data good = LogFixture().pack();
  // Copies the good log and replaces one byte. Offsets 0 to 6 hold the letters and offset 7 the
  // version, so with(7, 2) is a valid log that claims version 2.
  auto with = [&](size_t at, uint8_t byte) {
    platform::Data d = good;
    d[at] = byte;
    return d;
  };
  // The header with no message after it. It is refused as truncated, the same as an empty input.
  const platform::Data eight(good.begin(), good.begin() + 8);
  platform::Data garbage = eight;
  // In a varint a set top bit means another byte follows. All three bytes have it, so the first
  // field tag never ends and the message cannot be parsed.
  garbage.insert(garbage.end(), {0xff, 0xff, 0xff});
  // Concatenated messages merge into one valid message: only the size cap refuses this.
  platform::Data huge = good;
  // Appends only the body, from offset 8, because a second header in the middle would break the
  // parse. The loop stops at the first size above kMaxInput.
  while (huge.size() <= CKCrashReport::kMaxInput)
    huge.insert(huge.end(), good.begin() + 8, good.end());
  const std::pair<platform::Data, std::string> cases[] = {
      {{}, "Could not decode truncated crash log"},
      {eight, "Could not decode truncated crash log"},
      {with(0, 'C'), "Could not decode invalid crash log header"},
      {with(7, 2), "Could not decode unsupported crash report version: 2"},
      {garbage, "An unknown error occured decoding the crash report"},
      {huge, "An unknown error occured decoding the crash report"},
  };
  for (const auto& [data, expected] : cases) EXPECT_EQ(failure(data), expected);
}

}  // namespace
