/*
 * Runs the offer wall screen: four lists (applications, offers, status, videos) that share one
 * spinner, one no-data label and one table delegate. A factory registers the reply observers and
 * starts the request queue; myLoadView builds the switch, tables and header. Outcomes come back
 * through ReplyHost, which updates a tab's state and reloads its table, while the switch leads to
 * showSegmentTab, which reads that same state to choose between list, spinner, alert and no-data
 * label. Tabs are numbered in two ways, by segment and by kind, and tabType_ holds the kind.
 * Closing ends in giveBackNotification, which does its work once.
 */
#include "VazavuDeruded/Offers/GetOffersView.h"

#include <algorithm>
#include <array>

#include "VazavuDeruded/Core/RUVLinkSource.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Offers/RUVOfferScreens.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/Video/RUVVideoPlayer.h"
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"

namespace ombrix {

using platform::Color;
using platform::Font;
using platform::IndexPath;
using platform::Rect;
using platform::String;
using Requests = OfferWallRequests;

namespace {

Color wallGrey() {
  return ruvRGB(173, 173, 176);
}

}  // namespace

// Gives the tabs what they need from the wall without their knowing its type. It holds a plain
// reference, which stays valid because the wall itself owns this object.
class GetOffersView::TabHost final : public OfferWallHost {
 public:
  explicit TabHost(GetOffersView& wall) : wall_(wall) {}

  int32_t offersViewMode() const override { return wall_.offersViewMode_; }
  const OfferWallRowImages& rowImages() const override { return wall_.rowImages_; }

  void requestList(OfferWallTab::Kind kind) override { wall_.requests_.requestList(kind); }

  // Moves the wall's single spinner into a row, so it leaves the place where it was before. A row
  // without a cell at the moment is skipped and the spinner stays put.
  void spinInRow(platform::TableView& table, const IndexPath& indexPath) override {
    auto cell = table.cellForRowAtIndexPath(indexPath);
    if (!cell) return;
    const auto& indicator = wall_.genericIndicator_;
    const auto size = indicator->frame().size;
    const float height = wall_.tableViewHeightForRowAtIndexPath(table, indexPath);
    // Centred vertically near the right edge: in a row 90 high, a spinner 20 high gets y = (90 -
    // 20) / 2 = 35.
    indicator->setFrame(Rect{280, (height - size.height) / 2, size.width, size.height});
    cell->contentView().addSubview(indicator);
    indicator->startAnimating();
  }

  void playVideo(const platform::URL& url) override {
    // The wall keeps the player in a member, so it outlives this call; assigning a new one lets go
    // of the previous player.
    wall_.videoPlayer_ = std::make_shared<RUVVideoPlayer>();
    wall_.videoPlayer_->playVideo(url);
  }

  void showDetail(std::shared_ptr<platform::View> detail) override {
    wall_.addSubview(std::move(detail));
  }

  void showStatusHelp(RUVGenericButtons& button) override {
    wall_.page_.questionMarkButtonAction(button);
  }

 private:
  GetOffersView& wall_;
};

// The wall as the page code sees it: the view to build on, the tab now running, list entries by
// row, and alerts whose answers come back to the wall.
class GetOffersView::PageHost final : public OfferWallPageHost {
 public:
  explicit PageHost(GetOffersView& wall) : wall_(wall) {}

  platform::View& screen() override { return wall_; }
  int32_t tabType() const override { return wall_.tabType_; }

  // Any kind other than kApps reads the offers list. A row outside the list gives null instead of
  // an entry, which matters when the list has been emptied since the row was shown.
  RUVOfferPtr listEntry(OfferWallTab::Kind kind, int32_t row) const override {
    const OfferListTab& list = kind == OfferWallTab::kApps ? wall_.appsTab_ : wall_.offersTab_;
    if (row < 0 || row >= list.listSize()) return nullptr;
    return list.rows()[size_t(row)];
  }

  void showAlert(const String& message, int32_t tag, const String& cancel,
                 std::vector<String> others) override {
    wall_.showAlert(message, tag, cancel, std::move(others));
  }

 private:
  GetOffersView& wall_;
};

// The wall stays alive while an outcome is shown, whatever the showing lets go of.
class GetOffersView::ReplyHost final : public OfferWallRequestsHost {
 public:
  explicit ReplyHost(GetOffersView& wall) : wall_(wall) {}

