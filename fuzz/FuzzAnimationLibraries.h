#pragma once
// What the animation targets do with a property list that reads: the animation engine takes
// its libraries, and a few shapes (of small bounds) are built from their outlines and
// rasterised with their fills into a bitmap, without GL.
#include <cmath>
#include <memory>

#include "halcyon/HCAnimationView.h"
#include "halcyon/HCShape.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"

namespace fuzzanimation {

inline void buildLibraries(const platform::Value& list) {
  static const auto view = [] {
    platform::RunLoop::setMainThisThread();
    auto made = std::make_shared<ombrix::HCAnimationView>(platform::Rect(0, 0, 32, 32));
    made->setMaximumTextureSize(64);
    return made;
  }();
  view->reset();
  view->setLibrariesWithProperties(list);
  if (!view->shapeLibrary()) return;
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
}

}  // namespace fuzzanimation
