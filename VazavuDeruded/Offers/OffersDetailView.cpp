/*
 * Lays out one offer as a scrolling column of centred text blocks with three buttons under it, and
 * runs the web page in which the offer is completed. fillView has to come first, with the mode
 * already set, because it stores the offer and creates the containers, headers and spinner that
 * the later steps use. forCompleteButtonAction opens a new web view and starts a poll; the web
 * view's callbacks turn the spinner on and off, and checkActivityIndicator takes a still spinner
 * as the end of loading. lastRequest_ carries a page that failed over to the next opening. Timers
 * hold the panel through self(), so it must be owned by a shared_ptr.
 */
#include "VazavuDeruded/Offers/OffersDetailView.h"

#include <algorithm>

#include "VazavuDeruded/Core/RUVLinkSource.h"
#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/GenericViews/customUI/PanelLabel.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericButtons.h"
#include "VazavuDeruded/Offers/RUVOfferScreens.h"
#include "VazavuDeruded/Skins/RUVSettings.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Window.h"

namespace ombrix {

using platform::Color;
using platform::Font;
using platform::Rect;
using platform::String;

namespace {

// Red is the highest byte and alpha the lowest, so the default text colour 255 (0x000000FF) gives
// red, green and blue 0 with alpha 1: opaque black.
Color packedColor(uint32_t value) {
  return Color::rgb(float((value >> 24) & 0xFF) / 255, float((value >> 16) & 0xFF) / 255,
                    float((value >> 8) & 0xFF) / 255, float(value & 0xFF) / 255);
}

// Without a facade the result is empty, which callers treat as "no item name": the wording then
// follows the mode and the offer's own currency.
std::optional<String> facadeItemName() {
  const auto* facade = VazavuDeruded::sharedVazavuDeruded();
  return facade ? facade->getOffersItemName() : std::optional<String>();
}

bool isHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A "%" that starts no escape is written as one, so the mail escaper's decoding keeps it.
String strayPercentEscaped(platform::StringView text) {
  String out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the "%", so one in the last two positions counts as
    // stray: "50%" becomes "50%25", while "%41" stays as it is.
    const bool escape =
        text[i] == u'%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]);
    if (text[i] == u'%' && !escape)
      out += u"%25";
    else
      out += text[i];
  }
  return out;
}

// Makes a text fit for the mailto link's fields: "50% off" becomes "50%25%20off".
String mailPart(platform::StringView text) {
  return ruvReplaceAll(strayPercentEscaped(text), u" ", u"%20");
}

// For the ways on that leave the app: both the detail and the tab beacon end here, while
// backtoGameAction ends the detail one alone.
void endDetailBeacons() {
  if (auto* facade = VazavuDeruded::sharedVazavuDeruded()) {
    facade->endSubBeaconWithName(u"RUV Show Offers Detail");
    facade->endSubBeaconWithName(u"RUV Show Offers Tab");
  }
}

}  // namespace

// Sets only the link source and the background; the subviews stay null until fillView is given an
// offer.
OffersDetailView::OffersDetailView(const Rect& frame) : platform::View(frame) {
  setLinkSource(vazavuLinkSource());
  setBackgroundColor(Color::white());
}

// The web view and the alerts may be held elsewhere and outlive the panel, so their pointers back
// to it are cleared. An alert whose delegate is by now another object is left alone.
OffersDetailView::~OffersDetailView() {
  if (myWebView_) myWebView_->setDelegate(nullptr);
  for (const auto& weak : alerts_)
    if (auto alert = weak.lock(); alert && alert->delegate() == this) alert->setDelegate(nullptr);
}

// Valid only once a shared_ptr owns the panel, so not from the constructor. Methods keep the
// result in a local when a step in them could drop the last other reference.
std::shared_ptr<OffersDetailView> OffersDetailView::self() {
  return std::static_pointer_cast<OffersDetailView>(shared_from_this());
}

String OffersDetailView::earnText(const RUVOfferReturnClass& offer, int32_t mode,
                                  const std::optional<String>& itemName) {
  // An item name wins over the mode, and neither amount nor currency is then printed. Otherwise
  // mode 1 leaves the amount out, and other modes print all three: amount "50", currency "Coins"
  // and delay "today" give "Earn your 50 Coins today".
  if (itemName) return platform::format(u"Earn your %@ %@", *itemName, offer.timeDelay);
  if (mode == 1)
    return platform::format(u"Earn your %@ %@ %@", String(), offer.currency, offer.timeDelay);
  return platform::format(u"Earn your %@ %@ %@", offer.amount, offer.currency, offer.timeDelay);
}

