/*
 * Runs one page at a time through open, load, retry and close. Opening builds the views, starts
 * the request and leaves the curl-up to a delayed step; web view callbacks then drive the
 * indicator, the label, the tap's grant and the retry alert. Back and the alert's Cancel share one
 * close, which flips the flags at once and tears the views down in a second delayed step. A new
 * open may arrive between the two. Despite its name, webViewLoading_ means the page is open: it
 * stays true after the load has finished.
 */
#include "Ads/RUVAdLandingPage.h"

#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/GenericViews/customUI/RURIDAvirureverAvoZizu.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"

namespace ombrix {

namespace {

using platform::Autoresizing;
using platform::Rect;

// With all four margins flexible the size stays fixed, so a centred view stays centred when the
// page is resized.
constexpr uint32_t kLandingAllMargins =
    Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
    Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin;
constexpr uint32_t kLandingFillsSuperview =
    Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
// The page's web view before the first layout.
const Rect kLandingWebViewFrame{0, 46, 320, 434};

}  // namespace

std::shared_ptr<RUVAdLandingPage> RUVAdLandingPage::create(
    platform::String title, LinkRule rule, std::optional<platform::LinkSource> linkSource) {
  // The constructor is private, so make_shared cannot reach it. A shared_ptr must own the page
  // because closing and alert answers call shared_from_this().
  return std::shared_ptr<RUVAdLandingPage>(
      new RUVAdLandingPage(std::move(title), std::move(rule), linkSource));
}

RUVAdLandingPage::RUVAdLandingPage(platform::String title, LinkRule rule,
                                   std::optional<platform::LinkSource> linkSource)
    : title_(std::move(title)), linkRule_(std::move(rule)), linkSource_(linkSource) {}

RUVAdLandingPage::~RUVAdLandingPage() {
  // Both views call back through a plain pointer to this object, and other holders may keep them
  // alive longer.
  if (webView_) webView_->setDelegate(nullptr);
  if (alert_) alert_->setDelegate(nullptr);
}

void RUVAdLandingPage::ShowAdDetailedWebView(const platform::String& link,
                                             std::shared_ptr<void> owner) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Tests the open flag, not page_: during the closing delay the flag is already false while page_
  // is still set, and a new open is accepted.
  if (webViewLoading_) return;
  if (page_) curlAway(std::move(page_));  // still closing: it goes now
  goodByeOnlyOnce_ = false;
  webViewLoading_ = true;
  // Must change before any step is scheduled below. If page 1 is closed and page 2 opened within
  // 0.2 s, the pending removal carries generation 1, finds 2 and leaves the new page alone.
  ++pageGeneration_;
  owner_ = std::move(owner);

  headerView_ = RURIDAvirureverAvoZizu::initBasicWithTitle(title_, 0);
  headerView_->setNavBarLeftBtnWithTitle(kBackTitle);
  headerView_->addLeftButtonTarget(
      this, platform::whileAlive(this, [this](platform::BarButtonItem&) { backtoGameAction(); }),
      platform::ControlEvents::TouchUpInside);

  savedURL_ = link;
  // Released first because holdClickThrough() keeps a hold it already has; the new page needs one
  // from its own tap, taken before makeWebView() starts the load.
  clickThrough_.release();
  holdClickThrough();
  page_ = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  page_->setLinkSource(linkSource_);
  page_->setBackgroundColor(platform::Color::grey(0.5));
  makeWebView();
  page_->addSubview(headerView_);
  showIndicator();
  // Replaces the provisional frames. The indicator was centred in 320 x 480 just before, at (148,
  // 228), and its flexible margins carry it along with the resize.
  objectsFramePerOrientation();
  later(&RUVAdLandingPage::animateView);
}

// Used for the first load and for each retry. The old view loses its delegate before it goes, so a
// late callback from the failed load cannot touch the state of the new one.
void RUVAdLandingPage::makeWebView() {
  if (webView_) {
    webView_->setDelegate(nullptr);
    webView_->removeFromSuperview();
  }
  webView_ = std::make_shared<platform::WebView>(kLandingWebViewFrame);
  webView_->setDelegate(this);
  // Index 0 puts it behind the title bar, label and indicator, which matters on a retry, when
  // those are already on the page.
  page_->insertSubview(webView_, 0);
  if (auto url = platform::URL::parse(savedURL_)) webView_->loadRequest(platform::WebRequest(*url));
}

