#include "offerwalls/HappyRewards/HRImageManipulator.h"

#include "platform/gfx/GraphicsContext.h"

namespace ombrix {

std::shared_ptr<platform::Image> HRImageManipulator::makeRoundCornerImage(
    const platform::Image* image, int cornerWidth, int cornerHeight) {
  if (!image) return nullptr;
  const int width = image->pixelWidth();
  const int height = image->pixelHeight();
  std::unique_ptr<platform::BitmapContext> context = platform::BitmapContext::create(width, height);
  if (!context) return nullptr;
  const platform::Rect rect{{0, 0}, {float(width), float(height)}};
  context->beginPath();
  if (cornerWidth <= 0 || cornerHeight <= 0) {
    context->addRect(rect);
  } else {
    // Unit arcs through the corners of a rectangle scaled down by the corner size.
    context->saveGState();
    context->scaleCTM(float(cornerWidth), float(cornerHeight));
    const float fw = float(width) / float(cornerWidth);
    const float fh = float(height) / float(cornerHeight);
    context->moveToPoint(fw, fh / 2);
    context->addArcToPoint(fw, fh, fw / 2, fh, 1);
    context->addArcToPoint(0, fh, 0, fh / 2, 1);
    context->addArcToPoint(0, 0, fw / 2, 0, 1);
    context->addArcToPoint(fw, 0, fw, fh / 2, 1);
    context->closePath();
    context->restoreGState();
  }
  context->closePath();
  context->clip();
  context->drawImage(rect, *image);
  return context->makeImage();
}

}  // namespace ombrix
