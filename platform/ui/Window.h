#pragma once
// The window at the root of a view tree, the first responder of that tree, and the delivery
// of touches: a touch goes to the view the window's hit test finds where it begins, and every
// later phase of it goes to that same view. A touch released where it began (within
// Touch::kTapSlop) is a tap of that view (Application::noteTap).
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace platform {

class ViewController;

class Window : public View {
 public:
  Window();
  explicit Window(const Rect& frame);
  ~Window() override;
  const char* className() const override { return "Window"; }

  // Shows the window and makes it the application's key window.
  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  float windowLevel() const { return windowLevel_; }
  void setWindowLevel(float level) { windowLevel_ = level; }

  // The root controller's view fills the window (less the status bar while it shows).
  const std::shared_ptr<ViewController>& rootViewController() const { return rootViewController_; }
  void setRootViewController(std::shared_ptr<ViewController> controller);

  View* firstResponder() const { return firstResponder_; }

  // Delivers the touches of the event: each to the view its touch began in.
  void sendEvent(const Event& event);

  // Touches for tests, in window coordinates. touchDown hit-tests the point; the touch's
  // view is null (and nothing is delivered) when nothing there takes touches.
  std::shared_ptr<Touch> touchDown(Point point, int32_t tapCount = 1);
  void touchMove(const std::shared_ptr<Touch>& touch, Point point);
  void touchUp(const std::shared_ptr<Touch>& touch, Point point);
  void touchCancel(const std::shared_ptr<Touch>& touch);
  // A whole tap at the point; returns the view that received it (or null).
  View* tap(Point point, int32_t tapCount = 1);
  // The touches delivered here that have neither ended nor been cancelled, oldest first.
  std::vector<std::shared_ptr<Touch>> touchesInProgress() const;

 private:
  friend class View;
  void deliver(const std::shared_ptr<Touch>& touch);
  // The keyboard comes up when a text input becomes first responder and goes down when the
  // last one resigns without handing over to another.
  void keyboardInputBegan();
  void keyboardInputEnded();

  float windowLevel_ = 0;
  std::shared_ptr<ViewController> rootViewController_;
  View* firstResponder_ = nullptr;
  std::vector<std::weak_ptr<Touch>> touchesInProgress_;
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace platform
