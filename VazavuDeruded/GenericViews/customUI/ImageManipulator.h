#pragma once
// Rounded-corner pictures for the SDK's icons and screenshots. `makeRoundCornerImage` is the
// one implementation behind RUVUtil's operation of the same name.
// Threads: any thread (pure drawing into a bitmap of its own).
#include <cstdint>

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

namespace platform {
class GraphicsContext;
}

namespace ombrix {

// Adds a closed rounded rectangle to the context's current path: each corner a quarter
// ellipse of radii ovalWidth and ovalHeight; a plain rectangle when either is 0.
void addRoundedRectToPath(platform::GraphicsContext& context, const platform::Rect& rect,
                          float ovalWidth, float ovalHeight);

class ImageManipulator {
 public:
  // A new image of the whole-point size of the image (fractions dropped), its corners cut
  // round by the outline of the image's own (uncut) size, transparent outside; null for no
  // image.
  static platform::ImagePtr makeRoundCornerImage(const platform::ImagePtr& image, int32_t ovalWidth,
                                                 int32_t ovalHeight);
};

}  // namespace ombrix
