/*
 * Shows a search ad in the banner as one flat picture, and runs the search screen that a tap leads
 * to. ArdentSearchAdView composes the picture when it gets its ad, and a tap asks the ad's
 * delegate to display the search. ArdentSearchViewController then takes over the screen with a
 * search bar, a hidden suggestion table and, if an address is set, a web page. Typing starts a
 * suggestion download for each change of text, and only an answer for the text still in the field
 * is shown. A chosen suggestion or the search button ends in performSearch, which passes the query
 * to the ad and leaves a spinner on screen.
 */
#include "ardent/ArdentSearch.h"

#include "ardent/ArdentAd.h"
#include "ardent/ArdentLocalizer.h"
#include "ardent/ArdentSettings.h"
#include "ardent/JSON/MJSONDeserializer.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ViewRenderer.h"

namespace ombrix {

// ---------------------------------------------------------------------------------------------
// The search ad in the banner

ArdentSearchAdView::ArdentSearchAdView(const platform::Rect& frame)
    : ArdentOldSchoolSingleAdView(frame) {}

// The base class takes the ad first and ad() reads it back, because newAd is empty after the move.
// The picture is composed once here, so drawing the banner later needs no layout.
void ArdentSearchAdView::setAd(std::shared_ptr<ArdentAd> newAd) {
  OMBRIX_CHECK_MAIN_THREAD();
  ArdentOldSchoolSingleAdView::setAd(std::move(newAd));
  auto theAd = ad();
  if (!theAd) return;
  const platform::Rect b = bounds();
  const float W = b.size.width, H = b.size.height;
  auto font = platform::Font::fontWithName(u"Helvetica", 9.5f);
  const platform::String label =
      ArdentLocalizer::sharedLocalizer().localizedStringForKey(u"Ads by Ardent");
  // Measured against a width of 40 points so that a longer label wraps instead of taking room from
  // the bar.
  const platform::Size measured = platform::sizeWithFont(label, *font, {40, H});
  // The label ends 4 points from the right edge: in a 320 point banner a 36 point wide label
  // starts at 280. The rectangle is taller than the measured text, which leaves room below it when
  // drawing.
  const platform::Rect labelRect{W - 4 - measured.width, (H - measured.height) / 2, measured.width,
                                 float(2.2 * double(measured.height))};
  const platform::ImagePtr& tile = theAd->userImage();
  // The right edge of the tile, where the bar begins; 0 without a tile.
  const float R = tile ? [&] {
    const platform::Rect t = rectForTileImage(*tile, b);
    return t.origin.x + t.size.width;
  }()
                       : 0.0f;
  // The bar fills what is left between tile and label: with W 320, R 48 and a 36 point label it is
  // 232 wide. The lower limit of 0 keeps a narrow banner from giving a negative width.
  auto bar = std::make_shared<platform::SearchBar>(
      platform::Rect{R, 0, std::max(0.0f, W - R - measured.width - 4), H});
  bar->setTintColor(theAd->backgroundColor());
  bar->setPlaceholder(theAd->text().value_or(platform::String()));
  // This bar is never put on screen, so it has to be laid out by hand before it is rendered.
  bar->layoutIfNeeded();
  auto barImage = platform::renderViewToImage(*bar);
  std::shared_ptr<platform::ImageView> tileArea;
  // Built from the bar after its tint and placeholder are set, because the tile's background is
  // copied from the bar's own look.
  if (tile) tileArea = ArdentSearchBar::tileImageViewWithFrame(b, *tile, *bar);

  platform::beginImageContext(b.size);
  if (platform::GraphicsContext* context = platform::currentContext()) {
    // Order matters: the tile area spans the whole banner, the bar then covers it from R on, and
    // the label goes on top of both.
    if (tileArea) tileArea->layer().renderInContext(*context);
    if (barImage)
      context->drawImage({R, 0, barImage->size().width, barImage->size().height}, *barImage);
    context->setFillColor(theAd->textColor());
    platform::drawInRect(*context, label, labelRect, *font);
  }
  auto picture = platform::imageFromCurrentImageContext();
  platform::endImageContext();
  if (searchAdImage_) searchAdImage_->removeFromSuperview();
  searchAdImage_ = std::make_shared<platform::ImageView>(picture);
  searchAdImage_->setFrame(b);
}

// The picture view is drawn directly instead of through the view tree. The accounting pixel is
// asked for at every draw while there is an ad, even if there is no picture.
void ArdentSearchAdView::drawRect(platform::GraphicsContext& context, const platform::Rect& rect) {
  markFirstRender();
  if (searchAdImage_) searchAdImage_->drawRect(context, rect);
  if (auto theAd = ad()) theAd->loadAccountingPixel();
}

void ArdentSearchAdView::clickDidHappen() {
  OMBRIX_CHECK_MAIN_THREAD();
  auto theAd = ad();
  if (!theAd || !theAd->adDelegate()) return;
  // Falls back from the search placeholder to the ad's text, then to empty text.
  const platform::String placeholder =
      theAd->searchPlaceholder().value_or(theAd->text().value_or(platform::String()));
  theAd->adDelegate()->displaySearchWithAd(*theAd, placeholder,
                                           theAd->searchHelpURL().value_or(platform::String()));
}

// ---------------------------------------------------------------------------------------------
// The search field

ArdentSearchBar::ArdentSearchBar(const platform::Rect& frame, const platform::ImagePtr& tileImage,
                                 std::optional<platform::Color> tintColor)
    : platform::View(frame) {
  // The same size at origin 0,0, since the subviews are placed in this view's own coordinates.
  const platform::Rect local{0, 0, frame.size.width, frame.size.height};
  if (tileImage) {
    const platform::Rect tile = ArdentOldSchoolSingleAdView::rectForTileImage(*tileImage, local);
    const float R = tile.origin.x + tile.size.width;
    searchBar_ = std::make_shared<platform::SearchBar>(
        platform::Rect{R, 0, std::max(0.0f, frame.size.width - R), frame.size.height});
    searchBar_->setTintColor(tintColor);
    // The tint and layout must be done before the next step, which renders the bar to get the
    // background behind the tile.
    searchBar_->layoutIfNeeded();
    tileImageView_ = tileImageViewWithFrame(local, *tileImage, *searchBar_);
    addSubview(tileImageView_);
  } else {
    searchBar_ = std::make_shared<platform::SearchBar>(local);
  }
  searchBar_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth);
  searchBar_->setTintColor(tintColor);
  // Queries are taken as typed: corrections or capitals would change what is searched and
  // suggested.
  searchBar_->textField().traits().autocorrectionType = platform::TextAutocorrectionType::No;
  searchBar_->textField().traits().autocapitalizationType =
      platform::TextAutocapitalizationType::None;
  searchBar_->setShowsCancelButton(true);
  addSubview(searchBar_);
}

