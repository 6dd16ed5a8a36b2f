/*
 * Buffers output for a descriptor and formats short diagnostic messages, using stack or caller
 * memory throughout. Writes collect in the 256-byte buffer of the caller's structure and reach the
 * descriptor when the buffer would overflow, on a flush or on close. The structure must be
 * initialised before the first write, and closed at the end so that the buffered tail is not lost.
 * Messages bypass that buffer and go straight to the standard error.
 */
#include "core/CrashReporter/CKCrashAsyncFile.h"

#include <errno.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

namespace ombrix {

namespace {

// Writes everything, repeating a call that a signal interrupted.
bool writeAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      ckcrash_async_log("[CKCrashReport] Error occured writing to crash log: %s\n",
                        ckcrash_async_strerror(errno));
      return false;
    }
    // write may take fewer bytes than it was given, so the loop goes on with the rest.
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Holds one message without a terminating zero; characters past the 128th are dropped.
struct LineBuffer {
  char text[128];
  size_t length = 0;
  void put(char c) {
    if (length < sizeof text) text[length++] = c;
  }
  void put(const char* s) {
    for (; s && *s; ++s) put(*s);
  }
  void putUnsigned(uint64_t value, unsigned base) {
    // Digits come out lowest first and are then put in reverse. A 64-bit value needs at most 20
    // decimal digits, so 24 is enough.
    char digits[24];
    size_t n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value % base];
      value /= base;
    } while (value != 0);
    while (n > 0) put(digits[--n]);
  }
};

}  // namespace

void ckcrash_async_file_init(ckcrash_async_file_t* file, int fd, uint64_t limit) {
  file->fd = fd;
  file->limit = limit;
  file->total = 0;
  file->buflen = 0;
}

bool ckcrash_async_file_write(ckcrash_async_file_t* file, const void* data, size_t length) {
  // Testing length alone first refuses a huge value before it can wrap the sum. With limit 1000
  // and total 990, 10 bytes pass and 11 are refused; a refusal leaves total unchanged, so a later,
  // shorter write can still pass.
  if (file->limit != 0 && (length > file->limit || file->total + length > file->limit))
    return false;
  file->total += length;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // With 250 bytes held, 10 more make 260, so the 250 go out first and the 10 are buffered. A
  // piece over 256 bytes is written directly, after the flush, which keeps the byte order.
  if (file->buflen + length > sizeof file->buffer) {
    if (!ckcrash_async_file_flush(file)) return false;
    if (length > sizeof file->buffer) return writeAll(file->fd, bytes, length);
  }
  std::memcpy(file->buffer + file->buflen, bytes, length);
  file->buflen += length;
  return true;
}

bool ckcrash_async_file_flush(ckcrash_async_file_t* file) {
  if (file->buflen == 0) return true;
  const bool ok = writeAll(file->fd, file->buffer, file->buflen);
  // The buffer is emptied on failure too, so a later flush does not repeat the same bytes.
  file->buflen = 0;
  return ok;
}

bool ckcrash_async_file_close(ckcrash_async_file_t* file) {
  const bool flushed = ckcrash_async_file_flush(file);
  // The descriptor is closed even when the flush failed; the result is true only if both
  // succeeded.
  if (::close(file->fd) != 0) {
    ckcrash_async_log("[CKCrashReport] Error closing file: %s\n", ckcrash_async_strerror(errno));
    return false;
  }
  return flushed;
}

void ckcrash_async_log(const char* format, ...) {
  // Saved because the write below can change errno, which the caller may still want to read.
  const int savedErrno = errno;
  LineBuffer line;
  va_list args;
  va_start(args, format);
  for (const char* p = format; *p; ++p) {
    if (*p != '%' || p[1] == '\0') {
      line.put(*p);
      continue;
    }
    switch (*++p) {
      case 's':
        line.put(va_arg(args, const char*));
        break;
      case 'd':
      case 'i': {
        const int value = va_arg(args, int);
        if (value < 0) line.put('-');
        // The conversion to 64 bits extends the sign, so subtracting from 0 gives the magnitude
        // even for the smallest int: -5 becomes 5.
        line.putUnsigned(value < 0 ? 0 - static_cast<uint64_t>(value) : value, 10);
        break;
      }
      case 'u':
        line.putUnsigned(va_arg(args, unsigned), 10);
        break;
      case 'x':
        line.putUnsigned(va_arg(args, unsigned), 16);
        break;
      case 'p':
        line.put("0x");
        line.putUnsigned(reinterpret_cast<uintptr_t>(va_arg(args, void*)), 16);
        break;
      default:
        // Prints the second character of %%; other unknown letters are printed too and take no
        // argument.
        line.put(*p);
        break;
    }
  }
  va_end(args);
  const char* data = line.text;
  size_t left = line.length;
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data += n;
    left -= static_cast<size_t>(n);
  }
  errno = savedErrno;
}

const char* ckcrash_async_strerror(int error) {
  // strerror may allocate or take the locale lock; these are the errors that open, write,
  // close and the reads here can give.
  struct Text {
    int error;
    const char* text;
  };
  static constexpr Text kTexts[] = {
      {EPERM, "Operation not permitted"},
      {ENOENT, "No such file or directory"},
      {EINTR, "Interrupted system call"},
      {EIO, "Input/output error"},
      {EBADF, "Bad file descriptor"},
      {EAGAIN, "Resource temporarily unavailable"},
      {ENOMEM, "Cannot allocate memory"},
      {EACCES, "Permission denied"},
      {EFAULT, "Bad address"},
      {EEXIST, "File exists"},
      {ENOTDIR, "Not a directory"},
      {EISDIR, "Is a directory"},
      {EINVAL, "Invalid argument"},
      {EMFILE, "Too many open files"},
      {EFBIG, "File too large"},
      {ENOSPC, "No space left on device"},
      {EROFS, "Read-only file system"},
      {EPIPE, "Broken pipe"},
      {ENAMETOOLONG, "File name too long"},
      {ESRCH, "No such process"},
      {ENOSYS, "Function not implemented"},
      {EDQUOT, "Disk quota exceeded"},
  };
  for (const Text& entry : kTexts)
    if (entry.error == error) return entry.text;
  return "Unknown error";
}

}  // namespace ombrix