void RUVAdLandingPage::addLoadingLabel() {
  if (lblTitle_) lblTitle_->removeFromSuperview();
  const Rect bounds = page_->bounds();
  // Centred from the current bounds: a page of 320 x 460 gives x = 160 - 75 = 85 and y = 230 - 22
  // = 208.
  lblTitle_ = std::make_shared<platform::Label>(
      Rect{bounds.size.width / 2 - 75, bounds.size.height / 2 - 22, 150, 45});
  lblTitle_->setAutoresizingMask(kLandingAllMargins);
  lblTitle_->setFont(platform::Font::systemFont(13));
  lblTitle_->setText(kLoadingText);
  lblTitle_->setBackgroundColor(platform::Color::clear());
  lblTitle_->setTextAlignment(platform::TextAlignment::Right);
  page_->addSubview(lblTitle_);
}

void RUVAdLandingPage::showIndicator() {
  if (!page_) return;
  // Reused while it exists, since several loads may start before one finishes. The position is
  // computed only on creation; a caller wanting it recentred removes it first.
  if (!activityIndicator_) {
    const Rect bounds = page_->bounds();
    activityIndicator_ = std::make_shared<platform::ActivityIndicatorView>(
        platform::ActivityIndicatorViewStyle::WhiteLarge);
    activityIndicator_->setFrame(
        Rect{bounds.size.width / 2 - 12, bounds.size.height / 2 - 12, 25, 25});
    activityIndicator_->setAutoresizingMask(kLandingAllMargins);
  }
  page_->addSubview(activityIndicator_);  // in front of everything
  activityIndicator_->startAnimating();
}

void RUVAdLandingPage::removeIndicator() {
  if (!activityIndicator_) return;
  activityIndicator_->stopAnimating();
  activityIndicator_->removeFromSuperview();
  activityIndicator_.reset();
}

// The generation is captured when the step is scheduled and compared when it fires, and whileAlive
// covers the page object itself being gone.
void RUVAdLandingPage::later(void (RUVAdLandingPage::*step)()) {
  // A step meant for a page that has since been closed and opened again does nothing.
  platform::RunLoop::current().addTimer(
      kStepDelay, platform::whileAlive(this, [this, step, generation = pageGeneration_] {
        if (pageGeneration_ == generation) (this->*step)();
      }));
}

platform::View* RUVAdLandingPage::applicationSuperView() {
  // The cache is weak, so a super view that has been destroyed is looked up again, and a failed
  // lookup is not remembered.
  if (auto cached = superView_.lock()) return cached.get();
  platform::View* view = VazavuDeruded::getApplicationSuperView();
  if (view) superView_ = view->weak_from_this();
  return view;
}

void RUVAdLandingPage::animateView() {
  // Back may have been tapped during the 0.2 s delay; the open flag is then false and a closing
  // page is not put on screen.
  if (!page_ || !webViewLoading_) return;
  addLoadingLabel();
  platform::View* superView = applicationSuperView();
  if (!superView) return;
  platform::View::beginAnimations();
  platform::View::setAnimationDuration(kTransitionDuration);
  platform::View::setAnimationTransition(
      platform::Transition{platform::kTransitionCurlUp, {}, kTransitionDuration, {}}, *superView);
  superView->addSubview(page_);
  platform::View::commitAnimations();
}

// Takes the page by value so the view lives through its own removal, even when the caller has
// moved its only reference in. Without a super view it is removed with no curl.
void RUVAdLandingPage::curlAway(std::shared_ptr<platform::View> page) {
  platform::View::beginAnimations();
  platform::View::setAnimationDuration(kTransitionDuration);
  if (platform::View* superView = applicationSuperView())
    platform::View::setAnimationTransition(
        platform::Transition{platform::kTransitionCurlDown, {}, kTransitionDuration, {}},
        *superView);
  page->removeFromSuperview();
  platform::View::commitAnimations();
}

void RUVAdLandingPage::animateRemoveView() {
  // Dropping the owner may drop the last outside reference to this object. Locals die in reverse
  // order, so the owner goes first, while this reference still keeps the members valid.
  const auto keep = shared_from_this();
  if (page_) curlAway(std::move(page_));
  if (webView_) webView_->setDelegate(nullptr);
  removeIndicator();
  webView_.reset();
  lblTitle_.reset();
  headerView_.reset();
  page_.reset();
  // Last: the owner may be the page's only holder.
  std::shared_ptr<void> owner = std::move(owner_);
  owner_.reset();
}

void RUVAdLandingPage::backtoGameAction() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (goodByeOnlyOnce_ || !page_) return;
  goodByeOnlyOnce_ = true;
  clickThrough_.release();
  // Waiting also keeps the title bar alive while its own button's tap is being handled, as the
  // removal step releases headerView_.
  later(&RUVAdLandingPage::animateRemoveView);
  // The web view stays visible until the removal step, but from here its callbacks no longer raise
  // an alert or restart the indicator.
  if (webView_) webView_->setDelegate(nullptr);
  webViewLoading_ = false;
}

