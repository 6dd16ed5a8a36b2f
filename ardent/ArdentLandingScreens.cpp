/*
 * Shows a landing page, either a canvas or a browser, in a window of its own over the application
 * and then gives the screen back. A present call builds the web view first and then commandeers
 * the screen, which asks the subclass to lay out its views, plays an opening animation from the ad
 * and fades the window in. Relinquishing runs the same path backwards and ends in cleanUp, which
 * drops the window and shows the ad again. The steps are chained through animation-stop callbacks,
 * so state must hold between them. One global pointer records which controller has the screen,
 * letting a newer one push out the older.
 */
#include "ardent/ArdentLandingScreens.h"

#include <algorithm>

#include "ardent/ArdentImageCache.h"
#include "ardent/ArdentLinkSource.h"
#include "ardent/ArdentLocalizer.h"
#include "ardent/ArdentSettings.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/net/HttpMessage.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewRenderer.h"

namespace ombrix {

namespace {

// Not an owner. It is set once a fade-in has finished, not when the screen is first asked for, and
// is cleared by cleanUp or the destructor.
ArdentModalViewController* gOnScreen = nullptr;

constexpr double kFadeDuration = 0.4;
constexpr double kFullHeightMove = 0.8;  // seconds for a move over the whole 480-point screen
constexpr double kCanvasTimeout = 600;   // seconds for the canvas page to begin

platform::String localizedText(platform::StringView key) {
  return ArdentLocalizer::sharedLocalizer().localizedStringForKey(key);
}

// The shorter side is the bar's thickness whichever way its frame is turned: 320 by 20 and 20 by
// 480 both give 20.
float statusBarExtent() {
  auto& app = platform::Application::shared();
  if (app.isStatusBarHidden()) return 0;
  const platform::Rect f = app.statusBarFrame();
  return std::min(f.size.width, f.size.height);
}

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// "%XX" escapes back to bytes, read as UTF-8; a broken escape stays as it is.
platform::String percentUnescape(platform::StringView text) {
  // Bytes are gathered first and decoded together, because one character may span several escapes:
  // "%C3%A9" is two bytes but one letter. A "+" is left as it is.
  std::string bytes;
  const std::string utf8 = platform::toUtf8(text);
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Both digits must be present. In "%41" the test is 2 < 3 and the result is 4 * 16 + 1 = 65,
    // "A"; in "%4" it is 2 < 2, so the percent sign is copied as text.
    if (utf8[i] == '%' && i + 2 < utf8.size()) {
      const int hi = hexDigit(char16_t(utf8[i + 1])), lo = hexDigit(char16_t(utf8[i + 2]));
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(char(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(utf8[i]);
  }
  return platform::fromUtf8(bytes);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Taking the screen over and giving it back

ArdentModalViewController::~ArdentModalViewController() {
  if (gOnScreen == this) gOnScreen = nullptr;
}

ArdentModalViewController* ArdentModalViewController::onScreen() {
  return gOnScreen;
}

bool ArdentModalViewController::isKeyWindow() const {
  return modalWindow_ && platform::Application::shared().keyWindow() == modalWindow_.get();
}

// Prepares the window and the page, then picks the opening animation. Each branch leads to fadeIn,
// either directly or when its animation stops. The subclass must have its content ready
// beforehand, since loadViewWithBounds is called from here.
void ArdentModalViewController::commandeerScreenFromAdView(
    const std::shared_ptr<platform::View>& adView, int32_t animation) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto& app = platform::Application::shared();
  adView_ = adView;
  // While another controller is on screen the key window may be that controller's own, which is
  // about to go away. Taking over the window it remembered lets the last controller in a chain
  // return to the application's window.
  previousKeyWindow_ = gOnScreen ? gOnScreen->previousKeyWindow_ : app.keyWindow();
  const platform::Rect screen = platform::Screen::mainScreen().bounds();
  modalWindow_ = std::make_shared<platform::Window>(screen);
  auto root = view();
  root->setLinkSource(ardentLinkSource());
  root->setFrame(screen);
  viewWillAppear(false);
  modalWindow_->addSubview(root);
  loadViewWithBounds(root->bounds());

  platform::Window* key = app.keyWindow();
  int32_t t = animation;
  // The requested animation falls back to a plain fade when another landing page is up, when the
  // ad is in no window, or, for the move to the top, when the key window does not have exactly one
  // subview. Past this point a value other than kFadeOnly guarantees that adWindow is not null,
  // which the branches below rely on.
  if (gOnScreen && gOnScreen != this)
    t = kFadeOnly;
  else if (t == kMoveAdToTop && (!key || key->subviews().size() != 1))
    t = kFadeOnly;
  platform::Window* adWindow = adView->window();
  if (!adWindow && t != kFadeOnly) t = kFadeOnly;
  transitionAnimation_ = t;

  // The backdrop starts exactly over the ad, in the ad's own window, and grows to the application
  // frame. The page fades in after it has finished growing.
  if (t == kBackgroundExpand) {
    background_ =
        std::make_shared<platform::View>(adView->convertRectToView(adView->bounds(), adWindow));
    background_->setBackgroundColor(platform::Color::grey(0.2f, 0.9f));
    adWindow->addSubview(background_);
    platform::View::beginAnimations(u"ArdentModalBackgroundExpand");
    platform::View::setAnimationDuration(kFadeDuration);
    platform::View::setAnimationDidStopSelector(
        platform::whileAlive(this, [this](const platform::String&, bool, void*) { fadeIn(); }));
    background_->setFrame(platform::Screen::mainScreen().applicationFrame());
    platform::View::commitAnimations();
    return;
  }
  if (t == kMoveAdToTop) {
    const float s = statusBarExtent();
    platform::View* target = adWindow;
    const platform::Rect appFrame = platform::Screen::mainScreen().applicationFrame();
    // If the window's single subview about fills the application area, the picture goes inside it
    // and shares its coordinates. Sums of both sides are compared, so a rotated view counts the
    // same. With the bar hidden and a 320 by 480 area, a 320 by 480 view gives 801 > 800 and is
    // taken; 320 by 479 gives 800 > 800 and is not.
    if (adWindow->subviews().size() == 1) {
      platform::View* only = adWindow->subviews()[0].get();
      const platform::Rect bar = app.isStatusBarHidden() ? platform::Rect() : app.statusBarFrame();
      if (only->frame().size.width + only->frame().size.height + bar.size.width + bar.size.height +
              1 >
          appFrame.size.width + appFrame.size.height)
        target = only;
    }
    // A picture of the ad travels instead of the ad, which stays in its own parent. It must be
    // rendered before the ad is hidden below.
    auto image = platform::renderViewToImage(*adView);
    screenshotOfAd_ = std::make_shared<platform::ImageView>(image);
    screenshotOfAd_->setFrame(adView->convertRectToView(adView->bounds(), target));
    target->addSubview(screenshotOfAd_);
    adView->setHidden(true);
    // Placed directly in the window, the picture has to stop below the status bar; inside the
    // subview the top is 0.
    const float y0 = (target == adWindow && s > 0) ? s : 0;
    const platform::Rect destination{0, y0, adWindow->bounds().size.width,
                                     adView->bounds().size.height};
    const platform::Rect start = screenshotOfAd_->frame();
    // An ad already at its destination needs no move, so the page fades in at once.
    if (start.origin.y == destination.origin.y && start.origin.x == destination.origin.x) {
      fadeIn();
      return;
    }
    platform::View::beginAnimations(u"ArdentModalAdMoveToTop");
    platform::View::setAnimationBeginsFromCurrentState(true);
    platform::View::setAnimationCurve(platform::AnimationCurve::EaseIn);
    // The time grows with the starting height, which keeps the speed even: a start at y = 240
    // takes 0.8 * 240 / 480 = 0.4 seconds.
    platform::View::setAnimationDuration(kFullHeightMove * (start.origin.y / 480.0));
    platform::View::setAnimationDidStopSelector(
        platform::whileAlive(this, [this](const platform::String&, bool, void*) { fadeIn(); }));
    screenshotOfAd_->setFrame(destination);
    platform::View::commitAnimations();
    return;
  }
  fadeIn();
}

// Runs directly or as the stop callback of the opening animation. cleanUp may have dropped the
// window in between, hence the test.
void ArdentModalViewController::fadeIn() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!modalWindow_) return;
  // Made transparent before it is shown, so the page does not flash up at full strength ahead of
  // the fade.
  modalWindow_->setAlpha(0);
  modalWindow_->makeKeyAndVisible();
  platform::View::beginAnimations(u"LandingPageFadeIn");
  platform::View::setAnimationDuration(kFadeDuration);
  platform::View::setAnimationDidStopSelector(platform::whileAlive(
      this, [this](const platform::String&, bool, void*) { fadeInDidStop(); }));
  modalWindow_->setAlpha(1);
  platform::View::commitAnimations();
}

// The older controller is released here, when the new window already covers it. Having lost key
// status to the window shown in fadeIn, it takes the immediate branch of relinquishScreen, without
// a fade and without making its previous window key again. Its cleanUp clears gOnScreen, so the
// assignment must follow that call.
void ArdentModalViewController::fadeInDidStop() {
  auto keep = shared_from_this();
  if (gOnScreen && gOnScreen != this) gOnScreen->relinquishScreen();
  gOnScreen = this;
  landingPageDidAppear();
}

// A null window means that cleanUp has already run, which makes a repeated call harmless. A key
// window fades out and continues in fadeOutDidStop; one that is not key is taken down on the spot.
void ArdentModalViewController::relinquishScreen() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The callbacks below may let go of the last outside owner; this reference keeps the object
  // alive until the method returns.
  auto keep = shared_from_this();
  if (!modalWindow_) return;
  if (!isKeyWindow()) {
    viewWillDisappear(false);
    view()->removeFromSuperview();
    cleanUp();
    landingPageDidDisappear();
    return;
  }
  platform::View::beginAnimations(u"LandingPageFadeOut");
  platform::View::setAnimationDuration(kFadeDuration);
  platform::View::setAnimationDidStopSelector(platform::whileAlive(
      this, [this](const platform::String&, bool, void*) { fadeOutDidStop(); }));
  modalWindow_->setAlpha(0);
  platform::View::commitAnimations();
  // Set after the commit, so it is not part of the fade: behind the fading page the backdrop takes
  // the page's frame, ready to shrink from there.
  if (background_) background_->setFrame(view()->frame());
}

// The second half of the way out. The previous window becomes key first, because the closing
// animation plays in the ad's window beneath. The opening effect is then reversed towards the ad's
// present place, and cleanUp runs when it stops. If the ad is gone there is nothing to return to
// and cleanUp runs at once.
void ArdentModalViewController::fadeOutDidStop() {
  auto keep = shared_from_this();
  const std::shared_ptr<platform::View> adView = adView_.lock();
  viewWillDisappear(false);
  view()->removeFromSuperview();
  landingPageDidDisappear();
  if (previousKeyWindow_) previousKeyWindow_->makeKeyAndVisible();
  auto cleanUpWhenStopped =
      platform::whileAlive(this, [this](const platform::String&, bool, void*) { cleanUp(); });
  if (background_ && adView) {
    platform::View::beginAnimations(u"ArdentModalBackgroundShrink");
    platform::View::setAnimationDuration(kFadeDuration);
    platform::View::setAnimationDidStopSelector(cleanUpWhenStopped);
    background_->setFrame(adView->convertRectToView(adView->bounds(), adView->window()));
    platform::View::commitAnimations();
    return;
  }
  // Applies after a move to the top. The ad's position is converted anew, so the picture lands
  // correctly even if the ad has moved meanwhile.
  if (screenshotOfAd_ && adView && screenshotOfAd_->superview()) {
    const platform::Rect back =
        adView->convertRectToView(adView->bounds(), screenshotOfAd_->superview());
    platform::View::beginAnimations(u"ArdentModalAdMoveToTop");
    platform::View::setAnimationCurve(platform::AnimationCurve::EaseOut);
    // The duration now follows the distance back down: a return to y = 420 takes 0.8 * 420 / 480 =
    // 0.7 seconds.
    platform::View::setAnimationDuration(kFullHeightMove * (back.origin.y / 480.0));
    platform::View::setAnimationDidStopSelector(cleanUpWhenStopped);
    screenshotOfAd_->setFrame(back);
    platform::View::commitAnimations();
    return;
  }
  cleanUp();
}

// Returns the controller to its unused state and can run twice without harm. The reset window is
// what fadeIn and relinquishScreen test, and the ad is made visible again here on both ways out.
void ArdentModalViewController::cleanUp() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (background_) background_->removeFromSuperview();
  background_.reset();
  if (screenshotOfAd_) screenshotOfAd_->removeFromSuperview();
  screenshotOfAd_.reset();
  if (auto adView = adView_.lock()) adView->setHidden(false);
  adView_.reset();
  if (modalWindow_) {
    modalWindow_->setHidden(true);
    modalWindow_.reset();
  }
  previousKeyWindow_ = nullptr;
  // A controller that does not hold the screen must not erase the record of the one that does.
  if (gOnScreen == this) gOnScreen = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Canvas

ArdentCanvasWebView::ArdentCanvasWebView(const platform::Rect& frame) : platform::WebView(frame) {
  setLinkSource(ardentLinkSource());
  setDelegate(this);
}

void ArdentCanvasWebView::setCanvasUrl(const platform::URL& url) {
  OMBRIX_CHECK_MAIN_THREAD();
  canvasUrl_ = platform::URL::parse(url.absoluteString() + u"#sdk");
}

// Loads a fixed host page, not the canvas address itself. That address and the title are handed
// over by script once the page has finished loading. The spinner added here is found again by its
// tag and removed at that point.
void ArdentCanvasWebView::startLoadingCanvas() {
  OMBRIX_CHECK_MAIN_THREAD();
  auto page = platform::URL::parse(ArdentSettings::mediaURL(u"/static/iphone/canvas.html"));
  if (page)
    loadRequest(platform::WebRequest(
        *page, platform::WebRequest::CachePolicy::kReloadIgnoringLocalAndRemoteCacheData,
        kCanvasTimeout));
  auto indicator =
      std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorViewStyle::Gray);
  const platform::Size size = frame().size;
  indicator->setFrame({(size.width - 20) / 2, (size.height - 20) / 2, 20, 20});
  indicator->setTag(kIndicatorTag);
  addSubview(indicator);
  indicator->startAnimating();
}

