/*
 * Assembles the binary ad file that VantageAdParser reads. A chunk is a 2-byte tag, a 4-byte
 * payload length and the payload; numbers go high byte first and texts follow a 2-byte length. The
 * builder methods fill a local payload and pass it to chunk(), which appends it to bytes and
 * returns the builder, so calls chain in file order. The PNG helpers make data for image chunks.
 */
#pragma once
// Builds Vantage ad files (the answer to the start-up report) chunk by chunk, for tests.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "analytics/Vantage/VantageAdParser.h"
#include "platform/foundation/FileSystem.h"
#include "platform/gfx/GraphicsContext.h"
#include "tests/support/TempDir.h"

namespace testsupport {

using ombrix::VantageAdParser;

// Builds an ad file chunk by chunk.
struct AdFile {
  platform::Data bytes;

  // Starts with the highest byte of the field: 0x0777 at width 2 gives 07, then 77. Bits above the
  // width are dropped, and the width may be at most 8.
  static void put(platform::Data& out, uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
      out.push_back(uint8_t(value >> shift));
  }
  static void text(platform::Data& out, std::string_view s) {
    put(out, s.size(), 2);
    out.insert(out.end(), s.begin(), s.end());
  }
  AdFile& chunk(uint16_t tag, const platform::Data& payload) {
    put(bytes, tag, 2);
    put(bytes, payload.size(), 4);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return *this;
  }
  // Block `block` with ads of the given ids (text "ad<id>", image 9, canvas id + 100).
  AdFile& ads(uint8_t block, std::initializer_list<uint64_t> ids) {
    platform::Data p;
    put(p, block, 1);
    put(p, ids.size(), 2);
    for (uint64_t id : ids) {
      put(p, id, 8);
      put(p, 1, 8);
      text(p, "ad" + std::to_string(id));
      text(p, "Maker");
      put(p, id + 100, 8);
      put(p, 9, 8);
      // A one-byte length goes before the five cookie bytes; change it together with the loop
      // below.
      put(p, 5, 1);
      for (uint8_t b = 1; b <= 5; ++b) p.push_back(b);
    }
    return chunk(VantageAdParser::kAdTag, p);
  }
  // Ties a name to a block and a theme by number. Neither has to be present in the file, which
  // lets a test ask for a missing theme.
  AdFile& hook(std::string_view name, uint8_t block, uint8_t theme) {
    platform::Data p;
    put(p, 1, 4);
    text(p, name);
    put(p, block, 1);
    put(p, theme, 1);
    return chunk(VantageAdParser::kHookTag, p);
  }
  // Holds image ids, not pictures: a background is found if an image chunk with that id is in the
  // file.
  AdFile& theme(uint8_t id, uint64_t portraitImage = 9, uint64_t landscapeImage = 10) {
    platform::Data p;
    put(p, 1, 1);
    put(p, id, 1);
    text(p, "Get it now");
    put(p, portraitImage, 8);
    put(p, landscapeImage, 8);
    // The order decides the meaning: the first colour, red, is read back as sellMessageColor and
    // the third, blue, as advertiserColor.
    for (uint32_t colour : {0xFF0000u, 0x00FF00u, 0x0000FFu}) {
      text(p, "c");
      put(p, 0, 2);
      put(p, colour, 4);
    }
    return chunk(VantageAdParser::kAdThemeTag, p);
  }
  AdFile& image(int64_t id, const platform::Data& data) {
    platform::Data p;
    put(p, 1, 2);
    put(p, uint64_t(id), 8);
    put(p, 1, 4);
    put(p, 1, 4);
    text(p, "image/png");
    // The picture has its own length inside the payload, besides the one that chunk() writes.
    put(p, data.size(), 4);
    p.insert(p.end(), data.begin(), data.end());
    return chunk(VantageAdParser::kImageTag, p);
  }
};

// Goes through a file because writePNG() takes a path. The result is empty if the file cannot be
// read back, so a failure shows up later, as a missing image.
inline platform::Data onePixelPng() {
  testsupport::TempDir dir;
  auto image = platform::Image::create(1, 1);
  image->writePNG(dir.path() / "p.png");
  return platform::readFileContents(dir.path() / "p.png").value_or(platform::Data());
}

// A PNG of one colour.
inline platform::Data solidPng(int width, int height, const platform::Color& colour) {
  testsupport::TempDir dir;
  auto image = platform::Image::create(width, height);
  {
    // The inner scope ends the context before the image is encoded.
    platform::GraphicsContext context(image->surface());
    context.setFillColor(colour);
    context.fillRect(platform::Rect(0, 0, float(width), float(height)));
  }
  image->writePNG(dir.path() / "p.png");
  return platform::readFileContents(dir.path() / "p.png").value_or(platform::Data());
}

}  // namespace testsupport
