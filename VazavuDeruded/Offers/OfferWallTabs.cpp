/*
 * Turns the replies in the core's model cache into the rows of the offer wall's tabs and answers
 * taps on them. takeReply adds a page to a tab's rows; cellForRow then hands back a kept cell, the
 * paging row just past the list, or a new cell filled by the tab's rowCell and rowContent. A tap
 * reaches selectRow, which may ask the host for the next page, open a detail view, or play or
 * check a video. Applications, offers and videos page through the service's counters, while the
 * status tab pages through entries it already holds. Rows add up until emptyList drops them.
 */
#include "VazavuDeruded/Offers/OfferWallTabs.h"

#include <algorithm>
#include <any>
#include <initializer_list>

#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/GenericViews/customUI/PanelLabel.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericCellImageFetcher.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Offers/AppDetailsController.h"
#include "VazavuDeruded/Offers/GetOffersView.h"
#include "VazavuDeruded/Offers/OffersDetailView.h"
#include "VazavuDeruded/Offers/RUVOfferScreens.h"
#include "VazavuDeruded/Skins/RUVSettings.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

using platform::Color;
using platform::Font;
using platform::IndexPath;
using platform::Rect;
using platform::String;
using platform::TableView;
using platform::TableViewCell;

namespace {

// Amounts arrive as text; the rows of offers, applications and videos convert them here before
// RUVUtil::formatString lays the number out again.
int32_t amountOf(const String& text) {
  return ruvIntValue(text);
}

// The host's item name for the offers: shown in place of the amount.
std::optional<String> offersItemName() {
  // With no shared facade there is no item name either, and the rows fall back to what the view
  // mode asks for.
  const auto* facade = VazavuDeruded::sharedVazavuDeruded();
  return facade ? facade->getOffersItemName() : std::optional<String>();
}

// Compares the whole status text, case included. The status rows use it twice, for the red text
// and for the help button, so the two stay in step.
bool needsHelp(const UserOfferStatusReturn& entry) {
  return entry.status == u"Incomplete" || entry.status == u"Not installed";
}

}  // namespace

// Does nothing while there is no shared facade. The name is what ties a start to its end, so
// offerWallEndSubBeacon has to be given the same text.
void offerWallStartSubBeacon(const char16_t* name) {
  if (auto* facade = VazavuDeruded::sharedVazavuDeruded())
    facade->startSubBeaconWithName(name, true);
}

void offerWallEndSubBeacon(const char16_t* name) {
  if (auto* facade = VazavuDeruded::sharedVazavuDeruded()) facade->endSubBeaconWithName(name);
}

// ---- Every tab

std::shared_ptr<TableViewCell> OfferWallTab::cellForRow(TableView& table,
                                                        const IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The identifier is the row's place, not its content: section 0, row 12 gives "012". A cell
  // found under it is returned as it was built, without being filled again, so a row whose entry
  // changes needs its old cell gone first.
  const String identifier = platform::format(u"%d%d", indexPath.section, indexPath.row);
  auto reused = table.dequeueReusableCellWithIdentifier(identifier);
  if (listSize() == 0) return std::make_shared<TableViewCell>();
  if (reused) return reused;
  // Has to come before the range check, because the paging row sits at index listSize() and would
  // be turned away there. Paging cells carry no identifier, so once the next page has loaded, the
  // real row at that index is not served the old paging cell.
  if (auto paging = pagingCell(table, indexPath.row)) return paging;
  if (indexPath.row < 0 || indexPath.row >= listSize()) return std::make_shared<TableViewCell>();
  return rowCell(table, indexPath, identifier);
}

// Takes the tab back to its state before any reply. The rows go before the reload, so the table
// finds an empty list, and the reusable cells go after it, so cells the reload sets aside are
// dropped too.
void OfferWallTab::emptyList() {
  OMBRIX_CHECK_MAIN_THREAD();
  dropRows();
  state = OfferWallTabState{};
  // The cells name rows by their place only: one kept from this list would show in the next.
  if (!table_) return;
  table_->reloadData();
  table_->removeReusableCells();
}

