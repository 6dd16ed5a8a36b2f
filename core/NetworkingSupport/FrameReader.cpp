/*
 * Cuts an incoming byte stream back into length-prefixed payloads and builds the same frames for
 * sending. append() adds to the tail of one buffer, next() moves a read index over it without
 * shifting bytes, and compact() drops the parsed part after a batch.
 */
#include "core/NetworkingSupport/FrameReader.h"

namespace ombrix {

namespace {
// Capacity kept across batches; anything larger was one big frame and is given back.
constexpr size_t kRetainedCapacity = 64 * 1024;
}  // namespace

void FrameReader::append(const uint8_t* bytes, size_t length) {
  if (length) buffer_.insert(buffer_.end(), bytes, bytes + length);
}

FrameReader::Result FrameReader::next(std::span<const uint8_t>& payload) {
  for (;;) {
    const size_t available = buffer_.size() - readIndex_;
    if (available < 4) return Result::NeedMore;
    const uint8_t* p = buffer_.data() + readIndex_;
    const uint32_t length =
        (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    // readIndex_ stays in front of the refused header, so later calls refuse the same frame until
    // clear().
    if (length > kMaxFrameLength) {
      refusedLength_ = length;
      return Result::TooLong;
    }
    if (length == 0) {
      readIndex_ += 4;
      continue;
    }
    // The header is not consumed yet: with 10 bytes buffered and a length of 8, only 6 payload
    // bytes are there, and the next call reads the header again.
    if (available - 4 < length) return Result::NeedMore;
    payload = std::span<const uint8_t>(p + 4, length);
    readIndex_ += 4 + size_t(length);
    return Result::Frame;
  }
}

void FrameReader::compact() {
  if (readIndex_ == 0) return;
  if (readIndex_ >= buffer_.size()) {
    if (buffer_.capacity() > kRetainedCapacity)
      platform::Data().swap(buffer_);
    else
      buffer_.clear();
  } else {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(readIndex_));
  }
  readIndex_ = 0;
}

void FrameReader::clear() {
  platform::Data().swap(buffer_);
  readIndex_ = 0;
  refusedLength_ = 0;
}

platform::Data frameLength(uint32_t length) {
  return {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
}

platform::Data frameBytes(const platform::Data& payload) {
  platform::Data out = frameLength(static_cast<uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace ombrix
