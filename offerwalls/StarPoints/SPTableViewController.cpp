/*
 * Lists StarPoints offers in a table, with tabs that filter them and a last row that loads more.
 * Each list tab has its own data source, which fetches pages and also supplies the table's rows;
 * the controller points the table at the selected one and is the delegate of that one alone. When
 * a page arrives, the controller builds the tab header if there is none yet and reloads the table,
 * which asks the source for rows again. Tapping an offer opens its detail, and tapping the status
 * row below the offers asks for the next page. selectedIndex_ decides which source dataSource()
 * returns, so the delegate and the table's source must change together with it.
 */
#include "offerwalls/StarPoints/SPTableViewController.h"

#include "offerwalls/StarPoints/SPOfferViewController.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace ombrix {

using platform::Color;
using platform::Font;
using platform::IndexPath;
using platform::Rect;
using platform::String;

namespace {

// Offer and status cells are recycled under separate identifiers. The code that dequeues them
// casts to the concrete class on the strength of the identifier alone, so neither may be used for
// another kind of cell.
constexpr char16_t kSPOfferIdentifier[] = u"SPOffer";
constexpr char16_t kSPStatusIdentifier[] = u"SPStatus";

// The offer cell's fonts, made once.
struct SPCellFonts {
  platform::FontPtr name = Font::boldSystemFont(13);
  platform::FontPtr description = Font::systemFont(12);
  platform::FontPtr points = Font::boldSystemFont(20);
  platform::FontPtr currency = Font::boldSystemFont(12);
};

const SPCellFonts& spCellFonts() {
  // Built at the first draw rather than during static initialization, and then shared by all offer
  // cells.
  static const SPCellFonts fonts;
  return fonts;
}

// The drawn view of an SPABTableViewCell: its drawing is the cell's.
class SPABTableViewCellView final : public platform::View {
 public:
  explicit SPABTableViewCellView(SPABTableViewCell& cell) : cell_(cell) { setOpaque(true); }
  const char* className() const override { return "SPABTableViewCellView"; }
  void drawRect(platform::GraphicsContext& context, const Rect& rect) override {
    cell_.drawContentView(context, rect);
  }

 private:
  // The cell owns this view through drawnView_, so a reference back is enough; a shared pointer
  // here would make a cycle and neither would be freed.
  SPABTableViewCell& cell_;
};

}  // namespace

platform::ImagePtr spImageNamed(const char* name) {
  return platform::Image::fromFile(platform::Bundle::resourceDirectory() / "images" / name);
}

// ---------------------------------------------------------------------------------------------
// Data source

int32_t SPTableViewDataSource::tableViewNumberOfRowsInSection(platform::TableView&, int32_t) {
  // With 25 offers, page 1 of 3 gives 26 rows and page 3 of 3 gives 25. An empty list still
  // reports one row, so that there is a place for the spinner.
  const auto n = static_cast<int32_t>(offers().size());
  if (n == 0) return 1;
  return n + (currentPage() < numPages() ? 1 : 0);
}

// In an empty list the lone status row is as tall as the table, which puts its spinner in the
// middle of the screen. Otherwise the row's position against the offer count tells an offer from
// the status row, by the same rule that tableViewCellForRowAtIndexPath uses.
float SPTableViewDataSource::tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                                              const IndexPath& indexPath) const {
  const auto n = static_cast<int32_t>(offers().size());
  if (n == 0) return table.frame().size.height;
  return indexPath.row < n ? kOfferRowHeight : kStatusRowHeight;
}

// Called when the table has no cell to recycle. The result must be an SPOfferTableViewCell,
// because the caller casts it without checking.
std::shared_ptr<platform::TableViewCell> SPTableViewDataSource::getOfferTableViewCellWithIdentifier(
    const String& identifier) {
  return std::make_shared<SPOfferTableViewCell>(identifier);
}