// `height` sizes the background and also picks its image through rowBackground, while the cell's
// own frame stays 44 high. The label spans the full width so that its centred text sits mid-row.
std::shared_ptr<TableViewCell> OfferWallTab::labelledPagingCell(TableView& table, int32_t count,
                                                                float height, float labelHeight,
                                                                bool blue) {
  auto cell = std::make_shared<TableViewCell>();
  cell->setFrame(Rect{0, 0, table.frame().size.width, 44});
  cell->setBackgroundView(rowBackground(height, *cell));
  cell->setSelectedBackgroundView(
      std::make_shared<platform::ImageView>(host_.rowImages().offersSelected));
  auto label =
      ruvClearLabel(Rect{0, 0, cell->frame().size.width, labelHeight}, Font::boldSystemFont(18));
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setText(platform::format(u"Show %d more...", count));
  cell->addSubview(label);
  if (blue) cell->setSelectionStyle(platform::TableViewCellSelectionStyle::Blue);
  return cell;
}

// The frame is set here because rowBackground and contentView take their width from the cell. The
// identifier is what lets cellForRow find this cell again.
std::shared_ptr<TableViewCell> OfferWallTab::newRowCell(TableView& table,
                                                        const String& identifier) {
  auto cell = std::make_shared<TableViewCell>(platform::TableViewCellStyle::Default, identifier);
  cell->setFrame(Rect{0, 0, table.frame().size.width, table.rowHeight()});
  return cell;
}

std::shared_ptr<platform::View> OfferWallTab::rowBackground(float height,
                                                            TableViewCell& cell) const {
  // The height doubles as the choice of image: exactly 90 gives the offers image, exactly 70 the
  // status image, and other values, such as the videos' 66, the applications image. Changing a row
  // height can therefore change its picture as well.
  const OfferWallRowImages& images = host_.rowImages();
  return ruvRowBackground(cell.frame().size.width, height,
                          height == 90   ? images.offers
                          : height == 70 ? images.status
                                         : images.apps);
}

// An image view without an image, used as a plain container as wide as the cell; the frame must be
// set on the cell beforehand.
std::shared_ptr<platform::ImageView> OfferWallTab::contentView(TableViewCell& cell, float height) {
  return std::make_shared<platform::ImageView>(Rect{0, 0, cell.frame().size.width, height});
}

// ---- Applications and offers

void OfferListTab::takeReply() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Marks the reply as received even when the cache holds no offer info; the rows and message then
  // stay as they were. Otherwise the page goes behind the rows already held, while the message is
  // replaced by the newest one.
  state.received = true;
  if (const auto& info = RUVModelController::sharedInstance().getAvailableOfferInfoObj()) {
    const auto& page = kind() == kApps ? info->OfferReturnAppClass : info->OfferReturnOfferClass;
    rows_.insert(rows_.end(), page.begin(), page.end());
    message_ = info->offerAppMessage;
  }
  auto& service = RUVWebServiceInterface::sharedInstance();
  showMore_ = (kind() == kApps ? service.getMoreDataValueForApps()
                               : service.getMoreDataValueForOffers()) >= 1;
  // Judged on the rows gathered so far, not on this page, so an empty later page does not make a
  // filled list count as empty.
  state.empty = rows_.empty();
}

void OfferListTab::dropRows() {
  rows_.clear();
  message_.reset();
  showMore_ = false;
}

// The paging row exists while the service's counter reported at least one more entry at the last
// reply. Its number is capped at a page: with 3 entries left it reads "Show 3 more...", with more
// than a page left it shows kPageSize.
std::shared_ptr<TableViewCell> OfferListTab::pagingCell(TableView& table, int32_t row) {
  if (!showMore_ || row != listSize()) return nullptr;
  auto& service = RUVWebServiceInterface::sharedInstance();
  if (kind() == kOffers)
    return labelledPagingCell(table, std::min(kPageSize, service.getMoreDataValueForOffers()), 90,
                              90, false);
  return labelledPagingCell(table, std::min(kPageSize, service.getMoreDataValueForApps()), 90, 67,
                            true);
}

