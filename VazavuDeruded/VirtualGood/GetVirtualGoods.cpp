/*
 * Runs the store screen with two lists, items on sale and items bought, on one pair of tables that
 * share a spinner and a "no data" label. initWithFrame registers for the replies and sends both
 * requests; myLoadView builds the layout later, so reply handlers must cope with views that do not
 * exist yet. Replies append to the row lists, while each list's Tab flags record answered, empty,
 * failed, cancelled or more to come, and showTab turns them into what is visible. Picking a row
 * opens its detail view, and the ways of closing meet in giveBackNotification, which acts once.
 */
#include "VazavuDeruded/VirtualGood/GetVirtualGoods.h"

#include <algorithm>
#include <unordered_set>

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/Database/SqliteController.h"
#include "VazavuDeruded/GenericViews/customUI/PanelLabel.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericCellImageFetcher.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Offers/GetOffersView.h"
#include "VazavuDeruded/Offers/RUVOfferScreens.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/VirtualGood/AllVirtualGoodsDetailView.h"
#include "VazavuDeruded/VirtualGood/RUVStoreCommon.h"
#include "VazavuDeruded/VirtualGood/VGFileDownloading/RUVFileDownloadHandler.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace ombrix {

using platform::Color;
using platform::Font;
using platform::IndexPath;
using platform::Rect;
using platform::String;
namespace names = RUVServiceNotificationNames;

namespace {

// These names belong to the detail view, which posts them; using its constants keeps sender and
// listener in step.
constexpr const char16_t* kUpdateDownload = AllVirtualGoodsDetailView::kUpdateDownload;
constexpr const char16_t* kRemoveStore = AllVirtualGoodsDetailView::kRemoveStore;
constexpr const char16_t* kPurchaseBack = AllVirtualGoodsDetailView::kPurchaseBack;

// The store item a local row shows in the lists and the detail view.
std::shared_ptr<RUVAllVGStoreItemClass> storeItemOf(const RUVLocalVGStoreItem& local) {
  // The path of the local thumbnail is not carried over, because the store item has no use for it
  // here; it travels beside the item in the Row. A field to be shown from local data has to be
  // copied here.
  auto item = std::make_shared<RUVAllVGStoreItemClass>();
  item->AttributeValues = local.AttributeValues;
  item->VGStoreItemID = local.VGStoreItemID;
  item->Name = local.Name;
  item->Description = local.Description;
  item->AppleProductID = local.AppleProductID;
  item->Price = local.Price;
  item->NumberOwned = local.NumberOwned;
  item->VGStoreItemTypeName = local.VGStoreItemTypeName;
  item->DatafileURL = local.DatafileURL;
  item->ThumbImageURL = local.ThumbImageURL;
  item->FullImageURL = local.FullImageURL;
  item->currencyName = local.currencyName;
  return item;
}

// A local thumbnail; nothing (an empty image view) when the file is missing or unreadable.
platform::ImagePtr localThumb(const String& path) {
  if (path.empty()) return nullptr;
  return platform::Image::fromFile(platform::pathFromString(path));
}

}  // namespace

GetVirtualGoods::GetVirtualGoods(const Rect& frame) : RUVStoreScreen(frame) {}

GetVirtualGoods::~GetVirtualGoods() {
  // The observers go first, so that no callback reaches a store that is half destroyed.
  for (platform::ObserverGroup* group :
       {&allGroup_, &purchasedGroup_, &purchaseBackGroup_, &lifeGroup_})
    group->clear();
  // The tables hold this store as a plain delegate and data source. One kept alive elsewhere would
  // call into freed memory, so both links are cut. The tables are null if myLoadView was not
  // called.
  for (const auto& table : {allTable_, purchasedTable_}) {
    if (!table) continue;
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
  }
  // An alert can still be on screen when the store goes. Its delegate is cleared, but just when it
  // is still this store.
  for (const auto& weak : alerts_)
    if (auto alert = weak.lock(); alert && alert->delegate() == this) alert->setDelegate(nullptr);
}

std::shared_ptr<GetVirtualGoods> GetVirtualGoods::self() {
  // Works once a shared_ptr owns the store, so not in the constructor. That is why the setup sits
  // in initWithFrame and not in the constructor.
  return std::static_pointer_cast<GetVirtualGoods>(shared_from_this());
}

