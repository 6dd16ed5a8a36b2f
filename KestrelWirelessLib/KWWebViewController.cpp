/*
 * Opens a tapped ad's landing page under a toolbar, shows creatives in a web view that ignores
 * touches, and draws two small button images. Both kinds of web view build their requests through
 * one helper that adds the SDK headers. loadView builds the views, lets the media view rewrite
 * url_ to go through the site proxy, takes the click-through hold and starts the load. The web
 * view then asks this controller about each navigation, and the hold is let go when the load
 * finishes, fails or leaves for the system. A media view needs setup() first; cleanup() undoes it
 * and also runs on destruction.
 */
#include "KestrelWirelessLib/KWWebViewController.h"

#include "KestrelWirelessLib/KWAdView.h"
#include "KestrelWirelessLib/KWCacheManager.h"
#include "KestrelWirelessLib/KWLinkSource.h"
#include "KestrelWirelessLib/KWLog.h"
#include "KestrelWirelessLib/KWURLBuilder.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/MarkupEscape.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace ombrix {

using platform::Rect;
using platform::String;

namespace {

// The site proxy address with `prefix` and the escaped address (reserved characters kept).
std::optional<platform::URL> kwProxyURL(const String& prefix, const platform::URL& url) {
  // The prefix goes in as written because it carries query names; only the address is escaped.
  // Without a proxy server nothing comes back, and the callers differ: home() gives up, landing()
  // keeps the direct address.
  const std::optional<String> proxy = KWCacheManager::proxySiteServer();
  if (!proxy) return std::nullopt;
  return platform::URL::parse(*proxy + prefix +
                              platform::fromUtf8(platform::percentEscape(url.absoluteString())));
}

std::optional<platform::WebRequest> kwSdkRequest(const platform::URL& url) {
  platform::WebRequest request(url);
  platform::HttpRequest http = request.httpRequest(platform::CookieJar::kSdk);
  const platform::Dictionary info = KWUserInfoWithDeviceInfo();
  KWMisc::sharedKWMisc().addKWHeaders(http, &info);
  // The headers were added to http, a separate object, so they must be copied back or the web view
  // would load without them.
  request.headers = http.headers;
  return request;
}

}  // namespace

// ---- landing page ----

KWWebViewController::KWWebViewController(platform::URL url, KWAdViewConcrete* delegate,
                                         MediaView* mediaView)
    : url_(std::move(url)), delegate_(delegate), mediaView_(mediaView) {}

// The view tree shares webView_ and may keep it longer than this controller, so the delegate
// pointer to this object has to be cleared here. webView_ is null when loadView never ran.
KWWebViewController::~KWWebViewController() {
  if (webView_) {
    webView_->stopLoading();
    webView_->setDelegate(nullptr);
  }
}

void KWWebViewController::loadView() {
  OMBRIX_CHECK_MAIN_THREAD();
  const Rect frame = platform::Screen::mainScreen().applicationFrame();
  auto root = std::make_shared<platform::View>(frame);
  root->setLinkSource(kestrelLinkSource());
  root->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                            platform::Autoresizing::FlexibleHeight);
  root->setAutoresizesSubviews(true);
  const Rect bounds = root->bounds();
  // The toolbar takes the bottom 45 points. With bounds of 320 x 460 the web view is 415 high and
  // the toolbar starts at y = 415.
  webView_ =
      std::make_shared<platform::WebView>(Rect{0, 0, bounds.size.width, bounds.size.height - 45});
  webView_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                                platform::Autoresizing::FlexibleHeight |
                                platform::Autoresizing::FlexibleBottomMargin);
  webView_->setDelegate(this);
  webView_->setDetectsPhoneNumbers(true);  // numbers on the landing page can be called
  toolbar_ =
      std::make_shared<platform::Toolbar>(Rect{0, bounds.size.height - 45, bounds.size.width, 45});
  toolbar_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                                platform::Autoresizing::FlexibleTopMargin);
  toolbar_->setBarStyle(static_cast<platform::BarStyle>(toolbarStyle));
  auto close = platform::BarButtonItem::create(u"Close", platform::BarButtonItemStyle::Bordered,
                                               [this](platform::BarButtonItem&) {
                                                 // clearDelegate() may have run since the button was
                                                 // made; a tap then does nothing. The delegate call
                                                 // comes last, so this object is not used after it.
                                                 if (delegate_) delegate_->dismissWebview(*this);
                                               });
  // The stretching space takes the rest of the bar and keeps Close at its leading end.
  auto space = platform::BarButtonItem::createWithSystemItem(
      platform::BarButtonSystemItem::FlexibleSpace, nullptr);
  toolbar_->setItems({close, space});
  root->addSubview(webView_);
  root->addSubview(toolbar_);
  setView(root);

  // url_ itself is replaced, so url() reports the proxied address from here on, and urlRequest()
  // below must come after it.
  if (mediaView_) url_ = mediaView_->landing(url_);
  if (const std::optional<platform::WebRequest> request = urlRequest()) {
    holdClickThrough();
    webView_->loadRequest(*request);
  } else
    KW_LOG_ERROR("Error creating landing page url request");
}

