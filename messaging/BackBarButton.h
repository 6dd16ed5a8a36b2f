#pragma once
// The back button of the messenger's pushed screens (chat window, room occupants): while the
// controller sits on a navigation stack above another, its left bar item is a back button
// titled with the controller below (Helvetica-Bold 12, left-aligned, its measured width, 26
// high) that runs `before` (may be empty) and pops back to that controller. Main thread.
#include <functional>

#include "platform/ui/ViewController.h"

namespace ombrix {

void setBackBarButton(platform::ViewController& controller, std::function<void()> before = {});

}  // namespace ombrix
