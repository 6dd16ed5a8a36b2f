#include "VazavuDeruded/Offers/GetOffersView.h"

#include <algorithm>

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericCellImageFetcher.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Offers/AppDetailsController.h"
#include "VazavuDeruded/Offers/OffersDetailView.h"
#include "VazavuDeruded/Offers/RUVOfferScreens.h"
#include "VazavuDeruded/Skins/RUVSettings.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/Video/RUVVideoPlayer.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Application.h"

namespace ombrix {

using platform::Color;
using platform::Font;
using platform::IndexPath;
using platform::Rect;
using platform::String;
namespace names = RUVServiceNotificationNames;

namespace {

constexpr const char16_t* kAppData = u"getAppData";
constexpr const char16_t* kOffersData = u"getOffersData";
constexpr const char16_t* kStatusData = u"getUserDataStatus";
constexpr const char16_t* kVideoData = u"getVideoData";

Color wallGrey() {
  return ruvRGB(173, 173, 176);
}

int32_t amountOf(const String& text) {
  return ruvIntValue(text);
}

}  // namespace

GetOffersView::GetOffersView(const Rect& frame) : RUVOfferWallScreen(frame) {}

GetOffersView::~GetOffersView() {
  dropObservers();
  for (const auto& table : {offersTable_, appsTable_, statusTable_, videoTable_}) {
    if (!table) continue;
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
  }
  for (const auto& weak : alerts_)
    if (auto alert = weak.lock(); alert && alert->delegate() == this) alert->setDelegate(nullptr);
  if (myWebView_) myWebView_->setDelegate(nullptr);
}

void GetOffersView::dropObservers() {
  for (platform::ObserverGroup* group : {&offersGroup_, &appsGroup_, &statusGroup_, &videosGroup_,
                                         &videoIconGroup_, &clickGroup_, &removeGroup_})
    group->clear();
}

std::shared_ptr<GetOffersView> GetOffersView::self() {
  return std::static_pointer_cast<GetOffersView>(shared_from_this());
}

std::shared_ptr<GetOffersView> GetOffersView::initWithPublisherUserId(const String& publisherUserId,
                                                                      const Rect& frame) {
  auto wall = std::make_shared<GetOffersView>(frame);
  wall->offersViewMode_ = 0;
  wall->startSubBeacon(u"RUV Applications Tab");
  wall->publisherUserId_ = publisherUserId;
  wall->initCommonViews();
  wall->calls_ = {kAppData, kOffersData, kStatusData};
  wall->makeNextWebserviceCall();
  return wall;
}

std::shared_ptr<GetOffersView> GetOffersView::initWithFrame(
    const Rect& frame, std::shared_ptr<RUVAllVGStoreItemClass> storeItem, int32_t startingTab) {
  RUVLog::logWithLevel(4, "Offers called for VG Store Item");
  auto wall = std::make_shared<GetOffersView>(frame);
  GetOffersView* raw = wall.get();
  wall->removeGroup_.add(kRemoveOffersView,
                         [raw](const platform::Notification&) { raw->removeSelfView(); });
  wall->offersViewMode_ = 1;
  wall->storeItem_ = std::move(storeItem);
  wall->initCommonViews();
  wall->startingTab_ = startingTab;
  if (startingTab == 2)
    wall->calls_ = {kStatusData, kOffersData, kAppData};
  else
    wall->calls_ = {kAppData, kOffersData, kStatusData};
  wall->makeNextWebserviceCall();
  return wall;
}

void GetOffersView::initCommonViews() {
  apps_.empty = offers_.empty = status_.empty = false;
  RUVLog::logWithLevel(4, "Loading common views");
  addObserversForOffers();
  addObserversForUserStatus();
  addObserversForUserApps();
  addObserversForVideoItems();
  setBackgroundColor(wallGrey());
  myButtonVal_.reset();
  webPageView_ = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  genericIndicator_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::White);
  const auto size = genericIndicator_->frame().size;
  genericIndicator_->setFrame(Rect{bounds().size.width / 2 - 22.5f, bounds().size.height / 2 + 20,
                                   size.width, size.height});
  addSubview(genericIndicator_);
  genericIndicator_->startAnimating();
  blackBackGroundView_ = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  blackBackGroundView_->setBackgroundColor(Color::black());
  transparentView_ = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  transparentView_->setBackgroundColor(Color::clear());
  URLheaderView_ = RURIDAvirureverAvoZizu::initWithTitle(u"All Items", 0);
  webPageView_->addSubview(URLheaderView_);
  cellApps_ = RUVUtil::gradientCellBackgroundImage(1, 67, -9, 0);
  cellOffers_ = RUVUtil::gradientCellBackgroundImage(1, 90, -8, 0);
  cellStatus_ = RUVUtil::gradientCellBackgroundImage(1, 70, -1, 0);
  cellAppsSel_ = RUVUtil::gradientCellBackgroundImage(1, 67, -69, -60);
  cellOffersSel_ = RUVUtil::gradientCellBackgroundImage(1, 90, -68, -60);
  cellStatusSel_ = RUVUtil::gradientCellBackgroundImage(1, 70, -61, -60);
}

void GetOffersView::startSubBeacon(const char16_t* name) {
  if (auto* facade = VazavuDeruded::sharedVazavuDeruded())
    facade->startSubBeaconWithName(name, true);
}

void GetOffersView::endSubBeacon(const char16_t* name) {
  if (auto* facade = VazavuDeruded::sharedVazavuDeruded()) facade->endSubBeaconWithName(name);
}

// ---- The request queue

void GetOffersView::makeNextWebserviceCall() {
  if (calls_.empty()) return;
  const String head = calls_.front();
  calls_.erase(calls_.begin());
  startRequest(head);
}

void GetOffersView::startRequest(const String& name) {
  RUVShadow& shadow = RUVShadow::sharedInstance();
  const String itemID = storeItem_ ? storeItem_->VGStoreItemID : String();
  const bool publisher = offersViewMode_ == 0;
  if (name == kAppData) {
    if (publisher)
      shadow.GetAppsDataWithType(publisherUserId_, 1);
    else
      shadow.GetAppsDataWithTypeWithVGStoreItemID(1, itemID);
  } else if (name == kOffersData) {
    if (publisher)
      shadow.GetOffersDataWithType(publisherUserId_, 0);
    else
      shadow.GetOffersDataWithTypeWithVGStoreItemID(0, itemID);
  } else if (name == kStatusData) {
    if (publisher)
      shadow.getUserOfferStatus(publisherUserId_);
    else
      shadow.GetUserOfferStatusForVGStoreItem(itemID);
  } else if (name == kVideoData) {
    if (publisher)
      shadow.getAllVideoItemswithPublisherID(publisherUserId_);
    else
      shadow.getAllVideoItemswithVGStoreItemID(itemID);
  }
}