// Continues the bar's look under the tile, so that the two appear as one strip, and draws the tile
// image over it. The search bar must already be tinted and laid out.
std::shared_ptr<platform::ImageView> ArdentSearchBar::tileImageViewWithFrame(
    const platform::Rect& frame, const platform::Image& image, platform::SearchBar& searchBar) {
  auto barImage = platform::renderViewToImage(searchBar);
  platform::beginImageContext(frame.size);
  if (platform::GraphicsContext* context = platform::currentContext()) {
    if (barImage) {
      const float h = barImage->size().height;
      // Each pass shows one column, one point wide, with the bar's image starting at that column.
      // At x = 10 the visible part is therefore the image's leftmost column, and the loop repeats
      // that column over the full width.
      for (float x = 0; x < frame.size.width; x += 1) {
        // Restores the clip after each column; otherwise the clips would intersect and nothing
        // after the first column would be drawn.
        platform::GraphicsStateSaver saver(*context);
        context->clipToRect({x, 0, 1, h});
        context->drawImage({x, 0, barImage->size().width, h}, *barImage);
      }
    }
    ArdentOldSchoolSingleAdView::drawTileImage(
        *context, image, ArdentOldSchoolSingleAdView::rectForTileImage(image, frame));
  }
  auto picture = platform::imageFromCurrentImageContext();
  platform::endImageContext();
  auto view = std::make_shared<platform::ImageView>(picture);
  view->setFrame(frame);
  return view;
}

