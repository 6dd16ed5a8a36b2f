/*
 * Lays out and paints a horizontal bar of button items. setItems rebuilds a list of views parallel
 * to the item list, and layoutSubviews walks both by one index, first adding up the fixed widths
 * and then placing views from the left. A new style or tint only asks for a redraw; new items ask
 * for a layout.
 */
#include "platform/ui/Toolbar.h"

#include <cmath>

#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/GraphicsContext.h"

namespace platform {

Toolbar::Toolbar() : Toolbar(Rect(0, 0, 320, kHeight)) {}

Toolbar::Toolbar(const Rect& frame) : View(frame) {
  setAutoresizingMask(Autoresizing::FlexibleWidth);
}

void Toolbar::setBarStyle(BarStyle style) {
  barStyle_ = style;
  setNeedsDisplay();
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool /*animated*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A view that has since moved to another parent is left there.
  for (const auto& v : views_)
    if (v && v->superview() == this) v->removeFromSuperview();
  items_ = std::move(items);
  views_.clear();
  for (const auto& item : items_) {
    // Nulls are stored too, so an index means the same item in both lists.
    views_.push_back(makeBarButtonItemView(item));
    if (views_.back()) addSubview(views_.back());
  }
  setNeedsLayout();
}

View* Toolbar::itemView(size_t index) const {
  return index < views_.size() ? views_[index].get() : nullptr;
}

Size Toolbar::sizeThatFits(Size size) const {
  return Size{size.width > 0 ? size.width : bounds().size.width, kHeight};
}

void Toolbar::layoutSubviews() {
  const Rect b = bounds();
  float fixed = kItemMargin;
  int flexible = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] && items_[i]->systemItem() == BarButtonSystemItem::FlexibleSpace) {
      ++flexible;
      continue;
    }
    fixed += (views_[i] ? views_[i]->bounds().size.width : (items_[i] ? items_[i]->width() : 0)) +
             kItemMargin;
  }
  // With a width of 320, two 50-wide items and one flexible space, fixed is 6 + 56 + 56 = 118 and
  // the space gets 202. Overfull bars give it 0.
  const float share = flexible > 0 ? std::max(0.0f, (b.size.width - fixed) / flexible) : 0;
  float x = kItemMargin;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] && items_[i]->systemItem() == BarButtonSystemItem::FlexibleSpace) {
      x += share;
      continue;
    }
    if (View* v = views_[i].get()) {
      const Size s = v->bounds().size;
      v->setFrame(
          Rect(std::floor(x), std::floor((b.size.height - s.height) / 2), s.width, s.height));
      x += s.width;
    } else if (items_[i]) {
      x += items_[i]->width();
    }
    x += kItemMargin;
  }
}

void Toolbar::setTintColor(std::optional<Color> color) {
  tintColor_ = color;
  setNeedsDisplay();
}

void Toolbar::drawRect(GraphicsContext& c, const Rect& /*rect*/) {
  drawBarBackground(
      c, bounds(),
      barStyle_ != BarStyle::Default ? Color::black() : tintColor_.value_or(defaultBarTint()),
      false);
}

}  // namespace platform
