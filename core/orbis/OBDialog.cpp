/*
 * Shows web pages in a popup that sizes, draws and animates itself, and turns page navigation into
 * one outcome for a delegate. show() calls the virtual load(), which builds an address through
 * loadURL(); the web view then asks about navigations, and an "obconnect" address is refused and
 * read as cancel or success. The login dialog trades the token in that address for a session
 * before it closes, the permission dialog may pass through the login page first, and the feed
 * dialog posts its parameters. Each dismissal passes through the dismissing_ flag, which show()
 * clears, and then through beginDismissal() and postDismissCleanup(). The button at the end
 * follows a session's state and opens the login dialog.
 */
#include "core/orbis/OBDialog.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/SJJSON.h"
#include "core/orbis/OBLinkSource.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpUrl.h"
#include "platform/net/SignedForm.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ombrix {

using platform::AffineTransform;
using platform::Color;
using platform::Dictionary;
using platform::InterfaceOrientation;
using platform::Point;
using platform::Rect;
using platform::String;
using platform::URL;
using platform::Value;

namespace {

constexpr char kOBLoginPath[] = "/login.php";
constexpr char kOBPermissionPath[] = "/connect/prompt_permission.php";
constexpr char kOBFeedPath[] = "/connect/prompt_feed.php";
constexpr char16_t kOBScheme[] = u"obconnect";
constexpr float kOBMargin = 10;        // between the application frame and the dialog
constexpr float kOBBarExtra = 8;       // the title bar is the title's height plus this
constexpr float kOBKeyboardGrow = 20;  // the web view's growth over the border in landscape

// The path must begin with a slash, since it is joined straight to the host.
std::string obWebURL(const char* path) {
  return "http://" + OBSession::loginHost() + path;
}

Color obColor(const float (&rgba)[4]) {
  return Color::rgb(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// An image of the Orbis resource folder; none when it is not there.
platform::ImagePtr obImage(const char* name) {
  return platform::Image::fromFile(platform::Bundle::resourceDirectory() / "images" /
                                   "OBConnect.bundle" / "images" / name);
}

// Compares without regard to case, so "post" and "POST" both match. The length is tested first,
// which keeps the four indexes in range; the casts are there because std::tolower is undefined for
// negative char values.
bool obIsPost(std::string_view method) {
  return method.size() == 4 && std::tolower(static_cast<unsigned char>(method[0])) == 'p' &&
         std::tolower(static_cast<unsigned char>(method[1])) == 'o' &&
         std::tolower(static_cast<unsigned char>(method[2])) == 's' &&
         std::tolower(static_cast<unsigned char>(method[3])) == 't';
}

// Any value outside these four gives false, and deviceOrientationDidChange() then leaves the
// dialog as it is.
bool obKnownOrientation(InterfaceOrientation o) {
  switch (o) {
    case InterfaceOrientation::Portrait:
    case InterfaceOrientation::PortraitUpsideDown:
    case InterfaceOrientation::LandscapeRight:
    case InterfaceOrientation::LandscapeLeft:
      return true;
  }
  return false;
}

// The rounded rectangle of the frame's border, its corners arcs of the radius.
void obAddRoundedRect(platform::GraphicsContext& context, const Rect& r, float radius) {
  // The path starts halfway along the right edge, so that each corner is a full arc between two
  // straight runs. Each arc aims at the middle of the next side, and the last one aims back at the
  // starting point, where closePath() joins the ends.
  const float x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.width(), y1 = y0 + r.height();
  context.beginPath();
  context.moveToPoint(x1, (y0 + y1) / 2);
  context.addArcToPoint(x1, y1, (x0 + x1) / 2, y1, radius);
  context.addArcToPoint(x0, y1, x0, (y0 + y1) / 2, radius);
  context.addArcToPoint(x0, y0, (x0 + x1) / 2, y0, radius);
  context.addArcToPoint(x1, y0, x1, (y0 + y1) / 2, radius);
  context.closePath();
}

// The four edges of the rectangle as 1-point lines inside it.
void obStrokeEdges(platform::GraphicsContext& context, const Rect& r, const Color& color) {
  // A 1-point line centred on a half coordinate fills exactly one row or column. With x = 10 and w
  // = 300 the right line is centred on 309.5 and covers 309 to 310, so whole-numbered rectangles
  // get sharp edges.
  const float x = r.origin.x, y = r.origin.y, w = r.width(), h = r.height();
  context.saveGState();
  context.setStrokeColor(color);
  context.setLineWidth(1);
  context.strokeLineSegments({
      Point{x, y - 0.5f}, Point{x + w, y - 0.5f},          // top
      Point{x, y + h - 0.5f}, Point{x + w, y + h - 0.5f},  // bottom
      Point{x + w - 0.5f, y}, Point{x + w - 0.5f, y + h},  // right
      Point{x + 0.5f, y}, Point{x + 0.5f, y + h},          // left
  });
  context.restoreGState();
}

}  // namespace

// OBDialog

OBDialog::OBDialog(std::shared_ptr<OBSession> session)
    : session_(session
                   ? std::move(session)
                   : (OBSession::session() ? OBSession::session()->shared_from_this() : nullptr)),
      iconView_(std::make_shared<platform::ImageView>(obImage("obicon.png"))),
      closeButton_(platform::Button::create(platform::ButtonType::Custom)),
      titleLabel_(std::make_shared<platform::Label>()),
      // The network's own login pages: the client's cookies ("test_cookie") are theirs.
      webView_(
          std::make_shared<platform::WebView>(platform::Rect(), platform::WebViewSession::kClient)),
      spinner_(std::make_shared<platform::ActivityIndicatorView>(
          platform::ActivityIndicatorViewStyle::WhiteLarge)) {
  setLinkSource(orbisLinkSource());
  setBackgroundColor(Color::clear());
  setAutoresizesSubviews(true);
  setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                      platform::Autoresizing::FlexibleHeight);
  // What drawRect() paints depends on the size, so a change of bounds has to paint the frame anew
  // instead of stretching the old picture.
  layer().setNeedsDisplayOnBoundsChange(true);

  closeButton_->setImage(obImage("close.png"));
  closeButton_->setTitleColor(Color::rgb(167 / 255.0f, 184 / 255.0f, 216 / 255.0f, 1));
  closeButton_->setTitleColor(Color::white(), platform::ControlState::Highlighted);
  closeButton_->titleLabel().setFont(platform::Font::boldSystemFont(12));
  closeButton_->setShowsTouchWhenHighlighted(true);
  // Closing the dialog is no request to leave for it.
  closeButton_->setOpensNoLinks(true);
  // The action captures a plain this: the dialog owns the button, so a shared pointer held in the
  // action would form a cycle and keep the dialog alive.
  closeButton_->addAction([this](platform::Control&) { cancel(); },
                          platform::ControlEvents::TouchUpInside);
  closeButton_->setAutoresizingMask(platform::Autoresizing::FlexibleLeftMargin |
                                    platform::Autoresizing::FlexibleBottomMargin);

  titleLabel_->setText(kDefaultTitle);
  titleLabel_->setBackgroundColor(Color::clear());
  titleLabel_->setTextColor(Color::white());
  titleLabel_->setFont(platform::Font::boldSystemFont(14));
  titleLabel_->setAutoresizingMask(platform::Autoresizing::FlexibleRightMargin |
                                   platform::Autoresizing::FlexibleBottomMargin);

  webView_->setDelegate(this);
  webView_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                                platform::Autoresizing::FlexibleHeight);

