// ZAD4 palette images and vFont bitmap fonts, on files made by the fixture generators.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "game/graphics/ZAD4.h"
#include "game/graphics/vFont.h"
#include "platform/gfx/GraphicsContext.h"
#include "tools/gfx/GameGraphicsFixtures.h"

using namespace ombrix;
namespace gf = gfxfixtures;

namespace zadtest {

// The second list gives one alpha per colour: index 0 is fully transparent, index 1 half
// transparent, the other two opaque.
const gf::Palette kColours{{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {0, 128, 255, 255}};
// Opaque at index 0 as well, where kColours is clear, so a single pixel of index 0 tells which
// palette was applied.
const gf::Palette kGreys{{0x101010, 0x202020, 0x303030, 0x404040}, {255, 255, 255, 255}};

// The indices run row by row: 0, 1, 2 on top and 3, 2, 1 below. The rows differ, so an image drawn
// upside down would be noticed.
gf::PaletteImage mixedImage() {
  gf::PaletteImage image = gf::solidImage(3, 2, 0);
  image.indices = {0, 1, 2, 3, 2, 1};
  return image;
}

// Two images and two palettes give four pairs. The images differ in size, and only the first has
// offsets, so a mix-up of indices shows in the result.
gf::Zad4Spec twoImages(int type, int depth = 2) {
  gf::PaletteImage a = mixedImage();
  a.offsetX = -1;  // FF: one point left
  a.offsetY = 2;
  return gf::Zad4Spec{type, depth, {kColours, kGreys}, {a, gf::solidImage(4, 4, 3)}};
}

// A refused file is recorded as a failure here but does not stop the caller, which still receives
// the null pointer.
std::unique_ptr<ZAD4> load(const gf::Zad4Spec& spec) {
  auto zad = ZAD4::initWithIData(gf::zad4(spec));
  EXPECT_TRUE(zad);
  return zad;
}

// Any alpha above zero counts as ink, so a half-transparent pixel does and a fully transparent one
// does not, even where an image covers it.
bool inked(const platform::BitmapContext& c, int x, int y) {
  return c.pixelAt(x, y).a != 0;
}

// The top-left inked pixel of the bitmap, (−1, −1) when none.
std::pair<int, int> firstInk(const platform::BitmapContext& c) {
  for (int y = 0; y < c.pixelHeight(); ++y)
    for (int x = 0; x < c.pixelWidth(); ++x)
      if (inked(c, x, y)) {
        // The first inked row settles y, but a lower row may reach further left, so the rows from
        // here down are searched again with a shrinking limit. The result is the corner of the box
        // around all ink and may itself be blank: with ink at (5, 8) and (4, 9) it is (4, 8).
        int left = x;
        for (int yy = y; yy < c.pixelHeight(); ++yy)
          for (int xx = 0; xx < left; ++xx)
            if (inked(c, xx, yy)) left = xx;
        return {left, y};
      }
  return {-1, -1};
}

}  // namespace zadtest

using namespace zadtest;

// The rebuilt PNG must match the generator's byte for byte. The file type may change how the data
// is stored, but not what comes out.
TEST(ZAD4Test, RebuildsEachPairAsTheGeneratorsPngForEveryType) {
  for (int type = 0; type < 4; ++type) {
    for (int depth : {2, 8}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " depth " << depth);
      const gf::Zad4Spec spec = twoImages(type, depth);
      auto zad = load(spec);
      ASSERT_TRUE(zad);
      EXPECT_EQ(zad->getImageCount(), 2);
      EXPECT_EQ(zad->getWidth(0), 3);
      EXPECT_EQ(zad->getHeight(1), 4);
      for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < 2; ++i) {
          const platform::Data expected = gf::png(spec.images[i], spec.palettes[p], depth);
          EXPECT_EQ(zad->pngData(i, p), expected) << i << "," << p;
          // The fixed 45 bytes are the PNG signature (8), the whole IHDR chunk (25) and the empty
          // IEND chunk (12). Only the palette block and the image data vary.
          EXPECT_EQ(expected.size(), 45 + gf::paletteBlock(spec.palettes[p]).size() +
                                         gf::idatChunk(spec.images[i], depth).size());
        }
      }
      // Decoded with the palette's colours and tRNS alphas.
      platform::ImagePtr image = zad->newPNG(0, 0);
      ASSERT_TRUE(image);
      EXPECT_EQ(image->pixelAt(0, 0).a, 0);
      EXPECT_EQ(image->pixelAt(1, 0), (platform::RGBA{0, 255, 0, 128}));
      EXPECT_EQ(image->pixelAt(2, 0), (platform::RGBA{0, 0, 255, 255}));
      EXPECT_EQ(zad->newPNG(0, 1)->pixelAt(0, 0), (platform::RGBA{0x10, 0x10, 0x10, 255}));
    }
  }
}

