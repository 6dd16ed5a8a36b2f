#pragma once
// The frame drawn over a head picture in the message list: a 2-point line in the theme's
// avatar border colour, 1 point inside the view's edge, on a clear ground. Main thread.
#include "platform/ui/View.h"

namespace ombrix {

class AvatarBorderView : public platform::View {
 public:
  explicit AvatarBorderView(const platform::Rect& frame);
  const char* className() const override { return "AvatarBorderView"; }
  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
};

}  // namespace ombrix