bool ArdentCanvasWebView::webviewIsFromArdent() {
  // In JavaScript, typeof on an undeclared name yields "undefined" instead of throwing, so this
  // works on a page that knows nothing of the name.
  return stringByEvaluatingJavaScriptFromString(u"typeof(ardent)") != u"undefined";
}

// Quotes text for use inside a script call, so that its characters cannot end the literal early:
// it's becomes 'it\'s'. Line breaks need escapes as well, and U+2028 and U+2029 count as line ends
// in older JavaScript.
platform::String ArdentCanvasWebView::scriptStringLiteral(platform::StringView text) {
  platform::String out = u"'";
  for (char16_t c : text) {
    switch (c) {
      case u'\\':
        out += u"\\\\";
        break;
      case u'\'':
        out += u"\\'";
        break;
      case u'"':
        out += u"\\\"";
        break;
      case u'\n':
        out += u"\\n";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'<':
        out += u"\\x3C";
        break;  // no "</script>" can close a surrounding element
      case 0x2028:
        out += u"\\u2028";
        break;
      case 0x2029:
        out += u"\\u2029";
        break;
      default:
        // Remaining control characters become two hex digits: 0x1F gives 1 and F, written \x1F.
        if (c < 0x20) {
          static const char16_t* hex = u"0123456789ABCDEF";
          out += u"\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += c;
        }
    }
  }
  out += u"'";
  return out;
}