void GetOffersView::addObserversForOffers() {
  observeOutcomesWhileAlive(
      offersGroup_, *this, names::kOffersDataOk, &GetOffersView::getAvailableOffersSelector,
      {names::kAvailableOffersError, names::kOffersDataNoData, names::kOffersDataError},
      &GetOffersView::getAvailableOffersSelectorInternetError);
}
void GetOffersView::removeObserversForOffers() {
  offersGroup_.clear();
}
void GetOffersView::addObserversForUserApps() {
  observeOutcomesWhileAlive(appsGroup_, *this, names::kAppsDataOk,
                            &GetOffersView::getAvailableAppsSelector,
                            {names::kAppsDataError, names::kAppsDataNoData},
                            &GetOffersView::getAvailableAppsSelectorInternetError);
}
void GetOffersView::RemoveObserversForUserApps() {
  appsGroup_.clear();
}
void GetOffersView::addObserversForUserStatus() {
  observeOutcomesWhileAlive(statusGroup_, *this, names::kUserOfferStatusOk,
                            &GetOffersView::getAvailableUserOffersSelector,
                            {names::kUserOfferStatusError, names::kUserOfferStatusNoData},
                            &GetOffersView::getAvailableUserOffersSelectorInternetError);
}
void GetOffersView::removeObserversForUserStatus() {
  statusGroup_.clear();
}
void GetOffersView::addObserversForVideoItems() {
  observeOutcomesWhileAlive(videosGroup_, *this, names::kAllVideoItemsOk,
                            &GetOffersView::getAllVideoItemSelector, {names::kAllVideoItemsNoData},
                            &GetOffersView::getAllVideoInternetError);
}
void GetOffersView::removeObserverForVideoItems() {
  videosGroup_.clear();
}
void GetOffersView::addObserversForVideoIcon() {
  observeAllWhileAlive(videoIconGroup_, *this,
                       {{names::kAppIconOk, &GetOffersView::getVideoIconSelector}});
}
void GetOffersView::removeObserversForVideoIcon() {
  videoIconGroup_.clear();
}
void GetOffersView::addAppStoreClickObservers() {
  using V = GetOffersView;
  observeAllWhileAlive(clickGroup_, *this,
                       {{names::kAppStoreClickOk, &V::getAppStoreResponse},
                        {names::kAppStoreClickError, &V::getAppStoreErrorResponse},
                        {names::kAppStoreClickNoData, &V::getAppStoreInternetErrorResponse}});
}
void GetOffersView::RemoveAppStoreClickObservers() {
  clickGroup_.clear();
}

// ---- Replies

void GetOffersView::stopLoading() {
  if (loadingImagePage_) loadingImagePage_->setHidden(true);
  if (loadingImageLabel_) loadingImageLabel_->setHidden(true);
  genericIndicator_->stopAnimating();
}

void GetOffersView::listReply(bool apps) {
  makeNextWebserviceCall();
  ++dataRecieved_;
  Tab& tab = apps ? apps_ : offers_;
  tab.received = true;
  auto& rows = apps ? dataArrayApp_ : dataArrayOffers_;
  std::optional<String>& message = apps ? appMessage_ : offerMessage_;
  if (const auto& info = RUVModelController::sharedInstance().getAvailableOfferInfoObj()) {
    const auto& page = apps ? info->OfferReturnAppClass : info->OfferReturnOfferClass;
    rows.insert(rows.end(), page.begin(), page.end());
    message = info->offerAppMessage;
  }
  const int32_t segment = apps ? 0 : 1;
  if (genericIndicator_->isAnimating() && segment_ && segment_->selectedSegmentIndex() == segment) {
    if (messageLabel_) {
      messageLabel_->setText(message.value_or(String()));
      messageLabel_->updateLabelWidth();
      messagelabelScrollView_->setContentSize({messageLabel_->getWidth(), 25});
    }
    stopLoading();
  }
  if (apps) {
    RemoveObserversForUserApps();
    isShowMore25ForApps_ = RUVWebServiceInterface::sharedInstance().getMoreDataValueForApps() >= 1;
  } else {
    removeObserversForOffers();
    isShowMore25ForOffers_ =
        RUVWebServiceInterface::sharedInstance().getMoreDataValueForOffers() >= 1;
  }
  if (!rows.empty()) {
    tab.empty = false;
    if (offersViewMode_ == 1 && headerView_) {
      auto label = ruvClearLabel(Rect{260, 5, 60, 40}, Font::boldSystemFont(13));
      label->setNumberOfLines(2);
      label->setTextColor(Color::white());
      label->setTextAlignment(platform::TextAlignment::Center);
      label->setText(rows.front()->currency);
      headerView_->addSubview(label);
    }
  } else {
    tab.empty = true;
  }
  const auto& table = apps ? appsTable_ : offersTable_;
  if (table) table->reloadData();
}

void GetOffersView::getAvailableAppsSelector() {
  listReply(true);
}
void GetOffersView::getAvailableOffersSelector() {
  listReply(false);
}

void GetOffersView::getAvailableUserOffersSelector() {
  makeNextWebserviceCall();
  ++dataRecieved_;
  status_.received = true;
  removeObserversForUserStatus();
  if (genericIndicator_->isAnimating() && segment_ && segment_->selectedSegmentIndex() == 2)
    stopLoading();
  if (const auto& info = RUVModelController::sharedInstance().getUserOfferStatusObj())
    for (const auto& offer : info->offers)
      allDataArrayStatus_.push_back(std::make_shared<UserOfferStatusReturn>(offer));
  const int32_t total = int32_t(allDataArrayStatus_.size());
  const int32_t end = total >= kPageSize + 1 ? kPageSize : total;
  for (int32_t i = statusArrayStart_ + int32_t(dataArrayStatus_.size()); i < end; ++i)
    dataArrayStatus_.push_back(allDataArrayStatus_[size_t(i)]);
  const int32_t rest = total - end;
  if (rest > kPageSize - 1)
    statusArrayCurrentIndex_ = kPageSize;
  else
    statusArrayCurrentIndex_ += rest;
  status_.empty = dataArrayStatus_.empty();
  if (statusTable_) statusTable_->reloadData();
}

void GetOffersView::getAllVideoItemSelector() {
  ++dataRecieved_;
  videos_.received = true;
  // The spinner would stop here with the videos tab button selected; no wall makes that
  // button, so it keeps turning.
  if (const auto& videos = RUVModelController::sharedInstance().getAllVideoItemsArray())
    dataArrayVideos_.insert(dataArrayVideos_.end(), videos->ruvVideoItemClassObject.begin(),
                            videos->ruvVideoItemClassObject.end());
  isShowMore25ForVideos_ =
      RUVWebServiceInterface::sharedInstance().getMoreDataValueForAllVideoItems() >= 1;
  if (videoTable_) videoTable_->reloadData();
  if (dataArrayVideos_.empty() && playVideoBtn_) playVideoBtn_->setHidden(true);
}

void GetOffersView::listFailure(int32_t segment) {
  Tab& tab = segment == 0 ? apps_ : segment == 1 ? offers_ : status_;
  const bool empty = segment == 0   ? dataArrayApp_.empty()
                     : segment == 1 ? dataArrayOffers_.empty()
                                    : dataArrayStatus_.empty();
  tab.empty = empty;
  makeNextWebserviceCall();
  ++dataRecieved_;
  if (segment == 0) RemoveObserversForUserApps();
  if (segment == 1) removeObserversForOffers();
  if (segment == 2) removeObserversForUserStatus();
  if (segment_ && segment_->selectedSegmentIndex() == segment) {
    showServiceAlert(kTagApps + segment);
    setNoDataLabel(empty);
  } else {
    tab.internetError = true;
  }
}

void GetOffersView::getAvailableAppsSelectorInternetError() {
  listFailure(0);
}
void GetOffersView::getAvailableOffersSelectorInternetError() {
  listFailure(1);
}
void GetOffersView::getAvailableUserOffersSelectorInternetError() {
  listFailure(2);
}

void GetOffersView::getAllVideoInternetError() {
  ++dataRecieved_;
  removeObserverForVideoItems();
  // Not the videos tab button (no wall makes it): the alert waits for videoBtnAction.
  videos_.internetError = true;
}

void GetOffersView::getVideoIconSelector() {
  if (--videoIconsCount_ != 0) return;
  const platform::Dictionary& icons = RUVModelController::sharedInstance().getIconsData();
  for (const auto& video : dataArrayVideos_)
    if (const platform::Value& icon = icons.get(video->videoID); icon.isString())
      video->videoIcon = icon.string();
  if (videoTable_) videoTable_->reloadData();
}

void GetOffersView::getAppStoreResponse() {
  RemoveAppStoreClickObservers();
  appURL_ = RUVAppStoreLink::rewritten(appURL_);
  platform::Application::shared().openURL(appURL_);
}
void GetOffersView::getAppStoreErrorResponse() {
  RemoveAppStoreClickObservers();
}
void GetOffersView::getAppStoreInternetErrorResponse() {
  RemoveAppStoreClickObservers();
}

