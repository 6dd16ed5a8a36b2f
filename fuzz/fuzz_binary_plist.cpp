// Reads arbitrary bytes as a binary property list, as the animation engine reads a library
// file that starts "bplist0", and hands what reads to the engine: its libraries taken and a
// few shapes built from their outlines (which expand the list's shared nodes) and rasterised
// into a bitmap, without GL. Nothing may crash or run away.
#include <cmath>
#include <memory>

#include "halcyon/HCAnimationView.h"
#include "halcyon/HCShape.h"
#include "platform/foundation/RunLoop.h"
#include "platform/xml/BinaryPropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data bytes(data, data + size);
  if (!platform::xml::isBinaryPropertyList(bytes)) return 0;
  const auto list = platform::xml::readBinaryPropertyList(bytes);
  if (!list) return 0;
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
