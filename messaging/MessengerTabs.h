#pragma once
// What the messenger asks of the application's other tabs: switching to one, the home tab's
// page opening an address, and a page screen of its own for an address. `app/` implements it
// and hands it to the messenger with IMController::setTabs, taking it back before it goes.
// Main thread.
#include <cstdint>

#include "platform/foundation/String.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class MessengerTabs {
 public:
  virtual ~MessengerTabs() = default;
  // Selects the main tab, with the main screen's animation.
  virtual void switchTab(int32_t tab) = 0;
  // The home tab's page opens the address (a user's home).
  virtual void openHome(const platform::String& url) = 0;
  // A new page screen that opens the address, to push; null when there is none.
  virtual platform::ViewControllerPtr newPageController(const platform::String& url) = 0;
};

}  // namespace ombrix