String OffersDetailView::mailLink(const RUVOfferReturnClass& offer, int32_t mode,
                                  const std::optional<String>& itemName) {
  const String earn = mailPart(earnText(offer, mode, itemName));
  const String subject = RUVUtil::escapeUnrequiredChracterForEmailBody(mailPart(offer.offerName));
  const String address = mailPart(offer.emailURL);
  const String link = ruvReplaceAll(
      ruvReplaceAll(u"<a href='URLString'>myURL</a>", u"URLString", address), u"myURL", address);
  const String instructions = mailPart(RUVUtil::removeUnRequiredHTMLTags(offer.instructions));
  // The "__" marks become "%0A" line breaks below, so the mail reads, line by line: earn text,
  // offer name, link, instructions, earn text again.
  String body = platform::format(u"%@__%@__%@__%@__%@", earn, subject, link, instructions, earn);
  body = RUVUtil::escapeUnrequiredChracterForEmailBody(ruvReplaceAll(body, u"__", u"%0A"));
  return platform::format(u"mailto:?subject=%@&body=%@", subject, body);
}

// A null offer leaves the panel unbuilt. The mode is read here, for the amount label and the earn
// line, so a later setOffersViewMode does not change what is already laid out.
void OffersDetailView::fillView(RUVOfferPtr offer) {
  offersData_ = std::move(offer);
  if (!offersData_) return;
  const RUVOfferReturnClass& data = *offersData_;
  webPageView_ = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  myWebView_.reset();
  auto background = std::make_shared<platform::ImageView>(Rect{0, 44, 320, 434});
  background->setImage(RUVSettings::getOfferDetailBg());
  background->setUserInteractionEnabled(true);
  addSubview(background);
  URLheaderView_ = RURIDAvirureverAvoZizu::initWithTitle(u"Detail", 0);
  webPageView_->addSubview(URLheaderView_);
  progressIndicatorForWeb_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::White);
  const auto spinner = progressIndicatorForWeb_->frame().size;
  // Centres the spinner in the 44 point bar: one 20 points high gets y = 12.
  progressIndicatorForWeb_->setFrame(
      Rect{300, (44 - spinner.height) / 2, spinner.width, spinner.height});
  headerView_ = RURIDAvirureverAvoZizu::initWithTitle(u"Detail", 0);
  headerView_->setNavBarLeftBtnWithTitle(u" Back ");
  headerView_->addLeftButtonTarget(
      this, [this](platform::BarButtonItem&) { backtoGameAction(); },
      platform::ControlEvents::TouchUpInside);
  blackBackGroundView_ = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  blackBackGroundView_->setBackgroundColor(Color::black());
  transparentView_ = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  transparentView_->setBackgroundColor(Color::clear());
  addSubview(headerView_);
  content_ = std::make_shared<platform::View>(Rect{0, 0, 320, 434});

  const Color textColor = packedColor(detailTextColor_);
  const std::optional<String> itemName = facadeItemName();
  blockTops_.clear();
  // A block lower than 80 points is given 80, its text centred in it.
  auto block = [&](const String& text, platform::FontPtr font, const Color& color, float top,
                   bool fitFirst) {
    // Adds one wrapped text at `top`, notes that top in blockTops_, and returns the height the
    // next block must clear.
    auto label = PanelLabel::initAutoFitLabelWithWrappedText(text, 300, font, 10, top);
    label->setBackgroundColor(Color::clear());
    label->setTextColor(color);
    label->setNumberOfLines(0);
    label->setTextAlignment(platform::TextAlignment::Center);
    if (fitFirst) label->updateLabelSize();
    const float height = label->getHeight();
    if (height < 80) {
      Rect frame = label->frame();
      label->setFrame(Rect{frame.origin.x, frame.origin.y, 300, 80});
    }
    content_->addSubview(label);
    blockTops_.push_back(top);
    // Heights are cut to whole points so that the tops below stay whole: 95.6 counts as 95, and 40
    // counts as the minimum of 80.
    return float(int32_t(std::max(height, 80.0f)));
  };
  // `top` runs down the column. With a title of 80, a description of 120, and instructions and
  // earn line of 80 each, the tops are 4, 81, 201, 221 and 301, and the buttons start at 301 + 80
  // - 5 = 376.
  float top = 4;
  const float titleHeight =
      block(data.offerName, Font::boldSystemFont(16), Color::black(), top, true);
  top = float(int32_t(1 + titleHeight));
  const float descriptionHeight = block(RUVUtil::removeUnRequiredHTMLTags(data.description),
                                        Font::systemFont(13), Color::black(), top, false);
  top = float(int32_t(top + descriptionHeight));
  // This row is not made by `block`, so its top is noted by hand; otherwise blockTops_ would lack
  // its third entry and the later ones would shift.
  blockTops_.push_back(top);
  // The amount and currency row.
  auto amount = std::make_shared<PanelLabel>(Rect{40, top, 80, 20});
  auto currency = std::make_shared<PanelLabel>(Rect{0, top, 150, 20});
  for (const auto& label : {amount, currency}) {
    label->setFont(Font::boldSystemFont(18));
    label->setBackgroundColor(Color::clear());
    label->setTextColor(textColor);
    label->setTextAlignment(platform::TextAlignment::Center);
  }
  amount->setText(RUVUtil::formatString(ruvIntValue(data.amount)));
  amount->updateLabelWidth();
  currency->setFrame(Rect{amount->getWidth() + 40, top, 150, 20});
  currency->setText(data.currency);
  currency->updateLabelWidth();
  // Both labels are first shrunk to their text, then centred as a pair: widths 40 and 60 put the
  // amount at (320 - 100) / 2 = 110 and the currency at 150.
  const float amountX = float(int32_t((320 - (amount->getWidth() + currency->getWidth())) / 2));
  amount->setFrame(Rect{amountX, top, amount->getWidth(), amount->frame().size.height});
  currency->setFrame(Rect{float(int32_t(amountX + amount->getWidth())), top, currency->getWidth(),
                          currency->frame().size.height});
  content_->addSubview(currency);
  // In modes 0 and 1 this agrees with earnText, which prints the amount under the same condition.
  // The currency keeps its place beside the amount even when the amount is not added.
  if (offersViewMode_ == 0 && !itemName) content_->addSubview(amount);
  top = float(int32_t(top + 20));
  const float instructionsHeight = block(RUVUtil::removeUnRequiredHTMLTags(data.instructions),
                                         Font::systemFont(11), textColor, top, false);
  top = float(int32_t(top + instructionsHeight));
  const float earnHeight =
      block(earnText(data, offersViewMode_, itemName), Font::systemFont(11), textColor, top, false);
  const float y = float(int32_t(top + earnHeight - 5));

  struct ButtonSpec {
    Rect frame;
    float fontSize;
    const char16_t* title;
    void (OffersDetailView::*action)();
  };
  // 23.5 is cut to 23, the left edge of the wide button. The second small button starts at 23 +
  // 135 + 8 = 166 and ends at 301, level with the wide one's right edge (23 + 278).
  const float smallX = float(int32_t(160 - 135 - 1.5));
  const ButtonSpec buttons[] = {
      {Rect{23, y, 278, 40}, 15, u"Complete Offer", &OffersDetailView::forCompleteButtonAction},
      {Rect{smallX, y + 45, 135, 40}, 13, u"Open in Safari",
       &OffersDetailView::forSafariButtonAction},
      {Rect{smallX + 135 + 8, y + 45, 135, 40}, 13, u"Email Link",
       &OffersDetailView::forEmailButtonAction},
  };
  const auto wide = RUVUtil::primaryThemeColorGradientButtonImage(40, 278);
  const auto small = RUVUtil::primaryThemeColorGradientButtonImage(40, 135);
  for (const ButtonSpec& spec : buttons) {
    auto button = std::make_shared<RUVGenericButtons>(spec.frame);
    button->setBackgroundImage(spec.frame.size.width > 200 ? wide : small);
    button->setFont(Font::boldSystemFont(spec.fontSize));
    button->setTitle(spec.title);
    // Copied because `spec` refers into a local array that is gone by the time the button is
    // pressed.
    auto action = spec.action;
    button->addTarget(
        this, [this, action](platform::Control&) { (this->*action)(); },
        platform::ControlEvents::TouchUpInside);
    content_->addSubview(button);
  }
  contentScrollView_ = std::make_shared<platform::ScrollView>(Rect{0, 44, 320, 434});
  // The lower buttons end at y + 45 + 40, which leaves 4 points under them.
  contentScrollView_->setContentSize({320, y + 89});
  contentScrollView_->setBounces(false);
  contentScrollView_->addSubview(content_);
  addSubview(contentScrollView_);
}

