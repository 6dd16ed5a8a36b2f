/*
 * Runs a Zorvo ad request as a chain of main-thread callbacks. A web view yields the user agent,
 * the XML request sent with it fills a ZorvoAdsModel, the model's image link is fetched next, and
 * the bytes become a banner with a button over it. The chain ends in fail() or succeed(), which
 * report to the adapter view through a weak pointer; the adapter passes the result to its host and
 * lets go of it. The server host is one setting shared by all fetchers.
 */
#include "Ads/ZorvoAds.h"

#include "Ads/AdLinkSources.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/Utility/UtilXML/RUVParser.h"
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace ombrix {

namespace {

using platform::Dictionary;
using platform::String;
using platform::Value;

// Holds the one host value behind serverHost() and setServerHost(). Being a local static it is
// built on first use, and callers get a reference, so an assignment through it changes the address
// of requests built afterwards.
String& zorvoServerHostSlot() {
  static String host = ZorvoAdsFetcher::kDefaultServerHost;
  return host;
}

// The child element as a dictionary: the first of repeated ones; null when missing or text.
const Dictionary* zorvoChild(const Dictionary& parent, const char16_t* name) {
  const Value& value = parent.get(Value(name));
  if (value.isDictionary()) return &value.dictionary();
  if (value.isArray()) {
    for (const Value& item : value.arrayValue())
      if (item.isDictionary()) return &item.dictionary();
  }
  return nullptr;
}

// Accepts a null parent so that it can be wrapped around zorvoChild() without a check in between;
// a missing element then reads as empty text.
String zorvoText(const Dictionary* parent, const char16_t* name) {
  return parent ? RUVUtil::getXMLRootStrValueWithDict(*parent, name) : String();
}

// Store links are opened outside the application, under the host the device knows for them.
bool zorvoPageLinkRule(platform::WebRequest& request) {
  String link = request.url.absoluteString();
  static constexpr platform::StringView kStore = u"itunes";
  if (link.find(kStore) == String::npos) return true;
  // Each occurrence is replaced in a copy of the address, so the request keeps its own. Both words
  // are six characters long, which is why the search resumes at + 6, just behind the word put in.
  for (size_t at = link.find(kStore); at != String::npos; at = link.find(kStore, at + 6))
    link.replace(at, kStore.size(), u"phobos");
  platform::Application::shared().openURL(link, zorvoLinkSource());
  return true;
}

}  // namespace

// ---- Model

ZorvoAdsModel ZorvoAdsModel::initWithInfo(const Dictionary& response) {
  RUVLog::logWithLevel(4, "Recieved Zorvo's XML data response now populating the properties");
  ZorvoAdsModel model;
  model.userId = zorvoText(zorvoChild(response, u"user"), u"id");
  if (const Dictionary* ads = zorvoChild(response, u"ads")) {
    // Only the first ad is read, which fits the adcount of 1 sent by bindings(). If ads or ad is
    // missing, the four texts stay empty, and processZorvoXMLResponse() treats the empty image
    // link as a failure.
    if (const Dictionary* ad = zorvoChild(*ads, u"ad")) {
      model.adId = zorvoText(ad, u"id");
      model.adImgLink = zorvoText(ad, u"link");
      model.adType = zorvoText(ad, u"type");
      model.adClickLink = zorvoText(zorvoChild(*ad, u"action"), u"target");
    }
  }
  RUVLog::logWithLevel(4, "Zorvo Image URL =%@ ", model.adImgLink);
  RUVLog::logWithLevel(4, "Zorvo Ad Type =%@ ", model.adType);
  RUVLog::logWithLevel(4, "Zorvo Click URL =%@ ", model.adClickLink);
  return model;
}

// ---- Fetcher

std::shared_ptr<ZorvoAdsFetcher> ZorvoAdsFetcher::create() {
  // The constructor is private, so std::make_shared cannot reach it and the object is made with
  // new. Ownership by a shared_ptr is required because later steps call shared_from_this().
  return std::shared_ptr<ZorvoAdsFetcher>(new ZorvoAdsFetcher());
}

ZorvoAdsFetcher::ZorvoAdsFetcher()
    : page_(RUVAdLandingPage::create(kPageTitle, &zorvoPageLinkRule, zorvoLinkSource())) {}

ZorvoAdsFetcher::~ZorvoAdsFetcher() {
  RUVLog::logWithLevel(4, "Deallocating Zorvo Fetcher Object");
  // The web view holds a plain pointer to this object as its delegate; clearing it keeps a web
  // view that outlives the fetcher from calling into freed memory.
  if (wv_) wv_->setDelegate(nullptr);
}

String ZorvoAdsFetcher::serverHost() {
  return zorvoServerHostSlot();
}

void ZorvoAdsFetcher::setServerHost(String host) {
  zorvoServerHostSlot() = std::move(host);
}

String ZorvoAdsFetcher::baseURL() {
  return u"http://" + serverHost() + kRequestPath;
}

bool ZorvoAdsFetcher::startZorvoAdRequestWithXMLData() {
  OMBRIX_CHECK_MAIN_THREAD();
  wv_ = std::make_shared<platform::WebView>(platform::Rect{40, 40, 320, 200});
  // The delegate has to be set before the load starts, because the user agent is read in the
  // delegate call that the load triggers. Keeping the web view in wv_ holds it alive until then
  // and lets that call recognise it.
  wv_->setDelegate(this);
  wv_->loadRequest(platform::WebRequest(*platform::URL::parse(kUserAgentProbeURL)));
  return false;
}

bool ZorvoAdsFetcher::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& webView, platform::WebRequest& request,
    platform::WebViewNavigationType /*type*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (&webView != wv_.get()) return true;
  userAgent_ = platform::fromUtf8(request.headers.get("User-Agent").value_or(""));
  fetchZorvoAdInternal();
  return false;
}

Dictionary ZorvoAdsFetcher::bindings() const {
  Dictionary params;
  auto controller = controller_.lock();
  std::shared_ptr<RUVAdNetwork> network = controller && controller->adController()
                                              ? controller->adController()->getCurrentAdNetwork()
                                              : nullptr;
  // Both identifiers come from the host's current network, reached through pointers that may be
  // null. Without a network the request still goes out, just lacking adspace and pub.
  if (network && network->hasAdNetworkGameID1)
    params.set(Value(u"adspace"), Value(network->AdNetworkGameID1));
  if (network && network->hasAdNetworkGameID2)
    params.set(Value(u"pub"), Value(network->AdNetworkGameID2));
  params.set(Value(u"beacon"), Value(u"true"));
  params.set(Value(u"format"), Value(u"IMG"));
  params.set(Value(u"position"), Value(u"top"));
  params.set(Value(u"adcount"), Value(u"1"));
  String user = platform::UserDefaults::standardUserDefaults().stringForKey(kUserIdKey);
  if (user.empty()) user = u"0";
  params.set(Value(u"user"), Value(user));
  params.set(Value(u"response"), Value(u"XML"));
  // These repeat kBannerHeight and kBannerWidth as text; a change to the banner size has to be
  // made in both places.
  params.set(Value(u"height"), Value(u"55"));
  params.set(Value(u"width"), Value(u"320"));
  return params;
}

void ZorvoAdsFetcher::fetchZorvoAdInternal() {
  RUVLog::logWithLevel(4, "Zorvo: Going to fetch Zorvo Ads XML Data");
  auto fetcher = VDGWebServiceFetcher::create();
  fetcher->setRequestTimeout(kXMLTimeout);
  fetcher->setBaseURL(baseURL());
  fetcher->setBindings(bindings());
  // whileAlive() drops the answer if the fetcher has been destroyed meanwhile, so the captured
  // this is not used after its end.
  fetcher->fetchAsynchronouslyWithCompletionInvocation(
      platform::whileAlive(
          this, [this](VDGWebServiceFetcher& finished) { processZorvoXMLResponse(finished); }),
      userAgent_);
}

std::optional<Dictionary> ZorvoAdsFetcher::parseReturnObject(const VDGWebServiceFetcher& fetcher) {
  return RUV_WSCentralObj::parseReturnObject(fetcher);
}

void ZorvoAdsFetcher::processZorvoXMLResponse(VDGWebServiceFetcher& fetcher) {
  OMBRIX_CHECK_MAIN_THREAD();
  // fail() can make the host release the adapter, and with it this fetcher. The extra reference
  // keeps the object alive until the method returns.
  const auto keep = shared_from_this();
  RUVLog::logWithLevel(4, "Zorvo Process XML response Called");
  const std::optional<Dictionary> tree = parseReturnObject(fetcher);
  if (!tree) {
    RUVLog::logWithLevel(3,
                         "%s: %d; %s; ZORVO FAILED: No data received while attempting to fetch "
                         "the data from the server",
                         __FILE__, __LINE__, "processZorvoXMLResponse");
    fail();
    return;
  }
  RUVLog::logWithLevel(4,
                       "Zorvo Process XML Reponse :Success: Data Received Now check for Elements");
  RUVLog::logWithLevel(4, "Zorvo Returned Data %@ ", Value(*tree).description());
  // A missing or textual response element becomes an empty dictionary. It has no error entry, so
  // the code goes on, finds no image link in the model and fails there.
  const Value& responseValue = tree->get(Value(u"response"));
  const Dictionary response =
      responseValue.isDictionary() ? responseValue.dictionary() : Dictionary();
  if (const Value& error = response.get(Value(u"error"))) {
    const Dictionary* details = error.isDictionary() ? &error.dictionary() : nullptr;
    RUVLog::logWithLevel(4, "Zorvo XML Response: ERROR: error Response Received");
    RUVLog::logWithLevel(4, "ZORVO FAILED: ErrorCode: %@  Desc: %@", zorvoText(details, u"code"),
                         zorvoText(details, u"desc"));
    fail();
    return;
  }
  zorvoAdModelObj_ = ZorvoAdsModel::initWithInfo(response);
  // An answer without an id must not overwrite the one saved earlier. Saving comes before the
  // image check, so the id is kept even when this ad has no image link.
  if (!zorvoAdModelObj_->userId.empty())
    platform::UserDefaults::standardUserDefaults().setObject(Value(zorvoAdModelObj_->userId),
                                                             kUserIdKey);
  // Nothing to fetch: the fetcher would refuse the empty address and never answer.
  if (zorvoAdModelObj_->adImgLink.empty()) {
    RUVLog::logWithLevel(4, "ZORVO FAILED: no image link");
    fail();
    return;
  }
  fetchZorvoActualAd();
}

bool ZorvoAdsFetcher::fetchZorvoActualAd() {
  RUVLog::logWithLevel(4, "Going to fetch Zorvo Ads");
  auto fetcher = VDGWebServiceFetcher::create();
  fetcher->setRequestTimeout(kImageTimeout);
  fetcher->setBaseURL(zorvoAdModelObj_ ? zorvoAdModelObj_->adImgLink : String());
  fetcher->fetchAsynchronouslyWithCompletionInvocation(
      platform::whileAlive(
          this, [this](VDGWebServiceFetcher& finished) { processActualAdResponse(finished); }),
      userAgent_);
  return false;
}

void ZorvoAdsFetcher::processActualAdResponse(VDGWebServiceFetcher& fetcher) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto keep = shared_from_this();
  RUVLog::logWithLevel(4, "SIMPLE Start Processing response of ZorvoAds Request");
  if (fetcher.hasError()) {
    RUVLog::logWithLevel(3, "ZorvoAdsFetcher:: processResponse Error =%@",
                         fetcher.error()->localizedDescription());
    RUVLog::logWithLevel(4, "ZORVO FAILED:");
    fail();
    return;
  }
  if (parseZorvoActualAdResponse(fetcher.data())) {
    RUVLog::logWithLevel(4, "ZORVO SUCESS: NOtification sent");
    succeed();
  } else {
    RUVLog::logWithLevel(4, "ZORVO FAILED: Error in Parsing");
    fail();
  }
}

bool ZorvoAdsFetcher::parseZorvoActualAdResponse(const std::optional<platform::Data>& data) {
  RUVLog::logWithLevel(4, "Zorvo Actual Ad Response called");
  if (!data || data->empty()) return false;
  const platform::Rect frame{0, 0, kBannerWidth, kBannerHeight};
  auto banner = std::make_shared<platform::View>(frame);
  // A tap on it opens the landing page, whose load may go on to the store.
  banner->setLinkSource(zorvoLinkSource());
  banner->setUserInteractionEnabled(true);
  auto imageView = std::make_shared<platform::ImageView>(frame);
  imageView->setUserInteractionEnabled(true);
  imageView->setImage(platform::Image::decode(*data));  // no image: an empty image view
  banner->addSubview(imageView);
  auto button = platform::Button::create(platform::ButtonType::Custom);
  button->setFrame(frame);
  // The clear button spans the whole banner and is brought to the front, so a tap anywhere on the
  // image lands on it.
  button->setBackgroundColor(platform::Color::clear());
  // The banner is also handed out through zorvoAdView() and may outlive the fetcher; whileAlive()
  // turns a tap after that into nothing.
  button->addTarget(
      this, platform::whileAlive(this, [this](platform::Control&) { linkBtnClickAction(); }),
      platform::ControlEvents::TouchUpInside);
  banner->addSubview(button);
  banner->bringSubviewToFront(button.get());
  zorvoAdView_ = std::move(banner);
  return true;
}

void ZorvoAdsFetcher::fail() {
  // The first result wins: whichever of fail() and succeed() runs first sets the flag, before the
  // controller is called, so a nested or later call returns here. If the adapter is already gone,
  // nobody is told.
  if (answered_) return;
  answered_ = true;
  if (auto controller = controller_.lock()) controller->adFailureAction();
}

void ZorvoAdsFetcher::succeed() {
  if (answered_) return;
  answered_ = true;
  if (auto controller = controller_.lock()) controller->adSuccessAction();
}

void ZorvoAdsFetcher::linkBtnClickAction() {
  OMBRIX_CHECK_MAIN_THREAD();
  RUVLog::logWithLevel(4, "Link button clicked");
  // An ad without a click link is still shown, but tapping it does nothing.
  if (!zorvoAdModelObj_ || zorvoAdModelObj_->adClickLink.empty()) return;
  RUVLog::logWithLevel(4, "Clicked URL = %@", zorvoAdModelObj_->adClickLink);
  if (zorvoAdView_) ShowAdDetailedWebView(*zorvoAdView_, zorvoAdModelObj_->adClickLink);
}

void ZorvoAdsFetcher::ShowAdDetailedWebView(platform::View& /*view*/, const String& link) {
  OMBRIX_CHECK_MAIN_THREAD();
  page_->ShowAdDetailedWebView(link, shared_from_this());
}

