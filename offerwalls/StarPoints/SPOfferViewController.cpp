/*
 * Shows a single StarPoints offer and lets the user complete it in a web page inside the app, open
 * it in the browser or mail its link. The detail controller keeps its own copy of the offer,
 * builds its labels and buttons in loadView, and passes the offer's url to a web page controller
 * that it presents modally. That page loads the url as the last step of its own loadView, and from
 * then on the web view's delegate calls drive its toolbar and spinner. In both controllers the
 * outlets are null until loadView has run, so their accessors must not be called earlier.
 */
#include "offerwalls/StarPoints/SPOfferViewController.h"

#include "offerwalls/StarPoints/SPLinkSource.h"
#include "offerwalls/StarPoints/SPTableViewController.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace ombrix {

using platform::BarButtonItem;
using platform::BarButtonSystemItem;
using platform::Rect;
using platform::String;

namespace {

std::shared_ptr<platform::Label> spLabel(const Rect& frame, platform::FontPtr font, int32_t lines) {
  auto label = std::make_shared<platform::Label>(frame);
  label->setFont(std::move(font));
  label->setNumberOfLines(lines);
  label->setBackgroundColor(std::nullopt);
  return label;
}

std::shared_ptr<platform::Button> spButton(const Rect& frame, const char16_t* title,
                                           std::function<void()> action) {
  auto button = platform::Button::create(platform::ButtonType::RoundedRect);
  button->setFrame(frame);
  button->setTitle(title);
  // The control that sent the event is dropped here, so callers pass an action without arguments.
  button->addAction([action = std::move(action)](platform::Control&) { action(); },
                    platform::ControlEvents::TouchUpInside);
  return button;
}

// Escaped for a mailto address: the text's UTF-8, with what never stands raw in a URL, '%', and
// what would end the value early ('&', ';', '#'): an offer's link keeps its query in the body.
String spMailEscape(const String& text) {
  // A `&` in an offer's link becomes `%26`, so the mail program does not take what follows for
  // another field. A `%26` already in the link becomes `%2526`, and decoding it once gives the
  // link back unchanged.
  return platform::fromUtf8(platform::percentEscape(text, "%&;#"));
}

// A presented page in a navigation controller whose bar looks like `like`'s.
void spPresentPage(platform::ViewController& from, const String& url) {
  auto page = std::make_shared<SPOfferWebViewController>(url);
  auto navigation = std::make_shared<platform::NavigationController>(page);
  // A controller that is not inside a navigation controller has no bar to copy, and the new one
  // keeps its default style.
  if (platform::NavigationController* own = from.navigationController())
    navigation->navigationBar().setBarStyle(own->navigationBar().barStyle());
  from.presentModalViewController(navigation, true);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Detail

SPOfferViewController::SPOfferViewController(SPOffer offer, String currencyName)
    : offer_(std::move(offer)), currency_(std::move(currencyName)) {
  setTitle(u"Details");
}

// The frames are fixed and stacked by hand: the description covers 90 to 180, the requirements 185
// to 245, and the buttons start at 260, 310 and 360. A taller label means moving everything below
// it.
void SPOfferViewController::loadView() {
  OMBRIX_CHECK_MAIN_THREAD();
  auto view = std::make_shared<platform::View>(platform::Screen::mainScreen().applicationFrame());
  view->setLinkSource(starPointsLinkSource());
  view->setBackgroundColor(platform::Color::white());
  typeImageView_ = std::make_shared<platform::ImageView>(Rect(10, 10, 40, 40));
  static constexpr const char* kTypeIcons[] = {"sp_free_icon.png", "sp_paid_icon.png",
                                               "sp_mobile_icon.png"};
  // The type indexes kTypeIcons directly, so the range test must match the array's length. Any
  // other type leaves the image view without an icon.
  if (offer_.type >= 0 && offer_.type <= 2)
    typeImageView_->setImage(spImageNamed(kTypeIcons[offer_.type]));
  name_ = spLabel(Rect(60, 10, 250, 40), platform::Font::boldSystemFont(16), 2);
  payout_ = spLabel(Rect(10, 60, 300, 24), platform::Font::boldSystemFont(18), 1);
  payout_->setTextColor(SPOfferTableViewCell::payoutGreen());
  description_ = spLabel(Rect(10, 90, 300, 90), platform::Font::systemFont(14), 5);
  requirements_ = spLabel(Rect(10, 185, 300, 60), platform::Font::italicSystemFont(13), 3);
  name_->setText(offer_.name);
  description_->setText(offer_.description);
  requirements_->setText(offer_.requirements);
  // A payout of 150 with the currency "Coins" reads "150 Coins".
  payout_->setText(platform::format("%d %@", offer_.payout, currency_));
  // Turns a click method into a button action. The closure holds a bare `this`, and the buttons
  // are shared with the view and can outlast the controller, so whileAlive ties the call to the
  // controller's life.
  auto act = [this](void (SPOfferViewController::*method)()) {
    return platform::whileAlive(this, [this, method] { (this->*method)(); });
  };
  completeOfferButton_ = spButton(Rect(10, 260, 300, 40), u"Complete Offer",
                                  act(&SPOfferViewController::completeOfferButtonClicked));
  launchSafariButton_ = spButton(Rect(10, 310, 300, 40), u"Open in Browser",
                                 act(&SPOfferViewController::launchSafariButtonClicked));
  emailLinkButton_ = spButton(Rect(10, 360, 300, 40), u"Email Me the Link",
                              act(&SPOfferViewController::emailLinkButtonClicked));
  for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{
           typeImageView_, name_, payout_, description_, requirements_, completeOfferButton_,
           launchSafariButton_, emailLinkButton_})
    view->addSubview(v);
  setView(view);
}

void SPOfferViewController::completeOfferButtonClicked() {
  spPresentPage(*this, offer_.url);
}

void SPOfferViewController::launchSafariButtonClicked() {
  platform::Application::shared().openURL(offer_.url, starPointsLinkSource());
}

// The separators `&subject=` and `&body=` are joined on unescaped, and just the values go through
// spMailEscape; escaping the whole string would merge the fields into one. The recipient is left
// empty for the user to fill in.
String SPOfferViewController::emailLink() const {
  const String body =
      platform::format("Click this link and complete the offer to earn more %@:\n\n%@\n%@",
                       currency_, offer_.name, offer_.url);
  return u"mailto:?to=&subject=" + spMailEscape(u"Requested Link") + u"&body=" + spMailEscape(body);
}

void SPOfferViewController::emailLinkButtonClicked() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::Application::shared().openURL(emailLink(), starPointsLinkSource());
}

