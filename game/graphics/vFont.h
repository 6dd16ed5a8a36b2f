#pragma once
// A bitmap font: one glyph image per printable ASCII character, kept in a ZAD4 file whose
// palette holds two colours (background and ink). Text colours are further palettes,
// derived from palette 0 with another ink colour and alpha.
//
// File: [0] range count n, then n pairs (first character code, count), then the ZAD4 file.
// Glyphs are numbered in file order. The palette block is a PLTE chunk of two colours and a
// tRNS chunk of two alphas (32 bytes).
//
// Outside input: range entries outside 32..126 are clipped, glyph numbers at or beyond the
// glyph count are dropped, and every palette index is checked where it is drawn.
// Not thread-safe: the script engine's lock serializes its use.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/graphics/ZAD4.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"

namespace ombrix {

class vFont {
 public:
  static constexpr int32_t kFirstCode = 32;
  static constexpr int32_t kLastCode = 126;
  // Palette block: PLTE (length, type, background, ink, CRC), then tRNS (length, type,
  // two alphas, CRC).
  static constexpr size_t kInkAt = 11;
  static constexpr size_t kPlteTypeAt = 4;
  static constexpr size_t kPlteCrcAt = 14;
  static constexpr size_t kInkAlphaAt = 27;
  static constexpr size_t kTrnsTypeAt = 22;
  static constexpr size_t kTrnsCrcAt = 28;
  static constexpr size_t kBlockLength = 32;

  // nullptr when the ranges or the glyph file do not load.
  static std::unique_ptr<vFont> initWithIData(const platform::Data& data);

  // The glyph's width; 0 outside 32..126 and for characters without a glyph.
  int32_t charWidth(int32_t code) const;
  // The sum of charWidth over the text's UTF-16 units.
  int32_t stringWidth(const platform::String& text) const;
  // Draws the text by the anchor (keypad codes) into a target `height` high.
  // Glyphs not decoded ahead are decoded for the drawing (each told to `charge` first).
  void drawString(platform::GraphicsContext& context, const platform::String& str, int32_t destx,
                  int32_t desty, int32_t anchor, int32_t height,
                  const ZAD4::DecodeCharge& charge = nullptr);
  void setColorIndex(int32_t index) { colorID_ = index; }
  // Decodes glyph images ahead of drawing (ZAD4::buffer).
  void buffer(int32_t image, int32_t palette, const ZAD4::DecodeCharge& charge = nullptr) {
    cng_->buffer(image, palette, charge);
  }
  // Adds a palette with that ink (0xRRGGBB) and alpha; answers the new palette's index,
  // −1 when the glyph file takes no more palettes.
  int32_t addColor(int32_t color, int32_t alpha);
  // Palette 0's block with another ink and ink alpha, their CRCs rewritten. Fields beyond
  // the end of a short block are left out.
  static platform::Data setColor(const platform::Data& plte, int32_t oldColor, int32_t oldAlpha,
                                 int32_t color, int32_t alpha);

  // The glyph of a character code, −1 for none.
  int32_t glyph(int32_t code) const {
    return code >= kFirstCode && code <= kLastCode ? ids_[code - kFirstCode] : -1;
  }
  int32_t height() const { return height_; }
  int32_t colorID() const { return colorID_; }
  ZAD4& cng() { return *cng_; }
  const std::vector<int32_t>& colors() const { return colors_; }
  const std::vector<int32_t>& alphas() const { return alphas_; }

 private:
  vFont() { ids_.fill(-1); }

  // Glyph number by code − 32, −1 for none (16 bits: a file may number up to 255 glyphs).
  std::array<int16_t, kLastCode - kFirstCode + 1> ids_;
  std::unique_ptr<ZAD4> cng_;
  std::vector<int32_t> colors_{0};
  std::vector<int32_t> alphas_{255};
  int32_t height_ = 0;
  int32_t colorID_ = 0;
};

}  // namespace ombrix