void ZorvoAdsFetcher::backtoGameAction() {
  OMBRIX_CHECK_MAIN_THREAD();
  page_->backtoGameAction();
}

// ---- Adapter view

std::shared_ptr<ZorvoAdViewController> ZorvoAdViewController::initWithController(
    std::shared_ptr<RUVAdAdapterHost> controller) {
  auto adapter = std::make_shared<ZorvoAdViewController>();
  adapter->addObservers();
  // The host has to be in place before the request starts, since an answer that found none would
  // be lost.
  adapter->adController_ = std::move(controller);
  adapter->zorvoAdsFetcherObj_ = ZorvoAdsFetcher::create();
  // The fetcher keeps a weak reference; a strong one would form a cycle, as the adapter owns the
  // fetcher. shared_from_this() works only once make_shared has finished, so this cannot move into
  // the constructor.
  adapter->zorvoAdsFetcherObj_->setController(
      std::static_pointer_cast<ZorvoAdViewController>(adapter->shared_from_this()));
  adapter->zorvoAdsFetcherObj_->startZorvoAdRequestWithXMLData();
  return adapter;
}

ZorvoAdViewController::ZorvoAdViewController() {
  setLinkSource(zorvoLinkSource());
}

ZorvoAdViewController::~ZorvoAdViewController() {
  removeObservers();
}

