#pragma once
// The platform's action sheet: a title and a column of buttons (the destructive button first,
// then the others in order, the cancel button last) that rises from the bottom of the view it
// is shown in. A button tap tells the delegate, then the sheet goes away. Subclasses may reach
// the button views (tags, images) while the sheet is built.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/ui/View.h"

namespace platform {

class ActionSheet;
class Button;
class Label;
class TabBar;

enum class ActionSheetStyle : int32_t {
  Automatic = -1,
  Default = 0,
  BlackTranslucent = 1,
  BlackOpaque = 2
};

class ActionSheetDelegate {
 public:
  virtual ~ActionSheetDelegate() = default;
  virtual void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int32_t buttonIndex) {
    (void)sheet;
    (void)buttonIndex;
  }
  virtual void willPresentActionSheet(ActionSheet& sheet) { (void)sheet; }
  virtual void didPresentActionSheet(ActionSheet& sheet) { (void)sheet; }
  virtual void actionSheetWillDismissWithButtonIndex(ActionSheet& sheet, int32_t buttonIndex) {
    (void)sheet;
    (void)buttonIndex;
  }
  virtual void actionSheetDidDismissWithButtonIndex(ActionSheet& sheet, int32_t buttonIndex) {
    (void)sheet;
    (void)buttonIndex;
  }
};

class ActionSheet : public View {
 public:
  ActionSheet(String title, ActionSheetDelegate* delegate, String cancelButtonTitle,
              String destructiveButtonTitle, std::vector<String> otherButtonTitles = {});
  ActionSheet() : ActionSheet({}, nullptr, {}, {}) {}
  const char* className() const override { return "ActionSheet"; }

  const String& title() const { return title_; }
  void setTitle(String title);
  ActionSheetDelegate* delegate() const { return delegate_; }
  void setDelegate(ActionSheetDelegate* delegate) { delegate_ = delegate; }
  ActionSheetStyle actionSheetStyle() const { return style_; }
  void setActionSheetStyle(ActionSheetStyle style) { style_ = style; }

  // Returns the new button's index; its view exists at once (buttonAtIndex).
  int32_t addButtonWithTitle(const String& title);
  int32_t numberOfButtons() const { return int32_t(buttons_.size()); }
  String buttonTitleAtIndex(int32_t index) const;
  Button* buttonAtIndex(int32_t index) const;
  int32_t cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(int32_t index) { cancelIndex_ = index; }
  int32_t destructiveButtonIndex() const { return destructiveIndex_; }
  void setDestructiveButtonIndex(int32_t index) { destructiveIndex_ = index; }
  int32_t firstOtherButtonIndex() const;

  bool isVisible() const { return visible_; }
  // Covers the view (null: nothing happens), the buttons along its bottom.
  void showInView(View* view);
  void showFromTabBar(TabBar* tabBar);
  void dismissWithClickedButtonIndex(int32_t buttonIndex, bool animated);
  void clickButtonAtIndex(int32_t buttonIndex);

  void layoutSubviews() override;

  static constexpr float kButtonHeight = 46, kButtonGap = 8;

 private:
  String title_;
  ActionSheetDelegate* delegate_;
  ActionSheetStyle style_ = ActionSheetStyle::Automatic;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::shared_ptr<View> panel_;
  std::shared_ptr<Label> titleLabel_;
  int32_t cancelIndex_ = -1, destructiveIndex_ = -1;
  bool visible_ = false;
};

}  // namespace platform
