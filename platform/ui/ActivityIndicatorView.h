#pragma once
// The spinning activity indicator: a style, animating state and hides-when-stopped flag.
// Drawn as twelve spokes, the leading one darkest, turning with the run loop's clock.
#include "platform/ui/View.h"

namespace platform {

enum class ActivityIndicatorViewStyle : int32_t { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
 public:
  explicit ActivityIndicatorView(
      ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
  const char* className() const override { return "ActivityIndicatorView"; }

  ActivityIndicatorViewStyle style() const { return style_; }
  void setStyle(ActivityIndicatorViewStyle style);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // On by default: stopped means hidden.
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

  // 37 x 37 for the large style, 20 x 20 for the others.
  Size sizeThatFits(Size size) const override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  ActivityIndicatorViewStyle style_;
  bool animating_ = false, hidesWhenStopped_ = true;
  double start_ = 0;
};

}  // namespace platform
