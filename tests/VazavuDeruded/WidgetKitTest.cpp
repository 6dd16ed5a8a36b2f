// The offer SDK's labels, buttons, title bar and tab bar, measured with the fixed-width text
// measurer (a character is half the font size wide, a line 1.2 sizes high) over a skin of
// fixture images of known sizes.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/GenericViews/customUI/PanelLabel.h"
#include "VazavuDeruded/GenericViews/customUI/RURIDAvirureverAvoZizu.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericButtons.h"
#include "VazavuDeruded/GenericViews/customUI/RUVUINavBarBtn.h"
#include "VazavuDeruded/GenericViews/customUI/RUVUITabBarView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/VazavuDeruded/KitFixture.h"
#include "tests/support/ViewRender.h"

namespace ombrix {
namespace {

using platform::Color;
using platform::ControlState;
using platform::Rect;
using platform::String;
using platform::TextAlignment;

// Builds labels, buttons, title bars and tab bars through their factories and compares frames,
// fonts, colours and selection with numbers worked out from fixed text widths and image sizes.
// Most tests share a fixture with the skin images and a 320 by 480 key window; one runs without
// the skin. Touch tests add the widget to the window and send points through it, so a tap lands
// only if the frame is right. The title bar test changes static orientation settings, which the
// fixture's destructor resets. The last test draws a whole screen and samples its pixels.
constexpr float kHeaderLine = 14;  // the table-header font's line (13.8), rounded up
// Some expected frames come from float division, such as 320 / 3 - 1.5, so exact comparison would
// be too strict.
constexpr float kEps = 0.01f;

// Compares the four numbers one by one and goes on after a mismatch, so a failure shows which of
// them are off; the label tells which widget it was when called from a loop.
void expectRect(const Rect& got, const Rect& want, const char* what) {
  EXPECT_NEAR(got.origin.x, want.origin.x, kEps) << what;
  EXPECT_NEAR(got.origin.y, want.origin.y, kEps) << what;
  EXPECT_NEAR(got.size.width, want.size.width, kEps) << what;
  EXPECT_NEAR(got.size.height, want.size.height, kEps) << what;
}

class WidgetKitTest : public kittest::KitTest {
 protected:
  WidgetKitTest() { window->makeKeyAndVisible(); }
  ~WidgetKitTest() override { VazavuDeruded::resetForTesting(); }
  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(Rect{0, 0, 320, 480});
};

// Passing false to the base leaves the skin images out. There is no window, as these tests only
// read frames and sizes.
class WidgetKitWithoutSkinTest : public kittest::KitTest {
 protected:
  WidgetKitWithoutSkinTest() : kittest::KitTest(false) {}
};

// ---- Labels

TEST_F(WidgetKitTest, ColumnLabelsKeepTheirWidthAndOneHeaderLineOfHeight) {
  // At 5.75 points a character this text is 460 wide, far beyond the widest column (135), so a
  // label that grew with its text would fail.
  const String longText(80, u'x');
  // The last row asks for a 30-point font, whose line would be 36 high, yet its expected height is
  // the same as for the others.
  const struct {
    std::shared_ptr<PanelLabel> label;
    float width;
    TextAlignment alignment;
    Color color;
  } rows[] = {
      {PanelLabel::initHeaderLabel(longText, 3, 4), 55, TextAlignment::Right, Color::white()},
      {PanelLabel::initScoreLabel(longText, 3, 4), 60, TextAlignment::Right, Color::black()},
      {PanelLabel::initNameLabel(longText, 3, 4), 135, TextAlignment::Left,
       Color::rgb(86.f / 255, 6.f / 255, 0)},
      {PanelLabel::initNameLabel(longText, platform::Font::systemFont(30), 3, 4), 135,
       TextAlignment::Left, Color::rgb(86.f / 255, 6.f / 255, 0)},
  };
  for (const auto& row : rows) {
    expectRect(row.label->frame(), {3, 4, row.width, kHeaderLine + 3}, "column");
    EXPECT_EQ(row.label->textAlignment(), row.alignment);
    EXPECT_EQ(row.label->textColor(), row.color);
    EXPECT_EQ(row.label->backgroundColor(), Color::clear());
    // The frame is 14 + 3 = 17 high and getHeight adds another 3, giving 20.
    // getHeightWithoutMargin returns the same 20, so neither equals the frame's height.
    EXPECT_FLOAT_EQ(row.label->getHeight(), kHeaderLine + 6);
    EXPECT_FLOAT_EQ(row.label->getHeightWithoutMargin(), row.label->getHeight());
  }
  // The given font is shown, but the frame was measured in the table-header font.
  EXPECT_EQ(rows[3].label->font()->pointSize(), 30);
  EXPECT_EQ(rows[0].label->font(), RUVSettings::getTableHeaderFont());
}

TEST_F(WidgetKitTest, SelfSizingLabelsMeasureTheirText) {
  // The width is the text plus 5 (4 * 5.75 + 5 = 28) and the height is the rounded-up line plus 3
  // (17).
  const auto panel = PanelLabel::initAutoFitLabelWithText(u"abcd", 7, 8);
  expectRect(panel->frame(), {7, 8, 4 * 5.75f + 5, kHeaderLine + 3}, "panel");
  // Measured in the platform label's font (system 17) before the box style sets bold 15.
  const auto box = ShowBoxLabel::initAutoFitLabelWithText(u"abcd", 7, 8);
  // This makes 39 by 24. Measured in the 15-point font that the label ends up with, it would be 35
  // by 21.
  expectRect(box->frame(), {7, 8, 4 * 8.5f + 5, 21 + 3}, "box");  // 20.4 rounded up
  EXPECT_EQ(box->font(), RUVSettings::getLabelFont());
  EXPECT_EQ(box->textAlignment(), TextAlignment::Left);

  // Eleven 4-letter words at 5 points a character: four words a line in 100 points, three
  // lines measured, while the label shows two.
  const String words = u"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk";
  // Four words and their three spaces are 19 characters, 95 points; a fifth word would need 120.
  // The eleven words therefore fall into lines of 4, 4 and 3, and 3 * 12 = 36. The width stays at
  // the given 100, without the 5 points that the one-line labels add.
  const auto wrapped = PanelLabel::initAutoFitLabelWithWrappedText(
      words, 100, platform::Font::systemFont(10), 2.5f, 3.5f);
  expectRect(wrapped->frame(), {2.5f, 3.5f, 100, 36 + 3}, "wrapped");
  EXPECT_EQ(wrapped->numberOfLines(), 2);
  EXPECT_EQ(wrapped->textColor(), Color::black());  // no default style
  // The last argument is the line limit, where 0 means no limit; left out, as above, it is 2. The
  // text is only 25 wide, but the label keeps the full 100.
  const auto unlimited = PanelLabel::initAutoFitLabelWithWrappedText(
      u"short", 100, platform::Font::systemFont(10), 0, 0, 0);
  expectRect(unlimited->frame(), {0, 0, 100, 12 + 3}, "one line");
  EXPECT_EQ(unlimited->numberOfLines(), 0);
}

TEST_F(WidgetKitTest, RemeasuringKeepsTheOriginAndAddsTheMargins) {
  auto label = std::make_shared<PanelLabel>(Rect{5, 6, 200, 20.7f});
  label->setFont(platform::Font::systemFont(10));
  label->setText(u"hello world");  // 55 wide on one line
  label->updateLabelWidth();
  // Only the width is measured again. The old height loses its fraction (20.7 becomes 20) and is
  // not taken from the text, which would give 12 + 3 = 15.
  expectRect(label->frame(), {5, 6, 55 + 5, 20}, "width");
  label->setFrame(Rect{5, 6, 30, 10});
  label->updateLabelSize();  // "hello" and "world" wrap within 30: 25 wide, two lines
  expectRect(label->frame(), {5, 6, 25 + 5, 24 + 3}, "size");
  // This is the frame's width as it stands, with the 5-point margin already in it; unlike
  // getHeight, nothing more is added.
  EXPECT_FLOAT_EQ(label->getWidth(), 30);
}

TEST_F(WidgetKitTest, TitlesAndPrompts) {
  const auto header = PanelLabel::initPanelHeaderLabel(u"Store", 9);
  // The header leaves 4 points on either side of a 320-point screen: 4 + 312 + 4.
  expectRect(header->frame(), {4, 9, 312, 40}, "header");
  EXPECT_EQ(header->font(), RUVSettings::getNavBarFont());
  EXPECT_EQ(header->textAlignment(), TextAlignment::Center);
  EXPECT_EQ(header->shadowOffset(), (platform::Size{-0.5f, -1.2f}));

  // The box starts at x 20, but the prompt is placed in the box's own coordinates: 8 points in
  // from each side, so 280 - 16 = 264 wide.
  platform::View box(Rect{20, 90, 280, 300});
  const auto prompt = ShowBoxLabel::initCenterPromptForView(box, 40);
  expectRect(prompt->frame(), {8, 40, 264, 60}, "prompt");
  EXPECT_EQ(prompt->font(), RUVSettings::getPromptFont());
  EXPECT_EQ(prompt->numberOfLines(), 0);
  EXPECT_EQ(prompt->textAlignment(), TextAlignment::Center);
}

// ---- Buttons

TEST_F(WidgetKitTest, ButtonFramesFollowTheSkinImages) {
  // Larger than the 120 by 40 expected below, so that a button taking its size straight from the
  // image would be noticed.
  const auto bigNormal = kittest::solidImage(200, 80, 0x112233);
  const auto bigHighlight = kittest::solidImage(200, 80, 0x445566);
  // The plain constructor moves its button down 2 points (10 becomes 12), while the black factory
  // keeps the y it is given. Sums such as 100 + 42 and 150 - 60 show what a factory adds to or
  // takes off its base size.
  const struct {
    std::shared_ptr<platform::Button> button;
    Rect frame;
  } rows[] = {
      {std::make_shared<RUVGenericButtons>(Rect{10, 10, 100, 30}), {10, 12, 100, 30}},
      {RUVGenericButtons::initBlackStandarBtnWithFrame({10, 10, 100, 30}), {10, 10, 100, 30}},
      {RUVGenericButtons::initButtonWithX(20, 50, bigNormal, bigHighlight), {20, 54, 120, 40}},
      {RUVGenericButtons::initTabViewButtonAtx(5, 6), {5, 6, 100 + 42, 30}},
      {RUVGenericButtons::initMenuTickButtonAtX(5, 6), {5, 6, 124, 33}},
      {RUVGenericButtons::initStandardCommandButton(5, 6), {5, 6, 150 - 60, 40 - 30}},
      {ShowBoxButton::initWithLocation(3, 4), {3, 4, 120, 40}},
      {PanelButton::initWithLocation(3, 4), {3, 4, 100, 30}},
  };
  for (const auto& row : rows) expectRect(row.button->frame(), row.frame, row.button->className());

  // The checks from here on pick rows by position, so a row added to the table anywhere but at its
  // end shifts them.
  EXPECT_EQ(rows[1].button->backgroundImage(ControlState::Highlighted),
            RUVSettings::getStandardBlackHighlightBtn());
  EXPECT_EQ(rows[2].button->backgroundImage(ControlState::Highlighted), bigHighlight);
  EXPECT_EQ(rows[4].button->backgroundImage(ControlState::Selected), RUVSettings::getTickImg());
  EXPECT_FALSE(rows[5].button->backgroundImage());  // the command image no skin has
  EXPECT_EQ(rows[6].button->backgroundImage(ControlState::Highlighted),
            RUVSettings::getBoxBtnHighlightImg());
  EXPECT_EQ(rows[7].button->backgroundImage(ControlState::Selected),
            RUVSettings::getStandardBlackNormalBtn());
  EXPECT_EQ(rows[1].button->font()->pointSize(), 12.5f);
  EXPECT_EQ(rows[4].button->font()->pointSize(), 12);

  // Only the size of the given rectangle is used. The origin (30, 40) becomes (0, 0), which fits a
  // label placed inside the button.
  const auto title = RUVGenericButtons::createButtonTitle(u"Buy", {30, 40, 90, 25});
  expectRect(title->frame(), {0, 0, 90, 25}, "title");
  EXPECT_EQ(title->textAlignment(), TextAlignment::Center);
  auto generic = std::make_shared<RUVGenericButtons>(Rect{0, 0, 50, 20});
  generic->setBtnTitle(u"Go");
  EXPECT_EQ(generic->title(ControlState::Highlighted), u"Go");
  // Each setter must leave the other three values alone. Four different numbers make a setter that
  // writes to the wrong field show up.
  generic->changeX(1);
  generic->changeY(2);
  generic->changeWidth(3);
  generic->changeHeight(4);
  expectRect(generic->frame(), {1, 2, 3, 4}, "changed");
  // The cast below must name the exact stored type. A bare literal would be stored as a character
  // pointer, and the cast to std::string would throw.
  generic->setCustomParams(std::string("item-7"));
  EXPECT_EQ(std::any_cast<std::string>(generic->customParams()), "item-7");
}

// A missing image counts as 0 by 0 and the location is still kept. The tab button adds its 42
// points to that zero width, so it ends up 42 wide and 0 high.
TEST_F(WidgetKitWithoutSkinTest, ButtonsWithoutTheirSkinImageHaveNoSize) {
  EXPECT_EQ(ShowBoxButton::getBgImgWidth(), 0);
  EXPECT_EQ(PanelButton::getBgImgHeight(), 0);
  expectRect(ShowBoxButton::initWithLocation(7, 8)->frame(), {7, 8, 0, 0}, "box");
  expectRect(PanelButton::initWithLocation(7, 8)->frame(), {7, 8, 0, 0}, "panel");
  expectRect(RUVGenericButtons::initTabViewButtonAtx(1, 2)->frame(), {1, 2, 42, 0}, "tab");
}

// Follows one button through a tap, a drag out, a cancelled touch and another tap. The order
// counts: the cancelled touch leaves the pressed colour behind, and the last tap starts from
// there.
TEST_F(WidgetKitTest, TintedFacesDarkenWhilePressed) {
  const Color rest = RUVUtil::getUserDefinedColor();  // the default (14, 44, 76)
  const Color pressed =
      Color::fromRGB24(uint32_t(RUVUtil::addWhite(RUVUtil::kDefaultColorCode, -20)));
  // Each channel drops by 20: 44 gives 24, 76 gives 56, and 14 stops at 0 instead of going
  // negative and disturbing its neighbours.
  EXPECT_EQ(pressed, Color::rgb(0, 24.f / 255, 56.f / 255, 1));

  auto button = std::make_shared<RUVGenericButtons>(Rect{20, 20, 100, 30});
  // This call puts the coloured bar into the given view, here the window, as a sibling of the
  // button. The button is added afterwards, so it lies above the bar and takes the touches.
  button->setStandardTintColorWithTitle(u"Play", *window);
  window->addSubview(button);
  auto bar = button->segmentButton();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->superview(), window.get());
  EXPECT_EQ(bar->frame(), button->frame());
  EXPECT_EQ(bar->titleForSegmentAtIndex(0), u"Play");
  EXPECT_EQ(bar->segmentedControlStyle(), platform::SegmentedControlStyle::Bar);
  EXPECT_EQ(bar->tintColor(), rest);

