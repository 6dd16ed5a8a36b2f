#pragma once
// The visible half of the high-score board. The board panel makes it, sets itself as its
// delegate and adds the tree `generate` returns: a "High Scores" bar whose right button
// opens the period menu, a lower bar with "Game Type" and a one-line description of the
// chosen filters, the column header, the user's best-score strip, the score table (with a
// paging row when the server has more) and the "Game Type" dialog with one combo box per
// filter that has values. The view asks the panel for every text it shows; a row tap opens
// the score detail, sliding in from the right, and taps within the 0.8 s slide only
// deselect. Threads: main thread.
#include <array>
#include <memory>

#include "VazavuDeruded/Core/VazavuDerudedDelegate.h"
#include "VazavuDeruded/GenericViews/UIComboBox/UIComboBox.h"
#include "VazavuDeruded/GenericViews/customUI/PanelLabel.h"
#include "VazavuDeruded/GenericViews/customUI/RURIDAvirureverAvoZizu.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericButtons.h"
#include "VazavuDeruded/HighScores/HighScoreImageController.h"
#include "VazavuDeruded/Offers/RUVScreenUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

namespace ombrix {

class HighScoreFilterPanel;

class HighScoreView : public platform::View,
                      public platform::TableViewDataSource,
                      public platform::TableViewDelegate,
                      public platform::AlertViewDelegate,
                      public platform::TextFieldDelegate,
                      public RUVScreenUtilities<HighScoreView> {
 public:
  static constexpr double kSlideSeconds = 0.8;
  static constexpr double kDialogFadeSeconds = 1.0;
  static constexpr double kMenuFadeSeconds = 0.6;
  static constexpr int32_t kPageRows = 25;

  HighScoreView() = default;
  ~HighScoreView() override;
  const char* className() const override { return "HighScoreView"; }

  void setDelegate(std::weak_ptr<HighScoreFilterPanel> delegate) {
    delegate_ = std::move(delegate);
  }
  // Builds the whole tree and returns its root.
  std::shared_ptr<platform::View> generate();
  void initComboValues(const std::vector<RUVListMember>& values, UIComboBox& combo);
  platform::String getFilterInfoStr() const;

  void navBarRightBtnAction();
  void gameTypeBtnAction();
  void gameTypeOkBtnAction();
  void gameTypeCancelBtnAction();
  void collapseOthers(const UIComboBox* combo);
  // The dialog's tabs, through a tab button that is made and never placed: no user reaches
  // them.
  void tabGameTypeBtnAction();
  void tabChallengeBtnAction();
  // Takes the dialog out of the tree; nothing calls it.
  void hideGameTypeView();
  // Would tint the settings segmented control, which the view never makes: no effect.
  void segmentActionTouchDown() {}
  void segmentActionTouchUp() {}
  // Takes `myImageView` (made, never placed) out of its superview.
  void removeView();
  // The value of entry `index` of the core's first filter's values (absent beyond them).
  platform::Value getFilterValAtIndex(int32_t index) const;
  bool textFieldShouldReturn(platform::TextField& field) override;
  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;

  // The score table.
  int32_t numberOfSectionsInTableView(platform::TableView&) override { return 1; }
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  float tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                         const platform::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;

  // The screenshot retry: "11" opens the detail of the current row again, "23" offers to
  // retry ("Retry" asks again and observes again), "24" is ignored. Only a retry registers.
  void addImageNotifications();
  void RemoveImageNotifications();
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;
  const std::shared_ptr<platform::AlertView>& lastAlert() const { return alert_; }

  const std::shared_ptr<platform::View>& mainView() const { return mainView_; }
  const std::shared_ptr<platform::TableView>& table() const { return table_; }
  const std::shared_ptr<platform::ImageView>& userBestscoreView() const {
    return userBestscoreView_;
  }
  const std::shared_ptr<RUVGenericButtons>& todayButton() const { return todayButton_; }
  const std::shared_ptr<RUVGenericButtons>& thisButton() const { return thisButton_; }
  const std::shared_ptr<RUVGenericButtons>& lastButton() const { return lastButton_; }
  const std::shared_ptr<RUVGenericButtons>& gameTypeOkBtn() const { return gameTypeOkBtn_; }
  const std::shared_ptr<RUVGenericButtons>& gameTypeCancelBtn() const { return gameTypeCancelBtn_; }
  const std::shared_ptr<RUVGenericButtons>& gameTypeBtn() const { return gameTypeBtn_; }
  const std::shared_ptr<RUVGenericButtons>& tabGameTypeBtn() const { return tabGameTypeBtn_; }
  const std::shared_ptr<platform::ImageView>& durationTypeView() const { return durationTypeView_; }
  const std::shared_ptr<platform::ImageView>& gameTypeView() const { return gameTypeView_; }
  const std::shared_ptr<platform::ImageView>& lowerBar() const { return lowerBar_; }
  const std::shared_ptr<platform::View>& disableView() const { return disableView_; }
  const std::shared_ptr<RURIDAvirureverAvoZizu>& navBarView() const { return navBarView_; }
  const std::shared_ptr<PanelLabel>& filtersDesc() const { return filtersDesc_; }
  const std::shared_ptr<platform::ScrollView>& filtersInfoScrollView() const {
    return filtersInfoScrollView_;
  }
  // Filter k (0-based): null when the filter has no values.
  const std::shared_ptr<UIComboBox>& comboBox(size_t k) const { return combos_[k]; }
  const std::shared_ptr<HighScoreImageController>& detailScreen() const { return detail_; }
  int32_t TimeColNo() const { return timeColNo_; }
  int32_t availableScores() const { return availableScores_; }
  bool challenge() const { return challenge_; }
  void setChallenge(bool challenge) { challenge_ = challenge; }
  const std::shared_ptr<platform::TextField>& challengeIdTxt() const { return challengeIdTxt_; }
  bool showButton() const { return showButton_; }

 private:
  void generateDurationTypeView();
  void generateGameTypeView();
  void initUserBestScoreView();
  void setRowScoresDisplayLabel(int32_t row, platform::TableViewCell& cell);
  void openDetail(int32_t row, bool newId = true);
  void animateToLeft();
  void removeProgressView();
  void toggleGameTypeView(bool touchNoScoreLabel);
  platform::String scoreText(int32_t column, const HighScoreText& text) const;
  std::shared_ptr<HighScoreFilterPanel> panel() const { return delegate_.lock(); }

  std::weak_ptr<HighScoreFilterPanel> delegate_;
  bool showButton_ = false;
  int32_t r_ = 0;
  std::shared_ptr<platform::TableView> table_;
  std::shared_ptr<platform::ImageView> userBestscoreView_, lowerBar_, gameTypeView_,
      durationTypeView_;
  std::shared_ptr<RUVGenericButtons> todayButton_, lastButton_, thisButton_, gameTypeBtn_;
  std::shared_ptr<RUVGenericButtons> gameTypeOkBtn_, gameTypeCancelBtn_, tabGameTypeBtn_;
  std::shared_ptr<platform::View> mainView_, subFilterView_, disableView_, myImageView_;
  std::array<std::shared_ptr<UIComboBox>, 6> combos_;
  std::shared_ptr<PanelLabel> filtersDesc_;
  std::shared_ptr<platform::ScrollView> filtersInfoScrollView_;
  std::shared_ptr<platform::TextField> challengeIdTxt_;
  bool challenge_ = false;
  std::shared_ptr<HighScoreImageController> detail_;
  int32_t currentRow_ = 0;
  int32_t availableScores_ = 0, timeColNo_ = 0;
  std::shared_ptr<RURIDAvirureverAvoZizu> navBarView_;
  int32_t rowAlreadyselected_ = 0;
  std::shared_ptr<platform::View> progressView_;
  std::shared_ptr<platform::ActivityIndicatorView> progressIndicator_;
  std::shared_ptr<platform::AlertView> alert_;
  platform::ObserverGroup imageObservers_;
};

}  // namespace ombrix
