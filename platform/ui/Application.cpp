/*
 * Keeps the state of the application, the screen and the device, and the rules that tie them
 * together. A device turn enters at Device::setOrientation, which turns the key window's root view
 * and the status bar before it tells observers; Screen::applicationFrame reads the status bar
 * state, so that state has to be set before the frame is asked for. Taps enter at noteTap, which
 * leaves one grant per link source; a link is paid for with takeLinkGrant, and a LinkGrantHold
 * lengthens the grant while a step runs. Windows are kept as raw pointers, so each must report
 * windowWillGo before it is destroyed.
 */
#include "platform/ui/Application.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/net/HttpMessage.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform {

AffineTransform transformForInterfaceOrientation(InterfaceOrientation o) {
  // Exact quarter turns: a sine or cosine of a rounded pi is never quite 0, which would blur
  // the edges of everything drawn turned.
  switch (o) {
    case InterfaceOrientation::LandscapeRight:
      return {0, 1, -1, 0, 0, 0};
    case InterfaceOrientation::LandscapeLeft:
      return {0, -1, 1, 0, 0, 0};
    case InterfaceOrientation::PortraitUpsideDown:
      return {-1, 0, 0, -1, 0, 0};
    case InterfaceOrientation::Portrait:
      break;
  }
  return AffineTransform::identity();
}

// Bounds are in the view's own coordinates, so landscape swaps the sides (480 x 320), while the
// centre is in the superview's and stays at (160, 240) in every orientation. Unlike turnInterface,
// this covers the whole screen, status bar included, and asks no controller.
void turnScreenView(View& view, InterfaceOrientation o) {
  OMBRIX_CHECK_MAIN_THREAD();
  const bool landscape = isLandscape(o);
  view.setTransform(transformForInterfaceOrientation(o));
  view.setBounds(Rect(0, 0, landscape ? Screen::kHeight : Screen::kWidth,
                      landscape ? Screen::kWidth : Screen::kHeight));
  view.setCenter(Point{Screen::kWidth / 2, Screen::kHeight / 2});
  Application::shared().setStatusBarOrientation(o);
}

namespace {
// The object is never deleted, so nothing that runs at exit finds it destroyed.
Application*& applicationInstance() {
  static Application* app = new Application();  // lives for the process
  return app;
}
Device*& deviceInstance() {
  static Device* device = new Device();
  return device;
}

// The interface follows the device while the device posts its orientation changes: the key
// window's root controller's view turns about the screen's centre into the application frame
// of the new orientation, and the status bar takes it, when the root controller allows that
// orientation; otherwise nothing changes.
void turnInterface(Window& window, DeviceOrientation orientation) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The interface's landscape-left has the device's home button on the left: the device's
  // landscape-right.
  InterfaceOrientation o;
  switch (orientation) {
    case DeviceOrientation::Portrait:
      o = InterfaceOrientation::Portrait;
      break;
    case DeviceOrientation::PortraitUpsideDown:
      o = InterfaceOrientation::PortraitUpsideDown;
      break;
    case DeviceOrientation::LandscapeLeft:
      o = InterfaceOrientation::LandscapeRight;
      break;
    case DeviceOrientation::LandscapeRight:
      o = InterfaceOrientation::LandscapeLeft;
      break;
    default:  // flat or unknown: the interface stays as it is
      return;
  }
  const std::shared_ptr<ViewController>& root = window.rootViewController();
  if (!root || !root->shouldAutorotateToInterfaceOrientation(o)) return;
  // The status bar must turn before the next line: applicationFrame cuts the bar off the side that
  // the new orientation puts it on.
  Application::shared().setStatusBarOrientation(o);
  const Rect frame = window.convertRectFromView(Screen::mainScreen().applicationFrame(), nullptr);
  View& view = *root->view();
  view.setTransform(transformForInterfaceOrientation(o));
  // The frame is measured on the upright screen. With a bar of thickness s, LandscapeRight gives a
  // frame of (320 - s) x 480, so the view's own bounds become 480 x (320 - s) and the turn makes
  // them fill the frame.
  view.setBounds(isLandscape(o) ? Rect(0, 0, frame.size.height, frame.size.width)
                                : Rect(0, 0, frame.size.width, frame.size.height));
  view.setCenter(
      Point{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
}

}  // namespace

Application& Application::shared() {
  return *applicationInstance();
}

// Assigns a fresh object over the old one, so references taken from shared() stay valid. A hold
// still alive shares ownership of its grant and can be released after the reset.
void Application::resetForTesting() {
  *applicationInstance() = Application();
}

bool Application::openURL(const String& url, LinkSource source) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (url.empty()) return false;
  // Recorded before the handler is asked, so a URL that it refuses is in the list too.
  openedURLs_.push_back(url);
  return openURLHandler_ ? openURLHandler_(url, source) : true;
}