std::shared_ptr<GetVirtualGoods> GetVirtualGoods::initWithFrame(const Rect& frame) {
  auto store = std::make_shared<GetVirtualGoods>(frame);
  store->genericIndicator_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::White);
  const auto size = store->genericIndicator_->frame().size;
  const float w = frame.size.width, h = frame.size.height;
  // Puts the corner half of 45 points left of and above the middle: a frame of 320 by 480 gives
  // 137.5 and 217.5.
  store->genericIndicator_->setFrame(Rect{w / 2 - 22.5f, h / 2 - 22.5f, size.width, size.height});
  store->addSubview(store->genericIndicator_);
  store->genericIndicator_->startAnimating();
  // Observers are registered before the requests are sent; an answer that came at once would
  // otherwise be lost.
  store->addObserversForAllVGStoreItems();
  store->addObserversForPurchasedVGStoreItems();
  store->addObserverForSuccessfullPurchasedItem();
  observeAllWhileAlive(store->lifeGroup_, *store,
                       {{kUpdateDownload, &GetVirtualGoods::updateDownloadStatusArray},
                        {kRemoveStore, &GetVirtualGoods::removeSelfView}});
  auto& service = RUVWebServiceInterface::sharedInstance();
  // The service is shared and may still stand where an earlier store left its paging, so it is
  // restarted before the first requests.
  service.reloadStartForAllVGStoreItems();
  service.reloadStartForPurchasedVGStoreItems();
  RUVShadow& shadow = RUVShadow::sharedInstance();
  shadow.getAllVGStoreItems();
  shadow.getPurcahsedVGStoreItems();
  store->setBackgroundColor(Color::lightGrey());
  // The four backgrounds are drawn once and shared by the cells. Their heights, 80 and 103, must
  // match the row heights the tables are given.
  store->cellAll_ = RUVUtil::gradientCellBackgroundImage(1, 80, -5, 0);
  store->cellPurchased_ = RUVUtil::gradientCellBackgroundImage(1, 103, -12, 0);
  store->cellAllSel_ = RUVUtil::gradientCellBackgroundImage(1, 80, -65, -60);
  store->cellPurchasedSel_ = RUVUtil::gradientCellBackgroundImage(1, 103, -72, -60);
  return store;
}

void GetVirtualGoods::addObserversForAllVGStoreItems() {
  // "No data" and "error" take the same path. Both the good and the bad handler remove this group,
  // so it must be added again for each further request, as the paging row and Retry do.
  observeOutcomesWhileAlive(allGroup_, *this, names::kAllVGStoreItemsOk,
                            &GetVirtualGoods::getAllVGStoreItemSelector,
                            {names::kAllVGStoreItemsNoData, names::kAllVGStoreItemsError},
                            &GetVirtualGoods::getAllVGStoreItemSelectorInternetError);
}

void GetVirtualGoods::removeObserversForAllVGStoreItems() {
  allGroup_.clear();
}

void GetVirtualGoods::addObserversForPurchasedVGStoreItems() {
  // The same scheme in a separate group, so that the answer for one list does not end the wait for
  // the other.
  observeOutcomesWhileAlive(
      purchasedGroup_, *this, names::kPurchasedVGStoreItemsOk,
      &GetVirtualGoods::getPurchasedVGStoreItemSelector,
      {names::kPurchasedVGStoreItemsNoData, names::kPurchasedVGStoreItemsError},
      &GetVirtualGoods::getPurchasedVGStoreItemSelectorInternetError);
}

void GetVirtualGoods::removeObserversForPurchasedVGStoreItems() {
  purchasedGroup_.clear();
}

void GetVirtualGoods::addObserverForSuccessfullPurchasedItem() {
  observeAllWhileAlive(purchaseBackGroup_, *this,
                       {{kPurchaseBack, &GetVirtualGoods::purchasedItemSuccessfullyAction}});
}

void GetVirtualGoods::removeObserverForSuccessfullPurchasedItem() {
  purchaseBackGroup_.clear();
}

// ---- Layout