std::shared_ptr<TableViewCell> OfferListTab::rowCell(TableView& table, const IndexPath& indexPath,
                                                     const String& identifier) {
  // Used as an index without a check here: cellForRow has already turned away rows outside the
  // list.
  const int32_t row = indexPath.row;
  const OfferWallRowImages& images = host_.rowImages();
  auto cell = newRowCell(table, identifier);
  cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  cell->setBackgroundView(rowBackground(rowHeight(), *cell));
  cell->setSelectedBackgroundView(std::make_shared<platform::ImageView>(
      kind() == kApps ? images.appsSelected : images.offersSelected));
  cell->addSubview(rowContent(row, *cell));
  // An entry that brings its icon data has it drawn by appContent; the others have it fetched by
  // application ID. The ID is escaped so that a character such as & or = stays part of the AppID
  // value instead of splitting the query.
  if (kind() == kApps && rows_[size_t(row)]->ImageData.empty()) {
    const String id = platform::fromUtf8(
        platform::percentEscape(rows_[size_t(row)]->AdvertiserAppID, "%#&+=?/:;@,$[]"));
    RUVGenericCellImageFetcher::create()->loadStringURL(
        RUV_WSCentralObj::serviceURL(u"/Service1.asmx/GetAppIcon?AppID=" + id), cell,
        RUVCellIcon::kTypeServiceIcon);
  }
  return cell;
}

std::shared_ptr<platform::View> OfferListTab::rowContent(int32_t row, TableViewCell& cell) {
  auto container = contentView(cell, kind() == kApps ? 67.f : 70.f);
  const RUVOfferReturnClass& entry = *rows_[size_t(row)];
  if (kind() == kApps)
    appContent(entry, *container);
  else
    offerContent(entry, *container);
  return container;
}

void OfferListTab::offerContent(const RUVOfferReturnClass& entry, platform::View& container) const {
  const std::optional<String> itemName = offersItemName();
  // In view mode 1 without an item name nothing stands on the right, so the texts may run to 8 +
  // 290 = 298. Otherwise the description ends at 8 + 230 = 238, left of the item name's column at
  // 247.
  const bool wide = !itemName && host_.offersViewMode() == 1;
  auto name = ruvClearLabel(Rect{8, 5, wide ? 290.f : 250.f, 25},
                            Font::fontWithName(u"Helvetica-Bold", 14));
  name->setNumberOfLines(1);
  ruvLabelShadow(*name);
  name->setText(entry.offerName);
  auto description =
      ruvClearLabel(Rect{8, 34, wide ? 290.f : 230.f, 45}, Font::fontWithName(u"Helvetica", 12));
  description->setTextColor(Color::black());
  description->setNumberOfLines(3);
  ruvLabelShadow(*description);
  description->setText(entry.description);
  container.addSubview(name);
  container.addSubview(description);
  // An item name wins over the view mode. Without one, mode 0 shows the amount and the other modes
  // leave the column empty.
  if (itemName) {
    auto item = ruvClearLabel(Rect{247, 7, 60, 55}, Font::boldSystemFont(13));
    item->setTextColor(ruvRGB(111, 2, 27));
    item->setNumberOfLines(3);
    item->setShadowColor(Color::white());
    item->setText(*itemName);
    container.addSubview(item);
  } else if (host_.offersViewMode() == 0) {
    auto amount = ruvClearLabel(Rect{234, 10, 63, 70}, Font::fontWithName(u"Arial-BoldMT", 16));
    amount->setTextColor(RUVUtil::getUserDefinedColor());
    ruvLabelShadow(*amount);
    amount->setTextAlignment(platform::TextAlignment::Right);
    amount->setText(RUVUtil::formatString(amountOf(entry.amount)));
    container.addSubview(amount);
  }
}

