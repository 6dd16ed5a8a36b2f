#pragma once
// A skinned navigation-bar button whose width follows its title: the title's width on one
// line in the skin's navigation-bar button font, plus 20. The round button images it asks the
// skin for are slots no skin fills, so it shows its title on an empty background unless a
// skin provides them.
// Threads: main thread, like every view.
#include <cstdint>
#include <memory>

#include "platform/foundation/String.h"
#include "platform/ui/Button.h"

namespace platform {
class Label;
}

namespace ombrix {

class RUVUINavBarBtn : public platform::Button {
 public:
  static constexpr float kTitlePadding = 20;
  static constexpr int kLeftCapWidth = 10;

  explicit RUVUINavBarBtn(const platform::Rect& frame);
  const char* className() const override { return "RUVUINavBarBtn"; }

  // A new label used to measure: (0, 0, title width + 20, height), centred white text.
  static std::shared_ptr<platform::Label> createAutoWidthLabelWithTitle(
      const platform::String& title, int32_t height);
  // Sized for the title (the title itself is set with setBtnTitle).
  static std::shared_ptr<RUVUINavBarBtn> initWithTitle(const platform::String& title,
                                                       int32_t height, platform::Point position);
  void setBtnTitle(const platform::String& title);
  // Re-sized for the title, measured at the current height cut to whole points (the frame
  // keeps its height), then shown.
  void updateBtnFrameWithTitle(const platform::String& title);
};

}  // namespace ombrix