void GetVirtualGoods::myLoadView() {
  // setTabIndex must be called before this, since the title, the visible table and the selected
  // segment follow from the tab.
  const float width = bounds().size.width, height = bounds().size.height;
  auto strip = std::make_shared<platform::ImageView>(Rect{0, 44, 320, 44});
  strip->setImage(RUVUtil::gradientButtonImage(1, 44, -45, 50));
  addSubview(strip);
  segment_ = ruvListSwitch({u"Available Items", u"My Items"}, Rect{56, 52, 207, 30});
  segment_->addTarget(
      this, [this](platform::Control&) { segmentControlBtnsAction(); },
      platform::ControlEvents::ValueChanged);
  addSubview(segment_);

  headerView_ =
      RURIDAvirureverAvoZizu::initWithTitle(tabIndex_ == 1 ? u"  My Items" : u"Available Items", 0);
  headerView_->setNavBarLeftBtnWithTitle(u" Back ");
  headerView_->addLeftButtonTarget(
      this, [this](platform::BarButtonItem&) { backtoGameAction(); },
      platform::ControlEvents::TouchUpInside);
  addSubview(headerView_);

  const String currency = ruvStoreCurrencyName();
  panel_ = std::make_shared<platform::ImageView>(Rect{0, 88, 320, 25});
  panel_->setImage(RUVUtil::genericBarImage(25, 0x393939, 0x1F1F1F, 0x000000));
  auto itemLabel = ruvClearLabel(Rect{8, 0, 145, 25}, Font::boldSystemFont(13));
  itemLabel->setTextColor(Color::white());
  itemLabel->setText(u"Item");
  panel_->addSubview(itemLabel);
  costLabel_ = ruvClearLabel(Rect{170, 0, 142, 25}, Font::boldSystemFont(13));
  costLabel_->setTextColor(Color::white());
  costLabel_->setTextAlignment(platform::TextAlignment::Right);
  costLabel_->setText(currency);
  panel_->addSubview(costLabel_);
  addSubview(panel_);

  auto makeTable = [this] {
    // Both tables take the same place and one is hidden at a time. They start at 113, below the
    // bar at 88 that is 25 high, and end at 113 + 323 = 436, where the lower bar begins.
    auto table = std::make_shared<platform::TableView>(Rect{0, 113, 320, 323},
                                                       platform::TableViewStyle::Plain);
    table->setSeparatorColor(Color::clear());
    table->setBackgroundColor(ruvRGB(173, 173, 176));
    table->setDelegate(this);
    table->setDataSource(this);
    return table;
  };
  allTable_ = makeTable();
  purchasedTable_ = makeTable();
  addSubview(allTable_);
  addSubview(purchasedTable_);

  loadingImagePage_ = std::make_shared<platform::View>(Rect{0, 113, 320, 323});
  loadingImagePage_->setBackgroundColor(Color::lightGrey());
  // Added after the tables so that it hides their empty rows until an answer comes.
  addSubview(loadingImagePage_);
  loadingImageLabel_ =
      ruvClearLabel(Rect{width / 2, height / 2 - 35, 150, 45}, Font::systemFont(13));
  ruvLabelShadow(*loadingImageLabel_);
  loadingImageLabel_->setText(u"Loading");
  addSubview(loadingImageLabel_);
  // The spinner was added back in initWithFrame, so by now the loading page lies over it and it
  // has to be raised.
  bringSubviewToFront(genericIndicator_.get());
  dataAvailability_ = ruvClearLabel(Rect{105, 240, 200, 20}, Font::systemFont(14.5f));
  dataAvailability_->setTextColor(Color::black());
  ruvLabelShadow(*dataAvailability_);
  dataAvailability_->setText(kNoData);
  dataAvailability_->setHidden(true);
  addSubview(dataAvailability_);

  lowerBar_ = RURIDAvirureverAvoZizu::initWithTitle(String(), 436);
  lowerBar_->setNavBarRightBtnWithTitle(platform::format(u"Get More %@", currency));
  lowerBar_->addRightButtonTarget(
      this, [this](platform::BarButtonItem&) { panelButtonAction(); },
      platform::ControlEvents::TouchUpInside);
  lowerBarCurrencyLabel_ = ruvClearLabel(Rect{3, 0, 153, 44}, Font::boldSystemFont(11.5f));
  lowerBarCurrencyLabel_->setTextColor(Color::white());
  ruvLabelShadow(*lowerBarCurrencyLabel_, Color::black());
  lowerBarCurrencyLabel_->setNumberOfLines(0);
  lowerBarCurrencyLabel_->setTag(222);
  lowerBar_->addSubview(lowerBarCurrencyLabel_);
  addSubview(lowerBar_);
  refreshMoney();

  const bool mine = tabIndex_ == 1 || tabIndex_ == 2;
  purchasedTable_->setHidden(!mine);
  allTable_->setHidden(mine);
  // The selection in code sends one value change, which only clears the flag.
  isFirstTime_ = true;
  segment_->setSelectedSegmentIndex(tabIndex_ == 1 ? 1 : 0);
}

void GetVirtualGoods::refreshMoney() {
  // Also runs from the reply handlers, which may come before the layout, so the views are tested
  // for null. With no account the balance reads 0.
  const auto& account = RUVModelController::sharedInstance().rezizaUserAccountObj();
  const String currency = ruvStoreCurrencyName();
  if (lowerBar_)
    lowerBar_->updateRightNavBarBtnWithTitle(platform::format(u"Get More %@", currency));
  if (costLabel_) costLabel_->setText(currency);
  if (lowerBarCurrencyLabel_)
    lowerBarCurrencyLabel_->setText(platform::format(
        u"Your %@: %@", currency, RUVUtil::formatString(account ? account->tokenPoints : 0)));
}

// ---- Tabs

void GetVirtualGoods::segmentControlBtnsAction() {
  if (isFirstTime_) {
    isFirstTime_ = false;
    return;
  }
  if (segment_->selectedSegmentIndex() == 0)
    allVGStoreItemsButtonAction();
  else
    purchasedVGStoreItemsButtonAction();
}

void GetVirtualGoods::noDataTest(bool all) {
  if (!dataAvailability_) return;
  const Tab& tab = all ? all_ : purchased_;
  // An empty list is not enough to show the message, as the list is also empty while the answer is
  // awaited. tab.empty is set by an answer or by Cancel, so both have to agree.
  dataAvailability_->setHidden(!(tab.empty && (all ? allItems_ : purchasedItems_).empty()));
}

