/*
 * Keeps one small button over the ad's view and decides when it is seen. scheduleAppearance()
 * shows it, hides it or starts a run-loop timer that ends in show(); show() goes through place(),
 * which builds a fresh button each time. hide() and the destructor both call off the timer.
 */
#include "halcyon/HCMenuButton.h"

namespace ombrix {

HCMenuButton::HCMenuButton(Owner& owner) : owner_(owner), loop_(&platform::RunLoop::current()) {}

HCMenuButton::~HCMenuButton() {
  cancelAppearance();
}

void HCMenuButton::cancelAppearance() {
  if (timer_) loop_->cancelTimer(timer_);
  timer_ = 0;
}

void HCMenuButton::place() {
  // Read before the old button goes, so a rebuild keeps a hidden button hidden.
  const bool wasHidden = button_ && button_->isHidden();
  if (button_) button_->removeFromSuperview();
  button_.reset();
  if (owner_.isBrowserMode()) return;
  platform::View* container = owner_.transformationView();
  const float height = container->bounds().size.height;
  // In a view 460 high the button spans y 428 to 452, 8 clear of the bottom.
  button_ = std::make_shared<platform::Button>(platform::ButtonType::RoundedRect,
                                               platform::Rect(8, height - 32, 64, 24));
  button_->setTitle(u"Menu");
  // The ad's own frame, not its content: a tap on it asks for no link.
  button_->setOpensNoLinks(true);
  button_->addAction([this](platform::Control&) { owner_.displayActionSheet(); },
                     platform::ControlEvents::TouchUpInside);
  button_->setHidden(wasHidden);
  container->addSubview(button_);
}

void HCMenuButton::show() {
  place();
  if (!button_) return;
  button_->setHidden(false);
  button_->setEnabled(true);
}

void HCMenuButton::hide() {
  // A timer left running would bring the button back.
  cancelAppearance();
  if (!button_) return;
  button_->setHidden(true);
  button_->setEnabled(false);
}

void HCMenuButton::scheduleAppearance() {
  if (timerValue_ > 0) {
    cancelAppearance();
    timer_ = loop_->addTimer(timerValue_, platform::whileAlive(this, [this] {
                               // This timer is spent, so its id is dropped before anything can try
                               // to cancel it.
                               timer_ = 0;
                               show();
                             }));
  } else if (timerValue_ == 0) {
    show();
  } else {
    hide();
  }
}

}  // namespace ombrix
