// Hunts the costs of Halcyon drawing lists: arbitrary bytes as an animation property list with
// its patterns (solid, gradients, image patterns naming pictures of Halcyon's folder: a small
// tile, a 4096 x 4096 picture of a few kilobytes, a file that is no picture), each shape built
// into its texture through the view, without GL. Whatever the list asks, what the view holds
// (textures and decoded pictures) stays within its one drawing budget, a picture file is
// decoded at most once, and nothing may crash.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "fuzz/FuzzHome.h"
#include "halcyon/HCAnimationView.h"
#include "halcyon/HCController.h"
#include "halcyon/HCShape.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/xml/PropertyList.h"

namespace {

std::shared_ptr<ombrix::HCAnimationView> drawingView() {
  static const auto view = [] {
    platform::setConsoleSink([](const platform::String&) {});
    fuzzhome::make("halcyon-drawing");
    platform::RunLoop::setMainThisThread();
    const std::filesystem::path folder = ombrix::HCController::localFileBasePath();
    std::filesystem::create_directories(folder);
    const std::vector<uint8_t> pixels(8 * 8 * 4, 200);
    platform::Image::fromRGBA(8, 8, pixels.data())->writePNG(folder / "tile.png");
    platform::Image::create(4096, 4096)->writePNG(folder / "huge.png");
    const std::string junk = "\x89PNG\r\n\x1a\n not a picture";
    platform::writeFileAtomically(folder / "junk.png", platform::Data(junk.begin(), junk.end()));
    auto made = std::make_shared<ombrix::HCAnimationView>(platform::Rect(0, 0, 32, 32));
    made->setMaximumTextureSize(256);
    ombrix::HCTextureBudget budget;
    budget.bytes = 1024 * 1024;
    budget.bytesPerTexture = 64 * 1024;
    budget.bytesPerPicture = 64 * 1024;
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
  // The picture past the budget is never decoded, whatever names it.
  if (view->picture(ombrix::HCController::localFileBasePath() / "huge.png")) std::abort();
  return 0;
}
