/*
 * Answers how wide text is and how tall a font's lines are, through one process-wide measurer that
 * can be swapped behind a mutex. One measurer counts characters and multiplies by half the point
 * size; the other sums advances looked up from font faces. The second keeps its lookups in tables
 * that are read and filled under the font lock, so threads can share it. Its path runs from font
 * to primary face, to the table of that face and size, to a character's advance. Both add up
 * prefixes just as they add up whole texts, so a line broken by prefix widths agrees with its
 * measured width.
 */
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

// Touched with sharedLock held. It starts with the FreeType measurer and is never null afterwards,
// since setShared replaces null.
std::shared_ptr<TextMeasurer>& sharedSlot() {
  static std::shared_ptr<TextMeasurer> slot = std::make_shared<FreeTypeTextMeasurer>();
  return slot;
}

}  // namespace

// The temporary pointer is gone on return, so the reference lasts as long as the slot or another
// owner keeps the measurer. A caller that may overlap a setShared holds sharedPointer() instead.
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

// The old measurer is taken in the initializer, before setShared overwrites the slot. Nested
// scopes have to end in reverse order, or an outer one's measurer comes back too early.
ScopedTextMeasurer::ScopedTextMeasurer(std::shared_ptr<TextMeasurer> measurer)
    : previous_(TextMeasurer::sharedPointer()) {
  TextMeasurer::setShared(std::move(measurer));
}

ScopedTextMeasurer::~ScopedTextMeasurer() {
  TextMeasurer::setShared(std::move(previous_));
}

void TextMeasurer::prefixWidths(const Font& font, StringView text,
                                const std::function<bool(size_t, float)>& visit) {
  // Stops where `visit` does: a layout asks for one line's prefixes of the rest of its text.
  for (size_t at = 0; at < text.size();) {
    size_t units = 1;
    fonts::codePointAt(text, at, &units);
    at += units;
    if (!visit(at, advance(font, text.substr(0, at)))) return;
  }
}

// ---------------------------------------------------------------------------------------

FontMetrics FixedTextMeasurer::metrics(const Font& font) {
  // Multiplying before dividing keeps whole sizes exact: size 10 gives 40 / 5 = 8, where 10 * 0.8f
  // would carry the rounding of 0.8.
  const float s = font.pointSize();
  FontMetrics m;
  m.ascender = s * 4 / 5;
  m.descender = -s / 5;
  m.leading = s / 5;
  m.capHeight = s * 7 / 10;
  return m;
}

namespace {
// In "a\tb\n" the counts are 1 + 4 + 1 + 0 = 6, which at size 10 makes a width of 30.
int fixedCharacters(char32_t c) {
  return c == u'\t' ? kTabSpaces : c == u'\n' || c == u'\r' ? 0 : 1;
}
}  // namespace

float FixedTextMeasurer::advance(const Font& font, StringView text) {
  int count = 0;
  fonts::forEachCodePoint(text, [&](char32_t c, size_t, size_t) { count += fixedCharacters(c); });
  return float(count) * font.pointSize() / 2;
}

void FixedTextMeasurer::prefixWidths(const Font& font, StringView text,
                                     const std::function<bool(size_t, float)>& visit) {
  // The running total is a whole number and is scaled afresh for each prefix, so rounding does not
  // build up and the last width equals what advance gives.
  int count = 0;
  for (size_t at = 0; at < text.size();) {
    size_t units = 1;
    count += fixedCharacters(fonts::codePointAt(text, at, &units));
    at += units;
    if (!visit(at, float(count) * font.pointSize() / 2)) return;
  }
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
  // Face metrics are in font units, scaled by size / em. With an em of 1000, ascender 800,
  // descender -200 and height 1200, size 10 gives 8, -2 and a leading of (1200 - 1000) * 10 / 1000
  // = 2. A height below ascender minus descender gives no leading rather than a negative one.
  const double em = ft->units_per_EM;
  m.ascender = float(ft->ascender * s / em);
  m.descender = float(ft->descender * s / em);
  m.leading = float(std::max(0, ft->height - (ft->ascender - ft->descender)) * s / em);
  // The capital height entered the OS/2 table with version 2; with an older table, none, or a
  // value of 0, seven tenths of the size stands in.
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  if (os2 && os2->version >= 2 && os2->sCapHeight > 0)
    m.capHeight = float(os2->sCapHeight * s / em);
  else
    m.capHeight = s * 0.7f;
  return m;
}

