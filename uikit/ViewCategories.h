#pragma once
// Helpers on the platform's views, fonts, images and tables: frame accessors and setters,
// positions on the screen, ancestor and descendant lookups by class, layer transitions and
// screenshots (group OMX); font line height; image fitting and scaling (group Resize); table
// scrolling that tolerates missing rows (group SafeExtension); and the clean-up of
// "applewebdata://" request URLs (group RemoveAppleWebData).
#include <memory>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace ombrix {

// ---- Frame accessors
float left(const platform::View& view);
float top(const platform::View& view);
float width(const platform::View& view);
float height(const platform::View& view);
float right(const platform::View& view);   // left + width
float bottom(const platform::View& view);  // top + height
float centerX(const platform::View& view);
float centerY(const platform::View& view);
platform::Point origin(const platform::View& view);
platform::Size size(const platform::View& view);

// Replace that part of the frame, keeping the rest.
void setLeft(platform::View& view, float x);
void setTop(platform::View& view, float y);
void setWidth(platform::View& view, float width);
void setHeight(platform::View& view, float height);
void setOrigin(platform::View& view, platform::Point origin);
void setSize(platform::View& view, platform::Size size);
// Move the frame so that its right (bottom) edge is at the value, keeping the size.
void setRight(platform::View& view, float right);
void setBottom(platform::View& view, float bottom);
// Move the centre along one axis.
void setCenterX(platform::View& view, float x);
void setCenterY(platform::View& view, float y);

// ---- Positions
// The sum of `left` (`top`) of the view and all its ancestors.
float screenX(const platform::View& view);
float screenY(const platform::View& view);
// The same, less the content offset of every scroll view on the way (the view included).
float screenViewX(const platform::View& view);
float screenViewY(const platform::View& view);
// (screenViewX, screenViewY, width, height).
platform::Rect screenFrame(const platform::View& view);
// The sums of `left` and `top` from the view up to, not including, the ancestor (up to the
// root when it is not an ancestor).
platform::Point offsetFromView(const platform::View& view, const platform::View* ancestor);

// ---- Lookups by class (the class or one derived from it)
template <class T>
T* ancestorOrSelfWithClass(platform::View& view) {
  for (platform::View* v = &view; v; v = v->superview())
    if (auto* match = dynamic_cast<T*>(v)) return match;
  return nullptr;
}
// Depth first over the subviews, in their order.
template <class T>
T* descendantOrSelfWithClass(platform::View& view) {
  if (auto* match = dynamic_cast<T*>(&view)) return match;
  for (const auto& subview : view.subviews())
    if (T* match = descendantOrSelfWithClass<T>(*subview)) return match;
  return nullptr;
}

// Removes the last subview until none is left.
void removeAllSubviews(platform::View& view);
// Adds a layer transition; what is not given keeps the platform's default.
void addTransition(platform::View& view, const std::optional<platform::String>& type,
                   const std::optional<platform::String>& subtype, double duration,
                   const std::optional<platform::String>& timing);
// The view's tree in a new image of the bounds' size over a clear background.
platform::ImagePtr screenshot(platform::View& view);

// ---- Fonts
// Ascender minus descender plus 1.
float lineHeight(const platform::Font& font);

// ---- Images (never enlarged)
// The image brought within the box, keeping its proportions; with respectOrientation, a
// portrait image is fitted to the box turned on its side. An image smaller than the box both
// ways comes back as it is.
platform::ImagePtr fitted(const platform::ImagePtr& image, platform::Size box,
                          bool respectOrientation);
// The image drawn into a new bitmap of that size.
platform::ImagePtr scaled(const platform::ImagePtr& image, platform::Size size);

// ---- Tables
// Scrolls as the table does; a row or section that does not exist is ignored.
void safeScrollToRowAtIndexPath(platform::TableView& table, const platform::IndexPath& indexPath,
                                platform::TableViewScrollPosition atScrollPosition, bool animated);

// ---- Requests
// A request URL "applewebdata://<id>/<rest>" becomes <rest> resolved against the base URL;
// true when it changed. Any other URL is left alone.
bool removeAppleWebData(platform::URL& requestURL, const platform::URL& baseURL);

}  // namespace ombrix
