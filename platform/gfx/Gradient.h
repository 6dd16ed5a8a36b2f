#pragma once
// Linear gradients and grey masks: the few pieces of the device's shading model that image
// makers need (gradient bars and buttons, fading reflections).
// Threads: as the context or image given.
#include <memory>
#include <vector>

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/Image.h"

namespace platform {

struct GradientStop {
  float location = 0;  // 0 at the start point, 1 at the end point
  Color color;
};

// Paints a linear gradient from `start` to `end` (user space) over the clip, with the
// current alpha, blend mode and clip; the current path is left as it was. Stops go in
// ascending location. Before the start line and after the end line the end colours go on
// only when the matching extend flag is set; else nothing is painted there.
void drawLinearGradient(GraphicsContext& context, Point start, Point end,
                        const std::vector<GradientStop>& stops, bool extendStart = false,
                        bool extendEnd = false);

// Paints a radial gradient between the circles (c0, r0) and (c1, r1) over the clip, as the
// linear one does: inside the first circle and outside the second the end colours go on only
// when the matching extend flag is set.
void drawRadialGradient(GraphicsContext& context, Point c0, float r0, Point c1, float r1,
                        const std::vector<GradientStop>& stops, bool extendStart = false,
                        bool extendEnd = false);

// The image with each pixel's alpha multiplied by the grey level of the mask (its luminance
// times its alpha: black and clear hide, white shows), the mask stretched over the image.
// The image's scale and caps are kept. Null when a new image cannot be made.
std::shared_ptr<Image> imageMaskedByGrey(const Image& image, const Image& greyMask);

}  // namespace platform
