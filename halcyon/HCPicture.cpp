#include "halcyon/HCPicture.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/gfx/GraphicsContext.h"

namespace ombrix {

namespace {

// What libpng and zlib hold besides the rows: the inflate window and the structures.
constexpr uint64_t kPngStateBytes = 64 * 1024;
// The most an ancillary chunk (a profile, compressed text) may make libpng allocate.
constexpr png_alloc_size_t kPngChunkBytes = 256 * 1024;

int powerOfTwoNotBelow(int side) {
  int p = 1;
  while (p < side && p < (1 << 30)) p <<= 1;
  return p;
}

// Adds the rows of a picture, in order, into the pixels of a smaller one: each pixel made is
// the mean of the box of pixels that falls in it, weighed by their alpha (so a transparent
// pixel lends the box no colour).
class BoxScaler {
 public:
  BoxScaler(int fromWidth, int fromHeight, int width, int height, uint8_t* out)
      : fromWidth_(fromWidth),
        fromHeight_(fromHeight),
        width_(width),
        height_(height),
        out_(out),
        column_(size_t(fromWidth)),
        columnCount_(size_t(width), 0),
        sums_(size_t(width) * 4, 0) {
    for (int x = 0; x < fromWidth; ++x) {
      column_[size_t(x)] = uint32_t(uint64_t(x) * uint64_t(width) / uint64_t(fromWidth));
      ++columnCount_[column_[size_t(x)]];
    }
  }

  // One row of the picture read (RGBA, not premultiplied), the next in order.
  void addRow(const uint8_t* rgba) {
    const int target = int(uint64_t(row_) * uint64_t(height_) / uint64_t(fromHeight_));
    if (target != target_) flush();
    target_ = target;
    ++rowsInBox_;
    for (int x = 0; x < fromWidth_; ++x) {
      const uint8_t* p = rgba + size_t(x) * 4;
      uint64_t* s = &sums_[size_t(column_[size_t(x)]) * 4];
      const uint64_t a = p[3];
      s[0] += p[0] * a;
      s[1] += p[1] * a;
      s[2] += p[2] * a;
      s[3] += a;
    }
    ++row_;
    if (row_ == fromHeight_) flush();
  }

 private:
  void flush() {
    if (rowsInBox_ == 0 || target_ < 0 || target_ >= height_) return;
    uint8_t* line = out_ + size_t(target_) * size_t(width_) * 4;
    for (int x = 0; x < width_; ++x) {
      uint64_t* s = &sums_[size_t(x) * 4];
      const uint64_t count = uint64_t(columnCount_[size_t(x)]) * uint64_t(rowsInBox_);
      uint8_t* p = line + size_t(x) * 4;
      if (count == 0 || s[3] == 0) {
        std::memset(p, 0, 4);
      } else {
        p[0] = uint8_t(s[0] / s[3]);
        p[1] = uint8_t(s[1] / s[3]);
        p[2] = uint8_t(s[2] / s[3]);
        p[3] = uint8_t(s[3] / count);
      }
      std::fill(s, s + 4, 0);
    }
    rowsInBox_ = 0;
  }

