/*
 * Shows web pages over the key window in one shared view with a toolbar, and borrows the status
 * bar and the accelerometer while it is up. openRequest saves their settings and adds the view,
 * close gives them back, and isVisible_ pairs the two. Each load first passes the should-start
 * method, which rewrites video addresses, sends certain addresses to the system, or lets the page
 * load under a link grant. That grant is released when the load finishes or fails, when an address
 * goes to the system, or on close.
 */
#include "analytics/Plexa/PlexaBrowser.h"

#include "analytics/Plexa/PlexaLinkSource.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringCase.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace ombrix {
namespace {

using platform::BarButtonItem;
using platform::BarButtonSystemItem;
using platform::String;

// The hosts sit beside the instance, not in it, so they can be set before the browser exists.
struct PlexaBrowserState {
  std::shared_ptr<PlexaBrowserView> instance;
  PlexaBrowserView::LinkHosts hosts;
};

PlexaBrowserState& plexaBrowserState() {
  static PlexaBrowserState state;
  return state;
}

constexpr char16_t kPlexaVideoScheme[] = u"video://";

bool plexaStartsWithIgnoringCase(platform::StringView text, platform::StringView prefix) {
  return text.size() >= prefix.size() &&
         platform::caseInsensitiveCompare(text.substr(0, prefix.size()), prefix) == 0;
}

// Whether `part` stands in the address no later than the browser's limit, ignoring case.
bool plexaContainsEarly(const String& upperAddress, platform::StringView part) {
  // An empty text would be found at position 0 of every address, so a host that is not set has to
  // match nothing.
  if (part.empty()) return false;
  const size_t at = upperAddress.find(platform::upperCase(part));
  return at != String::npos && at <= PlexaBrowserView::kLinkHostLastPosition;
}

// The empty braces leave the item without an action: it only takes up room. The width matters for
// the fixed kind.
std::shared_ptr<BarButtonItem> plexaSpace(BarButtonSystemItem kind, float width = 0) {
  auto item = BarButtonItem::createWithSystemItem(kind, {});
  item->setWidth(width);
  return item;
}

}  // namespace

std::shared_ptr<PlexaBrowserView> PlexaBrowserView::getInstance() {
  OMBRIX_CHECK_MAIN_THREAD();
  auto& state = plexaBrowserState();
  // The state owns the view, so it outlives each showing and keeps its web view between them.
  if (!state.instance) state.instance.reset(new PlexaBrowserView());
  return state.instance;
}

void PlexaBrowserView::resetForTesting() {
  auto& state = plexaBrowserState();
  // The window holds a reference of its own while the browser is shown, so clearing the state
  // alone would leave the view on screen.
  if (state.instance) state.instance->removeFromSuperview();
  state = PlexaBrowserState();
}

void PlexaBrowserView::setLinkHosts(LinkHosts hosts) {
  plexaBrowserState().hosts = std::move(hosts);
}

PlexaBrowserView::LinkHosts PlexaBrowserView::linkHosts() {
  return plexaBrowserState().hosts;
}

