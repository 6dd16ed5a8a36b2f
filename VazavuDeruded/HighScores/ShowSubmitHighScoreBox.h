#pragma once
// The offer SDK's box that submits a game score: it asks for the player's name (prefilled
// from the account's friendly name, else the last name submitted), checks it, submits the
// score with the game's filters and shows the progress, the outcome and a retry page; from
// the success page the player opens the board, plays again or goes to the main menu, which
// the host hears by notification. The reply observers go with the box; a reply that comes
// after "Cancel" is not heard. Threads: main thread.
#include <array>
#include <memory>

#include "VazavuDeruded/Controller/RUVScreenServices.h"
#include "VazavuDeruded/GenericViews/customUI/PanelLabel.h"
#include "VazavuDeruded/HighScores/HighScoreCommon.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"

namespace ombrix {

class ShowSubmitHighScoreBox : public RUVSubmitHighScoreScreen, public platform::TextFieldDelegate {
 public:
  static constexpr float kBoxHeight = 260;
  static constexpr double kMoveSeconds = 0.3;
  static constexpr double kBoardSlideSeconds = 0.8;
  static constexpr const char16_t* kBeaconName = u"RUV Submit High Score";
  static constexpr const char16_t* kLastPlayerNameKey = u"lastPlayerName";
  static constexpr const char16_t* kNetworkMessage =
      u"Network is unreachable. Please check your internet connection.";

  static std::shared_ptr<ShowSubmitHighScoreBox> initWithFrame(const platform::Rect& frame);
  explicit ShowSubmitHighScoreBox(const platform::Rect& boxFrame);
  ~ShowSubmitHighScoreBox() override;
  const char* className() const override { return "ShowSubmitHighScoreBox"; }

  void setParams(const RUVSubmitHighScoreParams& params) override;
  void initFirstView() override;

  bool textFieldShouldBeginEditing(platform::TextField& field) override;
  bool textFieldShouldReturn(platform::TextField& field) override;
  void submitOnlineAction();
  void cancelAction();
  void retryAction();
  void okAction();
  void notNowAction();
  void sweepStakeAction() {}
  void mainMenuBtnAction();
  void playAgainAction();
  void viewHighScoresAction();
  void netConnectionErrorAction();
  void submitHighScoresReturnAction();
  void removeMeFromSuperView();
  // Back to the first page: the current page and the reply observers go. No control is wired
  // to it.
  void menuAction();

  const std::shared_ptr<platform::TextField>& playerTxt() const { return playerTxt_; }
  const std::shared_ptr<platform::View>& currentView() const { return currentView_; }
  const std::shared_ptr<platform::ImageView>& backGroundImage() const { return backGroundImage_; }
  const std::shared_ptr<platform::View>& firstView() const { return firstView_; }
  const std::shared_ptr<platform::View>& progressView() const { return progressView_; }
  const std::shared_ptr<platform::View>& serverNetErrorView() const { return serverNetErrorView_; }
  const std::shared_ptr<platform::View>& successMsgView() const { return successMsgView_; }
  const std::shared_ptr<platform::View>& failureMsgView() const { return failureMsgView_; }
  // The challenge outcome pages: filled with the other result pages, shown by no reply.
  const std::shared_ptr<platform::View>& successChallangeView() const {
    return successChallangeView_;
  }
  const std::shared_ptr<platform::View>& failureChallangeView() const {
    return failureChallangeView_;
  }
  const std::shared_ptr<ShowBoxLabel>& errorLabelTxt() const { return errorLabelTxt_; }
  const std::shared_ptr<ShowBoxLabel>& failureLabel() const { return failureLabel_; }
  const std::shared_ptr<platform::AlertView>& lastAlert() const { return alert_; }
  platform::Rect boxFrame() const { return boxFrame_; }

 private:
  using Action = void (ShowSubmitHighScoreBox::*)();
  bool nameCheck(platform::TextField& field);
  void refuse(const platform::String& message, const platform::String& button);
  void showPage(const std::shared_ptr<platform::View>& page);
  void initProgressView();
  void initResponseReturnViews();
  void fillFirstView();
  void fillChallengePages();
  void addButtons(platform::View& page,
                  std::initializer_list<std::pair<const char16_t*, Action>> buttons);
  void addObservers();
  void removeObservers();
  void send();
  void moveBox(const platform::Rect& frame);
  void closeWithNotice();

  platform::Rect boxFrame_;
  std::shared_ptr<platform::ImageView> backGroundImage_;
  std::shared_ptr<platform::View> firstView_, progressView_, serverNetErrorView_, successMsgView_,
      failureMsgView_, successChallangeView_, failureChallangeView_, currentView_;
  std::shared_ptr<platform::TextField> playerTxt_;
  std::shared_ptr<platform::ActivityIndicatorView> progressIndicator_;
  std::shared_ptr<ShowBoxLabel> failureLabel_, errorLabelTxt_;
  RUVSubmitHighScoreParams params_;
  std::shared_ptr<platform::AlertView> alert_;
  platform::ObserverGroup observers_;  // the submission's replies
};

}  // namespace ombrix
