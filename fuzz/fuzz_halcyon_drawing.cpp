// Hunts the costs of Halcyon drawing lists: arbitrary bytes as an animation property list with
// its patterns (solid, gradients, image patterns naming pictures of Halcyon's folder: a small
// tile, a 4096 x 4096 picture of a few kilobytes, a file that is no picture), each shape built
// into its texture through the view, without GL. Whatever the list asks, what the view holds
// (textures and the pictures made at the sizes drawn) stays within its one drawing budget, the
// large picture is never made at its own size (its 64 MiB would pass this target's largest
// allocation), and nothing may crash.
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzHome.h"
#include "fuzz/FuzzSetup.h"
#include "halcyon/HCAnimationView.h"
#include "halcyon/HCController.h"
#include "halcyon/HCShape.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/xml/PropertyList.h"

namespace {

// A transparent PNG of side x side pixels written a row at a time: made as a picture first, it
// would itself take the allocation this target keeps every input under.
platform::Data largePng(uint32_t side) {
  platform::Data png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const auto big32 = [](platform::Data& to, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) to.push_back(uint8_t(v >> shift));
  };
  const auto chunk = [&](const char* type, const platform::Data& body) {
    big32(png, uint32_t(body.size()));
    platform::Data typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    big32(png, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
  };
  platform::Data header;
  big32(header, side);
  big32(header, side);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, not interlaced
  chunk("IHDR", header);
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  std::vector<uint8_t> row(1 + size_t(side) * 4, 0), out(64 * 1024);
  platform::Data compressed;
  for (uint32_t y = 0; y <= side; ++y) {
    const bool last = y == side;
    z.next_in = last ? nullptr : row.data();
    z.avail_in = last ? 0 : uInt(row.size());
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      compressed.insert(compressed.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  chunk("IDAT", compressed);
  chunk("IEND", {});
  return png;
}

std::shared_ptr<ombrix::HCAnimationView> drawingView() {
  static const auto view = [] {
    fuzzsetup::quietConsole();
    fuzzhome::make("halcyon-drawing");
    platform::RunLoop::setMainThisThread();
    const std::filesystem::path folder = ombrix::HCController::localFileBasePath();
    std::filesystem::create_directories(folder);
    const std::vector<uint8_t> pixels(8 * 8 * 4, 200);
    platform::Image::fromRGBA(8, 8, pixels.data())->writePNG(folder / "tile.png");
    platform::writeFileAtomically(folder / "huge.png", largePng(4096));
    const std::string junk = "\x89PNG\r\n\x1a\n not a picture";
    platform::writeFileAtomically(folder / "junk.png", platform::Data(junk.begin(), junk.end()));
    auto made = std::make_shared<ombrix::HCAnimationView>(platform::Rect(0, 0, 32, 32));
    made->setMaximumTextureSize(256);
    ombrix::HCTextureBudget budget;
    budget.bytes = 1024 * 1024;
    budget.bytesPerTexture = 64 * 1024;
    // Room for a picture made at a texture's size from a file's rows; the large file has more
    // pixels than this view reads (each one read costs time), so it is refused unread.
    budget.bytesPerPicture = 384 * 1024;
    budget.picturePixels = 64 * 1024;
    budget.pictureFileBytes = 256 * 1024;
    made->setTextureBudget(budget);
    return made;
  }();
  return view;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto list = platform::xml::readPropertyList(platform::Data(data, data + size));
  if (!list) return 0;
  const auto view = drawingView();
  view->reset();
  if (view->textureBytes() != 0) std::abort();  // everything given back
  view->setLibrariesWithProperties(*list);
  if (!view->shapeLibrary()) return 0;
  const ombrix::HCTextureBudget& budget = view->textureBudget();
  std::vector<std::unique_ptr<ombrix::HCShape>> shapes;
  for (const auto& [key, entry] : *view->shapeLibrary()) {
    if (!key.isString() || shapes.size() >= 16) continue;
    auto shape = std::make_unique<ombrix::HCShape>(key.string(), key.string(), view.get());
    const platform::Rect b = shape->bounds();
    if (!std::isfinite(b.size.width) || !std::isfinite(b.size.height)) continue;
    shape->buildContents();
    if (uint64_t(shape->contentsSize().width * shape->contentsSize().height) * 4 >
        budget.bytesPerTexture)
      std::abort();
    if (view->textureBytes() > budget.bytes) std::abort();
    shape->pathTest({1, 1});
    shapes.push_back(std::move(shape));
  }
  // The large picture is made at most at the sizes drawn: no more than a texture's texels a
  // side, nor than what making one may hold.
  if (const auto huge = view->picture(ombrix::HCController::localFileBasePath() / "huge.png")) {
    if (uint64_t(huge->pixelWidth()) * uint64_t(huge->pixelHeight()) * 8 > budget.bytesPerPicture)
      std::abort();
  }
  return 0;
}
