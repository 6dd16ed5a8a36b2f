/*
 * Fetches one ad over HTTP, shows the answer in the view itself and routes what the user taps.
 * getAd builds the address from the shared device values and the controller's dictionary, the task
 * callbacks gather the body in data_, and httpTaskDidFinish passes it to loadData, whose outcome
 * comes back through the view's own web view delegate methods. One ad request runs at a time,
 * since getAd cancels the last before it starts another. A tapped link goes through openURLRequest
 * to the browser or, for the custom scheme, reaches the delegate as text and is also requested in
 * the background.
 */
#include "analytics/Plexa/PlexaAdView.h"

#include <array>
#include <vector>

#include "analytics/Plexa/PlexaBrowser.h"
#include "analytics/Plexa/PlexaController.h"
#include "analytics/Plexa/PlexaLinkSource.h"
#include "analytics/Plexa/PlexaStrings.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/StringCase.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Window.h"

namespace ombrix {

using platform::String;

// Values every ad view asks with, made by the first view and let go with the last.
struct PlexaAdShared {
  // May be null; adRequestAddress then works from an empty dictionary.
  std::shared_ptr<PlexaController> controller;
  String deviceIdentifier;
  String model;          // URL-encoded
  String systemVersion;  // URL-encoded
  String locale;         // URL-encoded
};

namespace {

constexpr char16_t kPlexaCustomScheme[] = u"plexa://";

// The stored demographic key to the ad request's parameter.
constexpr std::array<std::pair<const char16_t*, const char16_t*>, 15> kPlexaAdDemographics{{
    {u"dbd", u"d"},
    {u"dec", u"e"},
    {u"den", u"r"},
    {u"dg", u"g"},
    {u"ddg", u"dg"},
    {u"dic", u"m"},
    {u"dms", u"x"},
    {u"dac", u"c"},
    {u"dci", u"ci"},
    {u"dco", u"co"},
    {u"ddc", u"dc"},
    {u"dmc", u"mc"},
    {u"dpo", u"z"},
    {u"drg", u"re"},
    {u"drl", u"j"},
}};

// The accessors copy the address in and out under the lock, so no reference to the guarded string
// gets out.
struct PlexaAdGlobals {
  platform::Mutex mutex;
  std::string serverURL GUARDED_BY(mutex) = "http://ads.plexa.invalid";
};

PlexaAdGlobals& plexaAdGlobals() {
  static PlexaAdGlobals globals;
  return globals;
}

// Main thread only, like the views.
std::weak_ptr<PlexaAdShared>& plexaAdSharedSlot() {
  // Weak, so the slot itself keeps nothing alive: the views' shared_ members are the owners.
  static std::weak_ptr<PlexaAdShared> slot;
  return slot;
}
int32_t plexaLivingAdViews = 0;

// Hands out the living values while some view holds them and builds them anew otherwise, so a
// changed locale is picked up only after the last view has gone. Model, version and locale are
// encoded once here because adRequestAddress pastes them straight into the query.
std::shared_ptr<PlexaAdShared> plexaTakeShared() {
  if (auto shared = plexaAdSharedSlot().lock()) return shared;
  auto shared = std::make_shared<PlexaAdShared>();
  shared->controller = PlexaController::getInstance();
  const platform::DeviceIdentity device = platform::DeviceIdentity::current();
  shared->deviceIdentifier = device.uniqueIdentifier;
  shared->model = PXCreateURLEncodedString(device.model);
  shared->systemVersion = PXCreateURLEncodedString(device.systemVersion);
  shared->locale = PXCreateURLEncodedString(platform::Locale::currentIdentifier());
  plexaAdSharedSlot() = shared;
  return shared;
}

// Points into the value, so the result is good only while that value lives; null for anything but
// a string.
const platform::String* plexaText(const platform::Value& value) {
  return value.isString() ? &value.string() : nullptr;
}

// Nobody listens to the answer of a clicked custom ad's request: the task only has to run.
class PlexaIgnoredAnswer final : public platform::HttpTaskDelegate {};
PlexaIgnoredAnswer plexaIgnoredAnswer;

}  // namespace

std::shared_ptr<PlexaAdView> PlexaAdView::create() {
  return create(platform::Rect());
}

std::shared_ptr<PlexaAdView> PlexaAdView::create(const platform::Rect& frame) {
  // The view must be owned by a shared_ptr from the start, because its callbacks call
  // shared_from_this.
  return std::shared_ptr<PlexaAdView>(new PlexaAdView(frame));
}

void PlexaAdView::setAdServerURL(std::string url) {
  auto& globals = plexaAdGlobals();
  platform::MutexLock lock(globals.mutex);
  globals.serverURL = std::move(url);
}

std::string PlexaAdView::adServerURL() {
  auto& globals = plexaAdGlobals();
  platform::MutexLock lock(globals.mutex);
  return globals.serverURL;
}

int32_t PlexaAdView::livingCount() {
  return plexaLivingAdViews;
}

// The base class's setDelegate is named in full because this class has a setDelegate of its own,
// for the ad delegate, which hides it. The view listens to its own page loads that way.
PlexaAdView::PlexaAdView(const platform::Rect& frame) : WebView(frame) {
  OMBRIX_CHECK_MAIN_THREAD();
  setLinkSource(plexaLinkSource());
  ++plexaLivingAdViews;
  shared_ = plexaTakeShared();
  setBackgroundColor(std::nullopt);
  setOpaque(false);
  // The SDKs' cookie jar already takes every cookie.
  WebView::setDelegate(this);
}

// Ends whatever could still call into the view: the timer, the page load, the ad request, the
// pings and the close observer. The base's delegate is this very object, so it is cleared before
// the base destructor runs.
PlexaAdView::~PlexaAdView() {
  --plexaLivingAdViews;
  stopTimer();
  WebView::stopLoading();
  stopRequest();
  pings_.clear();
  browserObserver_.reset();
  WebView::setDelegate(nullptr);
}

platform::String PlexaAdView::adRequestAddress() {
  const platform::Dictionary info =
      shared_->controller ? shared_->controller->infoDictionary() : platform::Dictionary();
  String address = platform::fromUtf8(adServerURL()) + u"/";
  // An ad code replaces both the application id and the size, which are then not sent.
  if (adCode_) {
    address += u"?a=" + *adCode_;
  } else {
    const platform::Value& environment = info.get(u"h");
    // A missing id leaves "i=" empty in the address; the parameter itself stays.
    const String* id =
        environment.isDictionary() ? plexaText(environment.dictionary().get(u"j")) : nullptr;
    address += u"?i=" + (id ? *id : String()) + u"&s=" + adSize_;
  }
  address += u"&p=iphone&v=" + String(PlexaController::kSdkVersion) + u"&u=" +
             shared_->deviceIdentifier + u"&dt=" + shared_->model + u"&sv=" +
             shared_->systemVersion + u"&l=" + shared_->locale;

  const platform::Value& session = info.get(u"a");
  if (session.isDictionary()) {
    const String* latitude = plexaText(session.dictionary().get(u"d"));
    const String* longitude = plexaText(session.dictionary().get(u"e"));
    // The literal text "null" counts as no position. Both halves are needed: "52.5" and "13.4"
    // give "&ll=52.5,13.4", while one alone adds nothing.
    if (latitude && longitude && *latitude != u"null" && *longitude != u"null")
      address += u"&ll=" + *latitude + u"," + *longitude;
  }
  if (adDelegate_) {
    if (const auto keywords = adDelegate_->keywords()) {
      // Text that encodes to nothing adds no parameter, unlike the empty id above.
      if (String encoded = PXCreateURLEncodedString(*keywords); !encoded.empty())
        address += u"&k=" + encoded;
    }
    if (const auto query = adDelegate_->query()) {
      if (String encoded = PXCreateURLEncodedString(*query); !encoded.empty())
        address += u"&q=" + encoded;
    }
  }
  if (const platform::Value& demographics = info.get(u"9"); demographics.isDictionary()) {
    for (const auto& [key, value] : demographics.dictionary()) {
      // Entries that are not text, or whose key is not in the table, are skipped silently. A
      // stored "dg" with the value "m" becomes "&g=m".
      if (!key.isString() || !value.isString()) continue;
      for (const auto& [stored, parameter] : kPlexaAdDemographics) {
        if (key.string() == stored) {
          address += u"&" + String(parameter) + u"=" + PXCreateURLEncodedString(value.string());
          break;
        }
      }
    }
  }
  return address;
}

void PlexaAdView::getAd() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = plexaSource().allowance();
  request.url = platform::toUtf8(adRequestAddress());
  request.headers.set("Accept-Encoding", "gzip,deflate");
  request.acceptGzip = true;
  // The old page load and request are stopped before the buffers are reset and the new task
  // starts, so bytes of an earlier answer can't mix with the next one.
  WebView::stopLoading();
  stopRequest();
  if (!http_) http_ = std::make_unique<platform::HttpClient>(platform::RunLoop::current());
  response_ = {};
  data_.clear();
  task_ = http_->start(std::move(request), *this);
}

