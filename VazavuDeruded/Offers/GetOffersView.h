#pragma once
// The offer wall: four lists (applications, offers, status, videos) filled by the SDK core's
// requests, started one at a time from a queue; tabs, the service alert with Retry, and
// closing with the host told.
//
// Departures, each for a fault: the offers service error is handled like the applications
// one (the queue went on waiting); the row arrays exist from construction (a reply before the
// first layout was lost); the store-item wall on the Status tab ignores only its own
// selection in code (and runs the Status action after it); the video paging row asks for
// the next page; the icon address's AdvertiserAppID is percent-encoded; closing at once
// (removeSelfView) resets the paging counters too.
//
// The wall keeps the tabs' switching and the chrome, and answers as every alert's delegate
// and as its tables' data source and delegate (asking the table's source). Its parts each see
// the wall through a small host interface of their own, served by a private adapter: the
// lists, one source per tab building its own rows (OfferWallTabs.h, OfferWallHost); the
// request queue and its observers (OfferWallRequests.h); the in-wall web page and the status
// help (OfferWallPage.h).
//
// Ownership: whoever adds the wall keeps it; a pending close or the in-wall page's 2 s timer
// holds it until they run. Observers, table and alert delegates are cleared when it goes.
// Threads: main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "VazavuDeruded/Controller/RUVScreenServices.h"
#include "VazavuDeruded/GenericViews/customUI/PanelLabel.h"
#include "VazavuDeruded/GenericViews/customUI/RURIDAvirureverAvoZizu.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericButtons.h"
#include "VazavuDeruded/Models/RUVOfferModels.h"
#include "VazavuDeruded/Models/RUVStoreModels.h"
#include "VazavuDeruded/Offers/OfferWallPage.h"
#include "VazavuDeruded/Offers/OfferWallRequests.h"
#include "VazavuDeruded/Offers/OfferWallTabs.h"
#include "VazavuDeruded/Offers/RUVScreenUtilities.h"
#include "VazavuDeruded/Video/RUVVideoPlayer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"

namespace ombrix {

class GetOffersView : public RUVOfferWallScreen,
                      public RUVScreenUtilities<GetOffersView>,
                      public platform::TableViewDataSource,
                      public platform::TableViewDelegate,
                      public platform::AlertViewDelegate {
 public:
  enum AlertTag : int32_t {
    kTagApps = 100,
    kTagOffers = 101,
    kTagStatus = 102,
    kTagVideos = 103,
    kTagHelp = OfferWallPage::kTagHelp,
    kTagItemHelp = 999,
  };
  static constexpr const char16_t* kRemoveOffersView = u"RUV_REMOVE_OFFERS_VIEW";
  static constexpr const char16_t* kShowBox = u"RUV_SHOW_BOX_NOTIFICATION";
  static constexpr const char16_t* kNoData = u"No data available";
  static constexpr const char16_t* kItemHelp =
      u"To get this item, download one of the applications listed here or complete one of the "
      u"offers listed in the offers tab.";

  explicit GetOffersView(const platform::Rect& frame);
  ~GetOffersView() override;
  const char* className() const override { return "GetOffersView"; }

  // Publisher mode: the user's wall; sends the first request.
  static std::shared_ptr<GetOffersView> initWithPublisherUserId(
      const platform::String& publisherUserId, const platform::Rect& frame);
  // Store-item mode: the offers that earn the item; starting tab 1 Offers, 2 Status, -1
  // Applications with a help alert, else Applications.
  static std::shared_ptr<GetOffersView> initWithFrame(
      const platform::Rect& frame, std::shared_ptr<RUVAllVGStoreItemClass> storeItem,
      int32_t startingTab);

  void myLoadView() override;
  void setAnimationMode(int32_t transition) override { animationMode_ = transition; }
  int32_t animationMode() const { return animationMode_; }
  void setIsInternallyOpened(bool internally) { isInternallyOpened_ = internally; }
  bool isInternallyOpened() const { return isInternallyOpened_; }
  int32_t offersViewMode() const { return offersViewMode_; }

  void segmentControlBtnsAction();
  void inProgressBtnAction();
  void newBtnAction();
  void completedBtnAction();
  void videoBtnAction();
  void backtoGameAction();
  void giveBackNotification();
  void removeSelfView();
  // Lets go of the lists, the replies they came from and the rows made for them, resets the
  // paging, and waits for the lists again as a freshly opened wall does (spinner turning, no
  // tab answered). Closing does this, so a closed wall keeps nothing of its lists.
  void emptyLists();

  // Lists: each answered by the source of the table asked (none: no rows, a blank cell).
  int32_t numberOfSectionsInTableView(platform::TableView& table) override;
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  float tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                         const platform::IndexPath& indexPath) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;
  void playVideoBtnAction();
  // A video row's check box (the button's parameters name its row): the video joins or leaves
  // what "Play Video" plays. No row of the lists carries one; a peer may still press it.
  void checkBoxBtnAction(RUVGenericButtons& button);

