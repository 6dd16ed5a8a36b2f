#pragma once
// A progress bar: a style and a progress from 0 to 1, drawn as a rounded track with the
// done part filled. Main thread.
#include <cstdint>

#include "platform/ui/View.h"

namespace platform {

enum class ProgressViewStyle : int32_t { Default = 0, Bar = 1 };

class ProgressView : public View {
 public:
  // The track is 9 points high; the frame's width is kept.
  static constexpr float kTrackHeight = 9;

  explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);
  const char* className() const override { return "ProgressView"; }

  ProgressViewStyle progressViewStyle() const { return style_; }
  float progress() const { return progress_; }
  // Clamped into [0, 1]; a value that is not a number reads 0.
  void setProgress(float progress);

  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  ProgressViewStyle style_;
  float progress_ = 0;
};

}  // namespace platform
