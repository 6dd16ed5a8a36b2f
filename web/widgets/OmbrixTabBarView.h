#pragma once
// A strip of equal-width text tabs with a rounded, highlighted active tab, as the chat-group
// member screen uses to switch pages. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"

namespace ombrix {

class OmbrixTabBarView;

// One tab: its title, drawn in the active or inactive look.
class OmbrixTabContentView : public platform::Control {
 public:
  static constexpr uint32_t kActiveBackgroundRGB = 0xefede7;
  static constexpr uint32_t kActiveTextRGB = 0x5a4d42;
  static constexpr uint32_t kActiveLineRGB = 0x8fb400;
  static constexpr uint32_t kInactiveTextRGB = 0xffffff;
  static constexpr int32_t kFontStyleId = 11;
  static constexpr float kCornerRadius = 10;
  static constexpr float kLineWidth = 3;
  static constexpr float kLineGap = 5;

  OmbrixTabContentView(const platform::Rect& frame, platform::String title, bool active);
  const char* className() const override { return "OmbrixTabContentView"; }

  const platform::String& title() const { return title_; }
  void setTitle(platform::String title);
  bool isActive() const { return active_; }
  // Redraws when the value changes.
  void setActive(bool active);
  const platform::FontPtr& font() const { return font_; }

  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

 private:
  platform::String title_;
  bool active_;
  platform::Color activeBackgroundColor_, activeTextColor_, activeLineColor_, inactiveTextColor_;
  platform::FontPtr font_;
};

class OmbrixTabBarViewDelegate {
 public:
  virtual ~OmbrixTabBarViewDelegate() = default;
  virtual void tabSelectedOldIndex(OmbrixTabBarView& tabBar, int32_t oldIndex) = 0;
};

class OmbrixTabBarView : public platform::View {
 public:
  // One tab per title, each ⌈width / count⌉ wide, the first one active.
  static std::shared_ptr<OmbrixTabBarView> create(const platform::Rect& frame,
                                                  const std::vector<platform::String>& tabs);
  explicit OmbrixTabBarView(const platform::Rect& frame);
  const char* className() const override { return "OmbrixTabBarView"; }

  // The tab's action: nothing for the active tab; otherwise it becomes the active one and the
  // delegate hears the previous index.
  void tabSelected(OmbrixTabContentView& tab);

  int32_t activeIndex() const { return activeIndex_; }
  // Not owned: the delegate clears itself before it goes.
  OmbrixTabBarViewDelegate* delegate() const { return delegate_; }
  void setDelegate(OmbrixTabBarViewDelegate* delegate) { delegate_ = delegate; }

  const std::vector<std::shared_ptr<OmbrixTabContentView>>& tabViews() const { return tabs_; }
  platform::ImageView& backgroundImageView() const { return *backgroundView_; }

 private:
  void addTabs(const std::vector<platform::String>& titles);

  std::shared_ptr<platform::ImageView> backgroundView_;
  std::vector<std::shared_ptr<OmbrixTabContentView>> tabs_;
  int32_t activeIndex_ = 0;
  OmbrixTabBarViewDelegate* delegate_ = nullptr;
};

}  // namespace ombrix
