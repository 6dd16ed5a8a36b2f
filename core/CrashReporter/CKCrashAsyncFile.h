#pragma once
// Crash-time output: a buffered file writer with an output limit, and one-line messages to
// the standard error. Both run inside a fatal-signal handler, so they use only
// async-signal-safe calls (write, close): no allocation, no locks, no stdio.
//
// The writer is a plain structure that the caller places on its own stack.
#include <cstddef>
#include <cstdint>

namespace ombrix {

inline constexpr size_t kCKCrashAsyncFileBufferSize = 256;

struct ckcrash_async_file_t {
  int fd;
  uint64_t limit;  // 0: none
  uint64_t total;  // bytes accepted so far
  size_t buflen;
  uint8_t buffer[kCKCrashAsyncFileBufferSize];
};

void ckcrash_async_file_init(ckcrash_async_file_t* file, int fd, uint64_t limit);
// Refuses the whole write (false, nothing written) when it would pass the limit.
bool ckcrash_async_file_write(ckcrash_async_file_t* file, const void* data, size_t length);
bool ckcrash_async_file_flush(ckcrash_async_file_t* file);
// Flushes and closes the descriptor.
bool ckcrash_async_file_close(ckcrash_async_file_t* file);

// Writes one message to the standard error, formatted into a 128-byte stack buffer (longer
// output is cut). Understands %s, %d, %i, %u, %x (32-bit), %p and %%.
void ckcrash_async_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Async-signal-safe strerror: the text of the common errno values, else "Unknown error".
const char* ckcrash_async_strerror(int error);

}  // namespace ombrix
