/*
 * Draws a rounded panel around a scrolling column of views and fades it in and out over the key
 * window. The box turns text into labels and passes them to its view, which keeps them in stacking
 * order and tracks their total height as the scroll view's content height. show() fits the panel
 * to that column, which redraws the cached background and lays the column out again, then centres
 * and animates it. Views added after show() lengthen the scrolled content but leave the panel's
 * size alone until the next fit.
 */
#include "halcyon/HCMessageBox.h"

#include <algorithm>

#include "platform/gfx/Font.h"
#include "platform/gfx/Gradient.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ombrix {

using platform::Autoresizing;
using platform::Rect;
using platform::Size;

namespace {

// The outline: straight edges and corners that are cubic curves with their control points
// half a radius from the corner along the two edges.
void hcAddBoxOutline(platform::GraphicsContext& context, float w, float h, float r) {
  context.beginPath();
  context.moveToPoint(r, 0);
  context.addLineToPoint(w - r, 0);
  // With w 256 and r 16 this corner runs from (240, 0) to (256, 16), its control points at (248,
  // 0) and (256, 8).
  context.addCurveToPoint(w - r / 2, 0, w, r / 2, w, r);
  context.addLineToPoint(w, h - r);
  context.addCurveToPoint(w, h - r / 2, w - r / 2, h, w - r, h);
  context.addLineToPoint(r, h);
  context.addCurveToPoint(r / 2, h, 0, h - r / 2, 0, h - r);
  context.addLineToPoint(0, r);
  context.addCurveToPoint(0, r / 2, r / 2, 0, r, 0);
  context.closePath();
}

}  // namespace

HCMessageBoxView::HCMessageBoxView(const Rect& frame) : View(frame) {
  setOpaque(false);
  setBackgroundColor(platform::Color::clear());
  // Must come before the content view is made, because it sets the cornerRadius_ that insets it:
  // on a screen 320 wide the radius is 16, so a box of 256 gets a content area of 224 by 224.
  updateBackgroundLayerForSize(bounds().size);
  layoutViews();
  const float r = cornerRadius_;
  contentView_ =
      std::make_shared<platform::ScrollView>(Rect(r, r, std::max(0.0f, bounds().size.width - 2 * r),
                                                  std::max(0.0f, bounds().size.height - 2 * r)));
  contentView_->setBackgroundColor(platform::Color::clear());
  // Both dimensions follow the box, so the margin of one radius on each side survives the resizing
  // in sizeToFit().
  contentView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  addSubview(contentView_);
}

void HCMessageBoxView::updateBackgroundLayerForSize(Size size) {
  cornerRadius_ = platform::Screen::mainScreen().bounds().size.width / 20;
  // Dropped first: if no bitmap can be made for the new size, drawRect() paints nothing rather
  // than an image of the old size.
  bgLayer_.reset();
  auto context = platform::BitmapContext::create(size);
  if (!context) return;
  const float w = size.width, h = size.height, r = cornerRadius_;
  context->saveGState();
  hcAddBoxOutline(*context, w, h, r);
  context->clip();
  // Grey fades quickly from 0.5 to 0.25 over the top tenth (about 26 of 256), then slowly to black
  // at the bottom, with alpha 0.75 throughout.
  platform::drawLinearGradient(*context, {0, 0}, {0, h},
                               {{0.0f, platform::Color::grey(0.5f, 0.75f)},
                                {0.1f, platform::Color::grey(0.25f, 0.75f)},
                                {1.0f, platform::Color::grey(0, 0.75f)}},
                               true, true);
  // Lifts the clip before the rim is stroked; with it still on, the half of the line outside the
  // outline would be cut away at the corners too.
  context->restoreGState();
  hcAddBoxOutline(*context, w, h, r);
  context->setLineWidth(4);
  context->setStrokeColor(platform::Color::white());
  context->strokePath();
  bgLayer_ = context->makeImage();
  setNeedsDisplay();
}

void HCMessageBoxView::drawRect(platform::GraphicsContext& context, const Rect& /*rect*/) {
  if (bgLayer_)
    context.drawImage(Rect(0, 0, bgLayer_->size().width, bgLayer_->size().height), *bgLayer_);
}

void HCMessageBoxView::layoutViews() {
  // The constructor calls this before the scroll view exists.
  if (!contentView_) return;
  const float width = contentView_->bounds().size.width;
  float y = 0;
  // Restacks from the views' present heights: heights 40 and 30 put the centres at y 20 and 55 and
  // make the content 70 high.
  for (const auto& view : stack_) {
    const float height = view->frame().size.height;
    view->setCenter({width / 2, y + height / 2});
    y += height;
  }
  contentView_->setContentSize({contentView_->contentSize().width, y});
}

