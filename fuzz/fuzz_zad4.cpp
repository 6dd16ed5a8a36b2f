// Loads arbitrary bytes as a ZAD4 file; when they load, rebuilds and decodes a few pairs,
// draws them into a small bitmap with every anchor, adds and rewrites a palette and draws
// again. Whatever the bytes: no read outside the file, no crash.
#include <algorithm>

#include "fuzz/FuzzSetup.h"
#include "game/graphics/ZAD4.h"
#include "platform/gfx/GraphicsContext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    fuzzsetup::quietConsole();
    return true;
  }();
  (void)once;
  std::unique_ptr<ombrix::ZAD4> zad =
      ombrix::ZAD4::initWithIData(platform::Data(data, data + size));
  if (!zad) return 0;
  auto bitmap = platform::BitmapContext::create(32, 32);
  // A few pairs only: a file may name 255 × 255 of them.
  const int images = std::min(zad->getImageCount() + 1, 4);
  const int palettes = std::min(zad->paletteCount() + 1, 3);
  for (int p = -1; p < palettes; ++p) {
    for (int i = -1; i < images; ++i) {
      zad->read16(static_cast<size_t>(i + p * 7));
      (void)zad->getWidth(i);
      (void)zad->getHeight(i);
      (void)zad->pngData(i, p);
      zad->drawImage(*bitmap, i, p, 8, 8, (i + p + 10) % 10, 32, -1, -1);
    }
  }
  zad->buffer(0, 0);
  const int32_t added = zad->addPalette(zad->getPalette(0));
  zad->setPalette(added, zad->getPalette(zad->paletteCount() - 1));
  zad->drawImage(*bitmap, 0, added, 4, 4, 5, 32, 40, 3);
  zad->clear(-1, -1);
  return 0;
}