// ---------------------------------------------------------------------------------------------
// The search screen

ArdentSearchViewController::~ArdentSearchViewController() {
  // The downloads, the bar and the table refer back to this controller, and shared views may
  // outlive it, so each is detached here.
  for (auto& d : downloads_) d->cancel();
  if (searchBar_) searchBar_->setDelegate(nullptr);
  if (suggestionTable_) {
    suggestionTable_->setDataSource(nullptr);
    suggestionTable_->setDelegate(nullptr);
  }
}

void ArdentSearchViewController::presentFromView(const std::shared_ptr<platform::View>& adView,
                                                 const std::shared_ptr<ArdentAd>& ad) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Stored before the screen is taken over, because typing and searching read the suggestion
  // address and user data from the ad.
  originalAd_ = ad;
  originalAdView_ = adView;
  commandeerScreenFromAdView(adView, kMoveAdToTop);
}

// The keyboard moves the table only while the screen is in its window.
void ArdentSearchViewController::viewWillAppear(bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  ArdentModalViewController::viewWillAppear(animated);
  // A second appearance without a disappearance between must not register the observers twice.
  if (!keyboardObservers_.empty()) return;
  keyboardObservers_.add(platform::kKeyboardDidShowNotification,
                         [this](const platform::Notification& n) { keyboardDidShow(n); });
  keyboardObservers_.add(platform::kKeyboardWillHideNotification,
                         [this](const platform::Notification& n) { keyboardWillHide(n); });
}

void ArdentSearchViewController::viewWillDisappear(bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  ArdentModalViewController::viewWillDisappear(animated);
  // The observers capture this, so they are dropped as soon as the screen goes away.
  keyboardObservers_.clear();
}

// Reads the placeholder, tile, tint and page address once, so they must be set before the view
// loads.
void ArdentSearchViewController::loadViewWithBounds(const platform::Rect& bounds) {
  OMBRIX_CHECK_MAIN_THREAD();
  const float W = bounds.size.width, H = bounds.size.height;
  view()->setBackgroundColor(platform::Color::darkGrey());
  searchBar_ = std::make_shared<ArdentSearchBar>(platform::Rect{0, 0, W, searchBarHeight_},
                                                 tileImage_, tintColor_);
  searchBar_->setDelegate(this);
  searchBar_->setPlaceholder(placeholderText_);
  searchBar_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth);
  view()->addSubview(searchBar_);
  suggestionTable_ = std::make_shared<platform::TableView>(
      platform::Rect{0, searchBarHeight_, W, H - searchBarHeight_});
  suggestionTable_->setDataSource(this);
  suggestionTable_->setDelegate(this);
  suggestionTable_->setScrollEnabled(true);
  // Stays hidden until a suggestion answer with data arrives.
  suggestionTable_->setHidden(true);
  suggestionTable_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth);
  view()->addSubview(suggestionTable_);
  // Added last and with the table's frame, so the page covers the table until the user types. An
  // empty or unreadable address simply gives no page.
  if (!webpageURL_.empty()) {
    if (auto url = platform::URL::parse(webpageURL_)) {
      webView_ = std::make_shared<platform::WebView>(suggestionTable_->frame());
      webView_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth);
      webView_->loadRequest(platform::WebRequest(*url));
      view()->addSubview(webView_);
    }
  }
}

void ArdentSearchViewController::landingPageDidAppear() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Focus waits until the screen has appeared.
  if (searchBar_) searchBar_->becomeSearchFirstResponder();
}

