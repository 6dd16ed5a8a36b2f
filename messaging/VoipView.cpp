/*
 * Builds the call dialog and keeps it up to date on the main thread. The public setters pass their
 * changes to onMain(), and those that can alter an item's size run layoutSubviews() again;
 * drawRect() then derives the panel from the resulting frames. startTiming() sets a repeating
 * timer whose tick() rewrites the clock label. The button leads through endsCall() to a question,
 * and a Yes to it runs the hang-up callback and hides the dialog.
 */
#include "messaging/VoipView.h"

#include <algorithm>
#include <cmath>

#include "core/LocalizedStrings.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/GraphicsContext.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::Color;
using platform::Rect;
using platform::Size;

namespace voipview_detail {
constexpr float kTitleFontSize = 20, kTimeFontSize = 40, kContentFontSize = 14;
constexpr float kIconGap = 10, kItemGap = 10, kButtonMinWidth = 120, kButtonHeight = 40;
// The extra width is the left margin of 15 on both sides. The extra height is the top margin of
// 10, the three gaps of 10 between the four rows, and 10 below the button; a change to kItemGap
// must be matched here.
constexpr float kPanelLeft = 15, kPanelTop = 10, kPanelExtraWidth = 30, kPanelExtraHeight = 50;
constexpr float kPanelRadius = 10, kPanelGrey = 0.933f, kPanelAlpha = 0.85f;
// Yes is passed as the alert's cancel title, ahead of the other buttons, and so has index 0.
constexpr int32_t kHangUpYes = 0;
}  // namespace voipview_detail

std::shared_ptr<VoipView> VoipView::create(const Rect& frame, std::function<void()> hangUp) {
  // The view needs a shared_ptr owner before onMain() can call shared_from_this(), so building is
  // a second step and not part of the constructor. That constructor is private, which rules out
  // make_shared.
  std::shared_ptr<VoipView> view(new VoipView(frame));
  view->build(std::move(hangUp));
  return view;
}

VoipView::~VoipView() {
  if (clock_) platform::RunLoop::main().cancelTimer(clock_);
  // The alert may outlive the view and knows it only by a raw pointer, so it must be detached
  // here.
  if (hangUpAlert_) hangUpAlert_->setDelegate(nullptr);
}

void VoipView::build(std::function<void()> hangUp) {
  using namespace voipview_detail;
  hangUp_ = std::move(hangUp);
  setBackgroundColor(Color::grey(0, 0.4f));
  setOpaque(false);
  setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                      platform::Autoresizing::FlexibleHeight);
  const auto label = [](platform::FontPtr font) {
    auto l = std::make_shared<platform::Label>();
    l->setFont(std::move(font));
    l->setBackgroundColor(Color::clear());
    l->setTextAlignment(platform::TextAlignment::Center);
    l->setNumberOfLines(0);
    return l;
  };
  titleLabel_ = label(platform::Font::boldSystemFont(kTitleFontSize));
  titleLabel_->setText(PLS(u"VoIPTitle"));
  timeLabel_ = label(platform::Font::systemFont(kTimeFontSize));
  timeLabel_->setText(u"00:00");
  timeLabel_->setTextColor(Color::greyColor());
  contentLabel_ = label(platform::Font::systemFont(kContentFontSize));
  icon_ = std::make_shared<platform::ImageView>(Rect(0, 0, kIconSide, kIconSide));
  button_ = OmbrixWidget::newWhiteButton();
  button_->setTitle(PLS(u"End call"));
  // The view owns the button, so a callback that owned the view in turn would keep both alive for
  // good; whileAlive ties it to the view's lifetime instead.
  button_->addAction(
      platform::whileAlive(this, [this](platform::Control& sender) { endsCall(sender); }),
      platform::ControlEvents::TouchUpInside);
  for (const platform::ViewPtr& item :
       {platform::ViewPtr(titleLabel_), platform::ViewPtr(icon_), platform::ViewPtr(timeLabel_),
        platform::ViewPtr(contentLabel_), platform::ViewPtr(button_)})
    addSubview(item);
  layoutSubviews();
}

void VoipView::onMain(std::function<void(VoipView&)> task) {
  // A task may run after the caller has returned. Tasks therefore capture their arguments by value
  // and reach the view through the reference they are given. Not for use in the constructor or
  // destructor, where shared_from_this() has no owner to share.
  auto self = std::static_pointer_cast<VoipView>(shared_from_this());
  platform::runOnMainThread([self, task = std::move(task)] { task(*self); });
}