void OfferListTab::appContent(const RUVOfferReturnClass& entry, platform::View& container) const {
  const std::optional<String> itemName = offersItemName();
  if (!entry.ImageData.empty()) {
    // Bytes that are no image still get the (empty) icon view.
    auto icon = std::make_shared<platform::ImageView>(Rect{3, 5, 57, 57});
    if (auto image =
            platform::Image::decode(GetOffersView::dataWithBase64EncodedString(entry.ImageData)))
      icon->setImage(RUVUtil::makeRoundCornerImage(RUVUtil::scaleToSize({80, 80}, image), 10, 10));
    // openApp finds the icon by this tag to pass it to the details view; with another number here
    // the details would open without it.
    icon->setTag(1);
    container.addSubview(icon);
  }
  auto name = std::make_shared<PanelLabel>(Rect{70, 8, 190, 25});
  name->setFont(Font::fontWithName(u"Helvetica-Bold", 14));
  name->setBackgroundColor(Color::clear());
  name->setNumberOfLines(1);
  ruvLabelShadow(*name);
  name->setText(entry.offerName);
  auto cost = std::make_shared<PanelLabel>(Rect{70, 39, 32, 20});
  cost->setFont(Font::boldSystemFont(13));
  cost->setBackgroundColor(Color::clear());
  cost->setTextColor(ruvRGB(61, 65, 67));
  cost->setTextAlignment(platform::TextAlignment::Left);
  ruvLabelShadow(*cost);
  cost->setText(entry.cost);
  container.addSubview(name);
  container.addSubview(cost);
  if (itemName) {
    auto item = ruvClearLabel(Rect{62, 31, 150, 20}, Font::systemFont(13));
    ruvLabelShadow(*item);
    item->setText(*itemName);
    container.addSubview(item);
  } else if (host_.offersViewMode() == 0) {
    auto amount = ruvClearLabel(Rect{234, 14.5f, 63, 36}, Font::fontWithName(u"Arial-BoldMT", 18));
    amount->setTextColor(RUVUtil::getUserDefinedColor());
    amount->setTextAlignment(platform::TextAlignment::Right);
    ruvLabelShadow(*amount);
    amount->setText(RUVUtil::formatString(amountOf(entry.amount)));
    container.addSubview(amount);
  }
}

void OfferListTab::selectRow(TableView& table, const IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  const int32_t row = indexPath.row;
  if (row == listSize()) {
    // The paging row: the core's counter moves to the next page, which is asked for.
    auto& service = RUVWebServiceInterface::sharedInstance();
    if (kind() == kApps)
      service.updateStartForApps();
    else
      service.updateStartForOffers();
    // The counter must have moved by now, or the request would ask for the page already shown. The
    // new rows come later, through takeReply; until then the host shows the spinner in the tapped
    // row.
    host_.requestList(kind());
    host_.spinInRow(table, indexPath);
    return;
  }
  // Guards openApp and openOffer, which index rows_ without a check of their own.
  if (row < 0 || row > listSize()) return;
  if (kind() == kApps)
    openApp(table, indexPath);
  else
    openOffer(table, indexPath);
}

void OfferListTab::openApp(TableView& table, const IndexPath& indexPath) {
  const auto& entry = rows_[size_t(indexPath.row)];
  offerWallStartSubBeacon(u"RUV Show Applications Detail");
  auto details = AppDetailsController::initWithPublisherUserIdF(entry->AdvertiserAppID,
                                                                entry->PublisherUserRecordID);
  details->setOffersViewMode(host_.offersViewMode());
  details->setOfferObject(entry);
  platform::ImagePtr icon;
  // The icon is taken from the row on screen rather than decoded again. It stays null when the
  // table has no cell for the row or the cell has no image view tagged 1, and the details view is
  // handed that null.
  if (auto cell = table.cellForRowAtIndexPath(indexPath))
    if (auto* view = dynamic_cast<platform::ImageView*>(cell->viewWithTag(1))) icon = view->image();
  details->setMyImage(icon);
  details->loadView();
  details->displayView();
  RUVUtil::animateRUVView(*details, 3, 0.5f);
  // The host receives the view as a shared pointer; the one held here ends with this method.
  host_.showDetail(details);
  table.deselectRowAtIndexPath(indexPath, true);
}