void OffersDetailView::forSafariButtonAction() {
  endDetailBeacons();
  if (offersData_)
    platform::Application::shared().openURL(offersData_->actionURL, vazavuLinkSource());
}

void OffersDetailView::forEmailButtonAction() {
  endDetailBeacons();
  if (offersData_)
    platform::Application::shared().openURL(
        mailLink(*offersData_, offersViewMode_, facadeItemName()), vazavuLinkSource());
}

// Zero means no timer is set, so calling this twice does no harm. The id is cleared before the
// cancel because the timer's closure holds the panel, and letting go of it may destroy the panel;
// no member is touched afterwards.
void OffersDetailView::stopPoll() {
  if (checkWebViewProgress_ == 0) return;
  const auto timer = checkWebViewProgress_;
  checkWebViewProgress_ = 0;
  platform::RunLoop::main().cancelTimer(timer);
}

// Opens the offer's page, either afresh or, when lastRequest_ is set, as a second try. Each call
// starts with a new web view and a new poll, dropping the previous ones.
void OffersDetailView::forCompleteButtonAction() {
  if (!offersData_) return;
  auto keep = self();
  InternetNotAvailable_ = false;
  urlName_ = offersData_->offerName;
  ruvDropWebView(myWebView_);
  myWebView_ = std::make_shared<platform::WebView>(Rect{0, 44, 320, 440});
  myWebView_->setDelegate(this);
  myWebView_->setScalesPageToFit(true);
  myWebView_->setBackgroundColor(Color::clear());
  webPageView_->setFrame(Rect{0, 0, 320, 480});
  stopPoll();
  // Repeats every 2 s and holds the panel, which therefore lives at least until stopPoll is
  // called.
  checkWebViewProgress_ = platform::RunLoop::main().addTimer(
      kPollSeconds, [keep] { keep->checkActivityIndicator(); }, kPollSeconds);
  addSubview(transparentView_);
  addingMyWebView();
  // A first opening loads the action URL and slides the black backdrop in from x = 320 over 0.8 s.
  // A second try loads the remembered URL with the backdrop already in place, and clears it so
  // that the opening after that is a first one again.
  if (!lastRequest_) {
    if (auto url = platform::URL::parse(offersData_->actionURL))
      myWebView_->loadRequest(platform::WebRequest(*url));
    blackBackGroundView_->setFrame(Rect{320, 0, 320, 480});
    platform::View::animate(0.8, [black = blackBackGroundView_] {
      black->setFrame(Rect{0, 0, 320, 480});
    });
  } else {
    myWebView_->loadRequest(platform::WebRequest(*lastRequest_));
    lastRequest_.reset();
    blackBackGroundView_->setFrame(Rect{0, 0, 320, 480});
  }
  blackBackGroundView_->addSubview(webPageView_);
  addSubview(blackBackGroundView_);
  // checkActivityIndicator reads a still spinner as a finished page, so it has to be turning
  // before the first check. The posted call is skipped if the panel has gone by then.
  platform::postToMainThread(platform::whileAlive(this, [this] {
    if (progressIndicatorForWeb_) progressIndicatorForWeb_->startAnimating();
  }));
}

