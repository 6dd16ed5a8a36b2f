/*
 * Turns encoded files or raw RGBA bytes into images backed by premultiplied ARGB32 cairo surfaces,
 * and turns such images back into PNG or JPEG bytes. Decoding reads the header first, so the
 * limits are checked before pixels are allocated, then hands PNG to cairo and JPEG or GIF to the
 * codec functions. The results pass through adoptSurface, the gate that checks surface status,
 * type and format; a null from an earlier step is refused there too. Copies with other caps or
 * another scale start from an image that already passed that gate, so they skip it. Failures are
 * reported as nullptr, nullopt or false.
 */
#include "platform/gfx/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "platform/foundation/FileSystem.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/ImageCodec.h"

namespace platform {

namespace {

// Files larger than this are not read as images.
constexpr uintmax_t kMaxImageFileBytes = 64u * 1024 * 1024;

// Takes 64-bit sides so that w * h cannot overflow; the product is only formed once both sides are
// known to be within kMaxImageDimension.
bool sizeAllowed(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxImageDimension && h <= kMaxImageDimension &&
         w * h <= kMaxImagePixels;
}

// Zero, negative, infinite and NaN scales become 1, which lets size() divide by the scale without
// a check.
float saneScale(float scale) {
  return (std::isfinite(scale) && scale > 0) ? scale : 1.0f;
}

// Packs a pixel as cairo's native-endian 0xAARRGGBB word. Adding 127 rounds the division to
// nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100. No colour can come out above
// its alpha, which cairo's format requires.
uint32_t premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  auto mul = [a](uint8_t c) { return uint32_t((c * a + 127) / 255); };
  return (uint32_t(a) << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

// The caller must have checked the size and that stride covers w * 4 bytes; the last row needs
// only those w * 4 bytes to be readable.
CairoSurfacePtr surfaceFromRGBA(int w, int h, const uint8_t* rgba, size_t stride) {
  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  cairo_surface_t* s = surface.get();
  // cairo reports a failed allocation through an error surface rather than a null pointer, so the
  // status is what has to be tested.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  // cairo chooses its own row length, so the destination must be stepped by this value and not by
  // w * 4.
  const int dstStride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = rgba + size_t(y) * stride;
    auto* row = reinterpret_cast<uint32_t*>(dst + size_t(y) * dstStride);
    for (int x = 0; x < w; ++x, src += 4) row[x] = premultiplied(src[0], src[1], src[2], src[3]);
  }
  // Pixels were written behind cairo's back; this makes it drop anything it cached about the
  // surface before it is drawn from.
  cairo_surface_mark_dirty(s);
  return surface;
}

// A borrowed byte range with a read position; pos never passes size, so size - pos cannot wrap.
struct ReadCursor {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

// Delivers exactly the length asked for or fails without moving, so a PNG that ends early becomes
// an error status on the surface.
cairo_status_t readFromCursor(void* closure, unsigned char* out, unsigned int length) {
  auto* c = static_cast<ReadCursor*>(closure);
  if (length > c->size - c->pos) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, c->data + c->pos, length);
  c->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

// The header has been read and is within the limits, so libpng never allocates for an
// oversized picture.
CairoSurfacePtr decodePng(const uint8_t* bytes, size_t size, const ImageHeader& header) {
  const int w = header.width, h = header.height;
  ReadCursor cursor{bytes, size};
  CairoSurfacePtr s(cairo_image_surface_create_from_png_stream(readFromCursor, &cursor));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Anything but 32-bit ARGB (cairo gives RGB24 or A8 for some PNGs) is converted.
  if (cairo_image_surface_get_format(s.get()) == CAIRO_FORMAT_ARGB32) return s;
  CairoSurfacePtr argb(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (cairo_surface_status(argb.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  CairoContextPtr cr(cairo_create(argb.get()));
  if (cairo_image_surface_get_format(s.get()) == CAIRO_FORMAT_A8) {
    // An A8 surface holds alpha and no colour, so black is painted through it as a mask: the
    // result is black with the same alpha.
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    cairo_mask_surface(cr.get(), s.get(), 0, 0);
  } else {
    cairo_set_source_surface(cr.get(), s.get(), 0, 0);
    cairo_paint(cr.get());
  }
  return argb;
}

// stb_image is lenient and fills a cut-off picture with grey; the checks below make a file
// that ends before its picture does count as broken.

// The entropy-coded data after the first start-of-scan must be closed by an end-of-image.
bool jpegComplete(const uint8_t* p, size_t size) {
  // Skips the two-byte start-of-image marker, which is not checked here.
  size_t pos = 2;
  while (pos + 4 <= size) {
    if (p[pos] != 0xff) return false;
    while (pos < size && p[pos] == 0xff) ++pos;  // fill bytes
    if (pos >= size) return false;
    const uint8_t marker = p[pos++];
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue;  // no length
    if (marker == 0xd9 || pos + 2 > size) return false;
    // The big-endian length counts its own two bytes, hence the minimum of 2. For FF DB 00 43 it
    // is 67, and adding that to the position of the 00 lands on the next marker.
    const size_t length = (size_t(p[pos]) << 8) | p[pos + 1];
    if (length < 2 || pos + length > size) return false;
    pos += length;
    if (marker == 0xda) {
      // Inside entropy-coded data a literal FF is followed by a stuffed 00, so FF D9 there can
      // only be the end marker. Bytes after it are ignored.
      for (; pos + 1 < size; ++pos)
        if (p[pos] == 0xff && p[pos + 1] == 0xd9) return true;
      return false;
    }
  }
  return false;
}

// The first frame's image data must be whole (its sub-blocks closed by an empty one).
bool gifFirstFrameComplete(const uint8_t* p, size_t size) {
  if (size < 13) return false;
  // Six signature bytes and the seven-byte screen descriptor come first; the descriptor's flags
  // are at offset 10.
  size_t pos = 13;
  // The low three bits n mean 2 << n entries of three bytes: n = 7 gives 256 entries, 768 bytes.
  // This may move pos past the end, which the loop condition below catches.
  if (p[10] & 0x80) pos += 3 * (size_t(2) << (p[10] & 7));
  // Each sub-block is a count byte and that many data bytes. A count reaching beyond the file ends
  // the loop with false, since the closing zero was never seen.
  auto skipSubBlocks = [&]() {
    while (pos < size) {
      const size_t n = p[pos++];
      if (n == 0) return true;
      pos += n;
    }
    return false;
  };
  while (pos < size) {
    const uint8_t kind = p[pos++];
    if (kind == 0x21) {  // extension: label, then sub-blocks
      if (++pos > size || !skipSubBlocks()) return false;
    } else if (kind == 0x2c) {  // image descriptor, local colour table, LZW code size
      if (pos + 9 > size) return false;
      const uint8_t flags = p[pos + 8];
      pos += 9;
      if (flags & 0x80) pos += 3 * (size_t(2) << (flags & 7));
      // Steps over the LZW code size byte, and also catches a local colour table that ran past the
      // end.
      if (++pos > size) return false;
      return skipSubBlocks();
    } else {
      return false;  // trailer before any picture, or not a block at all
    }
  }
  return false;
}

cairo_status_t appendToData(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<Data*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Does no checking of its own: the surface must be a valid ARGB32 image surface. The pixel size is
// read from it, so the two cannot disagree.
Image::Image(CairoSurfacePtr surface, float scale)
    : surface_(std::move(surface)), scale_(saneScale(scale)) {
  width_ = cairo_image_surface_get_width(surface_.get());
  height_ = cairo_image_surface_get_height(surface_.get());
}

std::shared_ptr<Image> Image::adoptSurface(CairoSurfacePtr surface, float scale) {
  cairo_surface_t* s = surface.get();
  if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32)
    return nullptr;
  // make_shared cannot reach the private constructor, so the object is created with new.
  return std::shared_ptr<Image>(new Image(std::move(surface), scale));
}

std::shared_ptr<Image> Image::create(int pixelWidth, int pixelHeight, float scale) {
  if (!sizeAllowed(pixelWidth, pixelHeight)) return nullptr;
  return adoptSurface(
      CairoSurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight)),
      scale);
}

// The bytes are copied into a new surface, so the caller keeps its buffer and may free it
// afterwards.
std::shared_ptr<Image> Image::fromRGBA(int pixelWidth, int pixelHeight, const uint8_t* rgba,
                                       size_t stride, float scale) {
  if (!rgba || !sizeAllowed(pixelWidth, pixelHeight)) return nullptr;
  if (stride == 0) stride = size_t(pixelWidth) * 4;
  if (stride < size_t(pixelWidth) * 4) return nullptr;
  return adoptSurface(surfaceFromRGBA(pixelWidth, pixelHeight, rgba, stride), scale);
}

std::shared_ptr<Image> Image::decode(const uint8_t* bytes, size_t size, float scale) {
  const std::optional<ImageHeader> header = ImageHeader::read(bytes, size);
  if (!header || !header->withinLimits()) return nullptr;
  if (header->kind == ImageKind::kPng) return adoptSurface(decodePng(bytes, size, *header), scale);
  const bool jpeg = header->kind == ImageKind::kJpeg;
  // Must run before the codec, because GIF data that stops early could otherwise come back as a
  // finished picture.
  if (jpeg ? !jpegComplete(bytes, size) : !gifFirstFrameComplete(bytes, size)) return nullptr;
  auto decoded = jpeg ? codec::decodeJpeg(bytes, size, kMaxImageDimension, kMaxImagePixels)
                      : codec::decodeGif(bytes, size, kMaxImageDimension, kMaxImagePixels);
  if (!decoded) return nullptr;
  return fromRGBA(decoded->width, decoded->height, decoded->rgba.get(), 0, scale);
}

std::shared_ptr<Image> Image::decodeScaled(const uint8_t* bytes, size_t size, int width,
                                           int height) {
  const std::optional<ImageHeader> header = ImageHeader::read(bytes, size);
  if (!header || !header->withinLimits()) return nullptr;
  // Each side is clamped on its own, so proportions are not kept: 5000 x 0 asked of a 400 x 300
  // picture gives 400 x 1.
  width = std::clamp(width, 1, header->width);
  height = std::clamp(height, 1, header->height);
  if (header->streams()) {
    const auto rgba =
        codec::decodePngScaled(bytes, size, header->width, header->height, width, height);
    return rgba ? fromRGBA(width, height, rgba->data()) : nullptr;
  }
  std::shared_ptr<Image> whole = decode(bytes, size);
  // The target size was clamped against the header, so a decoder that yields other dimensions
  // makes the file count as broken.
  if (!whole || whole->pixelWidth() != header->width || whole->pixelHeight() != header->height)
    return nullptr;
  if (width == header->width && height == header->height) return whole;
  auto bitmap = BitmapContext::create(Size{float(width), float(height)});
  if (!bitmap) return nullptr;
  bitmap->drawImage(Rect(0, 0, float(width), float(height)), *whole);
  // Lets go of the full-size picture before makeImage builds the result, to keep peak memory down.
  whole.reset();
  return bitmap->makeImage();
}

std::shared_ptr<Image> Image::fromFile(const std::filesystem::path& path, float scale) {
  std::error_code ec;
  // The size is checked before any reading, so an oversized file is never loaded. With the error
  // code, a missing file yields nullptr instead of an exception.
  const uintmax_t bytes = std::filesystem::file_size(path, ec);
  if (ec || bytes > kMaxImageFileBytes) return nullptr;
  auto data = readFileContents(path);
  if (!data) return nullptr;
  return decode(*data, scale);
}

Size Image::size() const {
  return {float(width_) / scale_, float(height_) / scale_};
}

// Undoes the premultiplying with rounding, but not exactly: 200 at alpha 128 is stored as 100 and
// comes back as (25500 + 64) / 128 = 199. Alpha 0 returns early because it would divide by zero
// and holds no colour to recover.
RGBA Image::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  cairo_surface_flush(surface_.get());
  const unsigned char* data = cairo_image_surface_get_data(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  const uint32_t p = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x];
  const uint8_t a = p >> 24;
  if (a == 0) return {};
  auto un = [a](uint32_t c) { return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
  return {un((p >> 16) & 0xff), un((p >> 8) & 0xff), un(p & 0xff), a};
}

// Negative caps become 0. Caps already set on this image are replaced, not added to.
std::shared_ptr<Image> Image::stretchableImage(int leftCapWidth, int topCapHeight) const {
  std::shared_ptr<Image> copy(new Image(retained(surface_.get()), scale_));
  copy->leftCap_ = std::max(0, leftCapWidth);
  copy->topCap_ = std::max(0, topCapHeight);
  return copy;
}

// Caps are carried over as the same number of points, so a cap of 10 spans 10 pixels at scale 1
// and 20 at scale 2.
std::shared_ptr<Image> Image::withScale(float scale) const {
  std::shared_ptr<Image> copy(new Image(retained(surface_.get()), scale));
  copy->leftCap_ = leftCap_;
  copy->topCap_ = topCap_;
  return copy;
}

// Only pixels are written; scale and caps are not part of the result. Bytes gathered before a
// failure are dropped.
std::optional<Data> Image::pngData() const {
  Data out;
  if (cairo_surface_write_to_png_stream(surface_.get(), appendToData, &out) != CAIRO_STATUS_SUCCESS)
    return std::nullopt;
  return out;
}

std::optional<Data> Image::jpegData(float quality) const {
  if (!std::isfinite(quality)) quality = 0.4f;
  // 0.4 becomes 40; 0 is raised to 1 and 1.5 lowered to 100.
  const int q = std::clamp(int(std::lround(quality * 100)), 1, 100);
  // JPEG has no alpha: premultiplied colour is the picture over black.
  std::vector<uint8_t> rgb(size_t(width_) * height_ * 3);
  cairo_surface_flush(surface_.get());
  const unsigned char* data = cairo_image_surface_get_data(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  // Repacks cairo's padded 32-bit rows into tight three-byte RGB, the layout encodeJpeg expects.
  // Half-transparent white (alpha 128) is stored as 128 and so comes out mid-grey.
  for (int y = 0; y < height_; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
    uint8_t* out = rgb.data() + size_t(y) * width_ * 3;
    for (int x = 0; x < width_; ++x) {
      *out++ = (row[x] >> 16) & 0xff;
      *out++ = (row[x] >> 8) & 0xff;
      *out++ = row[x] & 0xff;
    }
  }
  auto encoded = codec::encodeJpeg(width_, height_, rgb.data(), q);
  if (!encoded) return std::nullopt;
  return Data(encoded->begin(), encoded->end());
}

bool Image::writePNG(const std::filesystem::path& path) const {
  auto png = pngData();
  // The PNG is complete in memory before the path is touched, so a failed encoding leaves an
  // existing file as it was.
  return png && writeFileAtomically(path, *png);
}

bool writePNG(const Image& image, const std::filesystem::path& path) {
  return image.writePNG(path);
}

}  // namespace platform
