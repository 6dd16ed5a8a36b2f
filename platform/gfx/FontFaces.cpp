/*
 * Turns a font's family and style, or a single character, into an opened FreeType face paired with
 * a cairo face, and glyph advances into points. A style lookup runs from primaryFace through
 * match, which asks fontconfig for a file, to openFace, which opens that file or hands back the
 * face already open. faceForChar starts from the primary face and takes the same path when that
 * face has no glyph. The caches behind these calls have no lock of their own, so callers hold
 * fontLock() across them.
 */
#include "platform/gfx/FontFaces.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/gfx/TextMeasurer.h"

namespace platform::fonts {

namespace {

struct FtFaceDeleter {
  void operator()(FT_Face face) const noexcept { FT_Done_Face(face); }
};
using FtFacePtr = std::unique_ptr<FT_FaceRec, FtFaceDeleter>;

struct FcPatternDeleter {
  void operator()(FcPattern* pattern) const noexcept { FcPatternDestroy(pattern); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

struct FcCharSetDeleter {
  void operator()(FcCharSet* set) const noexcept { FcCharSetDestroy(set); }
};
using FcCharSetPtr = std::unique_ptr<FcCharSet, FcCharSetDeleter>;

struct Registry {
  FT_Library library = nullptr;
  // Owns the faces. The other two maps hold plain pointers into it, which stay valid because no
  // entry is ever erased.
  std::map<std::string, std::unique_ptr<Face>> byFile;  // "file#index"
  std::map<int, Face*> byStyle;                         // family * 4 + bold * 2 + italic
  std::unordered_map<char32_t, Face*> fallback;         // nullptr: nobody has it

  Registry() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  // The library lives as long as the process: cairo may still hold faces of it.
};

// Created on first use and never deleted, so no destructor closes the faces while the process
// exits.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

Face* openFace(const std::string& file, int index) {
  Registry& r = registry();
  if (!r.library) return nullptr;
  const std::string key = file + "#" + std::to_string(index);
  auto it = r.byFile.find(key);
  if (it != r.byFile.end()) return it->second.get();
  FT_Face opened = nullptr;
  if (FT_New_Face(r.library, file.c_str(), index, &opened) != 0 || !opened) return nullptr;
  // Closes the face on the early returns below. It is declared before cairoFace, so there our
  // cairo reference goes first.
  FtFacePtr ft(opened);
  // glyphAdvance divides by units_per_EM, so a face with zero there must not get through.
  if (!FT_IS_SCALABLE(ft) || ft->units_per_EM == 0) return nullptr;
  CairoFontFacePtr cairoFace(cairo_ft_font_face_create_for_ft_face(ft.get(), FT_LOAD_NO_HINTING));
  if (cairo_font_face_status(cairoFace.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // From here the cairo face releases the FreeType face when cairo is done with it.
  static const cairo_user_data_key_t kFreeTypeFace{};
  if (cairo_font_face_set_user_data(cairoFace.get(), &kFreeTypeFace, ft.get(), [](void* f) {
        FT_Done_Face(static_cast<FT_Face>(f));
      }) != CAIRO_STATUS_SUCCESS)
    return nullptr;
  auto face = std::make_unique<Face>();
  // Ownership is given up only once cairo holds the releasing callback; earlier, a failure would
  // leak the face, and keeping it would close it twice.
  face->ft = ft.release();
  face->cairo = std::move(cairoFace);
  face->file = file;
  Face* raw = face.get();
  r.byFile[key] = std::move(face);
  return raw;
}

// Read only when the exit handler runs, so setting it at any time before that is enough.
std::atomic<bool> gKeepFontConfig{false};

// Asks fontconfig for the best file of a pattern; nullptr when none opens.
Face* match(FcPattern* pattern) {
  // fontconfig keeps its configuration behind encoded pointers that leak checkers cannot
  // follow; it is released at exit so that they see nothing left over.
  static const bool released = [] {
    FcInit();
    std::atexit([] {
      if (!gKeepFontConfig.load()) FcFini();
    });
    return true;
  }();
  (void)released;
  // Both substitutions have to run before FcFontMatch, which expects a completed pattern.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPatternPtr found(FcFontMatch(nullptr, pattern, &result));
  if (!found) return nullptr;
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(found.get(), FC_FILE, 0, &file) != FcResultMatch) return nullptr;
  FcPatternGetInteger(found.get(), FC_INDEX, 0, &index);
  // The file string belongs to `found`, so it is copied into openFace's argument while that
  // pattern is still alive. The index stays 0 when the pattern has none.
  return openFace(reinterpret_cast<const char*>(file), index);
}

const char* familyName(Font::Family family) {
  switch (family) {
    case Font::Family::Serif:
      return "Liberation Serif";
    case Font::Family::Mono:
      return "Liberation Mono";
    case Font::Family::Sans:
      break;
  }
  return "Liberation Sans";
}

}  // namespace

std::mutex& fontLock() {
  static std::mutex* m = new std::mutex();
  return *m;
}

Face* primaryFace(const Font& font) {
  Registry& r = registry();
  // The style fills the low two bits, so keys cannot collide: bold Serif is 1 * 4 + 2 = 6, plain
  // Mono is 2 * 4 = 8.
  const int key = int(font.family()) * 4 + (font.isBold() ? 2 : 0) + (font.isItalic() ? 1 : 0);
  auto it = r.byStyle.find(key);
  if (it != r.byStyle.end()) return it->second;
  FcPatternPtr p(FcPatternCreate());
  FcPatternAddString(p.get(), FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(familyName(font.family())));
  FcPatternAddInteger(p.get(), FC_WEIGHT, font.isBold() ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(p.get(), FC_SLANT, font.isItalic() ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(p.get(), FC_SCALABLE, FcTrue);
  Face* face = match(p.get());
  // A failed match is stored too, as nullptr, so it is not tried again.
  r.byStyle[key] = face;
  return face;
}

Face* faceForChar(Face* primary, char32_t c, FT_UInt* glyph) {
  *glyph = 0;
  if (!primary) return nullptr;
  if ((*glyph = FT_Get_Char_Index(primary->ft, c)) != 0) return primary;
  Registry& r = registry();
  Face* face = nullptr;
  // Keyed by the character alone: a fallback is looked up as regular and upright, whatever the
  // style of the primary face.
  auto it = r.fallback.find(c);
  if (it != r.fallback.end()) {
    face = it->second;
  } else if (c <= 0x10FFFF) {
    FcPatternPtr p(FcPatternCreate());
    FcCharSetPtr set(FcCharSetCreate());
    FcCharSetAddChar(set.get(), c);
    FcPatternAddCharSet(p.get(), FC_CHARSET, set.get());
    FcPatternAddInteger(p.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(p.get(), FC_SCALABLE, FcTrue);
    face = match(p.get());
    // fontconfig returns the closest font even when it lacks the character, so the glyph is
    // checked before the face is accepted.
    if (face && FT_Get_Char_Index(face->ft, c) == 0) face = nullptr;
    // Bounded by the number of distinct characters ever shown.
    r.fallback[c] = face;
  }
  if (face) {
    *glyph = FT_Get_Char_Index(face->ft, c);
    return face;
  }
  return primary;
}

float glyphAdvance(Face* face, FT_UInt glyph, float size) {
  if (!face) return 0;
  FT_Fixed units = 0;
  if (FT_Get_Advance(face->ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &units) != 0) return 0;
  // Unscaled advances are in font units: 1024 units at size 12 with 2048 units per em give 1024 *
  // 12 / 2048 = 6 points.
  return float(double(units) * size / face->ft->units_per_EM);
}

float tabAdvance(Face* primary, float size) {
  FT_UInt glyph = 0;
  // The space may come from a fallback face, so the advance is taken from the face returned. With
  // no face it is 0.
  Face* face = faceForChar(primary, u' ', &glyph);
  return float(kTabSpaces) * glyphAdvance(face, glyph, size);
}

}  // namespace platform::fonts

namespace platform {

void keepFontLibraryAtExit() {
  fonts::gKeepFontConfig.store(true);
}

}  // namespace platform