std::optional<platform::WebRequest> KWWebViewController::urlRequest() const {
  return kwSdkRequest(url_);
}

// Call this after loadView: before it webView_ is null and the button would do nothing. The weak
// pointer lets the button outlive the web view without keeping it alive.
std::shared_ptr<platform::BarButtonItem> KWWebViewController::backButton() {
  std::weak_ptr<platform::View> web = webView_;
  return platform::BarButtonItem::createWithImage(
      KWImageFactory::backArrowImage(), platform::BarButtonItemStyle::Plain,
      [web](platform::BarButtonItem&) {
        if (auto view = std::static_pointer_cast<platform::WebView>(web.lock())) view->goBack();
      });
}

// The address is opened while the hold is still in place; releasing first would give up the tap's
// grant before the system is asked to leave the app.
void KWWebViewController::openITunesURL(const platform::URL& url) {
  platform::Application::shared().openURL(url.absoluteString(), kestrelLinkSource());
  clickThrough_.release();
}

// Runs before the first load and again for each navigation let through. A hold already in place is
// kept, so a chain of redirects stays on the one it began with.
void KWWebViewController::holdClickThrough() {
  // Holds nothing for a load no fresh tap started.
  if (!clickThrough_.holds())
    clickThrough_ = platform::Application::shared().holdLinkGrant(kestrelLinkSource());
}

bool KWWebViewController::shouldAutorotateToInterfaceOrientation(
    platform::InterfaceOrientation orientation) {
  // Without a delegate every orientation is accepted.
  return delegate_
             ? delegate_->shouldAutorotateToInterfaceOrientation(static_cast<int32_t>(orientation))
             : true;
}

// Returning false cancels the navigation. The store and close tests come first because those
// addresses must not be loaded as pages; anything else loads and keeps or takes the hold.
bool KWWebViewController::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView&, platform::WebRequest& request, platform::WebViewNavigationType) {
  if (KWMisc::sharedKWMisc().isITunesURL(request.url)) {
    openITunesURL(request.url);
    return false;
  }
  if (KWMisc::sharedKWMisc().isCloseURL(request.url)) {
    // Released before the delegate is told, so no member is touched once dismissal has begun.
    clickThrough_.release();
    if (delegate_) delegate_->dismissWebview(*this);
    return false;
  }
  holdClickThrough();
  platform::Application::shared().setNetworkActivityIndicatorVisible(true);
  return true;
}

// Ends what the navigation callback began: the hold and the network indicator.
void KWWebViewController::webViewDidFinishLoad(platform::WebView&) {
  OMBRIX_CHECK_MAIN_THREAD();
  clickThrough_.release();
  platform::Application::shared().setNetworkActivityIndicatorVisible(false);
}

void KWWebViewController::webViewDidFailLoadWithError(platform::WebView& webView,
                                                      const std::optional<platform::Error>& error) {
  OMBRIX_CHECK_MAIN_THREAD();
  clickThrough_.release();
  platform::Application::shared().setNetworkActivityIndicatorVisible(false);
  // The web view may have no request to name, in which case the log shows "(null)".
  const std::optional<platform::WebRequest> page = webView.request();
  const String pageURL = page ? page->url.absoluteString() : String(u"(null)");
  if (!error) {
    KW_LOG_ERROR("Error loading page:%@, NSError object is null", pageURL);
    return;
  }
  KW_LOG_ERROR("Error loading page:%@ with error:%@", pageURL, error->description());
  // Only negative codes and 400 to 599 reach the user. For example -1009 and 404 show the alert,
  // while 102 is just logged.
  if (isNetworkError(error->code()) || isHTMLError(error->code())) {
    auto alert = std::make_shared<platform::AlertView>(
        u"Error Loading Page", error->localizedDescription(), nullptr, u"OK");
    alert->show();
  }
}

// ---- media view ----

bool MediaViewDelegate::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView&, platform::WebRequest& request, platform::WebViewNavigationType) {
  // Store links get no special handling here and no click-through hold is taken, unlike on the
  // landing page.
  return !KWMisc::sharedKWMisc().isCloseURL(request.url);
}

// Members are destroyed before the base class, so the base must forget mediaDelegate_ first.
MediaView::~MediaView() {
  cleanup();
}

// The web view is given a plain pointer to the delegate, so this object owns it in mediaDelegate_.
void MediaView::setup() {
  OMBRIX_CHECK_MAIN_THREAD();
  mediaDelegate_ = std::make_unique<MediaViewDelegate>();
  setDelegate(mediaDelegate_.get());
  setBackgroundColor(platform::Color::clear());
  setOpaque(false);
  setUserInteractionEnabled(false);
}

