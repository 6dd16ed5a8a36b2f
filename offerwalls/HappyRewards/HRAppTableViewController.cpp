/*
 * Shows a list of application offers and the detail page of a tapped one, both filled from the
 * same kind of Value record. The data source puts records into reused cells, and the controller
 * has a cell load its icon when its row is about to appear. A tap pushes a detail controller,
 * whose view measures the texts, stacks its parts by those heights and starts two image downloads.
 * Its buttons start a referral request; the view notes the redirects on the way and has the
 * application open the last one noted when the request finishes. The last two functions supply the
 * bitmaps for the icon's reflection.
 */
#include "offerwalls/HappyRewards/HRAppTableViewController.h"

#include "offerwalls/HappyRewards/HRImageManipulator.h"
#include "offerwalls/HappyRewards/HRLinkSource.h"
#include "offerwalls/HappyRewards/HRResources.h"
#include "offerwalls/HappyRewards/HappyRewards.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewRenderer.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

// Takes components from 0 to 255 and scales them to 0 to 1, so 152 becomes about 0.596. The float
// divisor matters: whole-number division would turn anything below 255 into 0.
platform::Color hrGrey(int r, int g, int b) {
  return platform::Color::rgb(r / 255.0f, g / 255.0f, b / 255.0f);
}

// Both the cell and the detail page pass this to HRImageDownload::start() to turn the bytes into
// an image, which keeps the icon's rounded corners alike in both places.
platform::ImagePtr hrRoundedIcon(const platform::Data& bytes) {
  platform::ImagePtr image = platform::Image::decode(bytes);
  return HRImageManipulator::makeRoundCornerImage(image.get(), 10, 10);
}

}  // namespace

HRAppTableView::HRAppTableView(const platform::Rect& frame) : platform::TableView(frame) {
  // Must agree with recordRowHeight() in the controller and with the cell's fixed frames: the icon
  // starts at 7 and is 57 high, which leaves 7 below it in a row of 71.
  setRowHeight(71);
  setBackgroundColor(hrGrey(152, 152, 156));
  setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
  setShowsVerticalScrollIndicator(true);
}

HRAppTableViewCell::HRAppTableViewCell(const String& reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier),
      titleColor_(platform::Color::black()),
      payoutColor_(hrGrey(76, 76, 78)),
      priceColor_(hrGrey(76, 76, 78)),
      shadowColor_(hrGrey(204, 204, 204)),
      placeholderImage_(hrImageNamed("HRAppPlaceholder.png")) {
  setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  titleLabel_ = hrLabel(platform::Font::fontWithName(u"Helvetica-Bold", 18), 0);
  payoutLabel_ = hrLabel(platform::Font::fontWithName(u"Helvetica-Bold", 14), 1);
  priceLabel_ = hrLabel(platform::Font::boldSystemFont(12), 1);
  priceLabel_->setTextAlignment(platform::TextAlignment::Right);
  for (auto* label : {&titleLabel_, &payoutLabel_, &priceLabel_}) {
    (*label)->setShadowOffset(platform::Size{0, 1});
    contentView().addSubview(*label);
  }
  appImageView_ = std::make_shared<platform::ImageView>(placeholderImage_);
  contentView().addSubview(appImageView_);
  // Gives the labels their normal text and shadow colours. It has to come after they are made,
  // since setHighlighted() does nothing to them before that.
  setHighlighted(false);
}

// Stops a download whose row no longer exists. Its completion holds the image view weakly, so it
// does not depend on the cell itself.
HRAppTableViewCell::~HRAppTableViewCell() {
  if (downloadThread_) downloadThread_->cancel();
}

// Fills in the texts only. The icon waits for showImage(), which reads the address from app_, so
// this call has to come first.
void HRAppTableViewCell::setApp(const Value& app) {
  app_ = app;
  titleLabel_->setText(hrText(app, u"title"));
  // With a currency of 50 and the name "Coins" this reads "Get 50 Coins!".
  payoutLabel_->setText(platform::format(u"Get %@ %@!", hrText(app, u"currency"),
                                         HappyRewards::shared().currencyName()));
  priceLabel_->setText(hrText(app, u"price"));
}

