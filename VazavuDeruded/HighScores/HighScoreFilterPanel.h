#pragma once
// The offer SDK's high-score board: a full-screen view that queries the game's scores for
// six filter strings and a period (1, 7 or 10000 days), page by page, shows them in its
// table view (HighScoreView) with the user's best score above, and opens a row's detail.
// The rows are the model cache's list, shared (a page request appends to it); the paging
// counters are the service client's, reset when the board is made. Closing plays the
// reverse transition, removes the board after the transition delay and tells the host
// ("RUV_SHOW_BOX_NOTIFICATION") unless another SDK screen opened it. Every observer goes
// with the board. Threads: main thread.
#include <array>
#include <memory>
#include <vector>

#include "VazavuDeruded/HighScores/HighScoreCommon.h"
#include "VazavuDeruded/HighScores/HighScoreView.h"
#include "VazavuDeruded/Models/RUVHighScoreModels.h"
#include "VazavuDeruded/Offers/RUVScreenUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"

namespace ombrix {

class HighScoreFilterPanel : public platform::View,
                             public platform::AlertViewDelegate,
                             public RUVScreenUtilities<HighScoreFilterPanel> {
 public:
  using Filters = std::array<platform::String, 6>;
  using Rows = std::vector<RUVHighScoreReturn>;
  static constexpr int32_t kNoScoreLabelTag = 12;
  static constexpr const char16_t* kBeaconName = u"RUV View High Score";

  // Makes the board and sends its first query.
  static std::shared_ptr<HighScoreFilterPanel> initWithFrame(const platform::Rect& frame,
                                                             const Filters& filters);
  explicit HighScoreFilterPanel(const platform::Rect& frame) : platform::View(frame) {}
  ~HighScoreFilterPanel() override;
  const char* className() const override { return "HighScoreFilterPanel"; }

  void setFilterData(const Filters& filters);
  const Filters& filters() const { return filters_; }
  bool openedFromRUVView() const { return openedFromRUVView_; }
  void setOpenedFromRUVView(bool opened) { openedFromRUVView_ = opened; }

  // Period and mode actions; the game-type OK.
  void todayButtonAction();
  void thisButtonAction();
  void lastButtonAction();
  void gameTypOkBtnAction();
  void backButtonAction();
  void giveBackNotification();
  void getmoredata();
  void moredata();
  void cancelAction();
  void localData();
  // Does nothing.
  void networkData() {}
  // Stops the spinner and takes the progress view away; no notification reaches it.
  void getHighScoresSelector1() { hideLoading(); }

  // The table view's data source.
  int32_t numberOfRowsInTable() const;
  HighScoreText getTableLabel(int32_t row, int32_t code) const;
  HighScoreText getHighScoreID(int32_t row) const;
  bool isBackButton() const { return false; }
  const std::shared_ptr<platform::Label>& noScoreLbl() const { return noScoreLbl_; }
  void setHighScoreImageController(std::shared_ptr<HighScoreImageController> controller) {
    myHighScoreImageController_ = std::move(controller);
  }
  const std::shared_ptr<HighScoreImageController>& getHighScoreImageController() const {
    return myHighScoreImageController_;
  }

  void fillUserBestScoreView();
  void emptyUserBestScoreView();
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;
  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;

  const std::shared_ptr<HighScoreView>& myView() const { return myView_; }
  const std::shared_ptr<Rows>& dataArray() const { return dataArray_; }
  int32_t daysScore() const { return daysScore_; }
  bool isLoading() const { return progressView_ && progressView_->superview() == this; }
  const std::shared_ptr<platform::AlertView>& lastAlert() const { return alert_; }

 private:
  enum class Action { kNone, kToday, kThis, kLast, kMoreData };
  void init(const Filters& filters);
  void loadView();
  void periodQuery(Action action);
  void repeatCurrentAction();
  void addObservers();
  void removeObservers();
  void addChallengeNotifications();
  void removeChallengeNotifications();
  void showLoading();
  void hideLoading();
  void sendFilterQuery();
  void reloadTable();
  void getHighScoresSelector();
  void getHighScoresSelector2();
  void getHighScoresChallenge();
  void getHighScoresChallengeError(bool withRetry);
  void getHighScoresImageSelector();

  std::shared_ptr<platform::Label> noScoreLbl_;
  std::shared_ptr<Rows> dataArray_;
  Filters filters_;
  std::shared_ptr<platform::ActivityIndicatorView> progressIndicator_;
  std::shared_ptr<platform::View> progressView_, myHighScoreView_;
  std::shared_ptr<HighScoreView> myView_;
  int32_t daysScore_ = 1;
  Action currentAction_ = Action::kNone;
  float tableHeight_ = 0, tableY_ = 0;
  std::shared_ptr<HighScoreImageController> myHighScoreImageController_;
  bool openedFromRUVView_ = false;
  bool closing_ = false;
  std::shared_ptr<platform::AlertView> alert_;
  // A page's replies ("no data" apart: cancelling a page leaves it observed), the challenge
  // board's replies and the empty id's image.
  platform::ObserverGroup scoresObservers_, scoresNoDataObserver_, challengeObservers_,
      imageObservers_;
};

}  // namespace ombrix