const double Application::kHeldGrantTime = kTapGrantTime + HttpRequest::kDefaultTimeout;

// One tap's grant, shared by the source's slot and by the holds taken on it, so a use or a release
// is seen through all of them.
struct Application::LinkGrantHold::Grant {
  double tappedAt;  // monotonic, the main loop's clock
  int32_t holds = 0;
  bool used = false;
};

// A null grant makes an empty hold that counts nothing.
Application::LinkGrantHold::LinkGrantHold(std::shared_ptr<Grant> grant) : grant_(std::move(grant)) {
  if (grant_) ++grant_->holds;
}

// Moving passes the count along unchanged: the source is left null, so its destructor takes
// nothing off. The self check matters, since release() would otherwise drop the grant about to be
// kept.
Application::LinkGrantHold& Application::LinkGrantHold::operator=(LinkGrantHold&& other) noexcept {
  if (this != &other) {
    release();
    grant_ = std::move(other.grant_);
  }
  return *this;
}

// The reset makes a second call, or the destructor after a call, do nothing; otherwise the count
// would drop twice for one hold.
void Application::LinkGrantHold::release() {
  if (grant_) --grant_->holds;
  grant_.reset();
}

void Application::noteTap(const View& target) {
  OMBRIX_CHECK_MAIN_THREAD();
  for (const View* v = &target; v; v = v->superview()) {
    // Checked before the source at each level, so a view that has both settings gives no grant.
    // The walk ends at the nearest view with either.
    if (v->opensNoLinks()) return;
    if (const std::optional<LinkSource> source = v->linkSource()) {
      // Slots in between stay null: index 2 on an empty list gives size 3, with 0 and 1 null.
      if (linkGrants_.size() <= source->index()) linkGrants_.resize(source->index() + 1);
      // A new object, not the old one rewound: holds from an earlier tap go on counting on their
      // own grant and cannot lengthen this one.
      linkGrants_[source->index()] = std::make_shared<LinkGrantHold::Grant>(
          LinkGrantHold::Grant{RunLoop::main().clock().monotonic()});
      return;
    }
  }
}

// Two kinds of nothing: a null return when the index is past the end, and a null grant in a slot
// that exists. The pointer goes into the vector, so use it before noteTap can resize it.
const std::shared_ptr<Application::LinkGrantHold::Grant>* Application::linkGrant(
    LinkSource source) const {
  return source.index() < linkGrants_.size() ? &linkGrants_[source.index()] : nullptr;
}

bool Application::hasLinkGrant(LinkSource source) const {
  OMBRIX_CHECK_MAIN_THREAD();
  const std::shared_ptr<LinkGrantHold::Grant>* slot = linkGrant(source);
  if (!slot || !*slot) return false;
  const LinkGrantHold::Grant* grant = slot->get();
  if (grant->used) return false;
  RunLoop& loop = RunLoop::main();
  // With a tap at 10.0, a timer added at 8.0 gets no grant when it fires at 12.0, but one added at
  // 11.0 does.
  if (const std::optional<double> setAt = loop.firingTimerSetAt();
      setAt && *setAt < grant->tappedAt)
    return false;
  // The end is inclusive: for a tap at 10.0 an unheld grant is good up to 15.0, and later only
  // while a hold is alive, up to kHeldGrantTime.
  const double since = loop.clock().monotonic() - grant->tappedAt;
  return since >= 0 && since <= (grant->holds > 0 ? kHeldGrantTime : kTapGrantTime);
}

// The used grant stays in its slot, so the source is refused until its next tap, even while a hold
// remains.
bool Application::takeLinkGrant(LinkSource source) {
  if (!hasLinkGrant(source)) return false;
  (*linkGrant(source))->used = true;
  return true;
}

// Taking a hold does not use the grant up; the step still calls for takeLinkGrant when it opens
// its link.
Application::LinkGrantHold Application::holdLinkGrant(LinkSource source) {
  if (!hasLinkGrant(source)) return {};
  return LinkGrantHold(*linkGrant(source));
}

void Application::setStatusBarHidden(bool hidden, bool animated) {
  (void)animated;
  statusBarHidden_ = hidden;
}

void Application::setStatusBarOrientation(InterfaceOrientation orientation, bool animated) {
  (void)animated;
  statusBarOrientation_ = orientation;
}

