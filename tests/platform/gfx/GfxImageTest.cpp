// Image decoding, encoding and their limits. The JPEG and GIF fixtures are tiny pictures made
// by tools/gen_image_fixtures.py; PNGs are made here through our own encoder.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageHeader.h"
#include "tests/support/TempDir.h"

using namespace platform;

namespace {

const uint8_t kJpeg16x8[] = {
    0xff, 0xd8, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0xff, 0xc0, 0x00, 0x11,
    0x08, 0x00, 0x08, 0x00, 0x10, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00,
    0xff, 0xc4, 0x00, 0x16, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x09, 0x0a, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x3f, 0x00,
    0x0c, 0x02, 0x99, 0xff, 0x00, 0x04, 0x25, 0x55, 0x26, 0xb9, 0xff, 0xd9,
};
const uint8_t kGif4x3[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x04, 0x00, 0x03, 0x00, 0xf1, 0x00, 0x00, 0xff, 0x00,
    0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00,
    0x00, 0x03, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x03, 0x00, 0x00, 0x02, 0x0a,
    0x04, 0x41, 0x10, 0x0c, 0xc3, 0x30, 0x1c, 0xc7, 0x51, 0x05, 0x00, 0x3b,
};

// A 3 x 2 picture: opaque red, half-transparent green, clear; blue, white, black.
std::shared_ptr<Image> sampleImage() {
  const uint8_t rgba[] = {255, 0, 0,   255, 0,   255, 0,   128, 0, 0, 0, 0,
                          0,   0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
  return Image::fromRGBA(3, 2, rgba);
}

bool near(RGBA p, RGBA q, int tolerance) {
  return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance &&
         std::abs(p.b - q.b) <= tolerance && std::abs(p.a - q.a) <= tolerance;
}

Data bytes(const uint8_t* p, size_t n) {
  return Data(p, p + n);
}

void writeBE32(Data& d, size_t at, uint32_t v) {
  d[at] = uint8_t(v >> 24), d[at + 1] = uint8_t(v >> 16), d[at + 2] = uint8_t(v >> 8),
  d[at + 3] = uint8_t(v);
}

}  // namespace

TEST(GfxImage, PngRoundTripKeepsSizeAndPixels) {
  auto image = sampleImage();
  ASSERT_TRUE(image);
  auto png = image->pngData();
  ASSERT_TRUE(png);
  auto back = Image::decode(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 3);
  EXPECT_EQ(back->pixelHeight(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_TRUE(near(back->pixelAt(x, y), image->pixelAt(x, y), 2)) << x << "," << y;
  EXPECT_EQ(back->pixelAt(0, 0), (RGBA{255, 0, 0, 255}));
  EXPECT_TRUE(near(back->pixelAt(1, 0), RGBA{0, 255, 0, 128}, 2));
  EXPECT_EQ(back->pixelAt(2, 0).a, 0);
  // Outside the picture is transparent, not a fault.
  EXPECT_EQ(back->pixelAt(-1, 0), RGBA{});
  EXPECT_EQ(back->pixelAt(3, 1), RGBA{});
}

TEST(GfxImage, ScaleGivesPointSize) {
  auto png = sampleImage()->pngData();
  auto image = Image::decode(*png, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (Size{1.5f, 1}));
  EXPECT_EQ(image->scale(), 2);
  // A senseless scale falls back to 1.
  EXPECT_EQ(Image::decode(*png, -3)->scale(), 1);
}

TEST(GfxImage, DecodesJpegFixture) {
  auto image = Image::decode(bytes(kJpeg16x8, sizeof kJpeg16x8));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 16);
  EXPECT_EQ(image->pixelHeight(), 8);
  EXPECT_TRUE(near(image->pixelAt(2, 3), RGBA{255, 0, 0, 255}, 12));
  EXPECT_TRUE(near(image->pixelAt(13, 4), RGBA{0, 0, 255, 255}, 12));
}

TEST(GfxImage, DecodesGifFixtureWithTransparency) {
  auto image = Image::decode(bytes(kGif4x3, sizeof kGif4x3));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 4);
  EXPECT_EQ(image->pixelHeight(), 3);
  EXPECT_EQ(image->pixelAt(1, 0), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(image->pixelAt(2, 1), (RGBA{0, 255, 0, 255}));
  EXPECT_EQ(image->pixelAt(0, 2).a, 0);
  EXPECT_EQ(image->pixelAt(3, 2), (RGBA{0, 0, 255, 255}));
}

TEST(GfxImage, JpegEncodingDecodesBack) {
  auto ctx = BitmapContext::create(16, 16);
  ctx->setFillColor(Color::rgb(0, 0.5f, 1));
  ctx->fillRect(Rect(0, 0, 16, 16));
  auto jpeg = ctx->makeImage()->jpegData(0.9f);
  ASSERT_TRUE(jpeg);
  ASSERT_GE(jpeg->size(), 4u);
  EXPECT_EQ((*jpeg)[0], 0xff);
  EXPECT_EQ((*jpeg)[1], 0xd8);
  auto back = Image::decode(*jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 16);
  EXPECT_TRUE(near(back->pixelAt(8, 8), RGBA{0, 128, 255, 255}, 6));
}

TEST(GfxImage, TruncatedOrCorruptDataIsAbsent) {
  const Data png = *sampleImage()->pngData();
  const Data jpeg = bytes(kJpeg16x8, sizeof kJpeg16x8);
  const Data gif = bytes(kGif4x3, sizeof kGif4x3);
  for (const Data* d : {&png, &jpeg, &gif}) {
    // Cut anywhere before the picture data ends: nothing, and no crash.
    for (size_t n = 0; n + 2 < d->size(); ++n)
      EXPECT_FALSE(Image::decode(Data(d->begin(), d->begin() + long(n)))) << n;
    // Every single-byte change either still decodes or is refused; none may crash.
    for (size_t i = 0; i < d->size(); ++i) {
      Data bad = *d;
      bad[i] ^= 0x5a;
      if (auto img = Image::decode(bad)) {
        EXPECT_GT(img->pixelWidth(), 0);
      }
    }
  }
  EXPECT_FALSE(Image::decode(Data{}));
  EXPECT_FALSE(Image::decode(nullptr, 10));
  const std::string text = "<html>not a picture</html>";
  EXPECT_FALSE(Image::decode(Data(text.begin(), text.end())));
}

TEST(GfxImage, OversizedPicturesAreRefusedBeforeDecoding) {
  Data png = *sampleImage()->pngData();
  writeBE32(png, 16, 100000);  // IHDR width
  EXPECT_FALSE(Image::decode(png));

  Data gif = bytes(kGif4x3, sizeof kGif4x3);
  gif[6] = 0xff, gif[7] = 0x7f;    // logical screen width 32767
  gif[38] = 0xff, gif[39] = 0x7f;  // frame width
  EXPECT_FALSE(Image::decode(gif));

  Data jpeg = bytes(kJpeg16x8, sizeof kJpeg16x8);
  // SOF0: FF C0, length, precision, then height and width.
  size_t sof = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) sof = i;
  ASSERT_GT(sof, 0u);
  jpeg[sof + 5] = 0x7f, jpeg[sof + 6] = 0xff;  // height 32767
  EXPECT_FALSE(Image::decode(jpeg));

  EXPECT_FALSE(Image::create(kMaxImageDimension + 1, 1));
  EXPECT_FALSE(Image::create(kMaxImageDimension, kMaxImageDimension));  // too many pixels
  EXPECT_FALSE(Image::create(0, 5));
}

TEST(GfxImage, FilesReadAndWrite) {
  testsupport::TempDir dir;
  const auto path = dir.path() / "out.png";
  ASSERT_TRUE(writePNG(*sampleImage(), path));
  auto image = Image::fromFile(path);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelAt(0, 1), (RGBA{0, 0, 255, 255}));
  EXPECT_FALSE(Image::fromFile(dir.path() / "missing.png"));
  EXPECT_FALSE(Image::fromFile(dir.path()));  // a folder
}

