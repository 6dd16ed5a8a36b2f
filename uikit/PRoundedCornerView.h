#pragma once
// A filled, bordered and shadowed rounded box, centred in the view: the base of the loading,
// badge and tap-highlight views. The box is `contentSize` when that is set; otherwise the
// view's size less room for the shadow's offset on each side.
#include <optional>

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/ui/View.h"

namespace ombrix {

class PRoundedCornerView : public platform::View {
 public:
  PRoundedCornerView();
  explicit PRoundedCornerView(const platform::Rect& frame);
  ~PRoundedCornerView() override;
  const char* className() const override { return "PRoundedCornerView"; }

  const std::optional<platform::Color>& borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<platform::Color> color) { borderColor_ = std::move(color); }
  const std::optional<platform::Color>& fillColor() const { return fillColor_; }
  void setFillColor(std::optional<platform::Color> color) { fillColor_ = std::move(color); }
  const std::optional<platform::Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<platform::Color> color) { shadowColor_ = std::move(color); }
  float radius() const { return radius_; }
  void setRadius(float radius) { radius_ = radius; }
  float borderSize() const { return borderSize_; }
  void setBorderSize(float size) { borderSize_ = size; }
  float shadowBlur() const { return shadowBlur_; }
  void setShadowBlur(float blur) { shadowBlur_ = blur; }
  platform::Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(platform::Size offset) { shadowOffset_ = offset; }
  platform::Size contentSize() const { return contentSize_; }
  void setContentSize(platform::Size size) { contentSize_ = size; }
  // Kept for the views built on this one; drawing does not read it.
  bool shadow() const { return shadow_; }
  void setShadow(bool shadow) { shadow_ = shadow; }

  // Where the box goes in the view's own coordinates, rounded up.
  platform::Rect boxRect() const;

  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

 private:
  std::optional<platform::Color> borderColor_, fillColor_, shadowColor_;
  float radius_ = 0, borderSize_ = 0, shadowBlur_ = 0;
  platform::Size shadowOffset_, contentSize_;
  bool shadow_ = false;
};

}  // namespace ombrix