void OfferListTab::openOffer(TableView& table, const IndexPath& indexPath) {
  offerWallStartSubBeacon(u"RUV Show Offers Detail");
  auto panel = std::make_shared<OffersDetailView>(Rect{0, 0, 320, 480});
  panel->setOffersViewMode(host_.offersViewMode());
  panel->fillView(rows_[size_t(indexPath.row)]);
  RUVUtil::animateRUVView(*panel, 3, 0.5f);
  host_.showDetail(panel);
  table.deselectRowAtIndexPath(indexPath, true);
}

// ---- Status

void OfferStatusTab::takeReply() {
  OMBRIX_CHECK_MAIN_THREAD();
  state.received = true;
  // Copies each status entry into an object of its own, which the rows and the help button then
  // share, so they do not depend on the cached reply staying in place.
  if (const auto& info = RUVModelController::sharedInstance().getUserOfferStatusObj())
    for (const auto& offer : info->offers)
      all_.push_back(std::make_shared<UserOfferStatusReturn>(offer));
  const int32_t total = int32_t(all_.size());
  // The smaller of the total and one page. If kPageSize were 25, then on a fresh tab 60 entries
  // would give rows 0 to 24, a rest of 35 and a next page of 25; 30 entries would give the same
  // rows, a rest of 5 and a next page of 5.
  const int32_t end = total >= kPageSize + 1 ? kPageSize : total;
  for (int32_t i = start_ + int32_t(rows_.size()); i < end; ++i) rows_.push_back(all_[size_t(i)]);
  const int32_t rest = total - end;
  if (rest > kPageSize - 1)
    nextPage_ = kPageSize;
  else
    nextPage_ += rest;
  state.empty = rows_.empty();
}

// start_ and nextPage_ must return to zero along with the lists: takeReply fills from start_ and
// adds a short rest onto nextPage_, so leftovers would shift the next list's paging.
void OfferStatusTab::dropRows() {
  rows_.clear();
  all_.clear();
  start_ = nextPage_ = 0;
}

int32_t OfferStatusTab::rowCount() const {
  // start_ is where the last shown page begins, so more than a page from there on means entries
  // are still hidden. Continuing with 60 entries and pages of 25: 60 - 0 and 60 - 25 exceed 25 and
  // add the paging row, 60 - 50 does not.
  const bool more = int32_t(all_.size()) - start_ > kPageSize;
  return listSize() + (more ? 1 : 0);
}

// Shows the next page out of all_, with no request. With 60 entries and pages of 25, the first
// call adds rows 25 to 49 and leaves nextPage_ at 10; the second adds 50 to 59 and leaves 0. The
// reload is needed for the table to ask for the new row count.
void OfferStatusTab::addPage() {
  start_ += kPageSize;
  const int32_t total = int32_t(all_.size());
  const int32_t end = std::min(total, start_ + nextPage_);
  for (int32_t i = start_; i < end; ++i) rows_.push_back(all_[size_t(i)]);
  nextPage_ = std::min(kPageSize, std::max(0, total - end));
  reloadTable();
}

std::shared_ptr<TableViewCell> OfferStatusTab::pagingCell(TableView& table, int32_t row) {
  // No check for remaining entries is made here: rowCount decides whether the table has this extra
  // row at all.
  if (row != listSize()) return nullptr;
  return labelledPagingCell(table, nextPage_, 70, 70, false);
}

