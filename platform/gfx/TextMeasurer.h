#pragma once
// Where text sizes come from. The default measures with the real fonts through FreeType;
// tests install FixedTextMeasurer process-wide to get exact, font-independent numbers.
// Line breaking, truncation and alignment (Font.h) are built on `advance` alone, so both
// measurers go through the same layout code.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/foundation/String.h"

namespace platform {

class Font;

// A tab takes the room of this many spaces and draws nothing: a fixed width, not tab stops,
// so that a run's width stays the sum of its characters' and text measures in one pass.
inline constexpr int kTabSpaces = 4;

struct FontMetrics {
  float ascender = 0;   // above the baseline, positive
  float descender = 0;  // below the baseline, negative
  float leading = 0;    // extra space between lines
  float capHeight = 0;
  float lineHeight() const { return ascender - descender + leading; }
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual FontMetrics metrics(const Font& font) = 0;
  // Advance width of the text set on one line, in points (not rounded).
  virtual float advance(const Font& font, StringView text) = 0;
  // The widths of the text's prefixes, a code point at a time: `visit(end, width)` gets the
  // end of each code point (in UTF-16 units) and what `advance` answers for the text up to
  // there, until it answers false. A layout finds where a line ends in one pass over the
  // line, not by measuring the text again for each character. The default measures each
  // prefix anew; the measurers below add one character's advance at a time.
  virtual void prefixWidths(const Font& font, StringView text,
                            const std::function<bool(size_t end, float width)>& visit);

  // The process-wide measurer; setShared(nullptr) brings back the FreeType one.
  static TextMeasurer& shared();
  static std::shared_ptr<TextMeasurer> sharedPointer();
  static void setShared(std::shared_ptr<TextMeasurer> measurer);
};

// Every character (Unicode code point; a surrogate pair is one) is 0.5 x size wide, a tab
// kTabSpaces of them; line feeds and carriage returns are 0 wide. Ascender 0.8 x size,
// descender -0.2 x size, leading 0.2 x size, so lineHeight is size x 6 / 5 (12 for size 10);
// capHeight 0.7 x size.
class FixedTextMeasurer : public TextMeasurer {
 public:
  FontMetrics metrics(const Font& font) override;
  float advance(const Font& font, StringView text) override;
  void prefixWidths(const Font& font, StringView text,
                    const std::function<bool(size_t end, float width)>& visit) override;
};

// Installs a measurer for the lifetime of the object (tests), restoring the previous one.
class ScopedTextMeasurer {
 public:
  explicit ScopedTextMeasurer(std::shared_ptr<TextMeasurer> measurer);
  ~ScopedTextMeasurer();
  ScopedTextMeasurer(const ScopedTextMeasurer&) = delete;
  ScopedTextMeasurer& operator=(const ScopedTextMeasurer&) = delete;

 private:
  std::shared_ptr<TextMeasurer> previous_;
};

// The real one: FreeType metrics and advances (unhinted) of the mapped fonts; a tab is as
// wide as kTabSpaces spaces. Each character's advance is looked up once per face and size
// and kept (a few tables, each of a bounded number of characters), so measuring text costs
// a table lookup a character.
class FreeTypeTextMeasurer : public TextMeasurer {
 public:
  FontMetrics metrics(const Font& font) override;
  float advance(const Font& font, StringView text) override;
  void prefixWidths(const Font& font, StringView text,
                    const std::function<bool(size_t end, float width)>& visit) override;

 private:
  // One face at one size: Latin and its neighbours in place, other characters hashed.
  struct AdvanceTable {
    const void* face = nullptr;
    float size = 0;
    std::array<float, 0x300> direct;  // negative: not looked up yet
    std::unordered_map<char32_t, float> other;
  };
  static constexpr size_t kMaxTables = 32, kMaxHashedPerTable = 1 << 16;
  // Under the font lock.
  AdvanceTable& tableFor(const void* face, float size);
  float characterAdvance(const Font& font, AdvanceTable& table, char32_t c);

  std::vector<std::unique_ptr<AdvanceTable>> tables_;  // the last used first
};

}  // namespace platform
