/*
 * Maps character codes to glyph images and draws text by placing those images side by side.
 * Loading fills the code table from the range list and hands the remaining bytes to a ZAD4, which
 * does the decoding, caching and drawing. A text colour is one more palette in that ZAD4, and the
 * current colour index picks the palette for each glyph drawn.
 */
#include "game/graphics/vFont.h"

#include <algorithm>

#include "core/Utilities.h"
#include "game/graphics/AnchorCode.h"

namespace ombrix {

std::unique_ptr<vFont> vFont::initWithIData(const platform::Data& data) {
  if (data.empty()) return nullptr;
  const size_t rangeCount = data[0];
  const size_t glyphsAt = 1 + 2 * rangeCount;
  // The pairs must be inside the data before the loop reads them and before the rest is split off.
  if (data.size() < glyphsAt) return nullptr;
  std::unique_ptr<vFont> font(new vFont());
  font->cng_ = ZAD4::initWithIData(platform::Data(data.begin() + glyphsAt, data.end()));
  if (!font->cng_) return nullptr;
  const int32_t glyphCount = font->cng_->getImageCount();
  int32_t next = 0;
  for (size_t k = 0; k < rangeCount; ++k) {
    const int32_t first = data[1 + 2 * k], count = data[2 + 2 * k];
    // The pair (30, 4) uses glyphs 0 to 3: codes 30 and 31 are skipped, so the space, 32, gets
    // glyph 2. If ranges overlap, the later one wins.
    for (int32_t code = first; code < first + count; ++code, ++next) {
      // Codes outside the printable range have no slot; glyphs past the file's count
      // do not exist. Either is skipped, and numbering goes on in file order.
      if (code < kFirstCode || code > kLastCode || next >= glyphCount) continue;
      font->ids_[code - kFirstCode] = static_cast<int16_t>(next);
    }
  }
  font->height_ = font->cng_->getHeight(0);
  return font;
}

int32_t vFont::charWidth(int32_t code) const {
  const int32_t g = glyph(code);
  return g < 0 ? 0 : cng_->getWidth(g);
}

int32_t vFont::stringWidth(const platform::String& text) const {
  int32_t width = 0;
  // Both halves of a surrogate pair lie outside the table and add 0.
  for (char16_t unit : text) width += charWidth(unit);
  return width;
}

void vFont::drawString(platform::GraphicsContext& context, const platform::String& str,
                       int32_t destx, int32_t desty, int32_t anchor, int32_t height,
                       const ZAD4::DecodeCharge& charge) {
  const int32_t w = stringWidth(str);
  int32_t x = destx, y = desty;
  // The remainder gives the column: anchor 9 leaves 0 and the text ends at destx, 8 leaves 2 and
  // it is centred, 7 leaves 1 and it starts there.
  switch (anchor % 3) {
    case 0:
      x -= w;
      break;
    case 2:
      x -= w / 2;
      break;
    default:
      break;
  }
  if (anchor <= kAnchorBottomRight) {
    y -= height_;
  } else if (anchor <= kAnchorMiddleRight) {
    y -= height_ / 2;
  }
  for (char16_t unit : str) {
    const int32_t g = glyph(unit);
    if (g < 0) continue;
    // The anchor was applied to the whole text above, so each glyph is placed by its top left.
    cng_->drawImage(context, g, colorID_, x, y, kAnchorTopLeft, height, -1, -1, charge);
    x += cng_->getWidth(g);
  }
}

int32_t vFont::addColor(int32_t color, int32_t alpha) {
  const platform::Data block = setColor(cng_->getPalette(0), colors_[0], alphas_[0], color, alpha);
  const int32_t index = cng_->addPalette(block);
  // The lists grow only after the palette was accepted. The new colour is not selected, and glyphs
  // decoded ahead were dropped by addPalette.
  if (index < 0) return -1;
  colors_.push_back(color);
  alphas_.push_back(alpha);
  return index;
}

platform::Data vFont::setColor(const platform::Data& plte, int32_t oldColor, int32_t oldAlpha,
                               int32_t color, int32_t alpha) {
  platform::Data block = plte;
  if (color != oldColor && block.size() >= kPlteCrcAt + 4) {
    // 0xFF8000 is stored as FF, 80, 00.
    block[kInkAt] = static_cast<uint8_t>(color >> 16);
    block[kInkAt + 1] = static_cast<uint8_t>(color >> 8);
    block[kInkAt + 2] = static_cast<uint8_t>(color);
    // A PNG chunk's CRC covers its type and data but not its length, here bytes 4 to 13. A stale
    // one could make the decoder refuse the glyphs.
    const auto crc = crc32(block.data() + kPlteTypeAt, kPlteCrcAt - kPlteTypeAt);
    std::copy(crc.begin(), crc.end(), block.begin() + kPlteCrcAt);
  }
  if (alpha != oldAlpha && block.size() >= kTrnsCrcAt + 4) {
    block[kInkAlphaAt] = static_cast<uint8_t>(alpha);
    const auto crc = crc32(block.data() + kTrnsTypeAt, kTrnsCrcAt - kTrnsTypeAt);
    std::copy(crc.begin(), crc.end(), block.begin() + kTrnsCrcAt);
  }
  return block;
}

}  // namespace ombrix
