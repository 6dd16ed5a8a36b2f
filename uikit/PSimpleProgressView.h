#pragma once
// Four small decorations: a modal progress box (a logo over a bar), the red counter badge,
// the dark flash over a tapped spot, and the network's two-frame animated indicator.
//
// Threads: main thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "uikit/PRoundedCornerView.h"

namespace ombrix {

class PSimpleProgressView : public platform::View {
 public:
  // The bar's width at progress 1.
  static constexpr float kBarWidth = 175;
  // Seconds an animated change of the whole range takes.
  static constexpr double kSecondsPerRange = 4;

  PSimpleProgressView();
  const char* className() const override { return "PSimpleProgressView"; }

  float progress() const { return progress_; }
  void showInView(platform::View& view);
  // The bar becomes progress x kBarWidth wide; animated, over |change| x kSecondsPerRange.
  void updateProgress(float progress, bool animated);
  void hide();

  platform::ImageView& titleView() const { return *titleView_; }
  platform::ImageView& backgroundView() const { return *backgroundView_; }
  platform::ImageView& barView() const { return *barView_; }
  platform::View& contentView() const { return *content_; }

 private:
  std::shared_ptr<platform::View> content_;
  std::shared_ptr<platform::ImageView> titleView_, backgroundView_, barView_;
  float progress_ = 0;
};

class PSimpleBadgeView : public PRoundedCornerView {
 public:
  PSimpleBadgeView();
  const char* className() const override { return "PSimpleBadgeView"; }

  // None hides the badge; a text shows it sized to the text, keeping its centre.
  void updateBadgeValue(const std::optional<platform::String>& value);
  platform::Label& label() const { return *label_; }

 private:
  std::shared_ptr<platform::Label> label_;
};

class PSimpleTapHighlightView : public PRoundedCornerView {
 public:
  PSimpleTapHighlightView();
  const char* className() const override { return "PSimpleTapHighlightView"; }

  float animationTime() const { return animationTime_; }
  void setAnimationTime(float seconds) { animationTime_ = seconds; }
  // Fades in over animationTime, out over 1.5 times that, then removes itself.
  void showInView(platform::View& view);

 private:
  void showDidStop();
  void fadeDidStop();
  float animationTime_ = 0.2f;
};

class OmbrixnIndicatorView : public platform::ImageView {
 public:
  enum : int32_t { kStyleSmall = 0, kStyleLarge = 1 };
  static constexpr double kCycle = 0.5;

  // Small (23 x 34) for style 0, large (46 x 68) for any other; the caller starts it.
  explicit OmbrixnIndicatorView(int32_t style);
  const char* className() const override { return "OmbrixnIndicatorView"; }
  int32_t style() const { return style_; }

 private:
  int32_t style_;
};

}  // namespace ombrix