TEST(ZAD4Test, TypeZeroWithoutPalettesPutsSizesInTheLowBytes) {
  // N = 1, L = 0, P = 1: a PNG of 45 + D bytes.
  const gf::PaletteImage image = gf::solidImage(200, 7, 1);
  platform::Data file = gf::zad4({0, 8, {}, {image}});
  // The generator was given no palettes, so pair (0, 0) would not exist. Raising the count in the
  // header makes it valid while its palette block stays empty.
  file[7] = 1;  // one palette of length 0
  auto zad = ZAD4::initWithIData(file);
  ASSERT_TRUE(zad);
  const platform::Data png = zad->pngData(0, 0);
  const size_t d = gf::idatChunk(image, 8).size();
  ASSERT_EQ(png.size(), 45 + d);
  // In a PNG, bytes 16 to 23 are the width and the height, four bytes each with the high byte
  // first, so 200 and 7 must land in the last byte of their fields.
  EXPECT_EQ((platform::Data(png.begin() + 16, png.begin() + 24)),
            (platform::Data{0, 0, 0, 200, 0, 0, 0, 7}));
}

TEST(ZAD4Test, BufferFillsTheAskedPairs) {
  gf::Zad4Spec spec = twoImages(0);
  spec.images.push_back(gf::solidImage(2, 2, 1));
  auto zad = load(spec);
  zad->buffer(-2, 0);  // images 0 .. N − 2 of palette 0
  EXPECT_TRUE(zad->cached(0, 0) && zad->cached(1, 0));
  EXPECT_FALSE(zad->cached(2, 0) || zad->cached(0, 1));
  // A negative index counts back from the end: −1 covers images 0 to N − 1, and does the same for
  // palettes.
  zad->buffer(-1, -1);
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(zad->cached(i, p)) << i << "," << p;
  // clear reads its indices as buffer does: here all images of palette 1, leaving those of palette
  // 0 cached.
  zad->clear(-1, 1);
  EXPECT_TRUE(zad->cached(2, 0));
  EXPECT_FALSE(zad->cached(2, 1));
}

TEST(ZAD4Test, TheCacheKeepsAtMostItsPixelBudget) {
  // A budget of 150 pixels holds two 8 × 8 images; the third decodes for each drawing.
  const gf::PaletteImage image = gf::solidImage(8, 8, 1);
  // Each image costs 64 pixels: two make 128, and a third would make 192, over the 150 allowed.
  auto zad = ZAD4::initWithIData(
      gf::zad4({0, 1, {gf::fontPalette(0xFF0000)}, {image, image, image}}), 150);
  ASSERT_TRUE(zad);
  zad->buffer(-1, -1);
  EXPECT_TRUE(zad->cached(0, 0) && zad->cached(1, 0));
  EXPECT_FALSE(zad->cached(2, 0));
  auto bitmap = platform::BitmapContext::create(10, 10);
  // The image is not cached but must still appear. With y = −1 its top row falls on row 0, so (7,
  // 7) is its bottom-right pixel.
  zad->drawImage(*bitmap, 2, 0, 0, -1, 7, 10, -1, -1);
  EXPECT_EQ(bitmap->pixelAt(7, 7), (platform::RGBA{255, 0, 0, 255}));
  // Dropping one image leaves 64 pixels in use, so image 2 now fits with 128 in all.
  zad->clear(0, 0);  // gives its pixels back
  zad->buffer(2, 0);
  EXPECT_TRUE(zad->cached(2, 0));
}

