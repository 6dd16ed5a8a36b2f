#pragma once
// The detail screen of one high-score row: a "Detail" header with a back button, the
// player's name and rank, one line per named score column and per named filter, and the
// loading state of the row's screenshot, which it asks the service for when its page is
// built. The screenshot itself is not shown: its arrival ends the loading state. Closing
// slides the page out to the left and detaches it after 0.8 s; the controller stays with
// the board. The screenshot observers go with the controller. Threads: main thread.
#include <array>
#include <memory>

#include "VazavuDeruded/HighScores/HighScoreCommon.h"
#include "VazavuDeruded/Offers/RUVScreenUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class HighScoreImageController : public platform::ViewController,
                                 public RUVScreenUtilities<HighScoreImageController> {
 public:
  static constexpr double kSlideSeconds = 0.8;
  // The 28 texts of setParams, in order: filter captions 1-6, filter values 1-6, score
  // captions 1-7, score values 1-7, player name, rank.
  using Params = std::array<HighScoreText, 28>;
  enum : size_t {
    kFilterLabel = 0,
    kFilterData = 6,
    kScoreLabel = 12,
    kScoreData = 19,
    kPlayerName = 26,
    kRank = 27
  };

  HighScoreImageController() = default;
  ~HighScoreImageController() override;
  const char* className() const override { return "HighScoreImageController"; }

  // Must come before the page is first asked for: the page requests this id's screenshot.
  void setChallId(const platform::String& challId) { challId_ = challId; }
  const platform::String& challId() const { return challId_; }
  // Stores the texts and lays out the row's lines (building the page first).
  void setParams(const Params& params);
  const Params& params() const { return params_; }
  const std::shared_ptr<platform::ActivityIndicatorView>& getProgIndicator() const {
    return progIndicator_;
  }
  const std::shared_ptr<platform::Label>& loadingImage() const { return loadingImage_; }
  const std::shared_ptr<platform::View>& ViewWithImage() const { return viewWithImage_; }
  void setViewWithImage(std::shared_ptr<platform::View> view) { viewWithImage_ = std::move(view); }
  // The line container made by setParams (null before).
  const std::shared_ptr<platform::View>& linesView() const { return lines_; }
  const std::shared_ptr<platform::AlertView>& lastAlert() const { return alert_; }

  void backtoGameAction();
  void animateToLeft();
  void hideImageView();

  void loadView() override;
  void getHighScoresImageSelector();
  void getHighScoresImageSelector1();

 private:
  void addImageNotifications();
  void RemoveImageNotifications();

  platform::String challId_;
  Params params_;
  std::shared_ptr<platform::View> viewWithImage_, lines_;
  std::shared_ptr<platform::ActivityIndicatorView> progIndicator_;
  std::shared_ptr<platform::Label> loadingImage_;
  std::shared_ptr<platform::AlertView> alert_;
  platform::ObserverGroup imageObservers_;
};

}  // namespace ombrix