std::shared_ptr<platform::TableViewCell> SPTableViewDataSource::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const IndexPath& indexPath) {
  const auto n = static_cast<int32_t>(offers().size());
  if (indexPath.row < n) {
    auto cell = table.dequeueReusableCellWithIdentifier(kSPOfferIdentifier);
    if (!cell) cell = getOfferTableViewCellWithIdentifier(kSPOfferIdentifier);
    auto& offerCell = static_cast<SPOfferTableViewCell&>(*cell);
    // The currency goes in first because setCurrency does not ask for a redraw; the setOffer that
    // follows does, and covers both.
    offerCell.setCurrency(currency().value_or(String()));
    offerCell.setOffer(offers()[static_cast<size_t>(indexPath.row)]);
    return cell;
  }
  auto cell = table.dequeueReusableCellWithIdentifier(kSPStatusIdentifier);
  if (!cell) cell = std::make_shared<SPStatusTableViewCell>(kSPStatusIdentifier);
  auto& status = static_cast<SPStatusTableViewCell&>(*cell);
  // A recycled cell may still be spinning from its last use. Resetting it first stops the spinner
  // and unhides the labels before one of the cases below applies.
  status.setLoading(false);
  if (isLoading()) {
    status.setLoading(true);
  } else if (n > 0) {
    // With offers present and page 1 of 3 loaded, the subtitle reads "Viewing Page 1 of 3".
    status.setTitle(u"Load More Offers",
                    platform::format("Viewing Page %d of %d", currentPage(), numPages()));
  } else if (status.statusTitle()) {
    // An empty list that is not loading shows a blank row. Old text is cleared only if the labels
    // exist, as setTitle would otherwise create them just to stay empty.
    status.setTitle({}, {});
  }
  return cell;
}

// ---------------------------------------------------------------------------------------------
// Table and cells

platform::View* SPTableView::hitTest(platform::Point point, const platform::Event* event) {
  // Asks each subview in turn, with the point in that subview's coordinates, and returns the first
  // hit that is itself a scroll view. A null hit, or a hit on some other view, fails the cast and
  // the search goes on; if nothing matches, the table's usual hit test decides.
  for (const auto& subview : subviews()) {
    platform::View* hit = subview->hitTest(convertPointToView(point, subview.get()), event);
    if (dynamic_cast<platform::ScrollView*>(hit)) return hit;
  }
  return TableView::hitTest(point, event);
}

SPABTableViewCell::SPABTableViewCell(const String& reuseIdentifier)
    : TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {
  // The view just stores the reference here. The virtual drawContentView is first called when the
  // view is drawn, by which time the subclass is fully constructed.
  drawnView_ = std::make_shared<SPABTableViewCellView>(*this);
  contentView().addSubview(drawnView_);
}

void SPABTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = bounds();
  // The drawn view stops one point above the cell's bottom edge, so a cell 100 high gets a view 99
  // high. The max keeps the height from going negative while the cell still has no size.
  drawnView_->setFrame(Rect(0, 0, b.size.width, std::max(0.0f, b.size.height - 1)));
}

void SPABTableViewCell::drawContentView(platform::GraphicsContext&, const Rect&) {}

// The content is drawn by drawnView_, so marking the cell alone would leave the old offer on
// screen.
void SPABTableViewCell::setNeedsDisplay() {
  View::setNeedsDisplay();
  drawnView_->setNeedsDisplay();
}

// The cell keeps a copy, so a change in the data source's list shows up only when the table sets
// the cell again.
void SPOfferTableViewCell::setOffer(const SPOffer& offer) {
  offer_ = offer;
  setNeedsDisplay();
}