// The 320 by 480 frame is only a starting size. The page takes the height above the toolbar and
// stretches both ways, while the bar keeps its height and stays at the bottom through its flexible
// top margin.
PlexaBrowserView::PlexaBrowserView() : View(platform::Rect(0, 0, 320, 480)) {
  setLinkSource(plexaLinkSource());
  // The SDKs' cookie jar already takes every cookie.
  setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                      platform::Autoresizing::FlexibleHeight);
  const platform::Rect frame = bounds();
  const float barHeight = platform::Toolbar::kHeight;

  webView_ = std::make_shared<platform::WebView>(
      platform::Rect(0, 0, frame.size.width, frame.size.height - barHeight));
  webView_->setBackgroundColor(platform::Color::white());
  webView_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                                platform::Autoresizing::FlexibleHeight);
  webView_->setDelegate(this);
  addSubview(webView_);

  toolbar_ = std::make_shared<platform::Toolbar>(
      platform::Rect(0, frame.size.height - barHeight, frame.size.width, barHeight));
  toolbar_->setBarStyle(platform::BarStyle::Black);
  toolbar_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                                platform::Autoresizing::FlexibleTopMargin);
  activityIndicator_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::White);
  activityIndicator_->setHidesWhenStopped(true);
  // The items act on the shared view, which outlives them.
  toolbar_->setItems({
      plexaSpace(BarButtonSystemItem::FixedSpace, 20),
      BarButtonItem::create(u"\u25C0", platform::BarButtonItemStyle::Plain,
                            [this](BarButtonItem&) { webView_->goBack(); }),
      plexaSpace(BarButtonSystemItem::FlexibleSpace),
      BarButtonItem::create(u"\u25B6", platform::BarButtonItemStyle::Plain,
                            [this](BarButtonItem&) { webView_->goForward(); }),
      plexaSpace(BarButtonSystemItem::FlexibleSpace),
      BarButtonItem::createWithCustomView(activityIndicator_),
      plexaSpace(BarButtonSystemItem::FlexibleSpace),
      BarButtonItem::createWithSystemItem(BarButtonSystemItem::Stop,
                                          [this](BarButtonItem&) { close(); }),
      plexaSpace(BarButtonSystemItem::FixedSpace, 20),
  });
  addSubview(toolbar_);
}

// Takes this object out of the places that would call it. The accelerometer is cleared only if it
// still names this view, so a delegate set by someone else stays.
PlexaBrowserView::~PlexaBrowserView() {
  webView_->setDelegate(nullptr);
  auto& accelerometer = platform::Accelerometer::shared();
  if (accelerometer.delegate().get() == static_cast<platform::AccelerometerDelegate*>(this))
    accelerometer.setDelegate({});
}

// The view is the sender, which lets an ad view observe this browser alone.
void PlexaBrowserView::post(const char16_t* name) {
  platform::NotificationCenter::defaultCenter().postNotification(name, shared_from_this());
}

void PlexaBrowserView::openRequest(const platform::WebRequest& request) {
  OMBRIX_CHECK_MAIN_THREAD();
  webView_->loadRequest(request);
  // What the previous page answered no longer counts; the new page is asked when it has finished
  // loading.
  shouldAccelerate_ = false;
  // A request made while the browser is up only changes the page. Saving the settings again would
  // record the browser's own values as the ones to restore.
  if (isVisible_) return;

  auto& application = platform::Application::shared();
  wasStatusBarHidden_ = application.isStatusBarHidden();
  if (!wasStatusBarHidden_) application.setStatusBarHidden(true, true);
  auto& accelerometer = platform::Accelerometer::shared();
  accelerometerUpdateInterval_ = accelerometer.updateInterval();
  accelerometerDelegate_ = accelerometer.delegate();
  accelerometer.setUpdateInterval(kAccelerometerInterval);
  // This pointer shares ownership with the view but points at its accelerometer part, so the count
  // stays that of the one object.
  accelerometer.setDelegate(std::shared_ptr<platform::AccelerometerDelegate>(
      std::static_pointer_cast<PlexaBrowserView>(shared_from_this()), this));

  platform::Window* window = application.keyWindow();
  platform::View::beginAnimations();
  platform::View::setAnimationDuration(kTransitionDuration);
  if (window) {
    platform::Transition curl;
    curl.type = platform::kTransitionCurlDown;
    curl.duration = kTransitionDuration;
    window->layer().addAnimation(curl);
    window->addSubview(shared_from_this());
  }
  platform::View::commitAnimations();
  post(kPlexaBrowserOpenNotification);
  isVisible_ = true;
}

