#pragma once
// The "Menu" button at the lower left of the ad's page, which opens the ad's action sheet. It
// shows `timerValue` seconds after the ad appears (0: at once; less than 0: never), and never
// in browser mode. It is the ad's own frame, not its content: a tap on it asks for no link.
//
// Threads: the main thread. Ownership: a member of the content controller, which it never
// outlives and reaches only through Owner; its button lives in the controller's view from
// place() on.
#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace ombrix {

class HCMenuButton {
 public:
  // What the button reaches of the content controller.
  class Owner {
   public:
    virtual ~Owner() = default;
    virtual bool isBrowserMode() const = 0;
    // Where the button goes (the controller's turned view); null before it is loaded.
    virtual platform::View* transformationView() const = 0;
    // The ad's action sheet, the button hidden.
    virtual void displayActionSheet() = 0;
  };

  explicit HCMenuButton(Owner& owner);
  ~HCMenuButton();
  HCMenuButton(const HCMenuButton&) = delete;
  HCMenuButton& operator=(const HCMenuButton&) = delete;

  // Made anew at the lower left of the controller's view, hidden or not as before; none in
  // browser mode.
  void place();
  void show();
  // Hidden, and its appearance called off.
  void hide();
  // Shown once `timerValue` seconds have passed (at once for 0, hidden for less than 0).
  void scheduleAppearance();
  void cancelAppearance();

  double timerValue() const { return timerValue_; }
  void setTimerValue(double seconds) { timerValue_ = seconds; }
  const std::shared_ptr<platform::Button>& view() const { return button_; }

 private:
  Owner& owner_;
  platform::RunLoop* loop_;
  std::shared_ptr<platform::Button> button_;
  double timerValue_ = 10;
  platform::RunLoop::TimerId timer_ = 0;
  friend struct platform::WeakAccess;
  platform::WeakFactory<HCMenuButton> weakFactory_{this};  // last: its timer's guard
};

}  // namespace ombrix