// Lays the cell out from the top, each part placed by the measured height of the one before. In a
// 320 by 100 cell with a name 16 high, d is 31: the description gets 230 by 64 at (10, 31), and
// the payout starts at (250, 31) in a column 60 wide. If the number measures 24 high, the currency
// follows at 55.
void SPOfferTableViewCell::drawContentView(platform::GraphicsContext& c, const Rect& rect) {
  const SPCellFonts& fonts = spCellFonts();
  const float w = bounds().size.width, h = bounds().size.height;
  c.setFillColor(isSelected() ? Color::clear() : Color::white());
  c.fillRect(rect);
  c.setFillColor(isSelected() ? Color::white() : Color::black());
  // The background is already filled, so a cell without an offer comes out blank instead of
  // keeping earlier pixels.
  if (!offer_) return;
  const platform::Size nameSize =
      platform::drawInRect(c, offer_->name, Rect(10, 10, w - 20, 26), *fonts.name);
  const float d = 15 + nameSize.height;
  platform::drawInRect(c, offer_->description, Rect(10, d, w - 90, h - d - 5), *fonts.description);
  c.setFillColor(payoutGreen());
  const platform::Size points = platform::drawInRect(
      c, platform::format("%d", offer_->payout), Rect(w - 70, d, 60, 30), *fonts.points,
      platform::LineBreakMode::WordWrap, platform::TextAlignment::Center);
  platform::drawInRect(c, currency_, Rect(w - 70, d + points.height, 60, 36), *fonts.currency,
                       platform::LineBreakMode::WordWrap, platform::TextAlignment::Center);
}

SPStatusTableViewCell::SPStatusTableViewCell(const String& reuseIdentifier)
    : TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {}

// The spinner is created the first time it is needed, so a cell that never loads has none. The
// labels are hidden while it turns, and may not exist yet if setTitle was never called.
void SPStatusTableViewCell::setLoading(bool loading) {
  loading_ = loading;
  if (loading) {
    if (!indicator_) {
      indicator_ = std::make_shared<platform::ActivityIndicatorView>(
          platform::ActivityIndicatorViewStyle::Gray);
      contentView().addSubview(indicator_);
    }
    indicator_->startAnimating();
  } else if (indicator_) {
    indicator_->stopAnimating();
  }
  for (platform::Label* label : {statusTitle_.get(), statusSubtitle_.get()})
    if (label) label->setHidden(loading);
  // A spinner just created has no frame until layoutSubviews places it.
  setNeedsLayout();
}

// Both labels are created together, so testing the title is enough to know that the subtitle
// exists too. This also unhides them, so call it only when the cell is not loading, or the text
// would appear along with the spinner.
void SPStatusTableViewCell::setTitle(const String& title, const String& subtitle) {
  if (!statusTitle_) {
    statusTitle_ = std::make_shared<platform::Label>(Rect(40, 20, 280, 16));
    statusTitle_->setFont(Font::boldSystemFont(16));
    statusTitle_->setTextColor(Color::rgb(7 / 255.0f, 103 / 255.0f, 186 / 255.0f));
    statusTitle_->setHighlightedTextColor(Color::white());
    statusTitle_->setAdjustsFontSizeToFitWidth(true);
    contentView().addSubview(statusTitle_);
    statusSubtitle_ = std::make_shared<platform::Label>(Rect(40, 36, 280, 20));
    statusSubtitle_->setFont(Font::systemFont(12));
    statusSubtitle_->setTextColor(Color::greyColor());
    statusSubtitle_->setHighlightedTextColor(Color::lightGrey());
    statusSubtitle_->setAdjustsFontSizeToFitWidth(true);
    contentView().addSubview(statusSubtitle_);
  }
  statusTitle_->setHidden(false);
  statusSubtitle_->setHidden(false);
  statusTitle_->setText(title);
  statusSubtitle_->setText(subtitle);
}

void SPStatusTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  if (!indicator_) return;
  const platform::Size s = indicator_->sizeThatFits({});
  const Rect b = contentView().bounds();
  // Rounded down to whole points to keep the spinner sharp: a 21 by 21 spinner in a 320 by 80 row
  // goes to (149, 29) rather than (149.5, 29.5).
  indicator_->setFrame(Rect(std::floor((b.size.width - s.width) / 2),
                            std::floor((b.size.height - s.height) / 2), s.width, s.height));
}