// A header may claim a large image whose rows compress to almost nothing: one beyond
// kMaxImagePixels is never decoded (nor told to the caller), one at the limit is.
TEST(ZAD4Test, ImagesBeyondThePixelLimitAreNotDecoded) {
  // The first image has 4,194,304 pixels, exactly the limit; the second is one row taller.
  auto zad = ZAD4::initWithIData(
      gf::zad4({1,
                1,
                {gf::fontPalette(0xFF0000)},
                {gf::solidImage(2048, 2048, 1), gf::solidImage(2048, 2049, 1)}}));
  ASSERT_TRUE(zad);
  std::vector<int64_t> told;
  const ZAD4::DecodeCharge charge = [&](int64_t pixels) { told.push_back(pixels); };
  EXPECT_TRUE(zad->newPNG(0, 0, charge));
  EXPECT_FALSE(zad->newPNG(1, 0, charge));
  zad->buffer(-1, -1, charge);
  EXPECT_TRUE(zad->cached(0, 0));
  EXPECT_FALSE(zad->cached(1, 0));
  auto bitmap = platform::BitmapContext::create(4, 4);
  zad->drawImage(*bitmap, 1, 0, 0, -1, 7, 4, -1, -1, charge);
  EXPECT_FALSE(inked(*bitmap, 1, 1));
  // The two charges come from newPNG and buffer, both for image 0. The oversized image is refused
  // before the callback runs, whether it is asked for through newPNG, buffer or drawImage.
  EXPECT_EQ(told, (std::vector<int64_t>{2048 * 2048, 2048 * 2048}));
}

TEST(ZAD4Test, AddPaletteDropsEveryImageAndShiftsTheData) {
  const gf::Zad4Spec spec = twoImages(3);
  auto zad = load(spec);
  zad->buffer(-1, -1);
  const platform::Data block = gf::paletteBlock(kColours);
  const gf::Palette blues{{0x000011, 0x000022, 0x000033, 0x000044}, {9, 9, 9, 255}};
  // The returned old count is also the index of the new palette.
  EXPECT_EQ(zad->addPalette(gf::paletteBlock(blues)), 2);  // the old palette count
  EXPECT_EQ(zad->paletteCount(), 3);
  EXPECT_EQ(zad->file().size(), gf::zad4(spec).size() + block.size());
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(zad->cached(i, p));
  // The image data now sits one palette block further into the file, so an existing pair must
  // still find its bytes there.
  EXPECT_EQ(zad->pngData(1, 0), gf::png(spec.images[1], kColours, 2));
  EXPECT_EQ(zad->pngData(1, 2), gf::png(spec.images[1], blues, 2));
  // Image 1 is filled with index 3, so it shows the last colour of the new palette.
  EXPECT_EQ(zad->newPNG(1, 2)->pixelAt(0, 0), (platform::RGBA{0, 0, 0x44, 255}));
  // Rewriting a palette rebuilds that palette's images only.
  zad->buffer(-1, -1);
  EXPECT_TRUE(zad->setPalette(0, gf::paletteBlock(blues)));
  EXPECT_EQ(zad->pngData(1, 0), gf::png(spec.images[1], blues, 2));
  EXPECT_EQ(zad->cached(1, 0)->pixelAt(0, 0), (platform::RGBA{0, 0, 0x44, 255}));
  EXPECT_EQ(zad->pngData(1, 1), gf::png(spec.images[1], kGreys, 2));
  // Index 3 is one past the last palette; setPalette refuses it and does not append.
  EXPECT_FALSE(zad->setPalette(3, block));
  // Palettes stop at the limit: a script adding colours in a loop cannot grow the file for ever.
  while (zad->addPalette(block) >= 0) {
  }
  // addPalette answers with a negative number once the limit is reached, which is what ends the
  // loop. The last palette accepted must still be usable.
  EXPECT_EQ(zad->paletteCount(), ZAD4::kMaxPaletteCount);
  EXPECT_EQ(zad->pngData(1, ZAD4::kMaxPaletteCount - 1), gf::png(spec.images[1], kColours, 2));
}