TEST(GfxImage, StretchableAndRescaledCopiesShareThePixels) {
  auto image = sampleImage();
  auto stretchable = image->stretchableImage(1, 0);
  EXPECT_EQ(stretchable->leftCapWidth(), 1);
  EXPECT_EQ(stretchable->topCapHeight(), 0);
  EXPECT_TRUE(stretchable->isStretchable());
  EXPECT_FALSE(image->isStretchable());
  EXPECT_EQ(stretchable->surface(), image->surface());
  auto twice = stretchable->withScale(2);
  EXPECT_EQ(twice->size(), (Size{1.5f, 1}));
  EXPECT_EQ(twice->leftCapWidth(), 1);
  EXPECT_EQ(image->stretchableImage(-4, -1)->isStretchable(), false);
}

// One header reader for every kind: what it reads is what decoding will find, and a header
// cut short, not a picture's, or of an empty side is nothing.
TEST(GfxImage, HeadersGiveKindAndSizeBeforeDecoding) {
  const Data png = *sampleImage()->pngData();
  Data interlaced = png;
  interlaced[28] = 1;
  Data emptySide = png;
  writeBE32(emptySide, 20, 0);
  Data notIhdr = png;
  notIhdr[12] = 'X';
  const Data jpeg = bytes(kJpeg16x8, sizeof kJpeg16x8);
  const Data gif = bytes(kGif4x3, sizeof kGif4x3);
  Data gifOther = gif;
  gifOther[4] = '8';  // "GIF88a"
  const std::string text = "<html>not a picture</html>";
  struct Case {
    const char* what;
    Data data;
    std::optional<ImageHeader> header;
    bool streams;
  };
  const Case cases[] = {
      {"png", png, ImageHeader{ImageKind::kPng, 3, 2, false}, true},
      {"interlaced png", interlaced, ImageHeader{ImageKind::kPng, 3, 2, true}, false},
      {"png header to its size", Data(png.begin(), png.begin() + 24),
       ImageHeader{ImageKind::kPng, 3, 2, true}, false},
      {"png cut before its size", Data(png.begin(), png.begin() + 23), std::nullopt, false},
      {"png of an empty side", emptySide, std::nullopt, false},
      {"png whose first chunk is not IHDR", notIhdr, std::nullopt, false},
      {"jpeg", jpeg, ImageHeader{ImageKind::kJpeg, 16, 8, false}, false},
      {"jpeg cut before its frame", Data(jpeg.begin(), jpeg.begin() + 60), std::nullopt, false},
      {"gif", gif, ImageHeader{ImageKind::kGif, 4, 3, false}, false},
      {"not a gif version", gifOther, std::nullopt, false},
      {"text", Data(text.begin(), text.end()), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<ImageHeader> header = ImageHeader::read(c.data);
    EXPECT_EQ(header, c.header);
    if (header) {
      EXPECT_EQ(header->streams(), c.streams);
    }
  }
  EXPECT_FALSE(ImageHeader::read(nullptr, 40));
}

// A picture made smaller than its own size: a PNG streams (what it holds is the picture made
// and a row, not its own size), anything else is decoded whole and drawn down; either way each
// pixel made is the mean of its box, and the size asked is held to 1..the picture's own.
TEST(GfxImage, ScaledDecodesMakeTheSizeAskedFromBoxesOfPixels) {
  auto ctx = BitmapContext::create(64, 32);
  ctx->setFillColor(Color::rgb(1, 0, 0));
  ctx->fillRect(Rect(0, 0, 32, 32));
  ctx->setFillColor(Color::rgb(0, 0, 1));
  ctx->fillRect(Rect(32, 0, 32, 16));  // the right half's bottom stays clear
  const Data png = *ctx->makeImage()->pngData();
  const Data jpeg = bytes(kJpeg16x8, sizeof kJpeg16x8);

  auto small = Image::decodeScaled(png, 4, 2);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->pixelWidth(), 4);
  EXPECT_EQ(small->pixelHeight(), 2);
  EXPECT_EQ(small->pixelAt(0, 1), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(small->pixelAt(3, 0), (RGBA{0, 0, 255, 255}));
  EXPECT_EQ(small->pixelAt(3, 1).a, 0);
  // Two boxes' rows, half blue and half clear: blue at half its alpha.
  auto one = Image::decodeScaled(png, 2, 1);
  ASSERT_TRUE(one);
  EXPECT_TRUE(near(one->pixelAt(1, 0), RGBA{0, 0, 255, 127}, 1));

  auto larger = Image::decodeScaled(png, 1000, 0);  // held to 64 x 1
  ASSERT_TRUE(larger);
  EXPECT_EQ(larger->pixelWidth(), 64);
  EXPECT_EQ(larger->pixelHeight(), 1);

  auto drawnDown = Image::decodeScaled(jpeg, 2, 1);
  ASSERT_TRUE(drawnDown);
  EXPECT_EQ(drawnDown->pixelWidth(), 2);
  EXPECT_TRUE(near(drawnDown->pixelAt(0, 0), RGBA{255, 0, 0, 255}, 16));
  EXPECT_TRUE(near(drawnDown->pixelAt(1, 0), RGBA{0, 0, 255, 255}, 16));

  // What decode refuses, a scaled decode refuses too.
  Data cut(png.begin(), png.end() - 20);
  EXPECT_FALSE(Image::decodeScaled(cut, 4, 2));
  Data oversized = png;
  writeBE32(oversized, 16, kMaxImageDimension + 1);
  EXPECT_FALSE(Image::decodeScaled(oversized, 4, 2));
  EXPECT_FALSE(Image::decodeScaled(Data(png.begin(), png.begin() + 40), 4, 2));

  // Streaming holds a row of the file; a picture decoded whole holds its whole size.
  const ImageHeader large{ImageKind::kPng, 4096, 4096, false};
  ImageHeader whole = large;
  whole.interlaced = true;
  EXPECT_LT(large.bytesToDecode(16, 16), uint64_t(1) << 20);
  EXPECT_GT(whole.bytesToDecode(16, 16), uint64_t(4096) * 4096 * 4);
  EXPECT_FALSE((ImageHeader{ImageKind::kPng, 8192, 8192, false}.withinLimits()));
  EXPECT_TRUE((ImageHeader{ImageKind::kPng, 4096, 4096, false}.withinLimits()));
}