  void listArrived(OfferWallTab::Kind kind) override {
    auto keep = wall_.self();
    if (kind == OfferWallTab::kApps) wall_.listReply(wall_.appsTab_);
    if (kind == OfferWallTab::kOffers) wall_.listReply(wall_.offersTab_);
    if (kind == OfferWallTab::kStatus) wall_.statusReply();
    if (kind == OfferWallTab::kVideos) wall_.videoReply();
  }

  // Failures are passed on by segment number, not by kind: Applications is segment 0 although its
  // kind is 1. The videos have no segment on the switch and take their own path.
  void listFailed(OfferWallTab::Kind kind) override {
    auto keep = wall_.self();
    if (kind == OfferWallTab::kApps) wall_.listFailure(0);
    if (kind == OfferWallTab::kOffers) wall_.listFailure(1);
    if (kind == OfferWallTab::kStatus) wall_.listFailure(2);
    if (kind == OfferWallTab::kVideos) wall_.videoFailure();
  }

  void videoIconArrived() override {
    auto keep = wall_.self();
    // Reloads only when the videos tab says the icon calls for it, which spares a reload for each
    // icon.
    if (wall_.videosTab_.iconArrived()) wall_.videosTab_.reloadTable();
  }

  void appStoreClickReported() override {
    auto keep = wall_.self();
    // The store link opens here, once the click has been reported, and not at the tap itself.
    wall_.page_.openAppStore(wall_.page_.appURL());
  }

 private:
  GetOffersView& wall_;
};

// The hosts get a reference to a wall still under construction, so they may store it here but must
// not call through it yet.
GetOffersView::GetOffersView(const Rect& frame)
    : RUVOfferWallScreen(frame),
      tabHost_(std::make_unique<TabHost>(*this)),
      pageHost_(std::make_unique<PageHost>(*this)),
      replyHost_(std::make_unique<ReplyHost>(*this)) {
  setLinkSource(vazavuLinkSource());
}

// Tables, alerts and notification callbacks refer back to the wall by raw pointer and may outlive
// it if something else holds them, so each link is cut here. An alert is only touched if the wall
// is still its delegate.
GetOffersView::~GetOffersView() {
  requests_.dropObservers();
  removeGroup_.clear();
  for (const auto* tab : tabs()) {
    const auto& table = tab->table();
    if (!table) continue;
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
  }
  for (const auto& weak : alerts_)
    if (auto alert = weak.lock(); alert && alert->delegate() == this) alert->setDelegate(nullptr);
}

// Works only while a shared_ptr owns the wall, so the constructor and destructor must not call it.
// Callers keep the result in a local to hold the wall alive until they return.
std::shared_ptr<GetOffersView> GetOffersView::self() {
  return std::static_pointer_cast<GetOffersView>(shared_from_this());
}

std::shared_ptr<GetOffersView> GetOffersView::initWithPublisherUserId(const String& publisherUserId,
                                                                      const Rect& frame) {
  auto wall = std::make_shared<GetOffersView>(frame);
  wall->offersViewMode_ = 0;
  offerWallStartSubBeacon(u"RUV Applications Tab");
  wall->requests_.setPublisherUserId(publisherUserId);
  // Has to come before makeNextWebserviceCall: it registers the observers that receive the replies
  // and makes the spinner that the reply handlers use without a null check.
  wall->initCommonViews();
  // The order of this array is the order of the requests; Applications leads because this wall
  // opens on that tab.
  wall->requests_.setWebServiceCallsArray(
      {Requests::kAppData, Requests::kOffersData, Requests::kStatusData});
  wall->requests_.makeNextWebserviceCall();
  return wall;
}

std::shared_ptr<GetOffersView> GetOffersView::initWithFrame(
    const Rect& frame, std::shared_ptr<RUVAllVGStoreItemClass> storeItem, int32_t startingTab) {
  RUVLog::logWithLevel(4, "Offers called for VG Store Item");
  auto wall = std::make_shared<GetOffersView>(frame);
  GetOffersView* raw = wall.get();
  // Lets a notification close the wall. The callback holds a raw pointer, so that the wall does
  // not own itself through its own group; clearing the group on closing and in the destructor
  // keeps the pointer from being used too late.
  wall->removeGroup_.add(kRemoveOffersView,
                         [raw](const platform::Notification&) { raw->removeSelfView(); });
  wall->offersViewMode_ = 1;
  wall->requests_.setStoreItem(std::move(storeItem));
  wall->initCommonViews();
  // Read by myLoadView, so it must be set before that runs. 1 opens Offers, 2 opens Status, other
  // values open Applications, and -1 also shows the item help.
  wall->startingTab_ = startingTab;
  // A wall that opens on Status asks for the status list first, so the list on screen is the first
  // to be requested.
  if (startingTab == 2)
    wall->requests_.setWebServiceCallsArray(
        {Requests::kStatusData, Requests::kOffersData, Requests::kAppData});
  else
    wall->requests_.setWebServiceCallsArray(
        {Requests::kAppData, Requests::kOffersData, Requests::kStatusData});
  wall->requests_.makeNextWebserviceCall();
  return wall;
}

void GetOffersView::initCommonViews() {
  appsTab_.state.empty = offersTab_.state.empty = statusTab_.state.empty = false;
  RUVLog::logWithLevel(4, "Loading common views");
  requests_.addObserversForOffers();
  requests_.addObserversForUserStatus();
  requests_.addObserversForUserApps();
  requests_.addObserversForVideoItems();
  setBackgroundColor(wallGrey());
  page_.makeViews();
  genericIndicator_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::White);
  const auto size = genericIndicator_->frame().size;
  // On a wall of 320 by 480 the spinner starts at x 137.5, y 260. The "Loading" text that
  // addLoadingViews makes starts at x 160, so the spinner stands before it.
  genericIndicator_->setFrame(Rect{bounds().size.width / 2 - 22.5f, bounds().size.height / 2 + 20,
                                   size.width, size.height});
  addSubview(genericIndicator_);
  genericIndicator_->startAnimating();
  // Made once per wall and lent to the rows by reference through TabHost::rowImages, so cells need
  // not draw their own gradients.
  rowImages_ = OfferWallRowImages{
      .apps = RUVUtil::gradientCellBackgroundImage(1, 67, -9, 0),
      .offers = RUVUtil::gradientCellBackgroundImage(1, 90, -8, 0),
      .status = RUVUtil::gradientCellBackgroundImage(1, 70, -1, 0),
      .appsSelected = RUVUtil::gradientCellBackgroundImage(1, 67, -69, -60),
      .offersSelected = RUVUtil::gradientCellBackgroundImage(1, 90, -68, -60),
      .statusSelected = RUVUtil::gradientCellBackgroundImage(1, 70, -61, -60),
  };
}

