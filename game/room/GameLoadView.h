#pragma once
// The view a game shows while its script loads: a background picture that changes every
// 0.4 s, the game logo, the loading percentage, a "Loading" line and a progress bar whose fill
// grows with the progress (animated when it moves far). Portrait 320 x 480 or landscape
// 480 x 320. Main thread.
#include <cstdint>
#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ombrix {

class GameLoadView : public platform::View {
 public:
  static constexpr double kFrameInterval = 0.4;
  // The background pictures, numbered from 1.
  static constexpr int32_t kPortraitImages = 18;
  static constexpr int32_t kLandscapeImages = 19;
  // The fill's width at progress 1, and the widest change that is not animated.
  static constexpr float kFillWidth = 92;
  static constexpr float kAnimatedChange = 6;

  explicit GameLoadView(bool portrait);
  ~GameLoadView() override;
  const char* className() const override { return "GameLoadView"; }

  // Starts the background animation (again: restarts it).
  void startAnimation();
  void fireTimerEvent();
  // progress 0..1.
  void updateProgress(float progress);
  float progress() const { return progress_; }
  bool portrait() const { return portrait_; }
  int32_t currentImg() const { return currentImg_; }

  platform::ImageView& backgroundView() const { return *background_; }
  platform::ImageView& logoView() const { return *logo_; }
  platform::Label& percentLabel() const { return *percent_; }
  platform::Label& loadingLabel() const { return *loading_; }
  platform::ImageView& trackView() const { return *track_; }
  platform::ImageView& fillView() const { return *fill_; }

 private:
  void showImage();
  void stopTimer();

  std::shared_ptr<platform::ImageView> background_, logo_, track_, fill_;
  std::shared_ptr<platform::Label> percent_, loading_;
  float progress_ = 0;
  const bool portrait_;
  platform::RunLoop::TimerId timer_ = 0;
  int32_t currentImg_ = 1;
};

// progress x 100, truncated, within the 32-bit range: the percentage shown.
int32_t gameLoadPercent(float progress);

}  // namespace ombrix