// ---- Alerts

void GetOffersView::showAlert(const String& message, int32_t tag, const String& cancel,
                              std::vector<String> others) {
  auto alert =
      std::make_shared<platform::AlertView>(String(), message, this, cancel, std::move(others));
  alert->setTag(tag);
  std::erase_if(alerts_, [](const auto& weak) { return weak.expired(); });
  alerts_.push_back(alert);
  alert->show();
}

void GetOffersView::showServiceAlert(int32_t tag) {
  showAlert(kRUVServiceAlertMessage, tag, u"Cancel", {u"Retry"});
}

void GetOffersView::requestAgain(int32_t tag) {
  RUVShadow& shadow = RUVShadow::sharedInstance();
  const String itemID = storeItem_ ? storeItem_->VGStoreItemID : String();
  const bool publisher = offersViewMode_ == 0;
  if (tag == kTagApps) {
    if (publisher)
      shadow.GetAppsDataWithType(publisherUserId_, 1);
    else
      shadow.GetAppsDataWithTypeWithVGStoreItemID(1, itemID);
    addObserversForUserApps();
  } else if (tag == kTagOffers) {
    if (publisher)
      shadow.GetOffersDataWithType(publisherUserId_, 0);
    else
      shadow.GetOffersDataWithTypeWithVGStoreItemID(0, itemID);
    addObserversForOffers();
  } else {
    if (publisher)
      shadow.getUserOfferStatus(publisherUserId_);
    else
      shadow.GetUserOfferStatusForVGStoreItem(itemID);
    addObserversForUserStatus();
  }
}

void GetOffersView::alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) {
  auto keep = self();
  const int32_t tag = alert.tag();
  if (tag == kTagApps || tag == kTagOffers || tag == kTagStatus) {
    Tab& tab = tag == kTagApps ? apps_ : tag == kTagOffers ? offers_ : status_;
    tab.internetError = false;
    if (buttonIndex == 1) {
      requestAgain(tag);
      dataAvailability_->setHidden(true);
      tab.empty = false;
    } else {
      if (loadingImagePage_) loadingImagePage_->setHidden(true);
      if (loadingImageLabel_) loadingImageLabel_->setHidden(true);
      tab.cancelled = true;
      genericIndicator_->stopAnimating();
      dataAvailability_->setHidden(false);
      tab.empty = true;
    }
    return;
  }
  if (tag == kTagHelp) {
    helpAnswer(buttonIndex);
    return;
  }
  if (buttonIndex == 1) {
    if (myButtonVal_) {
      auto button = myButtonVal_;
      myButtonAction(*button);
    } else {
      addObserversForOffers();
      RUVShadow::sharedInstance().GetOffersForPublisherCurrency(publisherUserId_);
    }
  } else if (buttonIndex == 0) {
    if (webPageView_) webPageView_->removeFromSuperview();
  }
}

// ---- Layout and tabs

void GetOffersView::myLoadView() {
  tabType_ = 1;
  const float width = bounds().size.width, height = bounds().size.height;
  auto tabBack = std::make_shared<platform::ImageView>(Rect{0, 44, 320, 44});
  tabBack->setImage(RUVUtil::gradientButtonImage(1, 44, -45, 50));
  addSubview(tabBack);
  segment_ = ruvListSwitch({u"Applications", u"Offers", u"Status"}, Rect{35, 52, 250, 30});
  segment_->addTarget(
      this, [this](platform::Control&) { segmentControlBtnsAction(); },
      platform::ControlEvents::ValueChanged);
  addSubview(segment_);

  panels_[0] = std::make_shared<platform::ImageView>(Rect{0, 88, 320, 25});
  panels_[0]->setImage(RUVUtil::gradientButtonImage(1, 120, -45, 50));
  panels_[0]->setUserInteractionEnabled(true);
  messagelabelScrollView_ = std::make_shared<platform::ScrollView>(Rect{0, 0, 320, 25});
  messagelabelScrollView_->setBackgroundColor(Color::clear());
  messageLabel_ = std::make_shared<PanelLabel>(Rect{0, 0, 320, 25});
  messageLabel_->setFont(Font::boldSystemFont(11.5f));
  messageLabel_->setTextColor(Color::white());
  messageLabel_->setBackgroundColor(Color::clear());
  messageLabel_->setTextAlignment(platform::TextAlignment::Center);
  messageLabel_->setUserInteractionEnabled(true);
  messagelabelScrollView_->addSubview(messageLabel_);
  messagelabelScrollView_->setContentSize({messageLabel_->getWidth(), 25});
  panels_[0]->addSubview(messagelabelScrollView_);
  addSubview(panels_[0]);

  panels_[1] = std::make_shared<platform::ImageView>(Rect{0, 113, 320, 25});
  panels_[1]->setImage(RUVUtil::genericBarImage(25, 3750201, 2039583, 0));
  tableHeaderNameLabel_ = ruvClearLabel(Rect{8, 0, 145, 25}, Font::boldSystemFont(13));
  tableHeaderNameLabel_->setTextColor(Color::white());
  costLabel_ = ruvClearLabel(Rect{170, 0, 142, 25}, Font::boldSystemFont(13));
  costLabel_->setTextColor(Color::white());
  costLabel_->setTextAlignment(platform::TextAlignment::Right);
  panels_[1]->addSubview(tableHeaderNameLabel_);
  panels_[1]->addSubview(costLabel_);
  addSubview(panels_[1]);

  if (offersViewMode_ == 1) {
    btnBackGroundView_ = std::make_shared<platform::View>(Rect{0, 337, 320, 50});
    btnBackGroundView_->setBackgroundColor(wallGrey());
    btnBackGroundView_->setHidden(true);
    playVideoBtn_ = std::make_shared<ShowBoxButton>(Rect{60, 5, 200, 40});
    playVideoBtn_->setSelected(true);
    playVideoBtn_->setFont(Font::boldSystemFont(12));
    playVideoBtn_->setTitle(u"Play Video");
    playVideoBtn_->addTarget(
        this, [this](platform::Control&) { playVideoBtnAction(); },
        platform::ControlEvents::TouchUpInside);
    btnBackGroundView_->addSubview(playVideoBtn_);
  }

  auto makeTable = [this](const Rect& frame) {
    auto table = std::make_shared<platform::TableView>(frame, platform::TableViewStyle::Plain);
    table->setSeparatorColor(Color::clear());
    table->setBackgroundColor(wallGrey());
    table->setDelegate(this);
    table->setDataSource(this);
    return table;
  };
  offersTable_ = makeTable(Rect{0, 138, 320, 342});
  appsTable_ = makeTable(Rect{0, 138, 320, 342});
  statusTable_ = makeTable(Rect{0, 113, 320, 367});
  videoTable_ = makeTable(offersViewMode_ == 1 ? Rect{0, 138, 320, 292} : Rect{0, 138, 320, 342});
  videoTable_->setSeparatorColor(Color::lightGrey());
  videoTable_->setRowHeight(77);
  for (const auto& table : {offersTable_, appsTable_, statusTable_, videoTable_}) addSubview(table);
  if (btnBackGroundView_) addSubview(btnBackGroundView_);

  loadingImagePage_ = std::make_shared<platform::View>(Rect{0, 138, 320, 342});
  loadingImagePage_->setBackgroundColor(Color::lightGrey());
  addSubview(loadingImagePage_);
  loadingImageLabel_ =
      ruvClearLabel(Rect{width / 2, height / 2 + 7, 150, 45}, Font::systemFont(13));
  ruvLabelShadow(*loadingImageLabel_);
  loadingImageLabel_->setText(u"Loading");
  addSubview(loadingImageLabel_);
  dataAvailability_ = ruvClearLabel(Rect{105, height / 2 + 15, 200, 20}, Font::systemFont(14.5f));
  dataAvailability_->setTextColor(Color::black());
  ruvLabelShadow(*dataAvailability_);
  dataAvailability_->setText(kNoData);
  dataAvailability_->setHidden(true);
  addSubview(dataAvailability_);
  bringSubviewToFront(genericIndicator_.get());

  headerView_ = RURIDAvirureverAvoZizu::initWithTitle(u"Applications", 0);
  headerView_->setNavBarLeftBtnWithTitle(u" Back ");
  headerView_->addLeftButtonTarget(
      this, [this](platform::BarButtonItem&) { backtoGameAction(); },
      platform::ControlEvents::TouchUpInside);

  if (startingTab_ == 1) {
    isFirstTime_ = true;
    segment_->setSelectedSegmentIndex(1);
    isFirstTime_ = false;
    showTab(1);
  } else if (startingTab_ == 2) {
    // Set before selecting, so the selection in code is what gets ignored.
    isFirstTime_ = true;
    segment_->setSelectedSegmentIndex(2);
    isFirstTime_ = false;
    // What the selection would have run: the Status tab's sub-event starts here.
    completedBtnAction();
    tableHeaderNameLabel_->setText(u"Status");
  } else {
    // Not ignored: the selection runs the Applications tab's action.
    segment_->setSelectedSegmentIndex(0);
    showTab(0);
  }
  videoTable_->setHidden(true);
  if (startingTab_ == -1) showAlert(kItemHelp, kTagItemHelp, u"OK", {});
  addSubview(headerView_);
}