std::shared_ptr<TableViewCell> OfferStatusTab::rowCell(TableView& table, const IndexPath& indexPath,
                                                       const String& identifier) {
  const int32_t row = indexPath.row;
  auto cell = newRowCell(table, identifier);
  cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
  cell->setBackgroundView(rowBackground(70, *cell));
  cell->setSelectedBackgroundView(
      std::make_shared<platform::ImageView>(host_.rowImages().statusSelected));
  cell->addSubview(rowContent(row, *cell));
  const auto& entry = rows_[size_t(row)];
  if (needsHelp(*entry)) {
    auto help = std::make_shared<RUVGenericButtons>(Rect{265, 28, 35, 33});
    help->setBackgroundImage(RUVUtil::primaryThemeColorGradientButtonImage(33, 35));
    help->setTitle(u"?");
    help->setFont(Font::boldSystemFont(20));
    // Carries the entry and its place on the button, since showStatusHelp is handed nothing but
    // the button.
    help->setCustomParams(CustBtnParams{entry, indexPath, String()});
    // The handler is stored in the button itself, so it captures a plain pointer; a shared one
    // would make the button keep itself alive. The host is captured plainly too and must outlive
    // the button.
    RUVGenericButtons* raw = help.get();
    OfferWallHost* host = &host_;
    help->addTarget(
        host, [host, raw](platform::Control&) { host->showStatusHelp(*raw); },
        platform::ControlEvents::TouchUpInside);
    cell->contentView().addSubview(help);
  }
  return cell;
}

std::shared_ptr<platform::View> OfferStatusTab::rowContent(int32_t row, TableViewCell& cell) {
  auto container = contentView(cell, 70);
  const auto& entry = *rows_[size_t(row)];
  auto name = PanelLabel::initAutoFitLabelWithWrappedText(entry.name, 213, Font::boldSystemFont(13),
                                                          5, 5, 2);
  // Keeps the part before the first blank, the day without the time: "5/21/2012 10:33" becomes
  // "5/21/2012". A text with no blank is shown whole.
  const size_t blank = entry.dateInitiated.find(u' ');
  auto date = PanelLabel::initAutoFitLabelWithWrappedText(entry.dateInitiated.substr(0, blank), 130,
                                                          Font::systemFont(12), 250, 5);
  auto status = PanelLabel::initAutoFitLabelWithWrappedText(entry.status, 213, Font::systemFont(12),
                                                            5, 42.5f);
  // A status that wraps to 36 or more is moved up from 42.5 to 27.5. At a height of 36 it then
  // ends at 63.5, inside the 70 of the row, instead of at 78.5.
  if (status->getHeight() >= 36) {
    Rect frame = status->frame();
    frame.origin.y -= 15;
    status->setFrame(frame);
  }
  status->setTextColor(needsHelp(entry) ? Color::red() : ruvRGB(34, 81, 19));
  for (const auto& label : {name, date, status}) {
    label->setBackgroundColor(Color::clear());
    ruvLabelShadow(*label);
    container->addSubview(label);
  }
  return container;
}

// Status rows have no detail view: a tap counts on the paging row alone, and help is reached
// through the row's button.
void OfferStatusTab::selectRow(TableView& /*table*/, const IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (indexPath.row == listSize()) addPage();
}

// ---- Videos

void OfferVideoTab::takeReply() {
  OMBRIX_CHECK_MAIN_THREAD();
  state.received = true;
  // Adds the page behind the videos already held; with no videos in the cache the rows stay as
  // they are, but the paging flag is still read anew.
  if (const auto& videos = RUVModelController::sharedInstance().getAllVideoItemsArray())
    rows_.insert(rows_.end(), videos->ruvVideoItemClassObject.begin(),
                 videos->ruvVideoItemClassObject.end());
  showMore_ = RUVWebServiceInterface::sharedInstance().getMoreDataValueForAllVideoItems() >= 1;
}

void OfferVideoTab::dropRows() {
  rows_.clear();
  showMore_ = false;
}

bool OfferVideoTab::iconArrived() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Returns true just for the reply that brings the count to zero; earlier ones leave the rows
  // untouched. The icons are thus handed out in one go, once the last awaited one is in.
  if (--iconsPending_ != 0) return false;
  const platform::Dictionary& icons = RUVModelController::sharedInstance().getIconsData();
  // Icons are matched by video ID. A video with no text value under its ID keeps the icon it had.
  for (const auto& video : rows_)
    if (const platform::Value& icon = icons.get(video->videoID); icon.isString())
      video->videoIcon = icon.string();
  return true;
}

