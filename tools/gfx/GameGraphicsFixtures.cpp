/*
 * Assembles palette images and bitmap fonts byte by byte in memory, then saves a set of them as
 * seed files. Everything rests on chunk(), which frames a payload the PNG way; the palette, pixel
 * and header builders go through it. png() joins those chunks into a normal picture, while zad4()
 * packs the same palette and pixel chunks behind a compact table that keeps just the size and CRC
 * of each image header. vfont() puts a code table before such a pack. No state is shared, so the
 * builders can be called in any order.
 */
#include "tools/gfx/GameGraphicsFixtures.h"

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace gfxfixtures {

namespace {

void appendBE32(platform::Data& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Keeps the low 16 bits only, so sizes passed here must stay below 65536.
void appendBE16(platform::Data& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void append(platform::Data& out, const platform::Data& more) {
  out.insert(out.end(), more.begin(), more.end());
}

platform::Data ihdrPayload(int width, int height, int depth) {
  platform::Data p;
  appendBE32(p, static_cast<uint32_t>(width));
  appendBE32(p, static_cast<uint32_t>(height));
  // Colour type 3 means palette indices; the three zeros are deflate, the standard filter method
  // and no interlacing. The payload is 13 bytes.
  p.insert(p.end(), {static_cast<uint8_t>(depth), 3, 0, 0, 0});
  return p;
}

bool writeFile(const std::filesystem::path& path, const platform::Data& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so the write does nothing and the result is
  // false.
  return static_cast<bool>(out);
}

}  // namespace

platform::Data chunk(const char type[4], const platform::Data& payload) {
  platform::Data out;
  appendBE32(out, static_cast<uint32_t>(payload.size()));
  out.insert(out.end(), type, type + 4);
  append(out, payload);
  // The CRC covers type and payload but not the length, so it starts on the four type bytes and is
  // continued over the payload.
  uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  // zlib answers 0 for a null buffer, which an empty payload's data() may be.
  if (!payload.empty()) crc = ::crc32(crc, payload.data(), static_cast<uInt>(payload.size()));
  appendBE32(out, static_cast<uint32_t>(crc));
  return out;
}

platform::Data paletteBlock(const Palette& palette) {
  platform::Data plte;
  for (uint32_t c : palette.colors) {
    plte.insert(plte.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                             static_cast<uint8_t>(c)});
  }
  platform::Data block = chunk("PLTE", plte);
  // PNG wants tRNS after PLTE and before IDAT. Four colours with four alphas give 24 + 16 = 40
  // bytes.
  if (!palette.alphas.empty()) append(block, chunk("tRNS", palette.alphas));
  return block;
}

platform::Data idatChunk(const PaletteImage& image, int depth) {
  // Rows round up to whole bytes: 3 pixels at 2 bits are 6 bits, so 1 byte.
  const size_t rowBytes = (static_cast<size_t>(image.width) * depth + 7) / 8;
  platform::Data raw;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);  // filter: none
    platform::Data row(rowBytes, 0);
    for (int x = 0; x < image.width; ++x) {
      const uint8_t index = image.indices[static_cast<size_t>(y) * image.width + x];
      const size_t bit = static_cast<size_t>(x) * depth;
      // The leftmost pixel takes the highest bits: indices 0, 1, 2 at depth 2 give 0x18. Depth
      // must be 1, 2, 4 or 8, so that no pixel straddles two bytes.
      row[bit / 8] |= static_cast<uint8_t>((index & ((1u << depth) - 1)) << (8 - depth - bit % 8));
    }
    append(raw, row);
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  platform::Data deflated(size);
  compress2(deflated.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  // compress2 replaced the capacity in size with the real length; the unused tail must go before
  // the chunk is framed.
  deflated.resize(size);
  return chunk("IDAT", deflated);
}

uint32_t ihdrCrc(int width, int height, int depth) {
  const platform::Data c = chunk("IHDR", ihdrPayload(width, height, depth));
  // The CRC is the chunk's last four bytes, big-endian.
  return (uint32_t(c[c.size() - 4]) << 24) | (uint32_t(c[c.size() - 3]) << 16) |
         (uint32_t(c[c.size() - 2]) << 8) | c[c.size() - 1];
}

platform::Data png(const PaletteImage& image, const Palette& palette, int depth) {
  platform::Data out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  append(out, chunk("IHDR", ihdrPayload(image.width, image.height, depth)));
  append(out, paletteBlock(palette));
  append(out, idatChunk(image, depth));
  append(out, chunk("IEND", {}));
  return out;
}

// Layout: 8 header bytes, the palette blocks, one record per image, then all IDAT chunks in record
// order. A record takes 8 bytes for type 0 and 12 for type 3. Image and palette counts are single
// bytes, so at most 255 of each.
platform::Data zad4(const Zad4Spec& spec) {
  const bool shortSize = spec.type & 1, hasOffset = spec.type & 2;
  std::vector<platform::Data> blocks;
  for (const Palette& p : spec.palettes) blocks.push_back(paletteBlock(p));
  const size_t plteLength = blocks.empty() ? 0 : blocks[0].size();
  platform::Data out = {'Z', '4', static_cast<uint8_t>(spec.type),
                        static_cast<uint8_t>(spec.images.size()), static_cast<uint8_t>(spec.depth)};
  appendBE16(out, static_cast<uint32_t>(plteLength));
  out.push_back(static_cast<uint8_t>(spec.palettes.size()));
  for (platform::Data block : blocks) {
    // A 24-byte block without alphas after a 40-byte one gains 16 zeros. The longest block must
    // come first, since resize would cut a longer one.
    block.resize(plteLength, 0);  // every block has the first one's length
    append(out, block);
  }
  std::vector<platform::Data> data;
  for (const PaletteImage& image : spec.images) {
    data.push_back(idatChunk(image, spec.depth));
    // The stored size is that of the whole chunk, including its 12 bytes of length, type and CRC.
    appendBE16(out, static_cast<uint32_t>(data.back().size()));
    appendBE32(out, ihdrCrc(image.width, image.height, spec.depth));
    if (shortSize) {
      appendBE16(out, static_cast<uint32_t>(image.width));
      appendBE16(out, static_cast<uint32_t>(image.height));
    } else {
      out.push_back(static_cast<uint8_t>(image.width));
      out.push_back(static_cast<uint8_t>(image.height));
    }
    if (hasOffset) {
      // Offsets are signed and stored as two's complement: -1 becomes 0xFF.
      out.push_back(static_cast<uint8_t>(image.offsetX));
      out.push_back(static_cast<uint8_t>(image.offsetY));
    }
  }
  for (const platform::Data& d : data) append(out, d);
  return out;
}

platform::Data vfont(const std::vector<std::pair<int, int>>& ranges, const platform::Data& glyphs) {
  platform::Data out = {static_cast<uint8_t>(ranges.size())};
  for (auto [first, count] : ranges) {
    out.push_back(static_cast<uint8_t>(first));
    out.push_back(static_cast<uint8_t>(count));
  }
  append(out, glyphs);
  return out;
}

Palette fontPalette(uint32_t ink, uint8_t inkAlpha) {
  // PLTE takes 12 + 6 bytes and tRNS 12 + 2, which makes the 32.
  return Palette{{0x000000, ink}, {0, inkAlpha}};
}

PaletteImage frameGlyph(int w, int h) {
  PaletteImage g{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 0)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
        g.indices[static_cast<size_t>(y) * w + x] = 1;
  return g;
}

PaletteImage solidImage(int w, int h, uint8_t index) {
  return PaletteImage{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, index)};
}

platform::Data sampleFont() {
  Zad4Spec spec;
  spec.depth = 1;
  spec.palettes = {fontPalette(0xFFFFFF)};
  for (int i = 0; i < 10; ++i) spec.images.push_back(frameGlyph(5, 9));
  for (int i = 0; i < 26; ++i) spec.images.push_back(frameGlyph(7, 9));
  // Images must follow the order of the ranges: "B" (66) is image 10 + 1 = 11, counted from 0.
  return vfont({{48, 10}, {65, 26}}, zad4(spec));
}

bool writeSeeds(const std::string& zad4Folder, const std::string& vfontFolder) {
  // The folder errors are not examined here; a folder that could not be made shows up as a failed
  // write below.
  std::error_code ec;
  std::filesystem::create_directories(zad4Folder, ec);
  std::filesystem::create_directories(vfontFolder, ec);
  bool ok = true;
  const Palette colours{{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {0, 128, 255, 255}};
  for (int type = 0; type < 4; ++type) {
    // The second palette has no alphas, so its block is shorter and exercises the padding in
    // zad4().
    Zad4Spec spec{type, 2, {colours, Palette{{0x102030, 0x405060, 0x708090, 0xA0B0C0}, {}}}, {}};
    PaletteImage a = solidImage(3, 2, 1);
    a.indices = {0, 1, 2, 3, 2, 1};
    a.offsetX = -1, a.offsetY = 2;
    spec.images = {a, solidImage(4, 4, 3)};
    // With &= a failed write does not stop the remaining files from being written.
    ok &=
        writeFile(std::filesystem::path(zad4Folder) / ("type" + std::to_string(type)), zad4(spec));
  }
  ok &= writeFile(std::filesystem::path(vfontFolder) / "digits-and-capitals", sampleFont());
  // The ranges below cover codes 20 to 49 and 120 to 139, 50 in all, against just two images.
  Zad4Spec wide{0, 8, {fontPalette(0xFF8800, 200)}, {frameGlyph(4, 6), solidImage(2, 6, 1)}};
  ok &= writeFile(std::filesystem::path(vfontFolder) / "clipped-ranges",
                  vfont({{20, 30}, {120, 20}}, zad4(wide)));
  return ok;
}

}  // namespace gfxfixtures
