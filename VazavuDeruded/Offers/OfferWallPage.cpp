/*
 * Opens an offer's web page or an application's details for a pressed row button, and runs the
 * status help. A row click takes the row's entry from the host, reports the click, then starts the
 * load and a timer; the timer's first tick slides the container in, and Back takes the views off.
 * The help has two steps: the "?" button stores its row in instruction_ and raises an alert, and
 * the answer reads that row to open mail or the store. makeViews must run before the first row
 * click, because the page's views are used without null checks.
 */
#include "VazavuDeruded/Offers/OfferWallPage.h"

#include <any>

#include "VazavuDeruded/Core/RUVLinkSource.h"
#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Offers/AppDetailsController.h"
#include "VazavuDeruded/Offers/RUVOfferScreens.h"
#include "VazavuDeruded/Skins/RUVSettings.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Application.h"

namespace ombrix {

using platform::Color;
using platform::Font;
using platform::IndexPath;
using platform::Rect;
using platform::String;

OfferWallPage::~OfferWallPage() {
  // The web view is shared and may outlive the page, while its delegate is a plain pointer to this
  // object, so the pointer is cleared here.
  if (myWebView_) myWebView_->setDelegate(nullptr);
}

void OfferWallPage::makeViews() {
  webPageView_ = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  blackBackGroundView_ = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  blackBackGroundView_->setBackgroundColor(Color::black());
  transparentView_ = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  transparentView_->setBackgroundColor(Color::clear());
  URLheaderView_ = RURIDAvirureverAvoZizu::initWithTitle(u"All Items", 0);
  webPageView_->addSubview(URLheaderView_);
}

// ---- The in-wall page

void OfferWallPage::myButtonAction(RUVGenericButtons& button) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Stored before the parameters are checked, so a Retry repeats the latest button pressed,
  // whatever it carries. shared_from_this needs the button to be owned by a shared_ptr.
  myButtonVal_ = std::static_pointer_cast<RUVGenericButtons>(button.shared_from_this());
  // The pointer form of any_cast gives null for parameters of another type instead of throwing;
  // such a button, or one without a row, opens nothing.
  const auto* params = std::any_cast<CustBtnParams>(&button.customParams());
  if (!params || !params->nsIndexPath) return;
  cellClickFunction(*params->nsIndexPath, params->advertiserAppId);
}

bool OfferWallPage::repeatLastAction() {
  if (!myButtonVal_) return false;
  // myButtonAction assigns myButtonVal_ again while it runs; the local copy keeps the button alive
  // throughout.
  auto button = myButtonVal_;
  myButtonAction(*button);
  return true;
}

void OfferWallPage::cellClickFunction(const IndexPath& indexPath, const String& advertiserAppId) {
  // The tag says that an earlier page has slid in. Its left bar button and web view are taken off
  // first, or they would stay in the container beside the new ones.
  if (webPageView_->tag() == kWebPageTag) {
    if (auto* left = URLheaderView_->viewWithTag(1)) left->removeFromSuperview();
    if (myWebView_) myWebView_->removeFromSuperview();
  }
  inWebViewLoad_ = false;
  platform::View& screen = host_.screen();
  // Outside tab 0 the row number is looked up in the applications list and the details view
  // replaces the web page: no web view, timer or click report is made on this path.
  if (host_.tabType() != 0) {
    const RUVOfferPtr app = host_.listEntry(OfferWallTab::kApps, indexPath.row);
    if (!app) return;
    auto details =
        AppDetailsController::initWithPublisherUserIdF(advertiserAppId, app->PublisherUserRecordID);
    offerWallStartSubBeacon(u"RUV Show Applications Detail");
    screen.addSubview(details);
    return;
  }
  const RUVOfferPtr entry = host_.listEntry(OfferWallTab::kOffers, indexPath.row);
  // A row past the end of the list stops here, before the current web view is dropped or a click
  // is reported.
  if (!entry) return;
  urlName_ = entry->offerName;
  ruvDropWebView(myWebView_);
  myWebView_ = std::make_shared<platform::WebView>(Rect{0, 46, 320, 440});
  myWebView_->setDelegate(this);
  myWebView_->setScalesPageToFit(true);
  myWebView_->setBackgroundColor(Color::clear());
  webPageView_->setFrame(Rect{0, 0, 320, 480});
  RUVShadow::sharedInstance().SubmitOfferClick(entry->cacheOfferId, entry->PublisherUserRecordID);
  // Ends a timer left from an earlier click. Without this its id would be overwritten below and it
  // could no longer be cancelled.
  stopCheckingProgress();
  // The callback uses this page, which the wall owns, so it also holds the wall.
  // checkActivityIndicator cancels the timer on its first run, which releases that hold.
  checkWebViewProgress_ = platform::RunLoop::main().addTimer(
      kPageTick, [this, keep = screen.shared_from_this()] { checkActivityIndicator(); }, kPageTick);
  // An address that does not parse skips only the load; the overlay, the bar and the slide-in
  // still follow.
  if (auto url = platform::URL::parse(entry->actionURL))
    myWebView_->loadRequest(platform::WebRequest(*url));
  screen.addSubview(transparentView_);
  addingMyWebView();
}