void GetVirtualGoods::hideLoading() {
  if (loadingImagePage_) loadingImagePage_->setHidden(true);
  if (loadingImageLabel_) loadingImageLabel_->setHidden(true);
  genericIndicator_->stopAnimating();
}

void GetVirtualGoods::showTab(bool all) {
  // Switches the visible table first and then settles the loading state, which has three outcomes:
  // cancelled, still waiting, or answered.
  Tab& tab = all ? all_ : purchased_;
  noDataTest(all);
  headerView_->navBarTitle()->setTitle(all ? u"Available Items" : u"  My Items");
  (all ? purchasedTable_ : allTable_)->setHidden(true);
  auto& shown = all ? allTable_ : purchasedTable_;
  RUVUtil::animateRUVView(*shown, kRUVTransitionFadeIn, 0.5f);
  shown->setHidden(false);
  // A failure that arrived while the other tab was in view was merely noted; the user is told now,
  // on coming to the tab it concerns.
  if (tab.internetError && !tab.cancelled) {
    showServiceAlert(all ? kTagAll : kTagPurchased);
    noDataTest(all);
  }
  // After Cancel no request is under way, so the spinner is stopped and the method ends here.
  // Going on would start the spinner for an answer that is not coming.
  if (tab.cancelled) {
    if (genericIndicator_->isAnimating()) {
      genericIndicator_->stopAnimating();
      noDataTest(all);
    }
    return;
  }
  // When the answer is awaited and the spinner already turns, neither branch runs and the loading
  // view stays as it is.
  if (!tab.received && !genericIndicator_->isAnimating()) {
    loadingImagePage_->setHidden(false);
    loadingImageLabel_->setHidden(false);
    genericIndicator_->startAnimating();
    dataAvailability_->setHidden(true);
  } else if (tab.received) {
    hideLoading();
    noDataTest(all);
  }
}

void GetVirtualGoods::allVGStoreItemsButtonAction() {
  showTab(true);
}

void GetVirtualGoods::purchasedVGStoreItemsButtonAction() {
  showTab(false);
}

// ---- Replies

void GetVirtualGoods::getAllVGStoreItemSelector() {
  refreshMoney();
  // Noted even when the other tab is in view, so that showTab later skips the loading page.
  all_.received = true;
  // The spinner and loading page serve both tabs. They are taken away just when this tab is
  // selected, or the answer for one list would end the loading display of the other.
  if (genericIndicator_->isAnimating() && segment_ && segment_->selectedSegmentIndex() == 0)
    hideLoading();
  // The group is added again with the next request. Left in place, it would be joined by a second
  // registration, and a reply handled twice would append its items twice.
  removeObserversForAllVGStoreItems();
  if (const auto& reply = RUVModelController::sharedInstance().getAllVGStoreItemsArray())
    for (const auto& item : reply->RUVAllVGStoreItemClassObject)
      if (item) allItems_.push_back({item, String()});
  // Anything left on the server gives the table one extra row at the end, "Show ... more".
  all_.more = RUVWebServiceInterface::sharedInstance().getMoreDataValueForAllItems() >= 1;
  all_.empty = allItems_.empty();
  if (allTable_) allTable_->reloadData();
}

void GetVirtualGoods::getPurchasedVGStoreItemSelector() {
  refreshMoney();
  purchased_.received = true;
  if (genericIndicator_->isAnimating() && segment_ && segment_->selectedSegmentIndex() == 1)
    hideLoading();
  removeObserversForPurchasedVGStoreItems();
  if (const auto& reply = RUVModelController::sharedInstance().getPurchasedVGStoreItemsArray())
    for (const auto& item : reply->RUVAllVGStoreItemClassObject)
      if (item) purchasedItems_.push_back({item, String()});
  purchased_.more =
      RUVWebServiceInterface::sharedInstance().getMoreDataValueForPurchasedItems() >= 1;
  // The status list runs parallel to the bought rows, index for index, and is rebuilt whole after
  // an append. Three bought items of which the second is in the local database give 0, 1, 0.
  downloadStatusArray_.assign(purchasedItems_.size(), 0);
  // Thousands of items against thousands of ids: one lookup each.
  const std::vector<String> ids = SqliteController::sharedInstance().getPurchasedItemsIDArray();
  const std::unordered_set<String> stored(ids.begin(), ids.end());
  for (size_t i = 0; i < purchasedItems_.size(); ++i)
    if (stored.count(purchasedItems_[i].item->VGStoreItemID)) downloadStatusArray_[i] = 1;
  purchased_.empty = purchasedItems_.empty();
  if (purchasedTable_) purchasedTable_->reloadData();
}

void GetVirtualGoods::getAllVGStoreItemSelectorInternetError() {
  all_.empty = allItems_.empty();
  removeObserversForAllVGStoreItems();
  // Before myLoadView there is no segment, so the failure goes to the flag as it does when the
  // other tab is in view. showTab raises the alert later.
  if (segment_ && segment_->selectedSegmentIndex() == 0) {
    showServiceAlert(kTagAll);
    noDataTest(true);
  } else {
    all_.internetError = true;
  }
}