  spinner_->setAutoresizingMask(
      platform::Autoresizing::FlexibleTopMargin | platform::Autoresizing::FlexibleRightMargin |
      platform::Autoresizing::FlexibleBottomMargin | platform::Autoresizing::FlexibleLeftMargin);

  // The order of adding sets what covers what. The web view comes after the title and the close
  // button, so it hides them when it grows for the keyboard, and the spinner comes last, to show
  // over the page.
  addSubview(iconView_);
  addSubview(closeButton_);
  addSubview(titleLabel_);
  addSubview(webView_);
  addSubview(spinner_);
}

// The web view holds this dialog as its delegate and is itself shared, so it is detached in case
// it outlives the dialog. Stopping the observers here covers a dialog that is destroyed without
// having been dismissed.
OBDialog::~OBDialog() {
  webView_->setDelegate(nullptr);
  stopObservingNotifications();
}

AffineTransform OBDialog::transformForOrientation(InterfaceOrientation o) {
  return platform::transformForInterfaceOrientation(o);
}

void OBDialog::sizeToFitOrientation(bool transform) {
  // The rotation is taken off before the frame is set, because a frame set on a turned view would
  // not give the intended untransformed size. It is put back at the end for the orientation read
  // below.
  if (transform) setTransform(AffineTransform::identity());
  const Rect app = platform::Screen::mainScreen().applicationFrame();
  const float w = app.width(), h = app.height();
  orientation_ = platform::Application::shared().statusBarOrientation();
  // The sides are swapped in landscape because the size is that of the dialog before it is turned.
  // An application frame of 320 by 480 gives 300 by 460 in portrait and 460 by 300 in landscape,
  // centred on (160, 240) relative to its origin in both cases.
  if (platform::isLandscape(orientation_))
    setFrame(Rect(kOBMargin, kOBMargin, h - 2 * kOBMargin, w - 2 * kOBMargin));
  else
    setFrame(Rect(kOBMargin, kOBMargin, w - 2 * kOBMargin, h - 2 * kOBMargin));
  setCenter(Point{app.origin.x + std::ceil(w / 2), app.origin.y + std::ceil(h / 2)});
  if (transform) setTransform(transformForOrientation(orientation_));
}