void RUVAdLandingPage::objectsFramePerOrientation() {
  if (!page_) return;
  const int32_t angle = VazavuDeruded::getApplicationAngel();
  const platform::DeviceOrientation device = platform::Device::current().orientation();
  if (logsOrientation_) platform::consoleLogf("ORIENTAAAAATION %d", static_cast<int32_t>(device));
  const bool turned = angle == 90 || angle == 270 ||
                      device == platform::DeviceOrientation::LandscapeLeft ||
                      device == platform::DeviceOrientation::LandscapeRight;
  // A turned device counts only when the host enabled orientation; otherwise the layout stays
  // portrait.
  const bool landscape = VazavuDeruded::didApplicationEnabledOrientation() && turned;
  const float width = landscape ? 480 : 320;
  float height = landscape ? 320 : 480;
  float y = 0;
  if (!platform::Application::shared().isStatusBarHidden()) {
    y = 20;
    height -= 20;
  }
  // With the status bar showing, portrait gives the page (0, 20, 320, 460) and the web view 460 -
  // 44 = 416 points of height; landscape gives 480 x 300 and 256.
  page_->setFrame(Rect{0, y, width, height});
  page_->setAutoresizingMask(kLandingFillsSuperview);
  if (webView_) {
    webView_->setFrame(Rect{0, 44, width, height - 44});
    webView_->setAutoresizingMask(kLandingFillsSuperview);
  }
}

bool RUVAdLandingPage::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& /*webView*/, platform::WebRequest& request,
    platform::WebViewNavigationType /*type*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The rule gets the request by reference and may change it. A refused load takes no hold.
  const bool load = linkRule_ ? linkRule_(request) : true;
  if (load) holdClickThrough();
  return load;
}

// An existing hold is kept, not renewed, so a chain of redirects runs on the grant of the tap that
// began it.
void RUVAdLandingPage::holdClickThrough() {
  // Holds nothing for a load no fresh tap started.
  if (linkSource_ && !clickThrough_.holds())
    clickThrough_ = platform::Application::shared().holdLinkGrant(*linkSource_);
}

void RUVAdLandingPage::webViewDidStartLoad(platform::WebView& /*webView*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  showIndicator();
}

void RUVAdLandingPage::webViewDidFinishLoad(platform::WebView& /*webView*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  clickThrough_.release();
  // The label belongs to the first load or a retry; later loads inside the page show only the
  // indicator.
  if (lblTitle_) {
    lblTitle_->removeFromSuperview();
    lblTitle_.reset();
  }
  removeIndicator();
}

void RUVAdLandingPage::webViewDidFailLoadWithError(platform::WebView& /*webView*/,
                                                   const std::optional<platform::Error>& error) {
  OMBRIX_CHECK_MAIN_THREAD();
  clickThrough_.release();
  RUVLog::logWithLevel(5, "Html Advertisement failed to load with error: %@",
                       error ? error->localizedDescription() : platform::String(u"(null)"));
  // A repeated failure replaces the question, and an answer to the earlier alert must no longer
  // reach the page.
  if (alert_) alert_->setDelegate(nullptr);
  alert_ = std::make_shared<platform::AlertView>(platform::String(), kRetryMessage, this,
                                                 platform::String(u"Cancel"),
                                                 std::vector<platform::String>{u"Retry"});
  alert_->setTag(kRetryAlertTag);
  // Its Retry is a tap on the page's own question: the load it starts again may open a link.
  alert_->setLinkSource(linkSource_);
  alert_->show();
}

void RUVAdLandingPage::alertViewClickedButtonAtIndex(platform::AlertView& alert,
                                                     int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (alert.tag() != kRetryAlertTag) return;
  const auto keep = shared_from_this();
  // This may free the alert, so the parameter is not used after this point.
  if (alert_.get() == &alert) alert_.reset();
  if (buttonIndex == kRetryIndex) {
    // Closing the page does not dismiss the alert, so Retry can arrive when nothing is left to
    // reload.
    if (!page_ || !webViewLoading_) return;
    holdClickThrough();
    makeWebView();
    // Removing it first forces a new indicator, centred in the page's present bounds.
    removeIndicator();
    showIndicator();
    addLoadingLabel();
    objectsFramePerOrientation();
  } else if (buttonIndex == kCancelIndex) {
    if (activityIndicator_) activityIndicator_->stopAnimating();
    backtoGameAction();
  }
}

}  // namespace ombrix
