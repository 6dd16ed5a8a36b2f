#pragma once
// The toolbar: a row of bar button items, left to right. Fixed spaces take their width,
// flexible spaces share what the other items leave, and each other item stands as its view
// (makeBarButtonItemView) at its natural width, centred in the bar's height.
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/NavigationBar.h"

namespace platform {

class Toolbar : public View {
 public:
  static constexpr float kHeight = 44;
  // Room at each end and between neighbouring items.
  static constexpr float kItemMargin = 6;

  Toolbar();
  explicit Toolbar(const Rect& frame);
  const char* className() const override { return "Toolbar"; }

  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle style);
  // The colour the default-style bar is drawn in; none: the platform's own blue-grey.
  const std::optional<Color>& tintColor() const { return tintColor_; }
  void setTintColor(std::optional<Color> color);
  const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
  // The view standing for the item at `index`, null for spaces and out of range.
  View* itemView(size_t index) const;

  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  BarStyle barStyle_ = BarStyle::Default;
  std::optional<Color> tintColor_;
  std::vector<std::shared_ptr<BarButtonItem>> items_;
  std::vector<std::shared_ptr<View>> views_;  // one per item, null for spaces
};

}  // namespace platform
