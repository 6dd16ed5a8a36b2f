/*
 * Builds the whole row once, in the constructor, and afterwards changes just which button is
 * disabled and which end marks are hidden. A tap is handed to the callback and does not move the
 * selection; that takes a call to select. The strip is the scroll view's delegate and the buttons'
 * target, and its destructor undoes both, since the views are shared and can outlive it.
 */
#include "platform/ui/TabStrip.h"

#include "platform/ui/Label.h"

namespace platform {

TabStrip::TabStrip(const std::vector<String>& titles, size_t selectedIndex,
                   const TabStripStyle& style, std::function<void(Button&)> onTap) {
  header_ = std::make_shared<View>(Rect(0, 0, 320, 40));
  tabsContainer_ = std::make_shared<ScrollView>(Rect(0, 0, 320, 40));
  ImagePtr background = style.selectedBackground ? style.selectedBackground->stretchableImage(
                                                       style.leftCap, style.topCap)
                                                 : nullptr;
  float x = 10;
  for (size_t i = 0; i < titles.size(); ++i) {
    auto button = Button::create(ButtonType::Custom);
    if (style.font) button->setFont(style.font);
    // Without a font the title adds nothing and the button is 20 wide. A title 40 wide gives 60,
    // and the next button then starts at x 75.
    const float width = 20 + (style.font ? sizeWithFont(titles[i], *style.font).width : 0);
    button->setFrame(Rect(x, 5, width, 30));
    button->setTitle(titles[i], ControlState::Normal);
    button->setTitleColor(style.titleColor, ControlState::Normal);
    button->setTitleColor(style.selectedTitleColor, ControlState::Disabled);
    button->setTitleShadowColor(style.titleShadowColor, ControlState::Normal);
    button->setTitleShadowColor(style.selectedTitleShadowColor, ControlState::Disabled);
    button->titleLabel().setShadowOffset(style.titleShadowOffset);
    button->setBackgroundImage(background, ControlState::Disabled);
    // A bare pointer, because a shared one inside the button's own handler would make the button
    // keep itself alive.
    Button* raw = button.get();
    button->addTarget(
        this,
        [onTap, raw](Control&) {
          if (onTap) onTap(*raw);
        },
        ControlEvents::TouchUpInside);
    // An index past the last title leaves no button selected.
    if (i == selectedIndex) {
      button->setEnabled(false);
      selected_ = button;
    }
    tabsContainer_->addSubview(button);
    buttons_.push_back(std::move(button));
    x += width + 5;
  }
  tabsContainer_->setBackgroundColor(style.rowBackground);
  tabsContainer_->setBounces(false);
  tabsContainer_->setShowsHorizontalScrollIndicator(false);
  tabsContainer_->setContentSize(Size{x + 10, 40});
  tabsContainer_->setDelegate(this);
  // The row goes in before the marks, so the marks lie over the buttons at both ends.
  header_->addSubview(tabsContainer_);
  const Rect row = tabsContainer_->frame();
  leftMark_ = std::make_shared<ImageView>(Rect(0, row.origin.y, 30, row.size.height));
  leftMark_->setImage(style.leftMark);
  leftMark_->setBackgroundColor(Color::clear());
  leftMark_->setHidden(true);
  rightMark_ = std::make_shared<ImageView>(Rect(290, row.origin.y, 30, row.size.height));
  rightMark_->setImage(style.rightMark);
  rightMark_->setBackgroundColor(Color::clear());
  // Two buttons 60 wide end with x at 140, so the content is 150 wide, fits in 320 and needs no
  // mark.
  rightMark_->setHidden(x + 10 < row.size.width);
  header_->addSubview(leftMark_);
  header_->addSubview(rightMark_);
}

TabStrip::~TabStrip() {
  tabsContainer_->setDelegate(nullptr);
  for (auto& button : buttons_) button->removeTarget(this);
}

void TabStrip::select(Button& button) {
  // The old button is enabled before the new one is disabled, so selecting the same button again
  // leaves it disabled.
  if (selected_) selected_->setEnabled(true);
  for (auto& candidate : buttons_) {
    if (candidate.get() == &button) selected_ = candidate;
  }
  button.setEnabled(false);
}

void TabStrip::scrollViewDidScroll(ScrollView& scrollView) {
  if (&scrollView != tabsContainer_.get()) return;
  const float offset = scrollView.contentOffset().x;
  leftMark_->setHidden(offset == 0);
  // With content 500 wide in a row of 320, the right mark goes once the offset reaches 180.
  rightMark_->setHidden(scrollView.contentSize().width - scrollView.frame().size.width <= offset);
}

}  // namespace platform