void HCMessageBoxView::sizeToFit() {
  // An empty box keeps the size it has.
  if (stack_.empty()) return;
  // Starts from a real frame, since a union begun with an empty rectangle at the origin could
  // count space no view covers.
  Rect all = stack_.front()->frame();
  for (const auto& view : stack_) all = all.unionWith(view->frame());
  const float r = cornerRadius_;
  // A column taller than the limit allows is scrolled instead. With radius 16, a column 200 by 70
  // gives a box of 232 by 102, and one 400 high gives a box of 320.
  const float height = std::min(all.size.height + 2 * r, kMaximumHeight);
  // The new bounds come first, as both the background and the layout below are worked out from
  // them.
  setBounds(Rect(0, 0, all.size.width + 2 * r, height));
  updateBackgroundLayerForSize(bounds().size);
  layoutViews();
}

void HCMessageBoxView::addView(std::shared_ptr<platform::View> view) {
  const Size content = contentView_->contentSize();
  const float height = view->frame().size.height;
  contentView_->addSubview(view);
  view->setCenter({bounds().size.width / 2, content.height + height / 2});
  contentView_->setContentSize({content.width, content.height + height});
  stack_.push_back(std::move(view));
}

void HCMessageBoxView::removeView(const platform::View* view) {
  const auto it = std::find_if(stack_.begin(), stack_.end(),
                               [&](const auto& stacked) { return stacked.get() == view; });
  // A view that is not in the stack changes nothing.
  if (it == stack_.end()) return;
  const float height = view->frame().size.height;
  // Closes the gap: with heights 20, 30 and 40, removing the second moves the third's centre from
  // y 70 to 40 and takes the content from 90 to 60.
  for (auto later = it + 1; later != stack_.end(); ++later) {
    const platform::Point c = (*later)->center();
    (*later)->setCenter({c.x, c.y - height});
  }
  (*it)->removeFromSuperview();
  stack_.erase(it);
  const Size content = contentView_->contentSize();
  contentView_->setContentSize({content.width, content.height - height});
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<HCMessageBox> HCMessageBox::messageBox() {
  return std::make_shared<HCMessageBox>();
}

HCMessageBox::HCMessageBox() {
  Rect area = platform::Screen::mainScreen().bounds();
  // The key window's area is preferred; the screen stands in when there is no such window.
  if (platform::Window* key = platform::Application::shared().keyWindow()) area = key->bounds();
  view_ = std::make_shared<HCMessageBoxView>(
      Rect((area.size.width - 256) / 2, (area.size.height - 256) / 2, 256, 256));
  view_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                             Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin);
}

std::shared_ptr<platform::Label> HCMessageBox::makeLabel(const platform::String& text,
                                                         bool bold) const {
  auto label = std::make_shared<platform::Label>(view_->bounds());
  label->setOpaque(false);
  label->setBackgroundColor(platform::Color::clear());
  label->setTextColor(platform::Color::white());
  label->setShadowColor(platform::Color::black());
  const float size = platform::Font::labelFontSize();
  label->setFont(bold ? platform::Font::boldSystemFont(size) : platform::Font::systemFont(size));
  // A title gets two lines at most and shrinks to fit, down to size 5; a message has no line limit
  // and keeps its size.
  label->setNumberOfLines(bold ? 2 : 0);
  label->setAdjustsFontSizeToFitWidth(bold);
  if (bold) label->setMinimumFontSize(5);
  label->setText(text);
  label->sizeToFit();
  return label;
}

void HCMessageBox::setTitle(const platform::String& text) {
  // The old label leaves and the new one joins at the end of the stack, so setting a title again
  // after a message puts it below that message.
  if (titleView_) removeView(titleView_.get());
  titleView_ = makeLabel(text, true);
  addView(titleView_);
}

void HCMessageBox::setMessage(const platform::String& text) {
  if (messageView_) removeView(messageView_.get());
  messageView_ = makeLabel(text, false);
  addView(messageView_);
}

void HCMessageBox::show() {
  platform::Window* window = platform::Application::shared().keyWindow();
  // Fits the box before centring it, so the labels set so far decide its size.
  view_->sizeToFit();
  if (window) {
    const Rect area = window->bounds();
    view_->setCenter({area.size.width / 2, area.size.height / 2});
  }
  // The transform the caller may have set is where the animation ends, so a turned box stays
  // turned. The enlarged, transparent start is applied outside the animation block; inside it, the
  // start itself would be animated.
  const platform::AffineTransform resting = view_->transform();
  view_->setTransform(resting.scaledBy(1.25f, 1.25f));
  view_->setAlpha(0);
  if (window) window->addSubview(view_);
  platform::View::beginAnimations(kAnimationID);
  platform::View::setAnimationDuration(HCMessageBoxView::kAnimationDuration);
  view_->setTransform(resting);
  view_->setAlpha(1);
  platform::View::commitAnimations();
}

void HCMessageBox::hide() {
  // The fade holds the box, so the caller may release it at once.
  auto self = shared_from_this();
  platform::View::beginAnimations(kAnimationID);
  platform::View::setAnimationDuration(HCMessageBoxView::kAnimationDuration);
  // The view leaves its window only when the fade has stopped; removing it here would cut the fade
  // off.
  platform::View::setAnimationDidStopSelector(
      [self](const platform::String&, bool, void*) { self->view_->removeFromSuperview(); });
  view_->setAlpha(0);
  platform::View::commitAnimations();
}

}  // namespace ombrix
