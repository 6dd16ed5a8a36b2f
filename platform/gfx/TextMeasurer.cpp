#include "platform/gfx/TextMeasurer.h"

#include <algorithm>

#include "platform/gfx/Font.h"
#include "platform/gfx/FontFaces.h"
#include FT_TRUETYPE_TABLES_H

namespace platform {

namespace {

std::mutex& sharedLock() {
  static std::mutex m;
  return m;
}

std::shared_ptr<TextMeasurer>& sharedSlot() {
  static std::shared_ptr<TextMeasurer> slot = std::make_shared<FreeTypeTextMeasurer>();
  return slot;
}

}  // namespace

TextMeasurer& TextMeasurer::shared() {
  return *sharedPointer();
}

std::shared_ptr<TextMeasurer> TextMeasurer::sharedPointer() {
  std::lock_guard<std::mutex> lock(sharedLock());
  return sharedSlot();
}

void TextMeasurer::setShared(std::shared_ptr<TextMeasurer> measurer) {
  std::lock_guard<std::mutex> lock(sharedLock());
  sharedSlot() = measurer ? std::move(measurer) : std::make_shared<FreeTypeTextMeasurer>();
}

ScopedTextMeasurer::ScopedTextMeasurer(std::shared_ptr<TextMeasurer> measurer)
    : previous_(TextMeasurer::sharedPointer()) {
  TextMeasurer::setShared(std::move(measurer));
}

ScopedTextMeasurer::~ScopedTextMeasurer() {
  TextMeasurer::setShared(std::move(previous_));
}

// ---------------------------------------------------------------------------------------

FontMetrics FixedTextMeasurer::metrics(const Font& font) {
  const float s = font.pointSize();
  FontMetrics m;
  m.ascender = s * 4 / 5;
  m.descender = -s / 5;
  m.leading = s / 5;
  m.capHeight = s * 7 / 10;
  return m;
}

float FixedTextMeasurer::advance(const Font& font, StringView text) {
  int count = 0;
  fonts::forEachCodePoint(text, [&](char32_t c, size_t, size_t) {
    if (c != u'\n' && c != u'\r') ++count;
  });
  return float(count) * font.pointSize() / 2;
}

// ---------------------------------------------------------------------------------------

FontMetrics FreeTypeTextMeasurer::metrics(const Font& font) {
  FontMetrics m;
  const float s = font.pointSize();
  std::lock_guard<std::mutex> lock(fonts::fontLock());
  fonts::Face* face = fonts::primaryFace(font);
  if (!face) {  // no font at all: the fixed proportions keep layout going
    m.ascender = s * 0.8f, m.descender = -s * 0.2f, m.leading = 0, m.capHeight = s * 0.7f;
    return m;
  }
  const FT_Face ft = face->ft;
  const double em = ft->units_per_EM;
  m.ascender = float(ft->ascender * s / em);
  m.descender = float(ft->descender * s / em);
  m.leading = float(std::max(0, ft->height - (ft->ascender - ft->descender)) * s / em);
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  if (os2 && os2->version >= 2 && os2->sCapHeight > 0)
    m.capHeight = float(os2->sCapHeight * s / em);
  else
    m.capHeight = s * 0.7f;
  return m;
}

float FreeTypeTextMeasurer::advance(const Font& font, StringView text) {
  std::lock_guard<std::mutex> lock(fonts::fontLock());
  fonts::Face* primary = fonts::primaryFace(font);
  double width = 0;
  fonts::forEachCodePoint(text, [&](char32_t c, size_t, size_t) {
    if (fonts::isInvisible(c)) return;
    FT_UInt glyph = 0;
    fonts::Face* face = fonts::faceForChar(primary, c, &glyph);
    width += fonts::glyphAdvance(face, glyph, font.pointSize());
  });
  return float(width);
}

}  // namespace platform