// The reference holds until a later call clears the full list. Inserting or swapping moves only
// the owning pointers, not the tables, so it survives those.
FreeTypeTextMeasurer::AdvanceTable& FreeTypeTextMeasurer::tableFor(const void* face, float size) {
  for (size_t i = 0; i < tables_.size(); ++i) {
    if (tables_[i]->face != face || tables_[i]->size != size) continue;
    if (i > 0) std::swap(tables_[i], tables_[0]);  // the last used first
    return *tables_[0];
  }
  // Fonts come in few faces and sizes; a script asking for ever other sizes starts over.
  if (tables_.size() >= kMaxTables) tables_.clear();
  auto table = std::make_unique<AdvanceTable>();
  table->face = face;
  table->size = size;
  table->direct.fill(-1);
  tables_.insert(tables_.begin(), std::move(table));
  return *tables_[0];
}

// The table must be the one tableFor gave for this font's face and size, since the width is worked
// out from the font but stored in the table. An invisible character stores 0, which counts as
// looked up because only negative entries are unknown.
float FreeTypeTextMeasurer::characterAdvance(const Font& font, AdvanceTable& table, char32_t c) {
  float* slot = nullptr;
  if (c < table.direct.size()) {
    slot = &table.direct[c];
    if (*slot >= 0) return *slot;
  } else if (auto found = table.other.find(c); found != table.other.end()) {
    return found->second;
  }
  auto* primary = static_cast<fonts::Face*>(const_cast<void*>(table.face));
  float width = 0;
  if (c == u'\t') {
    width = fonts::tabAdvance(primary, font.pointSize());
  } else if (!fonts::isInvisible(c)) {
    FT_UInt glyph = 0;
    fonts::Face* face = fonts::faceForChar(primary, c, &glyph);
    width = fonts::glyphAdvance(face, glyph, font.pointSize());
  }
  if (slot) {
    *slot = width;
  } else {
    // Bounded: text of every character there is starts the table over now and then.
    if (table.other.size() >= kMaxHashedPerTable) table.other.clear();
    table.other.emplace(c, width);
  }
  return width;
}

float FreeTypeTextMeasurer::advance(const Font& font, StringView text) {
  std::lock_guard<std::mutex> lock(fonts::fontLock());
  fonts::Face* primary = fonts::primaryFace(font);
  // The lock stays held for the whole sum, so no other thread can clear the table while the loop
  // uses it.
  AdvanceTable& table = tableFor(primary, font.pointSize());
  double width = 0;
  fonts::forEachCodePoint(
      text, [&](char32_t c, size_t, size_t) { width += characterAdvance(font, table, c); });
  return float(width);
}

void FreeTypeTextMeasurer::prefixWidths(const Font& font, StringView text,
                                        const std::function<bool(size_t, float)>& visit) {
  // The widths are those `advance` answers: the same sum in the same order. They are worked
  // out a batch at a time under the font lock, and handed out without it (`visit` may
  // measure other text).
  constexpr size_t kBatch = 64;
  struct Step {
    size_t end;
    float width;
  };
  Step steps[kBatch];
  double width = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t count = 0;
    {
      std::lock_guard<std::mutex> lock(fonts::fontLock());
      // Looked up again for each batch: between batches the lock is free, and `visit` or another
      // thread may have measured enough fonts to clear the tables. The sum and the position carry
      // over, so 100 code points come as batches of 64 and 36 with widths running on.
      AdvanceTable& table = tableFor(fonts::primaryFace(font), font.pointSize());
      while (count < kBatch && at < text.size()) {
        size_t units = 0;
        width += characterAdvance(font, table, fonts::codePointAt(text, at, &units));
        at += units;
        steps[count++] = {at, float(width)};
      }
    }
    for (size_t i = 0; i < count; ++i)
      if (!visit(steps[i].end, steps[i].width)) return;
  }
}

}  // namespace platform
