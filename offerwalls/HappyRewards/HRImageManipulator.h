#pragma once
// Rounded corners for the app list's icons.
// Threads: pure; any thread.
#include <memory>

#include "platform/gfx/Image.h"

namespace ombrix {

class HRImageManipulator {
 public:
  // A new image of the same pixel size whose corners outside quarter ellipses of the given
  // width and height are transparent; a corner size of 0 gives an unclipped copy; null for a
  // null image. The given image is left as it is.
  static std::shared_ptr<platform::Image> makeRoundCornerImage(const platform::Image* image,
                                                               int cornerWidth, int cornerHeight);
};

}  // namespace ombrix
