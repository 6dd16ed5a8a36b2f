/*
 * Builds the skinned, image-based and tinted buttons of the screens, and their title labels. The
 * factories work out a frame, often from the size of a skin image, construct the button and then
 * give it font and backgrounds per control state. A tinted button instead gets its face from a
 * separate one-segment bar that the parent view owns, and its touch handlers recolour that bar
 * through a weak pointer. The two smaller classes apply their skin in the constructor.
 */
#include "VazavuDeruded/GenericViews/customUI/RUVGenericButtons.h"

#include <cmath>

#include "VazavuDeruded/Skins/RUVSettings.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Label.h"

namespace ombrix {

using platform::ControlEvents;
using platform::ControlState;
using platform::ImagePtr;
using platform::Rect;
using platform::Size;
using platform::String;

namespace {

constexpr const char16_t* kRUVButtonFont = u"Arial-BoldMT";

platform::FontPtr ruvButtonFont(float size) {
  return platform::Font::fontWithName(kRUVButtonFont, size);
}

// Lets the factories measure an image that may be null: an absent one counts as an empty size
// instead of being dereferenced.
Size ruvSizeOf(const ImagePtr& image) {
  return image ? image->size() : Size{};
}

int32_t ruvWholePoints(float value) {
  return int32_t(std::trunc(value));
}

// Components 0 to 2 stand for x, y and width; any other number falls into the height case. The
// frame is a copy, so nothing moves until the caller passes the result to setFrame.
Rect ruvWithComponent(Rect frame, int component, float value) {
  switch (component) {
    case 0:
      frame.origin.x = value;
      break;
    case 1:
      frame.origin.y = value;
      break;
    case 2:
      frame.size.width = value;
      break;
    default:
      frame.size.height = value;
      break;
  }
  return frame;
}

}  // namespace

// ---- RUVGenericButtons

RUVGenericButtons::RUVGenericButtons(const Rect& frame)
    : platform::Button(platform::ButtonType::Custom, Rect{frame.origin.x, frame.origin.y + 2,
                                                          frame.size.width, frame.size.height}) {}

RUVGenericButtons::~RUVGenericButtons() {
  RUVLog::logWithLevel(4, "Releasing Generic Button");
}

std::shared_ptr<RUVGenericButtons> RUVGenericButtons::initBlackStandarBtnWithFrame(
    const Rect& frame) {
  auto button = std::make_shared<RUVGenericButtons>(frame);
  // The constructor has put the button 2 points lower, so this puts it back: a frame with y 10 is
  // built at 12 and returns to 10 here. The other factories that make this class repeat the step
  // for the same reason.
  button->setFrame(frame);
  button->setFont(ruvButtonFont(kTitleFontSize));
  button->setBackgroundImage(RUVSettings::getStandardBlackNormalBtn(), ControlState::Normal);
  button->setBackgroundImage(RUVSettings::getStandardBlackHighlightBtn(),
                             ControlState::Highlighted);
  return button;
}

std::shared_ptr<RUVGenericButtons> RUVGenericButtons::initMenuTickButtonAtX(int32_t x, int32_t y) {
  const Rect frame{float(x), float(y), 124, 33};
  auto button = std::make_shared<RUVGenericButtons>(frame);
  button->setFrame(frame);
  button->setFont(ruvButtonFont(12));
  button->setBackgroundImage(RUVSettings::getBottomBtnON(), ControlState::Normal);
  // Nothing here toggles the selected state, so the screen must do it for the tick to appear.
  button->setBackgroundImage(RUVSettings::getTickImg(), ControlState::Selected);
  return button;
}

std::shared_ptr<RUVGenericButtons> RUVGenericButtons::initTabViewButtonAtx(int32_t x, int32_t y) {
  const ImagePtr& image = RUVSettings::getStandardBlackNormalBtn();
  const Size size = ruvSizeOf(image);
  const Rect frame{float(x), float(y), size.width + 42, size.height};
  auto button = std::make_shared<RUVGenericButtons>(frame);
  button->setFrame(frame);
  button->setFont(ruvButtonFont(kTitleFontSize));
  for (uint32_t state : {ControlState::Normal, ControlState::Highlighted, ControlState::Selected})
    button->setBackgroundImage(image, state);
  return button;
}

std::shared_ptr<RUVGenericButtons> RUVGenericButtons::initStandardCommandButton(int32_t x,
                                                                                int32_t y) {
  // The size comes from the bottom button image, not from the command image drawn below: 200 by 63
  // there gives a button of 140 by 33.
  const Size size = ruvSizeOf(RUVSettings::getBottomBtnON());
  const Rect frame{float(x), float(y), size.width - 60, size.height - 30};
  auto button = std::make_shared<RUVGenericButtons>(frame);
  button->setFrame(frame);
  button->setFont(ruvButtonFont(kTitleFontSize));
  button->setBackgroundImage(RUVSettings::getCommandBtnNormImg(), ControlState::Normal);
  return button;
}

std::shared_ptr<RUVGenericButtons> RUVGenericButtons::initButtonWithX(int32_t x, int32_t y,
                                                                      ImagePtr normal,
                                                                      ImagePtr highlighted) {
  // Measured before the image is moved into the button, since the moved-from pointer no longer
  // refers to it. A picture of 180 by 73 with y 10 gives a frame of 100 by 33 at y 14.
  const Size size = ruvSizeOf(normal);
  const Rect frame{float(x), float(y + 4), size.width - 80, size.height - 40};
  auto button = std::make_shared<RUVGenericButtons>(frame);
  button->setFrame(frame);
  button->setFont(ruvButtonFont(kTitleFontSize));
  button->setBackgroundImage(std::move(normal), ControlState::Normal);
  button->setBackgroundImage(std::move(highlighted), ControlState::Highlighted);
  return button;
}

std::shared_ptr<platform::Label> RUVGenericButtons::createButtonTitle(const String& title,
                                                                      const Rect& frame) {
  // Only the size of the given frame is used: (40, 90, 100, 33) gives a label at (0, 0, 100, 33),
  // which covers the button when added as its subview.
  auto label = std::make_shared<platform::Label>(Rect{0, 0, frame.size.width, frame.size.height});
  label->setBackgroundColor(platform::Color::clear());
  label->setTextColor(platform::Color::white());
  label->setFont(ruvButtonFont(kTitleFontSize));
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setText(title);
  return label;
}

std::shared_ptr<platform::Button> RUVGenericButtons::initNavBarRoundedBtnWithFrame(
    const Rect& frame, const platform::Color& /*color*/) {
  return std::make_shared<platform::Button>(platform::ButtonType::Custom, frame);
}

std::shared_ptr<platform::Button> RUVGenericButtons::initStandardCommandButtonWithFrame(
    const Rect& frame, const platform::Color& /*color*/) {
  return std::make_shared<platform::Button>(platform::ButtonType::Custom, frame);
}

void RUVGenericButtons::makeTintedFace(const String& title, platform::View& parent,
                                       const platform::Color& restColor) {
  auto bar = std::make_shared<platform::SegmentedControl>(std::vector<String>{title});
  bar->setSegmentedControlStyle(platform::SegmentedControlStyle::Bar);
  // The bar takes the button's frame as it is at this moment, so the button needs its final
  // position before it is tinted.
  bar->setFrame(frame());
  bar->setTintColor(restColor);
  // The parent takes the owning reference and segment_ only a weak one. Being added before the
  // button, the bar lies underneath and the button gets the touches.
  parent.addSubview(bar);
  segment_ = bar;
  // Targets are the button itself: they live and go with it.
  removeTarget(this);
  // Earlier targets were cleared just above, so tinting a button again does not make each handler
  // run twice.
  addTarget(
      this, [this](platform::Control&) { buttonActionTouchDown(); }, ControlEvents::TouchDown);
  // Dragging off the button also restores the rest colour, as a finger lifted outside sends no
  // TouchUpInside. Sliding back in does not darken it again, since only TouchDown does that.
  addTarget(
      this, [this](platform::Control&) { buttonActionTouchUp(); },
      ControlEvents::TouchUpInside | ControlEvents::TouchDragOutside);
}

void RUVGenericButtons::setStandardTintColorWithTitle(const String& title, platform::View& parent) {
  // The theme colour is stored as it is now, and a release goes back to this copy even if the
  // theme has changed since.
  customColor_ = RUVUtil::getUserDefinedColor();
  makeTintedFace(title, parent, customColor_);
}

void RUVGenericButtons::setCustomButtonTintColor(const platform::Color& color, const String& title,
                                                 platform::View& parent) {
  customColor_ = color;
  makeTintedFace(title, parent, customColor_);
}

// Starts from the current theme colour even when the button rests in a colour of its own. With a
// theme of 0x336699 the pressed tint is 0x1F5285, each channel 20 lower.
void RUVGenericButtons::buttonActionTouchDown() {
  auto bar = segment_.lock();
  if (!bar) return;
  const int32_t code = RUVUtil::addWhite(RUVUtil::getUserDefinedColorCode(), kPressedDarkening);
  bar->setTintColor(platform::Color::fromRGB24(uint32_t(code)));
}

void RUVGenericButtons::buttonActionTouchUp() {
  if (auto bar = segment_.lock()) bar->setTintColor(customColor_);
}

// The frame changers read the current frame, replace one component and set the whole again, so
// calls in a row keep each other's changes.
void RUVGenericButtons::changeX(float x) {
  setFrame(ruvWithComponent(frame(), 0, x));
}
void RUVGenericButtons::changeY(float y) {
  setFrame(ruvWithComponent(frame(), 1, y));
}
void RUVGenericButtons::changeWidth(float width) {
  setFrame(ruvWithComponent(frame(), 2, width));
}
void RUVGenericButtons::changeHeight(float height) {
  setFrame(ruvWithComponent(frame(), 3, height));
}

void RUVGenericButtons::setBtnTitle(const String& title) {
  setTitle(title, ControlState::Normal);
  setTitle(title, ControlState::Highlighted);
}

// ---- ShowBoxButton

ShowBoxButton::ShowBoxButton() : platform::Button(platform::ButtonType::Custom) {
  setButtonStandardImages();
}

ShowBoxButton::ShowBoxButton(const Rect& frame)
    : platform::Button(platform::ButtonType::Custom, frame) {
  setButtonStandardImages();
}

int32_t ShowBoxButton::getBgImgWidth() {
  return ruvWholePoints(ruvSizeOf(RUVSettings::getBoxBtnNormalImg()).width);
}
int32_t ShowBoxButton::getBgImgHeight() {
  return ruvWholePoints(ruvSizeOf(RUVSettings::getBoxBtnNormalImg()).height);
}

// A button at (10, 20) with an image of 47.5 by 30 gets the frame (10, 20, 47, 30). The size is
// taken once, so a later change of skin leaves it as it is.
std::shared_ptr<ShowBoxButton> ShowBoxButton::initWithLocation(int32_t x, int32_t y) {
  return std::make_shared<ShowBoxButton>(
      Rect{float(x), float(y), float(getBgImgWidth()), float(getBgImgHeight())});
}

void ShowBoxButton::setButtonStandardImages() {
  setBackgroundImage(RUVSettings::getBoxBtnNormalImg(), ControlState::Normal);
  setBackgroundImage(RUVSettings::getBoxBtnHighlightImg(), ControlState::Highlighted);
}

void ShowBoxButton::changeX(float x) {
  setFrame(ruvWithComponent(frame(), 0, x));
}
void ShowBoxButton::changeY(float y) {
  setFrame(ruvWithComponent(frame(), 1, y));
}

// ---- PanelButton

PanelButton::PanelButton() : platform::Button(platform::ButtonType::Custom) {
  setCustomSetting();
  setButtonStandardImages();
}

PanelButton::PanelButton(const Rect& frame)
    : platform::Button(platform::ButtonType::Custom, frame) {
  setCustomSetting();
  setButtonStandardImages();
}

// Measures the same image that setButtonStandardImages draws, so at this size the picture is
// stretched by less than a point.
int32_t PanelButton::getBgImgWidth() {
  return ruvWholePoints(ruvSizeOf(RUVSettings::getStandardBlackNormalBtn()).width);
}
int32_t PanelButton::getBgImgHeight() {
  return ruvWholePoints(ruvSizeOf(RUVSettings::getStandardBlackNormalBtn()).height);
}

std::shared_ptr<PanelButton> PanelButton::initWithLocation(int32_t x, int32_t y) {
  return std::make_shared<PanelButton>(
      Rect{float(x), float(y), float(getBgImgWidth()), float(getBgImgHeight())});
}

void PanelButton::setCustomSetting() {
  setFont(ruvButtonFont(RUVGenericButtons::kTitleFontSize));
}

void PanelButton::setButtonStandardImages() {
  const ImagePtr& image = RUVSettings::getStandardBlackNormalBtn();
  for (uint32_t state : {ControlState::Normal, ControlState::Highlighted, ControlState::Selected})
    setBackgroundImage(image, state);
}

}  // namespace ombrix