void GetVirtualGoods::getPurchasedVGStoreItemSelectorInternetError() {
  purchased_.empty = purchasedItems_.empty();
  // A failed request counts as answered for this list, because the rows below come from the local
  // database. No alert is shown, unlike for the items on sale.
  purchased_.received = true;
  if (genericIndicator_->isAnimating() && segment_ && segment_->selectedSegmentIndex() == 1) {
    hideLoading();
    noDataTest(false);
  }
  removeObserversForPurchasedVGStoreItems();
  for (const RUVLocalVGStoreItem& local : SqliteController::sharedInstance().getAllPurchasedItems())
    purchasedItems_.push_back({storeItemOf(local), local.thumbImageFilePath});
  // Local rows have no further pages, so the "Show ... more" row goes.
  purchased_.more = false;
  // Switches the bought rows, in the list and in the detail view, from fetched thumbnails to
  // files.
  fetchImageLocally_ = true;
  // tab.empty was set before the local rows came in. The reload counts the rows, which runs
  // noDataTest again for the selected tab, and rows found locally then hide the message.
  if (purchasedTable_) purchasedTable_->reloadData();
}

// ---- Alerts

void GetVirtualGoods::showServiceAlert(int32_t tag) {
  auto alert = std::make_shared<platform::AlertView>(String(), kRUVServiceAlertMessage, this,
                                                     u"Cancel", std::vector<String>{u"Retry"});
  // The tag tells alertViewClickedButtonAtIndex which list the answer is for, even if the user has
  // changed tabs since.
  alert->setTag(tag);
  // The list holds weak pointers so that the destructor can cut the delegate link without keeping
  // closed alerts alive. Expired ones are cleared here, or the list would grow with each failure.
  std::erase_if(alerts_, [](const auto& weak) { return weak.expired(); });
  alerts_.push_back(alert);
  alert->show();
}

void GetVirtualGoods::alertViewClickedButtonAtIndex(platform::AlertView& alert,
                                                    int32_t buttonIndex) {
  if (alert.tag() != kTagAll && alert.tag() != kTagPurchased) return;
  const bool all = alert.tag() == kTagAll;
  Tab& tab = all ? all_ : purchased_;
  // Cleared for either button, so that showTab does not raise the same alert again.
  tab.internetError = false;
  // Index 1 is Retry, after Cancel at 0. Retry needs new observers, because the failed answer
  // removed the old ones.
  if (buttonIndex == 1) {
    if (all) {
      RUVShadow::sharedInstance().getAllVGStoreItems();
      addObserversForAllVGStoreItems();
    } else {
      RUVShadow::sharedInstance().getPurcahsedVGStoreItems();
      addObserversForPurchasedVGStoreItems();
    }
    if (dataAvailability_) dataAvailability_->setHidden(true);
    tab.empty = false;
  } else {
    hideLoading();
    if (dataAvailability_) dataAvailability_->setHidden(false);
    // Cancel leaves the tab as finished and empty. The cancelled flag is what keeps showTab from
    // waiting for an answer later.
    tab.empty = true;
    tab.cancelled = true;
  }
}

// ---- Rows

int32_t GetVirtualGoods::tableViewNumberOfRowsInSection(platform::TableView& table,
                                                        int32_t /*section*/) {
  // Stays -1 before the switch exists, so neither test below matches. The label is shared, so
  // counting the rows of the hidden table must not change it.
  const int32_t selected = segment_ ? segment_->selectedSegmentIndex() : -1;
  if (&table == allTable_.get()) {
    if (selected == 0) noDataTest(true);
    // With 20 items and more to come the table has 21 rows; row 20 lies past the end of the list,
    // and the cell and selection code take it as the paging row.
    return int32_t(allItems_.size()) + (all_.more ? 1 : 0);
  }
  if (&table == purchasedTable_.get()) {
    if (selected == 1) noDataTest(false);
    return int32_t(purchasedItems_.size()) + (purchased_.more ? 1 : 0);
  }
  return 0;
}

float GetVirtualGoods::tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                                        const IndexPath& /*indexPath*/) {
  // The same two heights are used where cells are built and in the background images, so a change
  // has to be made in all of these places.
  if (&table == allTable_.get()) return 80;
  if (&table == purchasedTable_.get()) return 103;
  return 0;
}

std::shared_ptr<platform::View> GetVirtualGoods::myCustomTableRow(int32_t /*row*/, int32_t height,
                                                                  platform::TableViewCell& cell) {
  // The height doubles as the choice of list: 80 takes the background for items on sale, another
  // value the one for bought items.
  return ruvRowBackground(cell.frame().size.width, float(height),
                          height == 80 ? cellAll_ : cellPurchased_);
}

