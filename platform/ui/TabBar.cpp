/*
 * Draws a row of equal slots and turns a press and release on one slot, or Return or Space at the
 * keyboard, into a callback with the slot's index. Touches and keys meet in one step that checks
 * that the item is enabled. A tap does not move the selection here: whoever handles the callback
 * decides, and setting the selected item redraws the bar. The selected item is a bare pointer
 * compared with the items held, while the pressed slot and the keyboard's focus are indexes with
 * -1 for none.
 */
#include "platform/ui/TabBar.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/GraphicsContext.h"

namespace platform {

TabBar::TabBar() : TabBar(Rect(0, 0, 320, kHeight)) {}

TabBar::TabBar(const Rect& frame) : View(frame) {
  setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
}

void TabBar::setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  (void)animated;
  std::erase(items, nullptr);
  // The old items may live on elsewhere, so their handlers are taken off first. Done after the new
  // handlers were set, this would also strip an item that is in both lists.
  for (auto& old : items_) old->setChangeHandler(nullptr);
  items_ = std::move(items);
  // The selection is a bare pointer, so it is dropped unless the new list still holds that very
  // item.
  if (std::none_of(items_.begin(), items_.end(),
                   [this](const auto& i) { return i.get() == selected_; }))
    selected_ = nullptr;
  for (auto& item : items_) item->setChangeHandler(whileAlive(this, [this] { setNeedsDisplay(); }));
  // The focus is an index and may now lie past the end: with focus on 4 and three new items it
  // goes to 0, and to -1 when there are none.
  if (keyFocus_ >= int32_t(items_.size())) keyFocus_ = items_.empty() ? -1 : 0;
  setNeedsDisplay();
}

// Changes the look and reports nothing to the selection handler, so a handler can call it without
// looping.
void TabBar::setSelectedItem(TabBarItem* item) {
  OMBRIX_CHECK_MAIN_THREAD();
  selected_ = item;
  setNeedsDisplay();
}

Rect TabBar::rectForItemAtIndex(size_t index) const {
  const Rect b = bounds();
  if (items_.empty() || index >= items_.size()) return Rect();
  // The division is in floats and nothing is rounded: four items in a bar 320 wide get 80 each,
  // and index 2 starts 160 from the left.
  const float w = b.size.width / float(items_.size());
  return Rect(b.origin.x + w * float(index), b.origin.y, w, b.size.height);
}

int32_t TabBar::indexOfItemAtPoint(Point p) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (rectForItemAtIndex(i).contains(p)) return int32_t(i);
  return -1;
}

void TabBar::touchesBegan(const TouchSet& touches, const Event& event) {
  (void)event;
  // Remembers the slot the touch went down on, which touchesEnded compares with the slot it is
  // lifted from.
  pressed_ = touches.empty() ? -1 : indexOfItemAtPoint(touches.front()->locationInView(this));
}

void TabBar::touchesEnded(const TouchSet& touches, const Event& event) {
  (void)event;
  if (touches.empty()) return;
  const int32_t i = indexOfItemAtPoint(touches.front()->locationInView(this));
  // A touch that slid to another slot is no tap. One that began and ended outside the slots gives
  // -1 both times, hence the separate check for a negative index.
  const bool same = i == pressed_;
  pressed_ = -1;
  if (i < 0 || !same) return;
  tapped(size_t(i));
}

void TabBar::tapped(size_t index) {
  if (index >= items_.size() || !items_[index]->isEnabled()) return;
  // The handler may release the bar's last owner; this reference holds the bar until the handler
  // returns.
  auto keep = weak_from_this().lock();
  if (onSelect_) onSelect_(index);
}

// Returns true for every key, also those it ignores and also when the bar is empty.
bool TabBar::answerFocusKey(FocusKey key) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto count = int32_t(items_.size());
  if (count == 0) return true;
  switch (key) {
    case FocusKey::Left:
    case FocusKey::BackTab:
      // Wraps round at the first item: with three items, 0 goes to 2. From -1 it also starts at
      // the last.
      keyFocus_ = keyFocus_ <= 0 ? count - 1 : keyFocus_ - 1;
      setNeedsDisplay();
      break;
    case FocusKey::Right:
    case FocusKey::Tab:
      // The mirror case: with three items, 2 goes to 0, and from -1 the focus starts at the first.
      keyFocus_ = keyFocus_ < 0 || keyFocus_ + 1 >= count ? 0 : keyFocus_ + 1;
      setNeedsDisplay();
      break;
    case FocusKey::Return:
    case FocusKey::Space:
      if (keyFocus_ >= 0) tapped(size_t(keyFocus_));
      break;
    default:
      break;
  }
  return true;
}

