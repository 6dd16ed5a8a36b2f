/*
 * Returns the messenger's navigation stack to its root without starting a pop while another screen
 * change is running. The will-show and did-show callbacks raise and lower a flag that popToRoot
 * reads, all on the main thread.
 */
#include "messaging/MessengerNavigation.h"

#include "messaging/IMController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

void MessengerNavigation::popToRoot() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The retry goes through this same check, so the pop is put off by kRetryDelay again and again
  // until did-show clears the flag.
  if (inTransition_) {
    // The messenger's lifetime bounds its members'.
    platform::RunLoop::main().addTimer(kRetryDelay,
                                       platform::whileAlive(&owner_, [this] { popToRoot(); }));
    return;
  }
  // Without a navigation controller the request is dropped, not retried.
  if (platform::NavigationController* nav = owner_.navigationController())
    nav->popToRootViewControllerAnimated(true);
}

void MessengerNavigation::navigationControllerWillShowViewController(
    platform::NavigationController&, platform::ViewController&, bool) {
  OMBRIX_CHECK_MAIN_THREAD();
  inTransition_ = true;
}

void MessengerNavigation::navigationControllerDidShowViewController(platform::NavigationController&,
                                                                    platform::ViewController&,
                                                                    bool) {
  OMBRIX_CHECK_MAIN_THREAD();
  inTransition_ = false;
}

}  // namespace ombrix