TEST(ZAD4Test, AnchorsPlaceTheImageOneRowBelowThePoint) {
  // A 4 × 2 image drawn at (20, 20): rows y + 1 and y + 2 after the anchor's shift.
  struct Case {
    int anchor, x, y;
  };
  // Anchors 7 to 9 keep the top, 4 to 6 take off half the height and 1 to 3 all of it; within each
  // group x loses nothing, half the width or all of it. Anchor 2 gives x = 20 − 2 = 18 and y = 20
  // − 2 + 1 = 19. Anchor 0 acts as 7 here.
  const Case cases[] = {{7, 20, 21}, {8, 18, 21}, {9, 16, 21}, {4, 20, 20}, {5, 18, 20},
                        {6, 16, 20}, {1, 20, 19}, {2, 18, 19}, {3, 16, 19}, {0, 20, 21}};
  auto zad = load({0, 8, {kColours}, {gf::solidImage(4, 2, 3)}});
  for (const Case& c : cases) {
    auto bitmap = platform::BitmapContext::create(40, 40);
    zad->drawImage(*bitmap, 0, 0, 20, 20, c.anchor, 40, -1, -1);
    EXPECT_EQ(firstInk(*bitmap), std::make_pair(c.x, c.y)) << "anchor " << c.anchor;
    // The far corner must be inked and the pixels just past the right and bottom edges blank,
    // which pins the size as well as the position.
    EXPECT_TRUE(inked(*bitmap, c.x + 3, c.y + 1));
    EXPECT_FALSE(inked(*bitmap, c.x + 4, c.y) || inked(*bitmap, c.x, c.y + 2));
  }
}

TEST(ZAD4Test, TopCentreUsesTheImagesOwnWidthAndOffsetsMoveTheImage) {
  auto wide = load({0, 8, {kColours}, {gf::solidImage(21, 1, 3)}});
  auto bitmap = platform::BitmapContext::create(200, 10);
  wide->drawImage(*bitmap, 0, 0, 100, 0, 8, 10, 40, -1);  // 100 − 10.5 → 89, 40 wide
  EXPECT_EQ(firstInk(*bitmap), std::make_pair(89, 1));
  // Columns 89 to 128 are the 40 drawn. Centring by the drawn width instead of the image's own 21
  // would have started at 80.
  EXPECT_TRUE(inked(*bitmap, 128, 1));
  EXPECT_FALSE(inked(*bitmap, 129, 1));

  auto offset = load(twoImages(2));  // image 0 has offsets (−1, 2)
  auto target = platform::BitmapContext::create(20, 20);
  offset->drawImage(*target, 0, 0, 5, 5, 7, 20, -1, -1);
  // Drawn from (5 − 1, 5 + 2 + 1); index 0 (its top-left pixel) is transparent.
  EXPECT_EQ(firstInk(*target), std::make_pair(4, 8));
  // Upright: the transparent index 0 at the top left, index 3 (opaque white) below it.
  EXPECT_FALSE(inked(*target, 4, 8));
  EXPECT_EQ(target->pixelAt(4, 9), (platform::RGBA{255, 255, 255, 255}));
}

TEST(ZAD4Test, HostileFilesAreRefusedAndBadIndicesDrawNothing) {
  const platform::Data good = gf::zad4(twoImages(1));
  // Each call changes one byte of a fresh copy, so a refusal can only come from that single false
  // claim.
  auto lie = [&](size_t at, uint8_t value) {
    platform::Data file = good;
    file[at] = value;
    return file;
  };
  // The image headers start after the 8-byte file header and the two palette blocks. Both palettes
  // have four colours, so one block's length serves for both.
  const size_t headers = 8 + 2 * gf::paletteBlock(kColours).size();
  const struct {
    const char* what;
    platform::Data file;
  } refused[] = {
      {"empty", {}},
      {"short header", platform::Data(good.begin(), good.begin() + 7)},
      {"palette count past the end", lie(7, 200)},
      {"palette length past the end", lie(5, 0xFF)},
      {"image count past the end", lie(3, 250)},
      {"data length past the end", lie(headers, 0x7F)},
      {"truncated data", platform::Data(good.begin(), good.end() - 1)},
  };
  for (const auto& c : refused) EXPECT_FALSE(ZAD4::initWithIData(c.file)) << c.what;

  auto zad = ZAD4::initWithIData(good);
  ASSERT_TRUE(zad);
  auto bitmap = platform::BitmapContext::create(20, 20);
  for (int i : {2, -1, 1000}) EXPECT_EQ(zad->getWidth(i) + zad->getHeight(i), 0);
  // The pairs go wrong in one index at a time, at the count itself and at −1, and then in both.
  // Each must give empty data, no image and no ink.
  for (auto [i, p] : {std::pair{2, 0}, {-1, 0}, {0, 2}, {0, -1}, {1000, 1000}}) {
    EXPECT_TRUE(zad->pngData(i, p).empty());
    EXPECT_FALSE(zad->newPNG(i, p));
    zad->drawImage(*bitmap, i, p, 0, 0, 7, 20, -1, -1);
  }
  EXPECT_EQ(firstInk(*bitmap), std::make_pair(-1, -1));
  EXPECT_TRUE(zad->getPalette(2).empty());
  // A 16-bit read at the last byte would need one byte more than the file has, so it gives 0.
  EXPECT_EQ(zad->read16(good.size() - 1), 0);

  // A broken CRC in the image data: the platform decoder refuses the pair, nothing drawn.
  platform::Data broken = good;
  broken.back() ^= 0xFF;
  auto corrupt = ZAD4::initWithIData(broken);
  // Loading does not check the CRC, so the damaged file is accepted and only decoding the last
  // image fails.
  ASSERT_TRUE(corrupt);
  EXPECT_FALSE(corrupt->newPNG(1, 0));
  corrupt->buffer(-1, -1);
  EXPECT_FALSE(corrupt->cached(1, 0));
  corrupt->drawImage(*bitmap, 1, 0, 0, 0, 7, 20, -1, -1);
  EXPECT_EQ(firstInk(*bitmap), std::make_pair(-1, -1));
}