void GetOffersView::showTab(int32_t segment) {
  static constexpr const char16_t* kTitles[] = {u"Applications", u"Offers", u"Status"};
  tableHeaderNameLabel_->setText(segment == 2 ? u"Applications/Offers" : kTitles[segment]);
  costLabel_->setText(segment == 2 ? String(u"Date Initiated") : String());
  if (segment != 2)
    if (const auto& account = RUVModelController::sharedInstance().rezizaUserAccountObj())
      costLabel_->setText(account->currencyName);
  headerView_->navBarTitle()->setTitle(kTitles[segment]);
  const std::shared_ptr<platform::TableView>* tables[] = {&appsTable_, &offersTable_,
                                                          &statusTable_};
  for (int32_t i = 0; i < 3; ++i) (*tables[i])->setHidden(i != segment);
  videoTable_->setHidden(true);
}

void GetOffersView::setNoDataLabel(bool show) {
  dataAvailability_->setHidden(!show);
}

void GetOffersView::segmentControlBtnsAction() {
  if (isFirstTime_) {
    isFirstTime_ = false;
    return;
  }
  const int32_t index = segment_->selectedSegmentIndex();
  if (index == 0)
    inProgressBtnAction();
  else if (index == 1)
    newBtnAction();
  else
    completedBtnAction();
}

void GetOffersView::showSegmentTab(int32_t segment) {
  // Applications, Offers, Status: the same steps with each tab's own texts and flags.
  static constexpr const char16_t* kBeacons[] = {u"RUV Applications Tab", u"RUV Show Offers Tab",
                                                 u"RUV Status Tab"};
  static constexpr int32_t kTabTypes[] = {1, 0, 2};
  Tab& tab = segment == 0 ? apps_ : segment == 1 ? offers_ : status_;
  const bool listEmpty = segment == 0   ? dataArrayApp_.empty()
                         : segment == 1 ? dataArrayOffers_.empty()
                                        : dataArrayStatus_.empty();
  if (segment == 2) {
    panels_[1]->setFrame(Rect{0, 88, 320, 25});
    panels_[0]->setHidden(true);
  } else {
    const std::optional<String>& message = segment == 0 ? appMessage_ : offerMessage_;
    messageLabel_->setText(tab.received ? message.value_or(String()) : String());
    messageLabel_->updateLabelWidth();
    messagelabelScrollView_->setContentSize({messageLabel_->getWidth(), 25});
    panels_[1]->setFrame(Rect{0, 88 + panels_[0]->frame().size.height, 320, 25});
    panels_[0]->setHidden(false);
  }
  const bool noData = tab.empty && listEmpty;
  setNoDataLabel(noData);
  // The running tab's sub-event ends; the Offers one starts only when coming from another
  // tab's, the other two always.
  const int32_t from = tabType_;
  const int32_t to = kTabTypes[segment];
  const bool fromOtherTab = from != to && (from == 0 || from == 1 || from == 2);
  if (fromOtherTab) endSubBeacon(kBeacons[from == 1 ? 0 : from == 0 ? 1 : 2]);
  if (segment != 1 || fromOtherTab) startSubBeacon(kBeacons[segment]);
  tabType_ = to;
  if (tab.internetError && !tab.cancelled) {
    showServiceAlert(kTagApps + segment);
    setNoDataLabel(noData);
  }
  showTab(segment);
  const std::shared_ptr<platform::TableView>* tables[] = {&appsTable_, &offersTable_,
                                                          &statusTable_};
  RUVUtil::animateRUVView(**tables[segment], 4, 0.5f);
  if (tab.cancelled) {
    genericIndicator_->stopAnimating();
    setNoDataLabel(noData);
  } else if (!tab.received && !genericIndicator_->isAnimating()) {
    loadingImagePage_->setHidden(false);
    loadingImageLabel_->setHidden(false);
    genericIndicator_->startAnimating();
    setNoDataLabel(false);
  } else if (tab.received) {
    stopLoading();
    setNoDataLabel(noData);
  }
}

void GetOffersView::inProgressBtnAction() {
  showSegmentTab(0);
}
void GetOffersView::newBtnAction() {
  showSegmentTab(1);
}
void GetOffersView::completedBtnAction() {
  showSegmentTab(2);
}

void GetOffersView::videoBtnAction() {
  tabType_ = 3;
  if (videos_.internetError && !videos_.cancelled) {
    showServiceAlert(kTagVideos);
    setNoDataLabel(true);
  }
  headerView_->navBarTitle()->setTitle(u"All Videos");
  for (const auto& table : {appsTable_, offersTable_, statusTable_}) table->setHidden(true);
  videoTable_->setHidden(false);
  if (videos_.cancelled) {
    genericIndicator_->stopAnimating();
  } else if (!videos_.received && !genericIndicator_->isAnimating()) {
    loadingImagePage_->setHidden(false);
    loadingImageLabel_->setHidden(false);
    genericIndicator_->startAnimating();
    setNoDataLabel(false);
  } else if (videos_.received) {
    stopLoading();
    if (offersViewMode_ == 1 && btnBackGroundView_) {
      btnBackGroundView_->setBackgroundColor(wallGrey());
      btnBackGroundView_->setHidden(false);
    }
  }
}

// ---- Closing

void GetOffersView::backtoGameAction() {
  auto& service = RUVWebServiceInterface::sharedInstance();
  service.RelaodStartForOffers();
  service.RelaodStartForApps();
  service.reloadStartForVideos();
  removeObserverForVideoItems();
  removeObserversForOffers();
  removeObserversForUserStatus();
  RemoveObserversForUserApps();
  RemoveAppStoreClickObservers();
  const float delay = VazavuDeruded::getTransitionDelay();
  RUVUtil::animateRUVView(*this, animationMode_, delay);
  auto keep = self();
  platform::RunLoop::main().addTimer(delay, [keep] { keep->giveBackNotification(); });
}

void GetOffersView::giveBackNotification() {
  // Closing twice (Back, then the store's close) tells the host once.
  if (gaveBack_) return;
  gaveBack_ = true;
  auto keep = self();
  if (tabType_ == 1) endSubBeacon(u"RUV Applications Tab");
  if (tabType_ == 0) endSubBeacon(u"RUV Show Offers Tab");
  if (tabType_ == 2) endSubBeacon(u"RUV Status Tab");
  dropObservers();
  removeFromSuperview();
  if (!isInternallyOpened_)
    platform::NotificationCenter::defaultCenter().postNotification(kShowBox);
  isInternallyOpened_ = false;
  // Closing at once skips backtoGameAction: the next wall must still start at the first page.
  emptyLists();
  if (checkWebViewProgress_ != 0) {
    platform::RunLoop::main().cancelTimer(checkWebViewProgress_);
    checkWebViewProgress_ = 0;
  }
}

