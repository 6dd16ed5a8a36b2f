/*
 * Writes a crash log in the protocol-buffers encoding: a short header, then system, application,
 * thread, image, exception and signal messages. Initialisation copies the texts to the heap ahead
 * of time, and an exception may be recorded later, so that the write itself need not allocate.
 * Since an embedded message is preceded by its length, each section function runs once without a
 * file to get its size and again with the file to write. The same sizes decide beforehand which
 * images and threads fit the file's limit. Other threads stay suspended across both passes, so
 * their stacks give the same result twice.
 */
#include "core/CrashReporter/CKCrashLogWriter.h"

#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/CrashReporter/CKCrashFrame.h"
#include "core/CrashReporter/CKCrashImages.h"
#include "core/CrashReporter/CKCrashThreads.h"

namespace ombrix {

namespace {

// Wire types of the protocol-buffers encoding.
constexpr uint32_t kWireVarint = 0;
constexpr uint32_t kWireFixed64 = 1;
constexpr uint32_t kWireLengthDelimited = 2;
constexpr uint32_t kWireFixed32 = 5;

// Field numbers of CrashReport.proto.
namespace field {
// Numbers are counted per message, so the same number stands for different fields on different
// lines. Readers find a field by its number alone; changing one here makes existing logs and
// readers disagree.
constexpr uint32_t kSystemInfo = 1, kApplicationInfo = 2, kThreads = 3, kBinaryImages = 4,
                   kException = 5, kSignal = 6;
constexpr uint32_t kOperatingSystem = 1, kOsVersion = 2, kArchitecture = 3, kTimestamp = 4;
constexpr uint32_t kIdentifier = 1, kVersion = 2;
constexpr uint32_t kThreadNumber = 1, kFrames = 2, kCrashed = 3, kRegisters = 4;
constexpr uint32_t kFramePc = 3;
constexpr uint32_t kRegisterName = 1, kRegisterValue = 2;
constexpr uint32_t kImageBaseAddress = 1, kImageSize = 2, kImageName = 3, kImageUuid = 4;
constexpr uint32_t kExceptionName = 1, kExceptionReason = 2;
constexpr uint32_t kSignalName = 1, kSignalCode = 2, kSignalAddress = 3;
}  // namespace field

// Returns the encoded length with or without a file, which lets the same code serve for sizing and
// for writing.
size_t emit(ckcrash_async_file_t* file, const void* data, size_t length) {
  if (file != nullptr) ckcrash_async_file_write(file, data, length);
  return length;
}

// Seven bits go into each byte, lowest first, with the high bit set while more follow. 300 becomes
// 0xAC 0x02: its low seven bits are 44, plus 0x80, and the rest is 2. A 64-bit value needs at most
// ten bytes.
size_t emitVarint(ckcrash_async_file_t* file, uint64_t value) {
  uint8_t bytes[10];
  size_t n = 0;
  do {
    bytes[n] = static_cast<uint8_t>(value & 0x7f);
    value >>= 7;
    if (value != 0) bytes[n] |= 0x80;
    ++n;
  } while (value != 0);
  return emit(file, bytes, n);
}

// Shifting makes the byte order independent of the host: 0x01020304 at width 4 gives 04 03 02 01.
// The width must not exceed 8.
size_t emitLittleEndian(ckcrash_async_file_t* file, uint64_t value, size_t width) {
  uint8_t bytes[8];
  for (size_t i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return emit(file, bytes, width);
}

// Reads sizeof(T) bytes from an untyped pointer, so the caller must pass the address of an object
// at least that large. The copy also takes the bits of a float or double unchanged when T is an
// integer.
template <class T>
T load(const void* value) {
  T v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

// Copies at most kCKCrashMaxText bytes, not ending inside a UTF-8 sequence.
void copyCut(char* out, std::string_view text) {
  // The destination needs kCKCrashMaxText + 1 bytes. If the first byte left out is a continuation
  // byte, the cut moves back to the start of its character. A three-byte character starting one
  // byte before the limit is thus dropped whole, and the text ends one byte short of the limit.
  size_t length = text.size();
  if (length > kCKCrashMaxText) {
    length = kCKCrashMaxText;
    while (length > 0 && (static_cast<uint8_t>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

// Allocates the full size whatever the text's length, and gives null when memory runs out. It
// belongs to the set-up, since new must not be called from a signal handler.
char* newCutText(std::string_view text) {
  char* copy = new (std::nothrow) char[kCKCrashMaxText + 1];
  if (copy) copyCut(copy, text);
  return copy;
}

void formatNumber(char out[16], int value) {
  char digits[12];
  size_t n = 0;
  // Negating in unsigned arithmetic also works for the smallest int. The longest result,
  // "#-2147483648" with its terminator, takes 13 of the 16 bytes; -6 gives "#-6".
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t i = 0;
  out[i++] = '#';
  if (value < 0) out[i++] = '-';
  while (n > 0) out[i++] = digits[--n];
  out[i] = '\0';
}

struct SignalName {
  int signo;
  const char* name;
};

// Keyed by the host's constants; names the host lacks (SIGEMT, SIGINFO) are left out, and
// SIGIOT, the same number as SIGABRT, comes after it so that SIGABRT is found first.
constexpr SignalName kSignalNames[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},     {SIGIOT, "SIGIOT"},   {SIGFPE, "SIGFPE"},
    {SIGKILL, "SIGKILL"}, {SIGBUS, "SIGBUS"},       {SIGSEGV, "SIGSEGV"}, {SIGSYS, "SIGSYS"},
    {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"}, {SIGURG, "SIGURG"},
    {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"},     {SIGCONT, "SIGCONT"}, {SIGCHLD, "SIGCHLD"},
    {SIGTTIN, "SIGTTIN"}, {SIGTTOU, "SIGTTOU"},     {SIGIO, "SIGIO"},     {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGWINCH, "SIGWINCH"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
};

// Both numbers form the key because codes repeat between signals: ILL_ILLOPC and SEGV_MAPERR are
// both 1.
struct SignalCode {
  int signo;
  int code;
  const char* name;
};

// Keyed by the host's constants (Linux numbers the codes differently); 0 has no host constant.
constexpr SignalCode kSignalCodes[] = {
    {SIGILL, 0, "ILL_NOOP"},
    {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},
    {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},
    {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},
    {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},
    {SIGILL, ILL_ILLADR, "ILL_ILLADR"},
    {SIGILL, ILL_PRVREG, "ILL_PRVREG"},
    {SIGILL, ILL_COPROC, "ILL_COPROC"},
    {SIGILL, ILL_BADSTK, "ILL_BADSTK"},

    {SIGFPE, 0, "FPE_NOOP"},
    {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},
    {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},
    {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},
    {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},
    {SIGFPE, FPE_FLTINV, "FPE_FLTINV"},
    {SIGFPE, FPE_FLTSUB, "FPE_FLTSUB"},
    {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},
    {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},

    {SIGSEGV, 0, "SEGV_NOOP"},
    {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"},
    {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},

    {SIGBUS, 0, "BUS_NOOP"},
    {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},
    {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
    {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},

    {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},
    {SIGTRAP, TRAP_TRACE, "TRAP_TRACE"},
};

// --- Sections. Each writes its fields and returns their size; with no file it only sizes.

template <class Content>
size_t emitMessage(ckcrash_async_file_t* file, uint32_t number, Content content) {
  // The length must be known before the body is written. With no file the content runs once and
  // its length is reused, so nested messages do not multiply the work of a sizing pass. Content
  // has to return the same size on both runs, or the length written would not match the body.
  size_t length = content(nullptr);
  return ckcrash_writer_pack(file, number, CKCRASH_TYPE_MESSAGE, &length) +
         (file != nullptr ? content(file) : length);
}

size_t writeSystemInfo(ckcrash_async_file_t* file, const ckcrash_log_writer_t* writer,
                       uint32_t timestamp) {
  // The packer takes an address and reads four bytes for an enum, hence the 32-bit locals.
  const uint32_t os = CKCrashReportHostOperatingSystem;
  const uint32_t arch = CKCrashReportHostArchitecture;
  return ckcrash_writer_pack(file, field::kOperatingSystem, CKCRASH_TYPE_ENUM, &os) +
         ckcrash_writer_pack(file, field::kOsVersion, CKCRASH_TYPE_STRING, writer->os_version) +
         ckcrash_writer_pack(file, field::kArchitecture, CKCRASH_TYPE_ENUM, &arch) +
         ckcrash_writer_pack(file, field::kTimestamp, CKCRASH_TYPE_UINT32, &timestamp);
}

size_t writeApplicationInfo(ckcrash_async_file_t* file, const ckcrash_log_writer_t* writer) {
  return ckcrash_writer_pack(file, field::kIdentifier, CKCRASH_TYPE_STRING,
                             writer->application_identifier) +
         ckcrash_writer_pack(file, field::kVersion, CKCRASH_TYPE_STRING,
                             writer->application_version);
}

// Where a thread's registers come from: the context is used when set, otherwise the stored state.
// Both may be null, and the thread is then written without frames.
struct ThreadSource {
  uint32_t number;
  bool crashed;
  const ucontext_t* context;            // the crashed thread
  const ckframe_thread_state_t* state;  // the others; null when the thread did not answer
};

// Writes the thread's number, its frames from the innermost outward, the crashed flag and, for the
// crashed thread, its registers. A thread whose cursor cannot be made still gets its number and
// flag.
size_t writeThread(ckcrash_async_file_t* file, const ThreadSource& thread) {
  // Messages go out on the writing pass only, not on the sizing pass.
  const bool speak = file != nullptr;
  size_t size =
      ckcrash_writer_pack(file, field::kThreadNumber, CKCRASH_TYPE_UINT32, &thread.number);

  ckframe_cursor_t cursor;
  int error = thread.context ? ckframe_cursor_init(&cursor, thread.context)
                             : ckframe_cursor_thread_init(&cursor, thread.state);
  if (error != CKFRAME_ESUCCESS) {
    if (speak)
      ckcrash_async_log("[CKCrashReport] An error occured initializing the frame cursor: %s\n",
                        ckframe_strerror(error));
  } else {
    // The cap bounds the time and the log space a very deep or endless recursion can take.
    for (int frames = 0; frames < kCKCrashMaxFrames;) {
      // The first step stands on the registers themselves, so the first pc written is where the
      // thread was stopped; the following ones are return addresses.
      error = ckframe_cursor_next(&cursor);
      if (error != CKFRAME_ESUCCESS) {
        // Running out of frames is the normal end of a walk and is not reported. After any other
        // error, the frames found so far are kept.
        if (error != CKFRAME_ENOFRAME && speak)
          ckcrash_async_log("[CKCrashReport] Terminated stack walking early: %s\n",
                            ckframe_strerror(error));
        break;
      }
      uint64_t pc = 0;
      error = ckframe_get_reg(&cursor, CKFRAME_REG_PC, &pc);
      if (error != CKFRAME_ESUCCESS) {
        if (speak)
          ckcrash_async_log("[CKCrashReport] Could not retrieve frame PC register: %s\n",
                            ckframe_strerror(error));
        continue;
      }
      size += emitMessage(file, field::kFrames, [&](ckcrash_async_file_t* f) {
        return ckcrash_writer_pack(f, field::kFramePc, CKCRASH_TYPE_UINT64, &pc);
      });
      ++frames;
    }
  }

  size += ckcrash_writer_pack(file, field::kCrashed, CKCRASH_TYPE_BOOL, &thread.crashed);
  if (thread.crashed && thread.context) {
    // The walk left the cursor on an outer frame, where just the pc can be read. Starting again
    // puts it back on the first frame, which has every register.
    ckframe_cursor_init(&cursor, thread.context);
    for (int reg = 0; reg < CKFRAME_REG_COUNT; ++reg) {
      uint64_t value = 0;
      error = ckframe_get_reg(&cursor, reg, &value);
      if (error != CKFRAME_ESUCCESS) {
        if (speak)
          ckcrash_async_log("[CKCrashReport] Could not fetch register %i value: %s\n", reg,
                            ckframe_strerror(error));
        // A register that cannot be read is written as 0, so the list keeps its full length.
        value = 0;
      }
      const char* name = ckframe_get_regname(reg);
      size += emitMessage(file, field::kRegisters, [&](ckcrash_async_file_t* f) {
        return ckcrash_writer_pack(f, field::kRegisterName, CKCRASH_TYPE_STRING, name) +
               ckcrash_writer_pack(f, field::kRegisterValue, CKCRASH_TYPE_UINT64, &value);
      });
    }
  }
  return size;
}

size_t writeImage(ckcrash_async_file_t* file, const ckcrash_image_t& image) {
  size_t size =
      ckcrash_writer_pack(file, field::kImageSize, CKCRASH_TYPE_UINT64, &image.size) +
      ckcrash_writer_pack(file, field::kImageBaseAddress, CKCRASH_TYPE_UINT64, &image.base) +
      ckcrash_writer_pack(file, field::kImageName, CKCRASH_TYPE_STRING, image.name);
  // An image without a build id gets no UUID field at all, so a reader can tell it from an id made
  // of zeros.
  if (image.has_uuid) {
    const ckcrash_bytes_t uuid{image.uuid, sizeof image.uuid};
    size += ckcrash_writer_pack(file, field::kImageUuid, CKCRASH_TYPE_BYTES, &uuid);
  }
  return size;
}

size_t writeException(ckcrash_async_file_t* file, const ckcrash_log_writer_t* writer) {
  return ckcrash_writer_pack(file, field::kExceptionName, CKCRASH_TYPE_STRING,
                             writer->uncaught_exception.name) +
         ckcrash_writer_pack(file, field::kExceptionReason, CKCRASH_TYPE_STRING,
                             writer->uncaught_exception.reason);
}

size_t writeSignal(ckcrash_async_file_t* file, const char* name, const char* code,
                   uint64_t address) {
  return ckcrash_writer_pack(file, field::kSignalName, CKCRASH_TYPE_STRING, name) +
         ckcrash_writer_pack(file, field::kSignalCode, CKCRASH_TYPE_STRING, code) +
         ckcrash_writer_pack(file, field::kSignalAddress, CKCRASH_TYPE_UINT64, &address);
}

// The bytes of an embedded message with its tag and length.
size_t framed(uint32_t number, size_t length) {
  // Used for the budget: a thread body of 300 bytes costs 303, one for the tag, two for the length
  // and the body itself.
  return ckcrash_writer_pack(nullptr, number, CKCRASH_TYPE_MESSAGE, &length) + length;
}

}  // namespace

size_t ckcrash_writer_pack(ckcrash_async_file_t* file, uint32_t field, ckcrash_field_type_t type,
                           const void* value) {
  // The type is looked at twice: first for the wire type, which goes into the tag, then for the
  // form of the value. The tag is the field number shifted left by three with the wire type in the
  // low bits, so field 3 as a message gives 26. Value points to the number, to the text itself for
  // a string, to a ckcrash_bytes_t for bytes, and to a size_t length for a message.
  uint32_t wire;
  switch (type) {
    case CKCRASH_TYPE_SFIXED32:
    case CKCRASH_TYPE_FIXED32:
    case CKCRASH_TYPE_FLOAT:
      wire = kWireFixed32;
      break;
    case CKCRASH_TYPE_SFIXED64:
    case CKCRASH_TYPE_FIXED64:
    case CKCRASH_TYPE_DOUBLE:
      wire = kWireFixed64;
      break;
    case CKCRASH_TYPE_STRING:
    case CKCRASH_TYPE_BYTES:
    case CKCRASH_TYPE_MESSAGE:
      wire = kWireLengthDelimited;
      break;
    case CKCRASH_TYPE_INT32:
    case CKCRASH_TYPE_SINT32:
    case CKCRASH_TYPE_INT64:
    case CKCRASH_TYPE_SINT64:
    case CKCRASH_TYPE_UINT32:
    case CKCRASH_TYPE_UINT64:
    case CKCRASH_TYPE_BOOL:
    case CKCRASH_TYPE_ENUM:
      wire = kWireVarint;
      break;
    default:
      ckcrash_async_log("[CKCrashReport] Unhandled field type %d\n", static_cast<int>(type));
      // Without a wire type no tag can be formed, so this stops before a byte of the field is
      // written.
      std::abort();
  }
  // Computed in 64 bits: a field number of 2^29 or more needs more than 32.
  size_t size = emitVarint(file, (static_cast<uint64_t>(field) << 3) | wire);

  switch (type) {
    case CKCRASH_TYPE_INT32:
      // A negative value is sign-extended to ten bytes.
      return size +
             emitVarint(file, static_cast<uint64_t>(static_cast<int64_t>(load<int32_t>(value))));
    case CKCRASH_TYPE_SINT32: {
      const int32_t v = load<int32_t>(value);
      // Zigzag form keeps small negative numbers short: -1 becomes 1, 1 becomes 2 and -3 becomes
      // 5. The right shift gives all ones for a negative value and zero otherwise.
      return size +
             emitVarint(file, (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31));
    }
    case CKCRASH_TYPE_INT64:
      return size + emitVarint(file, static_cast<uint64_t>(load<int64_t>(value)));
    case CKCRASH_TYPE_SINT64: {
      const int64_t v = load<int64_t>(value);
      return size +
             emitVarint(file, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
    }
    case CKCRASH_TYPE_UINT32:
    case CKCRASH_TYPE_ENUM:
      return size + emitVarint(file, load<uint32_t>(value));
    case CKCRASH_TYPE_UINT64:
      return size + emitVarint(file, load<uint64_t>(value));
    case CKCRASH_TYPE_SFIXED32:
    case CKCRASH_TYPE_FIXED32:
    case CKCRASH_TYPE_FLOAT:
      return size + emitLittleEndian(file, load<uint32_t>(value), 4);
    case CKCRASH_TYPE_SFIXED64:
    case CKCRASH_TYPE_FIXED64:
    case CKCRASH_TYPE_DOUBLE:
      return size + emitLittleEndian(file, load<uint64_t>(value), 8);
    case CKCRASH_TYPE_BOOL: {
      // One byte is enough, as 0 and 1 are their own varints.
      const uint8_t byte = load<bool>(value) ? 1 : 0;
      return size + emit(file, &byte, 1);
    }
    case CKCRASH_TYPE_STRING: {
      const char* text = static_cast<const char*>(value);
      // A null text is written as an empty string: the tag and a length of 0.
      const size_t length = text ? std::strlen(text) : 0;
      size += emitVarint(file, length);
      return size + emit(file, text, length);
    }
    case CKCRASH_TYPE_BYTES: {
      const auto* bytes = static_cast<const ckcrash_bytes_t*>(value);
      size += emitVarint(file, bytes->length);
      return size + emit(file, bytes->data, bytes->length);
    }
    case CKCRASH_TYPE_MESSAGE:
      // Writes just the tag and the length; the caller must follow with exactly that many bytes of
      // body.
      return size + emitVarint(file, load<size_t>(value));
  }
  return size;
}

void ckcrash_async_signal_signame(int signo, char out[16]) {
  for (const SignalName& entry : kSignalNames) {
    if (entry.signo == signo) {
      // strncpy adds no terminator when it fills its count, so the last byte is set by hand.
      std::strncpy(out, entry.name, 15);
      out[15] = '\0';
      return;
    }
  }
  ckcrash_async_log(
      "[CKCrashReport] Warning -- unhandled signal number (signo=%d). This is a bug.\n", signo);
  // An unlisted signal still leaves a trace in the log: number 40 is written as "#40".
  formatNumber(out, signo);
}

void ckcrash_async_signal_sigcode(int signo, int code, char out[16]) {
  // A zero code matches the NOOP entries where the signal has one, as for a SIGSEGV sent with
  // kill. SIGABRT has no entries, so an abort, whose code is -6 on Linux, warns and gives "#-6".
  for (const SignalCode& entry : kSignalCodes) {
    if (entry.signo == signo && entry.code == code) {
      std::strncpy(out, entry.name, 15);
      out[15] = '\0';
      return;
    }
  }
  ckcrash_async_log(
      "[CKCrashReport] Warning -- unhandled signal sicode (signo=%d, code=%d). This is a bug.\n",
      signo, code);
  formatNumber(out, code);
}

bool ckcrash_log_writer_init(ckcrash_log_writer_t* writer, std::string_view applicationIdentifier,
                             std::string_view applicationVersion) {
  // Clears has_exception too, so no exception is written until one is recorded.
  std::memset(writer, 0, sizeof *writer);
  utsname name{};
  // If uname fails, the version becomes an empty text and initialisation goes on; a failed
  // allocation makes the result false.
  writer->os_version = newCutText(::uname(&name) == 0 ? name.release : "");
  writer->application_identifier = newCutText(applicationIdentifier);
  writer->application_version = newCutText(applicationVersion);
  return writer->os_version && writer->application_identifier && writer->application_version;
}

void ckcrash_log_writer_set_exception(ckcrash_log_writer_t* writer, std::string_view name,
                                      std::string_view reason) {
  // The first exception recorded is kept; later calls change nothing.
  if (writer->uncaught_exception.has_exception) return;
  copyCut(writer->uncaught_exception.name, name);
  copyCut(writer->uncaught_exception.reason, reason);
  // Set after both texts are copied, since the write reads them only when the flag is up.
  writer->uncaught_exception.has_exception = true;
}

bool ckcrash_log_writer_write(ckcrash_log_writer_t* writer, ckcrash_async_file_t* file,
                              const siginfo_t* info, const ucontext_t* context) {
  uint8_t header[8];
  std::memcpy(header, kCKCrashLogMagic, 7);
  // The version fills the eighth byte, after seven bytes of magic.
  header[7] = kCKCrashLogVersion;
  // Nothing is suspended yet, so returning here needs no resume.
  if (!ckcrash_async_file_write(file, header, sizeof header)) return false;

  uint32_t timestamp = 0;
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) == 0) {
    // Whole seconds, cut to 32 bits; the timestamp stays 0 when the clock cannot be read.
    timestamp = static_cast<uint32_t>(now.tv_sec);
  } else {
    ckcrash_async_log("[CKCrashReport] Failed to fetch timestamp: %s\n",
                      ckcrash_async_strerror(errno));
  }

  // The signal's names are looked up once, so their warnings are written once.
  char signalName[16];
  char signalCode[16];
  ckcrash_async_signal_signame(info->si_signo, signalName);
  ckcrash_async_signal_sigcode(info->si_signo, info->si_code, signalCode);
  // The address is the fault's only for a signal the kernel raised (si_code > 0); for one
  // sent by kill or raise the same field holds the sender's pid and uid.
  const uint64_t address = info->si_code > 0 ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;

  // Threads: the list is process-wide and filled here. Without the capture handler (the
  // reporter not enabled) only the calling thread is written.
  ckcrash_thread_list_t* threads = ckcrash_threads_suspend();
  const int threadCount = threads ? threads->count : 0;
  const int crashedIndex = threads ? threads->crashed : -1;
  auto source = [&](int index) {
    // A negative index stands for the calling thread when there is no list or no crashed entry in
    // it: number 0, marked as crashed, with registers from the signal's context.
    if (index < 0) return ThreadSource{0, true, context, nullptr};
    const bool crashed = index == crashedIndex;
    return ThreadSource{static_cast<uint32_t>(index), crashed, crashed ? context : nullptr,
                        crashed ? nullptr : ckcrash_threads_state(threads, index)};
  };
  const ckcrash_image_list_t* images = ckcrash_images();
  const bool hasException = writer->uncaught_exception.has_exception;

  // Budget: fixed sections, then the crashed thread, then whole images, then whole threads.
  int64_t room = static_cast<int64_t>(file->limit != 0 ? file->limit - file->total : INT64_MAX);
  // The header is already part of file->total. These sections and the crashed thread are taken off
  // without a test, so room can fall below zero, and then no image or further thread fits.
  room -= framed(field::kSystemInfo, writeSystemInfo(nullptr, writer, timestamp));
  room -= framed(field::kApplicationInfo, writeApplicationInfo(nullptr, writer));
  if (hasException) room -= framed(field::kException, writeException(nullptr, writer));
  room -= framed(field::kSignal, writeSignal(nullptr, signalName, signalCode, address));
  room -= framed(field::kThreads, writeThread(nullptr, source(crashedIndex)));

  // The snapshot stops at kCKCrashMaxImages, so each image has a slot here.
  bool imageIncluded[kCKCrashMaxImages];
  int imagesLeftOut = 0;
  for (int i = 0; i < images->count; ++i) {
    const int64_t size = framed(field::kBinaryImages, writeImage(nullptr, images->images[i]));
    // Each image is judged by itself, and a large one does not shut out smaller ones after it.
    // With 500 bytes of room and images of 300, 250 and 150, the first and third go in and 50
    // bytes remain.
    imageIncluded[i] = size <= room;
    if (imageIncluded[i])
      room -= size;
    else
      ++imagesLeftOut;
  }
  bool threadIncluded[kCKCrashMaxThreads];
  int threadsLeftOut = 0;
  for (int i = 0; i < threadCount; ++i) {
    if (i == crashedIndex) {
      // Its size was taken off before the images, so it is not charged again.
      threadIncluded[i] = true;
      continue;
    }
    // Threads get what the images left over, each whole or not at all, so no message is cut in the
    // middle.
    const int64_t size = framed(field::kThreads, writeThread(nullptr, source(i)));
    threadIncluded[i] = size <= room;
    if (threadIncluded[i])
      room -= size;
    else
      ++threadsLeftOut;
  }
  if (imagesLeftOut + threadsLeftOut > 0)
    ckcrash_async_log("[CKCrashReport] Log limit reached: %d threads and %d images left out\n",
                      threadsLeftOut, imagesLeftOut);

  // The writing pass repeats the calls that were sized, with the same timestamp, names and
  // address, so the lengths agree with the budget. Threads go out before images although images
  // were budgeted first; each message carries its own field number, so the order does not matter
  // to a reader.
  emitMessage(file, field::kSystemInfo,
              [&](ckcrash_async_file_t* f) { return writeSystemInfo(f, writer, timestamp); });
  emitMessage(file, field::kApplicationInfo,
              [&](ckcrash_async_file_t* f) { return writeApplicationInfo(f, writer); });
  if (crashedIndex < 0) {
    emitMessage(file, field::kThreads,
                [&](ckcrash_async_file_t* f) { return writeThread(f, source(-1)); });
  }
  for (int i = 0; i < threadCount; ++i) {
    // The choices made above are final: room is not looked at again while writing.
    if (!threadIncluded[i]) continue;
    const ThreadSource thread = source(i);
    emitMessage(file, field::kThreads,
                [&](ckcrash_async_file_t* f) { return writeThread(f, thread); });
  }
  for (int i = 0; i < images->count; ++i) {
    if (!imageIncluded[i]) continue;
    const ckcrash_image_t& image = images->images[i];
    emitMessage(file, field::kBinaryImages,
                [&](ckcrash_async_file_t* f) { return writeImage(f, image); });
  }
  if (hasException) {
    emitMessage(file, field::kException,
                [&](ckcrash_async_file_t* f) { return writeException(f, writer); });
  }
  emitMessage(file, field::kSignal, [&](ckcrash_async_file_t* f) {
    return writeSignal(f, signalName, signalCode, address);
  });

  // Comes after the last section, as the thread states and stacks are read until then.
  if (threads) ckcrash_threads_resume();
  return true;
}

void ckcrash_log_writer_close(ckcrash_log_writer_t* /*writer*/) {}

}  // namespace ombrix