std::optional<platform::WebRequest> MediaView::urlRequest(const platform::URL& url) const {
  return kwSdkRequest(url);
}

void MediaView::home(const platform::URL& url) {
  OMBRIX_CHECK_MAIN_THREAD();
  // No proxy means no load: the creative is not fetched directly, and the previous content stays.
  const std::optional<platform::URL> proxied = kwProxyURL(u"u=", url);
  const std::optional<platform::WebRequest> request = proxied ? urlRequest(*proxied) : std::nullopt;
  if (!request) {
    KW_LOG_ERROR("Error creating expandable banner url request");
    return;
  }
  loadRequest(*request);
}

platform::URL MediaView::landing(const platform::URL& url) const {
  return kwProxyURL(u"t=landing&u=", url).value_or(url);
}

// The size is cut to whole pixels for the img tag, so 300.7 x 50 gives width 300 and height 50.
// The style block is inserted unescaped because it is markup built here; the address and the text
// come from outside and are escaped.
String MediaView::animatedPage(const platform::URL& url, const String& text,
                               platform::Size imageSize, bool blackText) {
  const String style = platform::format(
      u"<style type='text/css'>div{font-size:%dpx; font-weight:bold; "
      u"font-family:arial,san-serif; line-height:normal; color:%@; text-align:center;"
      u"margin:0px}p{margin:0px;}</style>",
      10, String(blackText ? u"black" : u"white"));
  return platform::format(
      u"<html><head>%@</head><body style='margin:0px;background-color:transparent'><div "
      u"style='border:0px;padding:0px;margin:0px' align='center'><img "
      u"style='padding:0px;margin:0px' width='%d' height='%d' border='0' "
      u"src='%@'/><p>%@</p></div></body></html>",
      style, static_cast<int>(imageSize.width), static_cast<int>(imageSize.height),
      platform::escapeMarkup(url.absoluteString()), platform::escapeMarkup(text));
}

void MediaView::renderAnimated(const platform::URL& url, const String& text,
                               platform::Size imageSize) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Text is black without an ad view or when its text colour is exactly black; any other colour,
  // red for example, gives white.
  const bool black = !adView || adView->textColor == platform::Color::black();
  loadHTMLString(animatedPage(url, text, imageSize, black), std::nullopt);
  setHidden(false);
}

// Hides the view and replaces the creative with a blank page; renderAnimated() shows it again.
void MediaView::empty() {
  setHidden(true);
  loadHTMLString(u"<html><head></head><body></body></html>", std::nullopt);
}

void MediaView::cleanup() {
  OMBRIX_CHECK_MAIN_THREAD();
  adView = nullptr;
  // A delegate set by someone else is left alone. The pointer is cleared before the object behind
  // it is freed, and running this twice or without setup() does no harm.
  if (delegate() == mediaDelegate_.get()) setDelegate(nullptr);
  mediaDelegate_.reset();
}

// ---- images ----

std::unique_ptr<platform::BitmapContext> KWImageFactory::newContext(platform::Size size) {
  return platform::BitmapContext::create(size);
}

// The disc spans 3 to 26, so its centre is 14.5; the cross runs from 10 to 19, which has the same
// centre. The 2-point outline reaches one point further, from 2 to 27, and just fits the image.
// Null when no context can be made.
std::shared_ptr<platform::Image> KWImageFactory::newDismissImageRef() {
  std::unique_ptr<platform::BitmapContext> context = newContext({27, 27});
  if (!context) return nullptr;
  context->setFillColor(platform::Color::black());
  context->fillEllipseInRect(Rect{3, 3, 23, 23});
  context->setStrokeColor(platform::Color::white());
  context->setLineWidth(2);
  context->beginPath();
  context->addEllipseInRect(Rect{3, 3, 23, 23});
  context->strokePath();
  context->setLineWidth(3);
  context->strokeLineSegments({{10, 10}, {19, 19}, {10, 19}, {19, 10}});
  return context->makeImage();
}

// A filled triangle pointing left: the tip is at (8, 13) and the upright edge at x = 24 runs from
// 4.05 to 22, whose middle is about 13.
std::shared_ptr<platform::Image> KWImageFactory::newBackArrowImageRef() {
  std::unique_ptr<platform::BitmapContext> context = newContext({27, 27});
  if (!context) return nullptr;
  context->setFillColor(platform::Color::black());
  context->beginPath();
  context->moveToPoint(8, 13);
  context->addLineToPoint(24, 4.05f);
  context->addLineToPoint(24, 22);
  context->closePath();
  context->fillPath();
  return context->makeImage();
}

}  // namespace ombrix
