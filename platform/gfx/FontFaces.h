#pragma once
// FreeType faces behind Font (internal to this library). Faces are opened once through
// fontconfig and kept for the life of the process, each with its cairo font face.
// FreeType is not thread-safe: hold fontLock() around every use of a face.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>
#include <string>

#include "platform/foundation/String.h"
#include "platform/gfx/CairoHandles.h"
#include "platform/gfx/Font.h"

namespace platform::fonts {

// The cairo face owns the FreeType face (released with the cairo face's last reference,
// which cairo's own caches may hold after ours is gone).
struct Face {
  FT_Face ft = nullptr;
  CairoFontFacePtr cairo;
  std::string file;
};

std::mutex& fontLock();

// The face of the font's family and style; nullptr only when no font can be opened at all.
Face* primaryFace(const Font& font);

// The face that has the character (the primary one, else a fallback that fontconfig finds),
// and the glyph; the primary face with glyph 0 when no installed font has it.
Face* faceForChar(Face* primary, char32_t c, FT_UInt* glyph);

// Advance of a glyph in points at the size.
float glyphAdvance(Face* face, FT_UInt glyph, float size);
// The room a tab takes: kTabSpaces spaces of the face (TextMeasurer.h).
float tabAdvance(Face* primary, float size);

// The code point of UTF-16 text at `i` (< text.size()); `units` gets its number of UTF-16
// units. A lone surrogate reads as U+FFFD.
inline char32_t codePointAt(StringView text, size_t i, size_t* units) {
  char32_t c = text[i];
  *units = 1;
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
      text[i + 1] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    *units = 2;
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    c = 0xFFFD;
  }
  return c;
}

// Code points of UTF-16 text, as codePointAt reads them. `units` gets the number of UTF-16
// units of each.
template <class F>
void forEachCodePoint(StringView text, F&& f) {
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    const char32_t c = codePointAt(text, i, &n);
    f(c, i, n);
    i += n;
  }
}

// Characters that take no room and draw nothing.
inline bool isInvisible(char32_t c) {
  return c < 0x20 || c == 0x7f;
}

}  // namespace platform::fonts