// Given in the upright screen's coordinates, so in landscape the bar is a column of full height,
// at x = 0 for LandscapeLeft and x = w - s for LandscapeRight.
Rect Application::statusBarFrame() const {
  if (statusBarHidden_) return Rect();
  const float w = Screen::kWidth, h = Screen::kHeight, s = Screen::kStatusBarHeight;
  switch (statusBarOrientation_) {
    case InterfaceOrientation::Portrait:
      return Rect(0, 0, w, s);
    case InterfaceOrientation::PortraitUpsideDown:
      return Rect(0, h - s, w, s);
    case InterfaceOrientation::LandscapeLeft:
      return Rect(0, 0, s, h);
    case InterfaceOrientation::LandscapeRight:
      return Rect(w - s, 0, s, h);
  }
  return Rect(0, 0, w, s);
}

std::vector<Window*> Application::windows() const {
  return windows_;
}

void Application::windowDidBecomeVisible(Window* window) {
  // A window shown again keeps its first place in the order.
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end())
    windows_.push_back(window);
}

void Application::windowDidBecomeKey(Window* window) {
  keyWindow_.window.store(window);
}

void Application::windowWillGo(Window* window) {
  std::erase(windows_, window);
  // compare_exchange clears the slot only if it still holds this window. It writes the slot's
  // value into its first argument on failure, hence a separate copy for each call.
  Window* key = window;
  keyWindow_.window.compare_exchange_strong(key, nullptr);
  Window* main = window;
  mainWindow_.window.compare_exchange_strong(main, nullptr);
}

// The screen less the strip that statusBarFrame covers, so the two must change together.
Rect Screen::applicationFrame() const {
  const Rect b = bounds();
  const Application& app = Application::shared();
  if (app.isStatusBarHidden()) return b;
  const float s = kStatusBarHeight;
  switch (app.statusBarOrientation()) {
    case InterfaceOrientation::Portrait:
      return Rect(0, s, b.size.width, b.size.height - s);
    case InterfaceOrientation::PortraitUpsideDown:
      return Rect(0, 0, b.size.width, b.size.height - s);
    case InterfaceOrientation::LandscapeLeft:
      return Rect(s, 0, b.size.width - s, b.size.height);
    case InterfaceOrientation::LandscapeRight:
      return Rect(0, 0, b.size.width - s, b.size.height);
  }
  return b;
}

Screen& Screen::mainScreen() {
  static Screen screen;
  return screen;
}

Device& Device::current() {
  return *deviceInstance();
}

void Device::resetForTesting() {
  *deviceInstance() = Device();
}

void Device::setOrientation(DeviceOrientation orientation) {
  // A repeated orientation posts nothing and turns nothing.
  if (orientation == orientation_) return;
  // Stored even while notifications are off; turning them on later does not replay the change.
  orientation_ = orientation;
  if (!isGeneratingDeviceOrientationNotifications()) return;
  // The interface turns first: the observers see it turned.
  if (Window* key = Application::shared().keyWindow()) turnInterface(*key, orientation);
  NotificationCenter::defaultCenter().postNotification(kDeviceOrientationDidChangeNotification);
}

void Device::setBattery(float level, DeviceBatteryState state) {
  const bool levelChanged = level != batteryLevel_;
  const bool stateChanged = state != batteryState_;
  // Both values are stored before either notification, so an observer of the level already reads
  // the new state. Going from 1.0 unplugged to 0.5 charging posts the level, then the state.
  batteryLevel_ = level;
  batteryState_ = state;
  if (!batteryMonitoring_) return;
  if (levelChanged)
    NotificationCenter::defaultCenter().postNotification(kDeviceBatteryLevelDidChangeNotification);
  if (stateChanged)
    NotificationCenter::defaultCenter().postNotification(kDeviceBatteryStateDidChangeNotification);
}

void Device::requestOrientation(InterfaceOrientation orientation) {
  // Every request is recorded, even one for the orientation the device already has.
  requests_.push_back(orientation);
  // The interface's landscape-left has the device's home button on the left: the device's
  // landscape-right.
  switch (orientation) {
    case InterfaceOrientation::Portrait:
      setOrientation(DeviceOrientation::Portrait);
      break;
    case InterfaceOrientation::PortraitUpsideDown:
      setOrientation(DeviceOrientation::PortraitUpsideDown);
      break;
    case InterfaceOrientation::LandscapeLeft:
      setOrientation(DeviceOrientation::LandscapeRight);
      break;
    case InterfaceOrientation::LandscapeRight:
      setOrientation(DeviceOrientation::LandscapeLeft);
      break;
  }
}

}  // namespace platform
