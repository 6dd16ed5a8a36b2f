#pragma once
// A ZAD4 file: a set of indexed-colour images sharing one or more palettes, stored as the
// pieces of PNG files without what all of them have in common. Any (image, palette) pair is
// rebuilt into a whole PNG on demand, decoded by the platform and kept in a cache.
//
// File (big-endian): [0..1] unused, [2] type (bit 0: 16-bit sizes, bit 1: drawing offsets),
// [3] image count N, [4] bit depth, [5..6] palette block length L, [7] palette count P,
// then P blocks of L bytes (complete PNG chunks: PLTE, tRNS), then N image headers of E
// bytes ([0..1] data length D, [2..5] the IHDR's CRC, width, height, signed x and y
// offsets), then the images' data (their IDAT chunks) one after the other.
//
// Outside input: the header and every length are checked when the file is loaded (the
// palettes, headers and data must lie inside the file), and every image and palette index
// is checked where it is used; a bad index reads 0, gives nothing or draws nothing. An image
// whose header claims more than kMaxImagePixels is never decoded, and the caller may be told
// each image's pixels before it is decoded (DecodeCharge), to bound the work of one call.
// Not thread-safe: the script engine's lock serializes its use.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/gfx/Image.h"

namespace platform {
class GraphicsContext;
}

namespace ombrix {

class ZAD4 {
 public:
  static constexpr int32_t CRC32_LENGTH = 4;
  static constexpr int32_t CNG_HEAD_LENGTH = 8;
  // Palettes added at run time stop here, and the file at kMaxFileBytes, so a script that
  // adds colours in a loop cannot grow the process without bound.
  static constexpr int32_t kMaxPaletteCount = 1024;
  static constexpr size_t kMaxFileBytes = size_t{32} << 20;
  // Decoded images the cache keeps, in pixels: a few kilobytes of compressed data can
  // claim hundreds of large images. Pairs beyond it are decoded for each drawing.
  static constexpr int64_t kMaxCachedPixels = int64_t{32} << 20;
  // The largest image decoded (2048 x 2048): its compressed rows can be a few bytes.
  static constexpr int64_t kMaxImagePixels = int64_t{2048} * 2048;

  // Told an image's pixel count before it is decoded; it may throw to stop the work.
  using DecodeCharge = std::function<void(int64_t pixels)>;

  // nullptr when the header, the palettes, the image headers or the data lengths do not
  // fit in the file. The cache's pixel budget can be lowered (tests).
  static std::unique_ptr<ZAD4> initWithIData(platform::Data file,
                                             int64_t maxCachedPixels = kMaxCachedPixels);

  int32_t getImageCount() const { return imageCount_; }
  int32_t paletteCount() const { return plteCount_; }
  int32_t paletteLength() const { return plteLength_; }
  const platform::Data& file() const { return file_; }
  // Takes new bytes of the same layout (a palette rewritten); refuses (false) data of
  // another length, whose offsets would not match.
  bool setFile(platform::Data file);

  // The unsigned big-endian 16-bit number at the offset; 0 outside the file.
  int32_t read16(size_t offset) const;
  // From the image's header; 0 for an index outside 0..N−1.
  int32_t getWidth(int32_t image) const;
  int32_t getHeight(int32_t image) const;
  // The size drawImage draws the image at: a width or height below 0 takes the image's own.
  platform::Size drawnSize(int32_t image, int32_t imgWidth, int32_t imgHeight) const {
    return {static_cast<float>(imgWidth < 0 ? getWidth(image) : imgWidth),
            static_cast<float>(imgHeight < 0 ? getHeight(image) : imgHeight)};
  }
  // A copy of the palette's block; empty for an index outside 0..P−1.
  platform::Data getPalette(int32_t palette) const;

  // The whole PNG of the pair (45 + L + D bytes); empty for a bad index.
  platform::Data pngData(int32_t image, int32_t palette) const;
  // The pair's PNG decoded by the platform (its CRCs checked); nullptr when it does not
  // decode, is larger than kMaxImagePixels or an index is bad.
  platform::ImagePtr newPNG(int32_t image, int32_t palette,
                            const DecodeCharge& charge = nullptr) const;

  // Decodes missing cache entries. Palette −1: every palette; image < 0: images 0 to
  // N + image (−1: all).
  void buffer(int32_t image, int32_t palette, const DecodeCharge& charge = nullptr);
  // Drops cache entries; −1 means every image or every palette.
  void clear(int32_t image, int32_t palette);
  // The cached image of the pair, nullptr when not built (for tests and tools).
  platform::ImagePtr cached(int32_t image, int32_t palette) const;

  // Overwrites the palette's block (at most L bytes are taken) and rebuilds its entries.
  // False for a bad index.
  bool setPalette(int32_t palette, const platform::Data& plte);
  // Appends a palette of L bytes (shorter blocks are padded with zeros, longer ones cut)
  // and answers its index, the old palette count; every decoded image is dropped. −1 when
  // the palette or file limit is reached.
  int32_t addPalette(const platform::Data& plte);

  // Draws the pair with its top left at (x, y + 1) after the offsets and the anchor; the
  // one-row shift is the file format's own. Width and height below 0 take the image's
  // own. `height` is the target's height, which the device flipped its context about;
  // contexts here are y-down, so images are drawn upright without a flip.
  void drawImage(platform::GraphicsContext& context, int32_t index, int32_t palette, int32_t destx,
                 int32_t desty, int32_t anchor, int32_t height, int32_t imgWidth, int32_t imgHeight,
                 const DecodeCharge& charge = nullptr);

 private:
  ZAD4(platform::Data file, int64_t maxCachedPixels)
      : file_(std::move(file)), maxCachedPixels_(maxCachedPixels) {}
  bool readHeader();
  bool validIndex(int32_t image, int32_t palette) const {
    return image >= 0 && image < imageCount_ && palette >= 0 && palette < plteCount_;
  }
  size_t headerAt(int32_t image) const {
    return headOffset_ + static_cast<size_t>(image) * pngHeadLength_;
  }
  size_t entry(int32_t image, int32_t palette) const {
    return static_cast<size_t>(palette) * imageCount_ + image;
  }
  void store(size_t entry, platform::ImagePtr image);
  void drop(size_t entry);

  platform::Data file_;
  int32_t pngHeadLength_ = 0;
  int32_t type_ = 0;
  int32_t shortSize_ = 0;
  int32_t hasOffset_ = 0;
  int32_t imageCount_ = 0;
  int32_t plteCount_ = 0;
  int32_t plteLength_ = 0;
  std::vector<size_t> dataOffset_;
  size_t plteOffset_ = CNG_HEAD_LENGTH;
  size_t headOffset_ = CNG_HEAD_LENGTH;
  std::vector<platform::ImagePtr> buffer_;
  int64_t cachedPixels_ = 0;
  int64_t maxCachedPixels_;
};

}  // namespace ombrix