void GetOffersView::removeSelfView() {
  giveBackNotification();
}

void GetOffersView::emptyLists() {
  auto& service = RUVWebServiceInterface::sharedInstance();
  service.RelaodStartForOffers();
  service.RelaodStartForApps();
  service.reloadStartForVideos();
  auto& models = RUVModelController::sharedInstance();
  models.releaseAvaialbleOffersInfo();
  models.releaseUserOfferStatusObj();
  models.releaseCacheAllVideoArray();
  dataArrayOffers_.clear();
  dataArrayApp_.clear();
  dataArrayStatus_.clear();
  allDataArrayStatus_.clear();
  dataArrayVideos_.clear();
  apps_ = offers_ = status_ = videos_ = Tab{};
  appMessage_.reset();
  offerMessage_.reset();
  isShowMore25ForOffers_ = isShowMore25ForApps_ = isShowMore25ForVideos_ = false;
  statusArrayStart_ = statusArrayCurrentIndex_ = 0;
  dataRecieved_ = 0;
  // The cells name rows by their place only: one kept from these lists would show in the next.
  for (const auto& table : {offersTable_, appsTable_, statusTable_, videoTable_}) {
    if (!table) continue;
    table->reloadData();
    table->removeReusableCells();
  }
  if (messageLabel_) {
    messageLabel_->setText(String());
    messageLabel_->updateLabelWidth();
    messagelabelScrollView_->setContentSize({messageLabel_->getWidth(), 25});
  }
  if (loadingImagePage_) loadingImagePage_->setHidden(false);
  if (loadingImageLabel_) loadingImageLabel_->setHidden(false);
  if (dataAvailability_) setNoDataLabel(false);
  genericIndicator_->startAnimating();
}

platform::Color GetOffersView::getUserDefinedColor() {
  return ruvRGB(43, 48, 82);
}

// ---- Lists

int32_t GetOffersView::numberOfSectionsInTableView(platform::TableView& /*table*/) {
  return 1;
}

int32_t GetOffersView::tableViewNumberOfRowsInSection(platform::TableView& table,
                                                      int32_t /*section*/) {
  int32_t count = 0;
  const int32_t selected = segment_ ? segment_->selectedSegmentIndex() : -1;
  if (&table == offersTable_.get()) {
    count = int32_t(dataArrayOffers_.size()) + (isShowMore25ForOffers_ ? 1 : 0);
    if (selected == 1) setNoDataLabel(offers_.empty && dataArrayOffers_.empty());
  } else if (&table == appsTable_.get()) {
    count = int32_t(dataArrayApp_.size()) + (isShowMore25ForApps_ ? 1 : 0);
    if (selected == 0) setNoDataLabel(apps_.empty && dataArrayApp_.empty());
  } else if (&table == statusTable_.get()) {
    const bool more = int32_t(allDataArrayStatus_.size()) - statusArrayStart_ > kPageSize;
    count = int32_t(dataArrayStatus_.size()) + (more ? 1 : 0);
    if (selected == 2) setNoDataLabel(status_.empty && dataArrayStatus_.empty());
  } else if (&table == videoTable_.get()) {
    count = int32_t(dataArrayVideos_.size()) + (isShowMore25ForVideos_ ? 1 : 0);
  }
  return count;
}

float GetOffersView::tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                                      const IndexPath& /*indexPath*/) {
  if (&table == offersTable_.get()) return 90;
  if (&table == statusTable_.get()) return 70;
  if (&table == appsTable_.get()) return 67;
  if (&table == videoTable_.get()) return 66;
  return 0;
}

std::shared_ptr<platform::View> GetOffersView::myCustomTableRow(int32_t /*row*/, int32_t height,
                                                                platform::TableViewCell& cell) {
  return ruvRowBackground(cell.frame().size.width, float(height),
                          height == 90   ? cellOffers_
                          : height == 70 ? cellStatus_
                                         : cellApps_);
}

std::shared_ptr<platform::TableViewCell> GetOffersView::pagingCell(platform::TableView& table,
                                                                   int32_t count, float height,
                                                                   float labelHeight, bool blue) {
  auto cell = std::make_shared<platform::TableViewCell>();
  cell->setFrame(Rect{0, 0, table.frame().size.width, 44});
  cell->setBackgroundView(myCustomTableRow(0, int32_t(height), *cell));
  cell->setSelectedBackgroundView(std::make_shared<platform::ImageView>(cellOffersSel_));
  auto label =
      ruvClearLabel(Rect{0, 0, cell->frame().size.width, labelHeight}, Font::boldSystemFont(18));
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setText(platform::format(u"Show %d more...", count));
  cell->addSubview(label);
  if (blue) cell->setSelectionStyle(platform::TableViewCellSelectionStyle::Blue);
  return cell;
}

std::shared_ptr<platform::TableViewCell> GetOffersView::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const IndexPath& indexPath) {
  const String identifier = platform::format(u"%d%d", indexPath.section, indexPath.row);
  auto reused = table.dequeueReusableCellWithIdentifier(identifier);
  const bool isOffers = &table == offersTable_.get(), isApps = &table == appsTable_.get(),
             isStatus = &table == statusTable_.get(), isVideos = &table == videoTable_.get();
  const bool emptyList =
      (isOffers && dataArrayOffers_.empty()) || (isApps && dataArrayApp_.empty()) ||
      (isStatus && dataArrayStatus_.empty()) || (isVideos && dataArrayVideos_.empty());
  if (emptyList) return std::make_shared<platform::TableViewCell>();
  if (reused) return reused;
  auto& service = RUVWebServiceInterface::sharedInstance();
  const int32_t row = indexPath.row;
  if (isStatus && row == int32_t(dataArrayStatus_.size()))
    return pagingCell(table, statusArrayCurrentIndex_, 70, 70, false);
  if (isOffers && isShowMore25ForOffers_ && row == int32_t(dataArrayOffers_.size()))
    return pagingCell(table, std::min(kPageSize, service.getMoreDataValueForOffers()), 90, 90,
                      false);
  if (isApps && isShowMore25ForApps_ && row == int32_t(dataArrayApp_.size()))
    return pagingCell(table, std::min(kPageSize, service.getMoreDataValueForApps()), 90, 67, true);
  if (isVideos && isShowMore25ForVideos_ && row == int32_t(dataArrayVideos_.size())) {
    auto cell = std::make_shared<platform::TableViewCell>();
    cell->setFrame(Rect{0, 0, table.frame().size.width, 44});
    cell->contentView().addSubview(myCustomTableRow(0, 66, *cell));
    cell->textLabel().setText(
        platform::format(u"           Show %d more...",
                         std::min(kPageSize, service.getMoreDataValueForAllVideoItems())));
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::Blue);
    return cell;
  }
  if ((isOffers && row >= int32_t(dataArrayOffers_.size())) ||
      (isApps && row >= int32_t(dataArrayApp_.size())) ||
      (isStatus && row >= int32_t(dataArrayStatus_.size())) ||
      (isVideos && row >= int32_t(dataArrayVideos_.size())))
    return std::make_shared<platform::TableViewCell>();

  bool reusable = true;
  if (isVideos &&
      std::holds_alternative<platform::ImagePtr>(dataArrayVideos_[size_t(row)]->videoIcon))
    reusable = false;
  auto cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                        reusable ? identifier : String());
  cell->setFrame(Rect{0, 0, table.frame().size.width, table.rowHeight()});
  int32_t kind = 0;
  if (isOffers) {
    cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
    cell->setBackgroundView(myCustomTableRow(row, 90, *cell));
    cell->setSelectedBackgroundView(std::make_shared<platform::ImageView>(cellOffersSel_));
  } else if (isApps) {
    kind = 1;
    cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
    cell->setBackgroundView(myCustomTableRow(row, 67, *cell));
    cell->setSelectedBackgroundView(std::make_shared<platform::ImageView>(cellAppsSel_));
  } else if (isStatus) {
    kind = 2;
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
    cell->setBackgroundView(myCustomTableRow(row, 70, *cell));
    cell->setSelectedBackgroundView(std::make_shared<platform::ImageView>(cellStatusSel_));
  } else {
    kind = 3;
    if (offersViewMode_ == 1)
      cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
    cell->contentView().addSubview(myCustomTableRow(row, 66, *cell));
  }
  cell->addSubview(cellBackGroundImageView(row, kind, *cell));
  if (isApps && dataArrayApp_[size_t(row)]->ImageData.empty()) {
    const String id = platform::fromUtf8(
        platform::percentEscape(dataArrayApp_[size_t(row)]->AdvertiserAppID, "%#&+=?/:;@,$[]"));
    RUVGenericCellImageFetcher::create()->loadStringURL(
        RUV_WSCentralObj::serviceURL(u"/Service1.asmx/GetAppIcon?AppID=" + id), cell,
        RUVCellIcon::kTypeServiceIcon);
  }
  if (isStatus) {
    const auto& entry = dataArrayStatus_[size_t(row)];
    if (entry->status == u"Incomplete" || entry->status == u"Not installed") {
      auto help = std::make_shared<RUVGenericButtons>(Rect{265, 28, 35, 33});
      help->setBackgroundImage(RUVUtil::primaryThemeColorGradientButtonImage(33, 35));
      help->setTitle(u"?");
      help->setFont(Font::boldSystemFont(20));
      help->setCustomParams(CustBtnParams{entry, indexPath, String()});
      RUVGenericButtons* raw = help.get();
      help->addTarget(
          this, [this, raw](platform::Control&) { questionMarkButtonAction(*raw); },
          platform::ControlEvents::TouchUpInside);
      cell->contentView().addSubview(help);
    }
  }
  return cell;
}

