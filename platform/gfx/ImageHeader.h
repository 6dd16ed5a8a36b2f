#pragma once
// What a picture file's header says, read before anything is decoded: its kind and its size
// in pixels. Decoding goes by it (nothing beyond the limits is ever allocated), and a caller
// weighs a picture by it (what decoding will hold) before it has the picture.
//
// Threads: any; nothing is shared.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/foundation/Data.h"

namespace platform {

// Decoded and created images are refused beyond these, before anything is allocated.
constexpr int kMaxImageDimension = 8192;
constexpr int64_t kMaxImagePixels = int64_t(16) * 1024 * 1024;

enum class ImageKind { kPng, kJpeg, kGif };

struct ImageHeader {
  ImageKind kind = ImageKind::kPng;
  int width = 0, height = 0;  // both at least 1
  bool interlaced = false;    // a PNG whose rows come in passes (or not known to come in one)

  bool operator==(const ImageHeader&) const = default;

  // From a PNG (its IHDR), GIF (87a or 89a) or JPEG (its first frame header) alone; absent
  // for anything else, a header cut before the size, or a side of 0 or past 31 bits.
  static std::optional<ImageHeader> read(const uint8_t* bytes, size_t size);
  static std::optional<ImageHeader> read(const Data& bytes) {
    return read(bytes.data(), bytes.size());
  }

  // Whether it is within kMaxImageDimension and kMaxImagePixels.
  bool withinLimits() const;
  // Whether a scaled decode reads it a row at a time (a PNG without interlacing): it then
  // holds one row of the file, not the whole picture.
  bool streams() const { return kind == ImageKind::kPng && !interlaced; }
  // The bytes Image::decodeScaled holds while it makes the picture at that size: the picture
  // (four bytes a pixel, twice: its pixels and the image made of them) and the decoder's own,
  // one row of the file and one of sums when it streams, the whole picture decoded otherwise.
  uint64_t bytesToDecode(int width, int height) const;
};

}  // namespace platform