void VoipView::showInView(platform::View* view) {
  if (!view) return;
  // The host is held weakly, so a waiting task does not prolong its life; if it is gone by then,
  // nothing is shown.
  std::weak_ptr<platform::View> target = view->weak_from_this();
  onMain([target](VoipView& self) {
    auto parent = target.lock();
    if (!parent) return;
    self.setFrame(parent->bounds());
    // Showing the dialog again in the same host only fits it to the host's current bounds.
    if (self.superview() != parent.get()) parent->addSubview(self.shared_from_this());
    self.visible_ = true;
    self.setNeedsLayout();
    self.layoutSubviews();
  });
}

void VoipView::hide() {
  onMain([](VoipView& self) {
    self.visible_ = false;
    // The host may hold the last other reference to the view; the one held by the task keeps it
    // alive until the task ends. A running clock is not stopped by hiding.
    self.removeFromSuperview();
  });
}

void VoipView::refresh() {
  onMain([](VoipView& self) {
    self.layoutSubviews();
    self.setNeedsDisplay();
  });
}

void VoipView::startTiming() {
  onMain([](VoipView& self) {
    platform::RunLoop& loop = platform::RunLoop::main();
    // A second start replaces the timer, so two never tick side by side, and counts from zero
    // again. The label keeps its old text until the first tick, one interval later.
    if (self.clock_) loop.cancelTimer(self.clock_);
    self.startDate_ = loop.clock().monotonic();
    self.timeLabel_->setTextColor(Color::black());
    self.clock_ =
        loop.addTimer(kClockInterval, platform::whileAlive(&self, [view = &self] { view->tick(); }),
                      kClockInterval);
  });
}

void VoipView::stopTiming() {
  onMain([](VoipView& self) {
    if (self.clock_) platform::RunLoop::main().cancelTimer(self.clock_);
    // Zero means no timer, so a later start or the destructor does not cancel an old id. The label
    // keeps the last time shown.
    self.clock_ = 0;
    self.timeLabel_->setTextColor(Color::greyColor());
  });
}

void VoipView::tick() {
  OMBRIX_CHECK_MAIN_THREAD();
  const double elapsed = platform::RunLoop::main().clock().monotonic() - startDate_;
  // Whole seconds; a clock that went backwards shows 00:00, an absurd span no more than
  // the label can say.
  const auto seconds = static_cast<int32_t>(std::clamp(std::floor(elapsed), 0.0, 5999999.0));
  // Minutes are not split into hours: 125.7 seconds shows 02:05, and 3725 shows 62:05.
  timeLabel_->setText(platform::format(u"%.2d:%.2d", seconds / 60, seconds % 60));
  layoutSubviews();
}

void VoipView::setTitle(const platform::String& title) {
  onMain([title](VoipView& self) {
    self.titleLabel_->setText(title);
    self.layoutSubviews();
  });
}

void VoipView::setContent(const platform::String& content) {
  onMain([content](VoipView& self) {
    self.contentLabel_->setText(content);
    self.layoutSubviews();
  });
}

void VoipView::setIcon(platform::ImagePtr icon) {
  // The icon's frame has a fixed size whatever the image, so no new layout is needed.
  onMain([icon = std::move(icon)](VoipView& self) { self.icon_->setImage(icon); });
}

void VoipView::setButtonTitle(const platform::String& title) {
  onMain([title](VoipView& self) {
    self.button_->setTitle(title);
    self.layoutSubviews();
  });
}

void VoipView::endsCall(platform::Control&) {
  // The title is the button's state. Setting it to the localized "Close" turns the button from
  // asking into plain closing, so callers must pass that same localized string.
  if (button_->title() == PLS(u"Close")) {
    hide();
    return;
  }
  // An earlier question loses its delegate, so a late answer to it cannot end the call.
  if (hangUpAlert_) hangUpAlert_->setDelegate(nullptr);
  // The delegate base is private, so the conversion has to happen here, inside the class;
  // make_shared could not do it from the view's own pointer.
  platform::AlertViewDelegate* delegate = this;
  hangUpAlert_ = std::make_shared<platform::AlertView>(
      PLS(u"VoIPTitle"), PLS(u"Are you sure you want to hang up?"), delegate, PLS(u"Yes"),
      std::vector<platform::String>{PLS(u"No")});
  hangUpAlert_->show();
}

void VoipView::alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Only the latest question counts; an answer from another alert is ignored.
  if (&alert != hangUpAlert_.get()) return;
  if (buttonIndex != voipview_detail::kHangUpYes) return;
  if (hangUp_) hangUp_();
  hide();
}

