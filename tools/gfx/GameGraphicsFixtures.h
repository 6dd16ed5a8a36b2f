#pragma once
// Fixture generators for the game's palette images and bitmap fonts: palette images
// (colours, optional alphas, one index per pixel) become PNG chunks (IDAT deflated by zlib,
// CRCs by zlib), whole PNGs, ZAD4 files of every type and vFont files. Used by the tests, the
// benchmarks and, through ombrix-gfx-fixtures, the fuzz seeds.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Data.h"

namespace gfxfixtures {

struct Palette {
  std::vector<uint32_t> colors;  // 0xRRGGBB
  std::vector<uint8_t> alphas;   // tRNS entries; empty: no tRNS chunk
};

struct PaletteImage {
  int width = 0, height = 0;
  std::vector<uint8_t> indices;  // width × height, row by row
  int8_t offsetX = 0, offsetY = 0;
};

// A complete chunk: length, type, payload, CRC.
platform::Data chunk(const char type[4], const platform::Data& payload);
// PLTE, then tRNS when the palette has alphas.
platform::Data paletteBlock(const Palette& palette);
// The image's IDAT chunk: rows with filter byte 0, indices packed at `depth` bits.
platform::Data idatChunk(const PaletteImage& image, int depth);
// The CRC of the IHDR chunk of such an image (type and contents).
uint32_t ihdrCrc(int width, int height, int depth);
// The whole PNG: signature, IHDR, the palette block, IDAT, IEND.
platform::Data png(const PaletteImage& image, const Palette& palette, int depth);

struct Zad4Spec {
  int type = 0;  // bit 0: 16-bit sizes; bit 1: drawing offsets
  int depth = 8;
  std::vector<Palette> palettes;
  std::vector<PaletteImage> images;
};
platform::Data zad4(const Zad4Spec& spec);

// (first code, count) ranges, then the glyph file.
platform::Data vfont(const std::vector<std::pair<int, int>>& ranges, const platform::Data& glyphs);

// A palette of two colours, background transparent, in the 32-byte block fonts use.
Palette fontPalette(uint32_t ink, uint8_t inkAlpha = 255);
// A w × h glyph: an ink frame around a transparent inside (index 1 on the border).
PaletteImage frameGlyph(int w, int h);
// A w × h image filled with one index.
PaletteImage solidImage(int w, int h, uint8_t index);

// The tests' font: digits (48, 10) 5 wide and capitals (65, 26) 7 wide, all 9 high, ink
// white. Glyphs are frames, so drawn text has ink at its glyphs' borders.
platform::Data sampleFont();

// Writes the fuzz seeds (ZAD4 files of every type, fonts) into the folder; false on failure.
bool writeSeeds(const std::string& zad4Folder, const std::string& vfontFolder);

}  // namespace gfxfixtures