// ---------------------------------------------------------------------------------------------
// The list

SPTableViewController::SPTableViewController(const String& gameId, const String& userId,
                                             int32_t mode, int32_t offersPerPage) {
  // Creates one source per list tab, in tab order, without loading anything yet. A mode is not a
  // tab position: mode 2 sits at index 1, the "Paid" tab. A mode that is not in kModes leaves the
  // first tab selected.
  for (size_t i = 0; i < kModes.size(); ++i) {
    dataSources_.push_back(
        std::make_shared<SPTableViewDataSource>(gameId, userId, kModes[i], offersPerPage));
    if (kModes[i] == mode) selectedIndex_ = i;
  }
}

// The table keeps plain pointers to this controller and to a source it owns, and may itself be
// held longer by others, so both are cleared.
SPTableViewController::~SPTableViewController() {
  for (auto& source : dataSources_) source->setDelegate(nullptr);
  if (tableView_) {
    tableView_->setDelegate(nullptr);
    tableView_->setDataSource(nullptr);
  }
}

void SPTableViewController::loadView() {
  OMBRIX_CHECK_MAIN_THREAD();
  tableView_ = std::make_shared<SPTableView>(platform::Screen::mainScreen().applicationFrame(),
                                             platform::TableViewStyle::Plain);
  tableView_->setDelegate(this);
  SPTableViewDataSource* source = dataSource();
  // The delegate must be set before loadNextPage below, or the result of the first page would
  // reach nobody and the header would not be built.
  source->setDelegate(this);
  tableView_->setDataSource(source);
  setView(tableView_);
  setTitle(u"Offers");
  source->loadNextPage();
}

void SPTableViewController::loadHeader() {
  std::vector<String> titles(kTitles.begin(), kTitles.end());
  platform::TabStripStyle style;
  style.font = Font::boldSystemFont(12);
  style.selectedBackground = spImageNamed("sp_scroll_generic_button.png");
  style.leftCap = 14;
  style.topCap = 0;
  style.titleColor = Color::rgb(34 / 255.0f, 34 / 255.0f, 34 / 255.0f);
  style.selectedTitleColor = Color::white();
  style.titleShadowColor = Color::white();
  style.selectedTitleShadowColor = Color::black();
  style.titleShadowOffset = {0, -1};
  style.rowBackground = Color::rgb(238 / 255.0f, 238 / 255.0f, 238 / 255.0f);
  style.leftMark = spImageNamed("sp_item_scroll_left_overlay.png");
  style.rightMark = spImageNamed("sp_item_scroll_right_overlay.png");
  // The strip gets all five titles but there are only four sources: the last tab, "Status/Help",
  // opens a page and has no list. selectedIndex_ fits both because the list tabs come first.
  strip_ = std::make_unique<platform::TabStrip>(
      titles, selectedIndex_, style,
      platform::whileAlive(this, [this](platform::Button& button) { switchTab(button); }));
  tableView_->setTableHeaderView(strip_->header());
}

