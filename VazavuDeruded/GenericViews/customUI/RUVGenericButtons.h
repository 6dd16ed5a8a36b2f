#pragma once
// The buttons of the offer SDK's screens. RUVGenericButtons: plain buttons a screen decorates,
// black skinned buttons, menu tick buttons, tab-view and command buttons, buttons from two
// given images, and buttons whose face is a one-segment bar in the host's theme colour laid
// under them, darkened while pressed. ShowBoxButton and PanelButton: skinned buttons sized to
// their skin image when placed by location. Skin images come from RUVSettings; a missing
// image is no image (and a size of 0 where a size is read from it).
//
// The tinted face belongs to the parent view it is added to; the button only points at it
// (it does nothing once the parent has let it go). The pressed tint is the theme colour with
// 20 less in each of red, green and blue, opaque.
// Threads: main thread, like every view.
#include <any>
#include <cstdint>
#include <memory>

#include "platform/foundation/String.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/SegmentedControl.h"

namespace platform {
class Label;
}

namespace ombrix {

class RUVGenericButtons : public platform::Button {
 public:
  static constexpr float kTitleFontSize = 12.5f;
  static constexpr int32_t kPressedDarkening = -20;

  // initWithFrame: the rectangle 2 points lower; no decoration.
  explicit RUVGenericButtons(const platform::Rect& frame);
  ~RUVGenericButtons() override;
  const char* className() const override { return "RUVGenericButtons"; }

  // The rectangle as given; standard black backgrounds (normal, highlighted).
  static std::shared_ptr<RUVGenericButtons> initBlackStandarBtnWithFrame(
      const platform::Rect& frame);
  // (x, y, 124, 33): "button1.png" normal, the tick selected.
  static std::shared_ptr<RUVGenericButtons> initMenuTickButtonAtX(int32_t x, int32_t y);
  // The standard black image's size plus 42 in width; that image in every state.
  static std::shared_ptr<RUVGenericButtons> initTabViewButtonAtx(int32_t x, int32_t y);
  // "button1.png"'s size less 60 by 30; the command image, which no skin has.
  static std::shared_ptr<RUVGenericButtons> initStandardCommandButton(int32_t x, int32_t y);
  // (x, y + 4, normal width - 80, normal height - 40).
  static std::shared_ptr<RUVGenericButtons> initButtonWithX(int32_t x, int32_t y,
                                                            platform::ImagePtr normal,
                                                            platform::ImagePtr highlighted);

  // A new label for a title over a button of that size: clear, white, centred.
  static std::shared_ptr<platform::Label> createButtonTitle(const platform::String& title,
                                                            const platform::Rect& frame);
  // Plain platform buttons; the colour is not used.
  static std::shared_ptr<platform::Button> initNavBarRoundedBtnWithFrame(
      const platform::Rect& frame, const platform::Color& color);
  static std::shared_ptr<platform::Button> initStandardCommandButtonWithFrame(
      const platform::Rect& frame, const platform::Color& color);

  // A bar face under the button, added to `parent` now (the caller adds the button to the
  // same parent afterwards); at rest in the theme colour or the given colour.
  void setStandardTintColorWithTitle(const platform::String& title, platform::View& parent);
  void setCustomButtonTintColor(const platform::Color& color, const platform::String& title,
                                platform::View& parent);
  // Press feedback of a tinted button (wired by the two operations above).
  void buttonActionTouchDown();
  void buttonActionTouchUp();

  // One component of the frame; the bar face stays where it is.
  void changeX(float x);
  void changeY(float y);
  void changeWidth(float width);
  void changeHeight(float height);
  // The title for the normal and the highlighted state.
  void setBtnTitle(const platform::String& title);

  // Whatever the screen that made the button attaches to it.
  const std::any& customParams() const { return customParams_; }
  void setCustomParams(std::any params) { customParams_ = std::move(params); }

  // The bar face (null when none, or when its parent let it go).
  std::shared_ptr<platform::SegmentedControl> segmentButton() const { return segment_.lock(); }
  const platform::Color& customColor() const { return customColor_; }

 private:
  void makeTintedFace(const platform::String& title, platform::View& parent,
                      const platform::Color& restColor);

  std::any customParams_;
  std::weak_ptr<platform::SegmentedControl> segment_;
  platform::Color customColor_;
};

class ShowBoxButton : public platform::Button {
 public:
  ShowBoxButton();
  explicit ShowBoxButton(const platform::Rect& frame);
  const char* className() const override { return "ShowBoxButton"; }

  // The box button image's size, fraction dropped; 0 without the image.
  static int32_t getBgImgWidth();
  static int32_t getBgImgHeight();
  static std::shared_ptr<ShowBoxButton> initWithLocation(int32_t x, int32_t y);

  void setButtonStandardImages();
  void changeX(float x);
  void changeY(float y);
  int32_t btnId() const { return btnId_; }
  void setBtnId(int32_t id) { btnId_ = id; }

 private:
  int32_t btnId_ = 0;
};

class PanelButton : public platform::Button {
 public:
  PanelButton();
  explicit PanelButton(const platform::Rect& frame);
  const char* className() const override { return "PanelButton"; }

  // The standard black image's size, fraction dropped; 0 without the image.
  static int32_t getBgImgWidth();
  static int32_t getBgImgHeight();
  static std::shared_ptr<PanelButton> initWithLocation(int32_t x, int32_t y);

  void setCustomSetting();
  void setButtonStandardImages();
  int32_t btnId() const { return btnId_; }
  void setBtnId(int32_t id) { btnId_ = id; }

 private:
  int32_t btnId_ = 0;
};

}  // namespace ombrix
