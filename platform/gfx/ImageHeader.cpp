#include "platform/gfx/ImageHeader.h"

#include <algorithm>
#include <iterator>

namespace platform {

namespace {

// What libpng and zlib hold besides the rows: the inflate window and the structures.
constexpr uint64_t kPngStateBytes = 64 * 1024;

uint64_t rgbaBytes(int width, int height) {
  return uint64_t(width) * uint64_t(height) * 4;
}

}  // namespace

std::optional<ImageHeader> ImageHeader::read(const uint8_t* bytes, size_t size) {
  if (!bytes) return std::nullopt;
  const auto at = [&](size_t i) { return i < size ? uint32_t(bytes[i]) : 0u; };
  const auto big16 = [&](size_t i) { return at(i) << 8 | at(i + 1); };
  const auto big32 = [&](size_t i) { return big16(i) << 16 | big16(i + 2); };
  const auto sized = [](ImageKind kind, uint32_t w, uint32_t h,
                        bool interlaced) -> std::optional<ImageHeader> {
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return std::nullopt;
    return ImageHeader{kind, int(w), int(h), interlaced};
  };
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (size >= 8 && std::equal(std::begin(kPng), std::end(kPng), bytes)) {
    // The signature, then IHDR (13 bytes of data) first of the chunks: its size is all that
    // must be there. A header that ends before its interlace method does not stream.
    if (size < 24 || big32(8) != 13 || at(12) != 'I' || at(13) != 'H' || at(14) != 'D' ||
        at(15) != 'R')
      return std::nullopt;
    return sized(ImageKind::kPng, big32(16), big32(20), size < 29 || at(28) != 0);
  }
  if (size >= 10 && at(0) == 'G' && at(1) == 'I' && at(2) == 'F' && at(3) == '8' &&
      (at(4) == '7' || at(4) == '9') && at(5) == 'a')
    return sized(ImageKind::kGif, at(6) | at(7) << 8, at(8) | at(9) << 8, false);
  if (size >= 4 && at(0) == 0xFF && at(1) == 0xD8) {
    // The segments up to the first frame header, which holds the size.
    size_t i = 2;
    while (i + 9 < size) {
      if (at(i) != 0xFF) return std::nullopt;
      const uint32_t marker = at(i + 1);
      if (marker == 0xFF) {
        ++i;
        continue;
      }
      const bool frame =
          marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) return sized(ImageKind::kJpeg, big16(i + 7), big16(i + 5), false);
      if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
      i += 2 + big16(i + 2);
    }
  }
  return std::nullopt;
}

bool ImageHeader::withinLimits() const {
  return width > 0 && height > 0 && width <= kMaxImageDimension && height <= kMaxImageDimension &&
         int64_t(width) * int64_t(height) <= kMaxImagePixels;
}

uint64_t ImageHeader::bytesToDecode(int madeWidth, int madeHeight) const {
  const uint64_t made = rgbaBytes(madeWidth, madeHeight) * 2;
  if (streams()) {
    // A row of the file as read (four bytes a pixel) and libpng's two rows of up to eight,
    // the column map, and a row of sums (four of eight bytes) of the picture made.
    return made + uint64_t(width) * (4 + 16 + 4) + uint64_t(madeWidth) * 32 + kPngStateBytes;
  }
  // The whole picture decoded, and the bitmap it is drawn down into besides the made one.
  return made + rgbaBytes(width, height) + rgbaBytes(madeWidth, madeHeight);
}

}  // namespace platform
