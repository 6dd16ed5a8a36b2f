#pragma once
// The window's root: holds the tab bar's controller (its content controller) and, while a game
// plays full screen, the game's view above it, and decides which orientations the whole
// interface may take (MainScreenController switches it for the full-screen game layout).
// Main thread.
#include <cstdint>
#include <memory>

#include "platform/ui/ViewController.h"

namespace ombrix {

class PViewController : public platform::ViewController {
 public:
  // allowArbitraryOrientation: portrait only (0, 1 and anything else) or landscape only.
  enum : int32_t {
    kOrientationPortrait = 0,
    kOrientationPortraitToo = 1,
    kOrientationLandscape = 2
  };

  const char* className() const override { return "PViewController"; }
  const std::shared_ptr<platform::ViewController>& contentController() const {
    return contentController_;
  }
  void setContentController(std::shared_ptr<platform::ViewController> controller) {
    contentController_ = std::move(controller);
  }
  int32_t allowArbitraryOrientation() const { return allowArbitraryOrientation_; }
  void setAllowArbitraryOrientation(int32_t allow) { allowArbitraryOrientation_ = allow; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) override;
  // Memory warnings do nothing.
  void didReceiveMemoryWarning() override {}

  // Saves the view's frame (the argument is not used); restoreFrame gives it back.
  void updateFrame(const platform::Rect& ignored);
  void restoreFrame();

 private:
  std::shared_ptr<platform::ViewController> contentController_;
  int32_t allowArbitraryOrientation_ = kOrientationPortrait;
  platform::Rect oldFrame_;
};

}  // namespace ombrix
