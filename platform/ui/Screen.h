#pragma once
// The device's one screen: 320 x 480 points at scale 1, a status bar 20 points high.
#include "platform/gfx/Geometry.h"

namespace platform {

class Screen {
 public:
  static Screen& mainScreen();

  static constexpr float kWidth = 320, kHeight = 480, kStatusBarHeight = 20;

  Rect bounds() const { return Rect(0, 0, kWidth, kHeight); }
  // The screen less the status bar while it shows, in the screen's (portrait) coordinates:
  // (0, 20, 320, 460) in portrait.
  Rect applicationFrame() const;
  float scale() const { return 1; }
};

}  // namespace platform
