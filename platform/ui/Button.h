/*
 * A control that keeps its titles, colours and images in one map keyed by state mask, so the same
 * button can look different when highlighted, disabled or selected. Control's setters change a
 * flag and then call stateDidChange, which is overridden here; the current... getters pass state()
 * to the per-state getters. Geometry is split into virtual steps: the bounds give a background
 * rect and a content rect, and the content rect gives the title and image rects, so a subclass can
 * move one part alone.
 */
#pragma once
// Buttons: a title, an image and a background image for each control state (a state without
// its own value shows the normal state's), a title label and an image view laid out within the
// content edge insets, and the button types of the platform.
#include <map>
#include <memory>
#include <optional>

#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Control.h"

namespace platform {

// Forward declarations are enough because the header only holds shared pointers and references to
// these types. Code that calls into the label or image view must include their headers itself.
class Label;
class ImageView;

enum class ButtonType : int32_t {
  Custom = 0,
  RoundedRect = 1,
  DetailDisclosure = 2,
  InfoLight = 3,
  InfoDark = 4,
  ContactAdd = 5,
};

class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::Custom);
  Button(ButtonType type, const Rect& frame);
  // Shared ownership matters beyond convenience: Control's touch handlers lock weak_from_this() to
  // stay alive while actions run, and that gives an empty pointer for a button no shared_ptr owns.
  static std::shared_ptr<Button> create(ButtonType type = ButtonType::Custom) {
    return std::make_shared<Button>(type);
  }
  const char* className() const override { return "Button"; }

  ButtonType buttonType() const { return type_; }

  // Per state. The getters fall back to the normal state's value.
  void setTitle(const String& title, uint32_t state = ControlState::Normal);
  String title(uint32_t state = ControlState::Normal) const;
  void setTitleColor(std::optional<Color> color, uint32_t state = ControlState::Normal);
  std::optional<Color> titleColor(uint32_t state = ControlState::Normal) const;
  void setTitleShadowColor(std::optional<Color> color, uint32_t state = ControlState::Normal);
  std::optional<Color> titleShadowColor(uint32_t state = ControlState::Normal) const;
  void setImage(ImagePtr image, uint32_t state = ControlState::Normal);
  ImagePtr image(uint32_t state = ControlState::Normal) const;
  void setBackgroundImage(ImagePtr image, uint32_t state = ControlState::Normal);
  ImagePtr backgroundImage(uint32_t state = ControlState::Normal) const;

  // For the current state.
  String currentTitle() const { return title(state()); }
  std::optional<Color> currentTitleColor() const { return titleColor(state()); }
  ImagePtr currentImage() const { return image(state()); }
  ImagePtr currentBackgroundImage() const { return backgroundImage(state()); }

  // Dereferenced without a check, so titleLabel_ must be set for as long as the button is in use.
  // The shared getter below returns a reference to the member; copy the pointer to keep the label
  // beyond the button's life.
  Label& titleLabel() const { return *titleLabel_; }
  const std::shared_ptr<Label>& sharedTitleLabel() const { return titleLabel_; }
  ImageView& imageView() const { return *imageView_; }
  const std::shared_ptr<ImageView>& sharedImageView() const { return imageView_; }
  // The title label's font.
  const FontPtr& font() const;
  void setFont(FontPtr font);

  EdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
  void setContentEdgeInsets(EdgeInsets insets);
  EdgeInsets titleEdgeInsets() const { return titleEdgeInsets_; }
  void setTitleEdgeInsets(EdgeInsets insets);
  EdgeInsets imageEdgeInsets() const { return imageEdgeInsets_; }
  void setImageEdgeInsets(EdgeInsets insets);

  bool showsTouchWhenHighlighted() const { return showsTouchWhenHighlighted_; }
  // This setter and the three flag setters after it only store the value and request no redraw or
  // layout.
  void setShowsTouchWhenHighlighted(bool shows) { showsTouchWhenHighlighted_ = shows; }
  bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool adjusts) { adjustsImageWhenHighlighted_ = adjusts; }
  bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
  void setAdjustsImageWhenDisabled(bool adjusts) { adjustsImageWhenDisabled_ = adjusts; }
  bool reversesTitleShadowWhenHighlighted() const { return reversesTitleShadow_; }
  void setReversesTitleShadowWhenHighlighted(bool reverses) { reversesTitleShadow_ = reverses; }

  // By default the background covers the whole bounds, untouched by the content insets.
  virtual Rect backgroundRectForBounds(const Rect& bounds) const { return bounds; }
  virtual Rect contentRectForBounds(const Rect& bounds) const;
  virtual Rect titleRectForContentRect(const Rect& contentRect) const;
  virtual Rect imageRectForContentRect(const Rect& contentRect) const;

  // Title and image side by side with the content insets; at least the background image.
  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 protected:
  // Control calls this after the flag is stored and only when it really changed, so state()
  // already returns the new mask here.
  void stateDidChange() override;

 private:
  // The optionals keep "not set" apart from a set value: an empty title is still a title. One
  // entry can hold a title and leave the rest unset.
  struct PerState {
    std::optional<String> title;
    std::optional<Color> titleColor, titleShadowColor;
    ImagePtr image, background;
  };
  const PerState* find(uint32_t state) const;
  // The result type is whatever get returns for a temporary PerState, so get must accept one, by
  // value or by const reference.
  template <class F>
  auto lookup(uint32_t state, F get) const -> decltype(get(PerState{}));
  void refreshContent();

  ButtonType type_;
  // Keyed by the whole mask: highlighted and selected together is 1 | 4 = 5, a different key from
  // 1 or 4.
  std::map<uint32_t, PerState> states_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  EdgeInsets contentEdgeInsets_, titleEdgeInsets_, imageEdgeInsets_;
  bool showsTouchWhenHighlighted_ = false;
  bool adjustsImageWhenHighlighted_ = true;
  bool adjustsImageWhenDisabled_ = true;
  bool reversesTitleShadow_ = false;
};

using ButtonPtr = std::shared_ptr<Button>;

}  // namespace platform
