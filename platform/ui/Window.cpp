/*
 * Runs touches from their start to their end, swaps the controller whose view fills the window,
 * and keeps the state of the on-screen keyboard. Touch phases, made by the touch helpers or passed
 * in through sendEvent, go through deliver, which updates the list of live touches, reports taps
 * to the application and then calls the view. The view is chosen once, in touchDown, and later
 * phases reuse it. Which window is key is asked of the application. The keyboard's visibility and
 * height are process-wide, and its changes are announced as notifications.
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace platform {

Window::Window() : Window(Screen::mainScreen().bounds()) {}

Window::Window(const Rect& frame) : View(frame) {
  // Hidden until makeKeyAndVisible, so a window can be set up before it shows.
  setHidden(true);
}

Window::~Window() {
  Application::shared().windowWillGo(this);
}

void Window::makeKeyAndVisible() {
  OMBRIX_CHECK_MAIN_THREAD();
  setHidden(false);
  Application::shared().windowDidBecomeVisible(this);
  makeKeyWindow();
}

void Window::makeKeyWindow() {
  OMBRIX_CHECK_MAIN_THREAD();
  Application::shared().windowDidBecomeKey(this);
}

bool Window::isKeyWindow() const {
  return Application::shared().keyWindow() == this;
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Setting the same controller again, or null over null, must not repeat the appearance
  // callbacks.
  if (controller == rootViewController_) return;
  if (rootViewController_ && rootViewController_->isViewLoaded()) {
    // This copy keeps the old controller alive through the callbacks, even if one of them changes
    // the root.
    auto old = rootViewController_;
    old->viewWillDisappear(false);
    old->view()->removeFromSuperview();
    old->viewDidDisappear(false);
  }
  rootViewController_ = std::move(controller);
  // A null controller just clears the window: the old view is already out by now.
  if (!rootViewController_) return;
  auto view = rootViewController_->view();
  Rect frame = bounds();
  if (!Application::shared().isStatusBarHidden())
    frame = convertRectFromView(Screen::mainScreen().applicationFrame(), nullptr);
  // The frame is set before viewWillAppear, so the controller finds its view at the final size
  // there.
  view->setFrame(frame);
  rootViewController_->viewWillAppear(false);
  addSubview(view);
  rootViewController_->viewDidAppear(false);
}

void Window::deliver(const std::shared_ptr<Touch>& touch) {
  View* target = touch->view();
  if (!target) return;
  // Holds the view until the end of the delivery, since its handlers may drop the last other
  // reference to it.
  auto keep = target->weak_from_this().lock();
  // Expired entries and this touch's own entry go first, so a touch is listed at most once; an
  // ended or cancelled one is not put back.
  std::erase_if(touchesInProgress_, [&](const std::weak_ptr<Touch>& t) {
    auto held = t.lock();
    return !held || held == touch;
  });
  if (touch->phase() != TouchPhase::Ended && touch->phase() != TouchPhase::Cancelled)
    touchesInProgress_.push_back(touch);
  // Before the view acts on it: a tap that opens its SDK's link counts already. Only the
  // release of a touch that stayed where it began is a tap.
  if (touch->phase() == TouchPhase::Ended && !touch->hasStrayed())
    Application::shared().noteTap(*target);
  // The view gets an event of its own with this one touch: two touches in sendEvent make two
  // calls.
  Event event;
  event.timestamp = touch->timestamp();
  event.touches = {touch};
  switch (touch->phase()) {
    case TouchPhase::Began:
      target->touchesBegan(event.touches, event);
      break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary:
      target->touchesMoved(event.touches, event);
      break;
    case TouchPhase::Ended:
      target->touchesEnded(event.touches, event);
      break;
    case TouchPhase::Cancelled:
      target->touchesCancelled(event.touches, event);
      break;
  }
}

void Window::sendEvent(const Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  for (const auto& touch : event.touches) deliver(touch);
}

std::shared_ptr<Touch> Window::touchDown(Point point, int32_t tapCount) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto touch = std::make_shared<Touch>();
  touch->setWindow(weak_from_this().lock());
  touch->setTapCount(tapCount);
  touch->set(TouchPhase::Began, point, RunLoop::current().clock().now());
  // The hit test gets the touch in an event before the touch has a view; when nothing is hit the
  // view stays null and deliver returns at once.
  Event probe;
  probe.touches = {touch};
  if (View* hit = hitTest(point, &probe)) touch->setView(hit->weak_from_this().lock());
  deliver(touch);
  return touch;
}

void Window::touchMove(const std::shared_ptr<Touch>& touch, Point point) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!touch || touch->phase() == TouchPhase::Cancelled) return;  // a cancelled touch is over
  touch->set(TouchPhase::Moved, point, RunLoop::current().clock().now());
  deliver(touch);
}

void Window::touchUp(const std::shared_ptr<Touch>& touch, Point point) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!touch || touch->phase() == TouchPhase::Cancelled) return;
  touch->set(TouchPhase::Ended, point, RunLoop::current().clock().now());
  deliver(touch);
}

void Window::touchCancel(const std::shared_ptr<Touch>& touch) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!touch) return;
  // A cancel brings no new point, so the touch keeps its last location.
  touch->set(TouchPhase::Cancelled, touch->windowLocation(), RunLoop::current().clock().now());
  deliver(touch);
}

std::vector<std::shared_ptr<Touch>> Window::touchesInProgress() const {
  std::vector<std::shared_ptr<Touch>> touches;
  // The list holds weak references, so touches already destroyed are skipped; those returned are
  // held by the caller.
  for (const auto& t : touchesInProgress_)
    if (auto touch = t.lock()) touches.push_back(std::move(touch));
  return touches;
}

View* Window::tap(Point point, int32_t tapCount) {
  auto touch = touchDown(point, tapCount);
  // Taken before the release, whose handlers may remove the view; null when the point hit nothing.
  auto hit = touch->view() ? touch->view()->weak_from_this().lock() : nullptr;
  touchUp(touch, point);
  return hit.get();
}

void Window::keyboardInputBegan() {
  Keyboard::show();
}
void Window::keyboardInputEnded() {
  Keyboard::hide();
}

// ---------------------------------------------------------------------------------------------
// Keyboard

namespace {
bool& keyboardVisible() {
  static bool visible = false;
  return visible;
}
float& keyboardHeight() {
  static float height = Keyboard::kHeight;
  return height;
}
}  // namespace

bool Keyboard::isVisible() {
  return keyboardVisible();
}

Rect Keyboard::frame() {
  const Rect s = Screen::mainScreen().bounds();
  const float h = height();
  // Docked at the bottom edge: on a 320 by 480 screen a height of 200 gives a y of 280.
  return Rect(0, s.size.height - h, s.size.width, h);
}

float Keyboard::height() {
  return keyboardHeight();
}

void Keyboard::setHeight(float height) {
  // NaN would pass through the clamp unchanged, so it and the infinities become kHeight; -5
  // becomes 0.
  keyboardHeight() = std::isfinite(height) ? std::clamp(height, 0.0f, kHeight) : kHeight;
}

Value Keyboard::userInfo() {
  const Rect f = frame();
  Dictionary info;
  info.set(Value(kKeyboardFrameEndUserInfoKey),
           Value::array({Value(double(f.origin.x)), Value(double(f.origin.y)),
                         Value(double(f.size.width)), Value(double(f.size.height))}));
  // The same size as the frame above, with its origin at zero.
  info.set(Value(kKeyboardBoundsUserInfoKey),
           Value::array({Value(0.0), Value(0.0), Value(double(f.size.width)),
                         Value(double(f.size.height))}));
  info.set(Value(kKeyboardAnimationDurationUserInfoKey), Value(kAnimationDuration));
  return Value(std::move(info));
}

void Keyboard::show() {
  if (keyboardVisible()) return;
  auto& center = NotificationCenter::defaultCenter();
  center.postNotification(kKeyboardWillShowNotification, nullptr, userInfo());
  // Flipped between the two posts: observers of the first still see isVisible() false, those of
  // the second see true. The user info is built again for the second, so a height set in between
  // is in it.
  keyboardVisible() = true;
  center.postNotification(kKeyboardDidShowNotification, nullptr, userInfo());
}

void Keyboard::hide() {
  // Hiding a hidden keyboard posts nothing, so observers get no unpaired notifications.
  if (!keyboardVisible()) return;
  auto& center = NotificationCenter::defaultCenter();
  center.postNotification(kKeyboardWillHideNotification, nullptr, userInfo());
  keyboardVisible() = false;
  center.postNotification(kKeyboardDidHideNotification, nullptr, userInfo());
}

// Restores the starting state without posting, so observers are not told.
void Keyboard::resetForTesting() {
  keyboardVisible() = false;
  keyboardHeight() = kHeight;
}

}  // namespace platform