void ZorvoAdViewController::addObservers() {
  RUVLog::logWithLevel(4, "Listening ZORVO Notifications");
}

void ZorvoAdViewController::removeObservers() {
  RUVLog::logWithLevel(4, "Removing ZORVO Notifications");
}

void ZorvoAdViewController::adSuccessAction() {
  OMBRIX_CHECK_MAIN_THREAD();
  RUVLog::logWithLevel(4, "ZORVO ADS CONTROLLER: SUCCESS ACTION");
  removeObservers();
  const auto self = std::static_pointer_cast<ZorvoAdViewController>(shared_from_this());
  std::shared_ptr<platform::View> banner = zorvoAdsFetcherObj_->zorvoAdView();
  setUserInteractionEnabled(true);
  if (banner) {
    banner->setUserInteractionEnabled(true);
    setFrame(banner->frame());
    addSubview(banner);
  }
  // The host is moved into a local first: that ends the adapter's hold on it, keeps it alive
  // during the call, and leaves nothing to notify if this method runs again.
  std::shared_ptr<RUVAdAdapterHost> controller = std::move(adController_);
  adController_.reset();
  if (controller) controller->zorvoAdReady(self);
}

void ZorvoAdViewController::adFailureAction() {
  OMBRIX_CHECK_MAIN_THREAD();
  RUVLog::logWithLevel(4, "ZORVO ADS CONTROLLER: FAILED ACTION");
  const auto self = shared_from_this();  // the controller may let go of the adapter
  std::shared_ptr<RUVAdAdapterHost> controller = std::move(adController_);
  adController_.reset();
  if (controller) controller->loadNextAdInLine();
}

}  // namespace ombrix