  // Every alert of the wall, by its tag: a tab's service alert, the status help (the page's),
  // else the generic Retry (the page's last row action, else the publisher's offers) or Cancel
  // (the page goes).
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;

  // The wall's own dark blue.
  static platform::Color getUserDefinedColor();

  // The in-wall page and the status help; the request queue and its observers.
  OfferWallPage& page() { return page_; }
  OfferWallRequests& requests() { return requests_; }

  // For tests and tools: the lists (rows, paging, tables) are the tabs'.
  OfferListTab& appsTab() { return appsTab_; }
  OfferListTab& offersTab() { return offersTab_; }
  OfferStatusTab& statusTab() { return statusTab_; }
  OfferVideoTab& videosTab() { return videosTab_; }
  int32_t tabType() const { return tabType_; }
  const std::shared_ptr<platform::SegmentedControl>& segmentControl() const { return segment_; }
  const std::shared_ptr<platform::Label>& dataAvailability() const { return dataAvailability_; }
  const std::shared_ptr<RURIDAvirureverAvoZizu>& headerView() const { return headerView_; }
  const std::shared_ptr<platform::View>& loadingImagePage() const { return loadingImagePage_; }
  const std::shared_ptr<RUVVideoPlayer>& videoPlayer() const { return videoPlayer_; }
  // The source of the list of that kind.
  OfferWallTab& tab(OfferWallTab::Kind kind);

 private:
  // What the tabs, the page and the queue may ask of the wall, and no more.
  class TabHost;
  class PageHost;
  class ReplyHost;

  void initCommonViews();
  void showServiceAlert(int32_t tag);
  void showAlert(const platform::String& message, int32_t tag, const platform::String& cancel,
                 std::vector<platform::String> others);
  void setNoDataLabel(bool show);
  void showTab(int32_t segment);
  void showSegmentTab(int32_t segment);
  void showMessageStrip(int32_t segment);
  void switchSubEvent(int32_t segment);
  void showLoadingState(const OfferWallTab& tab, bool noData);
  void stopLoading();
  void showMessage(const std::optional<platform::String>& message);
  // The queue's outcomes, taken into the tabs and shown.
  void listReply(OfferListTab& tab);
  void statusReply();
  void videoReply();
  void listFailure(int32_t segment);
  void videoFailure();
  // myLoadView's parts, top to bottom.
  void addTabSwitch();
  void addMessageStrip();
  void addListHeader();
  void addPlayVideoBar();
  void addTables();
  void addLoadingViews();
  void addNavigationBar();
  void selectStartingTab();
  // The source of segment 0 Applications, 1 Offers, 2 Status, 3 videos; of a table, if any.
  OfferWallTab& tabAt(int32_t segment);
  OfferWallTab* tabOf(const platform::TableView& table);
  // Every source, by kind.
  std::array<OfferWallTab*, 4> tabs();
  int32_t selectedSegment() const;
  std::shared_ptr<GetOffersView> self();

  // Each host before what holds it.
  std::unique_ptr<OfferWallHost> tabHost_;
  OfferListTab appsTab_{*tabHost_, OfferWallTab::kApps},
      offersTab_{*tabHost_, OfferWallTab::kOffers};
  OfferStatusTab statusTab_{*tabHost_};
  OfferVideoTab videosTab_{*tabHost_};
  std::unique_ptr<OfferWallPageHost> pageHost_;
  OfferWallPage page_{*pageHost_};
  std::unique_ptr<OfferWallRequestsHost> replyHost_;
  OfferWallRequests requests_{*replyHost_};
  int32_t dataRecieved_ = 0;
  int32_t offersViewMode_ = 0, startingTab_ = 0, tabType_ = 1, animationMode_ = 0;
  bool isFirstTime_ = false, isInternallyOpened_ = false;
  bool gaveBack_ = false;

  OfferWallRowImages rowImages_;
  std::shared_ptr<platform::ActivityIndicatorView> genericIndicator_;
  std::shared_ptr<RURIDAvirureverAvoZizu> headerView_;
  std::shared_ptr<platform::SegmentedControl> segment_;
  std::shared_ptr<platform::ImageView> panels_[2];
  std::shared_ptr<platform::Label> tableHeaderNameLabel_, costLabel_, loadingImageLabel_,
      dataAvailability_;
  std::shared_ptr<PanelLabel> messageLabel_;
  std::shared_ptr<platform::ScrollView> messagelabelScrollView_;
  std::shared_ptr<platform::View> loadingImagePage_, btnBackGroundView_;
  std::shared_ptr<ShowBoxButton> playVideoBtn_;
  std::vector<std::weak_ptr<platform::AlertView>> alerts_;
  std::shared_ptr<RUVVideoPlayer> videoPlayer_;
  // Store-item mode: the offer details' close.
  platform::ObserverGroup removeGroup_;
};

}  // namespace ombrix
