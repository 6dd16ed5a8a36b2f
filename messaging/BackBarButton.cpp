/*
 * Builds a custom back button from the controller stack and installs it as the left bar item.
 */
#include "messaging/BackBarButton.h"

#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/WidgetFunctions.h"

namespace ombrix {

void setBackBarButton(platform::ViewController& controller, std::function<void()> before) {
  platform::NavigationController* nav = controller.navigationController();
  // With fewer than two controllers there is nothing to return to, and stack[size - 2] would run
  // out of range.
  if (!nav || nav->viewControllers().size() < 2) return;
  const auto& stack = nav->viewControllers();
  const std::shared_ptr<platform::ViewController>& below = stack[stack.size() - 2];
  platform::ButtonPtr back = OmbrixWidget::newBarBackButton();
  back->setTitle(below->title());
  back->titleLabel().setFont(platform::Font::boldSystemFont(12));
  back->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Left);
  const platform::Size size = widgetGetButtonSize(*back, 320);
  back->setFrame({0, 0, size.width, 26});
  // The target is held weakly, so the button does not keep the controller below alive. If it is
  // gone at the tap, neither before nor the pop runs.
  back->addAction(
      platform::whileAlive(&controller,
                           [self = &controller, to = std::weak_ptr(below),
                            before = std::move(before)](platform::Control&) {
                             auto target = to.lock();
                             if (!target) return;
                             if (before) before();
                             // The navigation controller is looked up again at the tap, after
                             // before has run, as it may differ from the one seen at setup.
                             if (platform::NavigationController* n = self->navigationController())
                               n->popToViewController(target.get(), true);
                           }),
      platform::ControlEvents::TouchUpInside);
  controller.navigationItem().setLeftBarButtonItem(
      platform::BarButtonItem::createWithCustomView(back));
}

}  // namespace ombrix