std::shared_ptr<platform::View> GetOffersView::cellBackGroundImageView(
    int32_t row, int32_t kind, platform::TableViewCell& cell) {
  const float width = cell.frame().size.width;
  auto container =
      std::make_shared<platform::ImageView>(Rect{0, 0, width, kind == 1 ? 67.f : 70.f});
  const auto* facade = VazavuDeruded::sharedVazavuDeruded();
  const std::optional<String> itemName =
      facade ? facade->getOffersItemName() : std::optional<String>();
  const Color primary = RUVUtil::getUserDefinedColor();
  if (kind == 0) {
    const auto& entry = dataArrayOffers_[size_t(row)];
    const bool wide = !itemName && offersViewMode_ == 1;
    auto name = ruvClearLabel(Rect{8, 5, wide ? 290.f : 250.f, 25},
                              Font::fontWithName(u"Helvetica-Bold", 14));
    name->setNumberOfLines(1);
    ruvLabelShadow(*name);
    name->setText(entry->offerName);
    auto description =
        ruvClearLabel(Rect{8, 34, wide ? 290.f : 230.f, 45}, Font::fontWithName(u"Helvetica", 12));
    description->setTextColor(Color::black());
    description->setNumberOfLines(3);
    ruvLabelShadow(*description);
    description->setText(entry->description);
    container->addSubview(name);
    container->addSubview(description);
    if (itemName) {
      auto item = ruvClearLabel(Rect{247, 7, 60, 55}, Font::boldSystemFont(13));
      item->setTextColor(ruvRGB(111, 2, 27));
      item->setNumberOfLines(3);
      item->setShadowColor(Color::white());
      item->setText(*itemName);
      container->addSubview(item);
    } else if (offersViewMode_ == 0) {
      auto amount = ruvClearLabel(Rect{234, 10, 63, 70}, Font::fontWithName(u"Arial-BoldMT", 16));
      amount->setTextColor(primary);
      ruvLabelShadow(*amount);
      amount->setTextAlignment(platform::TextAlignment::Right);
      amount->setText(formatString(amountOf(entry->amount)));
      container->addSubview(amount);
    }
  } else if (kind == 1) {
    const auto& entry = dataArrayApp_[size_t(row)];
    if (!entry->ImageData.empty()) {
      // Bytes that are no image still get the (empty) icon view.
      auto icon = std::make_shared<platform::ImageView>(Rect{3, 5, 57, 57});
      if (auto image = platform::Image::decode(dataWithBase64EncodedString(entry->ImageData)))
        icon->setImage(
            RUVUtil::makeRoundCornerImage(RUVUtil::scaleToSize({80, 80}, image), 10, 10));
      icon->setTag(1);
      container->addSubview(icon);
    }
    auto name = std::make_shared<PanelLabel>(Rect{70, 8, 190, 25});
    name->setFont(Font::fontWithName(u"Helvetica-Bold", 14));
    name->setBackgroundColor(Color::clear());
    name->setNumberOfLines(1);
    ruvLabelShadow(*name);
    name->setText(entry->offerName);
    auto cost = std::make_shared<PanelLabel>(Rect{70, 39, 32, 20});
    cost->setFont(Font::boldSystemFont(13));
    cost->setBackgroundColor(Color::clear());
    cost->setTextColor(ruvRGB(61, 65, 67));
    cost->setTextAlignment(platform::TextAlignment::Left);
    ruvLabelShadow(*cost);
    cost->setText(entry->cost);
    container->addSubview(name);
    container->addSubview(cost);
    if (itemName) {
      auto item = ruvClearLabel(Rect{62, 31, 150, 20}, Font::systemFont(13));
      ruvLabelShadow(*item);
      item->setText(*itemName);
      container->addSubview(item);
    } else if (offersViewMode_ == 0) {
      auto amount =
          ruvClearLabel(Rect{234, 14.5f, 63, 36}, Font::fontWithName(u"Arial-BoldMT", 18));
      amount->setTextColor(primary);
      amount->setTextAlignment(platform::TextAlignment::Right);
      ruvLabelShadow(*amount);
      amount->setText(formatString(amountOf(entry->amount)));
      container->addSubview(amount);
    }
  } else if (kind == 2) {
    const auto& entry = dataArrayStatus_[size_t(row)];
    auto name = PanelLabel::initAutoFitLabelWithWrappedText(entry->name, 213,
                                                            Font::boldSystemFont(13), 5, 5, 2);
    const size_t blank = entry->dateInitiated.find(u' ');
    auto date = PanelLabel::initAutoFitLabelWithWrappedText(entry->dateInitiated.substr(0, blank),
                                                            130, Font::systemFont(12), 250, 5);
    auto status = PanelLabel::initAutoFitLabelWithWrappedText(entry->status, 213,
                                                              Font::systemFont(12), 5, 42.5f);
    if (status->getHeight() >= 36) {
      Rect frame = status->frame();
      frame.origin.y -= 15;
      status->setFrame(frame);
    }
    const bool bad = entry->status == u"Incomplete" || entry->status == u"Not installed";
    status->setTextColor(bad ? Color::red() : ruvRGB(34, 81, 19));
    for (const auto& label : {name, date, status}) {
      label->setBackgroundColor(Color::clear());
      ruvLabelShadow(*label);
      container->addSubview(label);
    }
  } else {
    const auto& entry = dataArrayVideos_[size_t(row)];
    const Color grey = ruvRGB(43, 43, 43), red = ruvRGB(111, 2, 27);
    auto name = ruvClearLabel(Rect{62, 3, 220, 18}, Font::fontWithName(u"Helvetica-Bold", 14));
    name->setNumberOfLines(1);
    ruvLabelShadow(*name);
    name->setText(entry->name);
    auto description = ruvClearLabel(Rect{62, 27, 220, 15}, Font::fontWithName(u"Helvetica", 12));
    description->setTextColor(grey);
    description->setNumberOfLines(1);
    ruvLabelShadow(*description);
    description->setText(entry->description);
    auto lengthTitle = std::make_shared<PanelLabel>(Rect{62, 42, 100, 20});
    lengthTitle->setFont(Font::fontWithName(u"Helvetica", 12));
    lengthTitle->setBackgroundColor(Color::clear());
    lengthTitle->setTextColor(grey);
    ruvLabelShadow(*lengthTitle);
    lengthTitle->setText(u"Length  : ");
    lengthTitle->updateLabelWidth();
    const float w = float(int32_t(lengthTitle->getWidth()));
    auto length = std::make_shared<PanelLabel>(
        Rect{62 + w, 42, 290 - (62 + w), lengthTitle->frame().size.height});
    length->setFont(Font::fontWithName(u"Helvetica", 12));
    length->setBackgroundColor(Color::clear());
    length->setTextColor(grey);
    length->setNumberOfLines(1);
    ruvLabelShadow(*length);
    length->setText(entry->length);
    auto amount = ruvClearLabel(Rect{239, 8, 60, 20}, Font::boldSystemFont(13));
    amount->setTextColor(red);
    amount->setTextAlignment(platform::TextAlignment::Center);
    ruvLabelShadow(*amount);
    amount->setText(formatString(amountOf(entry->amount)));
    auto currency = ruvClearLabel(Rect{240, 25, 60, 40}, Font::boldSystemFont(13));
    currency->setTextColor(red);
    currency->setNumberOfLines(2);
    currency->setTextAlignment(platform::TextAlignment::Center);
    ruvLabelShadow(*currency);
    currency->setText(entry->currency);
    for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
             name, description, lengthTitle, length, amount, currency})
      container->addSubview(view);
  }
  return container;
}