// Takes the refresh timer down as well, so no further ad is asked for until getAd or
// setRefreshTime is called. refreshTime_ keeps its old value.
void PlexaAdView::cancelAd() {
  OMBRIX_CHECK_MAIN_THREAD();
  stopTimer();
  WebView::stopLoading();
  stopRequest();
}

void PlexaAdView::setRefreshTime(double seconds) {
  OMBRIX_CHECK_MAIN_THREAD();
  stopTimer();
  refreshTime_ = seconds;
  // The negated test lets NaN end here too, along with 0 and negative values. A request already
  // running is left alone.
  if (!(seconds > 0)) return;
  // The first ad is asked for at once, because the timer waits a full period: with 30 the requests
  // go out at 0, 30, 60 seconds and so on.
  getAd();
  adTimer_ = platform::RunLoop::current().addTimer(
      seconds, platform::whileAlive(this, [this] { getAd(); }), seconds);
}

void PlexaAdView::stopTimer() {
  if (adTimer_) platform::RunLoop::current().cancelTimer(adTimer_);
  // 0 stands for no timer, which makes a second call harmless.
  adTimer_ = 0;
}

// Also makes isRequesting() false and drops a half-read body.
void PlexaAdView::stopRequest() {
  if (task_) task_->cancel();
  task_.reset();
  data_.clear();
}