void OBDialog::layoutDialog() {
  // The three views are measured first, since the frames below are computed from their natural
  // sizes. This also undoes the taller label frame left by an earlier layout, so that a second
  // show() does not add the bar's extra height twice.
  iconView_->sizeToFit();
  titleLabel_->sizeToFit();
  closeButton_->sizeToFit();
  // The bounds hold the untransformed size, also while the dialog bounces.
  const float dw = bounds().width(), dh = bounds().height();
  // With a title 18 high and a dialog 300 wide, bar is 26 and inner is 278. The close button is
  // then a 26-point square at x = 264, and the web view starts at (11, 36), ends at x = 289 and
  // stops 11 points above the bottom.
  const float t = titleLabel_->frame().height();
  const float bar = t + kOBBarExtra;
  const float inner = dw - 22;
  const platform::Size icon = iconView_->frame().size;
  // From here on the label is as high as the whole bar, not just its text. drawRect() and the
  // keyboard methods read the bar's height back from this frame.
  titleLabel_->setFrame(Rect(26 + icon.width, 10, inner - (t + icon.width + 16), bar));
  iconView_->setFrame(
      Rect(18, 10 + std::floor(bar / 2 - icon.height / 2), icon.width, icon.height));
  closeButton_->setFrame(Rect(dw - (bar + 10), 10, bar, bar));
  webView_->setFrame(Rect(11, 10 + bar, inner, dh - (bar + 21)));
  spinner_->sizeToFit();
  spinner_->setCenter(webView_->center());
  setNeedsDisplay();
}

// The dialog must already be owned by a shared_ptr, as shared_from_this() is called on it.
// Clearing dismissing_ and restoring the alpha undo what an earlier dismissal left, so the same
// dialog can be shown again. The size is set before layoutDialog(), which works from the bounds,
// and without a transform, since the opening animation sets one afterwards.
void OBDialog::show() {
  OMBRIX_CHECK_MAIN_THREAD();
  dismissing_ = false;
  setAlpha(1);
  load();
  sizeToFitOrientation(false);
  layoutDialog();
  spinner_->startAnimating();

  platform::Application& app = platform::Application::shared();
  platform::Window* window = app.keyWindow();
  // Without a key window the first window is used. With no window at all the dialog is added
  // nowhere, and only the caller's reference keeps it alive.
  if (!window && !app.windows().empty()) window = app.windows().front();
  if (window) window->addSubview(shared_from_this());
  dialogWillAppear();

  // The opening starts from a thousandth of the size, already turned the right way. A scale of
  // zero would leave a transform that has no inverse.
  setTransform(transformForOrientation(orientation_).scaledBy(0.001f, 0.001f));
  bounce(0);
  observeNotifications();
}

// The opening: to 110 %, back to 90 %, then to the dialog's own size.
void OBDialog::bounce(size_t step) {
  static constexpr float kScales[3] = {1.1f, 0.9f, 1};
  // Each animation's completion starts the next step, and step 3 ends the chain before either
  // array is indexed out of range. The scales and kBounceDurations must therefore have the same
  // number of entries; together the steps last half a second.
  if (step >= std::size(kScales)) return;
  platform::View::animate(
      kBounceDurations[step],
      [this, step] {
        const float scale = kScales[step];
        // orientation_ is read again at each step, so a turn during the opening is taken into
        // account by the steps that follow.
        setTransform(transformForOrientation(orientation_).scaledBy(scale, scale));
      },
      platform::whileAlive(this, [this, step](bool) { bounce(step + 1); }));
}

