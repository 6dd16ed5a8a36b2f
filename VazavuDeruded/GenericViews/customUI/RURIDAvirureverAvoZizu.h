#pragma once
// The title bar of the offer SDK's screens: a view holding a platform navigation bar with one
// navigation item (the title) and up to two bordered bar buttons, left and right. Screens make
// it, give it a left button (as a rule "Back") and sometimes a right one, wire each to an
// action, and add the view to their own view, which then owns it.
//
// The bar buttons are made once, by the first set…WithTitle call, and only retitled after
// that; their action stays. An action set before its button exists is dropped. Items set with
// setNavBarLeftBtn / setNavBarRightBtn are shown without being kept: the made buttons stay the
// ones the other calls address. An action is held by its bar button; its target is not owned,
// so a screen whose action reaches it outlives its bar (it owns the bar's view).
// Threads: main thread, like every view.
#include <cstdint>
#include <memory>

#include "platform/foundation/String.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class RURIDAvirureverAvoZizu : public platform::View {
 public:
  static constexpr float kBarHeight = 44;
  static constexpr float kPortraitWidth = 320, kLandscapeWidth = 480;
  // Flexible width and bottom margin.
  static constexpr uint32_t kAutoresizing = 34;

  using platform::View::View;  // initWithFrame: no bar yet
  const char* className() const override { return "RURIDAvirureverAvoZizu"; }

  // Orientation-aware: 480 wide when the application counts as landscape and the host enabled
  // orientation, else 320; the bar overhangs one point on each side.
  static std::shared_ptr<RURIDAvirureverAvoZizu> initWithTitle(const platform::String& title,
                                                               int32_t y);
  // Always (0, y, 320, 44) with a 322-wide bar at x -1.
  static std::shared_ptr<RURIDAvirureverAvoZizu> initBasicWithTitle(const platform::String& title,
                                                                    int32_t y);

  void objectsFramePerOrientation();

  void setNavBarLeftBtnWithTitle(const platform::String& title);
  void setNavBarRightBtnWithTitle(const platform::String& title);
  void updateLeftNavBarBtnWithTitle(const platform::String& title);
  void updateRightNavBarBtnWithTitle(const platform::String& title);
  // The control events are ignored (a bar button fires on a tap); callers pass 64.
  void addLeftButtonTarget(const void* target, platform::BarButtonItem::Action action,
                           uint32_t controlEvents);
  void addRightButtonTarget(const void* target, platform::BarButtonItem::Action action,
                            uint32_t controlEvents);
  void setNavBarLeftBtn(std::shared_ptr<platform::BarButtonItem> item);
  void setNavBarRightBtn(std::shared_ptr<platform::BarButtonItem> item);

  const std::shared_ptr<platform::NavigationBar>& navBar() const { return navBar_; }
  const std::shared_ptr<platform::NavigationItem>& navBarTitle() const { return navBarTitle_; }
  const std::shared_ptr<platform::BarButtonItem>& navBarLeftBtn() const { return navBarLeftBtn_; }
  const std::shared_ptr<platform::BarButtonItem>& navBarRightBtn() const { return navBarRightBtn_; }

  // A layout trial no screen uses: the left button on the bar's first item, and a second bar
  // titled "chawal" at (0, 200) in the superview.
  void chawal();

 private:
  enum class Side { kLeft, kRight };
  void setSideButtonWithTitle(Side side, const platform::String& title);
  void updateSideButtonWithTitle(Side side, const platform::String& title);
  void showSideItem(Side side, std::shared_ptr<platform::BarButtonItem> item);
  static std::shared_ptr<RURIDAvirureverAvoZizu> make(const platform::String& title, int32_t y,
                                                      bool followOrientation);

  std::shared_ptr<platform::NavigationBar> navBar_;
  std::shared_ptr<platform::NavigationItem> navBarTitle_;
  std::shared_ptr<platform::BarButtonItem> navBarLeftBtn_, navBarRightBtn_;
};

}  // namespace ombrix