void TabBar::keyboardFocusEntered() {
  OMBRIX_CHECK_MAIN_THREAD();
  keyFocus_ = -1;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == selected_) keyFocus_ = int32_t(i);
  // With no selected item in the bar the focus starts at the first one, so that Return has
  // something to act on.
  if (keyFocus_ < 0 && !items_.empty()) keyFocus_ = 0;
  setNeedsDisplay();
}

void TabBar::keyboardFocusLeft() {
  OMBRIX_CHECK_MAIN_THREAD();
  keyFocus_ = -1;
  setNeedsDisplay();
}

void TabBar::drawRect(GraphicsContext& c, const Rect& rect) {
  (void)rect;
  const Rect b = bounds();
  c.setFillColor(Color::grey(0.1f));
  c.fillRect(b);
  c.setFillColor(Color::grey(1, 0.08f));
  c.fillRect(Rect(b.origin.x, b.origin.y, b.size.width, std::floor(b.size.height / 2)));
  const auto titleFont = Font::boldSystemFont(10);
  const auto badgeFont = Font::boldSystemFont(13);
  for (size_t i = 0; i < items_.size(); ++i) {
    const TabBarItem& item = *items_[i];
    const Rect slot = rectForItemAtIndex(i);
    const bool selected = &item == selected_;
    if (selected) {
      c.setFillColor(Color::grey(1, 0.15f));
      c.fillRect(slot.insetBy(2, 2));
    }
    const float alpha = item.isEnabled() ? 1.0f : 0.4f;
    if (item.image()) {
      const Size s = item.image()->size();
      // The image is centred in a band 30 high that starts 4 below the slot's top: one 20 high is
      // drawn 9 below it. Rounding down keeps the offsets whole.
      const Rect r(std::floor(slot.midX() - s.width / 2),
                   slot.origin.y + 4 + std::floor((30 - s.height) / 2), s.width, s.height);
      // Restores the context's alpha at the end of this block, so a disabled item's fading does
      // not reach what is drawn next.
      GraphicsStateSaver save(c);
      c.setAlpha(alpha);
      c.drawImage(r, *item.image());
    }
    if (!item.title().empty()) {
      c.setFillColor((selected ? Color::white() : Color::grey(0.6f)).withAlpha(alpha));
      drawInRect(c, item.title(), Rect(slot.origin.x, slot.maxY() - 14, slot.size.width, 13),
                 *titleFont, LineBreakMode::TailTruncation, TextAlignment::Center);
    }
    if (int32_t(i) == keyFocus_) {
      // The keyboard's focus ring, the colour of an alert's.
      c.setStrokeColor(Color::fromRGB24(0x3d8bff));
      c.setLineWidth(2);
      c.strokeRect(slot.insetBy(1, 1));
    }
    if (item.badgeValue()) {
      const String& text = *item.badgeValue();
      const Size ts = sizeWithFont(text, *badgeFont);
      // The badge is at least as wide as it is high: text 6 wide gives a circle of 20, text 24
      // wide a pill of 34.
      const float h = 20, w = std::max(h, ts.width + 10);
      const Rect badge(std::floor(slot.maxX() - w - 2), slot.origin.y + 1, w, h);
      c.setFillColor(Color::rgb(0.85f, 0.05f, 0.05f));
      c.beginPath();
      const float r = h / 2;
      // The pill's outline is a half circle at the right end and one at the left; the arcs and the
      // closing of the path add the straight edges between them.
      c.moveToPoint(badge.minX() + r, badge.minY());
      c.addArc(badge.maxX() - r, badge.midY(), r, -float(std::numbers::pi) / 2,
               float(std::numbers::pi) / 2, false);
      c.addArc(badge.minX() + r, badge.midY(), r, float(std::numbers::pi) / 2,
               3 * float(std::numbers::pi) / 2, false);
      c.closePath();
      c.fillPath();
      c.setFillColor(Color::white());
      drawAtPoint(c, text, Point{badge.midX() - ts.width / 2, badge.midY() - ts.height / 2},
                  *badgeFont);
    }
  }
}

}  // namespace platform
