// The exchange panel: the clamped maximum, slider, plus and minus, the labels, and the
// delegate's two results as page scripts.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "tests/support/ViewRender.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/ExchangeChipsView.h"
#include "uikit/OmbrixWidget.h"

namespace {

using ombrix::ExchangeChipsView;

using ExchangeChipsViewTest = uikittest::WidgetTest;

// Turns each delegate call into the page script it stands for and keeps them in call order, so a
// test can compare both the text and the sequence of taps.
struct ExchangeRecorder : ombrix::ExchangeChipsViewDelegate {
  std::vector<platform::String> scripts;
  void cancelExchange() override { scripts.push_back(ombrix::cancelExchangePageScript()); }
  void exchangeOmbrix(int32_t amount) override {
    scripts.push_back(ombrix::exchangeOmbrixPageScript(amount));
  }
};

// The constructor clamps the maximum to 0..9999: -5 becomes 0 and 25000 becomes 9999. The setter
// does not clamp, which is why 20000 is kept at the end.
TEST_F(ExchangeChipsViewTest, MaximumIsHeldToItsRange) {
  EXPECT_EQ(ExchangeChipsView(-5).maxombrix(), 0);
  EXPECT_EQ(ExchangeChipsView(25000).maxombrix(), 9999);
  auto none = std::make_shared<ExchangeChipsView>(-5);
  // With a maximum of 0, neither 60 percent on the slider nor a plus step may lift the amount
  // above 0.
  none->slider().setValue(60);
  none->sliderAction(none->slider());
  none->addOmbrix();
  EXPECT_EQ(none->exombrix(), 0);
  none->setMaxombrix(20000);  // a plain setter
  EXPECT_EQ(none->maxombrix(), 20000);
}

TEST_F(ExchangeChipsViewTest, SliderPlusMinusAndLabels) {
  auto panel = std::make_shared<ExchangeChipsView>(50);
  EXPECT_EQ(panel->frame(), platform::Rect(0, 0, 275, 165));
  EXPECT_EQ(panel->ombrixLabel().text(), u"0");
  EXPECT_EQ(panel->subviews().back().get(), &panel->slider());
  // The thumb is the bundle's chips_percent picture, not the slider's own.
  const auto thumb = panel->slider().thumbImageForState(platform::ControlState::Normal);
  ASSERT_NE(thumb, nullptr);
  const auto expected = ombrix::OmbrixWidget::newImageFromResource(u"chips_percent", false);
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(thumb->size(), expected->size());
  panel->slider().setValue(33.3f);
  // Setting the value does not stand in for a drag, so the event is sent by hand. This also checks
  // that the slider is wired to its action, which the direct sliderAction call further down does
  // not.
  panel->slider().sendActionsForControlEvents(platform::ControlEvents::ValueChanged);
  EXPECT_EQ(panel->exombrix(), 17);  // ceil(16.65)
  EXPECT_EQ(panel->ombrixLabel().text(), u"17");
  // The chips label shows the amount times 100, so 17 gives 1700.
  EXPECT_EQ(panel->chipsLabel().text(), u"1700");
  // Resetting moves only the slider; the chosen amount stays at 17.
  panel->resetSlider();
  EXPECT_EQ(panel->slider().value(), 0);
  EXPECT_EQ(panel->exombrix(), 17);

  panel->slider().setValue(20);  // a whole percentage gives an exact amount
  panel->sliderAction(panel->slider());
  EXPECT_EQ(panel->exombrix(), 10);

  // Plus and minus write the slider back as a percentage of the maximum: 50 of 50 is 100, 49 of 50
  // is 98. Steps past either end, 50 or 0, change nothing.
  panel->setExombrix(49);
  panel->addButton().simulateTap();
  EXPECT_EQ(panel->exombrix(), 50);
  EXPECT_FLOAT_EQ(panel->slider().value(), 100);
  panel->addOmbrix();
  EXPECT_EQ(panel->exombrix(), 50);
  panel->decreaseButton().simulateTap();
  EXPECT_EQ(panel->exombrix(), 49);
  EXPECT_FLOAT_EQ(panel->slider().value(), 98);
  panel->setExombrix(0);
  panel->decreaseOmbrix();
  EXPECT_EQ(panel->exombrix(), 0);

  ExchangeRecorder recorder;
  panel->setExchangeChipsViewDelegate(&recorder);
  panel->setExombrix(12);
  panel->confirmButton().simulateTap();
  panel->cancelButton().simulateTap();
  EXPECT_EQ(recorder.scripts,
            (std::vector<platform::String>{u"exchangeOmbrix(12)", u"cancelExchange()"}));
  auto image = testsupport::renderView(*panel);
  testsupport::saveRenderForInspection(*panel, "exchange_chips");
  EXPECT_TRUE(testsupport::pixelIs(*image, 60, 135, platform::RGBA{70, 176, 90, 255}, 8));
  // The recorder is declared after the panel and so is destroyed first; clearing the delegate
  // keeps the panel from holding a pointer to it.
  panel->setExchangeChipsViewDelegate(nullptr);
}

}  // namespace
