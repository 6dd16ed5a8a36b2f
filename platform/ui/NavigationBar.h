#pragma once
// The navigation bar: a stack of navigation items, the top one shown as a centred title (or
// title view) with its left and right bar button items; below the root, a back button (left)
// that asks the owner to go back. Bar button items are plain state with an action.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gfx/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace platform {

class Button;
class Control;
class Label;

enum class BarButtonItemStyle : int32_t { Plain = 0, Bordered = 1, Done = 2 };
enum class BarStyle : int32_t { Default = 0, Black = 1, BlackTranslucent = 2 };
// The platform's own bar items (titled with their names here).
enum class BarButtonSystemItem : int32_t {
  Done = 0,
  Cancel = 1,
  Edit = 2,
  Save = 3,
  Add = 4,
  FlexibleSpace = 5,
  FixedSpace = 6,
  Compose = 7,
  Reply = 8,
  Action = 9,
  Organize = 10,
  Bookmarks = 11,
  Search = 12,
  Refresh = 13,
  Stop = 14,
  Camera = 15,
  Trash = 16,
  Play = 17,
  Pause = 18,
  Rewind = 19,
  FastForward = 20,
};

class BarButtonItem {
 public:
  using Action = std::function<void(BarButtonItem& sender)>;

  BarButtonItem() = default;
  static std::shared_ptr<BarButtonItem> create(const String& title, BarButtonItemStyle style,
                                               Action action);
  static std::shared_ptr<BarButtonItem> createWithImage(ImagePtr image, BarButtonItemStyle style,
                                                        Action action);
  // The view stands in the bar; taps go to the view itself.
  static std::shared_ptr<BarButtonItem> createWithCustomView(std::shared_ptr<View> view);
  static std::shared_ptr<BarButtonItem> createWithSystemItem(BarButtonSystemItem systemItem,
                                                             Action action);

  const String& title() const { return title_; }
  void setTitle(String title) { title_ = std::move(title); }
  const ImagePtr& image() const { return image_; }
  void setImage(ImagePtr image) { image_ = std::move(image); }
  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle style) { style_ = style; }
  const std::shared_ptr<View>& customView() const { return customView_; }
  // None for items made with a title, an image or a view.
  std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
  void setCustomView(std::shared_ptr<View> view) { customView_ = std::move(view); }
  float width() const { return width_; }
  void setWidth(float width) { width_ = width; }
  bool isEnabled() const { return enabled_; }
  // The buttons shown for the item follow.
  void setEnabled(bool enabled);
  // A bar shows the item as this button, which follows the item's enabled state from now on.
  void addButton(const std::shared_ptr<Control>& button);
  int32_t tag() const { return tag_; }
  void setTag(int32_t tag) { tag_ = tag; }
  void setAction(Action action) { action_ = std::move(action); }
  bool hasAction() const { return static_cast<bool>(action_); }
  // What a tap on the item does: runs the action when enabled.
  void sendAction();

 private:
  String title_;
  ImagePtr image_;
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  std::shared_ptr<View> customView_;
  std::optional<BarButtonSystemItem> systemItem_;
  float width_ = 0;
  bool enabled_ = true;
  int32_t tag_ = 0;
  Action action_;
  std::vector<std::weak_ptr<Control>> buttons_;  // not owned
};

// The view that stands for an item in a bar: its custom view, or a button that sends the
// item's action; null for the fixed and flexible spaces, which only take room.
std::shared_ptr<View> makeBarButtonItemView(const std::shared_ptr<BarButtonItem>& item);

// The bars' face: the base colour with a lighter upper half and a dark rule along the edge
// that meets the content (the bottom of a navigation bar, the top of a toolbar).
Color defaultBarTint();
void drawBarBackground(GraphicsContext& context, const Rect& bounds, const Color& base,
                       bool ruleAtBottom);

class NavigationBar : public View {
 public:
  static constexpr float kHeight = 44;

  NavigationBar();
  explicit NavigationBar(const Rect& frame);
  const char* className() const override { return "NavigationBar"; }

  // No tint: the platform's own blue-grey.
  const std::optional<Color>& tintColor() const { return tintColor_; }
  void setTintColor(std::optional<Color> color);
  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle style);
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent) { translucent_ = translucent; }

  const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
  void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated = false);
  std::shared_ptr<NavigationItem> popNavigationItemAnimated(bool animated = false);
  NavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back().get(); }
  NavigationItem* backItem() const {
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2].get();
  }

  // What the back button does (the navigation controller pops).
  void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }
  // The views that show the top item now, for tests: null when absent.
  Label* titleLabel() const { return titleLabel_.get(); }
  View* leftItemView() const { return leftView_.get(); }
  View* rightItemView() const { return rightView_.get(); }
  Button* backButton() const { return backButton_.get(); }
  // The back button's title: the back item's back bar button title, else its title, else "Back".
  String backButtonTitle() const;

  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  void rebuild();

  std::optional<Color> tintColor_;
  BarStyle barStyle_ = BarStyle::Default;
  bool translucent_ = false;
  std::vector<std::shared_ptr<NavigationItem>> items_;
  std::function<void()> backAction_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<View> titleView_, leftView_, rightView_;
  std::shared_ptr<Button> backButton_;
};

}  // namespace platform
