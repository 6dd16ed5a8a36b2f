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
  if (!image) return nullptr;
  // The bitmap has the whole-point size; the outline keeps the uncut one (an image 57.6 wide
  // is cut by a 57.6-wide outline in a 57-wide bitmap), unlike the offer wall's rounding.
  const platform::Size uncut = image->size();
  const float width = std::floor(uncut.width), height = std::floor(uncut.height);
  auto context = platform::BitmapContext::create(platform::Size{width, height}, image->scale());
  if (!context) return nullptr;
  context->beginPath();
  platform::addRoundedRectToPath(*context, {0, 0, uncut.width, uncut.height}, float(ovalWidth),
                                 float(ovalHeight));
  context->clip();
  context->drawImage({0, 0, width, height}, *image);
  return context->makeImage();
}

}  // namespace ombrix
