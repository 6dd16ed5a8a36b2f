// Feeds arbitrary bytes to the animation engine as its property list: the list is read, its
// libraries taken, and each shape (a few, of small bounds) built from its outlines and
// rasterised with its fills into a bitmap, without GL. Nothing may crash.
#include <cmath>
#include <memory>

#include "halcyon/HCAnimationView.h"
#include "halcyon/HCShape.h"
#include "platform/foundation/RunLoop.h"
#include "platform/xml/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto list = platform::xml::readPropertyList(platform::Data(data, data + size));
  if (!list) return 0;
  // A view without a GL surface: the libraries, the tables and the shapes' bitmaps only.
  static const auto view = [] {
    platform::RunLoop::setMainThisThread();
    auto made = std::make_shared<ombrix::HCAnimationView>(platform::Rect(0, 0, 32, 32));
    made->setMaximumTextureSize(64);
    return made;
  }();
  view->reset();
  view->setLibrariesWithProperties(*list);
  if (!view->shapeLibrary()) return 0;
  int built = 0;
  for (const auto& [key, entry] : *view->shapeLibrary()) {
    if (!key.isString() || ++built > 8) continue;
    ombrix::HCShape shape(key.string(), key.string(), view.get());
    const platform::Rect b = shape.bounds();
    if (!std::isfinite(b.size.width) || !std::isfinite(b.size.height) || b.size.width > 256 ||
        b.size.height > 256)
      continue;
    shape.buildContents();
    shape.pathTest({1, 1});
  }
  return 0;
}