void HRAppTableViewCell::setIsOdd(bool odd) {
  isOdd_ = odd;
  // The stripe colour is painted in drawRect(), so a reused cell that changes parity has to be
  // redrawn.
  setNeedsDisplay();
}

void HRAppTableViewCell::showImage() {
  // A reused cell may still be loading the icon of its earlier row; left running, that download
  // would put the wrong picture into this one.
  if (downloadThread_) downloadThread_->cancel();
  downloadThread_.reset();
  const Value& url = app_[Value(u"image_url")];
  if (!url.isString()) return;
  if (platform::ImagePtr cached = HRImageCache::sharedCache().getImage(url.string())) {
    appImageView_->setImage(cached);
    return;
  }
  // Replaces the icon of the row the cell showed before, while the new one loads.
  appImageView_->setImage(placeholderImage_);
  // Held weakly so that a pending download does not keep the image view alive; if the view is
  // gone, the image is dropped.
  std::weak_ptr<platform::ImageView> view = appImageView_;
  downloadThread_ = HRImageDownload::start(url.string(), HRImageDownload::delay(0.2), hrRoundedIcon,
                                           [view](platform::ImagePtr image) {
                                             if (auto target = view.lock()) {
                                               target->setImage(std::move(image));
                                             }
                                           });
}

void HRAppTableViewCell::setHighlighted(bool highlighted, bool animated) {
  platform::TableViewCell::setHighlighted(highlighted, animated);
  // The labels exist only once the constructor's body has made them. A call before that gets just
  // the base class's effect.
  if (!titleLabel_) return;
  const platform::Color white = platform::Color::white();
  titleLabel_->setTextColor(highlighted ? white : titleColor_);
  payoutLabel_->setTextColor(highlighted ? white : payoutColor_);
  priceLabel_->setTextColor(highlighted ? white : priceColor_);
  // White highlighted text goes without a shadow; the light grey one returns with the normal
  // colours.
  for (auto* label : {&titleLabel_, &payoutLabel_, &priceLabel_}) {
    (*label)->setShadowColor(highlighted ? std::nullopt : std::optional(shadowColor_));
  }
}

void HRAppTableViewCell::layoutSubviews() {
  // The base class lays out first, so that the frames and the clear background set below are the
  // ones that stay.
  platform::TableViewCell::layoutSubviews();
  setBackgroundColor(platform::Color::clear());
  // The columns are fixed and do not stretch with the cell: the icon covers 10 to 67, the title 76
  // to 252 and the price 254 to 294.
  titleLabel_->setFrame(platform::Rect(76, 6, 176, 24));
  payoutLabel_->setFrame(platform::Rect(76, 29, 175, 34));
  priceLabel_->setFrame(platform::Rect(254, 23, 40, 24));
  appImageView_->setFrame(platform::Rect(10, 7, 57, 57));
}

void HRAppTableViewCell::drawRect(platform::GraphicsContext& context, const platform::Rect& rect) {
  // The stripe is painted first because the two edge lines go over it. Odd rows use the same grey
  // as the table's background.
  context.setFillColor(isOdd_ ? hrGrey(152, 152, 156) : hrGrey(173, 173, 176));
  context.fillRect(rect);
  // The edge lines follow the cell's bounds and not the rectangle to redraw, so a partial redraw
  // keeps them in place. In a row 71 high the dark line lies at 70.
  const platform::Rect b = bounds();
  context.setFillColor(hrGrey(187, 187, 189));
  context.fillRect(platform::Rect(0, 0, b.size.width, 1));
  context.setFillColor(hrGrey(137, 138, 141));
  context.fillRect(platform::Rect(0, b.size.height - 1, b.size.width, 1));
}

