// Loads arbitrary bytes as a vFont file; when they load, measures and draws every printable
// character with a few anchors, adds colours and draws in them. Whatever the bytes: no
// write outside the glyph table, no read outside the glyph file, no crash.
#include "fuzz/FuzzSetup.h"
#include "game/graphics/vFont.h"
#include "platform/gfx/GraphicsContext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    fuzzsetup::quietConsole();
    return true;
  }();
  (void)once;
  std::unique_ptr<ombrix::vFont> font =
      ombrix::vFont::initWithIData(platform::Data(data, data + size));
  if (!font) return 0;
  platform::String text;
  for (char16_t c = 0; c < 140; ++c) text.push_back(c);
  (void)font->stringWidth(text);
  auto bitmap = platform::BitmapContext::create(48, 24);
  font->drawString(*bitmap, u"A0 z~", 24, 12, 5, 24);
  const int32_t red = font->addColor(0xFF0000, 255);
  font->addColor(0x00FF00, 7);
  font->setColorIndex(red);
  if (red >= 0) font->buffer(0, red);
  font->drawString(*bitmap, u"B9", 0, 0, 3, 24);
  font->setColorIndex(-7);
  font->drawString(*bitmap, u"B9", 0, 0, 9, 24);
  return 0;
}