void GetOffersView::addStatusPage() {
  statusArrayStart_ += kPageSize;
  const int32_t total = int32_t(allDataArrayStatus_.size());
  const int32_t end = std::min(total, statusArrayStart_ + statusArrayCurrentIndex_);
  for (int32_t i = statusArrayStart_; i < end; ++i)
    dataArrayStatus_.push_back(allDataArrayStatus_[size_t(i)]);
  statusArrayCurrentIndex_ = std::min(kPageSize, std::max(0, total - end));
  statusTable_->reloadData();
}

void GetOffersView::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                     const IndexPath& indexPath) {
  auto keep = self();
  const int32_t row = indexPath.row;
  auto& service = RUVWebServiceInterface::sharedInstance();
  RUVShadow& shadow = RUVShadow::sharedInstance();
  const String itemID = storeItem_ ? storeItem_->VGStoreItemID : String();
  auto spinInRow = [&] {
    if (auto cell = table.cellForRowAtIndexPath(indexPath)) {
      const auto size = genericIndicator_->frame().size;
      const float height = tableViewHeightForRowAtIndexPath(table, indexPath);
      genericIndicator_->setFrame(Rect{280, (height - size.height) / 2, size.width, size.height});
      cell->contentView().addSubview(genericIndicator_);
      genericIndicator_->startAnimating();
    }
  };
  if (&table == appsTable_.get()) {
    if (row == int32_t(dataArrayApp_.size())) {
      service.updateStartForApps();
      if (offersViewMode_ == 0)
        shadow.GetAppsDataWithType(publisherUserId_, 1);
      else
        shadow.GetAppsDataWithTypeWithVGStoreItemID(1, itemID);
      addObserversForUserApps();
      spinInRow();
      return;
    }
    if (row > int32_t(dataArrayApp_.size())) return;
    const auto& entry = dataArrayApp_[size_t(row)];
    startSubBeacon(u"RUV Show Applications Detail");
    auto details = AppDetailsController::initWithPublisherUserIdF(entry->AdvertiserAppID,
                                                                  entry->PublisherUserRecordID);
    details->setOffersViewMode(offersViewMode_);
    details->setOfferObject(entry);
    platform::ImagePtr icon;
    if (auto cell = table.cellForRowAtIndexPath(indexPath))
      if (auto* view = dynamic_cast<platform::ImageView*>(cell->viewWithTag(1)))
        icon = view->image();
    details->setMyImage(icon);
    details->loadView();
    details->displayView();
    RUVUtil::animateRUVView(*details, 3, 0.5f);
    addSubview(details);
    table.deselectRowAtIndexPath(indexPath, true);
    return;
  }
  if (&table == offersTable_.get()) {
    if (row == int32_t(dataArrayOffers_.size())) {
      service.updateStartForOffers();
      if (offersViewMode_ == 0)
        shadow.GetOffersDataWithType(publisherUserId_, 0);
      else
        shadow.GetOffersDataWithTypeWithVGStoreItemID(0, itemID);
      addObserversForOffers();
      spinInRow();
      return;
    }
    if (row > int32_t(dataArrayOffers_.size())) return;
    startSubBeacon(u"RUV Show Offers Detail");
    auto panel = std::make_shared<OffersDetailView>(Rect{0, 0, 320, 480});
    panel->setOffersViewMode(offersViewMode_);
    panel->fillView(dataArrayOffers_[size_t(row)]);
    RUVUtil::animateRUVView(*panel, 3, 0.5f);
    addSubview(panel);
    table.deselectRowAtIndexPath(indexPath, true);
    return;
  }
  if (&table == statusTable_.get()) {
    if (row == int32_t(dataArrayStatus_.size())) addStatusPage();
    return;
  }
  if (&table == videoTable_.get()) {
    if (row == int32_t(dataArrayVideos_.size())) {
      // The paging row: the next page of videos (the core moved its counter with the reply).
      addObserversForVideoItems();
      startRequest(kVideoData);
      return;
    }
    if (row > int32_t(dataArrayVideos_.size())) return;
    const auto& entry = dataArrayVideos_[size_t(row)];
    if (offersViewMode_ == 1) {
      auto cell = table.cellForRowAtIndexPath(indexPath);
      if (cell) {
        if (cell->accessoryType() == platform::TableViewCellAccessoryType::Checkmark) {
          cell->setAccessoryType(platform::TableViewCellAccessoryType::None);
          --numberOfVideosSelected_;
          std::erase(checkBoxIndexes_, entry);
        } else {
          cell->setAccessoryType(platform::TableViewCellAccessoryType::Checkmark);
          ++numberOfVideosSelected_;
          checkBoxIndexes_.push_back(entry);
        }
      }
      platform::RunLoop::main().addTimer(
          0.2, platform::whileAlive(this, [this] {
            if (auto selected = videoTable_->indexPathForSelectedRow())
              videoTable_->deselectRowAtIndexPath(*selected, false);
          }));
    } else {
      if (auto url = platform::URL::parse(entry->videoURL)) {
        // The wall keeps the player: it stops when it goes.
        videoPlayer_ = std::make_shared<RUVVideoPlayer>();
        videoPlayer_->playVideo(*url);
      }
    }
  }
}

void GetOffersView::checkBoxBtnAction(RUVGenericButtons& button) {
  const auto* path = std::any_cast<IndexPath>(&button.customParams());
  if (!path || path->row < 0 || path->row >= int32_t(dataArrayVideos_.size())) return;
  const auto& entry = dataArrayVideos_[size_t(path->row)];
  if (std::find(checkBoxIndexes_.begin(), checkBoxIndexes_.end(), entry) !=
      checkBoxIndexes_.end()) {
    button.setBackgroundImage(RUVSettings::getCheckBoxImg());
    --numberOfVideosSelected_;
    std::erase(checkBoxIndexes_, entry);
  } else {
    button.setBackgroundImage(RUVSettings::getCheckBoxSelectedImg());
    ++numberOfVideosSelected_;
    checkBoxIndexes_.push_back(entry);
  }
}