// Looks a tab up by its position on the switch, with the videos as an extra 3. The index is not
// checked, so callers must pass 0 to 3; selectedSegment can return -1 and must be tested first.
OfferWallTab& GetOffersView::tabAt(int32_t segment) {
  OfferWallTab* const bySegment[] = {&appsTab_, &offersTab_, &statusTab_, &videosTab_};
  return *bySegment[segment];
}

// Ordered by kind, which differs from the order on the switch: index 0 is Offers here but
// Applications in tabAt. tab() indexes this array with the kind's number, so the order must follow
// the enum.
std::array<OfferWallTab*, 4> GetOffersView::tabs() {
  return {&offersTab_, &appsTab_, &statusTab_, &videosTab_};
}

OfferWallTab& GetOffersView::tab(OfferWallTab::Kind kind) {
  return *tabs()[size_t(kind)];
}

// Finds the tab by the table's address. A table that no tab holds yet, as while makeTable is still
// setting it up, gives null, and the data source methods answer that with empty values.
OfferWallTab* GetOffersView::tabOf(const platform::TableView& table) {
  for (OfferWallTab* tab : tabs())
    if (tab->table().get() == &table) return tab;
  return nullptr;
}

// -1 stands for a switch not built yet. It equals no segment, so a reply that comes that early
// updates the tab's state without touching labels that do not exist.
int32_t GetOffersView::selectedSegment() const {
  return segment_ ? segment_->selectedSegmentIndex() : -1;
}

// ---- Replies: the queue's outcomes, each reply counted

void GetOffersView::stopLoading() {
  if (loadingImagePage_) loadingImagePage_->setHidden(true);
  if (loadingImageLabel_) loadingImageLabel_->setHidden(true);
  // Needs no null check, unlike the two views above: the spinner is made in initCommonViews, the
  // loading page and text only in myLoadView.
  genericIndicator_->stopAnimating();
}