// Stacks four rows, centred as a block: icon with title, clock, status text, button. At a width of
// 320 labels may take 240; a title 100 wide makes a first row of 22 + 10 + 100 = 132, which starts
// at x 94 with the title at 126.
void VoipView::layoutSubviews() {
  OMBRIX_CHECK_MAIN_THREAD();
  using namespace voipview_detail;
  const float width = bounds().size.width, maxLabel = 0.75f * width;
  const auto fit = [&](platform::Label& label) {
    // The height offered is practically unlimited, so long text can grow downwards. Rounding up
    // could pass the width limit, hence the min().
    const Size size = label.sizeThatFits(Size{maxLabel, 1e4f});
    return Size{std::min(std::ceil(size.width), maxLabel), std::ceil(size.height)};
  };
  const Size title = fit(*titleLabel_), time = fit(*timeLabel_), content = fit(*contentLabel_);
  Size button = button_->sizeThatFits(Size{maxLabel, kButtonHeight});
  button = Size{std::max(std::ceil(button.width), kButtonMinWidth), kButtonHeight};
  const float rowWidth = kIconSide + kIconGap + title.width;
  const float total = title.height + time.height + content.height + button.height + 3 * kItemGap;
  // When the rows are taller than the view, y turns negative and they stick out equally at top and
  // bottom.
  float y = std::round(0.5f * (bounds().size.height - total));
  const float rowX = std::round(0.5f * (width - rowWidth));
  // The icon is centred on the title's height: a title 24 high puts it 1 lower than the title's
  // top.
  icon_->setFrame(
      Rect(rowX, y + std::round(0.5f * (title.height - kIconSide)), kIconSide, kIconSide));
  titleLabel_->setFrame(Rect(rowX + kIconSide + kIconGap, y, title.width, title.height));
  y += title.height + kItemGap;
  // Each call moves y on, so the order of the calls is the order of the rows from top to bottom.
  const auto centred = [&](platform::View& item, Size size) {
    item.setFrame(Rect(std::round(0.5f * (width - size.width)), y, size.width, size.height));
    y += size.height + kItemGap;
  };
  centred(*timeLabel_, time);
  centred(*contentLabel_, content);
  centred(*button_, button);
  setNeedsDisplay();
}

// Reads the frames that layoutSubviews() set, so it is only right after a layout. If the first row
// is the widest, 132 wide at x 94, the panel starts at 79 and is 162 wide.
Rect VoipView::panelRect() const {
  using namespace voipview_detail;
  const Rect items[] = {Rect(icon_->frame().origin.x, titleLabel_->frame().origin.y,
                             icon_->frame().size.width + kIconGap + titleLabel_->frame().size.width,
                             titleLabel_->frame().size.height),
                        timeLabel_->frame(), contentLabel_->frame(), button_->frame()};
  // The widest row sets the panel's left edge and width.
  const Rect* widest = &items[0];
  float height = 0;
  for (const Rect& item : items) {
    if (item.size.width > widest->size.width) widest = &item;
    height += item.size.height;
  }
  return Rect(widest->origin.x - kPanelLeft, items[0].origin.y - kPanelTop,
              widest->size.width + kPanelExtraWidth, height + kPanelExtraHeight);
}

void VoipView::drawRect(platform::GraphicsContext& context, const Rect& rect) {
  OMBRIX_CHECK_MAIN_THREAD();
  using namespace voipview_detail;
  platform::View::drawRect(context, rect);
  const Rect panel = panelRect();
  const float r = kPanelRadius, x0 = panel.minX(), y0 = panel.minY(), x1 = panel.maxX(),
              y1 = panel.maxY();
  // Saving and restoring the state confines the shadow and fill colour to the panel.
  context.saveGState();
  context.setShadow(Size{3, -3}, 5);
  context.setFillColor(Color::grey(kPanelGrey, kPanelAlpha));
  context.beginPath();
  // Starts one radius right of the top left corner, where the last arc ends. Each arc call also
  // draws the straight edge leading to its corner, so four calls make the whole outline.
  context.moveToPoint(x0 + r, y0);
  context.addArcToPoint(x1, y0, x1, y1, r);
  context.addArcToPoint(x1, y1, x0, y1, r);
  context.addArcToPoint(x0, y1, x0, y0, r);
  context.addArcToPoint(x0, y0, x1, y0, r);
  context.closePath();
  context.fillPath();
  context.restoreGState();
}

}  // namespace ombrix
