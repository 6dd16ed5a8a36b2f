#include "VazavuDeruded/GenericViews/customUI/ImageManipulator.h"

#include <cmath>

#include "platform/gfx/GraphicsContext.h"

namespace ombrix {

void addRoundedRectToPath(platform::GraphicsContext& context, const platform::Rect& rect,
                          float ovalWidth, float ovalHeight) {
  if (ovalWidth == 0 || ovalHeight == 0) {
    context.addRect(rect);
    return;
  }
  // In units of one oval width and height, each corner is an arc of radius 1.
  platform::GraphicsStateSaver saver(context);
  context.translateCTM(rect.origin.x, rect.origin.y);
  context.scaleCTM(ovalWidth, ovalHeight);
  const float fw = rect.size.width / ovalWidth, fh = rect.size.height / ovalHeight;
  context.moveToPoint(fw, fh / 2);
  context.addArcToPoint(fw, fh, fw / 2, fh, 1);
  context.addArcToPoint(0, fh, 0, fh / 2, 1);
  context.addArcToPoint(0, 0, fw / 2, 0, 1);
  context.addArcToPoint(fw, 0, fw, fh / 2, 1);
  context.closePath();
}

platform::ImagePtr ImageManipulator::makeRoundCornerImage(const platform::ImagePtr& image,
                                                          int32_t ovalWidth, int32_t ovalHeight) {
  if (!image) return nullptr;
  const platform::Size size = image->size();
  const float width = std::floor(size.width), height = std::floor(size.height);
  auto context = platform::BitmapContext::create(platform::Size{width, height}, image->scale());
  if (!context) return nullptr;
  context->beginPath();
  addRoundedRectToPath(*context, {0, 0, size.width, size.height}, float(ovalWidth),
                       float(ovalHeight));
  context->closePath();
  context->clip();
  context->drawImage({0, 0, width, height}, *image);
  return context->makeImage();
}

}  // namespace ombrix