void PlexaBrowserView::close() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Released ahead of the visibility test, so a grant doesn't outlast close() even when the
  // browser is not up.
  clickThrough_.release();
  // Closing a browser that is not on screen would hand back settings it never took.
  if (!isVisible_) return;
  // Another window may have become key since the opening. Making the browser's own window key
  // again lets the closing curl run where the view is.
  if (platform::Window* own = window()) own->makeKeyWindow();
  auto& application = platform::Application::shared();
  platform::Window* window = application.keyWindow();
  auto self = shared_from_this();  // the window lets go of the view below

  platform::View::beginAnimations();
  platform::View::setAnimationDuration(kTransitionDuration);
  if (window) {
    platform::Transition curl;
    curl.type = platform::kTransitionCurlUp;
    curl.duration = kTransitionDuration;
    window->layer().addAnimation(curl);
  }
  // A status bar that was already hidden before the opening stays hidden.
  if (!wasStatusBarHidden_) application.setStatusBarHidden(false, true);
  auto& accelerometer = platform::Accelerometer::shared();
  accelerometer.setUpdateInterval(accelerometerUpdateInterval_);
  accelerometer.setDelegate(accelerometerDelegate_);
  // Dropped once it is handed back, so nothing stale is left for the next opening.
  accelerometerDelegate_.reset();
  removeFromSuperview();
  platform::View::commitAnimations();

  // The view lives on after closing, so a blank page takes the old one's place and its scripts
  // don't run on unseen. The fixed text parses, which is why the result is used without a test.
  webView_->loadRequest(platform::WebRequest(*platform::URL::parse(u"about:blank")));
  post(kPlexaBrowserCloseNotification);
  isVisible_ = false;
}

bool PlexaBrowserView::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& webView, platform::WebRequest& request,
    platform::WebViewNavigationType /*type*/) {
  const String address = request.url.absoluteString();
  if (plexaStartsWithIgnoringCase(address, kPlexaVideoScheme)) {
    const String http =
        u"http://" + address.substr(std::char_traits<char16_t>::length(kPlexaVideoScheme));
    if (auto url = platform::URL::parse(http)) webView.loadRequest(platform::WebRequest(*url));
    return false;
  }
  const String upper = platform::upperCase(address);
  // Has to be a named copy: linkHosts() returns by value, and the string views in the loop point
  // into it.
  const LinkHosts hosts = linkHosts();
  for (platform::StringView part :
       {platform::StringView(hosts.store), platform::StringView(hosts.maps),
        platform::StringView(hosts.video), platform::StringView(u"mailto:")}) {
    // The match must come early, so a host that only appears deep in a query string doesn't send
    // the page out of the browser. The system gets the address in its own case, not the upper-case
    // copy.
    if (plexaContainsEarly(upper, part)) {
      platform::Application::shared().openURL(address, plexaLinkSource());
      clickThrough_.release();
      return false;
    }
  }
  // Holds nothing for a load the page starts with no fresh tap.
  if (!clickThrough_.holds())
    clickThrough_ = platform::Application::shared().holdLinkGrant(plexaLinkSource());
  return true;
}

void PlexaBrowserView::webViewDidStartLoad(platform::WebView& /*webView*/) {
  activityIndicator_->startAnimating();
}

void PlexaBrowserView::webViewDidFinishLoad(platform::WebView& webView) {
  // One part of the page may finish while others still load; the grant and the indicator last
  // until the final one.
  if (webView.isLoading()) return;
  clickThrough_.release();
  activityIndicator_->stopAnimating();
  const String answer = webView.stringByEvaluatingJavaScriptFromString(u"shouldAccelerate()");
  // Only "true", in any case, turns the readings on; an empty or other answer leaves them off.
  shouldAccelerate_ = platform::caseInsensitiveCompare(answer, u"true") == 0;
}

// Ends the load as a finish does, but the page is not asked anything, so shouldAccelerate_ keeps
// its value.
void PlexaBrowserView::webViewDidFailLoadWithError(platform::WebView& /*webView*/,
                                                   const std::optional<platform::Error>& /*e*/) {
  clickThrough_.release();
  activityIndicator_->stopAnimating();
}

void PlexaBrowserView::accelerometerDidAccelerate(platform::Accelerometer& /*accelerometer*/,
                                                  const platform::Acceleration& a) {
  // Readings arrive the whole time the browser is up, so this test keeps them from pages that
  // didn't ask. For a page that did, 0.5, -1 and 0 run as "didAccelerate(0.500000, -1.000000,
  // 0.000000)".
  if (!shouldAccelerate_) return;
  webView_->stringByEvaluatingJavaScriptFromString(
      platform::format("didAccelerate(%f, %f, %f)", a.x, a.y, a.z));
}

}  // namespace ombrix