std::shared_ptr<TableViewCell> OfferVideoTab::pagingCell(TableView& table, int32_t row) {
  if (!showMore_ || row != listSize()) return nullptr;
  // Caps the number at one page, as the other lists do, but writes it into the cell's own text
  // label, with leading blanks to indent it.
  const int32_t more = std::min(
      kPageSize, RUVWebServiceInterface::sharedInstance().getMoreDataValueForAllVideoItems());
  auto cell = std::make_shared<TableViewCell>();
  cell->setFrame(Rect{0, 0, table.frame().size.width, 44});
  cell->contentView().addSubview(rowBackground(66, *cell));
  cell->textLabel().setText(platform::format(u"           Show %d more...", more));
  cell->setSelectionStyle(platform::TableViewCellSelectionStyle::Blue);
  return cell;
}

std::shared_ptr<TableViewCell> OfferVideoTab::rowCell(TableView& table, const IndexPath& indexPath,
                                                      const String& identifier) {
  const int32_t row = indexPath.row;
  // A row whose icon arrived is built anew each time it is asked for.
  const bool reusable = !std::holds_alternative<platform::ImagePtr>(rows_[size_t(row)]->videoIcon);
  // Without the row's identifier, cellForRow's lookup cannot hand this cell back, so the row is
  // built again.
  auto cell = newRowCell(table, reusable ? identifier : String());
  if (host_.offersViewMode() == 1)
    cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  cell->contentView().addSubview(rowBackground(66, *cell));
  cell->addSubview(rowContent(row, *cell));
  return cell;
}

std::shared_ptr<platform::View> OfferVideoTab::rowContent(int32_t row, TableViewCell& cell) {
  auto container = contentView(cell, 70);
  const auto& entry = *rows_[size_t(row)];
  const Color grey = ruvRGB(43, 43, 43), red = ruvRGB(111, 2, 27);
  auto name = ruvClearLabel(Rect{62, 3, 220, 18}, Font::fontWithName(u"Helvetica-Bold", 14));
  name->setNumberOfLines(1);
  ruvLabelShadow(*name);
  name->setText(entry.name);
  auto description = ruvClearLabel(Rect{62, 27, 220, 15}, Font::fontWithName(u"Helvetica", 12));
  description->setTextColor(grey);
  description->setNumberOfLines(1);
  ruvLabelShadow(*description);
  description->setText(entry.description);
  auto greyPanelLabel = [&](const Rect& frame) {
    auto label = std::make_shared<PanelLabel>(frame);
    label->setFont(Font::fontWithName(u"Helvetica", 12));
    label->setBackgroundColor(Color::clear());
    label->setTextColor(grey);
    return label;
  };
  auto lengthTitle = greyPanelLabel(Rect{62, 42, 100, 20});
  ruvLabelShadow(*lengthTitle);
  lengthTitle->setText(u"Length  : ");
  lengthTitle->updateLabelWidth();
  // The value starts where its title ends, so the title has to be fitted to its text first. The
  // width is cut to whole points: 48.6 gives 48, placing the value at 110 with a width of 180. The
  // right edge stays at 290 whatever the title measures.
  const float w = float(int32_t(lengthTitle->getWidth()));
  auto length = greyPanelLabel(Rect{62 + w, 42, 290 - (62 + w), lengthTitle->frame().size.height});
  length->setNumberOfLines(1);
  ruvLabelShadow(*length);
  length->setText(entry.length);
  auto amount = ruvClearLabel(Rect{239, 8, 60, 20}, Font::boldSystemFont(13));
  amount->setTextColor(red);
  amount->setTextAlignment(platform::TextAlignment::Center);
  ruvLabelShadow(*amount);
  amount->setText(RUVUtil::formatString(amountOf(entry.amount)));
  auto currency = ruvClearLabel(Rect{240, 25, 60, 40}, Font::boldSystemFont(13));
  currency->setTextColor(red);
  currency->setNumberOfLines(2);
  currency->setTextAlignment(platform::TextAlignment::Center);
  ruvLabelShadow(*currency);
  currency->setText(entry.currency);
  for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
           name, description, lengthTitle, length, amount, currency})
    container->addSubview(view);
  return container;
}