// The steps depend on each other: the text sets the label's width, and the width sets how far the
// strip scrolls. No message clears the strip.
void GetOffersView::showMessage(const std::optional<String>& message) {
  messageLabel_->setText(message.value_or(String()));
  messageLabel_->updateLabelWidth();
  messagelabelScrollView_->setContentSize({messageLabel_->getWidth(), 25});
}

void GetOffersView::listReply(OfferListTab& tab) {
  ++dataRecieved_;
  // Comes before the message and rows are read below, so that they belong to this reply.
  tab.takeReply();
  const bool apps = tab.kind() == OfferWallTab::kApps;
  // Only the tab on screen may stop the shared spinner. If Offers answers while Applications is
  // selected and still waiting, the spinner keeps turning.
  if (genericIndicator_->isAnimating() && selectedSegment() == (apps ? 0 : 1)) {
    if (messageLabel_) showMessage(tab.message());
    stopLoading();
  }
  if (!tab.rows().empty() && offersViewMode_ == 1 && headerView_) {
    // The store item's currency, in the bar: once per reply.
    auto label = ruvClearLabel(Rect{260, 5, 60, 40}, Font::boldSystemFont(13));
    label->setNumberOfLines(2);
    label->setTextColor(Color::white());
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setText(tab.rows().front()->currency);
    headerView_->addSubview(label);
  }
  tab.reloadTable();
}

void GetOffersView::statusReply() {
  ++dataRecieved_;
  if (genericIndicator_->isAnimating() && selectedSegment() == 2) stopLoading();
  statusTab_.takeReply();
  statusTab_.reloadTable();
}

void GetOffersView::videoReply() {
  ++dataRecieved_;
  // The spinner would stop here with the videos tab button selected; no wall makes that
  // button, so it keeps turning.
  videosTab_.takeReply();
  videosTab_.reloadTable();
  // With no videos there is nothing to play. The button exists only in view mode 1, hence the null
  // check.
  if (videosTab_.listSize() == 0 && playVideoBtn_) playVideoBtn_->setHidden(true);
}

// A failure on the selected tab raises the alert at once. On another tab it only sets
// internetError, and showSegmentTab raises the alert when that tab is chosen: if Offers fails
// behind Applications, the person hears of it on switching to Offers.
void GetOffersView::listFailure(int32_t segment) {
  ++dataRecieved_;
  OfferWallTab& tab = tabAt(segment);
  const bool empty = tab.listSize() == 0;
  tab.state.empty = empty;
  if (selectedSegment() == segment) {
    // The tag carries the segment: a failure on segment 1 gets kTagApps + 1, and the alert's
    // answer subtracts kTagApps to find the tab again. The three list tags must therefore stay
    // consecutive and in segment order.
    showServiceAlert(kTagApps + segment);
    setNoDataLabel(empty);
  } else {
    tab.state.internetError = true;
  }
}

void GetOffersView::videoFailure() {
  ++dataRecieved_;
  // Not the videos tab button (no wall makes it): the alert waits for videoBtnAction.
  videosTab_.state.internetError = true;
}

// ---- Alerts

void GetOffersView::showAlert(const String& message, int32_t tag, const String& cancel,
                              std::vector<String> others) {
  // The alert gets the wall as a raw delegate pointer. The wall remembers it weakly, enough for
  // the destructor to clear that pointer without keeping dismissed alerts alive.
  auto alert =
      std::make_shared<platform::AlertView>(String(), message, this, cancel, std::move(others));
  alert->setTag(tag);
  // Drops the alerts that are already gone, so the list does not grow with each one shown.
  std::erase_if(alerts_, [](const auto& weak) { return weak.expired(); });
  alerts_.push_back(alert);
  alert->show();
}

void GetOffersView::showServiceAlert(int32_t tag) {
  showAlert(kRUVServiceAlertMessage, tag, u"Cancel", {u"Retry"});
}

