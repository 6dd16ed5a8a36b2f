/*
 * Draws a strip of text tabs and moves the active look to the tab that is tapped. The bar lays the
 * tabs side by side and hooks their taps to tabSelected, which finds the tab's index, switches the
 * two tabs concerned and then tells the delegate. A tab paints its own shape, title and underline
 * from its active flag. activeIndex_ and the flags in the tabs describe the same choice, so they
 * have to change together.
 */
#include "web/widgets/OmbrixTabBarView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/GraphicsContext.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::Color;
using platform::Rect;

OmbrixTabContentView::OmbrixTabContentView(const Rect& frame, platform::String title, bool active)
    : Control(frame),
      title_(std::move(title)),
      active_(active),
      activeBackgroundColor_(Color::fromRGB24(kActiveBackgroundRGB)),
      activeTextColor_(Color::fromRGB24(kActiveTextRGB)),
      activeLineColor_(Color::fromRGB24(kActiveLineRGB)),
      inactiveTextColor_(Color::fromRGB24(kInactiveTextRGB)),
      font_(OmbrixStyle::sharedInstance().font(kFontStyleId)) {
  setBackgroundColor(Color::clear());
  setOpaque(false);
}

void OmbrixTabContentView::setTitle(platform::String title) {
  title_ = std::move(title);
  setNeedsDisplay();
}

void OmbrixTabContentView::setActive(bool active) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (active_ == active) return;
  active_ = active;
  setNeedsDisplay();
}

void OmbrixTabContentView::drawRect(platform::GraphicsContext& context, const Rect& rect) {
  // The selected state of the control brings the background alone; text colour and underline below
  // depend on active_.
  if (active_ || isSelected()) {
    // The top two corners rounded; whole points.
    const float left = std::trunc(rect.origin.x + 1);
    const float right = std::trunc(rect.origin.x + rect.size.width - 1);
    const float top = std::trunc(rect.origin.y);
    const float bottom = std::trunc(rect.origin.y + rect.size.height);
    const float r = kCornerRadius;
    const float pi = std::numbers::pi_v<float>;
    context.beginPath();
    context.moveToPoint(left, top + r);
    // With y pointing down, pi is the left end of the circle and 1.5 pi its top, so this arc
    // starts at the point moved to above and ends at (left + r, top). The second arc goes on from
    // the top to the right side.
    context.addArc(left + r, top + r, r, pi, 1.5f * pi, false);
    context.addLineToPoint(right - r, top);
    context.addArc(right - r, top + r, r, 1.5f * pi, 2 * pi, false);
    context.addLineToPoint(right, bottom);
    context.addLineToPoint(left, bottom);
    context.closePath();
    context.setFillColor(activeBackgroundColor_);
    context.fillPath();
  }
  // Without a font there is neither title nor underline, but the background is already painted.
  if (!font_) return;
  const platform::Size text = platform::sizeWithFont(title_, *font_, rect.size.width,
                                                     platform::LineBreakMode::MiddleTruncation);
  // Rounded up to whole points: a text 51 wide in a tab of 100 starts at ceil(24.5) = 25.
  const float x = std::ceil((rect.size.width - text.width) / 2);
  const float y = std::ceil((rect.size.height - text.height) / 2);
  context.setFillColor(active_ ? activeTextColor_ : inactiveTextColor_);
  platform::drawAtPoint(context, title_, {x, y}, rect.size.width, *font_,
                        platform::LineBreakMode::MiddleTruncation);
  if (active_) {
    // The stroke is centred on this height, so with a gap of 5 and a width of 3 it covers 3.5 to
    // 6.5 points below the text.
    const float lineY = y + text.height + kLineGap;
    context.setStrokeColor(activeLineColor_);
    context.setLineWidth(kLineWidth);
    context.beginPath();
    context.moveToPoint(x, lineY);
    context.addLineToPoint(x + text.width, lineY);
    context.strokePath();
  }
}

std::shared_ptr<OmbrixTabBarView> OmbrixTabBarView::create(
    const Rect& frame, const std::vector<platform::String>& tabs) {
  auto bar = std::make_shared<OmbrixTabBarView>(frame);
  bar->addTabs(tabs);
  return bar;
}

OmbrixTabBarView::OmbrixTabBarView(const Rect& frame) : View(frame) {
  setBackgroundColor(OmbrixStyle::sharedInstance().viewBackgroundColor());
  backgroundView_ = std::make_shared<platform::ImageView>(bounds());
  backgroundView_->setImage(OmbrixWidget::imageFromResource(u"tabbg", true));
  addSubview(backgroundView_);
}

void OmbrixTabBarView::addTabs(const std::vector<platform::String>& titles) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Also keeps the division by the count below from dividing by zero.
  if (titles.empty()) return;
  const Rect area = bounds();
  // Rounding up leaves no gap at the right end, but the last tab may reach past it: 320 points for
  // 3 tabs give 107 each, 321 together.
  const float width = std::ceil(area.size.width / static_cast<float>(titles.size()));
  float x = 0;
  for (size_t i = 0; i < titles.size(); ++i) {
    // The first tab is created active to agree with activeIndex_, which starts at 0.
    auto tab = std::make_shared<OmbrixTabContentView>(Rect(x, 0, width, area.size.height),
                                                      titles[i], i == 0);
    tab->addAction(platform::whileAlive(this,
                                        [this](platform::Control& sender) {
                                          tabSelected(static_cast<OmbrixTabContentView&>(sender));
                                        }),
                   platform::ControlEvents::TouchUpInside);
    x = tab->frame().maxX();
    addSubview(tab);
    tabs_.push_back(std::move(tab));
  }
}

void OmbrixTabBarView::tabSelected(OmbrixTabContentView& tab) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto it = std::find_if(tabs_.begin(), tabs_.end(),
                         [&tab](const auto& candidate) { return candidate.get() == &tab; });
  if (it == tabs_.end()) return;
  const auto index = static_cast<int32_t>(it - tabs_.begin());
  if (index == activeIndex_) return;
  const int32_t oldIndex = activeIndex_;
  tabs_[static_cast<size_t>(oldIndex)]->setActive(false);
  tab.setActive(true);
  activeIndex_ = index;
  // Comes last, so a delegate that asks for activeIndex() gets the new index while the argument
  // carries the old one.
  if (delegate_) delegate_->tabSelectedOldIndex(*this, oldIndex);
}

}  // namespace ombrix