  const int fromWidth_, fromHeight_, width_, height_;
  uint8_t* const out_;
  std::vector<uint32_t> column_;
  std::vector<uint32_t> columnCount_;
  std::vector<uint64_t> sums_;
  int row_ = 0, target_ = -1;
  uint32_t rowsInBox_ = 0;
};

struct PngSource {
  const uint8_t* bytes;
  size_t size;
  size_t at;
};

void pngRead(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->size - source->at) png_error(png, "the file ends early");
  std::memcpy(out, source->bytes + source->at, count);
  source->at += count;
}

void pngWarning(png_structp, png_const_charp) {}

[[noreturn]] void pngError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

// Reads the rows of a PNG without interlacing one at a time into the scaler. No object with a
// destructor lives between the jump's setting and its landing.
bool streamPng(const platform::Data& bytes, const HCPictureFile& file, BoxScaler& scaler,
               std::vector<uint8_t>& row) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngSource source{bytes.data(), bytes.size(), 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_user_limits(png, png_uint_32(file.width), png_uint_32(file.height));
  png_set_chunk_malloc_max(png, kPngChunkBytes);
  png_set_read_fn(png, &source, pngRead);
  png_read_info(png, info);
  if (png_get_image_width(png, info) != png_uint_32(file.width) ||
      png_get_image_height(png, info) != png_uint_32(file.height) ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
    png_error(png, "not the picture its header says");
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != row.size()) png_error(png, "unexpected row size");
  for (int y = 0; y < file.height; ++y) {
    png_read_row(png, row.data(), nullptr);
    scaler.addRow(row.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::optional<HCPictureFile> HCPictureFile::read(const platform::Data& bytes) {
  const auto at = [&](size_t i) { return i < bytes.size() ? uint32_t(bytes[i]) : 0u; };
  const auto big16 = [&](size_t i) { return at(i) << 8 | at(i + 1); };
  const auto big32 = [&](size_t i) { return big16(i) << 16 | big16(i + 2); };
  const auto sized = [](uint32_t w, uint32_t h, bool streams) -> std::optional<HCPictureFile> {
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return std::nullopt;
    return HCPictureFile{int(w), int(h), streams};
  };
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() >= 24 && std::equal(std::begin(kPng), std::end(kPng), bytes.begin()))
    return sized(big32(16), big32(20), bytes.size() >= 29 && at(28) == 0);
  if (bytes.size() >= 10 && at(0) == 'G' && at(1) == 'I' && at(2) == 'F')
    return sized(at(6) | at(7) << 8, at(8) | at(9) << 8, false);
  if (bytes.size() >= 4 && at(0) == 0xFF && at(1) == 0xD8) {
    // The segments up to the first frame header, which holds the size.
    size_t i = 2;
    while (i + 9 < bytes.size()) {
      if (at(i) != 0xFF) return std::nullopt;
      const uint32_t marker = at(i + 1);
      if (marker == 0xFF) {
        ++i;
        continue;
      }
      const bool frame =
          marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) return sized(big16(i + 7), big16(i + 5), false);
      if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
      i += 2 + big16(i + 2);
    }
  }
  return std::nullopt;
}

std::pair<int, int> HCPictureFile::sizeFor(int drawnWidth, int drawnHeight) const {
  return {std::min(width, powerOfTwoNotBelow(std::max(drawnWidth, 1))),
          std::min(height, powerOfTwoNotBelow(std::max(drawnHeight, 1)))};
}

uint64_t HCPictureFile::bytesToMake(int madeWidth, int madeHeight) const {
  const uint64_t made = bytesKept(madeWidth, madeHeight) * 2;
  if (streams) {
    // A row of the file as read (four bytes a pixel) and libpng's two rows of up to eight,
    // the column map, and a row of sums (four of eight bytes) of the picture made.
    return made + uint64_t(width) * (4 + 16 + 4) + uint64_t(madeWidth) * 32 + kPngStateBytes;
  }
  // The whole picture decoded, and the bitmap it is drawn down into besides the made one.
  return made + bytesKept(width, height) + bytesKept(madeWidth, madeHeight);
}

std::shared_ptr<platform::Image> HCMakePicture(const platform::Data& bytes,
                                               const HCPictureFile& file, int width, int height) {
  width = std::clamp(width, 1, file.width);
  height = std::clamp(height, 1, file.height);
  if (file.streams) {
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4, 0);
    std::vector<uint8_t> row(size_t(file.width) * 4);
    BoxScaler scaler(file.width, file.height, width, height, out.data());
    if (!streamPng(bytes, file, scaler, row)) return nullptr;
    return platform::Image::fromRGBA(width, height, out.data());
  }
  std::shared_ptr<platform::Image> whole = platform::Image::decode(bytes);
  if (!whole || whole->pixelWidth() != file.width || whole->pixelHeight() != file.height)
    return nullptr;
  if (width == file.width && height == file.height) return whole;
  auto bitmap = platform::BitmapContext::create(platform::Size{float(width), float(height)});
  if (!bitmap) return nullptr;
  bitmap->drawImage(platform::Rect(0, 0, float(width), float(height)), *whole);
  whole.reset();
  return bitmap->makeImage();
}

}  // namespace ombrix
