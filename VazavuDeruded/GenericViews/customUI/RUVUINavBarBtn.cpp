/*
 * Makes a bar button as wide as its title by measuring the text in a throwaway label and taking
 * over that label's width. initWithTitle and updateBtnFrameWithTitle both measure through
 * createAutoWidthLabelWithTitle, so a new button and a re-titled one follow the same width rule.
 * initWithTitle uses the title for measuring alone; the text shows once setBtnTitle runs, directly
 * or through updateBtnFrameWithTitle.
 */
#include "VazavuDeruded/GenericViews/customUI/RUVUINavBarBtn.h"

#include <cmath>

#include "VazavuDeruded/Skins/RUVSettings.h"
#include "platform/ui/Label.h"

namespace ombrix {

using platform::ControlState;
using platform::Rect;
using platform::String;

RUVUINavBarBtn::RUVUINavBarBtn(const Rect& frame)
    : platform::Button(platform::ButtonType::Custom, frame) {}

std::shared_ptr<platform::Label> RUVUINavBarBtn::createAutoWidthLabelWithTitle(const String& title,
                                                                               int32_t height) {
  auto label = std::make_shared<platform::Label>(Rect{0, 0, 0, float(height)});
  label->setBackgroundColor(platform::Color::clear());
  label->setTextColor(platform::Color::white());
  label->setFont(RUVSettings::getNavBarBtnFont());
  label->setText(title);
  label->setTextAlignment(platform::TextAlignment::Center);
  // Measured in the label's own font, the one the button takes over: a title 43 points wide gives
  // 43 + 20 = 63.
  const float width = platform::sizeWithFont(title, *label->font()).width;
  label->setFrame(Rect{0, 0, width + kTitlePadding, float(height)});
  return label;
}

std::shared_ptr<RUVUINavBarBtn> RUVUINavBarBtn::initWithTitle(const String& title, int32_t height,
                                                              platform::Point position) {
  auto button = std::make_shared<RUVUINavBarBtn>(Rect{position.x, position.y, 0, float(height)});
  const auto measure = createAutoWidthLabelWithTitle(title, height);
  button->setFont(measure->font());
  button->setFrame(Rect{position.x, position.y, measure->frame().size.width, float(height)});
  // The left cap keeps the first 10 points unstretched, so the round end holds its shape at any
  // title width.
  if (const auto& normal = RUVSettings::getNavBarRoundBtnNormImg())
    button->setBackgroundImage(normal->stretchableImage(kLeftCapWidth, 0), ControlState::Normal);
  if (const auto& highlight = RUVSettings::getNavBarRoundBtnHighlightImg())
    button->setBackgroundImage(highlight->stretchableImage(kLeftCapWidth, 0),
                               ControlState::Highlighted);
  return button;
}

void RUVUINavBarBtn::setBtnTitle(const String& title) {
  setTitle(title, ControlState::Normal);
  setTitle(title, ControlState::Highlighted);
}

// The origin stays, so a longer title moves the right edge only.
void RUVUINavBarBtn::updateBtnFrameWithTitle(const String& title) {
  const Rect old = frame();
  const auto measure = createAutoWidthLabelWithTitle(title, int32_t(std::trunc(old.size.height)));
  setFrame(Rect{old.origin.x, old.origin.y, measure->frame().size.width, old.size.height});
  setBtnTitle(title);
}

}  // namespace ombrix
