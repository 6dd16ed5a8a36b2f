#pragma once
// The small views that the HTML-subset view places for links, image links, check boxes,
// radio buttons and horizontal rules: each draws itself and handles its own touches. Links,
// image links and radio buttons report a tap through an action that gets the view itself; the
// action holds no strong reference to its target (bind it through a weak pointer). Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ombrix {

// The colour of link text and of an underline without a text colour: #de8006.
inline constexpr uint32_t kHtmlLinkColor = 0xde8006;
// The outline of an image link: #ff5d25.
inline constexpr uint32_t kHtmlImageLinkOutlineColor = 0xff5d25;

// An image of the application's resources by its file name ("checkbox1.png"; the ".png" may
// be left out). Null for a missing file and for a name that is not a plain file name (one
// that holds "/", "\" or NUL), so a name that came with a page cannot reach other folders.
platform::ImagePtr htmlImageNamed(platform::StringView fileName);

class PLinkView : public platform::Label {
 public:
  using Action = std::function<void(PLinkView& sender)>;

  // Touches on, underline on.
  explicit PLinkView(const platform::Rect& frame, Action action = {});
  const char* className() const override { return "PLinkView"; }

  void setTarget(Action action) { action_ = std::move(action); }
  bool drawUnderline() const { return drawUnderline_; }
  void setDrawUnderline(bool draw);
  const platform::Value& data() const { return data_; }
  void setData(platform::Value data) { data_ = std::move(data); }

  // Strictly inside the bounds: 0 < x < width and 0 < y < height.
  platform::View* hitTest(platform::Point point, const platform::Event* event) override;
  // Performs the action, then passes the touch on as a label does.
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
  // The underline (2 points, in the text colour, on the rectangle's bottom line cut to a
  // whole point, 1 point in from each side), then the text.
  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

 private:
  Action action_;
  bool drawUnderline_ = true;
  platform::Value data_;
};

class PImageLinkView : public platform::View {
 public:
  using Action = std::function<void(PImageLinkView& sender)>;

  // Touches on, clear background, an image view inset by 2 on every side.
  PImageLinkView();
  const char* className() const override { return "PImageLinkView"; }

  void setFrame(const platform::Rect& frame) override;
  const platform::ImagePtr& image() const { return imageView_->image(); }
  void setImage(platform::ImagePtr image) { imageView_->setImage(std::move(image)); }
  platform::ImageView& imageView() const { return *imageView_; }
  void setTarget(Action action) { action_ = std::move(action); }

  // Anywhere in the bounds hits this view, also over the image.
  platform::View* hitTest(platform::Point point, const platform::Event* event) override;
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
  // A 3-point outline in #ff5d25 over the rectangle.
  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

  static constexpr float kImageInset = 2;
  static constexpr float kOutlineWidth = 3;

 private:
  std::shared_ptr<platform::ImageView> imageView_;
  Action action_;
};

class PCheckboxView : public platform::ImageView {
 public:
  // Unchecked ("checkbox1.png"), touches on.
  PCheckboxView();
  const char* className() const override { return "PCheckboxView"; }

  bool checked() const { return checked_; }
  // "checkbox2.png" when checked, else "checkbox1.png".
  void setChecked(bool checked);

  platform::View* hitTest(platform::Point point, const platform::Event* event) override;
  // Each tap toggles.
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;

 private:
  bool checked_ = false;
};

class PRadioButtonView : public platform::ImageView {
 public:
  using Action = std::function<void(PRadioButtonView& sender)>;

  // Not selected ("radiobutton1.png"), touches on.
  PRadioButtonView();
  const char* className() const override { return "PRadioButtonView"; }

  bool selected() const { return selected_; }
  // "radiobutton2.png" when selected, else "radiobutton1.png".
  void setSelected(bool selected);
  const platform::String& group() const { return group_; }
  void setGroup(const platform::String& group) { group_ = group; }
  void setTarget(Action action) { action_ = std::move(action); }

  platform::View* hitTest(platform::Point point, const platform::Event* event) override;
  // Selects itself (a tap never deselects), then performs the action.
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;

 private:
  bool selected_ = false;
  platform::String group_;
  Action action_;
};

class PHrView : public platform::View {
 public:
  PHrView() = default;
  explicit PHrView(const platform::Rect& frame) : View(frame) {}
  const char* className() const override { return "PHrView"; }

  const std::optional<platform::Color>& color() const { return color_; }
  void setColor(std::optional<platform::Color> color);
  int32_t weight() const { return weight_; }
  void setWeight(int32_t weight);
  int32_t margin() const { return margin_; }
  void setMargin(int32_t margin);

  // Nothing without a colour; else, not anti-aliased, a line `weight` wide in the colour at
  // y0 = trunc(y + (h - weight) / 2), from x + margin to x + w - 2 x margin.
  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

 private:
  std::optional<platform::Color> color_;
  int32_t weight_ = 0;
  int32_t margin_ = 0;
};

}  // namespace ombrix