// Takes a cell from the table's reuse queue or makes one. The cast gives null both for an empty
// queue and for a cell of another type, so either case leads to a new cell. The row indexes
// results() directly and has to be within it.
std::shared_ptr<platform::TableViewCell> HRAppDataSource::recordCell(platform::TableView& table,
                                                                     int32_t row) {
  auto cell = std::dynamic_pointer_cast<HRAppTableViewCell>(
      table.dequeueReusableCellWithIdentifier(u"ResultCell"));
  if (!cell) cell = std::make_shared<HRAppTableViewCell>(u"ResultCell");
  cell->setApp(results()[static_cast<size_t>(row)]);
  // Row 0 is even and row 1 odd. This is set on every use, because a reused cell carries the
  // parity of its former row.
  cell->setIsOdd(row % 2 == 1);
  return cell;
}

// Reads the tab titles and addresses from the SDK object at construction, so its configuration has
// to be in place before the controller is made.
HRAppTableViewController::HRAppTableViewController() {
  const HappyRewards& sdk = HappyRewards::shared();
  setUpTabs(sdk.appTabTitles(), sdk.appTabUrls());
}

std::shared_ptr<HRDataSource> HRAppTableViewController::makeDataSource(const String& url) {
  return std::make_shared<HRAppDataSource>(url);
}

std::shared_ptr<platform::TableView> HRAppTableViewController::makeTableView(
    const platform::Rect& frame) {
  return std::make_shared<HRAppTableView>(frame);
}

platform::TabStripStyle HRAppTableViewController::stripStyle() const {
  platform::TabStripStyle style;
  style.font = platform::Font::boldSystemFont(12);
  style.selectedBackground = hrImageNamed("HRTabButton.png");
  // Title and shadow swap roles: black on a light shadow for ordinary tabs, white on a black
  // shadow over the selected tab's button image.
  style.titleColor = platform::Color::black();
  style.selectedTitleColor = platform::Color::white();
  style.titleShadowColor = hrGrey(204, 204, 204);
  style.selectedTitleShadowColor = platform::Color::black();
  style.rowBackground = platform::Color::clear();
  style.leftMark = hrImageNamed("HRScrollLeftOverlayDarkGray.png");
  style.rightMark = hrImageNamed("HRScrollRightOverlayDarkGray.png");
  return style;
}

void HRAppTableViewController::tableViewWillDisplayCell(platform::TableView&,
                                                        platform::TableViewCell& cell,
                                                        const platform::IndexPath&) {
  // Loading starts here and not in recordCell(), so it is tied to a row being displayed. Cells of
  // other types are passed over.
  if (auto* app = dynamic_cast<HRAppTableViewCell*>(&cell)) app->showImage();
}

void HRAppTableViewController::showRecord(const Value& record) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto detail = std::make_shared<HRAppViewController>();
  detail->setTitle(u"Details");
  // Without a navigation controller nothing is pushed, and the detail is released when this method
  // returns.
  if (platform::NavigationController* navigation = navigationController()) {
    navigation->pushViewController(detail, true);
  }
  // Works whether or not the push has loaded the view, since setApp() loads it when needed.
  detail->setApp(record);
}

