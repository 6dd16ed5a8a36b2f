/*
 * Lays out a row of tab buttons over a background image and moves the selected look between them.
 * A tap runs toggleHighlight, which passes the tapped control to setSelected; that walks the whole
 * list, dressing the match and undressing the rest. Buttons sit in tabButtonsArray_ from left to
 * right, so an index is also a position on screen.
 */
#include "VazavuDeruded/GenericViews/customUI/RUVUITabBarView.h"

#include "VazavuDeruded/Skins/RUVSettings.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/gfx/Font.h"

namespace ombrix {

using platform::ControlState;
using platform::Rect;
using platform::String;

// ---- RUVTabBarBtn

RUVTabBarBtn::RUVTabBarBtn(const Rect& frame)
    : platform::Button(platform::ButtonType::Custom,
                       Rect{frame.origin.x, frame.origin.y, frame.size.width, kHeight}) {
  // Without a skin image the button has no background of its own, and selection shows through the
  // caption colour and the icon.
  if (const auto& highlight = RUVSettings::getTabBarBtnHighlightImg()) {
    const auto stretched = highlight->stretchableImage(0, 0);
    setBackgroundImage(stretched, ControlState::Selected);
    setBackgroundImage(stretched, ControlState::Highlighted);
  }
  const float width = frame.size.width;
  btnTitleLabel_ = std::make_shared<platform::Label>(Rect{0, 29, width, 20});
  btnTitleLabel_->setBackgroundColor(platform::Color::clear());
  btnTitleLabel_->setTextColor(platform::Color::white());
  btnTitleLabel_->setFont(platform::Font::fontWithName(u"Arial-BoldMT", 10.3f));
  btnTitleLabel_->setTextAlignment(platform::TextAlignment::Center);
  addSubview(btnTitleLabel_);
  // The icon is centred to within a point: a button 78.5 wide puts it at 39.25 - 12 = 27.25,
  // leaving 26.25 on its right.
  iconImgView_ = std::make_shared<platform::ImageView>(Rect{width / 2 - 12, 3.5f, 25, 25});
  addSubview(iconImgView_);
}

void RUVTabBarBtn::setMeSelected(bool selected) {
  setSelected(selected);
  if (btnTitleLabel_)
    btnTitleLabel_->setTextColor(selected ? platform::Color::white()
                                          : platform::Color::lightGrey());
}

void RUVTabBarBtn::setIconImgWithName(const String& name) {
  iconImg_ = RUVSettings::initWithImageName(name);
  iconImgView_->setImage(iconImg_);
}

void RUVTabBarBtn::setIconHighlightImgWithName(const String& name) {
  // Stored only. A tab that is already selected keeps its current icon until showHighlighIcon runs
  // again.
  iconHighlightImg_ = RUVSettings::initWithImageName(name);
}

void RUVTabBarBtn::showHighlighIcon() {
  if (iconHighlightImg_) iconImgView_->setImage(iconHighlightImg_);
}

void RUVTabBarBtn::showSimpleIcon() {
  if (iconImg_) iconImgView_->setImage(iconImg_);
}

// ---- RUVUITabBarView

RUVUITabBarView::~RUVUITabBarView() {
  RUVLog::logWithLevel(4, "Tab Bar Dellocting");
  // A button someone else still holds no longer reaches the bar.
  for (const auto& button : tabButtonsArray_) button->removeTarget(this);
}

std::shared_ptr<RUVUITabBarView> RUVUITabBarView::initWithTotalButtons(int32_t count, int32_t y) {
  // This also guards the division by count below.
  if (count <= 0) return nullptr;
  auto bar = std::make_shared<RUVUITabBarView>(Rect{0, float(y), kWidth, kHeight});
  bar->tabButtonsArray_.reserve(size_t(count));
  auto background = std::make_shared<platform::ImageView>(Rect{0, 0, kWidth, kHeight});
  background->setUserInteractionEnabled(true);
  background->setImage(RUVSettings::getTabBarImg());
  bar->addSubview(background);
  // Four buttons are 320 / 4 - 1.5 = 78.5 wide and start at 1, 80.5, 160 and 239.5, so the last
  // one ends at 318.
  const float width = kWidth / float(count) - 1.5f;
  float x = 1;
  // A plain pointer, because the bar owns the button and the button owns the action: a shared
  // pointer here would close a cycle and the bar would never be freed.
  RUVUITabBarView* self = bar.get();
  for (int32_t i = 0; i < count; ++i) {
    auto button = std::make_shared<RUVTabBarBtn>(Rect{x, 4, width, 0});
    // The button lives in the bar's tree: the bar outlives the action's calls.
    button->addTarget(
        self, [self](platform::Control& sender) { self->toggleHighlight(sender); },
        platform::ControlEvents::TouchUpInside);
    bar->addSubview(button);
    bar->tabButtonsArray_.push_back(std::move(button));
    x += width + 1;
  }
  return bar;
}

std::shared_ptr<RUVTabBarBtn> RUVUITabBarView::getRUVTabBarBtnAtIndex(int32_t index) const {
  if (index < 0 || size_t(index) >= tabButtonsArray_.size()) return nullptr;
  return tabButtonsArray_[size_t(index)];
}

void RUVUITabBarView::setSelected(const platform::View* button) {
  // The loop does not stop at the match, since the tab that loses the selection needs its Normal
  // background, caption colour and icon put back.
  for (const auto& tab : tabButtonsArray_) {
    if (tab.get() == button) {
      tab->setMeSelected(true);
      tab->showHighlighIcon();
      tab->setBackgroundImage(RUVSettings::getTabBarBtnHighlightImg(), ControlState::Normal);
    } else {
      tab->setBackgroundImage(nullptr, ControlState::Normal);
      tab->setMeSelected(false);
      tab->showSimpleIcon();
    }
  }
}

void RUVUITabBarView::toggleHighlight(platform::Control& sender) {
  RUVLog::logWithLevel(4, "Button Pressed");
  setSelected(&sender);
}

}  // namespace ombrix
