#pragma once
// A row of sub-tab buttons for a list's header: one button per title in a horizontal scroll
// view, the selected one disabled (its look is the disabled state's), with marks at both ends
// that show there is more to scroll to. The offer walls' lists build theirs with it; what
// differs between them is the style.
//
// Layout: the header and the row are 320 x 40; buttons at (x, 5, title width + 20, 30), x from
// 10 advancing by the width + 5; content width the last x + 10; marks 30 wide at x 0 and 290.
// Threads: main thread.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

namespace platform {

struct TabStripStyle {
  FontPtr font;
  ImagePtr selectedBackground;  // stretched with the caps below
  int leftCap = 14;
  int topCap = 0;
  Color titleColor = Color::black();
  Color selectedTitleColor = Color::white();
  std::optional<Color> titleShadowColor;
  std::optional<Color> selectedTitleShadowColor;
  Size titleShadowOffset{0, 1};
  std::optional<Color> rowBackground;
  ImagePtr leftMark;
  ImagePtr rightMark;
};

class TabStrip : public ScrollViewDelegate {
 public:
  // The buttons call `onTap` with themselves.
  TabStrip(const std::vector<String>& titles, size_t selectedIndex, const TabStripStyle& style,
           std::function<void(Button&)> onTap);
  ~TabStrip() override;
  TabStrip(const TabStrip&) = delete;
  TabStrip& operator=(const TabStrip&) = delete;

  const std::shared_ptr<View>& header() const { return header_; }
  ScrollView& tabsContainer() const { return *tabsContainer_; }
  const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
  Button* selectedButton() const { return selected_.get(); }
  ImageView& leftScrollOverlay() const { return *leftMark_; }
  ImageView& rightScrollOverlay() const { return *rightMark_; }

  // Enables the old selected button and disables (selects) this one.
  void select(Button& button);
  // Hides each mark when the row is scrolled to its end.
  void scrollViewDidScroll(ScrollView& scrollView) override;

 private:
  std::shared_ptr<View> header_;
  std::shared_ptr<ScrollView> tabsContainer_;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::shared_ptr<Button> selected_;
  std::shared_ptr<ImageView> leftMark_;
  std::shared_ptr<ImageView> rightMark_;
};

}  // namespace platform
