/*
 * Decodes the bytes of a crash log into a CKCrashReport, stopping at the first check that fails.
 * After the 8-byte header, protobuf-c unpacks the rest and create walks the sections in a fixed
 * order: system, application, signal, threads, images and last the optional exception. Failures go
 * through fail, which fills the caller's error and yields null, so a caller gets a complete report
 * or none.
 */
#include "core/CrashReporter/CKCrashReport.h"

#include <cstring>

#include "core/CrashReporter/CKCrashLogWriter.h"
#include "core/CrashReporter/CKCrashReporterErrors.h"
#include "core/CrashReporter/CrashReport.pb-c.h"
#include "core/LocalizedStrings.h"
#include "platform/foundation/Format.h"

namespace ombrix {

namespace {

// protobuf-c keeps an enum field's number as sent, also one the schema does not name; reading
// such a number through the enum type is undefined, so it is read as the int it is stored as.
template <class E>
int32_t enumNumber(const E& field) {
  static_assert(sizeof(E) == sizeof(int32_t));
  int32_t number;
  std::memcpy(&number, &field, sizeof number);
  return number;
}

using Message = Ckcrash__CrashReport;

// Owns the unpacked message, so every return from create, early or not, frees it once. A copy
// would free it a second time. With a null message the destructor does nothing.
struct Unpacked {
  Message* message = nullptr;
  ~Unpacked() {
    if (message) ckcrash__crash_report__free_unpacked(message, nullptr);
  }
};

// The message's text from the string table, the message itself when it has no entry.
platform::String localized(const char* message) {
  const platform::String key = platform::fromUtf8(message);
  return localizedString(key).value_or(key);
}

// The nullptr_t result converts to create's null unique_ptr, so a check can fail in one return
// statement. The lookup comes before the formatting, so the string table is keyed by the text with
// its %d still in it.
template <class... Args>
std::nullptr_t fail(platform::Error* error, const char* message, const Args&... args) {
  if (error)
    *error = platform::Error(CKCrashReporterErrorDomain, CKCrashReporterErrorCrashReportInvalid,
                             platform::format(localized(message), args...));
  return nullptr;
}

platform::String text(const char* utf8) {
  return platform::fromUtf8(utf8);
}

// Writes each byte as two digits, high half first: 0xA7 becomes a7. The reserve fits the 16-byte
// UUIDs that create lets through.
platform::String hexUuid(const ProtobufCBinaryData& uuid) {
  platform::String out;
  out.reserve(32);
  for (size_t i = 0; i < uuid.len; ++i) {
    out.push_back(u"0123456789abcdef"[uuid.data[i] >> 4]);
    out.push_back(u"0123456789abcdef"[uuid.data[i] & 0xf]);
  }
  return out;
}

}  // namespace

std::unique_ptr<CKCrashReport> CKCrashReport::create(const platform::Data& data,
                                                     platform::Error* error) {
  constexpr size_t kHeader = 8;
  // At least one message byte must follow the header, so 9 bytes is the shortest input that goes
  // on. This has to come first, since the next two checks read bytes 0 to 7.
  if (data.size() < kHeader + 1) return fail(error, "Could not decode truncated crash log");
  // Compares 7 bytes, leaving out the terminating zero of the magic array: in the log that place
  // holds the version.
  if (std::memcmp(data.data(), kCKCrashLogMagic, 7) != 0)
    return fail(error, "Could not decode invalid crash log header");
  if (data[7] != kCKCrashLogVersion)
    return fail(error, "Could not decode unsupported crash report version: %d",
                static_cast<int32_t>(data[7]));
  Unpacked unpacked;
  // Input over the limit leaves the message null and so ends in the same error as bytes that
  // protobuf-c cannot decode.
  if (data.size() <= kMaxInput)
    unpacked.message =
        ckcrash__crash_report__unpack(nullptr, data.size() - kHeader, data.data() + kHeader);
  if (unpacked.message == nullptr)
    return fail(error, "An unknown error occured decoding the crash report");
  const Message& m = *unpacked.message;

  // The constructor is private, out of reach of make_unique. A failure further down destroys the
  // half-filled report.
  std::unique_ptr<CKCrashReport> report(new CKCrashReport());

  if (m.system_info == nullptr)
    return fail(error, "Crash report is missing System Information section");
  if (m.system_info->os_version == nullptr)
    return fail(error, "Crash report is missing System Information OS version field");
  std::optional<CKCrashReportSystemInfo::Date> timestamp;
  if (m.system_info->timestamp != 0)
    timestamp = CKCrashReportSystemInfo::Date(std::chrono::seconds(m.system_info->timestamp));
  report->systemInfo_ = std::make_unique<CKCrashReportSystemInfo>(
      enumNumber(m.system_info->operating_system), text(m.system_info->os_version),
      enumNumber(m.system_info->architecture), timestamp);

  if (m.application_info == nullptr)
    return fail(error, "Crash report is missing Application Information section");
  if (m.application_info->identifier == nullptr)
    return fail(error, "Crash report is missing Application Information app identifier field");
  if (m.application_info->version == nullptr)
    return fail(error, "Crash report is missing Application Information app version field");
  report->applicationInfo_ = std::make_unique<CKCrashReportApplicationInfo>(
      text(m.application_info->identifier), text(m.application_info->version));

  if (m.signal == nullptr) return fail(error, "Crash report is missing Signal Information section");
  if (m.signal->name == nullptr) return fail(error, "Crash report is missing signal name field");
  if (m.signal->code == nullptr) return fail(error, "Crash report is missing signal code field");
  report->signalInfo_ = std::make_unique<CKCrashReportSignalInfo>(
      text(m.signal->name), text(m.signal->code), m.signal->address);

  if (m.n_threads == 0) return fail(error, "Crash report is missing thread state information");
  report->threads_.reserve(m.n_threads);
  // Threads, frames and registers keep the log's order. A thread without frames or registers is
  // accepted, but a register without a name rejects the whole report.
  for (size_t i = 0; i < m.n_threads; ++i) {
    const Ckcrash__CrashReport__Thread& thread = *m.threads[i];
    std::vector<CKCrashReportStackFrameInfo> frames;
    frames.reserve(thread.n_frames);
    for (size_t f = 0; f < thread.n_frames; ++f) frames.emplace_back(thread.frames[f]->pc);
    std::vector<CKCrashReportRegisterInfo> registers;
    registers.reserve(thread.n_registers);
    for (size_t r = 0; r < thread.n_registers; ++r) {
      const Ckcrash__CrashReport__Thread__RegisterValue& reg = *thread.registers[r];
      if (reg.name == nullptr) return fail(error, "Missing register name in register value");
      registers.push_back(CKCrashReportRegisterInfo(text(reg.name), reg.value));
    }
    report->threads_.emplace_back(static_cast<int32_t>(thread.thread_number), std::move(frames),
                                  thread.crashed != 0, std::move(registers));
  }

  if (m.n_binary_images == 0)
    return fail(error, "Crash report is missing binary image information");
  report->images_.reserve(m.n_binary_images);
  for (size_t i = 0; i < m.n_binary_images; ++i) {
    const Ckcrash__CrashReport__BinaryImage& image = *m.binary_images[i];
    if (image.name == nullptr) return fail(error, "Missing image name in image record");
    std::optional<platform::String> uuid;
    // A missing or empty UUID is accepted and leaves the optional empty. Any other length than 16,
    // say 8, rejects the report.
    if (image.has_uuid && image.uuid.len != 0) {
      if (image.uuid.len != 16) return fail(error, "Invalid image binary UUID length");
      uuid = hexUuid(image.uuid);
    }
    report->images_.emplace_back(image.base_address, image.size, text(image.name), std::move(uuid));
  }

  // The section may be absent, but once present it needs both texts.
  if (m.exception != nullptr) {
    if (m.exception->name == nullptr)
      return fail(error, "Crash report is missing exception name field");
    if (m.exception->reason == nullptr)
      return fail(error, "Crash report is missing exception reason field");
    report->exceptionInfo_ = std::make_unique<CKCrashReportExceptionInfo>(
        text(m.exception->name), text(m.exception->reason));
  }
  return report;
}

const CKCrashReportBinaryImageInfo* CKCrashReport::imageForAddress(uint64_t address) const {
  for (const CKCrashReportBinaryImageInfo& image : images_) {
    // Testing the offset avoids base + size, which could wrap past 64 bits. The base test must
    // stay first, or an address below the base would wrap the subtraction. With base 0x1000 and
    // size 0x200, 0x11ff has offset 0x1ff and matches; 0x1200 has 0x200 and does not.
    if (image.imageBaseAddress() <= address &&
        address - image.imageBaseAddress() < image.imageSize())
      return &image;
  }
  return nullptr;
}

}  // namespace ombrix