HRAppView::HRAppView(const platform::Rect& frame) : platform::View(frame) {
  setLinkSource(happyRewardsLinkSource());
  setBackgroundColor(hrGrey(200, 202, 204));
  // Added to the view itself and before the scroll view, so the backdrop lies behind the content
  // and stays still while that scrolls.
  auto backdrop = std::make_shared<platform::ImageView>(hrImageNamed("HRAppBackground.png"));
  backdrop->setFrame(platform::Rect(0, 0, 320, 128));
  addSubview(backdrop);
  scrollView_ = std::make_shared<platform::ScrollView>(
      platform::Rect(0, 0, frame.size.width, frame.size.height));
  // A starting value only; setApp() replaces it once the heights of the texts are known.
  scrollView_->setContentSize(platform::Size{320, 480});
  addSubview(scrollView_);
  titleLabel_ = hrLabel(platform::Font::fontWithName(u"Helvetica-Bold", 18), 1);
  subtitleLabel_ = hrLabel(platform::Font::fontWithName(u"Helvetica-Bold", 12), 1);
  subtitleLabel_->setTextColor(hrGrey(76, 76, 78));
  for (auto* label : {&titleLabel_, &subtitleLabel_}) {
    (*label)->setShadowColor(hrGrey(204, 204, 204));
    (*label)->setShadowOffset(platform::Size{0, 1});
  }
  appImage_ = std::make_shared<platform::ImageView>(hrImageNamed("HRAppPlaceholder.png"));
  // Has no image at first. The reflection is drawn when the downloaded icon arrives; the
  // placeholder gets none.
  appImageReflection_ = std::make_shared<platform::ImageView>();
  priceButton_ = platform::Button::create(platform::ButtonType::Custom);
  priceButton_->setFont(platform::Font::fontWithName(u"Helvetica-Bold", 15));
  priceButton_->setBackgroundImage(hrImageNamed("HRPriceButton.png"));
  // The price button and the large button below both lead to openApp().
  priceButton_->addTarget(
      this, [this](platform::Control&) { openApp(); }, platform::ControlEvents::TouchUpInside);
  bodyLabel_ = hrLabel(platform::Font::fontWithName(u"Helvetica", 12), 0);
  payoutLabel_ = hrLabel(platform::Font::fontWithName(u"Helvetica-Bold", 20), 0);
  payoutLabel_->setTextAlignment(platform::TextAlignment::Center);
  payoutLabel_->setTextColor(HappyRewards::shared().currencyColor());
  requirementsLabel_ = hrLabel(platform::Font::fontWithName(u"Helvetica-Oblique", 12), 0);
  completeButton_ = hrBigButton(u"Open in iTunes");
  completeButton_->addTarget(
      this, [this](platform::Control&) { openApp(); }, platform::ControlEvents::TouchUpInside);
  screenshotImage_ =
      std::make_shared<platform::ImageView>(hrImageNamed("HRScreenshotPlaceholder.png"));
  for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
           titleLabel_, subtitleLabel_, appImage_, appImageReflection_, priceButton_, bodyLabel_,
           payoutLabel_, requirementsLabel_, completeButton_, screenshotImage_}) {
    scrollView_->addSubview(view);
  }
  // The overlay's parts are only kept here. openApp() adds them to the view and failed() takes
  // them out again.
  HRLoadingOverlay overlay = hrLoadingOverlay(frame);
  loadingView_ = std::move(overlay.view);
  loadingIndicator_ = std::move(overlay.indicator);
}

HRAppView::~HRAppView() {
  // The referral has this view as its delegate, so it is dropped first, while the view's members
  // are still whole.
  referral_.reset();
  if (iconDownload_) iconDownload_->cancel();
  if (screenshotDownload_) screenshotDownload_->cancel();
}