// --- vFont

TEST(vFontTest, RangesNumberGlyphsInFileOrder) {
  auto font = vFont::initWithIData(gf::sampleFont());
  ASSERT_TRUE(font);
  // Glyph numbers run on from one range to the next: the ten digits take 0 to 9, so A is 10 and Z
  // is 10 + 25 = 35.
  EXPECT_EQ(font->glyph('0'), 0);
  EXPECT_EQ(font->glyph('9'), 9);
  EXPECT_EQ(font->glyph('A'), 10);
  EXPECT_EQ(font->glyph('Z'), 35);
  // These codes include the neighbours just outside each range. Adding 0 turns a character into an
  // int, since all elements of the braced list must have one type.
  for (int code : {32, '/' + 0, ':' + 0, '@' + 0, '[' + 0, 'a' + 0, '~' + 0, 31, 127, 0xE9})
    EXPECT_EQ(font->glyph(code), -1);
  EXPECT_EQ(font->height(), 9);
  // The space and the b have no glyphs and add no width, which leaves the 7 of the A. With the 5
  // of the digit 1, the next string comes to 12.
  EXPECT_EQ(font->stringWidth(u"A b"), 7);
  EXPECT_EQ(font->stringWidth(u"A1"), 12);
}

TEST(vFontTest, DrawsOnlyCharactersWithGlyphs) {
  auto font = vFont::initWithIData(gf::sampleFont());
  auto bitmap = platform::BitmapContext::create(40, 20);
  font->drawString(*bitmap, u"A b", 0, 0, 7, 20);
  EXPECT_TRUE(inked(*bitmap, 0, 1) && inked(*bitmap, 6, 9));  // the A's frame, rows 1..9
  for (int x = 7; x < 40; ++x)
    for (int y = 0; y < 20; ++y) ASSERT_FALSE(inked(*bitmap, x, y)) << x << "," << y;
}

TEST(vFontTest, AnchorsMoveTheString) {
  // "A" is 7 wide and the font 9 high; drawn at (50, 50), the glyph's top row is y + 1.
  struct Case {
    int anchor, x, y;
  };
  // Halves are rounded down: anchor 5 gives x = 50 − 3 = 47 and y = 50 − 4 + 1 = 47. Anchor 0 acts
  // as 3 for strings, taking off the full width and height (43, 42), whereas for images it acts as
  // 7.
  const Case cases[] = {{5, 47, 47}, {8, 47, 51}, {0, 43, 42}, {7, 50, 51}, {3, 43, 42}};
  auto font = vFont::initWithIData(gf::sampleFont());
  for (const Case& c : cases) {
    auto bitmap = platform::BitmapContext::create(100, 100);
    font->drawString(*bitmap, u"A", 50, 50, c.anchor, 100);
    EXPECT_EQ(firstInk(*bitmap), std::make_pair(c.x, c.y)) << "anchor " << c.anchor;
  }
}