  // Counts the caller's own action, which has to fire alongside the handling that changes the
  // tint.
  int taps = 0;
  button->addAction([&](platform::Control&) { ++taps; }, platform::ControlEvents::TouchUpInside);
  // The middle of the button: 20 + 50 and 20 + 15.
  auto touch = window->touchDown({70, 35});
  EXPECT_EQ(bar->tintColor(), pressed);
  window->touchUp(touch, {70, 35});
  EXPECT_EQ(bar->tintColor(), rest);
  EXPECT_EQ(taps, 1);
  touch = window->touchDown({70, 35});
  // The colour comes back during the drag, before the finger is lifted.
  window->touchMove(touch, {70, 300});  // dragged out
  EXPECT_EQ(bar->tintColor(), rest);
  window->touchUp(touch, {70, 300});
  touch = window->touchDown({70, 35});
  window->touchCancel(touch);  // the system took the touch: the pressed look stays
  EXPECT_EQ(bar->tintColor(), pressed);
  // A complete press clears the look left by the cancelled touch, because its release sets the
  // resting colour.
  window->tap({70, 35});
  EXPECT_EQ(bar->tintColor(), rest);

  // The bar stays where it was made.
  button->changeWidth(40);
  EXPECT_EQ(button->frame().size.width, 40);
  EXPECT_EQ(bar->frame().size.width, 100);