// ---------------------------------------------------------------------------------------------
// Web page

SPOfferWebViewController::SPOfferWebViewController(String url) : url_(std::move(url)) {
  setTitle(u"Complete Offer");
}

// The web view holds a plain pointer to this controller as its delegate and is shared with the
// view tree, so it may live longer. It is null if loadView never ran.
SPOfferWebViewController::~SPOfferWebViewController() {
  if (webView_) webView_->setDelegate(nullptr);
}

void SPOfferWebViewController::loadView() {
  OMBRIX_CHECK_MAIN_THREAD();
  const Rect frame = platform::Screen::mainScreen().applicationFrame();
  auto view = std::make_shared<platform::View>(frame);
  // The screen's frame includes the space the navigation bar takes, so both bars are subtracted.
  // With a frame 460 high and bars of 44, the web view gets 372 and the toolbar starts at 372.
  const float bar = platform::Toolbar::kHeight;
  const float top = platform::NavigationBar::kHeight;
  webView_ = std::make_shared<platform::WebView>(
      Rect(0, 0, frame.size.width, frame.size.height - top - bar));
  webView_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                                platform::Autoresizing::FlexibleHeight);
  webView_->setDelegate(this);
  toolBar_ = std::make_shared<platform::Toolbar>(
      Rect(0, frame.size.height - top - bar, frame.size.width, bar));
  // The flexible top margin keeps the toolbar at the bottom with its height unchanged, while the
  // web view above takes up any change in height.
  toolBar_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                                platform::Autoresizing::FlexibleTopMargin);
  // The toolbar actions hold the web view weakly, so a bar item neither keeps it alive nor touches
  // it once it is gone. Each action is a lambda without captures because onWeb takes a plain
  // function pointer.
  std::weak_ptr<platform::WebView> web = webView_;
  auto onWeb = [web](void (*act)(platform::WebView&)) {
    return [web, act](BarButtonItem&) {
      if (auto w = web.lock()) act(*w);
    };
  };
  refreshButton_ = BarButtonItem::createWithSystemItem(BarButtonSystemItem::Refresh,
                                                       onWeb([](platform::WebView& w) {
                                                         // Sends the web view's current request again, which
                                                         // after following links need not be the url the page
                                                         // was opened with. Without a request there is
                                                         // nothing to repeat.
                                                         if (auto request = w.request())
                                                           w.loadRequest(*request);
                                                       }));
  backButton_ = BarButtonItem::createWithSystemItem(
      BarButtonSystemItem::Rewind, onWeb([](platform::WebView& w) { w.goBack(); }));
  forwardButton_ = BarButtonItem::createWithSystemItem(
      BarButtonSystemItem::FastForward, onWeb([](platform::WebView& w) { w.goForward(); }));
  stopButton_ = BarButtonItem::createWithSystemItem(
      BarButtonSystemItem::Stop, onWeb([](platform::WebView& w) { w.stopLoading(); }));
  // Makes a new spacer at each call, since each gap in the toolbar is an item of its own.
  auto space = [] {
    return BarButtonItem::createWithSystemItem(BarButtonSystemItem::FlexibleSpace, {});
  };
  toolBar_->setItems(
      {backButton_, space(), forwardButton_, space(), refreshButton_, space(), stopButton_});
  loadingIndicator_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::WhiteLarge);
  // Centred in the web view, which becomes its parent when a load starts. In a web view of 320 by
  // 372, a 40 by 40 spinner goes to (140, 166).
  const platform::Size s = loadingIndicator_->sizeThatFits({});
  const Rect w = webView_->frame();
  loadingIndicator_->setFrame(
      Rect(w.size.width / 2 - s.width / 2, w.size.height / 2 - s.height / 2, s.width, s.height));
  view->addSubview(webView_);
  view->addSubview(toolBar_);
  setView(view);

  navigationItem().setLeftBarButtonItem(
      BarButtonItem::create(u"Close", platform::BarButtonItemStyle::Plain,
                            platform::whileAlive(this, [this](BarButtonItem&) { dismissSelf(); })));
  // This comes last because the delegate calls it sets off use the spinner and the toolbar buttons
  // made above. A url that does not parse leaves the page empty, with Close still available.
  if (auto url = platform::URL::parse(url_)) webView_->loadRequest(platform::WebRequest(*url));
}

