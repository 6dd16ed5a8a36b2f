/*
 * Rounds rectangles, points and sizes up to whole points, measures labels and buttons, aligns and
 * searches subviews, and traces rounded rectangles. The rectangle makers all end in
 * widgetRectMake, and it shares ceilRect with the functions that round view frames, so both follow
 * one rounding rule. Text measures are returned unrounded. Nothing is kept between calls.
 */
#include "uikit/WidgetFunctions.h"

#include <cmath>

#include "platform/gfx/Font.h"

namespace ombrix {

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {
// Text is measured within this height: as good as unbounded.
constexpr float kUnboundedHeight = 2147483648.0f;

// Position and size are rounded separately, so the right edge can move by more than a point: x
// 10.2 with width 20.3 ends at 30.5, but becomes 11 and 21, ending at 32. Negative values move
// towards zero, -1.5 to -1.
Rect ceilRect(const Rect& r) {
  return Rect(std::ceil(r.origin.x), std::ceil(r.origin.y), std::ceil(r.size.width),
              std::ceil(r.size.height));
}
}  // namespace

Rect widgetRectMake(float x, float y, float width, float height) {
  return ceilRect(Rect(x, y, width, height));
}

Rect widgetRectMakeWithSize(float x, float y, Size size) {
  return widgetRectMake(x, y, size.width, size.height);
}

Rect widgetRectMoveTo(const Rect& rect, Point origin) {
  return widgetRectMake(origin.x, origin.y, rect.size.width, rect.size.height);
}

// The sum is rounded, not its parts: x 1.4 moved by 1.4 gives 3, where rounding each first would
// give 4.
Rect widgetRectMove(const Rect& rect, float dx, float dy) {
  return widgetRectMake(rect.origin.x + dx, rect.origin.y + dy, rect.size.width, rect.size.height);
}

// The origin stays put apart from rounding, so growth goes to the right and down. Negative amounts
// shrink the rectangle, with no stop at zero.
Rect widgetRectResize(const Rect& rect, float dw, float dh) {
  return widgetRectMake(rect.origin.x, rect.origin.y, rect.size.width + dw, rect.size.height + dh);
}

Point widgetPointMake(float x, float y) {
  return {std::ceil(x), std::ceil(y)};
}

Size widgetSizeMake(float width, float height) {
  return {std::ceil(width), std::ceil(height)};
}

// The margin counts on both sides: width 10.5 with marginX 2 is 14.5, rounded to 15.
Size widgetSizeWithMargin(Size size, float marginX, float marginY) {
  return widgetSizeMake(size.width + 2 * marginX, size.height + 2 * marginY);
}

Rect widgetGetMainFrame() {
  return Rect(0, 0, 320, 368);
}

Size widgetGetLabelSize(const platform::Label& label, int32_t maxWidth) {
  if (label.text().empty()) return {};
  platform::FontPtr font = label.font();
  // The measuring call dereferences the font, so a label without one is measured in the system
  // font at label size.
  if (!font) font = platform::Font::systemFont(platform::Font::labelFontSize());
  return platform::sizeWithFont(label.text(), *font, Size{float(maxWidth), kUnboundedHeight},
                                platform::LineBreakMode::WordWrap);
}

Size widgetGetButtonSize(const platform::Button& button, int32_t maxWidth) {
  Size size;
  const platform::String title = button.title(platform::ControlState::Normal);
  if (!title.empty()) {
    platform::FontPtr font = button.font();
    if (!font) font = platform::Font::systemFont(platform::Font::buttonFontSize());
    size = platform::sizeWithFont(title, *font, Size{float(maxWidth), kUnboundedHeight},
                                  platform::LineBreakMode::WordWrap);
  }
  // Only the image's width counts, and maxWidth limits the title alone. A 50 x 18 title with an
  // image 20 wide gives 50 + 17 + 21 = 88 by 18 + 10 = 28.
  if (const platform::ImagePtr image = button.image(platform::ControlState::Normal))
    size.width += image->size().width - 3;
  return {size.width + 21, size.height + 10};
}

void widgetViewFrameCeil(platform::View& view, bool recursive) {
  view.setFrame(ceilRect(view.frame()));
  if (!recursive) return;
  // A copy: setting frames may lay subviews out, but never adds or removes them; the copy
  // keeps the walk safe all the same.
  const auto subviews = view.subviews();
  for (const auto& subview : subviews) widgetViewFrameCeil(*subview, true);
}

void widgetAlignSubviewsVertical(platform::View& view) {
  const float middle = view.frame().size.height / 2;
  const auto subviews = view.subviews();
  for (const auto& subview : subviews) {
    // The centre is set before rounding because centring can leave a fraction: a subview 20 high
    // in a view 45 high gets top 12.5, which then becomes 13.
    subview->setCenter({subview->center().x, middle});
    widgetViewFrameCeil(*subview, false);
  }
}

void widgetAlignSubviewsHorizontal(platform::View& view) {
  const float middle = view.frame().size.width / 2;
  const auto subviews = view.subviews();
  for (const auto& subview : subviews) {
    subview->setCenter({middle, subview->center().y});
    widgetViewFrameCeil(*subview, false);
  }
}

std::shared_ptr<platform::View> widgetFindSubView(const platform::View& view,
                                                  platform::StringView className) {
  for (const auto& child : view.subviews()) {
    // The names must match exactly, so a derived class is not found under its base's name. The
    // view passed in is itself never tested.
    if (platform::StringView(platform::fromAscii(child->className())) == className) return child;
    if (auto found = widgetFindSubView(*child, className)) return found;
  }
  return nullptr;
}

// Runs from the left edge over the top, right and bottom sides, and only builds the path; painting
// or clipping is left to the caller. It expects a radius of at most half the shorter side, as the
// top line goes from x + r to x + w - r.
void CGContextAddRoundedCorners(platform::GraphicsContext& context, const Rect& rect, float radius,
                                int32_t cornerMask) {
  const float x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  const float r = radius;
  context.beginPath();
  context.moveToPoint(x, y + r);
  // Both branches end at (x + r, y), so the next side starts at the same point whether the corner
  // is round or square. The other three corners work alike; mask 5 rounds top left and bottom
  // right.
  if (cornerMask & kRoundedCornerTopLeft) {
    context.addArcToPoint(x, y, x + r, y, r);
  } else {
    context.addLineToPoint(x, y);
    context.addLineToPoint(x + r, y);
  }
  context.addLineToPoint(x + w - r, y);
  if (cornerMask & kRoundedCornerTopRight) {
    context.addArcToPoint(x + w, y, x + w, y + r, r);
  } else {
    context.addLineToPoint(x + w, y);
    context.addLineToPoint(x + w, y + r);
  }
  context.addLineToPoint(x + w, y + h - r);
  if (cornerMask & kRoundedCornerBottomRight) {
    context.addArcToPoint(x + w, y + h, x + w - r, y + h, r);
  } else {
    context.addLineToPoint(x + w, y + h);
    context.addLineToPoint(x + w - r, y + h);
  }
  context.addLineToPoint(x + r, y + h);
  if (cornerMask & kRoundedCornerBottomLeft) {
    context.addArcToPoint(x, y + h, x, y + h - r, r);
  } else {
    context.addLineToPoint(x, y + h);
    context.addLineToPoint(x, y + h - r);
  }
  context.addLineToPoint(x, y + r);
  context.closePath();
}

void CGContextAddRoundedRect(platform::GraphicsContext& context, const Rect& rect, float radius) {
  CGContextAddRoundedCorners(context, rect, radius, kRoundedCornerAll);
}

// Two null pointers do not count as equal, and addresses that differ only in spelling are
// different.
bool isURLEqual(const platform::URL* a, const platform::URL* b) {
  return a && b && a->absoluteString() == b->absoluteString();
}

bool test_bit(int32_t value, int32_t bit) {
  if (bit < 0 || bit >= 32) return false;
  // The range check comes first because shifting by a negative count or by 32 and more is
  // undefined. The unsigned cast lets bit 31 be read like the others: -1 has it set.
  return (static_cast<uint32_t>(value) >> bit) & 1u;
}

}  // namespace ombrix