void OfferWallPage::addingMyWebView() {
  URLheaderView_->navBarTitle()->setTitle(urlName_);
  URLheaderView_->setNavBarLeftBtnWithTitle(u" Back ");
  URLheaderView_->addLeftButtonTarget(
      this, [this](platform::BarButtonItem&) { backAction(); },
      platform::ControlEvents::TouchUpInside);
  // A new button is made for each page, so the previous one leaves the bar first; otherwise they
  // would pile up on the same spot.
  if (backToGame_) backToGame_->removeFromSuperview();
  backToGame_ = std::make_shared<RUVGenericButtons>(Rect{10, 7, 66, 31});
  backToGame_->setBackgroundImage(RUVSettings::getBottomBtnON(), platform::ControlState::Normal);
  backToGame_->setBackgroundImage(RUVSettings::getBottomBtnON(),
                                  platform::ControlState::Highlighted);
  backToGame_->setTitle(u" Backsss", platform::ControlState::Normal);
  backToGame_->setTitle(u" Backsss", platform::ControlState::Highlighted);
  backToGame_->setFont(Font::boldSystemFont(14));
  backToGame_->addTarget(
      this, [this](platform::Control&) { backAction(); }, platform::ControlEvents::TouchUpInside);
  URLheaderView_->addSubview(backToGame_);
  animateRightToMid();
}

void OfferWallPage::animateRightToMid() {
  // Only attaches the web view to the container. The movement itself comes later, in
  // checkActivityIndicator.
  if (myWebView_) webPageView_->addSubview(myWebView_);
  // Untagged: the wall hands its Retry back (repeatLastAction); its Cancel takes the page away.
  if (!RUVUtil::connectedToNetwork())
    host_.showAlert(kRUVServiceAlertMessage, 0, u"Cancel", {u"Retry"});
}

void OfferWallPage::checkActivityIndicator() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::View& screen = host_.screen();
  // The timer's callback may hold the last reference to the wall, and cancelling it below drops
  // that reference. This one keeps the wall, and so this page, alive until the method returns.
  auto keep = screen.shared_from_this();
  Rect frame = webPageView_->frame();
  // The container is placed one screen width to the right, at x = 320, and then animated to x = 0
  // over 0.8 s. The animation captures its own copies of the view and the end frame.
  frame.origin.x = 320;
  webPageView_->setFrame(frame);
  frame.origin.x = 0;
  platform::View::animate(0.8, [page = webPageView_, frame] { page->setFrame(frame); });
  blackBackGroundView_->addSubview(webPageView_);
  // Added after the clear overlay, so the backdrop and the page inside it lie above it.
  screen.addSubview(blackBackGroundView_);
  // Tells the next cellClickFunction that there is an old page to clear away.
  webPageView_->setTag(kWebPageTag);
  stopCheckingProgress();
}

void OfferWallPage::stopCheckingProgress() {
  // Zero means that no timer is running, so this can be called at any time, and more than once.
  if (checkWebViewProgress_ == 0) return;
  // Cleared first: cancelling lets go of the wall the timer kept.
  const auto timer = checkWebViewProgress_;
  checkWebViewProgress_ = 0;
  platform::RunLoop::main().cancelTimer(timer);
}