// Dresses the page's header for the current offer. It relies on forCompleteButtonAction having set
// urlName_ and myWebView_ just before.
void OffersDetailView::addingMyWebView() {
  URLheaderView_->navBarTitle()->setTitle(urlName_);
  URLheaderView_->setNavBarLeftBtnWithTitle(u" Back ");
  auto item = std::make_shared<platform::BarButtonItem>();
  item->setCustomView(progressIndicatorForWeb_);
  URLheaderView_->setNavBarRightBtn(item);
  URLheaderView_->addLeftButtonTarget(
      this, [this](platform::BarButtonItem&) { backAction(); },
      platform::ControlEvents::TouchUpInside);
  animateRightToMid();
}

// Only attaches the current web view to its page; the slide itself is done by
// forCompleteButtonAction.
void OffersDetailView::animateRightToMid() {
  if (myWebView_) webPageView_->addSubview(myWebView_);
}

// The poll's step: while the spinner turns it does nothing. A page that finishes after 3 s passes
// the check at 2 s and has its click submitted at 4 s. Stopping the poll first makes that one
// report per opening.
void OffersDetailView::checkActivityIndicator() {
  if (progressIndicatorForWeb_ && progressIndicatorForWeb_->isAnimating()) return;
  // stopPoll drops the timer's hold on the panel, and offersData_ is still read after it.
  auto keep = self();
  stopPoll();
  if (offersData_)
    RUVShadow::sharedInstance().SubmitOfferClick(offersData_->cacheOfferId,
                                                 offersData_->PublisherUserRecordID);
}

void OffersDetailView::webViewDidStartLoad(platform::WebView& /*webView*/) {
  // A further load, such as a redirect begun before the next check, sets the spinner turning again
  // and so puts the click report off.
  progressIndicatorForWeb_->startAnimating();
}

void OffersDetailView::webViewDidFinishLoad(platform::WebView& /*webView*/) {
  progressIndicatorForWeb_->stopAnimating();
  inWebViewLoad_ = true;
}