void GetOffersView::alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) {
  // Answering may lead to the wall being let go, so it is held until the method returns.
  auto keep = self();
  const int32_t tag = alert.tag();
  if (tag == kTagApps || tag == kTagOffers || tag == kTagStatus) {
    OfferWallTab& tab = tabAt(tag - kTagApps);
    // Either answer settles the failure; left set, the flag would raise the same alert at the next
    // visit to the tab.
    tab.state.internetError = false;
    if (buttonIndex == 1) {
      requests_.requestList(tab.kind());
      dataAvailability_->setHidden(true);
      tab.state.empty = false;
    } else {
      // Remembered so that later visits show the no-data label instead of the alert or an endless
      // spinner.
      tab.state.cancelled = true;
      stopLoading();
      dataAvailability_->setHidden(false);
      tab.state.empty = true;
    }
    return;
  }
  if (tag == kTagHelp) {
    page_.helpAnswer(buttonIndex);
    return;
  }
  if (buttonIndex == 1) {
    // For the remaining alerts Retry repeats the page's last action, and only if there is none to
    // repeat does it ask for the publisher's offers.
    if (!page_.repeatLastAction()) requests_.requestPublisherOffers();
  } else if (buttonIndex == 0) {
    if (const auto& page = page_.webPageView()) page->removeFromSuperview();
  }
}

// ---- Layout and tabs

void GetOffersView::myLoadView() {
  // 1 is the kind of Applications, not its segment. switchSubEvent compares against it, so
  // selecting Applications at the start does not count as leaving another tab.
  tabType_ = 1;
  addTabSwitch();
  addMessageStrip();
  addListHeader();
  if (offersViewMode_ == 1) addPlayVideoBar();
  addTables();
  addLoadingViews();
  addNavigationBar();
  // Has to follow the steps above, since choosing a tab writes to the header, the labels, the
  // tables and the loading views.
  selectStartingTab();
  // The videos are not on the switch, so their table stays hidden until videoBtnAction shows it.
  videosTab_.table()->setHidden(true);
  if (startingTab_ == -1) showAlert(kItemHelp, kTagItemHelp, u"OK", {});
  // Attached last so that it lies above the views added before it, though it was created earlier
  // for selectStartingTab to set its title.
  addSubview(headerView_);
}

void GetOffersView::addTabSwitch() {
  auto tabBack = std::make_shared<platform::ImageView>(Rect{0, 44, 320, 44});
  tabBack->setImage(RUVUtil::gradientButtonImage(1, 44, -45, 50));
  addSubview(tabBack);
  segment_ = ruvListSwitch({u"Applications", u"Offers", u"Status"}, Rect{35, 52, 250, 30});
  segment_->addTarget(
      this, [this](platform::Control&) { segmentControlBtnsAction(); },
      platform::ControlEvents::ValueChanged);
  addSubview(segment_);
}

void GetOffersView::addMessageStrip() {
  panels_[0] = std::make_shared<platform::ImageView>(Rect{0, 88, 320, 25});
  panels_[0]->setImage(RUVUtil::gradientButtonImage(1, 120, -45, 50));
  panels_[0]->setUserInteractionEnabled(true);
  // The label sits in a scroll view because a server message may be wider than the 320 points of
  // the strip.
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
}

void GetOffersView::addListHeader() {
  // Starts where the message strip ends, 88 + 25 = 113, and the tables of Applications and Offers
  // follow at 113 + 25 = 138. showMessageStrip moves this header when the strip is hidden.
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
}

