/*
 * Turns the packed file into drawable images by gluing shared PNG parts, a palette block and an
 * image's data back together. Loading walks the headers once and records where each image's data
 * starts; later methods copy from those offsets without measuring again, so the offsets must match
 * the bytes at all times. Decoded images sit in a table with one slot per pair, and a running
 * pixel count limits how many are kept. Drawing takes a slot's image or decodes one for that call.
 */
#include "game/graphics/ZAD4.h"

#include <algorithm>
#include <cstring>

#include "game/graphics/AnchorCode.h"
#include "platform/gfx/GraphicsContext.h"

namespace ombrix {

namespace {

constexpr uint8_t kZad4PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Length 13 and type of the IHDR chunk; its 13 data bytes and CRC follow in pngData.
constexpr uint8_t kZad4IhdrHead[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
// An IEND chunk has no data, so its CRC is the same in each PNG and can be a constant.
constexpr uint8_t kZad4Iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
constexpr uint8_t kZad4IndexedColour = 3;
// Image header: data length, IHDR CRC, then the sizes and offsets.
constexpr size_t kZad4CrcAt = 2;
constexpr size_t kZad4SizeAt = 6;

void zad4PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

// The object is handed out only once its header has been read in full, so the other methods can
// rely on its offsets.
std::unique_ptr<ZAD4> ZAD4::initWithIData(platform::Data file, int64_t maxCachedPixels) {
  if (file.size() > kMaxFileBytes) return nullptr;
  std::unique_ptr<ZAD4> zad(new ZAD4(std::move(file), maxCachedPixels));
  if (!zad->readHeader()) return nullptr;
  return zad;
}

bool ZAD4::readHeader() {
  const size_t size = file_.size();
  if (size < CNG_HEAD_LENGTH) return false;
  type_ = file_[2];
  shortSize_ = type_ & 1;
  hasOffset_ = type_ & 2;
  imageCount_ = file_[3];
  plteLength_ = read16(5);
  plteCount_ = file_[7];
  // Eight bytes are the data length, the CRC and one-byte sizes. Type 3 adds two for 16-bit sizes
  // and two for offsets, making 12.
  pngHeadLength_ = 8 + (shortSize_ ? 2 : 0) + (hasOffset_ ? 2 : 0);
  plteOffset_ = CNG_HEAD_LENGTH;
  // With 2 palettes of 32 bytes the image headers start at 8 + 64 = 72.
  headOffset_ = plteOffset_ + static_cast<size_t>(plteCount_) * plteLength_;
  // P × L + N × E + ΣD must lie inside the file (all terms are small: no overflow).
  size_t next = headOffset_ + static_cast<size_t>(imageCount_) * pngHeadLength_;
  // Must come before the loop, which reads the data length in each header.
  if (next > size) return false;
  dataOffset_.assign(imageCount_, 0);
  for (int32_t i = 0; i < imageCount_; ++i) {
    dataOffset_[i] = next;
    // Each image starts where the one before ends. Checking the running end every time is what
    // lets pngData copy without a bounds test.
    next += static_cast<size_t>(read16(headerAt(i)));
    if (next > size) return false;
  }
  buffer_.assign(static_cast<size_t>(plteCount_) * imageCount_, nullptr);
  cachedPixels_ = 0;
  return true;
}

// Cached images are left alone, so a caller that changes a palette must drop that palette's
// entries itself, as setPalette does.
bool ZAD4::setFile(platform::Data file) {
  if (file.size() != file_.size()) return false;
  file_ = std::move(file);
  return true;
}

int32_t ZAD4::read16(size_t offset) const {
  if (offset > file_.size() || file_.size() - offset < 2) return 0;
  return (file_[offset] << 8) | file_[offset + 1];
}

int32_t ZAD4::getWidth(int32_t image) const {
  if (image < 0 || image >= imageCount_) return 0;
  const size_t at = headerAt(image) + kZad4SizeAt;
  return shortSize_ ? read16(at) : file_[at];
}

int32_t ZAD4::getHeight(int32_t image) const {
  if (image < 0 || image >= imageCount_) return 0;
  const size_t at = headerAt(image) + kZad4SizeAt;
  return shortSize_ ? read16(at + 2) : file_[at + 1];
}

platform::Data ZAD4::getPalette(int32_t palette) const {
  if (palette < 0 || palette >= plteCount_) return {};
  const auto from = file_.begin() + static_cast<ptrdiff_t>(plteOffset_) +
                    static_cast<ptrdiff_t>(palette) * plteLength_;
  return platform::Data(from, from + plteLength_);
}

platform::Data ZAD4::pngData(int32_t image, int32_t palette) const {
  if (!validIndex(image, palette)) return {};
  const size_t head = headerAt(image);
  const size_t dataLength = static_cast<size_t>(read16(head));
  // The 45 fixed bytes are the signature (8), the IHDR chunk (25) and the IEND chunk (12).
  platform::Data png(45 + static_cast<size_t>(plteLength_) + dataLength);
  uint8_t* p = png.data();
  std::memcpy(p, kZad4PngSignature, 8);
  std::memcpy(p + 8, kZad4IhdrHead, 8);
  zad4PutBE32(p + 16, static_cast<uint32_t>(getWidth(image)));
  zad4PutBE32(p + 20, static_cast<uint32_t>(getHeight(image)));
  p[24] = file_[4];
  p[25] = kZad4IndexedColour;
  p[26] = p[27] = p[28] = 0;
  // The stored CRC covers the IHDR type, sizes, bit depth and the bytes set above, so the chunk is
  // valid only if these are rebuilt exactly as they were when it was computed.
  std::memcpy(p + 29, file_.data() + head + kZad4CrcAt, CRC32_LENGTH);
  p += 33;
  std::memcpy(p, file_.data() + plteOffset_ + static_cast<size_t>(palette) * plteLength_,
              plteLength_);
  p += plteLength_;
  std::memcpy(p, file_.data() + dataOffset_[image], dataLength);
  std::memcpy(p + dataLength, kZad4Iend, sizeof kZad4Iend);
  return png;
}

platform::ImagePtr ZAD4::newPNG(int32_t image, int32_t palette, const DecodeCharge& charge) const {
  if (!validIndex(image, palette)) return nullptr;
  // Multiplied in 64 bits, since two 16-bit sizes can reach 65535 × 65535, beyond int32_t.
  const int64_t pixels = int64_t{getWidth(image)} * getHeight(image);
  if (pixels > kMaxImagePixels) return nullptr;
  // Called before anything is built, so a throw here leaves the cache and its pixel count as they
  // were.
  if (charge) charge(pixels);
  const platform::Data png = pngData(image, palette);
  return platform::Image::decode(png);
}

// An image that would pass the budget is let go and its slot stays empty; nothing older is evicted
// to make room.
void ZAD4::store(size_t at, platform::ImagePtr image) {
  const int64_t pixels = int64_t{image->pixelWidth()} * image->pixelHeight();
  if (cachedPixels_ + pixels > maxCachedPixels_) return;
  cachedPixels_ += pixels;
  buffer_[at] = std::move(image);
}

void ZAD4::drop(size_t at) {
  if (!buffer_[at]) return;
  // Subtracts the same decoded size that store added, which keeps the count equal to what the
  // slots hold.
  cachedPixels_ -= int64_t{buffer_[at]->pixelWidth()} * buffer_[at]->pixelHeight();
  buffer_[at] = nullptr;
}

void ZAD4::buffer(int32_t image, int32_t palette, const DecodeCharge& charge) {
  int32_t firstPalette = palette, lastPalette = palette;
  if (palette == -1) firstPalette = 0, lastPalette = plteCount_ - 1;
  int32_t firstImage = image, lastImage = image;
  // With 10 images, −1 gives 0 to 9 and −3 gives 0 to 7. If the sum falls below 0 the loop does
  // not run.
  if (image < 0) firstImage = 0, lastImage = imageCount_ + image;
  for (int32_t p = std::max(firstPalette, 0); p <= lastPalette && p < plteCount_; ++p) {
    for (int32_t i = firstImage; i <= lastImage && i < imageCount_; ++i) {
      const size_t at = entry(i, p);
      if (buffer_[at]) continue;
      // A pair that fails to decode or does not fit the budget stays empty and is tried again on
      // the next call.
      if (platform::ImagePtr decoded = newPNG(i, p, charge)) store(at, std::move(decoded));
    }
  }
}

void ZAD4::clear(int32_t image, int32_t palette) {
  for (int32_t p = 0; p < plteCount_; ++p) {
    if (palette != -1 && p != palette) continue;
    for (int32_t i = 0; i < imageCount_; ++i)
      if (image == -1 || i == image) drop(entry(i, p));
  }
}

platform::ImagePtr ZAD4::cached(int32_t image, int32_t palette) const {
  return validIndex(image, palette) ? buffer_[entry(image, palette)] : nullptr;
}

bool ZAD4::setPalette(int32_t palette, const platform::Data& plte) {
  if (palette < 0 || palette >= plteCount_) return false;
  // Works on a copy of equal length, so setFile accepts it. A block shorter than the palette
  // leaves the old bytes after it in place.
  platform::Data copy = file_;
  const size_t n = std::min(plte.size(), static_cast<size_t>(plteLength_));
  std::copy_n(plte.begin(), n,
              copy.begin() + static_cast<ptrdiff_t>(plteOffset_) +
                  static_cast<ptrdiff_t>(palette) * plteLength_);
  setFile(std::move(copy));
  for (int32_t i = 0; i < imageCount_; ++i) {
    // The old entry must go first, because buffer skips filled slots; dropping it also frees its
    // pixels for the new image. This decodes images of the palette that were not cached before
    // too.
    clear(i, palette);
    buffer(i, palette);
  }
  return true;
}

int32_t ZAD4::addPalette(const platform::Data& plte) {
  if (plteCount_ >= kMaxPaletteCount || file_.size() + plteLength_ > kMaxFileBytes) return -1;
  platform::Data block(plteLength_, 0);
  std::copy_n(plte.begin(), std::min(plte.size(), block.size()), block.begin());
  platform::Data grown;
  grown.reserve(file_.size() + block.size());
  // The new block goes after the last palette, just before the image headers, so existing palettes
  // keep their indices and positions.
  grown.insert(grown.end(), file_.begin(), file_.begin() + static_cast<ptrdiff_t>(headOffset_));
  grown.insert(grown.end(), block.begin(), block.end());
  grown.insert(grown.end(), file_.begin() + static_cast<ptrdiff_t>(headOffset_), file_.end());
  file_ = std::move(grown);
  // Headers and data have moved by one block: with a 32-byte block, a header start of 40 becomes
  // 72. Every stored offset must move with them.
  headOffset_ += plteLength_;
  for (size_t& offset : dataOffset_) offset += plteLength_;
  std::fill(buffer_.begin(), buffer_.end(), nullptr);
  cachedPixels_ = 0;
  // Slots are grouped by palette, so a new palette needs only one more row of slots at the end.
  buffer_.resize(buffer_.size() + imageCount_, nullptr);
  return plteCount_++;
}

void ZAD4::drawImage(platform::GraphicsContext& context, int32_t index, int32_t palette,
                     int32_t destx, int32_t desty, int32_t anchor, int32_t /*height*/,
                     int32_t imgWidth, int32_t imgHeight, const DecodeCharge& charge) {
  if (!validIndex(index, palette)) return;
  platform::ImagePtr image = buffer_[entry(index, palette)];
  if (!image) image = newPNG(index, palette, charge);  // for this drawing only
  if (!image) return;
  // 64 bits leave room for the offsets and anchor shift when a script passes coordinates near the
  // int32_t limits.
  int64_t x = destx, y = desty;
  if (hasOffset_) {
    const size_t at = headerAt(index) + kZad4SizeAt + (shortSize_ ? 4 : 2);
    // The offsets are signed bytes: 0xFE moves the image 2 pixels left.
    x += static_cast<int8_t>(file_[at]);
    y += static_cast<int8_t>(file_[at + 1]);
  }
  const int32_t ownWidth = getWidth(index);
  const platform::Size size = drawnSize(index, imgWidth, imgHeight);
  const auto w = static_cast<int32_t>(size.width), h = static_cast<int32_t>(size.height);
  // Only x changes here. At x = 10 an image 5 wide gives 7.5, truncated to 7; at x = 1 it gives
  // −1.5, truncated to −1.
  if (anchor == kAnchorTopCenter) {
    // Centred on the image's own width, in floating point, whatever width is drawn.
    x = static_cast<int64_t>(static_cast<double>(x) - 0.5 * ownWidth);
  } else {
    const AnchorShift<int64_t> shift = anchorShift<int64_t>(anchor, w, h);
    x -= shift.dx;
    y -= shift.dy;
  }
  context.drawImage(platform::Rect(static_cast<float>(x), static_cast<float>(y + 1),
                                   static_cast<float>(w), static_cast<float>(h)),
                    *image);
}

}  // namespace ombrix