void SPOfferWebViewController::dismissSelf() {
  if (ViewController* parent = parentViewController()) {
    parent->dismissModalViewControllerAnimated(true);
  } else {
    dismissModalViewControllerAnimated(true);
  }
}

// Stop and refresh are opposites: one is enabled exactly when the other is not. Back and forward
// are read from the web view's history, so they are right only as of this call, which is why both
// the start and the end of a load come here.
void SPOfferWebViewController::showButtons(bool loading) {
  stopButton_->setEnabled(loading);
  refreshButton_->setEnabled(!loading);
  backButton_->setEnabled(webView_->canGoBack());
  forwardButton_->setEnabled(webView_->canGoForward());
}

void SPOfferWebViewController::webViewDidStartLoad(platform::WebView&) {
  webView_->addSubview(loadingIndicator_);
  loadingIndicator_->startAnimating();
  showButtons(true);
}

void SPOfferWebViewController::webViewDidFinishLoad(platform::WebView&) {
  loadingIndicator_->removeFromSuperview();
  showButtons(false);
}

// The error itself is not shown. Refresh is enabled for another try, while back and forward stay
// as showButtons last set them.
void SPOfferWebViewController::webViewDidFailLoadWithError(platform::WebView&,
                                                           const std::optional<platform::Error>&) {
  loadingIndicator_->removeFromSuperview();
  stopButton_->setEnabled(false);
  refreshButton_->setEnabled(true);
}

}  // namespace ombrix
