/*
 * Runs the strip of controls over the page while the ad acts as a browser. build() must come
 * before setShown(), which uses the bar unchecked; the methods that set or clear an item do
 * nothing until the navigation item exists. Taps go out through the owner: the arrows to its page,
 * the exit item to dismiss(). After a hold the exit item comes back in one of two ways, by the
 * timer setShown() starts or by a page that finishes loading.
 */
#include "halcyon/HCBrowserBar.h"

#include "halcyon/HCResources.h"
#include "platform/ui/WebView.h"

namespace ombrix {

using platform::Autoresizing;
using platform::Rect;

HCBrowserBar::HCBrowserBar(Owner& owner) : owner_(owner), loop_(&platform::RunLoop::current()) {}

HCBrowserBar::~HCBrowserBar() {
  cancelExitItemTimer();
}

// Zero stands for no timer, so a second call in a row does nothing.
void HCBrowserBar::cancelExitItemTimer() {
  if (exitItemTimer_) loop_->cancelTimer(exitItemTimer_);
  exitItemTimer_ = 0;
}

void HCBrowserBar::build(platform::View& container) {
  bar_ = std::make_shared<platform::NavigationBar>(Rect(0, 0, container.bounds().size.width, 32));
  bar_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleBottomMargin);
  bar_->setBarStyle(platform::BarStyle::Black);
  // Its exit, back and forward buttons leave the ad or move in it: no tap on the bar asks for
  // a link, only taps on the page do.
  bar_->setOpensNoLinks(true);
  container.addSubview(bar_);
  loadingIndicator_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::White);
  item_ = std::make_shared<platform::NavigationItem>();
  bar_->pushNavigationItem(item_, false);
  // Both calls need item_, and the second hands it loadingIndicator_, so they follow the making of
  // both.
  showExitItem();
  showLoadingIndicatorItem();
  arrows_ = platform::SegmentedControl::createWithImages(
      {HCResources::backButton(), HCResources::forwardButton()});
  arrows_->addAction(
      [this](platform::Control& sender) {
        // Asked for at each tap rather than kept, since the owner may have no page yet.
        platform::WebView* const page = owner_.barPage();
        if (!page) return;
        if (static_cast<platform::SegmentedControl&>(sender).selectedSegmentIndex() == 0) {
          page->goBack();
        } else {
          page->goForward();
        }
      },
      platform::ControlEvents::ValueChanged);
  arrows_->setSegmentedControlStyle(platform::SegmentedControlStyle::Bar);
  arrows_->setMomentary(true);
  arrows_->setFrame(Rect(0, 0, 80, arrows_->frame().size.height));
  arrows_->setTintColor(platform::Color::greyColor());
  item_->setRightBarButtonItem(platform::BarButtonItem::createWithCustomView(arrows_));
}

float HCBrowserBar::setShown(bool shown) {
  bar_->setHidden(!shown);
  // Each call restarts the hold: the pending timer is cancelled first, so of two calls close
  // together only the second one's timer brings the item back.
  if (exitItemDisplayTime_ != 0) {
    hideExitItem();
    cancelExitItemTimer();
    exitItemTimer_ = loop_->addTimer(exitItemDisplayTime_, platform::whileAlive(this, [this] {
                                       // The id is dropped first, so neither a later setShown()
                                       // nor the destructor cancels a timer that has already run.
                                       exitItemTimer_ = 0;
                                       showExitItem();
                                     }));
  }
  return shown ? bar_->frame().size.height : 0;
}

void HCBrowserBar::markLoading(bool loading) {
  if (loading) {
    if (loadingIndicator_) loadingIndicator_->startAnimating();
  } else {
    if (loadingIndicator_) loadingIndicator_->stopAnimating();
    // This ends a hold early; the timer, if still pending, then only sets the item again.
    if (owner_.isBrowserMode()) showExitItem();
  }
}

void HCBrowserBar::refreshArrows() {
  platform::WebView* const page = owner_.barPage();
  if (!arrows_ || !page) return;
  arrows_->setImageForSegmentAtIndex(
      page->canGoBack() ? HCResources::backButton() : HCResources::backButtonDisabled(), 0);
  arrows_->setImageForSegmentAtIndex(
      page->canGoForward() ? HCResources::forwardButton() : HCResources::forwardButtonDisabled(),
      1);
}

void HCBrowserBar::showExitItem() {
  if (!item_) return;
  item_->setLeftBarButtonItem(platform::BarButtonItem::createWithSystemItem(
      platform::BarButtonSystemItem::Done, [this](platform::BarButtonItem&) { owner_.dismiss(); }));
}

void HCBrowserBar::hideExitItem() {
  if (item_) item_->setLeftBarButtonItem(nullptr);
}

void HCBrowserBar::showLoadingIndicatorItem() {
  if (item_) item_->setTitleView(loadingIndicator_);
}

void HCBrowserBar::hideLoadingIndicatorItem() {
  if (item_) item_->setTitleView(nullptr);
}

}  // namespace ombrix