std::shared_ptr<platform::View> GetVirtualGoods::cellBackGroundImageView(
    int32_t row, int32_t type, const std::shared_ptr<platform::TableViewCell>& cell) {
  // Type 2 stands for the bought list, other values for the items on sale.
  const std::vector<Row>& rows = type == 2 ? purchasedItems_ : allItems_;
  auto content = std::make_shared<platform::ImageView>(Rect{0, 0, 320, type == 2 ? 32.0f : 21.0f});
  // A row outside the list gets an empty view, so callers can add the result without a test.
  if (row < 0 || size_t(row) >= rows.size()) return content;
  const Row& entry = rows[size_t(row)];
  const RUVAllVGStoreItemClass& item = *entry.item;
  auto typeLabel = std::make_shared<PanelLabel>(Rect{70, 10, 160, 15});
  typeLabel->setFont(Font::fontWithName(u"Helvetica-Bold", 12));
  typeLabel->setTextColor(ruvRGB(43, 43, 43));
  ruvLabelShadow(*typeLabel);
  typeLabel->setBackgroundColor(Color::clear());
  typeLabel->setNumberOfLines(1);
  typeLabel->setText(item.VGStoreItemTypeName);
  content->addSubview(typeLabel);
  // The name follows the real height of the type label. With a label 15 points high it starts at
  // 10 + 3 + 15 = 28.
  const float y1 = 10 + 3 + typeLabel->getHeight();
  auto nameLabel = std::make_shared<PanelLabel>(Rect{70, y1, 160, 18});
  nameLabel->setFont(Font::fontWithName(u"Helvetica-Bold", 15.5f));
  ruvLabelShadow(*nameLabel);
  nameLabel->setBackgroundColor(Color::clear());
  nameLabel->setNumberOfLines(1);
  nameLabel->setText(item.Name);
  content->addSubview(nameLabel);
  // A list row has room for the first attribute; the detail view shows the rest.
  if (!item.AttributeValues.empty() && item.AttributeValues[0]) {
    const float y2 = y1 + nameLabel->getHeightWithoutMargin();
    auto attribute = ruvClearLabel(Rect{70, y2, 200, 20}, Font::fontWithName(u"Helvetica", 13));
    attribute->setTextColor(ruvRGB(43, 43, 43));
    ruvLabelShadow(*attribute);
    attribute->setText(platform::format(u"%@: %@", item.AttributeValues[0]->attributeType,
                                        item.AttributeValues[0]->attributeValue));
    content->addSubview(attribute);
  }
  auto price = ruvClearLabel(Rect{233, type == 2 ? 32.0f : 21.0f, 65, 36},
                             Font::fontWithName(u"Arial-BoldMT", 13.5f));
  price->setTextColor(ruvRGB(61, 65, 67));
  ruvLabelShadow(*price);
  price->setNumberOfLines(1);
  price->setTextAlignment(platform::TextAlignment::Right);
  price->setText(RUVUtil::formatString(item.Price));
  content->addSubview(price);
  // Offline thumbnails come from disk at once. Otherwise a fetcher gets the address and the cell,
  // and a row without an address starts no fetch.
  if (type == 2 && fetchImageLocally_) {
    auto thumb = std::make_shared<platform::ImageView>(Rect{2, 14, 57, 57});
    thumb->setImage(localThumb(entry.thumbImageFilePath));
    content->addSubview(thumb);
  } else if (!item.ThumbImageURL.empty()) {
    RUVGenericCellImageFetcher::create()->loadStringURL(item.ThumbImageURL, cell);
  }
  return content;
}

std::shared_ptr<platform::TableViewCell> GetVirtualGoods::pagingCell(platform::TableView& table,
                                                                     bool all) {
  const float height = all ? 80 : 103;
  // Made without an identifier, so it is not offered for reuse. After the next page the same index
  // holds a real item, and a reused paging cell would hide it.
  auto cell = std::make_shared<platform::TableViewCell>();
  cell->setFrame(Rect{0, 0, table.frame().size.width, height});
  cell->setBackgroundView(myCustomTableRow(0, int32_t(height), *cell));
  auto selected = std::make_shared<platform::ImageView>(Rect{0, 0, 320, height});
  selected->setImage(all ? cellAllSel_ : cellPurchasedSel_);
  cell->setSelectedBackgroundView(selected);
  auto& service = RUVWebServiceInterface::sharedInstance();
  const int32_t more =
      all ? service.getMoreDataValueForAllItems() : service.getMoreDataValueForPurchasedItems();
  auto label =
      ruvClearLabel(Rect{0, 0, cell->frame().size.width, height}, Font::boldSystemFont(18));
  label->setTextAlignment(platform::TextAlignment::Center);
  // Names the size of the next page, not of the whole rest. If kPageSize is 20, 7 items left read
  // "Show 7 more..." and 45 left read "Show 20 more...".
  label->setText(platform::format(u"Show %d more...", std::min(kPageSize, more)));
  cell->addSubview(label);
  return cell;
}

