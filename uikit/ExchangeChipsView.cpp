/*
 * Keeps one exchange amount and shows it three ways: as a number, as chips and as a slider
 * position in percent. The plus and minus buttons step the amount, then move the slider to it and
 * refresh the labels; dragging the slider goes the other way and works the amount out from the
 * percentage. Confirm hands the current amount to the delegate and cancel just tells it. The
 * inline setters in the header store a value and nothing more, so a caller that uses them calls
 * updateLabels to show it.
 */
#include "uikit/ExchangeChipsView.h"

#include <algorithm>
#include <cmath>

#include "core/LocalizedStrings.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::Color;
using platform::Rect;

namespace {

// The images' names are texts of the string table, so each language can have its own.
platform::ImagePtr exchangeImage(const char16_t* key) {
  return OmbrixWidget::newImageFromResource(PLS(key), false);
}

// The text "0" matches the initial amount, so the constructor need not call updateLabels.
std::shared_ptr<platform::Label> exchangeLabel(const Rect& frame) {
  auto label = std::make_shared<platform::Label>(frame);
  label->setFont(platform::Font::fontWithName(u"Arial", 16));
  label->setTextColor(Color::white());
  label->setBackgroundColor(Color::clear());
  label->setText(u"0");
  return label;
}

}  // namespace

ExchangeChipsView::ExchangeChipsView(int32_t maximum)
    : platform::View(Rect(0, 0, 275, 165)), maxombrix_(std::clamp(maximum, 0, kMaxOmbrix)) {
  addSubview(std::make_shared<platform::ImageView>(exchangeImage(u"chips_bg")));
  ombrixLabel_ = exchangeLabel(Rect(55, 55, 50, 15));
  chipsLabel_ = exchangeLabel(Rect(175, 55, 73, 15));
  addSubview(ombrixLabel_);
  addSubview(chipsLabel_);
  // Each row points at the member that will own the button, so the loop below can both build the
  // button and store it.
  struct ButtonSpec {
    std::shared_ptr<platform::Button>* button;
    Rect frame;
    const char16_t* image;
    void (ExchangeChipsView::*action)();
  };
  const ButtonSpec specs[] = {
      {&confirm_, Rect(50, 125, 78, 26), u"chips_confirm", &ExchangeChipsView::submitExchange},
      {&cancel_, Rect(170, 125, 78, 26), u"chips_cancel", &ExchangeChipsView::cancel},
      {&add_, Rect(240, 90, 26, 25), u"chips_add", &ExchangeChipsView::addOmbrix},
      {&decrease_, Rect(17, 90, 26, 25), u"chips_decrease", &ExchangeChipsView::decreaseOmbrix},
  };
  for (const ButtonSpec& spec : specs) {
    auto button = std::make_shared<platform::Button>(platform::ButtonType::Custom, spec.frame);
    button->setImage(exchangeImage(spec.image));
    // The action is captured by value because the specs array is gone once the constructor
    // returns.
    button->addTarget(
        this, [this, action = spec.action](platform::Control&) { (this->*action)(); },
        platform::ControlEvents::TouchUpInside);
    addSubview(button);
    *spec.button = std::move(button);
  }
  slider_ = std::make_shared<platform::Slider>(Rect(45, 90, 195, 7));
  slider_->setMinimumValue(0);
  // The slider counts percent of the maximum, not units, so its range holds for any maximum.
  slider_->setMaximumValue(100);
  slider_->setContinuous(true);
  slider_->setValue(0);
  slider_->setBackgroundColor(Color::clear());
  slider_->setThumbImage(OmbrixWidget::newImageFromResource(u"chips_percent", false));
  slider_->addTarget(
      this, [this](platform::Control& c) { sliderAction(static_cast<platform::Slider&>(c)); },
      platform::ControlEvents::ValueChanged);
  addSubview(slider_);  // last, on top
}

// Rounds up: with a maximum of 250, 33.3 percent is 83.25 and becomes 84. Dividing first could
// overshoot: 7 percent of 100 would come out a hair above 7 and round up to 8. With a maximum of 0
// the amount stays as it was.
void ExchangeChipsView::sliderAction(platform::Slider& slider) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Multiplied first, so that a whole percentage gives an exact amount before the ceiling.
  if (maxombrix_ > 0)
    exombrix_ = int32_t(std::ceil(double(slider.value()) * double(maxombrix_) / 100));
  updateLabels();
}

// 50 of 200 puts the slider at 25. A maximum of 0 is skipped, as it would divide by zero.
void ExchangeChipsView::moveSliderToAmount() {
  if (maxombrix_ > 0) slider_->setValue(float(double(exombrix_) / maxombrix_ * 100));
}

void ExchangeChipsView::addOmbrix() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (exombrix_ >= maxombrix_) return;
  ++exombrix_;
  moveSliderToAmount();
  updateLabels();
}

void ExchangeChipsView::decreaseOmbrix() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (exombrix_ <= 0) return;
  --exombrix_;
  moveSliderToAmount();
  updateLabels();
}

void ExchangeChipsView::updateLabels() {
  OMBRIX_CHECK_MAIN_THREAD();
  ombrixLabel_->setText(platform::format(u"%d", exombrix_));
  // In 64 bits: an amount set through setExombrix may be beyond what 100 times fits in 32.
  chipsLabel_->setText(platform::format(u"%lld", int64_t(exombrix_) * kChipsPerUnit));
}

void ExchangeChipsView::submitExchange() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The amount goes out as it stands, 0 included; without a delegate the press does nothing.
  if (delegate_) delegate_->exchangeOmbrix(exombrix_);
}

void ExchangeChipsView::cancel() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (delegate_) delegate_->cancelExchange();
}

void ExchangeChipsView::resetSlider() {
  OMBRIX_CHECK_MAIN_THREAD();
  slider_->setValue(0);
}

platform::String exchangeOmbrixPageScript(int32_t amount) {
  return platform::format(u"exchangeOmbrix(%d)", amount);
}

platform::String cancelExchangePageScript() {
  return u"cancelExchange()";
}

}  // namespace ombrix