void OfferWallPage::webViewDidFinishLoad(platform::WebView& /*webView*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  inWebViewLoad_ = true;
}

void OfferWallPage::backAction() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Keeps the wall, and with it this page, alive while the views are taken apart.
  auto keep = host_.screen().shared_from_this();
  if (auto* left = URLheaderView_->viewWithTag(1)) left->removeFromSuperview();
  ruvDropWebView(myWebView_);
  // The container, backdrop and overlay only leave their parents; the members still hold them for
  // the next row click. The container's tag is left as it is.
  webPageView_->removeFromSuperview();
  blackBackGroundView_->removeFromSuperview();
  transparentView_->removeFromSuperview();
}

void OfferWallPage::animateMidToLeft() {
  // The removal runs in a later turn of the main thread and is tied to the wall's life, since the
  // callback holds only a plain pointer to this page.
  platform::postToMainThread(
      platform::whileAlive(&host_.screen(), [this] { removeProgressView(); }));
}

void OfferWallPage::removeProgressView() {
  // With the tag back at 0, the next row click skips the clearing of an old page.
  webPageView_->setTag(0);
  webPageView_->removeFromSuperview();
}

void OfferWallPage::webPageLoad() {
  // Loads the web view's current request again; without a web view or a request nothing happens.
  if (myWebView_)
    if (auto request = myWebView_->request()) myWebView_->loadRequest(*request);
}

// ---- The status help

void OfferWallPage::questionMarkButtonAction(RUVGenericButtons& button) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto* params = std::any_cast<CustBtnParams>(&button.customParams());
  if (!params || !params->offerReturn) return;
  // Kept because the answer arrives later, in helpAnswer, with only a button index.
  instruction_ = params->offerReturn;
  if (instruction_->type == 0.0f) {
    const String message = platform::format(
        u"According to our records this offer has not yet been completed. If it has been more "
        u"than %@ please email %@. Include in this email any supporting documents or receipts "
        u"which can prove that you have completed the offer.",
        instruction_->timeDelay, instruction_->supportEmailAddress);
    // The flag is text and must be exactly "true". It decides what index 0 means in helpAnswer:
    // "Email" here, "OK" in the other alert.
    if (instruction_->canEmail == u"true")
      host_.showAlert(message, kTagHelp, String(), {u"Email", u"OK"});
    else
      host_.showAlert(message, kTagHelp, String(), {u"OK"});
  } else {
    host_.showAlert(
        u"According to our records you have not installed this application yet. You must run "
        u"this application while you are connected to the internet in order to receive credit "
        u"for the installation.",
        kTagHelp, String(), {u"App Store", u"OK"});
  }
}

namespace {
// Pads the value with "/" to 30 minus its length; a value that cannot be padded so stays whole.
String fitted(const String& value) {
  // An id of 10 characters has a target of 20 and gains 10 slashes. At 15 the target is 15 and
  // nothing is added; at 16 it is 14, so the value returns unchanged, which also keeps the
  // subtraction below from wrapping.
  const int32_t target = 30 - int32_t(value.size());
  if (target < int32_t(value.size())) return value;
  String out = value;
  out.append(size_t(target) - value.size(), u'/');
  return out;
}
}  // namespace

void OfferWallPage::helpAnswer(int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (buttonIndex != 0 || !instruction_) return;
  // For this kind of row the alert's first button is "App Store", so index 0 opens the link
  // whatever canEmail says.
  if (instruction_->type != 0.0f) {
    openAppStore(instruction_->actionURL);
    return;
  }
  // Only "Email" opens mail: an alert without it has "OK" at index 0.
  if (instruction_->canEmail != u"true") return;
  // Spaces as "%20", and whatever else of the server's texts cannot stand in a link escaped.
  const String id = instruction_->prizmoOfferID.isString()
                        ? instruction_->prizmoOfferID.string()
                        : instruction_->prizmoOfferID.description();
  // Each part is escaped before it is joined into the link, so an "&" in the id becomes "%26" and
  // cannot end the subject early.
  const String subject =
      platform::fromUtf8(platform::percentEscape(u"Reziza offer: " + id, "%#&+=?"));
  const String address =
      platform::fromUtf8(platform::percentEscape(instruction_->supportEmailAddress, "%#&+=?/"));
  // "___" marks a line break until the text has been escaped.
  String body = String(u"___////////////Begin Offer Status Info/////////////___") +
                u"////////////////////Do Not Erase///////////////////___";
  body =
      platform::format(u"%@//////////////SNUSERID:%@/////___", body, fitted(instruction_->sNUID));
  // The text so far goes in as an argument, not as the format, so a "%" in the user's id is not
  // read as a placeholder.
  body = platform::format(u"%@//////////////////////ID:%@////___", body,
                          fitted(instruction_->statusId));
  body += u"///////////End Offer Status Info///////////////";
  String escaped = platform::fromUtf8(platform::percentEscape(body, "%#&+=?"));
  // Done after escaping: a "%0A" put in earlier would have had its own "%" escaped and would show
  // as text.
  escaped = ruvReplaceAll(escaped, u"___", u"%0A");
  platform::Application::shared().openURL(
      platform::format(u"mailto://%@?subject=%@&body=%@", address, subject, escaped),
      vazavuLinkSource());
}

void OfferWallPage::openAppStore(const String& link) {
  appURL_ = RUVAppStoreLink::rewritten(link);
  platform::Application::shared().openURL(appURL_, vazavuLinkSource());
}

}  // namespace ombrix
