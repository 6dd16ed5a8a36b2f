// Image codecs: JPEG through libjpeg-turbo; GIF reading and JPEG writing through stb_image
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