// Reports one failure through two delegate calls, the plain one first and then the one that
// carries the error.
void PlexaAdView::failAd(int32_t code, std::optional<platform::Error> underlying) {
  auto keep = shared_from_this();  // the delegate may let go of the view
  const platform::Error error(
      kPXAdsErrorDomain, code, u"The Plexa ad could not be loaded.",
      underlying ? std::make_shared<const platform::Error>(std::move(*underlying)) : nullptr);
  if (adDelegate_) adDelegate_->adViewDidFailLoad(*this);
  // Tested again because the first call may have cleared the delegate.
  if (adDelegate_) adDelegate_->adViewDidFailLoadWithError(*this, error);
}

void PlexaAdView::httpTaskDidReceiveResponse(platform::HttpTask& /*task*/,
                                             const platform::HttpResponse& response) {
  response_ = response;
  data_.clear();
  // Only a 200 goes on to gather a body. A 404 is reported as -503, and a 251 as the number its
  // header carries.
  if (response.status == 200) return;
  const int32_t code = response.status == kSuballocationStatus
                           ? plexaIntValue(platform::fromUtf8(
                                 response.headers.get("X-Plexa-Suballocation").value_or("")))
                           : kErrorStatus;
  // Stopped before the delegate hears of it: a getAd made from the callback would otherwise have
  // its new task cancelled here.
  stopRequest();
  failAd(code, std::nullopt);
}

void PlexaAdView::httpTaskDidReceiveData(platform::HttpTask& /*task*/,
                                         std::span<const uint8_t> bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
}

void PlexaAdView::httpTaskDidFinish(platform::HttpTask& /*task*/) {
  // The answer is shown as what it is: a page, or a picture.
  const platform::Data body = std::move(data_);
  // Relative links in the ad resolve against the address the response carries.
  const std::optional<platform::URL> base = platform::URL::parse(platform::fromUtf8(response_.url));
  task_.reset();
  data_.clear();
  // An answer that names no type is taken as a page.
  loadData(body, response_.mimeType.empty() ? std::string("text/html") : response_.mimeType,
           response_.textEncoding, base);
}

void PlexaAdView::httpTaskDidFail(platform::HttpTask& /*task*/, const platform::HttpError& error) {
  // Cleared first, so that a getAd from the failure callback keeps the task it starts.
  task_.reset();
  data_.clear();
  failAd(kErrorFailed, error.toError());
}

void PlexaAdView::webViewDidFinishLoad(platform::WebView& /*webView*/) {
  // A page can finish in parts; the ad is reported and the script asked only once nothing is left
  // loading.
  if (isLoading()) return;
  auto keep = shared_from_this();
  if (adDelegate_) adDelegate_->adViewDidFinishLoad(*this);
  const String address = stringByEvaluatingJavaScriptFromString(u"shouldOpen()");
  if (address.size() < kShouldOpenMinimumLength) return;
  if (const auto url = platform::URL::parse(address)) openURLRequest(platform::WebRequest(*url));
}