void OfferVideoTab::selectRow(TableView& table, const IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  const int32_t row = indexPath.row;
  if (row == listSize()) {
    // The paging row: the next page of videos (the core moved its counter with the reply).
    host_.requestList(kVideos);
    return;
  }
  if (row < 0 || row > listSize()) return;
  const auto& entry = rows_[size_t(row)];
  // Outside mode 1 a tap plays the video at once, and an address that does not parse is passed
  // over. In mode 1 a tap checks or unchecks the row for urlsToPlay.
  if (host_.offersViewMode() != 1) {
    if (auto url = platform::URL::parse(entry->videoURL)) host_.playVideo(*url);
    return;
  }
  // The check mark lives on the cell, so if the table has no cell for the row, nothing is toggled.
  if (auto cell = table.cellForRowAtIndexPath(indexPath)) toggleCheckmark(*cell, entry);
  // `this->` is needed because the parameter hides the method of the same name. The highlight is
  // cleared 0.2 seconds later, when the table may already be gone; whileAlive ties the callback to
  // its lifetime.
  platform::TableView* videos = this->table().get();
  platform::RunLoop::main().addTimer(0.2, platform::whileAlive(videos, [videos] {
                                       if (auto selected = videos->indexPathForSelectedRow())
                                         videos->deselectRowAtIndexPath(*selected, false);
                                     }));
}

// Here the cell's accessory decides which way to switch, and the count and checked_ change
// together. `entry` refers into rows_, so erasing from checked_ does not disturb it.
void OfferVideoTab::toggleCheckmark(TableViewCell& cell,
                                    const std::shared_ptr<RUVVideoItemClass>& entry) {
  if (cell.accessoryType() == platform::TableViewCellAccessoryType::Checkmark) {
    cell.setAccessoryType(platform::TableViewCellAccessoryType::None);
    --numberSelected_;
    std::erase(checked_, entry);
  } else {
    // Reached from no accessory and from the disclosure arrow a fresh row has in mode 1.
    // Unchecking sets no accessory, so the arrow does not return on that cell.
    cell.setAccessoryType(platform::TableViewCellAccessoryType::Checkmark);
    ++numberSelected_;
    checked_.push_back(entry);
  }
}

void OfferVideoTab::toggleCheckBox(RUVGenericButtons& button) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The button must carry a bare IndexPath. The pointer form of any_cast gives null for other
  // contents instead of throwing, and the tap is then ignored, as it is for a row outside the
  // list.
  const auto* path = std::any_cast<IndexPath>(&button.customParams());
  if (!path || path->row < 0 || path->row >= listSize()) return;
  const auto& entry = rows_[size_t(path->row)];
  // Unlike toggleCheckmark, this goes by checked_ and not by what is drawn. Entries are compared
  // as pointers, so two videos with equal fields remain separate.
  if (std::find(checked_.begin(), checked_.end(), entry) != checked_.end()) {
    button.setBackgroundImage(RUVSettings::getCheckBoxImg());
    --numberSelected_;
    std::erase(checked_, entry);
  } else {
    button.setBackgroundImage(RUVSettings::getCheckBoxSelectedImg());
    ++numberSelected_;
    checked_.push_back(entry);
  }
}

std::vector<String> OfferVideoTab::urlsToPlay() const {
  // Gives a list just when exactly one video is selected; none or two selected give an empty one.
  // The second test protects front(). With one checked entry the result is that video's address,
  // once.
  if (numberSelected_ != 1 || checked_.empty()) return {};
  return std::vector<String>(checked_.size(), checked_.front()->videoURL);
}

}  // namespace ombrix