// Order matters here: the texts are set before they are measured, and the frames are set before
// the downloads start, because the reflection is drawn from the icon view's size.
void HRAppView::setApp(const Value& app) {
  app_ = app;
  const String currency = hrText(app, u"currency");
  const String currencyName = HappyRewards::shared().currencyName();
  titleLabel_->setText(hrText(app, u"title"));
  subtitleLabel_->setText(platform::format(u"Get %@ %@", currency, currencyName));
  bodyLabel_->setText(hrText(app, u"body"));
  payoutLabel_->setText(platform::format(u"Get %@ %@!", currency, currencyName));
  requirementsLabel_->setText(hrText(app, u"fineprint"));
  priceButton_->setTitle(hrText(app, u"price"));
  const float bodyWidth = 300;
  // The two texts of variable height push down whatever follows. With b = 60 and r = 40 the payout
  // lies at 155, the fine print at 185, the button at 235 and the screenshot at 300. The
  // screenshot ends at 720 and the content at 740, which leaves a margin of 20.
  const float b = hrTextHeight(*bodyLabel_, bodyWidth);
  const float r = hrTextHeight(*requirementsLabel_, 280);
  titleLabel_->setFrame(platform::Rect(75, 8, 215, 37));
  subtitleLabel_->setFrame(platform::Rect(75, 38, 150, 21));
  appImage_->setFrame(platform::Rect(10, 10, 57, 57));
  // Starts where the icon ends, 10 + 57 = 67. Its height of 15 matches the one passed to
  // reflectedImage() below.
  appImageReflection_->setFrame(platform::Rect(10, 67, 57, 15));
  priceButton_->setFrame(platform::Rect(239, 49, 67, 29));
  bodyLabel_->setFrame(platform::Rect(10, 90, bodyWidth, b));
  payoutLabel_->setFrame(platform::Rect(20, b + 95, 280, 30));
  requirementsLabel_->setFrame(platform::Rect(20, b + 125, 280, r));
  completeButton_->setFrame(platform::Rect(20, b + r + 135, 280, 55));
  screenshotImage_->setFrame(platform::Rect(20, b + r + 200, 280, 420));
  scrollView_->setContentSize(platform::Size{320, b + r + 640});

  const Value& screenshot = app[Value(u"screenshot_url")];
  // Without an address the screenshot view keeps its placeholder. The completion is wrapped in
  // whileAlive() because it uses a plain this and may arrive after the page is closed.
  if (screenshot.isString()) {
    screenshotDownload_ = HRImageDownload::start(
        screenshot.string(), 0,
        [](const platform::Data& bytes) { return platform::Image::decode(bytes); },
        platform::whileAlive(this, [this](platform::ImagePtr image) {
          screenshotImage_->setImage(std::move(image));
        }));
  }
  const Value& icon = app[Value(u"image_url")];
  if (icon.isString()) {
    iconDownload_ =
        HRImageDownload::start(icon.string(), 0, hrRoundedIcon,
                               platform::whileAlive(this, [this](platform::ImagePtr image) {
                                 appImage_->setImage(std::move(image));
                                 // Has to follow setImage() above, as the reflection is drawn from
                                 // the image the icon view holds at that moment.
                                 appImageReflection_->setImage(reflectedImage(*appImage_, 15));
                               }));
  }
}

// Draws the whole image into a context only `height` rows high, flipped and shifted so that just
// its lower strip falls inside. Gives null when the height is not positive, the context cannot be
// made or the view has no image.
platform::ImagePtr HRAppView::reflectedImage(const platform::ImageView& view, int height) {
  if (height <= 0) return nullptr;
  const platform::Size size = view.bounds().size;
  auto context = HRMyCreateBitmapContext(static_cast<int>(size.width), height);
  if (!context || !view.image()) return nullptr;
  // The bottom rows of the view, upside down, fading from the top.
  context->clipToMask(platform::Rect(0, 0, size.width, float(height)),
                      *HRCreateGradientImage(1, height));
  // The mask is set before these steps, so it is not flipped with the image. Together they send
  // row y to size.height - y: for a view 57 high and a strip of 15, the shift is 42, row 57 lands
  // at 0 and row 42 at 15. Rows above 42 land past the strip and are cut off.
  context->translateCTM(0, float(height));
  context->scaleCTM(1, -1);
  context->translateCTM(0, -(size.height - float(height)));
  context->drawImage(platform::Rect(0, 0, size.width, size.height), *view.image());
  return context->makeImage();
}

void HRAppView::openApp() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Sized at each tap, so the overlay covers the view as it is now and not as it was at
  // construction.
  loadingView_->setFrame(bounds());
  addSubview(loadingView_);
  // Added after the overlay so that it lies on top. Both are children of this view, so the
  // overlay's centre can be used as it is.
  addSubview(loadingIndicator_);
  loadingIndicator_->setCenter(loadingView_->center());
  loadingIndicator_->startAnimating();
  openReferralURL(hrText(app_, u"url"));
}

void HRAppView::openReferralURL(const String& url) {
  platform::consoleLog(platform::format(u"HappyRewards: Opening referral URL %@", url));
  // Made on the first referral and kept for later ones. It is given the main run loop, as the
  // callbacks below touch views.
  if (!client_) client_ = std::make_unique<platform::HttpClient>(platform::RunLoop::main());
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = happyRewardsSource().allowance();
  request.url = platform::toUtf8(url);
  // Taken before the request starts, so that it already holds when the first redirect arrives.
  // httpTaskDidFinish() and failed() release it.
  referralStep_ = platform::Application::shared().holdLinkGrant(happyRewardsLinkSource());
  referral_ = client_->start(std::move(request), *this);
}