void OBDialog::observeNotifications() {
  // The flag pairs each begin of the device's orientation notifications with one end, and a second
  // show() does not register the observers twice.
  if (observing_) return;
  observing_ = true;
  platform::Device::current().beginGeneratingDeviceOrientationNotifications();
  // Turns a member function into a notification handler tied to the dialog's life, so that a
  // notification does not reach a destroyed dialog.
  auto bound = [this](void (OBDialog::*method)()) {
    return platform::whileAlive(
        this, [this, method](const platform::Notification&) { (this->*method)(); });
  };
  observers_.add(platform::kDeviceOrientationDidChangeNotification,
                 bound(&OBDialog::deviceOrientationDidChange));
  observers_.add(platform::kKeyboardWillShowNotification, bound(&OBDialog::keyboardWillShow));
  observers_.add(platform::kKeyboardWillHideNotification, bound(&OBDialog::keyboardWillHide));
}

// Called both by the cleanup after a dismissal and by the destructor; whichever comes second
// returns at once.
void OBDialog::stopObservingNotifications() {
  if (!observing_) return;
  observing_ = false;
  observers_.clear();
  platform::Device::current().endGeneratingDeviceOrientationNotifications();
}

void OBDialog::deviceOrientationDidChange() {
  const InterfaceOrientation o = platform::Application::shared().statusBarOrientation();
  // A turn is ignored while the keyboard shows, because the web view may then have its enlarged
  // frame, and keyboardWillHide() has to find that frame as it was left. An unchanged orientation
  // needs no new layout.
  if (showingKeyboard_ || !obKnownOrientation(o) || o == orientation_) return;
  orientation_ = o;
  updateWebOrientation();
  platform::View::animate(kRotationDuration, [this] { sizeToFitOrientation(true); });
}

// Tells the page how the dialog is turned: the attribute is 90 for both landscape directions and
// absent in portrait. It belongs to the loaded document, so webViewDidFinishLoad() sets it again
// for each new page.
void OBDialog::updateWebOrientation() {
  webView_->stringByEvaluatingJavaScriptFromString(
      platform::isLandscape(orientation_) ? u"document.body.setAttribute('orientation', 90);"
                                          : u"document.body.removeAttribute('orientation');");
}

void OBDialog::keyboardWillShow() {
  if (platform::isLandscape(orientation_) && !showingKeyboard_) {
    // The page takes the border and the title bar, so the field above the keyboard shows.
    const float grow = kOBKeyboardGrow + titleLabel_->frame().height();
    const Rect f = webView_->frame();
    // With a bar of 26, grow is 46: a web view at (11, 36) moves to (-9, -10) and becomes 40 wider
    // and 92 higher. Moving the origin by half of the added size keeps its centre in place.
    webView_->setFrame(Rect(f.origin.x - kOBKeyboardGrow, f.origin.y - grow,
                            f.width() + 2 * kOBKeyboardGrow, f.height() + 2 * grow));
    grownForKeyboard_ = true;
  }
  showingKeyboard_ = true;
}

void OBDialog::keyboardWillHide() {
  // Tests the flag, not the orientation, so the frame shrinks exactly when it was grown. The
  // amounts mirror those in keyboardWillShow() and cancel out only while the label's height stays
  // the same between the two calls.
  if (grownForKeyboard_) {
    const float grow = kOBKeyboardGrow + titleLabel_->frame().height();
    const Rect f = webView_->frame();
    webView_->setFrame(Rect(f.origin.x + kOBKeyboardGrow, f.origin.y + grow,
                            f.width() - 2 * kOBKeyboardGrow, f.height() - 2 * grow));
    grownForKeyboard_ = false;
  }
  showingKeyboard_ = false;
}

void OBDialog::drawRect(platform::GraphicsContext& context, const Rect& rect) {
  context.saveGState();
  context.setFillColor(obColor(kBorderGray));
  obAddRoundedRect(
      context, Rect(rect.origin.x - 0.5f, rect.origin.y - 0.5f, rect.width(), rect.height()), 10);
  context.fillPath();
  context.restoreGState();

  // This is the bar's full height, since layoutDialog() gave the label that frame.
  const float t = titleLabel_->frame().height();
  const Rect bar(std::ceil(rect.origin.x + 10), std::ceil(rect.origin.y + 10), rect.width() - 20,
                 t);
  context.saveGState();
  context.setFillColor(obColor(kOrbisBlue));
  context.fillRect(bar);
  context.restoreGState();
  obStrokeEdges(context, bar, obColor(kBorderBlue));
  // The second outline runs around the page. The bar is 2 points wider than the web view, which
  // leaves one point on each side for the lines, and the extra point of height puts the bottom
  // line just below the page.
  obStrokeEdges(context,
                Rect(bar.origin.x, bar.origin.y + t, bar.width(), webView_->frame().height() + 1),
                obColor(kBorderBlack));
}