// Fits the table between bar and keyboard: a 480 point view with a 44 point bar and a 216 point
// keyboard leaves 220. The web page keeps its size.
void ArdentSearchViewController::layoutTable(float keyboardHeight) {
  if (!suggestionTable_ || !searchBar_) return;
  const platform::Size size = view()->bounds().size;
  const float top = searchBar_->frame().size.height;
  suggestionTable_->setFrame({0, top, size.width, size.height - top - keyboardHeight});
}

void ArdentSearchViewController::keyboardDidShow(const platform::Notification& note) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The bounds come as an array, and its element 3 is used as the keyboard's height.
  const platform::Value& bounds =
      note.userInfo[platform::Value(platform::kKeyboardBoundsUserInfoKey)];
  layoutTable(float(bounds[3].doubleValue()));
}

void ArdentSearchViewController::keyboardWillHide(const platform::Notification& /*note*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  layoutTable(0);
}

void ArdentSearchViewController::didReceiveMemoryWarning() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The page can be given up to free memory: the other methods test webView_ before using it, and
  // search and suggestions work without it.
  if (webView_) webView_->removeFromSuperview();
  webView_.reset();
  ArdentModalViewController::didReceiveMemoryWarning();
}

void ArdentSearchViewController::searchBarTextDidChange(platform::SearchBar& /*bar*/,
                                                        const platform::String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Empty text brings the page back to the front; any text puts it behind the suggestions.
  if (webView_) {
    if (text.empty())
      view()->bringSubviewToFront(webView_.get());
    else
      view()->sendSubviewToBack(webView_.get());
  }
  std::optional<platform::String> base = originalAd_ ? originalAd_->suggestionUrl() : std::nullopt;
  if (base && !ArdentSettings::isWebAddress(*base)) base.reset();
  // Clearing the list keeps rows for earlier text from returning. Downloads still running are left
  // alone, since their answers will no longer match the field.
  if (!base || text.empty()) {
    suggestionTable_->setHidden(true);
    suggestionList_.clear();
    suggestionTable_->reloadData();
    return;
  }
  platform::Dictionary query{{platform::Value(u"query"), platform::Value(text)}};
  // The base address is taken to hold a query already, so the text is joined with "&": "shoes"
  // adds "&query=shoes", followed by the user's demographic values if there are any.
  platform::String address = *base + u"&" + ArdentAd::queryStringFromDictionary(query);
  const platform::String demographics =
      ArdentAd::queryStringFromDictionary(originalAd_->userDemographicInfo());
  if (!demographics.empty()) address += u"&" + demographics;
  // The typed text is the download's identifier, by which its answer is later matched to the
  // field.
  auto download = std::make_unique<ArdentURLDownload>(this, text);
  ArdentURLDownload& d = *download;
  // The move hands over ownership but leaves the object where it is, so d stays valid.
  downloads_.push_back(std::move(download));
  d.loadContentsOfURLAtString(address);
}

void ArdentSearchViewController::downloadDidSucceed(ArdentURLDownload& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Answers can arrive out of order: one for "sho" that comes after the user has typed "shoe" is
  // dropped.
  if (searchBar_ && download.identifier() == searchBar_->text()) {
    suggestionList_.clear();
    platform::Error error;
    const platform::Value answer =
        MJSONDeserializer::deserializer().deserialize(download.data(), &error);
    const platform::Value& data = answer[platform::Value(u"data")];
    // Without any data the list stays empty and the table's visibility is left as it was. Items
    // that are not text are skipped.
    if (data.isArray() && !data.arrayValue().empty()) {
      suggestionTable_->setHidden(false);
      for (const platform::Value& item : data.arrayValue())
        if (item.isString()) suggestionList_.push_back(item.string());
    }
    suggestionTable_->reloadData();
  }
  // The download is still inside its call to this method, so it must not be destroyed here. The
  // posted block holds it and releases it on a later turn of the run loop; the shared pointer
  // makes the block copyable.
  auto done = ombrix::takeDownload(downloads_, download);
  if (done) done->cancel();
  if (done)
    platform::RunLoop::current().post([d = std::shared_ptr<ArdentURLDownload>(std::move(done))] {});
}