std::shared_ptr<platform::TableViewCell> GetVirtualGoods::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const IndexPath& indexPath) {
  // The identifier is section and row joined, so row 12 of section 0 gives "012". Each row thus
  // has its own identifier.
  const String identifier = platform::format(u"%d%d", indexPath.section, indexPath.row);
  const bool all = &table == allTable_.get();
  const std::vector<Row>& rows = all ? allItems_ : purchasedItems_;
  // A cell has to be returned even if the list is empty while the table asks for its paging row.
  if (rows.empty())
    return std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                     identifier);
  // A reused cell goes back as it is, without being filled again. That holds because its
  // identifier belongs to this very row and the lists grow at the end, so an index keeps its item.
  if (auto reused = table.dequeueReusableCellWithIdentifier(identifier)) return reused;
  const int32_t row = indexPath.row;
  if (row >= int32_t(rows.size())) return pagingCell(table, all);
  auto cell =
      std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, identifier);
  const float height = all ? 80 : 103;
  cell->setFrame(Rect{0, 0, table.frame().size.width, height});
  cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  cell->setBackgroundView(myCustomTableRow(row, int32_t(height), *cell));
  auto selected = std::make_shared<platform::ImageView>(Rect{0, 0, 320, height});
  selected->setImage(all ? cellAllSel_ : cellPurchasedSel_);
  cell->setSelectedBackgroundView(selected);
  if (all) {
    cell->addSubview(cellBackGroundImageView(row, 0, cell));
    return cell;
  }
  // Runs once in the life of the store, when the first bought row is built. Reloads and later rows
  // do not scroll the list again.
  if (!scrollTest_) {
    scrollTest_ = true;
    // The table is still building its rows: the scroll waits for the next turn.
    std::weak_ptr<platform::TableView> weak = purchasedTable_;
    // The posted task gets a copy of the number and a weak table, not the store, because the store
    // may be gone when it runs. The row count is tested then too, as the list can have changed.
    const int32_t target = scrollToRow_;
    platform::postToMainThread([weak, target] {
      auto list = weak.lock();
      if (list && target >= 0 && target < list->numberOfRowsInSection(0))
        list->scrollToRowAtIndexPath({0, target}, platform::TableViewScrollPosition::Top, true);
    });
  }
  cell->setSelectionStyle(platform::TableViewCellSelectionStyle::Blue);
  cell->addSubview(cellBackGroundImageView(row, 2, cell));
  if (auto queue = RUVFileDownloadHandler::shared()) {
    RUVLog::logWithLevel(4, "Download Pressed");
    // Building the cell of a bought item also hands the item to the download handler, so this
    // happens as rows come into view.
    queue->downloadItem(*rows[size_t(row)].item);
    if (auto progress =
            queue->getVGPurchasedItemDownloadProgressView(rows[size_t(row)].item->VGStoreItemID)) {
      RUVLog::logWithLevel(4, "Progress View Returned");
      progress->setFrame(Rect{62, 73, progress->frame().size.width, progress->frame().size.height});
      // This content view becomes the superview the detail view remembers when it borrows the
      // progress row, and to which it returns the row on Back.
      cell->contentView().addSubview(progress);
    }
  }
  return cell;
}

void GetVirtualGoods::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                       const IndexPath& indexPath) {
  const bool all = &table == allTable_.get();
  if (!all && &table != purchasedTable_.get()) return;
  const std::vector<Row>& rows = all ? allItems_ : purchasedItems_;
  const int32_t row = indexPath.row;
  if (row < 0) return;
  // A row past the last item is the paging row.
  if (size_t(row) >= rows.size()) {
    if (all) {
      RUVShadow::sharedInstance().getAllVGStoreItems();
      // The last reply removed the observers, so without this the next page would arrive unheard.
      addObserversForAllVGStoreItems();
      if (auto cell = table.cellForRowAtIndexPath(indexPath)) {
        const auto size = genericIndicator_->frame().size;
        // The shared spinner moves out of the store view into the tapped row, centred in height: a
        // 20 point spinner in an 80 point row sits at 30. The reply stops it through hideLoading.
        genericIndicator_->setFrame(
            Rect{280, (cell->frame().size.height - size.height) / 2, size.width, size.height});
        cell->contentView().addSubview(genericIndicator_);
        genericIndicator_->startAnimating();
      }
    } else {
      // Everything bought came in one reply: the counter moves on, nothing spins.
      RUVWebServiceInterface::sharedInstance().updateStartForPurchasedVGStoreItems();
      table.deselectRowAtIndexPath(indexPath, true);
    }
    return;
  }
  auto cell = table.cellForRowAtIndexPath(indexPath);
  auto detail = std::make_shared<AllVirtualGoodsDetailView>(Rect{0, 0, 320, 436});
  auto thumb = std::make_shared<platform::ImageView>(Rect{});
  // The picture is taken from the visible cell, so the detail view need not fetch it again. A row
  // without a cell, or a cell without the tagged image view, gives no picture.
  auto cellThumb = [&cell]() -> platform::ImagePtr {
    if (!cell) return nullptr;
    auto* view = dynamic_cast<platform::ImageView*>(cell->viewWithTag(RUVCellIcon::kViewTag));
    return view ? view->image() : nullptr;
  };
  if (all) {
    detail->setTabType(0);
    thumb->setImage(cellThumb());
  } else {
    // updateDownloadStatusArray uses this index when the detail view reports that its download is
    // done.
    lastIndexPressed_ = row;
    detail->setTabType(1);
    // Rows added from the local database have no entry in the status list, so the index is tested;
    // such a row counts as not downloaded.
    detail->setIsPurchased(size_t(row) < downloadStatusArray_.size() &&
                           downloadStatusArray_[size_t(row)] == 1);
    thumb->setImage(fetchImageLocally_ ? localThumb(rows[size_t(row)].thumbImageFilePath)
                                       : cellThumb());
  }
  // The tab type must be set by now, because loadView builds the button or borrows the row
  // according to it.
  detail->loadView(rows[size_t(row)].item, thumb);
  RUVUtil::animateRUVView(*detail, kRUVTransitionFromRight, 0.5f);
  addSubview(detail);
  table.deselectRowAtIndexPath(indexPath, true);
}

