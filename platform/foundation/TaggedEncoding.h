#pragma once
// The tagged binary encoding: the one serialization of server frames and storage files (and of
// the analytics SDKs' archives, which is why it lives in the platform layer).
// Each value is a one-byte tag and its payload; multi-byte numbers are little-endian.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/Value.h"

namespace platform {

// Where dumpo writes: bytes appended to memory.
class OutputStream {
 public:
  explicit OutputStream(platform::Data& out) : out_(out) {}
  void write(const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    out_.insert(out_.end(), p, p + length);
  }
  void put(uint8_t byte) { out_.push_back(byte); }
  platform::Data& data() { return out_; }

 private:
  platform::Data& out_;
};

// Where loadi reads from: a bounded view of bytes. Reading past the end yields nothing
// and marks the stream as exhausted.
class InputStream {
 public:
  InputStream(const uint8_t* bytes, size_t length)
      : reserveBudget(length), p_(bytes), end_(bytes + length) {}
  explicit InputStream(const platform::Data& data) : InputStream(data.data(), data.size()) {}

  size_t remaining() const { return static_cast<size_t>(end_ - p_); }
  bool read(void* to, size_t length);  // false, and nothing consumed, when too short
  const uint8_t* take(size_t length);  // pointer to length bytes, or nullptr when too short
  bool exhausted() const { return exhausted_; }

  // Bounds nesting so that hostile input cannot exhaust the stack.
  int depth = 0;
  // Told, before each value is made, what it will hold: the value itself and its bytes (a
  // decode into a budget of its caller's, as a script's). It may raise to stop the decode;
  // what it raised passes on, and nothing half made stays.
  class Meter {
   public:
    virtual void making(size_t bytes) = 0;

   protected:
    ~Meter() = default;
  };
  Meter* meter = nullptr;
  void making(size_t bytes) {
    if (meter) meter->making(bytes);
  }
  // Container slots that the decode may still reserve ahead of reading them. Each entry
  // takes at least one byte, so the whole decode shares one budget of the input's length:
  // forged counts at every level of nesting cannot reserve more than the input holds.
  size_t reserveBudget;

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  bool exhausted_ = false;
};

// Containers nested deeper than this are neither written nor read.
inline constexpr int kMaxEncodingDepth = 256;
// Strings, arrays and dictionaries carry 2-byte counts.
inline constexpr size_t kMaxEncodedCount = 65535;

// A value that the format cannot hold (a string, array or dictionary of more than 65535
// entries, data over 4 GiB, nesting deeper than kMaxEncodingDepth) is refused whole with
// a console line: dumpo writes nothing and answers false, dumps answers empty data
// (every encoded value has at least its tag byte, so empty always means refused).
platform::Data dumps(const platform::Value& value);
bool dumpo(OutputStream& out, const platform::Value& value);
// The same, with a refusal's reason ("can't dump 70000 entries, at most 65535 fit") in `why`
// (empty when the value was written) instead of on the console: for a caller that logs it at
// its level, with what the value was.
platform::Data dumps(const platform::Value& value, platform::String& why);

// Decoding is all or nothing: truncated input, an unknown tag, nesting deeper than
// kMaxEncodingDepth or running out of memory yields absent with a console line, never a
// half-filled container or an exception.
platform::Value loads(const platform::Data& bytes);
platform::Value loads(const uint8_t* bytes, size_t length);
platform::Value loadi(InputStream& in);
platform::Value loadi2(InputStream& in, bool nullFlag);

}  // namespace platform
