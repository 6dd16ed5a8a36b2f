#pragma once
// Where text sizes come from. The default measures with the real fonts through FreeType;
// tests install FixedTextMeasurer process-wide to get exact, font-independent numbers.
// Line breaking, truncation and alignment (Font.h) are built on `advance` alone, so both
// measurers go through the same layout code.
#include <memory>

#include "platform/foundation/String.h"

namespace platform {

class Font;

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

  // The process-wide measurer; setShared(nullptr) brings back the FreeType one.
  static TextMeasurer& shared();
  static std::shared_ptr<TextMeasurer> sharedPointer();
  static void setShared(std::shared_ptr<TextMeasurer> measurer);
};

// Every character (Unicode code point; a surrogate pair is one) is 0.5 x size wide;
// line feeds and carriage returns are 0 wide. Ascender 0.8 x size, descender -0.2 x size,
// leading 0.2 x size, so lineHeight is size x 6 / 5 (12 for size 10); capHeight 0.7 x size.
class FixedTextMeasurer : public TextMeasurer {
 public:
  FontMetrics metrics(const Font& font) override;
  float advance(const Font& font, StringView text) override;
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

// The real one: FreeType metrics and advances (unhinted, with kerning) of the mapped fonts.
class FreeTypeTextMeasurer : public TextMeasurer {
 public:
  FontMetrics metrics(const Font& font) override;
  float advance(const Font& font, StringView text) override;
};

}  // namespace platform