void OBDialog::dismissWithSuccess(bool success, bool animated) {
  if (dismissing_) return;  // a late page event while fading out is no second outcome
  // Set before the delegate is told, so a delegate that dismisses the dialog from within its
  // callback does not cause a second outcome.
  dismissing_ = true;
  if (delegate_) {
    if (success)
      delegate_->dialogDidSucceed(*this);
    else
      delegate_->dialogDidCancel(*this);
  }
  beginDismissal(animated);
}

// Shares the flag with dismissWithSuccess(), so whichever outcome comes first is the only one
// reported until the next show().
void OBDialog::dismissWithError(const platform::Error& error, bool animated) {
  if (dismissing_) return;
  dismissing_ = true;
  if (delegate_) delegate_->dialogDidFailWithError(*this, error);
  beginDismissal(animated);
}

// Subclasses get dialogWillDisappear() first, while the page is still there, to stop their timers
// and requests. Without animation the dialog may already be destroyed when this returns, so
// callers must not touch a member afterwards; both dismiss methods make it their last call.
void OBDialog::beginDismissal(bool animated) {
  dialogWillDisappear();
  loadingURL_.reset();
  if (!animated) {
    postDismissCleanup();
    return;
  }
  platform::View::animate(
      kFadeDuration, [this] { setAlpha(0); },
      platform::whileAlive(this, [this](bool) { postDismissCleanup(); }));
}

void OBDialog::postDismissCleanup() {
  stopObservingNotifications();
  // The window may hold the last reference: nothing of the dialog is touched after this.
  removeFromSuperview();
}

void OBDialog::loadURL(const std::string& url, const std::string& method, const Dictionary& get,
                       const Dictionary& post) {
  // The cookie is stored before the request is made, so that it can go out with the first load.
  const std::string host = OBSession::loginHost();
  // The cookie's domain is the host alone (a login host given with a port names it after it).
  if (auto cookieURL = platform::HttpUrl::parse("http://" + host + "/"))
    platform::CookieStore::shared(platform::CookieJar::kClient)
        ->setCookiesFromResponse(*cookieURL,
                                 {"test_cookie=1; domain=" + cookieURL->host + "; path=/"});
  std::string address = url;
  if (!get.empty()) {
    address += '?';
    bool first = true;
    for (const auto& [name, value] : get) {
      if (!first) address += '&';
      first = false;
      address += platform::formText(name) + "=" +
                 platform::percentEscape(std::string_view(platform::formText(value)),
                                         "!#$&'()*+,/:;=?@[]%");
    }
  }
  std::optional<URL> parsed = URL::parse(platform::fromUtf8(address));
  if (!parsed) return;
  // Remembered so that the navigation check lets this very address load, whatever kind of
  // navigation it is reported as.
  loadingURL_ = *parsed;
  platform::WebRequest request(*parsed);
  if (!method.empty()) request.method = method;
  // The header and the form must use the same boundary, or the receiver cannot split the body into
  // fields. For any other method the post parameters are not used.
  if (obIsPost(method)) {
    request.headers.set("Content-Type",
                        std::string("multipart/form-data; boundary=") + OBRequest::kStringBoundary);
    if (!post.empty()) {
      platform::MultipartForm form(OBRequest::kStringBoundary);
      form.addFields(post);
      request.body = form.finish();
    }
  }
  webView_->loadRequest(request);
}

std::optional<String> OBDialog::queryParameter(const URL& url, platform::StringView name) {
  const String& query = url.query();
  size_t start = 0;
  // The first pair with the name wins, and pairs without an equals sign are skipped. Only the
  // first equals sign splits, so "auth_token=a=b" yields "a=b", and "auth_token=" yields an empty
  // string, not nullopt. The value is returned as it stands in the query, with no decoding here.
  // An empty query takes one pass over an empty pair and then ends.
  while (start <= query.size()) {
    size_t end = query.find(u'&', start);
    if (end == String::npos) end = query.size();
    const platform::StringView pair(query.data() + start, end - start);
    const size_t equals = pair.find(u'=');
    if (equals != platform::StringView::npos && pair.substr(0, equals) == name)
      return String(pair.substr(equals + 1));
    start = end + 1;
  }
  return std::nullopt;
}