  // A custom colour shows at once and comes back after each press.
  auto custom = std::make_shared<RUVGenericButtons>(Rect{20, 100, 100, 30});
  const Color orange = Color::rgb(1, 0.5f, 0);
  custom->setCustomButtonTintColor(orange, u"Buy", *window);
  window->addSubview(custom);
  EXPECT_EQ(custom->segmentButton()->tintColor(), orange);
  EXPECT_EQ(custom->customColor(), orange);
  window->tap({70, 115});
  EXPECT_EQ(custom->segmentButton()->tintColor(), orange);
}

// ---- Title bar

TEST_F(WidgetKitTest, TitleBarWidthFollowsTheApplicationsOrientation) {
  // The bar is 480 wide only when the fixed orientation is enabled and either the angle is 90 or
  // 270 or the device lies in landscape. An angle of 90 while disabled, or 180 while enabled,
  // leaves it at 320.
  const struct {
    int32_t angle;
    platform::DeviceOrientation device;
    bool enabled;
    float width;
  } rows[] = {
      {0, platform::DeviceOrientation::Portrait, false, 320},
      {90, platform::DeviceOrientation::Portrait, false, 320},
      {90, platform::DeviceOrientation::Portrait, true, 480},
      {270, platform::DeviceOrientation::Portrait, true, 480},
      {0, platform::DeviceOrientation::LandscapeLeft, true, 480},
      {0, platform::DeviceOrientation::LandscapeRight, true, 480},
      {0, platform::DeviceOrientation::LandscapeLeft, false, 320},
      {180, platform::DeviceOrientation::PortraitUpsideDown, true, 320},
  };
  for (const auto& row : rows) {
    // Passing a view is what enables the setting; with a null view the angle has no effect on the
    // width.
    VazavuDeruded::setFixedOrientation(row.enabled ? std::make_shared<platform::View>() : nullptr,
                                       row.angle);
    platform::Device::current().setOrientation(row.device);
    const auto bar = RURIDAvirureverAvoZizu::initWithTitle(u"Offers", 12);
    expectRect(bar->frame(), {0, 12, row.width, 44}, "view");
    // The inner bar sticks out one point on each side of its container, hence x -1 and a width of
    // 2 more.
    expectRect(bar->navBar()->frame(), {-1, 0, row.width + 2, 44}, "bar");
    EXPECT_EQ(bar->autoresizingMask(), 34u);
    EXPECT_EQ(bar->navBar()->autoresizingMask(), 34u);
    // The basic variant takes no notice of the orientation: it is 320 wide in every row, including
    // those where the other bar is 480.
    const auto basic = RURIDAvirureverAvoZizu::initBasicWithTitle(u"Ad", 0);
    expectRect(basic->frame(), {0, 0, 320, 44}, "basic");
    expectRect(basic->navBar()->frame(), {-1, 0, 322, 44}, "basic bar");
  }
  const auto bar = RURIDAvirureverAvoZizu::initWithTitle(u"Offers", 0);
  EXPECT_EQ(bar->navBarTitle()->title(), u"Offers");
  ASSERT_EQ(bar->navBar()->items().size(), 1u);
  EXPECT_EQ(bar->navBar()->tintColor(), RUVUtil::getUserDefinedColor());
}

TEST_F(WidgetKitTest, TitleBarButtonsAreMadeOnceAndKeepTheirAction) {
  auto bar = RURIDAvirureverAvoZizu::initWithTitle(u"Store", 0);
  window->addSubview(bar);
  int backs = 0, rights = 0;
  // There is no left button yet to carry this action. It adds 100 so that, had it been kept, the
  // final count could not be 1.
  bar->addLeftButtonTarget(
      this, [&](platform::BarButtonItem&) { backs += 100; }, 64);  // dropped
  bar->setNavBarLeftBtnWithTitle(u"Back");
  const auto left = bar->navBarLeftBtn();
  ASSERT_TRUE(left);
  EXPECT_FALSE(left->hasAction());
  EXPECT_EQ(left->style(), platform::BarButtonItemStyle::Bordered);
  bar->addLeftButtonTarget(
      this, [&](platform::BarButtonItem&) { ++backs; }, 64);
  // Setting a title again must not replace the item, or the action just attached would be lost
  // with the old one.
  bar->setNavBarLeftBtnWithTitle(u"Close");  // retitled, same item, same action
  EXPECT_EQ(bar->navBarLeftBtn(), left);
  EXPECT_EQ(left->title(), u"Close");
  // Layout is forced first, so that the bar has a view for the left item to tap.
  bar->layoutIfNeeded();
  ASSERT_TRUE(bar->navBar()->leftItemView());
  bar->navBar()->leftItemView()->simulateTap();
  EXPECT_EQ(backs, 1);

  bar->updateRightNavBarBtnWithTitle(u"ignored");  // no right button yet
  EXPECT_FALSE(bar->navBarRightBtn());
  bar->setNavBarRightBtnWithTitle(u"100 Coins");
  bar->addRightButtonTarget(
      this, [&](platform::BarButtonItem&) { ++rights; }, 64);
  const auto custom = platform::BarButtonItem::createWithCustomView(
      std::make_shared<platform::View>(Rect{0, 0, 30, 30}));
  // This changes the item that the title shows, but navBarRightBtn still returns the one made from
  // a title. The new title and the action below therefore belong to an item that is not on
  // display.
  bar->setNavBarRightBtn(custom);
  bar->updateRightNavBarBtnWithTitle(u"200 Coins");
  EXPECT_EQ(bar->navBarRightBtn()->title(), u"200 Coins");
  EXPECT_EQ(bar->navBarTitle()->rightBarButtonItem(), custom);  // still shown
  bar->navBarRightBtn()->sendAction();
  EXPECT_EQ(rights, 1);

  // Adds another navigation bar to the window itself, not to this title bar, so it becomes the
  // window's last subview.
  bar->chawal();
  EXPECT_EQ(window->subviews().back()->className(), std::string("NavigationBar"));
  expectRect(window->subviews().back()->frame(), {0, 200, 320, 44}, "chawal");
}

TEST_F(WidgetKitTest, NavBarButtonWidthFollowsItsTitle) {
  // "Arial-BoldMT" 13: 6.5 points a character.
  const auto button = RUVUINavBarBtn::initWithTitle(u"Edit", 30, {5, 7});
  // "Edit" gives 4 * 6.5 + 20 = 46.
  expectRect(button->frame(), {5, 7, 4 * 6.5f + 20, 30}, "made");
  EXPECT_EQ(button->font(), RUVSettings::getNavBarBtnFont());
  EXPECT_FALSE(button->backgroundImage());  // no skin fills the round images
  // The width of 10 is there to be overwritten: "Cancel" gives 6 * 6.5 + 20 = 59. The height keeps
  // its fraction, unlike in the labels' updateLabelWidth.
  button->setFrame({5, 7, 10, 30.7f});
  button->updateBtnFrameWithTitle(u"Cancel");
  expectRect(button->frame(), {5, 7, 6 * 6.5f + 20, 30.7f}, "updated");
  EXPECT_EQ(button->title(ControlState::Highlighted), u"Cancel");
  const auto label = RUVUINavBarBtn::createAutoWidthLabelWithTitle(u"ab", 30);
  expectRect(label->frame(), {0, 0, 2 * 6.5f + 20, 30}, "label");
}

// ---- Tab bar

TEST_F(WidgetKitTest, TabBarLaysOutEqualButtons) {
  // A count of zero or less yields null instead of an empty bar, so callers with a computed count
  // must check the result.
  EXPECT_FALSE(RUVUITabBarView::initWithTotalButtons(0, 0));
  EXPECT_FALSE(RUVUITabBarView::initWithTotalButtons(-2, 0));
  const auto one = RUVUITabBarView::initWithTotalButtons(1, 431);
  // Placed at 431, the 49-point bar ends exactly at the window's bottom edge, 480.
  expectRect(one->frame(), {0, 431, 320, 49}, "bar");
  expectRect(one->getRUVTabBarBtnAtIndex(0)->frame(), {1, 4, 318.5f, 45}, "one");
  const auto three = RUVUITabBarView::initWithTotalButtons(3, 0);
  // Each button gets an equal share of 320 less 1.5 points, here about 105.17, with one point
  // before the first and between neighbours. The last one ends at 318.5.
  const float w = 320.f / 3 - 1.5f;
  const float xs[] = {1, 1 + w + 1, 1 + 2 * (w + 1)};
  for (int i = 0; i < 3; ++i)
    expectRect(three->getRUVTabBarBtnAtIndex(i)->frame(), {xs[i], 4, w, 45}, "three");
  EXPECT_NEAR(xs[1], 107.17f, 0.01f);
  EXPECT_NEAR(xs[2], 213.33f, 0.01f);
  // Three buttons have indexes 0 to 2; the index just past the end gives null.
  EXPECT_FALSE(three->getRUVTabBarBtnAtIndex(3));
  // Whatever height it is given.
  expectRect(RUVTabBarBtn(Rect{2, 3, 60, 300}).frame(), {2, 3, 60, 45}, "height");
  const RUVTabBarBtn button(Rect{0, 0, 60, 0});
  expectRect(button.btnTitleLabel()->frame(), {0, 29, 60, 20}, "caption");
  // Exact centring of a 25-point icon in 60 points would give x 17.5; the button puts it at 18.
  expectRect(button.iconImgView()->frame(), {18, 3.5f, 25, 25}, "icon");
}

TEST_F(WidgetKitTest, TabBarSelectsTheTappedButtonOnly) {
  auto bar = RUVUITabBarView::initWithTotalButtons(3, 431);
  window->addSubview(bar);
  // Each button gets two different icons, so the checks below can tell the selected look from the
  // normal one.
  for (int i = 0; i < 3; ++i) {
    bar->getRUVTabBarBtnAtIndex(i)->setIconImgWithName(u"icon-a.png");
    bar->getRUVTabBarBtnAtIndex(i)->setIconHighlightImgWithName(u"icon-b.png");
  }
  const auto first = bar->getRUVTabBarBtnAtIndex(0), second = bar->getRUVTabBarBtnAtIndex(1);
  EXPECT_EQ(first->iconImgView()->image(), first->iconImg());
  // The second button covers x from about 107 to 212 and y from 435 to 480, so this tap is inside
  // it. The later tap at x 50 falls in the first, which ends near 106.
  window->tap({160, 460});
  EXPECT_TRUE(second->isSelected());
  EXPECT_FALSE(first->isSelected());
  EXPECT_EQ(second->iconImgView()->image(), second->iconHighlightImg());
  // The selected look is stored as the background of the Normal state, so deselecting has to
  // remove it again, as checked after the next tap.
  EXPECT_EQ(second->backgroundImage(ControlState::Normal), RUVSettings::getTabBarBtnHighlightImg());
  EXPECT_EQ(second->btnTitleLabel()->textColor(), Color::white());
  EXPECT_EQ(first->btnTitleLabel()->textColor(), Color::lightGrey());
  window->tap({50, 460});
  EXPECT_TRUE(first->isSelected());
  EXPECT_FALSE(second->isSelected());
  EXPECT_EQ(second->iconImgView()->image(), second->iconImg());
  EXPECT_FALSE(second->backgroundImage(ControlState::Normal));

  // Neither null nor a button from elsewhere matches one in the bar, so nothing ends up selected.
  // The first button is still selected when the null pass starts, which makes that pass prove the
  // clearing. The casts give both list entries one pointer type.
  const RUVTabBarBtn stranger(Rect{0, 0, 50, 0});
  for (const platform::View* other : {static_cast<const platform::View*>(nullptr),
                                      static_cast<const platform::View*>(&stranger)}) {
    bar->setSelected(other);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(bar->getRUVTabBarBtnAtIndex(i)->isSelected());
  }
  // Without a highlight icon the shown icon stays.
  RUVTabBarBtn plain(Rect{0, 0, 50, 0});
  plain.setIconImgWithName(u"icon-a.png");
  plain.showHighlighIcon();
  EXPECT_EQ(plain.iconImgView()->image(), plain.iconImg());
}

// ---- Looks

TEST_F(WidgetKitTest, WidgetsDrawTheirSkin) {
  auto screen = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  screen->setBackgroundColor(Color::white());
  auto title = RURIDAvirureverAvoZizu::initWithTitle(u"Kit", 0);
  title->setNavBarLeftBtnWithTitle(u"Back");
  screen->addSubview(title);
  auto black = RUVGenericButtons::initBlackStandarBtnWithFrame({10, 60, 100, 30});
  black->setBtnTitle(u"Black");
  screen->addSubview(black);
  // The constructor's shift of 2 points turns y 58 into 60, level with the black button.
  auto tinted = std::make_shared<RUVGenericButtons>(Rect{130, 58, 100, 30});
  // The bar goes into the same view that takes the button on the next line, in that order, so that
  // the button lies over it.
  tinted->setStandardTintColorWithTitle(u"Tinted", *screen);
  screen->addSubview(tinted);
  auto box = ShowBoxButton::initWithLocation(10, 110);
  screen->addSubview(box);
  auto header = PanelLabel::initPanelHeaderLabel(u"Header", 160);
  // Gives the label a solid colour of its own for the pixel check below.
  header->setBackgroundColor(Color::fromRGB24(0x800000));
  screen->addSubview(header);
  auto tabs = RUVUITabBarView::initWithTotalButtons(3, 431);
  tabs->getRUVTabBarBtnAtIndex(1)->btnTitleLabel()->setText(u"Two");
  // Selects the middle tab directly, without a touch, since this screen is never put into the
  // window.
  tabs->setSelected(tabs->getRUVTabBarBtnAtIndex(1).get());
  screen->addSubview(tabs);

  testsupport::saveRenderForInspection(*screen, "sdk-widget-kit");
  const auto image = testsupport::renderView(*screen);
  ASSERT_TRUE(image);
  // The samples sit close to the corners or edges of each widget, clear of its caption, so that
  // text does not affect the colour.
  EXPECT_TRUE(testsupport::pixelIs(*image, 12, 62, {0x20, 0x20, 0x20, 255}));    // black button
  EXPECT_TRUE(testsupport::pixelIs(*image, 12, 112, {0x80, 0x60, 0x00, 255}));   // box button
  EXPECT_TRUE(testsupport::pixelIs(*image, 6, 164, {0x80, 0x00, 0x00, 255}));    // header
  // The first tab button starts at x 1, so column 0 shows the bar's own background.
  EXPECT_TRUE(testsupport::pixelIs(*image, 0, 470, {0x30, 0x30, 0x30, 255}));    // tab bar
  // Just inside the selected tab, which starts at about 107.
  EXPECT_TRUE(testsupport::pixelIs(*image, 110, 470, {0x50, 0x80, 0xFF, 255}));  // selected tab
  EXPECT_TRUE(testsupport::pixelIs(*image, 5, 240, {255, 255, 255, 255}));       // the screen
  // The title bar and the tinted face in the theme colour (14, 44, 76): blue over red.
  for (const auto& [x, y] : {std::pair{160, 4}, std::pair{133, 61}}) {
    const platform::RGBA p = image->pixelAt(x, y);
    // Only the relation between the channels is tested, not an exact colour. In the theme colour
    // blue leads red by 76 - 14 = 62, so a margin of 30 leaves room for shading on the drawn
    // faces.
    EXPECT_GT(int(p.b), int(p.r) + 30) << x << "," << y << " " << int(p.r) << " " << int(p.b);
    EXPECT_LT(int(p.r), 120) << x << "," << y;
  }
}

}  // namespace
}  // namespace ombrix