void PlexaAdView::webViewDidFailLoadWithError(platform::WebView& /*webView*/,
                                              const std::optional<platform::Error>& error) {
  failAd(kErrorFailed, error);
}

bool PlexaAdView::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& /*webView*/, platform::WebRequest& request,
    platform::WebViewNavigationType type) {
  // Only tapped links are diverted. Other loads, the ad's own among them, go on in the view, while
  // both paths below return false so that a tap can't replace the ad.
  if (type != platform::WebViewNavigationType::LinkClicked) return true;
  const String raw = request.url.absoluteString();
  const String address = PXCreateURLDecodedString(raw).value_or(raw);
  const size_t at = platform::upperCase(address).find(platform::upperCase(kPlexaCustomScheme));
  if (at == String::npos) {
    openURLRequest(request);
    return false;
  }
  auto keep = shared_from_this();
  if (adDelegate_) {
    adDelegate_->adViewDidTouchCustomAdWithString(
        *this, address.substr(at + std::char_traits<char16_t>::length(kPlexaCustomScheme)));
  }
  if (!http_) http_ = std::make_unique<platform::HttpClient>(platform::RunLoop::current());
  // Ended pings are swept out when the next one is sent, so the list doesn't grow with every tap.
  std::erase_if(pings_, [](const auto& ping) {
    return ping->state() != platform::HttpTask::State::kRunning;
  });
  platform::HttpRequest ping = request.httpRequest(platform::CookieJar::kSdk);
  ping.source = plexaSource().allowance();
  pings_.push_back(http_->start(std::move(ping), plexaIgnoredAnswer));
  return false;
}

void PlexaAdView::openURLRequest(const platform::WebRequest& request) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto keep = shared_from_this();
  // The browser adds itself to the key window, so the ad's own window is made key first for the
  // browser to come up over the ad.
  if (platform::Window* own = window()) own->makeKeyWindow();
  if (adDelegate_ && !adDelegate_->adViewShouldTouchThrough(*this)) return;
  auto browser = PlexaBrowser::sharedBrowser();
  // Registered before the browser opens and only for that browser's notification. Assigning
  // replaces an earlier registration, so a second tap leads to one close report rather than two.
  browserObserver_ = platform::ObserverRegistration(
      platform::NotificationCenter::defaultCenter(), kPlexaBrowserCloseNotification,
      platform::whileAlive(this, [this](const platform::Notification&) { browserViewClosed(); }),
      browser.get());
  browser->openRequest(request);
}

void PlexaAdView::browserViewClosed() {
  // One opening gives one report, so the registration ends with the first close.
  browserObserver_.reset();
  auto keep = shared_from_this();
  if (adDelegate_) adDelegate_->adViewDidFinishTouchThrough(*this);
}

std::shared_ptr<MDBannerXLAdView> MDBannerXLAdView::create() {
  auto view = std::shared_ptr<MDBannerXLAdView>(new MDBannerXLAdView(platform::Rect()));
  // The size goes into the ad request as "s"; the view itself keeps an empty frame until it is
  // given one.
  view->setAdSize(kSize);
  return view;
}

std::shared_ptr<MDBannerXLAdView> MDBannerXLAdView::create(const platform::Rect& frame) {
  auto view = std::shared_ptr<MDBannerXLAdView>(
      new MDBannerXLAdView(platform::Rect(frame.origin.x, frame.origin.y, kWidth, kHeight)));
  view->setAdSize(kSize);
  return view;
}

std::shared_ptr<IABRectangleMAdView> IABRectangleMAdView::create() {
  auto view = std::shared_ptr<IABRectangleMAdView>(new IABRectangleMAdView(platform::Rect()));
  view->setAdSize(kSize);
  return view;
}

std::shared_ptr<IABRectangleMAdView> IABRectangleMAdView::create(const platform::Rect& frame) {
  // Only the frame's origin counts: (10, 20, 100, 100) becomes (10, 20, 300, 250).
  auto view = std::shared_ptr<IABRectangleMAdView>(
      new IABRectangleMAdView(platform::Rect(frame.origin.x, frame.origin.y, kWidth, kHeight)));
  view->setAdSize(kSize);
  return view;
}

}  // namespace ombrix