TEST(vFontTest, AddColorDerivesPalettesWithValidCrcs) {
  auto font = vFont::initWithIData(gf::sampleFont());
  const platform::Data base = font->cng().getPalette(0);
  ASSERT_EQ(base.size(), vFont::kBlockLength);
  // These arguments reproduce the font's own block; the next call changes only the last one, to
  // 128.
  EXPECT_EQ(vFont::setColor(base, 0, 255, 0, 255), base);
  const platform::Data faded = vFont::setColor(base, 0, 255, 0, 128);
  // Only the last alpha, at byte 27, and the four CRC bytes after it may differ.
  for (size_t i = 0; i < base.size(); ++i) EXPECT_EQ(base[i] != faded[i], i >= 27) << "byte " << i;
  // A PNG chunk's CRC covers its type and data but not its length: here the four letters of tRNS
  // and two alphas, from byte 22. It is stored with the high byte first.
  const uLong crc = ::crc32(0, faded.data() + 22, 6);
  EXPECT_EQ(
      (platform::Data(faded.begin() + 28, faded.end())),
      (platform::Data{uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)}));

  // Palette 0 is the one from the file, so added colours are numbered from 1. Adding one does not
  // select it; setColorIndex does.
  EXPECT_EQ(font->addColor(0xFF0000, 255), 1);
  EXPECT_EQ(font->addColor(0x00FF00, 128), 2);
  font->setColorIndex(1);
  auto bitmap = platform::BitmapContext::create(20, 20);
  font->drawString(*bitmap, u"1", 0, 0, 7, 20);
  EXPECT_EQ(bitmap->pixelAt(0, 1), (platform::RGBA{255, 0, 0, 255}));
  font->setColorIndex(2);
  font->buffer(-1, 2);
  EXPECT_TRUE(font->cng().cached(1, 2));
  font->drawString(*bitmap, u"1", 10, 0, 7, 20);
  // The colour reads back undimmed: green stays 255 and only the alpha carries the 128.
  EXPECT_EQ(bitmap->pixelAt(10, 1).g, 255);
  EXPECT_EQ(bitmap->pixelAt(10, 1).a, 128);
}

TEST(vFontTest, HostileFontsAreClippedOrRefused) {
  // Three glyphs; the ranges run below 32, past 126 and past the glyph count.
  gf::Zad4Spec glyphs{0,
                      1,
                      {gf::fontPalette(0xFFFFFF)},
                      {gf::frameGlyph(3, 4), gf::frameGlyph(4, 4), gf::frameGlyph(5, 4)}};
  // Each range is a first code and a count. Codes 30 to 32 take glyphs 0 to 2, 125 to 129 take 3
  // to 7, and 65 takes 8. Only glyphs 0 to 2 exist, so of the characters looked up below just the
  // space has one.
  auto font = vFont::initWithIData(gf::vfont({{30, 3}, {125, 5}, {65, 1}}, gf::zad4(glyphs)));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->glyph(' '), 2);
  EXPECT_EQ(font->glyph(125), -1);  // glyph 3 does not exist
  EXPECT_EQ(font->glyph('A'), -1);  // nor glyph 8
  EXPECT_EQ(font->charWidth(-5) + font->charWidth(1000), 0);

  // Glyph numbers past 127 (a long first range) still find their glyph.
  gf::Zad4Spec many{0, 1, {gf::fontPalette(0xFFFFFF)}, {}};
  for (int i = 0; i < 151; ++i) many.images.push_back(gf::frameGlyph(1 + i % 7, 3));
  // Code 65 lies in both ranges: the first, for codes 0 to 149, would give it glyph 65, but the
  // later range wins with glyph 150.
  auto wide = vFont::initWithIData(gf::vfont({{0, 150}, {65, 1}}, gf::zad4(many)));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->glyph('A'), 150);
  EXPECT_EQ(wide->glyph('~'), 126);

  EXPECT_FALSE(vFont::initWithIData({}));
  EXPECT_FALSE(vFont::initWithIData({3, 65, 1}));           // range table cut off
  EXPECT_FALSE(vFont::initWithIData({1, 65, 1, 0, 0, 0}));  // glyph file cut off

  // A palette that does not exist draws nothing; a short block takes no colour.
  auto sample = vFont::initWithIData(gf::sampleFont());
  // The index is accepted without complaint; it is the drawing that finds no such palette.
  sample->setColorIndex(7);
  auto bitmap = platform::BitmapContext::create(20, 20);
  sample->drawString(*bitmap, u"A", 0, 0, 7, 20);
  EXPECT_EQ(firstInk(*bitmap), std::make_pair(-1, -1));
  EXPECT_EQ(vFont::setColor({1, 2, 3}, 0, 255, 0xFFFFFF, 0), (platform::Data{1, 2, 3}));
}