bool OBDialog::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& /*webView*/, platform::WebRequest& request,
    platform::WebViewNavigationType type) {
  const URL& url = request.url;
  // Addresses of this scheme are signals from the page and are not loaded: each one is answered
  // with false, whatever the outcome.
  if (url.scheme() == kOBScheme) {
    // The resource specifier: what follows "obconnect:".
    const String whole = url.absoluteString();
    const String rest = whole.substr(std::size(kOBScheme));
    if (rest == u"cancel")
      dismissWithSuccess(false, true);
    else
      dialogDidSucceed(url);
    return false;
  }
  // Redirects, form posts and other navigation that is not a click stay in the dialog, as does the
  // address it asked for itself.
  if ((loadingURL_ && url == *loadingURL_) || type != platform::WebViewNavigationType::LinkClicked)
    return true;
  // A clicked link does not load in the dialog either way; the delegate only decides whether it
  // goes to the external browser. Without a delegate it does.
  if (!delegate_ || delegate_->dialogShouldOpenURLInExternalBrowser(*this, url))
    platform::Application::shared().openURL(url.absoluteString(), orbisLinkSource());
  return false;
}

void OBDialog::webViewDidFinishLoad(platform::WebView& webView) {
  spinner_->stopAnimating();
  spinner_->setHidden(true);
  // Only the label's text changes here; its frame stays as layoutDialog() set it.
  setTitle(webView.stringByEvaluatingJavaScriptFromString(u"document.title"));
  updateWebOrientation();
}

void OBDialog::webViewDidFailLoadWithError(platform::WebView& /*webView*/,
                                           const std::optional<platform::Error>& error) {
  // 102: the dialog itself interrupted the load (an obconnect address it refused).
  if (error && error->domain() == u"WebKitErrorDomain" && error->code() == 102) return;
  // The dialog fades out with the load over: no spinner goes on turning in it.
  spinner_->stopAnimating();
  spinner_->setHidden(true);
  const platform::Error failed =
      error.value_or(platform::Error(u"WebKitErrorDomain", 0, u"load failed"));
  // The session's handler stands in when there is no delegate to hear of the failure. It has to be
  // tested before dismissWithError(), which sets dismissing_; a failure that arrives during the
  // fade is not reported.
  if (!delegate_ && !dismissing_ && session_->unreachable()) session_->unreachable()(failed);
  dismissWithError(failed, true);
}

void OBDialog::dialogDidSucceed(const URL& /*url*/) {
  dismissWithSuccess(true, true);
}

// OBLoginDialog

void OBLoginDialog::load() {
  // On success the page goes to the "next" address, which the navigation check hands to
  // dialogDidSucceed() with the token in its query.
  loadURL(obWebURL(kOBLoginPath), "GET",
          Dictionary{{u"obconnect", Value(String(u"1"))},
                     {u"connect_display", Value(String(u"touch"))},
                     {u"api_key", Value(session().apiKey())},
                     {u"next", Value(String(u"obconnect://success"))}},
          {});
}

void OBLoginDialog::dialogDidSucceed(const URL& url) {
  // The token is a parameter of the query, not any text that contains "auth_token=".
  std::optional<String> token = queryParameter(url, u"auth_token");
  // Without a token there is nothing to exchange: the address has been refused and the dialog
  // stays open on its page.
  if (!token) return;
  Dictionary params{{u"auth_token", Value(*token)}};
  // A session that holds no secret of its own asks for one to be generated along with the session.
  if (session().apiSecret().empty()) params.set(u"generate_session_secret", Value(String(u"1")));
  // The member owns the request while it runs, which also lets dialogWillDisappear() cancel it.
  // The dialog closes only when the request's answer arrives.
  getSessionRequest_ = OBRequest::requestWithSession(&session(), this);
  if (!session().getSessionProxy().empty())
    getSessionRequest_->post(session().getSessionProxy(), params);
  else
    getSessionRequest_->call(u"orbis.auth.getSession", params);
}

void OBLoginDialog::requestDidLoad(OBRequest& /*request*/, const Value& result) {
  // A value that is not a string counts as empty text, which the number conversions below read as
  // 0.
  auto text = [&](const char16_t* key) {
    const Value& v = result[Value(String(key))];
    return v.isString() ? v.string() : String();
  };
  // "uid" all 64 bits; "expires" whole: seconds since 1970 need more than a float's 24 bits.
  const std::string uidText = platform::toUtf8(text(u"uid"));
  const uint64_t uid = std::strtoull(uidText.c_str(), nullptr, 10);
  const std::string expiresText = platform::toUtf8(text(u"expires"));
  // As a float, 1234567890 would become 1234567936. Text without a number gives 0, which is passed
  // on as no expiry, and strtod also accepts words such as "inf" and "nan", hence the check that
  // follows.
  double expires = std::strtod(expiresText.c_str(), nullptr);
  if (!std::isfinite(expires)) expires = 0;  // no date to store: a session without expiry
  getSessionRequest_.reset();
  // Holds the session through both calls, even if the dialog should go away in the meantime.
  // begin() supplies the values before resume() is called.
  std::shared_ptr<OBSession> keep = sharedSession();
  keep->begin(uid, text(u"session_key"), text(u"secret"),
              expires != 0 ? std::optional<double>(expires) : std::nullopt);
  keep->resume();
  dismissWithSuccess(true, true);
}