// Each redirect overwrites the address before it. If A redirects to B and B to C, storeURL_ is
// first A and then B, and B is what gets opened.
bool HRAppView::httpTaskWillRedirect(platform::HttpTask&, const platform::HttpResponse& redirect,
                                     platform::HttpRequest&) {
  // The store page is the last address that answered with a redirect.
  storeURL_ = platform::fromUtf8(redirect.url);
  platform::consoleLog(platform::format(u"HappyRewards: Redirecting to %@", storeURL_));
  // True lets the task go on to the next address, where a further redirect may follow.
  return true;
}

void HRAppView::httpTaskDidReceiveResponse(platform::HttpTask& task,
                                           const platform::HttpResponse& response) {
  // Statuses below 400 pass, and the task runs on to its finish.
  if (response.status < 400) return;
  platform::consoleLog(platform::format(
      u"HappyRewards: Server returned status code %d - throwing error", response.status));
  // Without the cancel, an error page could still run through to httpTaskDidFinish(), which would
  // open a store address after the error was shown.
  task.cancel();
  failed(platform::format(u"Server returned status code %d", response.status));
}

void HRAppView::httpTaskDidFinish(platform::HttpTask&) {
  // Empty when no redirect was seen; then there is nothing to open.
  if (!storeURL_.empty())
    platform::Application::shared().openURL(storeURL_, happyRewardsLinkSource());
  // Released only after openURL(), which relies on the grant being held until then.
  referralStep_.release();
}

void HRAppView::httpTaskDidFail(platform::HttpTask&, const platform::HttpError& error) {
  failed(platform::fromUtf8(error.message));
}

// Common end for a failed request and for a status of 400 or more. The description goes to the
// console only; the person sees a fixed text.
void HRAppView::failed(const String& description) {
  referralStep_.release();
  platform::consoleLog(platform::format(u"HappyRewards: Error loading url: %@", description));
  // Undoes what openApp() put up, so that the buttons can be reached for another try.
  loadingView_->removeFromSuperview();
  loadingIndicator_->stopAnimating();
  loadingIndicator_->removeFromSuperview();
  std::make_shared<platform::AlertView>(
      u"Error",
      u"Sorry we couldn't open the application. Please try again, and check your internet "
      u"connection.",
      nullptr, u"OK")
      ->show();
}

void HRAppViewController::viewDidLoad() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Reads the bounds of the view loaded by default, then replaces that view with the detail.
  // Bounds 460 high give a detail 367 high.
  platform::Rect frame = view()->bounds();
  frame.size.height -= 93;
  appView_ = std::make_shared<HRAppView>(frame);
  setView(appView_);
}

void HRAppViewController::setApp(const Value& app) {
  // Called for its effect: it makes the controller load its view, and viewDidLoad() creates
  // appView_. Without it the pointer below would be null for a controller not yet shown.
  view();
  appView_->setApp(app);
}

std::unique_ptr<platform::BitmapContext> HRMyCreateBitmapContext(int width, int height) {
  return platform::BitmapContext::create(width, height);
}

// Paints one rectangle per row, so the grey varies only from top to bottom. That is why
// reflectedImage() can ask for a width of 1 and have the mask spread over the strip's full width.
// Null when no context can be made.
platform::ImagePtr HRCreateGradientImage(int width, int height) {
  auto context = platform::BitmapContext::create(width, height);
  if (!context) return nullptr;
  // White next to the icon fading to black; the grey doubles as the coverage, since our masks
  // read coverage from alpha.
  for (int y = 0; y < height; ++y) {
    // For a height of 15, row 0 gets 1, row 5 about 0.67 and row 14 about 0.07, so the last row is
    // faint but not wholly clear.
    const float grey = height > 1 ? 1 - float(y) / float(height) : 1;
    context->setFillColor(platform::Color::grey(grey, grey));
    context->fillRect(platform::Rect(0, float(y), float(width), 1));
  }
  return context->makeImage();
}

}  // namespace ombrix
