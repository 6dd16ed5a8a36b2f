/*
 * Puts a null check in front of the platform's roundCornerImage, which takes a reference and
 * cannot accept null.
 */
#include "offerwalls/HappyRewards/HRImageManipulator.h"

#include "platform/gfx/GraphicsContext.h"

namespace ombrix {

std::shared_ptr<platform::Image> HRImageManipulator::makeRoundCornerImage(
    const platform::Image* image, int cornerWidth, int cornerHeight) {
  return image ? platform::roundCornerImage(*image, cornerWidth, cornerHeight) : nullptr;
}

}  // namespace ombrix