void GetOffersView::playVideoBtnAction() {
  if (numberOfVideosSelected_ != 1 || checkBoxIndexes_.empty()) return;
  std::vector<String> urls(checkBoxIndexes_.size(), checkBoxIndexes_.front()->videoURL);
  videoPlayer_ = std::make_shared<RUVVideoPlayer>();
  videoPlayer_->playMultipleVideos(urls);
}

// ---- The in-wall page and the help

void GetOffersView::myButtonAction(RUVGenericButtons& button) {
  myButtonVal_ = std::static_pointer_cast<RUVGenericButtons>(button.shared_from_this());
  const auto* params = std::any_cast<CustBtnParams>(&button.customParams());
  if (!params || !params->nsIndexPath) return;
  cellClickFunction(*params->nsIndexPath, params->advertiserAppId);
}

void GetOffersView::cellClickFunction(const IndexPath& indexPath, const String& advertiserAppId) {
  if (webPageView_->tag() == kWebPageTag) {
    if (auto* left = URLheaderView_->viewWithTag(1)) left->removeFromSuperview();
    if (myWebView_) myWebView_->removeFromSuperview();
  }
  inWebViewLoad_ = false;
  const int32_t row = indexPath.row;
  if (tabType_ != 0) {
    if (row < 0 || row >= int32_t(dataArrayApp_.size())) return;
    auto details = AppDetailsController::initWithPublisherUserIdF(
        advertiserAppId, dataArrayApp_[size_t(row)]->PublisherUserRecordID);
    startSubBeacon(u"RUV Show Applications Detail");
    addSubview(details);
    return;
  }
  if (row < 0 || row >= int32_t(dataArrayOffers_.size())) return;
  const auto& entry = dataArrayOffers_[size_t(row)];
  urlName_ = entry->offerName;
  ruvDropWebView(myWebView_);
  myWebView_ = std::make_shared<platform::WebView>(Rect{0, 46, 320, 440});
  myWebView_->setDelegate(this);
  myWebView_->setScalesPageToFit(true);
  myWebView_->setBackgroundColor(Color::clear());
  webPageView_->setFrame(Rect{0, 0, 320, 480});
  RUVShadow::sharedInstance().SubmitOfferClick(entry->cacheOfferId, entry->PublisherUserRecordID);
  if (checkWebViewProgress_ != 0) platform::RunLoop::main().cancelTimer(checkWebViewProgress_);
  auto keep = self();
  checkWebViewProgress_ = platform::RunLoop::main().addTimer(
      kPageTick, [keep] { keep->checkActivityIndicator(); }, kPageTick);
  if (auto url = platform::URL::parse(entry->actionURL))
    myWebView_->loadRequest(platform::WebRequest(*url));
  addSubview(transparentView_);
  addingMyWebView();
}

void GetOffersView::addingMyWebView() {
  URLheaderView_->navBarTitle()->setTitle(urlName_);
  URLheaderView_->setNavBarLeftBtnWithTitle(u" Back ");
  URLheaderView_->addLeftButtonTarget(
      this, [this](platform::BarButtonItem&) { backAction(); },
      platform::ControlEvents::TouchUpInside);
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

void GetOffersView::animateRightToMid() {
  if (myWebView_) webPageView_->addSubview(myWebView_);
  if (!RUVUtil::connectedToNetwork()) showAlert(kRUVServiceAlertMessage, 0, u"Cancel", {u"Retry"});
}

void GetOffersView::checkActivityIndicator() {
  OMBRIX_CHECK_MAIN_THREAD();
  auto keep = self();
  Rect frame = webPageView_->frame();
  frame.origin.x = 320;
  webPageView_->setFrame(frame);
  frame.origin.x = 0;
  platform::View::animate(0.8, [page = webPageView_, frame] { page->setFrame(frame); });
  blackBackGroundView_->addSubview(webPageView_);
  addSubview(blackBackGroundView_);
  webPageView_->setTag(kWebPageTag);
  if (checkWebViewProgress_ != 0) {
    const auto timer = checkWebViewProgress_;
    checkWebViewProgress_ = 0;
    platform::RunLoop::main().cancelTimer(timer);
  }
}

void GetOffersView::webViewDidFinishLoad(platform::WebView& /*webView*/) {
  inWebViewLoad_ = true;
}

void GetOffersView::backAction() {
  auto keep = self();
  if (auto* left = URLheaderView_->viewWithTag(1)) left->removeFromSuperview();
  ruvDropWebView(myWebView_);
  webPageView_->removeFromSuperview();
  blackBackGroundView_->removeFromSuperview();
  transparentView_->removeFromSuperview();
}

void GetOffersView::animateMidToLeft() {
  platform::postToMainThread(platform::whileAlive(this, [this] { removeProgressView(); }));
}

void GetOffersView::removeProgressView() {
  webPageView_->setTag(0);
  webPageView_->removeFromSuperview();
}

void GetOffersView::webPageLoad() {
  if (myWebView_)
    if (auto request = myWebView_->request()) myWebView_->loadRequest(*request);
}

void GetOffersView::questionMarkButtonAction(RUVGenericButtons& button) {
  const auto* params = std::any_cast<CustBtnParams>(&button.customParams());
  if (!params || !params->offerReturn) return;
  instruction_ = params->offerReturn;
  if (instruction_->type == 0.0f) {
    const String message = platform::format(
        u"According to our records this offer has not yet been completed. If it has been more "
        u"than %@ please email %@. Include in this email any supporting documents or receipts "
        u"which can prove that you have completed the offer.",
        instruction_->timeDelay, instruction_->supportEmailAddress);
    if (instruction_->canEmail == u"true")
      showAlert(message, kTagHelp, String(), {u"Email", u"OK"});
    else
      showAlert(message, kTagHelp, String(), {u"OK"});
  } else {
    showAlert(
        u"According to our records you have not installed this application yet. You must run "
        u"this application while you are connected to the internet in order to receive credit "
        u"for the installation.",
        kTagHelp, String(), {u"App Store", u"OK"});
  }
}

namespace {
// Pads the value with "/" to 30 minus its length; a value that cannot be padded so stays whole.
String fitted(const String& value) {
  const int32_t target = 30 - int32_t(value.size());
  if (target < int32_t(value.size())) return value;
  String out = value;
  out.append(size_t(target) - value.size(), u'/');
  return out;
}
}  // namespace

void GetOffersView::helpAnswer(int32_t buttonIndex) {
  if (buttonIndex != 0 || !instruction_) return;
  if (instruction_->type == 0.0f) {
    // Only "Email" opens mail: an alert without it has "OK" at index 0.
    if (instruction_->canEmail != u"true") return;
    // Spaces as "%20", and whatever else of the server's texts cannot stand in a link escaped.
    const String id = instruction_->prizmoOfferID.isString()
                          ? instruction_->prizmoOfferID.string()
                          : instruction_->prizmoOfferID.description();
    const String subject =
        platform::fromUtf8(platform::percentEscape(u"Reziza offer: " + id, "%#&+=?"));
    const String address =
        platform::fromUtf8(platform::percentEscape(instruction_->supportEmailAddress, "%#&+=?/"));
    String body = String(u"___////////////Begin Offer Status Info/////////////___") +
                  u"////////////////////Do Not Erase///////////////////___";
    body =
        platform::format(u"%@//////////////SNUSERID:%@/////___", body, fitted(instruction_->sNUID));
    body = platform::format(u"%@//////////////////////ID:%@////___", body,
                            fitted(instruction_->statusId));
    body += u"///////////End Offer Status Info///////////////";
    String escaped = platform::fromUtf8(platform::percentEscape(body, "%#&+=?"));
    escaped = ruvReplaceAll(escaped, u"___", u"%0A");
    platform::Application::shared().openURL(
        platform::format(u"mailto://%@?subject=%@&body=%@", address, subject, escaped));
    return;
  }
  appURL_ = RUVAppStoreLink::rewritten(instruction_->actionURL);
  platform::Application::shared().openURL(appURL_);
}

}  // namespace ombrix
