#include "VazavuDeruded/GenericViews/customUI/ImageManipulator.h"

#include <cmath>

#include "platform/gfx/GraphicsContext.h"

namespace ombrix {

void addRoundedRectToPath(platform::GraphicsContext& context, const platform::Rect& rect,
                          float ovalWidth, float ovalHeight) {
  platform::addRoundedRectToPath(context, rect, ovalWidth, ovalHeight);
}

platform::ImagePtr ImageManipulator::makeRoundCornerImage(const platform::ImagePtr& image,
                                                          int32_t ovalWidth, int32_t ovalHeight) {
  // One rounding for every offer SDK: the graphics layer's.
  return image ? platform::roundCornerImage(*image, ovalWidth, ovalHeight) : nullptr;
}

}  // namespace ombrix
