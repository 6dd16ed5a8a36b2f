// Image codecs: JPEG through libjpeg-turbo; PNG read a row at a time through libpng (whole
// PNGs are cairo's); GIF reading and JPEG writing through stb_image
// and stb_image_write, compiled here once (static, so nothing clashes with another copy in
// the process). stb_image's own JPEG reader is left out: it overruns its Huffman tables on
// hostile input.
#include "platform/gfx/ImageCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>

#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 8192
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wall"
#pragma clang diagnostic ignored "-Wextra"
#pragma clang diagnostic ignored "-Wunused-function"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace platform::codec {

namespace {

// libjpeg reports errors by longjmp out of its calls: nothing with a destructor may live in
// the frame that calls setjmp, so this part is plain C.
struct JpegErrors {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

[[noreturn]] void jpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void jpegMessage(j_common_ptr cinfo, int level) {
  // A file that ends early is a broken file, not a picture with a grey bottom.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpegFail(cinfo);
}

void jpegSilent(j_common_ptr) {}

// Progressive files can ask for endless scans; a real picture needs a handful.
void jpegProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > 100) jpegFail(cinfo);
}

// On success *out is a malloc'ed RGBA buffer of *w x *h pixels.
bool decodeJpegC(const uint8_t* bytes, size_t size, int maxDimension, int64_t maxPixels, int* w,
                 int* h, uint8_t** out) {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  jpeg_progress_mgr progress;
  uint8_t* volatile pixels = nullptr;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jpegFail;
  errors.pub.emit_message = jpegMessage;
  errors.pub.output_message = jpegSilent;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(pixels);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = jpegProgress;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
    jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
  const int64_t width = cinfo.image_width, height = cinfo.image_height;
  if (width <= 0 || height <= 0 || width > maxDimension || height > maxDimension ||
      width * height > maxPixels)
    jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 4 || int64_t(cinfo.output_width) != width ||
      int64_t(cinfo.output_height) != height)
    jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
  pixels = static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(height) * 4));
  if (!pixels) jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels + size_t(cinfo.output_scanline) * size_t(width) * 4;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (cmyk) {  // Adobe's inverted CMYK: each channel times the key
    for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i) {
      uint8_t* p = pixels + i * 4;
      const unsigned k = p[3];
      p[0] = uint8_t(p[0] * k / 255), p[1] = uint8_t(p[1] * k / 255),
      p[2] = uint8_t(p[2] * k / 255);
      p[3] = 255;
    }
  }
  *w = int(width), *h = int(height), *out = pixels;
  return true;
}

// How each decoder's buffer is released.
void mallocFree(void* pixels) {
  std::free(pixels);
}
void stbFree(void* pixels) {
  stbi_image_free(pixels);
}

}  // namespace

std::optional<Decoded> decodeJpeg(const uint8_t* bytes, size_t size, int maxDimension,
                                  int64_t maxPixels) {
  if (!bytes || size == 0 || size > std::numeric_limits<unsigned long>::max()) return std::nullopt;
  int w = 0, h = 0;
  uint8_t* decoded = nullptr;
  if (!decodeJpegC(bytes, size, maxDimension, maxPixels, &w, &h, &decoded)) return std::nullopt;
  return Decoded{w, h, {decoded, &mallocFree}};
}

std::optional<Decoded> decodeGif(const uint8_t* bytes, size_t size, int maxDimension,
                                 int64_t maxPixels) {
  if (!bytes || size == 0 || size > size_t(std::numeric_limits<int>::max())) return std::nullopt;
  int w = 0, h = 0, comp = 0;
  // Read the header first so that no picture beyond the limits is ever allocated.
  if (!stbi_info_from_memory(bytes, int(size), &w, &h, &comp)) return std::nullopt;
  if (w <= 0 || h <= 0 || w > maxDimension || h > maxDimension || int64_t(w) * h > maxPixels)
    return std::nullopt;
  int dw = 0, dh = 0;
  Decoded out{w, h, {stbi_load_from_memory(bytes, int(size), &dw, &dh, &comp, 4), &stbFree}};
  if (!out.rgba || dw != w || dh != h) return std::nullopt;
  return out;
}

namespace {

// The most an ancillary chunk (a profile, compressed text) may make libpng allocate.
constexpr png_alloc_size_t kPngChunkBytes = 256 * 1024;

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

// Reads the rows one at a time into the scaler. No object with a destructor lives between the
// jump's setting and its landing.
bool streamPng(const uint8_t* bytes, size_t size, int width, int height, BoxScaler& scaler,
               std::vector<uint8_t>& row) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngSource source{bytes, size, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_user_limits(png, png_uint_32(width), png_uint_32(height));
  png_set_chunk_malloc_max(png, kPngChunkBytes);
  png_set_read_fn(png, &source, pngRead);
  png_read_info(png, info);
  if (png_get_image_width(png, info) != png_uint_32(width) ||
      png_get_image_height(png, info) != png_uint_32(height) ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
    png_error(png, "not the picture its header says");
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != row.size()) png_error(png, "unexpected row size");
  for (int y = 0; y < height; ++y) {
    png_read_row(png, row.data(), nullptr);
    scaler.addRow(row.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> decodePngScaled(const uint8_t* bytes, size_t size, int width,
                                                    int height, int toWidth, int toHeight) {
  if (!bytes || width <= 0 || height <= 0 || toWidth <= 0 || toHeight <= 0 || toWidth > width ||
      toHeight > height)
    return std::nullopt;
  std::vector<uint8_t> out(size_t(toWidth) * size_t(toHeight) * 4, 0);
  std::vector<uint8_t> row(size_t(width) * 4);
  BoxScaler scaler(width, height, toWidth, toHeight, out.data());
  if (!streamPng(bytes, size, width, height, scaler, row)) return std::nullopt;
  return out;
}

namespace {
void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}
}  // namespace

std::optional<std::vector<uint8_t>> encodeJpeg(int width, int height, const uint8_t* rgb,
                                               int quality) {
  if (width <= 0 || height <= 0 || !rgb) return std::nullopt;
  std::vector<uint8_t> out;
  if (!stbi_write_jpg_to_func(appendBytes, &out, width, height, 3, rgb, quality))
    return std::nullopt;
  return out;
}

}  // namespace platform::codec
