/*
 * Shows the offer list and opens an offer's detail. A record travels from the data source's
 * results() through recordCell into a cell's setOffer, which fills the labels of two layouts and
 * hides the layout not in use. The icon comes later, when tableViewWillDisplayCell calls
 * showImage, so building a cell starts no download. The controller otherwise supplies the hooks
 * its base list works with: the tabs, the data sources, the table and the strip's look. A chosen
 * record goes to showRecord, which pushes a detail screen and hands it the record.
 */
#include "offerwalls/HappyRewards/HROfferTableViewController.h"

#include "offerwalls/HappyRewards/HROfferViewController.h"
#include "offerwalls/HappyRewards/HRResources.h"
#include "offerwalls/HappyRewards/HappyRewards.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Font.h"
#include "platform/ui/NavigationController.h"

namespace ombrix {

using platform::String;
using platform::Value;

HROfferTableView::HROfferTableView(const platform::Rect& frame) : platform::TableView(frame) {
  // Matches recordRowHeight() in the controller and the fixed frames in layoutSubviews, whose
  // lowest edge is the body text at 24 + 75 = 99. Change them together.
  setRowHeight(100);
}

// The colours and the placeholder are set in the initialiser list because the body already reads
// them: the image view starts with the placeholder, and setHighlighted(false) paints the labels.
HROfferTableViewCell::HROfferTableViewCell(const String& reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier),
      titleColor_(platform::Color::black()),
      payoutColor_(HappyRewards::shared().currencyColor()),
      placeholderImage_(hrImageNamed("HROfferPlaceholder.png")) {
  titleLabel_ = hrLabel(platform::Font::boldSystemFont(14), 3);
  payoutLabel_ = hrLabel(platform::Font::boldSystemFont(16), 1);
  titleNoImageLabel_ = hrLabel(platform::Font::boldSystemFont(13), 1);
  subtitleLabel_ = hrLabel(platform::Font::systemFont(12), 4);
  currencyAmountLabel_ = hrLabel(platform::Font::boldSystemFont(20), 1);
  currencyAmountLabel_->setTextAlignment(platform::TextAlignment::Center);
  currencyNameLabel_ = hrLabel(platform::Font::boldSystemFont(12), 2);
  currencyNameLabel_->setTextAlignment(platform::TextAlignment::Center);
  offerImageView_ = std::make_shared<platform::ImageView>(placeholderImage_);
  // The labels of both layouts are added once and stay; setOffer switches layouts through the
  // hidden flags, so reusing a cell adds and removes no views.
  for (auto* label : {&titleLabel_, &payoutLabel_, &titleNoImageLabel_, &subtitleLabel_,
                      &currencyAmountLabel_, &currencyNameLabel_}) {
    contentView().addSubview(*label);
  }
  contentView().addSubview(offerImageView_);
  // Gives the labels their normal colours. It has to follow their creation, since setHighlighted
  // skips null labels.
  setHighlighted(false);
  setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
}

HROfferTableViewCell::~HROfferTableViewCell() {
  if (downloadThread_) downloadThread_->cancel();
}

// A value of another type under "image_url" counts as no image. setOffer, showImage and
// layoutSubviews all ask here, so visibility, loading and frames agree.
bool HROfferTableViewCell::hasImageLayout() const {
  return offer_[Value(u"image_url")].isString();
}

// Fills both sets of labels, then sets each hidden flag either way, because a reused cell may last
// have shown the other layout. The icon is left alone until showImage runs.
void HROfferTableViewCell::setOffer(const Value& offer) {
  offer_ = offer;
  const String currencyName = HappyRewards::shared().currencyName();
  titleLabel_->setText(hrText(offer, u"title"));
  titleNoImageLabel_->setText(hrText(offer, u"title"));
  subtitleLabel_->setText(hrText(offer, u"body"));
  // With "currency" 50 and a currency named Coins this reads "Get 50 Coins!".
  payoutLabel_->setText(platform::format(u"Get %@ %@!", hrText(offer, u"currency"), currencyName));
  currencyAmountLabel_->setText(hrText(offer, u"currency"));
  currencyNameLabel_->setText(currencyName);
  const bool image = hasImageLayout();
  titleLabel_->setHidden(!image);
  offerImageView_->setHidden(!image);
  payoutLabel_->setHidden(!image);
  titleNoImageLabel_->setHidden(image);
  subtitleLabel_->setHidden(image);
  currencyAmountLabel_->setHidden(image);
  currencyNameLabel_->setHidden(image);
  setAccessoryType(image ? platform::TableViewCellAccessoryType::DisclosureIndicator
                         : platform::TableViewCellAccessoryType::None);
  // The layouts use different frames and the title's height depends on its text, so the old frames
  // no longer fit.
  setNeedsLayout();
}

// The earlier download is cancelled before the cache is asked, so even on a cache hit a reused
// cell does not get the previous offer's icon painted over the new one.
void HROfferTableViewCell::showImage() {
  if (!hasImageLayout()) return;
  if (downloadThread_) downloadThread_->cancel();
  downloadThread_.reset();
  const String url = offer_[Value(u"image_url")].string();
  if (platform::ImagePtr cached = HRImageCache::sharedCache().getImage(url)) {
    offerImageView_->setImage(cached);
    return;
  }
  // Replaces the icon a reused cell may still show from an earlier row while the new one loads.
  offerImageView_->setImage(placeholderImage_);
  // The callback holds the image view weakly: a pending download does not keep it alive, and a
  // result that finds it gone is dropped.
  std::weak_ptr<platform::ImageView> view = offerImageView_;
  downloadThread_ = HRImageDownload::start(
      url, HRImageDownload::delay(0.2),
      [](const platform::Data& bytes) { return platform::Image::decode(bytes); },
      [view](platform::ImagePtr image) {
        if (auto target = view.lock()) target->setImage(std::move(image));
      });
}

void HROfferTableViewCell::layoutSubviews() {
  platform::TableViewCell::layoutSubviews();
  setBackgroundColor(platform::Color::clear());
  if (hasImageLayout()) {
    offerImageView_->setFrame(platform::Rect(10, 10, 80, 80));
    // The height is measured at the width the frame gets, 190; if the two differ, the wrapped
    // lines no longer fit the height.
    titleLabel_->setFrame(platform::Rect(100, 8, 190, hrTextHeight(*titleLabel_, 190)));
    payoutLabel_->setFrame(platform::Rect(100, 74, 210, 20));
  } else {
    titleNoImageLabel_->setFrame(platform::Rect(10, 10, 300, 16));
    subtitleLabel_->setFrame(platform::Rect(10, 24, 240, 75));
    currencyAmountLabel_->setFrame(platform::Rect(250, 35, 60, 20));
    currencyNameLabel_->setFrame(platform::Rect(250, 55, 60, 30));
  }
}

void HROfferTableViewCell::setHighlighted(bool highlighted, bool animated) {
  platform::TableViewCell::setHighlighted(highlighted, animated);
  const platform::Color white = platform::Color::white();
  for (auto* label : {&titleLabel_, &titleNoImageLabel_, &subtitleLabel_}) {
    if (*label) (*label)->setTextColor(highlighted ? white : titleColor_);
  }
  for (auto* label : {&payoutLabel_, &currencyNameLabel_, &currencyAmountLabel_}) {
    if (*label) (*label)->setTextColor(highlighted ? white : payoutColor_);
  }
}

// A null or differently typed cell from the reuse queue fails the cast and a new one is made; both
// paths then go through setOffer. The row is not checked here, so it must be a valid index into
// results().
std::shared_ptr<platform::TableViewCell> HROfferDataSource::recordCell(platform::TableView& table,
                                                                       int32_t row) {
  auto cell = std::dynamic_pointer_cast<HROfferTableViewCell>(
      table.dequeueReusableCellWithIdentifier(u"ResultCell"));
  if (!cell) cell = std::make_shared<HROfferTableViewCell>(u"ResultCell");
  cell->setOffer(results()[static_cast<size_t>(row)]);
  return cell;
}

// Called from this constructor's body, setUpTabs reaches this class's overrides, such as
// makeDataSource, if it needs them; from the base constructor it would not.
HROfferTableViewController::HROfferTableViewController() {
  const HappyRewards& sdk = HappyRewards::shared();
  setUpTabs(sdk.offerTabTitles(), sdk.offerTabUrls());
}

std::shared_ptr<HRDataSource> HROfferTableViewController::makeDataSource(const String& url) {
  return std::make_shared<HROfferDataSource>(url);
}

std::shared_ptr<platform::TableView> HROfferTableViewController::makeTableView(
    const platform::Rect& frame) {
  return std::make_shared<HROfferTableView>(frame);
}

platform::TabStripStyle HROfferTableViewController::stripStyle() const {
  platform::TabStripStyle style;
  style.font = platform::Font::boldSystemFont(12);
  style.selectedBackground = hrImageNamed("HRTabButton.png");
  style.titleColor = platform::Color::black();
  style.selectedTitleColor = platform::Color::white();
  style.titleShadowColor = platform::Color::white();
  style.selectedTitleShadowColor = platform::Color::black();
  // 238 / 255.0f is about 0.933, a light grey; with integer division it would be 0, which is
  // black.
  style.rowBackground = platform::Color::rgb(238 / 255.0f, 238 / 255.0f, 238 / 255.0f);
  style.leftMark = hrImageNamed("HRScrollLeftOverlayLightGray.png");
  style.rightMark = hrImageNamed("HRScrollRightOverlayLightGray.png");
  return style;
}

// Starts the icon for a row about to appear. Cells of other types fail the cast and are passed
// over.
void HROfferTableViewController::tableViewWillDisplayCell(platform::TableView&,
                                                          platform::TableViewCell& cell,
                                                          const platform::IndexPath&) {
  if (auto* offer = dynamic_cast<HROfferTableViewCell*>(&cell)) offer->showImage();
}

// Without a navigation controller nothing is pushed; the detail is still filled, then released
// when the method returns.
void HROfferTableViewController::showRecord(const Value& record) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto detail = std::make_shared<HROfferViewController>();
  detail->setTitle(u"Details");
  if (platform::NavigationController* navigation = navigationController()) {
    navigation->pushViewController(detail, true);
  }
  detail->setOffer(record);
}

}  // namespace ombrix
