/*
 * Builds a dimming view that holds a bottom panel with a title and buttons, and runs it from
 * showing to dismissal. A button's index is its position in buttons_, and taps, delegate calls and
 * the cancel and destructive roles all use it. A tap goes through clickButtonAtIndex(), which
 * tells the delegate and then dismisses; visible_ decides whether showing, clicking or dismissing
 * has any effect.
 */
#include "platform/ui/ActionSheet.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/Window.h"

namespace platform {

ActionSheet::ActionSheet(String title, ActionSheetDelegate* delegate, String cancelButtonTitle,
                         String destructiveButtonTitle, std::vector<String> otherButtonTitles)
    : title_(std::move(title)), delegate_(delegate) {
  setBackgroundColor(Color::black().withAlpha(0.3f));
  panel_ = std::make_shared<View>();
  panel_->setBackgroundColor(Color::grey(0.15f, 0.85f));
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setBackgroundColor(std::nullopt);
  titleLabel_->setFont(Font::systemFont(13));
  titleLabel_->setTextColor(Color::white());
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setNumberOfLines(0);
  titleLabel_->setText(title_);
  panel_->addSubview(titleLabel_);
  addSubview(panel_);
  // The order of adding fixes the indexes: a destructive title, two others and a cancel title get
  // 0, 1, 2 and 3. An empty destructive or cancel title adds no button and leaves its index at -1.
  if (!destructiveButtonTitle.empty())
    destructiveIndex_ = addButtonWithTitle(destructiveButtonTitle);
  for (auto& t : otherButtonTitles) addButtonWithTitle(t);
  if (!cancelButtonTitle.empty()) cancelIndex_ = addButtonWithTitle(cancelButtonTitle);
}

void ActionSheet::setTitle(String title) {
  title_ = std::move(title);
  titleLabel_->setText(title_);
  setNeedsLayout();
}

int32_t ActionSheet::addButtonWithTitle(const String& title) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto index = int32_t(buttons_.size());
  auto b = Button::create(ButtonType::RoundedRect);
  b->setTitle(title);
  b->setFont(Font::boldSystemFont(19));
  ActionSheet* self = this;  // the sheet owns the button through its panel
  // A shared_ptr captured here would form a cycle and keep the sheet alive. The index stays right
  // because buttons are only ever appended.
  b->addAction([self, index](Control&) { self->clickButtonAtIndex(index); },
               ControlEvents::TouchUpInside);
  buttons_.push_back(b);
  panel_->addSubview(b);
  setNeedsLayout();
  return index;
}

String ActionSheet::buttonTitleAtIndex(int32_t index) const {
  const Button* b = buttonAtIndex(index);
  return b ? b->title() : String();
}

Button* ActionSheet::buttonAtIndex(int32_t index) const {
  return index >= 0 && size_t(index) < buttons_.size() ? buttons_[size_t(index)].get() : nullptr;
}

int32_t ActionSheet::firstOtherButtonIndex() const {
  for (int32_t i = 0; i < numberOfButtons(); ++i)
    if (i != cancelIndex_ && i != destructiveIndex_) return i;
  return -1;
}

void ActionSheet::layoutSubviews() {
  const Rect b = bounds();
  const float inner = std::max(0.0f, b.size.width - 40);
  float y = 10;
  if (!title_.empty()) {
    const Size s = titleLabel_->sizeThatFits(Size{inner, 0});
    titleLabel_->setFrame(Rect(20, y, inner, std::ceil(s.height)));
    y += std::ceil(s.height) + 10;
  } else {
    titleLabel_->setFrame(Rect());
  }
  for (int32_t i = 0; i < numberOfButtons(); ++i) {
    Button& button = *buttons_[size_t(i)];
    // The cancel button is set apart by a second gap, unless it comes first. Without a title,
    // three buttons with the cancel last start at 10, 64 and 126.
    if (i == cancelIndex_ && i > 0) y += kButtonGap;
    button.setTitleColor(i == destructiveIndex_ ? Color::white() : Color::black());
    button.setFrame(Rect(20, y, inner, kButtonHeight));
    y += kButtonHeight + kButtonGap;
  }
  // Swaps the gap after the last button for a margin of 10: in that example y goes from 180 to
  // 182, and the last button ends at 172.
  y += 10 - kButtonGap;
  panel_->setFrame(Rect(0, b.size.height - y, b.size.width, y));
}

void ActionSheet::showInView(View* view) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!view || visible_) return;
  auto self = weak_from_this().lock();
  // A sheet not owned by a shared_ptr cannot be added as a subview, so it is not shown and the
  // delegate hears nothing.
  if (!self) return;
  if (delegate_) delegate_->willPresentActionSheet(*this);
  visible_ = true;
  setFrame(view->bounds());
  view->addSubview(self);
  layoutIfNeeded();
  if (delegate_) delegate_->didPresentActionSheet(*this);
}

void ActionSheet::showFromTabBar(TabBar* tabBar) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!tabBar) return;
  // Without a window the bar's superview is used; if that is null too, showInView() does nothing.
  showInView(tabBar->window() ? static_cast<View*>(tabBar->window()) : tabBar->superview());
}

void ActionSheet::dismissWithClickedButtonIndex(int32_t buttonIndex, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  (void)animated;
  if (!visible_) return;
  // Leaving the superview may drop the last reference, yet the delegate is still to be told.
  auto keep = weak_from_this().lock();
  if (delegate_) delegate_->actionSheetWillDismissWithButtonIndex(*this, buttonIndex);
  visible_ = false;
  removeFromSuperview();
  if (delegate_) delegate_->actionSheetDidDismissWithButtonIndex(*this, buttonIndex);
}

void ActionSheet::clickButtonAtIndex(int32_t buttonIndex) {
  if (!visible_ || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return;
  auto keep = weak_from_this().lock();
  if (delegate_) delegate_->actionSheetClickedButtonAtIndex(*this, buttonIndex);
  // If the delegate already dismissed the sheet in the call above, visible_ is false and this does
  // nothing.
  dismissWithClickedButtonIndex(buttonIndex, true);
}

}  // namespace platform