void ArdentSearchViewController::downloadDidFail(ArdentURLDownload& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (searchBar_) searchBar_->setUserInteractionEnabled(true);
  // Released on a later turn of the run loop, as after a success.
  auto done = ombrix::takeDownload(downloads_, download);
  if (done) done->cancel();
  if (done)
    platform::RunLoop::current().post([d = std::shared_ptr<ArdentURLDownload>(std::move(done))] {});
}

int32_t ArdentSearchViewController::numberOfSectionsInTableView(platform::TableView&) {
  return 1;
}

int32_t ArdentSearchViewController::tableViewNumberOfRowsInSection(platform::TableView&, int32_t) {
  // Rows are read straight from the list, so every change to it must be followed by reloadData.
  return int32_t(suggestionList_.size());
}

std::shared_ptr<platform::TableViewCell> ArdentSearchViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const platform::IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A row beyond the list gives empty text instead of reading past its end.
  const platform::String text = size_t(indexPath.row) < suggestionList_.size()
                                    ? suggestionList_[size_t(indexPath.row)]
                                    : platform::String();
  // The text itself is the reuse identifier, so a reused cell already shows the right words and
  // only a new one needs setting up.
  auto cell = table.dequeueReusableCellWithIdentifier(text);
  if (!cell) {
    cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, text);
    cell->textLabel().setText(text);
    cell->textLabel().setFont(platform::Font::fontWithName(u"Helvetica", 15));
  }
  return cell;
}

void ArdentSearchViewController::tableViewDidSelectRowAtIndexPath(
    platform::TableView& table, const platform::IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Searches for what the tapped cell shows; with no cell for that row nothing happens.
  if (auto cell = table.cellForRowAtIndexPath(indexPath)) performSearch(cell->textLabel().text());
}

void ArdentSearchViewController::searchBarSearchButtonClicked(platform::SearchBar& bar) {
  OMBRIX_CHECK_MAIN_THREAD();
  performSearch(bar.text());
}

void ArdentSearchViewController::searchBarCancelButtonClicked(platform::SearchBar& /*bar*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The field gives up the keyboard before the screen is returned.
  if (searchBar_) searchBar_->resignSearchFirstResponder();
  relinquishScreen();
}

// Turns the screen from input to waiting: the bar is locked and loses its cancel button, so a
// second search cannot be started from it while this one runs. A null query changes nothing.
void ArdentSearchViewController::performSearch(const std::optional<platform::String>& query) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!query || !searchBar_) return;
  searchBar_->setUserInteractionEnabled(false);
  searchBar_->setShowsCancelButton(false);
  if (originalAd_) {
    platform::Dictionary data = originalAd_->userDemographicInfo();
    // Set on top of the demographic values, so the user's text replaces any "query" among them.
    data.set(platform::Value(u"query"), platform::Value(*query));
    originalAd_->clickWithData(data);
  }
  // The frame is read before the table is removed, since the spinner takes the table's place;
  // without a table the whole view serves.
  const platform::Rect table = suggestionTable_ ? suggestionTable_->frame() : view()->bounds();
  if (suggestionTable_) suggestionTable_->removeFromSuperview();
  if (webView_) webView_->removeFromSuperview();
  searchBar_->setText(*query);
  spinner_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::White);
  // Half of the 25 point spinner is taken off the centre: a table at 0,44 of 320 by 220 puts it at
  // 147.5,141.5.
  spinner_->setFrame({table.origin.x + table.size.width / 2 - 12.5f,
                      table.origin.y + table.size.height / 2 - 12.5f, 25, 25});
  spinner_->startAnimating();
  view()->addSubview(spinner_);
}

}  // namespace ombrix
