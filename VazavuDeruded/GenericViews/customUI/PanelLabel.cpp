/*
 * Builds labels whose frames come from fixed rectangles or from measuring their own text. The
 * measuring factories share one path: create a label with an empty frame, give it a font and text,
 * measure, then set the frame from the result plus margins. Measuring reads the font and text
 * stored in the label, so both must be in place first, and a font set afterwards leaves the frame
 * as it was. ShowBoxLabel styles itself in its public constructors, while a private constructor
 * skips the style for the factory that must measure before styling.
 */
#include "VazavuDeruded/GenericViews/customUI/PanelLabel.h"

#include <cmath>

#include "VazavuDeruded/Skins/RUVSettings.h"

namespace ombrix {

using platform::Color;
using platform::Rect;
using platform::Size;
using platform::String;

namespace {

// Bounds the height of every wrapped measurement, and also the width when updateLabelWidth
// measures: there, text wider than 1000 points wraps instead of widening the label further.
constexpr float kRUVMeasureLimit = 1000;

// The label must already hold a font, because the pointer is dereferenced here and in ruvWrapped.
Size ruvOneLine(const platform::Label& label) {
  return platform::sizeWithFont(label.text(), *label.font());
}

Size ruvWrapped(const platform::Label& label, float width) {
  return platform::sizeWithFont(label.text(), *label.font(), Size{width, kRUVMeasureLimit},
                                platform::LineBreakMode::WordWrap);
}

}  // namespace

void PanelLabel::defaultLabelStyle() {
  setBackgroundColor(Color::clear());
  setTextColor(Color::white());
  setFont(RUVSettings::getTableHeaderFont());
}

std::shared_ptr<PanelLabel> PanelLabel::initPanelHeaderLabel(const String& text, int32_t y) {
  // The rectangle runs from x 4 to x 316 whatever the text, so nothing is measured and the font
  // can be replaced after the default style.
  auto label = std::make_shared<PanelLabel>(Rect{4, float(y), 312, 40});
  label->defaultLabelStyle();
  label->setText(text);
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setFont(RUVSettings::getNavBarFont());
  label->setShadowColor(Color::grey(0.5f));
  label->setShadowOffset(Size{-0.5f, -1.2f});
  return label;
}

std::shared_ptr<PanelLabel> PanelLabel::columnLabel(const String& text, int32_t x, int32_t y,
                                                    float width) {
  auto label = std::make_shared<PanelLabel>(Rect{});
  label->defaultLabelStyle();
  label->setText(text);
  const Size measured = ruvOneLine(*label);
  label->setFrame(Rect{float(x), float(y), width, measured.height + kHeightMargin});
  return label;
}

std::shared_ptr<PanelLabel> PanelLabel::initHeaderLabel(const String& text, int32_t x, int32_t y) {
  auto label = columnLabel(text, x, y, kHeaderWidth);
  label->setTextAlignment(platform::TextAlignment::Right);
  return label;
}

std::shared_ptr<PanelLabel> PanelLabel::initScoreLabel(const String& text, int32_t x, int32_t y) {
  auto label = columnLabel(text, x, y, kScoreWidth);
  label->setTextAlignment(platform::TextAlignment::Right);
  label->setTextColor(Color::black());
  return label;
}

std::shared_ptr<PanelLabel> PanelLabel::initNameLabel(const String& text, int32_t x, int32_t y) {
  auto label = columnLabel(text, x, y, kNameWidth);
  label->setTextAlignment(platform::TextAlignment::Left);
  // Color::rgb takes fractions of 1, so the 0 to 255 channel values are divided: 86 becomes about
  // 0.34 and 6 about 0.02.
  label->setTextColor(Color::rgb(86.f / 255.f, 6.f / 255.f, 0, 1));
  return label;
}

std::shared_ptr<PanelLabel> PanelLabel::initNameLabel(const String& text, platform::FontPtr font,
                                                      int32_t x, int32_t y) {
  auto label = initNameLabel(text, x, y);
  label->setFont(std::move(font));
  return label;
}

std::shared_ptr<PanelLabel> PanelLabel::initAutoFitLabelWithText(const String& text, int32_t x,
                                                                 int32_t y) {
  auto label = std::make_shared<PanelLabel>(Rect{});
  label->defaultLabelStyle();
  label->setNumberOfLines(1);
  label->setText(text);
  const Size measured = ruvOneLine(*label);
  // Text measured at 80 by 18 gets a frame of 85 by 21.
  label->setFrame(
      Rect{float(x), float(y), measured.width + kWidthMargin, measured.height + kHeightMargin});
  return label;
}

std::shared_ptr<PanelLabel> PanelLabel::initAutoFitLabelWithWrappedText(const String& text,
                                                                        float width,
                                                                        platform::FontPtr font,
                                                                        float x, float y,
                                                                        int32_t numberOfLines) {
  auto label = std::make_shared<PanelLabel>(Rect{});
  label->setFont(std::move(font));
  label->setNumberOfLines(numberOfLines);
  label->setText(text);
  const Size measured = ruvWrapped(*label, width);
  // The frame keeps the width that was used for wrapping, not the measured one, so short text
  // still leaves the label at full width.
  label->setFrame(Rect{x, y, width, measured.height + kHeightMargin});
  return label;
}

// The current width is only the wrapping limit, and the margin is added after measuring. With a
// width of 100, text measured at 98 gives 103, and text measured at 60 gives 65. The new width is
// the limit for the next call, so a label that has shrunk wraps later, longer text more tightly.
void PanelLabel::updateLabelSize() {
  const Rect old = frame();
  const Size measured = ruvWrapped(*this, old.size.width);
  setFrame(Rect{old.origin.x, old.origin.y, measured.width + kWidthMargin,
                measured.height + kHeightMargin});
}

void PanelLabel::updateLabelWidth() {
  const Rect old = frame();
  const Size measured = ruvWrapped(*this, kRUVMeasureLimit);
  // Height gets no margin, so repeated calls don't make the label grow: 43.7 becomes 43 and stays
  // 43.
  setFrame(
      Rect{old.origin.x, old.origin.y, measured.width + kWidthMargin, std::trunc(old.size.height)});
}

ShowBoxLabel::ShowBoxLabel() {
  defaultBoxLabelStyle();
}

ShowBoxLabel::ShowBoxLabel(const Rect& frame) : platform::Label(frame) {
  defaultBoxLabelStyle();
}

// Leaves the font of the platform label untouched, which initAutoFitLabelWithText relies on.
ShowBoxLabel::ShowBoxLabel(Unstyled) {}

void ShowBoxLabel::defaultBoxLabelStyle() {
  setBackgroundColor(Color::clear());
  setTextColor(Color::white());
  setFont(RUVSettings::getLabelFont());
  setTextAlignment(platform::TextAlignment::Left);
}

std::shared_ptr<ShowBoxLabel> ShowBoxLabel::initCenterPromptForView(const platform::View& view,
                                                                    int32_t y) {
  // The inset is 8 points on both sides: a view 320 wide gives a label 304 wide. The width is read
  // once, at creation.
  auto label = std::make_shared<ShowBoxLabel>(Rect{8, float(y), view.frame().size.width - 16, 60});
  label->setFont(RUVSettings::getPromptFont());
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setNumberOfLines(0);
  return label;
}

std::shared_ptr<ShowBoxLabel> ShowBoxLabel::initAutoFitLabelWithText(const String& text, int32_t x,
                                                                     int32_t y) {
  // Measured in the platform label's own font, before the box style sets another.
  auto label = std::shared_ptr<ShowBoxLabel>(new ShowBoxLabel(Unstyled{}));
  // The label was made with new because std::make_shared cannot reach the private constructor.
  label->setText(text);
  const Size measured = ruvOneLine(*label);
  label->setFrame(Rect{float(x), float(y), measured.width + PanelLabel::kWidthMargin,
                       measured.height + PanelLabel::kHeightMargin});
  label->defaultBoxLabelStyle();
  return label;
}

}  // namespace ombrix