void OffersDetailView::webViewDidFailLoadWithError(platform::WebView& webView,
                                                   const std::optional<platform::Error>& error) {
  // Only a lost connection, recognised by its exact description, leads to the alert. A null
  // myWebView_ means the page has already been closed, so nothing is offered for it.
  if (!error || error->localizedDescription() != kNoConnection || !myWebView_) return;
  RUVLog::logWithLevel(4, "offers detail view:Failed with Error");
  // Remembers the page that failed. After "Cancel" the next "Complete Offer" loads it without the
  // slide; "Retry" puts the action URL in its place.
  if (auto request = webView.request())
    lastRequest_ = request->url;
  else if (offersData_)
    lastRequest_ = platform::URL::parse(offersData_->actionURL);
  InternetNotAvailable_ = true;
  auto alert = std::make_shared<platform::AlertView>(String(), kRUVServiceAlertMessage, this,
                                                     u"Cancel", std::vector<String>{u"Retry"});
  // The list is weak, so it does not keep alerts alive; it lets the destructor find those still
  // open. Ended ones are dropped here so it does not grow with each failure.
  std::erase_if(alerts_, [](const auto& weak) { return weak.expired(); });
  alerts_.push_back(alert);
  alert->show();
  progressIndicatorForWeb_->stopAnimating();
  transparentView_->removeFromSuperview();
}

void OffersDetailView::alertViewClickedButtonAtIndex(platform::AlertView& /*alert*/,
                                                     int32_t buttonIndex) {
  auto keep = self();
  // Index 1 is "Retry" and 0 is "Cancel". Retry fills lastRequest_ before reopening, which makes
  // forCompleteButtonAction skip the slide.
  if (buttonIndex == 1) {
    if (offersData_) lastRequest_ = platform::URL::parse(offersData_->actionURL);
    backAction();
    forCompleteButtonAction();
  } else if (buttonIndex == 0) {
    progressIndicatorForWeb_->stopAnimating();
    backAction();
    InternetNotAvailable_ = true;
  }
}

// Takes the web page down to show the offer's details again. The containers leave the screen but
// stay in their members, so the next opening can add them back; only the web view is dropped.
void OffersDetailView::backAction() {
  auto keep = self();
  ruvDropWebView(myWebView_);
  webPageView_->removeFromSuperview();
  blackBackGroundView_->removeFromSuperview();
  progressIndicatorForWeb_->stopAnimating();
  transparentView_->removeFromSuperview();
  animateMidToLeft();
}

void OffersDetailView::animateMidToLeft() {
  // Outside store-item mode the user simply returns to the details, so there is nothing to hand
  // over.
  if (offersViewMode_ != 1) return;
  // The present store stops observing thumb images before the notification below asks for its
  // removal, and only then is a new store put on the first window.
  if (auto store = VazavuDeruded::GetVirtualGoodsView())
    platform::NotificationCenter::defaultCenter().removeObserver(
        store.get(), u"RUV Thumb Image Recieved", nullptr);
  platform::NotificationCenter::defaultCenter().postNotification(kRemoveVirtualGoodsView);
  if (auto* facade = VazavuDeruded::sharedVazavuDeruded()) {
    auto store = facade->GetVirtualGoodsWithTab(1);
    const auto windows = platform::Application::shared().windows();
    if (store && !windows.empty()) windows.front()->addSubview(store);
  }
  auto keep = self();
  // The wall is asked to go a second later, once the new store has been added. This happens even
  // without a facade or a window, and the timer holds the panel until then.
  platform::RunLoop::main().addTimer(1.0, [keep] { keep->removeOffersView(); });
}

// Only posts the request; nothing is removed by this method itself.
void OffersDetailView::removeOffersView() {
  platform::NotificationCenter::defaultCenter().postNotification(u"RUV_REMOVE_OFFERS_VIEW");
}

// The header's "Back". Cancelling the poll ends its hold on the panel and means no click is
// submitted afterwards.
void OffersDetailView::backtoGameAction() {
  auto keep = self();
  ruvDropWebView(myWebView_);
  stopPoll();
  if (auto* facade = VazavuDeruded::sharedVazavuDeruded())
    facade->endSubBeaconWithName(u"RUV Show Offers Detail");
  RUVUtil::animateRUVView(*this, 7, 0.5f);
  // The delay equals the animation's 0.5 s, so the panel leaves its superview as the animation
  // ends; the timer keeps it alive meanwhile.
  platform::RunLoop::main().addTimer(0.5, [keep] { keep->removeView(); });
}

void OffersDetailView::removeView() {
  removeFromSuperview();
}

}  // namespace ombrix
