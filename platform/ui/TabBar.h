#pragma once
// The tab bar along the bottom of a tab bar controller: one item per tab, each as wide as the
// bar divided by the number of items, the selected one lit, badges drawn at the item's top
// right. A tap on an enabled item is reported to the bar's owner.
//
// At a keyboard the bar is a KeyboardFocusArea reached by the switch key: the focus comes to
// the selected item, shown as a ring round it; the arrows (and Tab) move it along the items,
// round from the last to the first, and Return or Space acts as a tap on the focused item.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/KeyboardFocus.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace platform {

class TabBar : public View, public KeyboardFocusArea {
 public:
  static constexpr float kHeight = 49;

  TabBar();
  explicit TabBar(const Rect& frame);
  const char* className() const override { return "TabBar"; }

  const std::vector<std::shared_ptr<TabBarItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool animated = false);
  // Null: none.
  TabBarItem* selectedItem() const { return selected_; }
  void setSelectedItem(TabBarItem* item);
  // The item's slot in bar coordinates.
  Rect rectForItemAtIndex(size_t index) const;
  // The item under the point (bar coordinates), -1 when none.
  int32_t indexOfItemAtPoint(Point point) const;

  // Told of a tap on an enabled item, with its index.
  void setSelectionHandler(std::function<void(size_t)> handler) { onSelect_ = std::move(handler); }

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

  // KeyboardFocusArea.
  bool isKeyboardBar() const override { return true; }
  bool answerFocusKey(FocusKey key) override;
  void keyboardFocusEntered() override;
  void keyboardFocusLeft() override;
  // The item the keyboard's focus is on, -1 while the bar does not hold it.
  int32_t keyboardFocusIndex() const { return keyFocus_; }

 private:
  void tapped(size_t index);

  std::vector<std::shared_ptr<TabBarItem>> items_;
  TabBarItem* selected_ = nullptr;
  int32_t pressed_ = -1;
  int32_t keyFocus_ = -1;
  std::function<void(size_t)> onSelect_;
};

}  // namespace platform