// Builds the bar but leaves it detached and hidden: addTables attaches it above the tables and
// videoBtnAction reveals it.
void GetOffersView::addPlayVideoBar() {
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

void GetOffersView::addTables() {
  auto makeTable = [this](const Rect& frame) {
    auto table = std::make_shared<platform::TableView>(frame, platform::TableViewStyle::Plain);
    table->setSeparatorColor(Color::clear());
    table->setBackgroundColor(wallGrey());
    table->setDelegate(this);
    table->setDataSource(this);
    return table;
  };
  // The lists end at the same height, 480: 138 + 342 here and 113 + 367 for Status, which begins
  // 25 higher because it has no message strip.
  offersTab_.setTable(makeTable(Rect{0, 138, 320, 342}));
  appsTab_.setTable(makeTable(Rect{0, 138, 320, 342}));
  statusTab_.setTable(makeTable(Rect{0, 113, 320, 367}));
  // In view mode 1 the video table is 50 shorter, the height of the play bar.
  videosTab_.setTable(
      makeTable(offersViewMode_ == 1 ? Rect{0, 138, 320, 292} : Rect{0, 138, 320, 342}));
  videosTab_.table()->setSeparatorColor(Color::lightGrey());
  videosTab_.table()->setRowHeight(77);
  for (const OfferWallTab* tab : tabs()) addSubview(tab->table());
  // After the tables: the video table would cover the bar.
  if (btnBackGroundView_) addSubview(btnBackGroundView_);
}

void GetOffersView::addLoadingViews() {
  const float width = bounds().size.width, height = bounds().size.height;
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
  // The spinner was added in initCommonViews, before the loading page, which would otherwise cover
  // it.
  bringSubviewToFront(genericIndicator_.get());
}

void GetOffersView::addNavigationBar() {
  headerView_ = RURIDAvirureverAvoZizu::initWithTitle(u"Applications", 0);
  headerView_->setNavBarLeftBtnWithTitle(u" Back ");
  headerView_->addLeftButtonTarget(
      this, [this](platform::BarButtonItem&) { backtoGameAction(); },
      platform::ControlEvents::TouchUpInside);
}

void GetOffersView::selectStartingTab() {
  if (startingTab_ == 1) {
    isFirstTime_ = true;
    segment_->setSelectedSegmentIndex(1);
    // Cleared here as well as in segmentControlBtnsAction, so that if selecting in code sent no
    // event, the person's first tap is not swallowed instead.
    isFirstTime_ = false;
    showTab(1);
  } else if (startingTab_ == 2) {
    // Set before selecting, so the selection in code is what gets ignored.
    isFirstTime_ = true;
    segment_->setSelectedSegmentIndex(2);
    isFirstTime_ = false;
    // What the selection would have run: the Status tab's sub-event starts here.
    completedBtnAction();
    // Replaces the "Applications/Offers" heading that showTab has just set, so a wall opened on
    // Status differs here from one switched to it.
    tableHeaderNameLabel_->setText(u"Status");
  } else {
    // Not ignored: the selection runs the Applications tab's action.
    segment_->setSelectedSegmentIndex(0);
    showTab(0);
  }
}

void GetOffersView::showTab(int32_t segment) {
  static constexpr const char16_t* kTitles[] = {u"Applications", u"Offers", u"Status"};
  tableHeaderNameLabel_->setText(segment == 2 ? u"Applications/Offers" : kTitles[segment]);
  // The right-hand heading is a date on Status and the currency's name elsewhere; it is blanked
  // first so that nothing stale remains when there is no user account.
  costLabel_->setText(segment == 2 ? String(u"Date Initiated") : String());
  if (segment != 2)
    if (const auto& account = RUVModelController::sharedInstance().rezizaUserAccountObj())
      costLabel_->setText(account->currencyName);
  headerView_->navBarTitle()->setTitle(kTitles[segment]);
  // Covers only the three lists on the switch, which is why the video table is hidden separately.
  for (int32_t i = 0; i < 3; ++i) tabAt(i).table()->setHidden(i != segment);
  videosTab_.table()->setHidden(true);
}

void GetOffersView::setNoDataLabel(bool show) {
  dataAvailability_->setHidden(!show);
}

void GetOffersView::segmentControlBtnsAction() {
  // Swallows one change of selection, the one selectStartingTab makes in code, and then resets
  // itself.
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

// Applications, Offers, Status: the same steps with each tab's own texts and flags.
void GetOffersView::showSegmentTab(int32_t segment) {
  const OfferWallTab& tab = tabAt(segment);
  showMessageStrip(segment);
  // Taken once before the switch and used again below, because the label may be changed by the
  // steps in between.
  const bool noData = tab.showsNoData();
  setNoDataLabel(noData);
  // Needs the tab being left, which tabType_ holds until this call overwrites it.
  switchSubEvent(segment);
  if (tab.state.internetError && !tab.state.cancelled) {
    showServiceAlert(kTagApps + segment);
    setNoDataLabel(noData);
  }
  showTab(segment);
  RUVUtil::animateRUVView(*tab.table(), 4, 0.5f);
  // Comes last, so the spinner and the no-data label end up matching the tab's own state whatever
  // the earlier steps set.
  showLoadingState(tab, noData);
}

// The server's message of the list over its header; the Status list has none.
void GetOffersView::showMessageStrip(int32_t segment) {
  if (segment == 2) {
    // Without the strip the header moves up from 113 to 88 and ends at 113, where the status table
    // begins.
    panels_[1]->setFrame(Rect{0, 88, 320, 25});
    panels_[0]->setHidden(true);
    return;
  }
  const OfferListTab& list = segment == 0 ? appsTab_ : offersTab_;
  // Before the first answer the strip is blank, so the message of the tab just left does not
  // linger.
  showMessage(list.state.received ? list.message() : std::nullopt);
  panels_[1]->setFrame(Rect{0, 88 + panels_[0]->frame().size.height, 320, 25});
  panels_[0]->setHidden(false);
}

// The running tab's sub-event ends; the Offers one starts only when coming from another
// tab's, the other two always.
void GetOffersView::switchSubEvent(int32_t segment) {
  static constexpr const char16_t* kBeacons[] = {u"RUV Applications Tab", u"RUV Show Offers Tab",
                                                 u"RUV Status Tab"};
  const int32_t from = tabType_;
  const int32_t to = tabAt(segment).kind();
  // Coming from the videos, kind 3, ends nothing, because only the three lists have a sub-event.
  const bool fromOtherTab = from != to && (from == 0 || from == 1 || from == 2);
  // Turns the old kind back into a segment, as the names are listed by segment. Going from
  // Applications (kind 1) to Offers (kind 0) ends kBeacons[0] and then starts kBeacons[1].
  if (fromOtherTab) offerWallEndSubBeacon(kBeacons[from == 1 ? 0 : from == 0 ? 1 : 2]);
  if (segment != 1 || fromOtherTab) offerWallStartSubBeacon(kBeacons[segment]);
  tabType_ = to;
}

// Cancelled: no data; waiting: the loading page and the spinner; answered: the list.
void GetOffersView::showLoadingState(const OfferWallTab& tab, bool noData) {
  if (tab.state.cancelled) {
    genericIndicator_->stopAnimating();
    setNoDataLabel(noData);
  } else if (!tab.state.received && !genericIndicator_->isAnimating()) {
    loadingImagePage_->setHidden(false);
    loadingImageLabel_->setHidden(false);
    genericIndicator_->startAnimating();
    setNoDataLabel(false);
  } else if (tab.state.received) {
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

// Works like showSegmentTab for a list that has no segment: it hides the three lists itself and
// leaves the switch and the sub-events alone.
void GetOffersView::videoBtnAction() {
  tabType_ = OfferWallTab::kVideos;
  const OfferWallTabState& state = videosTab_.state;
  if (state.internetError && !state.cancelled) {
    showServiceAlert(kTagVideos);
    setNoDataLabel(true);
  }
  headerView_->navBarTitle()->setTitle(u"All Videos");
  for (int32_t i = 0; i < 3; ++i) tabAt(i).table()->setHidden(true);
  videosTab_.table()->setHidden(false);
  if (state.cancelled) {
    genericIndicator_->stopAnimating();
  } else if (!state.received && !genericIndicator_->isAnimating()) {
    loadingImagePage_->setHidden(false);
    loadingImageLabel_->setHidden(false);
    genericIndicator_->startAnimating();
    setNoDataLabel(false);
  } else if (state.received) {
    stopLoading();
    // The play bar appears only once the videos have been answered, and only in view mode 1, where
    // addPlayVideoBar made it.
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
  // Removed before the animation starts, so that a late reply does not change the lists while the
  // wall is leaving the screen.
  requests_.removeObserverForVideoItems();
  requests_.removeObserversForOffers();
  requests_.removeObserversForUserStatus();
  requests_.RemoveObserversForUserApps();
  requests_.RemoveAppStoreClickObservers();
  const float delay = VazavuDeruded::getTransitionDelay();
  RUVUtil::animateRUVView(*this, animationMode_, delay);
  auto keep = self();
  // The timer owns the wall until it fires, so the wall survives the animation even if its other
  // owners let go. Closing itself waits for the same delay as the animation.
  platform::RunLoop::main().addTimer(delay, [keep] { keep->giveBackNotification(); });
}

void GetOffersView::giveBackNotification() {
  // Closing twice (Back, then the store's close) tells the host once.
  if (gaveBack_) return;
  gaveBack_ = true;
  // removeFromSuperview may drop the last other owner, and the steps after it still use members.
  auto keep = self();
  // Ends the sub-event of the tab on screen, chosen by kind: 1 is Applications and 0 is Offers. A
  // wall closed on the videos ends none.
  if (tabType_ == 1) offerWallEndSubBeacon(u"RUV Applications Tab");
  if (tabType_ == 0) offerWallEndSubBeacon(u"RUV Show Offers Tab");
  if (tabType_ == 2) offerWallEndSubBeacon(u"RUV Status Tab");
  requests_.dropObservers();
  removeGroup_.clear();
  removeFromSuperview();
  // kShowBox goes out only for a wall not marked as opened internally, and after the view has been
  // removed.
  if (!isInternallyOpened_)
    platform::NotificationCenter::defaultCenter().postNotification(kShowBox);
  isInternallyOpened_ = false;
  // Closing at once skips backtoGameAction: the next wall must still start at the first page.
  emptyLists();
  page_.stopCheckingProgress();
}

// Closes without the animation and delay of backtoGameAction. If Back was pressed first, the
// timer's later call finds gaveBack_ set and returns.
void GetOffersView::removeSelfView() {
  giveBackNotification();
}

// Puts the paging, the shared models and the tabs back to their state before the first reply. The
// null checks allow for a wall closed before myLoadView made those views.
void GetOffersView::emptyLists() {
  auto& service = RUVWebServiceInterface::sharedInstance();
  service.RelaodStartForOffers();
  service.RelaodStartForApps();
  service.reloadStartForVideos();
  auto& models = RUVModelController::sharedInstance();
  models.releaseAvaialbleOffersInfo();
  models.releaseUserOfferStatusObj();
  models.releaseCacheAllVideoArray();
  for (OfferWallTab* tab : tabs()) tab->emptyList();
  dataRecieved_ = 0;
  if (messageLabel_) showMessage(std::nullopt);
  if (loadingImagePage_) loadingImagePage_->setHidden(false);
  if (loadingImageLabel_) loadingImageLabel_->setHidden(false);
  if (dataAvailability_) setNoDataLabel(false);
  genericIndicator_->startAnimating();
}

platform::Color GetOffersView::getUserDefinedColor() {
  return ruvRGB(43, 48, 82);
}

// ---- Lists: each table's source answers

int32_t GetOffersView::numberOfSectionsInTableView(platform::TableView& /*table*/) {
  return 1;
}

int32_t GetOffersView::tableViewNumberOfRowsInSection(platform::TableView& table,
                                                      int32_t /*section*/) {
  OfferWallTab* tab = tabOf(table);
  if (!tab) return 0;
  // The no-data label follows the list of the tab on screen (the videos have no segment).
  if (const int32_t selected = selectedSegment();
      selected >= 0 && selected < 3 && &tabAt(selected) == tab)
    setNoDataLabel(tab->showsNoData());
  return tab->rowCount();
}

float GetOffersView::tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                                      const IndexPath& /*indexPath*/) {
  const OfferWallTab* tab = tabOf(table);
  // A table no tab knows gets height 0, in line with the 0 rows reported for it.
  return tab ? tab->rowHeight() : 0;
}

std::shared_ptr<platform::TableViewCell> GetOffersView::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const IndexPath& indexPath) {
  OfferWallTab* tab = tabOf(table);
  // A plain cell for an unknown table, so the table gets an object and not null.
  return tab ? tab->cellForRow(table, indexPath) : std::make_shared<platform::TableViewCell>();
}

void GetOffersView::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                     const IndexPath& indexPath) {
  // Choosing a row can open other screens or lead to the wall being let go, so it is held until
  // the tab is done.
  auto keep = self();
  if (OfferWallTab* tab = tabOf(table)) tab->selectRow(table, indexPath);
}

void GetOffersView::checkBoxBtnAction(RUVGenericButtons& button) {
  videosTab_.toggleCheckBox(button);
}

void GetOffersView::playVideoBtnAction() {
  const std::vector<String> urls = videosTab_.urlsToPlay();
  // With no video to play, the current player is kept and no empty one is started.
  if (urls.empty()) return;
  videoPlayer_ = std::make_shared<RUVVideoPlayer>();
  videoPlayer_->playMultipleVideos(urls);
}

}  // namespace ombrix