void OBLoginDialog::requestDidFailWithError(OBRequest& /*request*/, const platform::Error& error) {
  getSessionRequest_.reset();
  dismissWithError(error, true);
}

void OBLoginDialog::dialogWillDisappear() {
  webView().stringByEvaluatingJavaScriptFromString(u"email.blur();");
  // A request still held here has not finished, because both request callbacks let go of theirs
  // before they dismiss the dialog.
  if (getSessionRequest_) getSessionRequest_->cancel();
}

// OBPermissionDialog

OBPermissionDialog::~OBPermissionDialog() {
  // Covers a dialog destroyed without a dismissal; zero means that no timer is pending.
  if (redirectTimer_) platform::RunLoop::main().cancelTimer(redirectTimer_);
}

void OBPermissionDialog::load() {
  // The two return addresses are compared letter for letter: "obconnect:success" by the check
  // below and "cancel", after the scheme, by the base class. They must change together with those
  // comparisons.
  loadURL(obWebURL(kOBPermissionPath), "GET",
          Dictionary{{u"display", Value(String(u"touch"))},
                     {u"api_key", Value(session().apiKey())},
                     {u"session_key", Value(session().sessionKey())},
                     {u"ext_perm", Value(permission_)},
                     {u"next", Value(String(u"obconnect:success"))},
                     {u"cancel", Value(String(u"obconnect:cancel"))}},
          {});
}

bool OBPermissionDialog::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& webView, platform::WebRequest& request,
    platform::WebViewNavigationType type) {
  // Offline access is granted through a fresh login: the prompt's success opens the login
  // page, once this navigation has been refused.
  if (permission_ == u"offline_access" && request.url.scheme() == kOBScheme &&
      request.url.absoluteString() == u"obconnect:success") {
    if (!redirectTimer_) {
      redirectTimer_ = platform::RunLoop::main().addTimer(
          kRedirectDelay, platform::whileAlive(this, [this] { redirectToLogin(); }));
    }
    return false;
  }
  return OBDialog::webViewShouldStartLoadWithRequestNavigationType(webView, request, type);
}

void OBPermissionDialog::redirectToLogin() {
  // The timer has fired, so its id is dropped; otherwise a later dismissal would cancel an id that
  // is no longer pending. The login dialog's load() is named explicitly because the virtual call
  // would load the permission prompt again.
  redirectTimer_ = 0;
  OBLoginDialog::load();
}

void OBPermissionDialog::dialogDidSucceed(const URL& url) {
  // For this permission the prompt's own success was caught by the navigation check, so what
  // arrives here comes from the login page and is searched for a token.
  if (permission_ == u"offline_access")
    OBLoginDialog::dialogDidSucceed(url);  // the login page's token
  else
    OBDialog::dialogDidSucceed(url);
}

void OBPermissionDialog::dialogWillDisappear() {
  // Without this, a redirect still pending could load the login page into a dialog that is fading
  // out. The exchange clears the id, so the destructor does not cancel it again.
  if (redirectTimer_) platform::RunLoop::main().cancelTimer(std::exchange(redirectTimer_, 0));
  OBLoginDialog::dialogWillDisappear();
}

// OBFeedDialog

String OBFeedDialog::feedInfo() const {
  // Only entries that are set appear, and a template id of 0 counts as not set. An id of 5 with
  // the body Hi gives {"template_id": 5,"body_general": "Hi"}; with nothing set the result is {}.
  std::vector<String> entries;
  if (templateBundleId_ != 0)
    entries.push_back(
        platform::format("\"template_id\": %lld", static_cast<long long>(templateBundleId_)));
  if (templateData_) entries.push_back(u"\"template_data\": " + *templateData_);
  if (bodyGeneral_) {
    // The body is plain text: written as a JSON string, so its quotes cannot end it early.
    const std::optional<String> quoted = SJJSON().stringWithFragment(Value(*bodyGeneral_));
    // If the body cannot be written as JSON, an empty string takes its place, which keeps the
    // object well formed.
    entries.push_back(u"\"body_general\": " + quoted.value_or(u"\"\""));
  }
  String joined;
  for (const String& entry : entries) {
    if (!joined.empty()) joined += u",";
    joined += entry;
  }
  return u"{" + joined + u"}";
}

