#pragma once
// Free functions of the widget kit: rectangle, point and size arithmetic rounded up to whole
// points, label and button measuring, subview alignment, lookups by class name, and
// rounded-rectangle paths.
#include <cstdint>
#include <memory>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ombrix {

// Every value is rounded up (ceilf).
platform::Rect widgetRectMake(float x, float y, float width, float height);
platform::Rect widgetRectMakeWithSize(float x, float y, platform::Size size);
platform::Rect widgetRectMoveTo(const platform::Rect& rect, platform::Point origin);
platform::Rect widgetRectMove(const platform::Rect& rect, float dx, float dy);
platform::Rect widgetRectResize(const platform::Rect& rect, float dw, float dh);
platform::Point widgetPointMake(float x, float y);
platform::Size widgetSizeMake(float width, float height);
platform::Size widgetSizeWithMargin(platform::Size size, float marginX, float marginY);
// (0, 0, 320, 368): the screen less the status, navigation and tab bars.
platform::Rect widgetGetMainFrame();

// The label's text in its font, word-wrapped within maxWidth; zero for no text.
platform::Size widgetGetLabelSize(const platform::Label& label, int32_t maxWidth);
// The normal-state title measured the same way (zero when empty), plus the normal-state
// image's width less 3, plus 21 x 10 of margins.
platform::Size widgetGetButtonSize(const platform::Button& button, int32_t maxWidth);

// Rounds the frame up; when recursive, then every subview's, depth first.
void widgetViewFrameCeil(platform::View& view, bool recursive);
// Centres every subview on the view's vertical (or horizontal) middle, then rounds its frame.
void widgetAlignSubviewsVertical(platform::View& view);
void widgetAlignSubviewsHorizontal(platform::View& view);
// The first view below `view` whose class name is the text: each child is tested, then its own
// subviews searched, before its next sibling. nullptr when none.
std::shared_ptr<platform::View> widgetFindSubView(const platform::View& view,
                                                  platform::StringView className);

// Rounded-corner masks: which corners are rounded (y grows downwards).
enum RoundedCorner : int32_t {
  kRoundedCornerTopLeft = 1,
  kRoundedCornerTopRight = 2,
  kRoundedCornerBottomRight = 4,
  kRoundedCornerBottomLeft = 8,
  kRoundedCornerAll = 15,
};
// Begins a path and adds the rectangle with the masked corners rounded by tangent arcs of the
// radius (the others square), closed.
void CGContextAddRoundedCorners(platform::GraphicsContext& context, const platform::Rect& rect,
                                float radius, int32_t cornerMask);
void CGContextAddRoundedRect(platform::GraphicsContext& context, const platform::Rect& rect,
                             float radius);

// Whether both URLs exist and their absolute texts are equal.
bool isURLEqual(const platform::URL* a, const platform::URL* b);
inline bool isURLEqual(const platform::URL& a, const platform::URL& b) {
  return isURLEqual(&a, &b);
}
// Whether the bit (0..31) of the value is set; any other bit number gives false.
bool test_bit(int32_t value, int32_t bit);

}  // namespace ombrix
