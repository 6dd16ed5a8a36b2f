/*
 * Free functions that add shorthand to views, fonts, images, tables and URLs. The geometry getters
 * and setters work on a view's frame or centre, in its parent's coordinates, and the screen
 * functions add those values up along the chain of superviews. The image functions return a new
 * image or the one given, and the last two functions turn a failure into doing nothing.
 */
#include "uikit/ViewCategories.h"

#include "platform/foundation/Exception.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewRenderer.h"

namespace ombrix {

using platform::Point;
using platform::Rect;
using platform::Size;
using platform::View;

float left(const View& view) {
  return view.frame().origin.x;
}
float top(const View& view) {
  return view.frame().origin.y;
}
float width(const View& view) {
  return view.frame().size.width;
}
float height(const View& view) {
  return view.frame().size.height;
}
float right(const View& view) {
  const Rect f = view.frame();
  return f.origin.x + f.size.width;
}
float bottom(const View& view) {
  const Rect f = view.frame();
  return f.origin.y + f.size.height;
}
float centerX(const View& view) {
  return view.center().x;
}
float centerY(const View& view) {
  return view.center().y;
}
Point origin(const View& view) {
  return view.frame().origin;
}
Size size(const View& view) {
  return view.frame().size;
}

// Moves the view without resizing it, so the right edge moves along; setWidth, in contrast, keeps
// the left edge and moves the right one.
void setLeft(View& view, float x) {
  Rect f = view.frame();
  f.origin.x = x;
  view.setFrame(f);
}
void setTop(View& view, float y) {
  Rect f = view.frame();
  f.origin.y = y;
  view.setFrame(f);
}
void setWidth(View& view, float width) {
  Rect f = view.frame();
  f.size.width = width;
  view.setFrame(f);
}
void setHeight(View& view, float height) {
  Rect f = view.frame();
  f.size.height = height;
  view.setFrame(f);
}
void setOrigin(View& view, Point origin) {
  Rect f = view.frame();
  f.origin = origin;
  view.setFrame(f);
}
void setSize(View& view, Size size) {
  Rect f = view.frame();
  f.size = size;
  view.setFrame(f);
}
// Moves the view by its right edge and keeps its width: for a width of 100 and a right edge of
// 320, x becomes 220. When changing both, set the width first, since a later setWidth would move
// the edge again.
void setRight(View& view, float right) {
  Rect f = view.frame();
  f.origin.x = right - f.size.width;
  view.setFrame(f);
}
void setBottom(View& view, float bottom) {
  Rect f = view.frame();
  f.origin.y = bottom - f.size.height;
  view.setFrame(f);
}
void setCenterX(View& view, float x) {
  view.setCenter({x, view.center().y});
}
void setCenterY(View& view, float y) {
  view.setCenter({view.center().x, y});
}

// Sums plain frame origins up to the root and ignores scrolling. Use screenViewX for the place
// where a view inside a scroll view is actually seen.
float screenX(const View& view) {
  float x = 0;
  for (const View* v = &view; v; v = v->superview()) x += left(*v);
  return x;
}
float screenY(const View& view) {
  float y = 0;
  for (const View* v = &view; v; v = v->superview()) y += top(*v);
  return y;
}
// A button at 150 in a scroll view at 10 that is scrolled by 100 gives 150 + 10 - 100 = 60, where
// screenX gives 160.
float screenViewX(const View& view) {
  float x = 0;
  for (const View* v = &view; v; v = v->superview()) {
    x += left(*v);
    if (auto* scroll = dynamic_cast<const platform::ScrollView*>(v)) x -= scroll->contentOffset().x;
  }
  return x;
}
float screenViewY(const View& view) {
  float y = 0;
  for (const View* v = &view; v; v = v->superview()) {
    y += top(*v);
    if (auto* scroll = dynamic_cast<const platform::ScrollView*>(v)) y -= scroll->contentOffset().y;
  }
  return y;
}
Rect screenFrame(const View& view) {
  return Rect(screenViewX(view), screenViewY(view), width(view), height(view));
}
// Stops before adding the ancestor's own origin, so the result is in the ancestor's coordinates.
// With a null ancestor, or one that isn't above the view, the sum runs to the root. Scroll offsets
// are not taken off.
Point offsetFromView(const View& view, const View* ancestor) {
  Point offset;
  for (const View* v = &view; v && v != ancestor; v = v->superview()) {
    offset.x += left(*v);
    offset.y += top(*v);
  }
  return offset;
}

void removeAllSubviews(View& view) {
  // Asks for the list afresh on each round, because removing a view changes it and would upset an
  // iterator.
  while (!view.subviews().empty()) {
    // Held while it leaves, so that it is destroyed after the tree is consistent again.
    const std::shared_ptr<View> last = view.subviews().back();
    last->removeFromSuperview();
  }
}

// An absent type, subtype or timing leaves the transition's default in place.
void addTransition(View& view, const std::optional<platform::String>& type,
                   const std::optional<platform::String>& subtype, double duration,
                   const std::optional<platform::String>& timing) {
  platform::Transition transition;
  if (type) transition.type = *type;
  if (subtype) transition.subtype = *subtype;
  transition.duration = duration;
  if (timing) transition.timingFunction = *timing;
  view.layer().addAnimation(transition);
}

platform::ImagePtr screenshot(View& view) {
  return platform::renderViewToImage(view);
}

// Expects a descender that is negative below the baseline: 12 and -3 give 12 + 3 + 1 = 16.
float lineHeight(const platform::Font& font) {
  return font.ascender() - font.descender() + 1;
}

platform::ImagePtr fitted(const platform::ImagePtr& image, Size box, bool respectOrientation) {
  if (!image) return nullptr;
  const Size size = image->size();
  // Turns the box to match a portrait image, so a box of 400 by 300 becomes 300 by 400 for an
  // image of 600 by 1200.
  if (respectOrientation && size.height > size.width) std::swap(box.width, box.height);
  // Images are never enlarged. One that exactly meets a side of the box goes on to be redrawn.
  if (size.width < box.width && size.height < box.height) return image;
  float w = size.width, h = size.height;
  if (w > box.width) {
    h = h * box.width / w;
    w = box.width;
  }
  // Works on the height already reduced above, so the proportions hold and both limits are met:
  // 600 by 1200 in a box of 300 by 400 first becomes 300 by 600, then 200 by 400.
  if (h > box.height) {
    w = w * box.height / h;
    h = box.height;
  }
  return scaled(image, Size{w, h});
}

// Draws to exactly the given size, without regard to proportions; fitted works those out
// beforehand. The result is null when there is no image or no bitmap context.
platform::ImagePtr scaled(const platform::ImagePtr& image, Size size) {
  if (!image) return nullptr;
  auto context = platform::BitmapContext::create(size);
  if (!context) return nullptr;
  context->drawImage(Rect({0, 0}, size), *image);
  return context->makeImage();
}

void safeScrollToRowAtIndexPath(platform::TableView& table, const platform::IndexPath& indexPath,
                                platform::TableViewScrollPosition atScrollPosition, bool animated) {
  // Only the platform's own exception is swallowed; others still reach the caller.
  try {
    table.scrollToRowAtIndexPath(indexPath, atScrollPosition, animated);
  } catch (const platform::Exception&) {
    // The row went away between the caller's count and the scroll: nothing to show.
  }
}

// Drops the prefix and the part up to the next slash, then resolves the rest against baseURL: with
// ID/img/a.png after the prefix, img/a.png is resolved. A false result means requestURL was not
// changed.
bool removeAppleWebData(platform::URL& requestURL, const platform::URL& baseURL) {
  static constexpr platform::StringView kPrefix = u"applewebdata://";
  const platform::String text = requestURL.absoluteString();
  if (platform::StringView(text).substr(0, kPrefix.size()) != kPrefix) return false;
  // The search starts behind the prefix, so the two slashes within it are not found.
  const size_t slash = text.find(u'/', kPrefix.size());
  // Without a "/" after the prefix there is nothing to keep: the URL stays as it is.
  if (slash == platform::String::npos) return false;
  const auto resolved =
      platform::URL::resolve(platform::StringView(text).substr(slash + 1), baseURL);
  if (!resolved) return false;
  requestURL = *resolved;
  return true;
}

}  // namespace ombrix
