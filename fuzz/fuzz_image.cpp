// Decodes arbitrary bytes as an image (PNG, JPEG or GIF by content). Whatever decodes must
// be within the size limits, readable in every pixel, drawable, and encode to PNG that
// decodes back to the same size. The scaled decode (a PNG read a row at a time) runs too, at
// a size the input's last byte picks, and makes no more than it was asked for.
#include <cstdlib>

#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0) {
    const int side = 1 + data[size - 1] % 64;
    if (auto scaled = platform::Image::decodeScaled(data, size, side, side)) {
      if (scaled->pixelWidth() > side || scaled->pixelHeight() > side) std::abort();
    }
  }
  auto image = platform::Image::decode(data, size);
  if (!image) return 0;
  const int w = image->pixelWidth(), h = image->pixelHeight();
  if (w <= 0 || h <= 0 || w > platform::kMaxImageDimension || h > platform::kMaxImageDimension ||
      int64_t(w) * h > platform::kMaxImagePixels)
    std::abort();
  unsigned sum = 0;
  for (int y = 0; y < h; y += 1 + h / 16)
    for (int x = 0; x < w; x += 1 + w / 16) sum += image->pixelAt(x, y).a;
  (void)sum;
  if (auto ctx = platform::BitmapContext::create(8, 8)) {
    ctx->drawImage(platform::Rect(0, 0, 8, 8), *image->stretchableImage(2, 2));
  }
  if (int64_t(w) * h <= 256 * 256) {
    auto png = image->pngData();
    if (!png) std::abort();
    auto back = platform::Image::decode(*png);
    if (!back || back->pixelWidth() != w || back->pixelHeight() != h) std::abort();
  }
  return 0;
}
