#pragma once
// A check box drawn from images: a plain box when unselected, the box with a green or red
// mark when selected; the mark can be tinted. It toggles when tapped and sends the
// value-changed event whenever its selected state changes, from a tap or from code. Main
// thread only.
#include <cstdint>
#include <optional>

#include "platform/foundation/Value.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Control.h"

namespace ombrix {

class OmbrixCheckBox : public platform::Control {
 public:
  // Style 0: green mark; any other value: red.
  static constexpr int32_t kStyleGreen = 0;
  static constexpr int32_t kStyleRed = 1;

  OmbrixCheckBox(const platform::Rect& frame, std::optional<platform::Color> tintColor,
                 int32_t style);
  ~OmbrixCheckBox() override;
  const char* className() const override { return "OmbrixCheckBox"; }

  // Nothing when unchanged; otherwise the mark of the new style (tinted again) and a redraw.
  void switchStyle(int32_t style);
  int32_t style() const { return style_; }

  // A change of the selected state sends the value-changed event and redraws.
  void setSelected(bool selected) override;

  const platform::Value& data() const { return data_; }
  void setData(platform::Value data) { data_ = std::move(data); }
  const std::optional<platform::Color>& tintColor() const { return tintColor_; }
  // Kept for the next style switch; the current mark stays as it is.
  void setTintColor(std::optional<platform::Color> color) { tintColor_ = std::move(color); }

  const platform::ImagePtr& markImage() const { return selectedMarkImage_; }

  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

 private:
  void loadMark();

  platform::ImagePtr unselectedImage_, selectedBackgroundImage_, selectedMarkImage_;
  std::optional<platform::Color> tintColor_;
  int32_t style_;
  platform::Value data_;
};

}  // namespace ombrix