void OBFeedDialog::load() {
  // Only "display" travels in the address; the session key and the story go in the multipart body.
  loadURL(obWebURL(kOBFeedPath), "POST", Dictionary{{u"display", Value(String(u"touch"))}},
          Dictionary{{u"api_key", Value(session().apiKey())},
                     {u"session_key", Value(session().sessionKey())},
                     {u"preview", Value(String(u"1"))},
                     {u"callback", Value(String(u"obconnect:success"))},
                     {u"cancel", Value(String(u"obconnect:cancel"))},
                     {u"feed_target_type", Value(String(u"self_feed"))},
                     {u"feed_info", Value(feedInfo())}});
}

// OBLoginButton

OBLoginButton::OBLoginButton(const platform::Rect& frame)
    : platform::Control(frame), imageView_(std::make_shared<platform::ImageView>()) {
  imageView_->setContentMode(platform::ContentMode::Center);
  addSubview(imageView_);
  setBackgroundColor(Color::clear());
  addAction([this](platform::Control&) { touchUpInside(); },
            platform::ControlEvents::TouchUpInside);
  // Registers with the shared session, if there is one, and chooses the image. It must come before
  // sizeToFit(), which measures that image when the frame given is empty.
  setSession(OBSession::session());
  if (frame.isEmpty()) sizeToFit();
}

OBLoginButton::~OBLoginButton() {
  // The session's list holds the button as a plain pointer, so the button takes itself off while
  // the session still exists.
  if (const std::shared_ptr<OBSession> session = session_.lock()) session->removeDelegate(this);
}

void OBLoginButton::setStyle(int style) {
  style_ = style;
  updateImage();
}

void OBLoginButton::setSession(OBSession* session) {
  // Leaves the old session before joining the new one, so setting the same session again leaves
  // the button registered once.
  if (const std::shared_ptr<OBSession> old = session_.lock()) old->removeDelegate(this);
  session_ = session ? session->weak_from_this() : std::weak_ptr<OBSession>();
  if (session) session->addDelegate(this);
  updateImage();
}

std::string OBLoginButton::imageName() const {
  const bool down = isHighlighted();
  const std::shared_ptr<OBSession> session = session_.lock();
  // A connected session decides the image whatever the style; the style matters only for logging
  // in. With no session, or one that has gone, the button shows the login image.
  if (session && session->isConnected())
    return down ? "OBConnect.bundle/images/logout_down.png" : "OBConnect.bundle/images/logout.png";
  if (style_ == 0)
    return down ? "OBConnect.bundle/images/login_down.png" : "OBConnect.bundle/images/login.png";
  if (style_ == 1)
    return down ? "OBConnect.bundle/images/login2_down.png" : "OBConnect.bundle/images/login2.png";
  return {};
}

void OBLoginButton::touchUpInside() {
  // The local shared pointer keeps the session alive through logout() and through the making of
  // the dialog.
  const std::shared_ptr<OBSession> session = session_.lock();
  if (!session) return;
  if (session->isConnected()) {
    session->logout();
    return;
  }
  // The local reference ends with this method, and from then on the window that show() added the
  // dialog to keeps it alive.
  auto dialog = std::make_shared<OBLoginDialog>(session);
  dialog->show();
}

void OBLoginButton::setHighlighted(bool highlighted) {
  // The base class goes first, because imageName() reads the highlighted state back through
  // isHighlighted().
  platform::Control::setHighlighted(highlighted);
  updateImage();
}

void OBLoginButton::sessionDidLogin(OBSession& /*session*/, uint64_t /*uid*/) {
  updateImage();
}

void OBLoginButton::sessionDidLogout(OBSession& /*session*/) {
  updateImage();
}

// The proposed size is ignored: the button is as large as its image, or zero without one.
platform::Size OBLoginButton::sizeThatFits(platform::Size /*size*/) const {
  const platform::ImagePtr& image = imageView_->image();
  return image ? image->size() : platform::Size{};
}

void OBLoginButton::layoutSubviews() {
  imageView_->setFrame(bounds());
}

void OBLoginButton::updateImage() {
  const std::string name = imageName();
  // The name without the folder: obImage looks in the Orbis resource folder.
  constexpr std::string_view kFolder = "OBConnect.bundle/images/";
  // "OBConnect.bundle/images/login.png" is passed on as "login.png"; with the folder left in, the
  // path would contain it twice. An empty name, from an unknown style, removes the image.
  imageView_->setImage(name.empty() ? nullptr : obImage(name.substr(kFolder.size()).c_str()));
  imageView_->setFrame(bounds());
  setNeedsDisplay();
}

}  // namespace ombrix
