#pragma once
// A bottom tab bar of N equal buttons (RUVTabBarBtn: an icon over a caption), one of them
// looking selected once tapped. The bar posts nothing and has no delegate: a tap only changes
// which button looks selected. The buttons live in the bar's list and view tree until the bar
// goes; each button's action holds the bar without owning it.
// Threads: main thread, like every view.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ombrix {

class RUVTabBarBtn : public platform::Button {
 public:
  static constexpr float kHeight = 45;

  // Always 45 high, whatever the rectangle says.
  explicit RUVTabBarBtn(const platform::Rect& frame);
  ~RUVTabBarBtn() override = default;
  const char* className() const override { return "RUVTabBarBtn"; }

  // Selected state, and the caption white when selected, light grey when not.
  void setMeSelected(bool selected);
  // Loaded from the skin's folder; the plain icon shows at once.
  void setIconImgWithName(const platform::String& name);
  void setIconHighlightImgWithName(const platform::String& name);
  // Without such an icon the one shown stays.
  void showHighlighIcon();
  void showSimpleIcon();

  const std::shared_ptr<platform::Label>& btnTitleLabel() const { return btnTitleLabel_; }
  void setBtnTitleLabel(std::shared_ptr<platform::Label> label) {
    btnTitleLabel_ = std::move(label);
  }
  const std::shared_ptr<platform::ImageView>& iconImgView() const { return iconImgView_; }
  const platform::ImagePtr& iconImg() const { return iconImg_; }
  const platform::ImagePtr& iconHighlightImg() const { return iconHighlightImg_; }

 private:
  std::shared_ptr<platform::Label> btnTitleLabel_;
  std::shared_ptr<platform::ImageView> iconImgView_;
  platform::ImagePtr iconImg_, iconHighlightImg_;
};

class RUVUITabBarView : public platform::View {
 public:
  static constexpr float kHeight = 49;
  static constexpr float kWidth = 320;

  using platform::View::View;
  ~RUVUITabBarView() override;
  const char* className() const override { return "RUVUITabBarView"; }

  // Null for a count of 0 or less. Buttons are 320 / count - 1.5 wide, one point apart, the
  // first at x 1.
  static std::shared_ptr<RUVUITabBarView> initWithTotalButtons(int32_t count, int32_t y);

  // Null for an index out of range.
  std::shared_ptr<RUVTabBarBtn> getRUVTabBarBtnAtIndex(int32_t index) const;
  // Selects that button (the same object) and deselects every other; anything else (null
  // included) leaves all deselected.
  void setSelected(const platform::View* button);
  // Every button's action.
  void toggleHighlight(platform::Control& sender);

  const std::vector<std::shared_ptr<RUVTabBarBtn>>& tabButtonsArray() const {
    return tabButtonsArray_;
  }

 private:
  std::vector<std::shared_ptr<RUVTabBarBtn>> tabButtonsArray_;
};

}  // namespace ombrix
