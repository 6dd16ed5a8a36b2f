// Reads arbitrary bytes as a crash log. A log that decodes has threads and images, UUIDs of
// 32 hexadecimal digits, and every image that imageForAddress answers contains the address.
#include <cstdlib>

#include "core/CrashReporter/CKCrashReport.h"
#include "core/CrashReporter/CKCrashReporterErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Error error;
  const std::unique_ptr<ombrix::CKCrashReport> report =
      ombrix::CKCrashReport::create(platform::Data(data, data + size), &error);
  if (!report) {
    if (error.code() != ombrix::CKCrashReporterErrorCrashReportInvalid) std::abort();
    return 0;
  }
  if (report->threads().empty() || report->images().empty()) std::abort();
  for (const auto& image : report->images()) {
    if (image.hasImageUUID() && image.imageUUID()->size() != 32) std::abort();
  }
  for (const auto& thread : report->threads()) {
    for (const auto& frame : thread.stackFrames()) {
      const uint64_t pc = frame.instructionPointer();
      if (const auto* image = report->imageForAddress(pc)) {
        if (pc < image->imageBaseAddress() || pc - image->imageBaseAddress() >= image->imageSize())
          std::abort();
      }
    }
  }
  return 0;
}