void SPTableViewController::switchTab(platform::Button& button) {
  OMBRIX_CHECK_MAIN_THREAD();
  const String title = button.title();
  if (title == u"Status/Help") {
    // The help address comes with a loaded page of offers, so until one has supplied it a tap on
    // this tab does nothing. The selected tab stays as it was, since the help opens over the list.
    if (!problemsUrl_) return;
    auto page = std::make_shared<SPOfferWebViewController>(*problemsUrl_);
    auto navigation = std::make_shared<platform::NavigationController>(page);
    if (navigationController())
      navigation->navigationBar().setBarStyle(navigationController()->navigationBar().barStyle());
    presentModalViewController(navigation, true);
    return;
  }
  for (size_t i = 0; i < dataSources_.size(); ++i) {
    if (title != kTitles[i]) continue;
    strip_->select(button);
    // Must run before selectedIndex_ changes, because dataSource() follows the index. From here
    // on, a page still on its way for the old tab no longer calls this controller.
    dataSource()->setDelegate(nullptr);
    selectedIndex_ = i;
    SPTableViewDataSource* source = dataSource();
    source->setDelegate(this);
    tableView_->setDataSource(source);
    // A tab visited before shows what its source already holds. Loading is started before
    // reloadData so that the status row finds isLoading() set and shows the spinner.
    if (!source->hasCompletedInitialLoad()) source->loadNextPage();
    tableView_->reloadData();
    return;
  }
}

void SPTableViewController::offersFinishedLoadingFromDataSource(SPDataSource& source) {
  // Ignores a source whose tab is not selected, and a result that comes before the table exists.
  if (&source != dataSource() || !tableView_) return;
  if (!tableView_->tableHeaderView()) loadHeader();
  // A page without a help address keeps the one from an earlier page, whichever tab it came from.
  if (source.problemsUrl()) problemsUrl_ = source.problemsUrl();
  tableView_->reloadData();
}

void SPTableViewController::offersFailedLoadingFromDataSource(SPDataSource& source) {
  // The status row shows "Load More Offers" again, so a tap can retry.
  if (&source == dataSource() && tableView_) tableView_->reloadData();
}

// Asks the same source that supplies the rows, so heights and row count always refer to one list.
float SPTableViewController::tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                                              const IndexPath& indexPath) {
  return dataSource()->tableViewHeightForRowAtIndexPath(table, indexPath);
}

void SPTableViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                             const IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  table.deselectRowAtIndexPath(indexPath, true);
  SPTableViewDataSource* source = dataSource();
  const auto n = static_cast<int32_t>(source->offers().size());
  // With 25 offers, row 25 is the status row and loads the next page, while row 3 opens
  // offers()[3]. The test for row 1 or above keeps the single row of an empty list out of this
  // branch.
  if (indexPath.row >= 1 && indexPath.row == n) {
    source->loadNextPage();
    // The row may have no visible cell, which the cast turns into a null that is skipped.
    // isLoading() is read after the request, so the spinner turns only if a load is really under
    // way.
    if (auto cell = std::dynamic_pointer_cast<SPStatusTableViewCell>(
            table.cellForRowAtIndexPath(indexPath))) {
      cell->setLoading(source->isLoading());
    }
    return;
  }
  if (n == 0 || indexPath.row >= n) return;
  // The detail controller takes copies of the offer and currency, so pages that load while it is
  // open cannot change what it shows.
  auto detail = getOfferViewController(source->offers()[static_cast<size_t>(indexPath.row)],
                                       source->currency().value_or(String()));
  if (platform::NavigationController* navigation = navigationController()) {
    navigation->pushViewController(detail, true);
    return;
  }
  // Without a navigation controller to push onto, the detail gets one of its own, shown modally.
  // It has no back button there, so a Close button is added that has this list, the presenter,
  // dismiss it.
  auto navigation = std::make_shared<platform::NavigationController>(detail);
  detail->navigationItem().setLeftBarButtonItem(platform::BarButtonItem::create(
      u"Close", platform::BarButtonItemStyle::Plain,
      platform::whileAlive(
          this, [this](platform::BarButtonItem&) { dismissOfferDetailViewController(); })));
  presentModalViewController(navigation, true);
}

std::shared_ptr<SPOfferViewController> SPTableViewController::getOfferViewController(
    const SPOffer& offer, const String& currency) {
  return std::make_shared<SPOfferViewController>(offer, currency);
}

void SPTableViewController::dismissOfferDetailViewController() {
  dismissModalViewControllerAnimated(true);
}

}  // namespace ombrix