// ---- Other screens, purchases and closing

void GetVirtualGoods::panelButtonAction() {
  addSubview(ruvStoreOfferWall(true));
}

void GetVirtualGoods::purchasedItemSuccessfullyAction() {
  // Opens a new store on "My Items", which asks for both lists again and so includes the purchase,
  // and then closes this one. The new store is in the window before the old one leaves.
  auto keep = self();
  auto store = GetVirtualGoods::initWithFrame(Rect{0, 0, 320, 480});
  store->setTabIndex(1);
  store->myLoadView();
  const auto windows = platform::Application::shared().windows();
  if (!windows.empty()) windows[0]->addSubview(store);
  removeView();
}

void GetVirtualGoods::updateDownloadStatusArray() {
  // The test covers both a store where no bought item was opened and a row that has no entry in
  // the list.
  if (lastIndexPressed_ >= 0 && size_t(lastIndexPressed_) < downloadStatusArray_.size())
    downloadStatusArray_[size_t(lastIndexPressed_)] = 1;
}

void GetVirtualGoods::backtoGameAction() {
  const float delay = VazavuDeruded::getTransitionDelay();
  RUVUtil::animateRUVView(*this, VazavuDeruded::getreverseTransitionEffect(), delay);
  // The timer holds the store strongly, so the closing steps run even if the host lets go of the
  // view during the animation. They start when the animation ends, as both use the same delay.
  auto keep = self();
  platform::RunLoop::main().addTimer(delay, [keep] { keep->giveBackNotification(); });
}

void GetVirtualGoods::removeView() {
  auto keep = self();
  // A delay of 0 puts the closing off to a later turn of the run loop, so the notification handler
  // that asked for it can finish first.
  platform::RunLoop::main().addTimer(0, [keep] { keep->giveBackNotification(); });
}

void GetVirtualGoods::removeSelfView() {
  auto keep = self();
  // Answers kRemoveStore after a fixed second.
  platform::RunLoop::main().addTimer(1.0, [keep] { keep->giveBackNotification(); });
}

void GetVirtualGoods::giveBackNotification() {
  // Back and a close asked from elsewhere may both arrive: the host is told once.
  if (closed_) return;
  closed_ = true;
  // removeFromSuperview may drop the last other owner, and the lines after it still use members.
  auto keep = self();
  removeFromSuperview();
  auto& center = platform::NotificationCenter::defaultCenter();
  // Posted after the view has left the window, so listeners find the store already gone from the
  // screen.
  center.postNotification(kShowBox);
  removeObserversForAllVGStoreItems();
  removeObserversForPurchasedVGStoreItems();
  removeObserverForSuccessfullPurchasedItem();
  auto& cache = RUVModelController::sharedInstance();
  // The model controller is shared and outlives the store. Its cached replies are released here,
  // so that they do not stay in memory after the store has closed.
  cache.releaseCacheAllVGStoreArray();
  cache.releaseCachePurchasedVGStoreArray();
  cache.releaseCacheAllVideoArray();
  if (auto queue = RUVFileDownloadHandler::shared()) queue->removeDownloadErrorObjects();
}

// ---- The services

std::shared_ptr<RUVStoreScreen> RUVVirtualGoodsServices::makeVirtualGoods(const Rect& frame) {
  // The store comes back with its requests already sent but without a layout; the caller still has
  // to choose the tab, call myLoadView and add it to a view.
  return GetVirtualGoods::initWithFrame(frame);
}

std::shared_ptr<RUVDownloadQueue> RUVVirtualGoodsServices::makeDownloadQueue() {
  // Makes a new handler on each call and keeps no reference, so the caller has to hold it.
  return std::make_shared<RUVFileDownloadHandler>();
}

}  // namespace ombrix