// Splits on "&" and on the first "=" before unescaping, so an escaped delimiter stays inside its
// value: "u=a%26b" gives "a&b". Parts without "=" or with an empty key are dropped, while an empty
// value is kept: "a=1&b&=2&c=" yields a as "1" and c as "".
platform::Dictionary ArdentCanvasWebView::dictionaryWithQueryString(platform::StringView query) {
  platform::Dictionary out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find(u'&', start);
    if (end == platform::StringView::npos) end = query.size();
    const platform::StringView part = query.substr(start, end - start);
    const size_t eq = part.find(u'=');
    if (eq != platform::StringView::npos && eq > 0) {
      out.set(platform::Value(percentUnescape(part.substr(0, eq))),
              platform::Value(percentUnescape(part.substr(eq + 1))));
    }
    start = end + 1;
  }
  return out;
}

void ArdentCanvasWebView::close() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (dismiss_) {
    // Calls a copy, since dismissing may release this view and the stored function with it while
    // it is still running.
    auto dismiss = dismiss_;
    dismiss();
  }
}

bool ArdentCanvasWebView::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& /*webView*/, platform::WebRequest& request,
    platform::WebViewNavigationType /*type*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Addresses of this scheme are messages from the page: the host is the command and the query
  // holds its arguments. They are not loaded, even when the command is unknown, so this branch
  // ends in false.
  if (request.url.scheme() != u"ardent") return true;
  const platform::String command = request.url.host();
  const platform::Dictionary args = dictionaryWithQueryString(request.url.query());
  if (command == u"launch") {
    const platform::Value& target = args.get(platform::Value(u"url"));
    if (target.isString())
      platform::Application::shared().openURL(target.string(), ardentLinkSource());
  } else if (command == u"closecanvas") {
    close();
  }
  return false;
}

void ArdentCanvasWebView::webViewDidFinishLoad(platform::WebView& /*webView*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The flag stays set until the hand-over below is done, so later loads in the same view do not
  // repeat it.
  if (!initialLoad_) return;
  // The tag lookup could match this view itself, which must not be removed from its parent.
  if (auto indicator = sharedViewWithTag(kIndicatorTag); indicator && indicator.get() != this)
    indicator->removeFromSuperview();
  // A load can finish with some other page in place of the host page. Without the expected script
  // object there is nothing to take the call below, so the canvas closes.
  if (!webviewIsFromArdent()) {
    close();
    return;
  }
  const platform::String url = canvasUrl_ ? canvasUrl_->absoluteString() : platform::String();
  stringByEvaluatingJavaScriptFromString(u"cb(" + scriptStringLiteral(url) + u", " +
                                         scriptStringLiteral(canvasTitle_) + u")");
  initialLoad_ = false;
}

void ArdentCanvasWebView::webViewDidFailLoadWithError(platform::WebView& /*webView*/,
                                                      const std::optional<platform::Error>&) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A failure before the hand-over leaves nothing to show; a later one keeps the canvas open.
  if (initialLoad_) close();
}

