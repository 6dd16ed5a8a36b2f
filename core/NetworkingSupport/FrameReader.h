#pragma once
// The reading half of the server framing: each frame is a 4-byte big-endian payload length
// followed by that many payload bytes. Bytes are appended as they arrive; next() hands out
// complete payloads in order and skips frames of length 0. Kept apart from the socket so
// that it can be fuzzed and measured on its own.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/foundation/Data.h"

namespace ombrix {

class FrameReader {
 public:
  // No frame the client uses comes near this; a larger declared length is a protocol error
  // and is refused before anything is allocated for it.
  static constexpr uint32_t kMaxFrameLength = 16u * 1024 * 1024;

  enum class Result { Frame, NeedMore, TooLong };

  void append(const uint8_t* bytes, size_t length);

  // Frame: `payload` is the next payload, consumed already and valid until the next
  // append(), compact() or clear(). NeedMore: no complete frame is buffered. TooLong: the
  // next frame declares more than kMaxFrameLength bytes (see refusedLength()); the reader
  // stays in that state.
  Result next(std::span<const uint8_t>& payload);
  uint32_t refusedLength() const { return refusedLength_; }

  // Moves the unparsed bytes to the front of the buffer; an empty buffer lets go of a
  // large allocation.
  void compact();
  void clear();
  size_t unparsedBytes() const { return buffer_.size() - readIndex_; }

 private:
  platform::Data buffer_;
  size_t readIndex_ = 0;
  uint32_t refusedLength_ = 0;
};

// The writing half: the length piece that goes in front of a payload, and a whole frame.
platform::Data frameLength(uint32_t length);
platform::Data frameBytes(const platform::Data& payload);

}  // namespace ombrix
