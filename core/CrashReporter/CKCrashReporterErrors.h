#pragma once
// The crash reporter's error domain and exception name.
#include <cstdint>

namespace ombrix {

inline constexpr const char16_t* CKCrashReporterErrorDomain = u"CKCrashReporterErrorDomain";
inline constexpr const char16_t* CKCrashReporterException = u"CKCrashReporterException";

enum CKCrashReporterError : int32_t {
  CKCrashReporterErrorOperatingSystem = 1,
  CKCrashReporterErrorCrashReportInvalid = 2,
};

}  // namespace ombrix