// The canvas has to exist before the screen is commandeered, because that call reaches
// loadViewWithBounds, which adds it to the page. Its own close request leads back to
// relinquishScreen.
void ArdentCanvasController::presentCanvasFromView(const std::shared_ptr<platform::View>& adView,
                                                   const platform::URL& url,
                                                   const platform::String& title) {
  OMBRIX_CHECK_MAIN_THREAD();
  const platform::Size app = platform::Screen::mainScreen().applicationFrame().size;
  canvas_ = std::make_shared<ArdentCanvasWebView>(platform::Rect{(app.width - kCanvasWidth) / 2,
                                                                 (app.height - kCanvasHeight) / 2,
                                                                 kCanvasWidth, kCanvasHeight});
  canvas_->setDismiss(platform::whileAlive(this, [this] { relinquishScreen(); }));
  canvas_->setCanvasUrl(url);
  canvas_->setCanvasTitle(title);
  canvas_->startLoadingCanvas();
  commandeerScreenFromAdView(adView, kBackgroundExpand);
}

void ArdentCanvasController::loadViewWithBounds(const platform::Rect& /*bounds*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (canvas_) view()->addSubview(canvas_);
}

void ArdentCanvasController::landingPageDidAppear() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The backdrop exists after the expanding animation but not after a plain fade.
  if (!background()) return;
  const platform::Color c = background()->backgroundColor().value_or(platform::Color::clear());
  platform::View::beginAnimations(u"DarkenBackground");
  platform::View::setAnimationDuration(0.5);
  background()->setBackgroundColor(c.withAlpha(1));
  platform::View::commitAnimations();
}

// ---------------------------------------------------------------------------------------------
// Browser

ArdentBrowserController::~ArdentBrowserController() {
  if (cleaner_) cleaner_->cancel();
  if (webView_) webView_->setDelegate(nullptr);
}

// These are the names under which refreshBottomToolbar looks up its button images; the two lists
// must stay in step.
const std::vector<platform::String>& ArdentBrowserController::browserIcons() {
  static const std::vector<platform::String> names = {u"back", u"back_disable", u"forward",
                                                      u"forward_disable"};
  return names;
}

// Sorts URL-loading codes into a few messages, which are also the keys for the localizer. -999, a
// cancelled load, yields none. A code outside the listed ones, including 0 for a missing error,
// gets the last text; -1202 falls within -1204 to -1200 and is reported as not secure.
std::optional<platform::String> ArdentBrowserController::messageForErrorCode(int32_t code) {
  if (code == -999) return std::nullopt;
  if ((code >= -3005 && code <= -3000) || code == -1101 || code == -1100)
    return platform::String(u"That file can't be displayed.");
  if (code == -2000 || code == -1009 || code == -1008 || code == -1005 || code == -1004 ||
      code == -1001)
    return platform::String(u"Couldn't connect to that page.");
  if (code >= -1204 && code <= -1200) return platform::String(u"That page is not secure.");
  if (code == -1103) return platform::String(u"That page is too large to load.");
  if (code == -1002 || code == -1000) return platform::String(u"That page is not supported.");
  return platform::String(u"That page could not be loaded.");
}

void ArdentBrowserController::presentBrowserFromView(const std::shared_ptr<platform::View>& adView,
                                                     const platform::URL& url) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A browser shown before may have left a view that is still loading; its callbacks must not
  // reach the new page.
  if (webView_) webView_->setDelegate(nullptr);
  webView_ = std::make_shared<platform::WebView>();
  webView_->setDelegate(this);
  webView_->setScalesPageToFit(true);
  webView_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                                platform::Autoresizing::FlexibleHeight);
  webView_->loadRequest(platform::WebRequest(url));
  // Loading has already begun by now and may report before the toolbars exist, which is why both
  // refresh methods test for them.
  commandeerScreenFromAdView(adView, kBackgroundExpand);
}

void ArdentBrowserController::loadViewWithBounds(const platform::Rect& bounds) {
  OMBRIX_CHECK_MAIN_THREAD();
  const float w = bounds.size.width, h = bounds.size.height;
  if (!webView_) webView_ = std::make_shared<platform::WebView>();
  // Two bars of 44 points frame the page: at a height of 480 it covers 44 to 436, which is 392
  // points.
  webView_->setFrame({0, 44, w, h - 88});
  bottomToolbar_ = std::make_shared<platform::Toolbar>(platform::Rect{0, h - 44, w, 44});
  bottomToolbar_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                                      platform::Autoresizing::FlexibleTopMargin |
                                      platform::Autoresizing::FlexibleBottomMargin);
  topToolbar_ = std::make_shared<platform::NavigationBar>(platform::Rect{0, 0, w, 44});
  topToolbar_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth);
  if (ardentDelegate_) {
    if (auto style = ardentDelegate_->embeddedWebViewBarStyle()) {
      bottomToolbar_->setBarStyle(platform::BarStyle(*style));
      topToolbar_->setBarStyle(platform::BarStyle(*style));
    }
    if (auto tint = ardentDelegate_->embeddedWebViewTintColor()) {
      bottomToolbar_->setTintColor(*tint);
      topToolbar_->setTintColor(*tint);
    }
  }
  topNavItem_ = std::make_shared<platform::NavigationItem>();
  topNavItem_->setTitle(u"");
  topToolbar_->setItems({topNavItem_});
  // The refreshes fill the bars and return early without them, so they follow the creation of
  // both.
  refreshBottomToolbar();
  refreshTopToolbar();
  view()->addSubview(bottomToolbar_);
  view()->addSubview(topToolbar_);
  view()->addSubview(webView_);
}

std::shared_ptr<platform::BarButtonItem> ArdentBrowserController::imageButton(
    const char16_t* image, const char16_t* disabledImage, bool enabled,
    std::function<void()> action) {
  auto& cache = ArdentImageCache::sharedCache();
  // The icon comes from the image cache, whose answer may be null when the file is missing.
  auto item = platform::BarButtonItem::createWithImage(
      cache.fetchImageNamed(enabled ? image : disabledImage), platform::BarButtonItemStyle::Plain,
      [action](platform::BarButtonItem&) { action(); });
  item->setEnabled(enabled);
  return item;
}

// Rebuilds the whole row from the web view's present state, so it has to run whenever loading or
// history changes. The button actions hold the web view weakly, so the toolbar does not keep a
// discarded page alive.
void ArdentBrowserController::refreshBottomToolbar() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!bottomToolbar_ || !webView_) return;
  auto web = webView_;
  auto flexible = [] {
    return platform::BarButtonItem::createWithSystemItem(
        platform::BarButtonSystemItem::FlexibleSpace, {});
  };
  std::weak_ptr<platform::WebView> weakWeb = web;
  std::vector<std::shared_ptr<platform::BarButtonItem>> items;
  items.push_back(imageButton(u"back", u"back_disable", web->canGoBack(), [weakWeb] {
    if (auto w = weakWeb.lock()) w->goBack();
  }));
  items.push_back(flexible());
  items.push_back(imageButton(u"forward", u"forward_disable", web->canGoForward(), [weakWeb] {
    if (auto w = weakWeb.lock()) w->goForward();
  }));
  items.push_back(flexible());
  if (web->isLoading()) {
    items.push_back(platform::BarButtonItem::createWithSystemItem(
        platform::BarButtonSystemItem::Stop, [weakWeb](platform::BarButtonItem&) {
          if (auto w = weakWeb.lock()) w->stopLoading();
        }));
  } else {
    items.push_back(platform::BarButtonItem::createWithSystemItem(
        platform::BarButtonSystemItem::Refresh, [weakWeb](platform::BarButtonItem&) {
          auto w = weakWeb.lock();
          if (!w) return;
          // Loads the current request again; with no request the button does nothing.
          if (auto request = w->request()) w->loadRequest(*request);
        }));
  }
  items.push_back(flexible());
  items.push_back(platform::BarButtonItem::createWithSystemItem(
      platform::BarButtonSystemItem::Action,
      platform::whileAlive(this, [this](platform::BarButtonItem&) { systemAction(); })));
  bottomToolbar_->setItems(std::move(items));
}

void ArdentBrowserController::refreshTopToolbar() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!topToolbar_ || !topNavItem_ || !webView_) return;
  topNavItem_->setLeftBarButtonItem(platform::BarButtonItem::createWithSystemItem(
      platform::BarButtonSystemItem::Done,
      platform::whileAlive(this, [this](platform::BarButtonItem&) { dismissModal(); })));
  if (webView_->isLoading()) {
    topNavItem_->setTitle(u"");
    // Several starts may come before a finish; the test keeps a single spinner in the bar. In a
    // 320 by 44 bar it sits at x = 150, y = 12.
    if (!spinner_) {
      spinner_ = std::make_shared<platform::ActivityIndicatorView>(
          platform::ActivityIndicatorViewStyle::White);
      const platform::Size bar = topToolbar_->bounds().size;
      spinner_->setFrame({(bar.width - 20) / 2, (bar.height - 20) / 2, 20, 20});
      topToolbar_->addSubview(spinner_);
      spinner_->startAnimating();
    }
  } else {
    topNavItem_->setTitle(webView_->stringByEvaluatingJavaScriptFromString(u"document.title"));
    if (spinner_) spinner_->removeFromSuperview();
    spinner_.reset();
  }
}

void ArdentBrowserController::dismissModal() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The page may still be calling back: it stays alive ten more seconds.
  auto web = webView_;
  // The empty function does no work; the pointer it captured is what holds the page.
  platform::RunLoop::current().addTimer(10, [web] {});
  relinquishScreen();
}

void ArdentBrowserController::systemAction() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The order of the two titles matters: actionSheetClickedButtonAtIndex tells them apart by their
  // offset from the first.
  actionSheet_ = std::make_shared<platform::ActionSheet>(
      platform::String(), this, localizedText(u"Cancel"), platform::String(),
      std::vector<platform::String>{localizedText(u"Launch Safari"), localizedText(u"Email link")});
  actionSheet_->showInView(bottomToolbar_.get());
}

void ArdentBrowserController::actionSheetClickedButtonAtIndex(platform::ActionSheet& sheet,
                                                              int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (buttonIndex == sheet.cancelButtonIndex()) return;
  if (buttonIndex == sheet.firstOtherButtonIndex())
    launchSafari();
  else if (buttonIndex == sheet.firstOtherButtonIndex() + 1)
    mail();
}

void ArdentBrowserController::launchSafari() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!webView_) return;
  if (auto request = webView_->request())
    platform::Application::shared().openURL(request->url.absoluteString(), ardentLinkSource());
}

void ArdentBrowserController::mail() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!webView_) return;
  const platform::String title =
      webView_->stringByEvaluatingJavaScriptFromString(u"document.title");
  auto request = webView_->request();
  const platform::String address = request ? request->url.absoluteString() : platform::String();
  // The mail fields are query values: their own delimiters must not end them early.
  const std::string extra = "&=?#+%";
  // Escaping "%" as well keeps an address intact: "%20" is sent as "%2520" and reads "%20" again
  // in the mail. A title such as "Q&A" becomes "Q%26A".
  platform::Application::shared().openURL(
      u"mailto:?subject=" + platform::fromUtf8(platform::percentEscape(title, extra)) + u"&body=" +
          platform::fromUtf8(platform::percentEscape(address, extra)),
      ardentLinkSource());
}

// Sorts addresses by scheme first, then by host. "about" is settled before the test for http and
// https, which would otherwise hand pages like about:blank to the system.
bool ArdentBrowserController::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& /*webView*/, platform::WebRequest& request,
    platform::WebViewNavigationType /*type*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  const platform::URL& url = request.url;
  const platform::String& scheme = url.scheme();
  auto& app = platform::Application::shared();
  if (scheme == u"file") return false;
  if (scheme == u"about") return true;
  if (scheme != u"http" && scheme != u"https") {
    app.openURL(url.absoluteString(), ardentLinkSource());
    return true;
  }
  const platform::String host = url.host();
  for (const platform::String& prefix : ArdentSettings::mapHostPrefixes()) {
    // An empty prefix would match any host, so it is skipped.
    if (!prefix.empty() && host.starts_with(prefix)) {
      app.openURL(url.absoluteString(), ardentLinkSource());
      return true;
    }
  }
  for (const platform::String& video : ArdentSettings::videoHosts()) {
    // The host must match exactly, and the path must also be that of a video; other pages of the
    // host are not handed out here.
    if (host == video && (url.path().starts_with(u"/watch") || url.path().starts_with(u"/v/"))) {
      app.openURL(url.absoluteString(), ardentLinkSource());
      return true;
    }
  }
  if (ArdentITunesURLCleaner::isITunesURL(url)) {
    // One cleaner runs at a time, so a newer store link replaces the pending one. It is kept while
    // redirects may follow, until cleanerDidGenerateURL; a link already on a store host has none
    // to wait for.
    if (cleaner_) cleaner_->cancel();
    cleaner_ = std::make_unique<ArdentITunesURLCleaner>(url, this);
    if (!ArdentITunesURLCleaner::iTunesURLMightHaveRedirects(url)) cleaner_.reset();
  }
  return true;
}

void ArdentBrowserController::cleanerDidGenerateURL(ArdentITunesURLCleaner& cleaner,
                                                    const platform::URL& url) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::Application::shared().openURL(url.absoluteString(), ardentLinkSource());
  // A newer cleaner may have taken the member's place and must stay. Otherwise ownership moves
  // into a posted task, so the caller is destroyed on a later turn of the run loop and not while
  // its own call is still on the stack.
  if (cleaner_.get() == &cleaner) {
    std::shared_ptr<ArdentITunesURLCleaner> done(std::move(cleaner_));
    platform::RunLoop::current().post([done] {});
  }
}

void ArdentBrowserController::webViewDidStartLoad(platform::WebView& /*webView*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  refreshBottomToolbar();
  refreshTopToolbar();
}

void ArdentBrowserController::webViewDidFinishLoad(platform::WebView& /*webView*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  refreshBottomToolbar();
  refreshTopToolbar();
}

void ArdentBrowserController::webViewDidFailLoadWithError(
    platform::WebView& /*webView*/, const std::optional<platform::Error>& error) {
  OMBRIX_CHECK_MAIN_THREAD();
  refreshBottomToolbar();
  refreshTopToolbar();
  // Failures of this client's own HTTP loads are read as the device's URL-loading codes.
  const auto message = messageForErrorCode(error ? platform::HttpError::urlErrorCode(*error) : 0);
  // No message means a cancelled load, which needs no alert. The toolbars were refreshed
  // beforehand, so they match the stopped page either way.
  if (!message) return;
  alert_ = std::make_shared<platform::AlertView>(localizedText(u"Whoops"), localizedText(*message),
                                                 nullptr, localizedText(u"Ok"));
  alert_->show();
}

}  // namespace ombrix
