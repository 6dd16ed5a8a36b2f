#pragma once
// The crash log writer: "ckcrash", the format version and one ckcrash.CrashReport message
// (CrashReport.proto) in the protocol-buffers encoding, packed here field by field so that
// the crash path allocates nothing. Each embedded message is written as its tag and length,
// the length coming from a first pass over the same field writers with no file.
//
// The log never passes the writer's output limit: before anything is written, the sizing
// pass budgets the parts; the system, application, exception and signal sections and the
// crashed thread always fit, then whole images and then whole other threads are left out when
// they would not. So every log decodes.
#include <signal.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/CrashReporter/CKCrashAsyncFile.h"

namespace ombrix {

inline constexpr char kCKCrashLogMagic[] = "ckcrash";
inline constexpr uint8_t kCKCrashLogVersion = 1;
// The output limit of a crash log.
inline constexpr uint64_t kCKCrashLogLimit = 65536;
// Frames written per thread; a deeper stack keeps its innermost frames.
inline constexpr int kCKCrashMaxFrames = 256;
// Texts copied when enabling or recording an exception are cut to this many bytes (at a
// character boundary), so the fixed sections always fit the limit.
inline constexpr size_t kCKCrashMaxText = 2047;

// ckcrash.CrashReport.SystemInfo enumerations. The Linux values extend the log's own: the
// registers and addresses in the log are the host's, so the log says which host it was.
enum CKCrashReportOperatingSystem : uint32_t {
  CKCrashReportOperatingSystemMacOSX = 0,
  CKCrashReportOperatingSystemiPhoneOS = 1,
  CKCrashReportOperatingSystemiPhoneSimulator = 2,
  CKCrashReportOperatingSystemLinux = 3,
};
enum CKCrashReportArchitecture : uint32_t {
  CKCrashReportArchitectureX86_32 = 0,
  CKCrashReportArchitectureX86_64 = 1,
  CKCrashReportArchitectureARM = 2,
  CKCrashReportArchitecturePPC = 3,
  CKCrashReportArchitecturePPC64 = 4,
  CKCrashReportArchitectureARM64 = 5,
};
inline constexpr uint32_t CKCrashReportHostOperatingSystem = CKCrashReportOperatingSystemLinux;
#if defined(__x86_64__)
inline constexpr uint32_t CKCrashReportHostArchitecture = CKCrashReportArchitectureX86_64;
#elif defined(__aarch64__)
inline constexpr uint32_t CKCrashReportHostArchitecture = CKCrashReportArchitectureARM64;
#endif

// Field types of the packer (the protocol-buffers scalar types and embedded messages).
enum ckcrash_field_type_t : int {
  CKCRASH_TYPE_INT32,
  CKCRASH_TYPE_SINT32,
  CKCRASH_TYPE_SFIXED32,
  CKCRASH_TYPE_INT64,
  CKCRASH_TYPE_SINT64,
  CKCRASH_TYPE_SFIXED64,
  CKCRASH_TYPE_UINT32,
  CKCRASH_TYPE_FIXED32,
  CKCRASH_TYPE_UINT64,
  CKCRASH_TYPE_FIXED64,
  CKCRASH_TYPE_FLOAT,
  CKCRASH_TYPE_DOUBLE,
  CKCRASH_TYPE_BOOL,
  CKCRASH_TYPE_ENUM,
  CKCRASH_TYPE_STRING,
  CKCRASH_TYPE_BYTES,
  CKCRASH_TYPE_MESSAGE,
};

// The value of a bytes field.
struct ckcrash_bytes_t {
  const void* data;
  size_t length;
};

// Packs one field: `value` points at the field's C type (int32_t, int64_t, uint32_t,
// uint64_t, float, double, bool; a const char* for a string; a ckcrash_bytes_t for bytes; a
// size_t content length for an embedded message, whose content follows in later calls).
// Returns the bytes encoded; writes them only when a file is given. An unknown type aborts.
size_t ckcrash_writer_pack(ckcrash_async_file_t* file, uint32_t field, ckcrash_field_type_t type,
                           const void* value);

// The name of a signal number ("#%d" when the table has none).
void ckcrash_async_signal_signame(int signo, char out[16]);
// The name of a signal's code ("#%d" when the table has none).
void ckcrash_async_signal_sigcode(int signo, int code, char out[16]);

struct ckcrash_log_writer_t {
  char* os_version;
  char* application_identifier;
  char* application_version;
  struct {
    bool has_exception;
    char name[kCKCrashMaxText + 1];
    char reason[kCKCrashMaxText + 1];
  } uncaught_exception;
};

// Copies the texts (UTF-8) and the host's system version. Not async-signal-safe.
bool ckcrash_log_writer_init(ckcrash_log_writer_t* writer, std::string_view applicationIdentifier,
                             std::string_view applicationVersion);
// Records the uncaught exception (the first one only). Allocates nothing.
void ckcrash_log_writer_set_exception(ckcrash_log_writer_t* writer, std::string_view name,
                                      std::string_view reason);
// Writes the whole log. Async-signal-safe. The other threads are stopped while it runs.
bool ckcrash_log_writer_write(ckcrash_log_writer_t* writer, ckcrash_async_file_t* file,
                              const siginfo_t* info, const ucontext_t* context);
void ckcrash_log_writer_close(ckcrash_log_writer_t* writer);

}  // namespace ombrix
