#pragma once
// The messenger's navigation controller's delegate: it follows the transitions the controller
// runs, so that going back to the messenger's list waits for the one under way (a pop in the
// middle of a push is lost), trying again every kRetryDelay.
//
// Main thread. A member of the messenger (IMController), which it never outlives; whoever
// builds the messenger's navigation controller makes this its delegate.
#include "platform/ui/NavigationController.h"

namespace ombrix {

class IMController;

class MessengerNavigation final : public platform::NavigationControllerDelegate {
 public:
  static constexpr double kRetryDelay = 0.1;

  explicit MessengerNavigation(IMController& owner) : owner_(owner) {}
  MessengerNavigation(const MessengerNavigation&) = delete;
  MessengerNavigation& operator=(const MessengerNavigation&) = delete;

  // Back to the list, once no transition runs.
  void popToRoot();
  bool inTransition() const { return inTransition_; }

  void navigationControllerWillShowViewController(platform::NavigationController& nav,
                                                  platform::ViewController& controller,
                                                  bool animated) override;
  void navigationControllerDidShowViewController(platform::NavigationController& nav,
                                                 platform::ViewController& controller,
                                                 bool animated) override;

 private:
  IMController& owner_;
  bool inTransition_ = false;
};

}  // namespace ombrix
