#pragma once
// The application object and the device as this platform keeps them: status bar state and
// orientation, the network activity indicator, the idle timer, the windows and the key window;
// the device's orientation and the orientation requests made of it. Main thread only;
// resetForTesting() brings back the launch state.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/String.h"
#include "platform/gfx/Geometry.h"
#include "platform/ui/LinkSource.h"

namespace platform {

class View;
class Window;

enum class InterfaceOrientation : int32_t {
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeRight = 3,
  LandscapeLeft = 4,
};
inline bool isLandscape(InterfaceOrientation o) {
  return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}
// The turn of the interface in an orientation: a quarter turn with the home button on the
// right (LandscapeRight), three quarters with it on the left, a half upside down.
AffineTransform transformForInterfaceOrientation(InterfaceOrientation o);
// A full-screen view shown in an orientation as the device shows its interface there: the
// screen's size in that orientation (480 x 320 in landscape), turned about the screen's
// centre; the status bar takes the orientation. Portrait brings the view back upright.
void turnScreenView(View& view, InterfaceOrientation o);

enum class DeviceOrientation : int32_t {
  Unknown = 0,
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeLeft = 3,
  LandscapeRight = 4,
  FaceUp = 5,
  FaceDown = 6,
};

// Posted (object: none) when the device orientation changes while notifications are on.
inline constexpr const char16_t* kDeviceOrientationDidChangeNotification =
    u"DeviceOrientationDidChangeNotification";

enum class DeviceBatteryState : int32_t {
  Unknown = 0,
  Unplugged = 1,
  Charging = 2,
  Full = 3,
};

// Posted (object: none) when the battery's level or state changes while monitoring is on.
inline constexpr const char16_t* kDeviceBatteryLevelDidChangeNotification =
    u"UIDeviceBatteryLevelDidChangeNotification";
inline constexpr const char16_t* kDeviceBatteryStateDidChangeNotification =
    u"UIDeviceBatteryStateDidChangeNotification";

// Posted (object: none) when the application is about to end.
inline constexpr const char16_t* kApplicationWillTerminateNotification =
    u"UIApplicationWillTerminateNotification";

class Application {
 public:
  static Application& shared();
  static void resetForTesting();

  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden, bool animated = false);
  // 0 default, 1 black translucent, 2 black opaque (the device's styles); animation is not
  // drawn here.
  int32_t statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(int32_t style, bool animated = false) {
    (void)animated;
    statusBarStyle_ = style;
  }
  InterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
  void setStatusBarOrientation(InterfaceOrientation orientation, bool animated = false);
  // Empty while hidden.
  Rect statusBarFrame() const;

  bool isNetworkActivityIndicatorVisible() const { return networkActivityIndicatorVisible_; }
  void setNetworkActivityIndicatorVisible(bool visible) {
    networkActivityIndicatorVisible_ = visible;
  }
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
  int32_t applicationIconBadgeNumber() const { return badgeNumber_; }
  void setApplicationIconBadgeNumber(int32_t n) { badgeNumber_ = n; }

  // Handing a URL to the system (the store, the browser, another application). Each URL is
  // recorded, in order, and given to the handler when one is set (the executable's hands it
  // to the desktop, or logs it when headless). False for an empty URL, or when the handler
  // says no. `source` says who asks (see LinkSource): the handler keeps each source's pace
  // apart, and lets an SDK's link go only on the grant of a person's tap of that SDK's content.
  using OpenURLHandler = std::function<bool(const String& url, LinkSource source)>;
  bool openURL(const String& url, LinkSource source);
  const std::vector<String>& openedURLs() const { return openedURLs_; }
  void setOpenURLHandler(OpenURLHandler handler) { openURLHandler_ = std::move(handler); }

  // A person's tap (a press and a release at one spot, as the windows and the engine's page
  // widgets tell it; never a drag, a key or a press alone) on `target`: the SDK whose view it,
  // or a view around it, is (View::setLinkSource) gets one opening of a link, unless a view on
  // the way is one of the SDK's own controls (View::setOpensNoLinks). Noted before the view
  // acts on the tap; a newer tap of the source's content replaces an unused grant.
  void noteTap(const View& target);
  // How long the grant of a tap waits to be used, on the main run loop's clock: about as long
  // as a browser lets a page open a window after a click. A network step the tap started
  // keeps it for as long as the step runs (holdLinkGrant).
  static constexpr double kTapGrantTime = 5.0;
  // The most a held grant lasts after its tap: a step starts within kTapGrantTime and ends by
  // the network's time-out (HttpRequest::kDefaultTimeout), whatever its holder fails to say.
  static const double kHeldGrantTime;
  // Whether the source may open one link now: a tap of its content not yet used, within
  // kTapGrantTime, or held by a step the tap started within kHeldGrantTime; never in a timer
  // added before the tap (work the tap did not start).
  bool hasLinkGrant(LinkSource source) const;
  // Uses the grant up: true when there was one (hasLinkGrant).
  bool takeLinkGrant(LinkSource source);

  // Kept by a network step a tap started (a click request and its redirects, a store link's
  // resolution) from its start until it ends or fails: the tap's grant lasts as long, past
  // kTapGrantTime. Holds nothing when the source has no grant as the step starts.
  class LinkGrantHold {
   public:
    LinkGrantHold() = default;
    LinkGrantHold(LinkGrantHold&& other) noexcept : grant_(std::move(other.grant_)) {}
    LinkGrantHold& operator=(LinkGrantHold&& other) noexcept;
    LinkGrantHold(const LinkGrantHold&) = delete;
    LinkGrantHold& operator=(const LinkGrantHold&) = delete;
    ~LinkGrantHold() { release(); }
    bool holds() const { return grant_ != nullptr; }
    // The step is over: the grant lasts no longer than the tap's own time.
    void release();

   private:
    friend class Application;
    struct Grant;
    explicit LinkGrantHold(std::shared_ptr<Grant> grant);
    std::shared_ptr<Grant> grant_;
  };
  LinkGrantHold holdLinkGrant(LinkSource source);

  // Readable from any thread (the splash and the notices look for it there); set on the
  // main thread.
  Window* keyWindow() const { return keyWindow_.window.load(); }
  // The application's own main window (the one its delegate made), which an SDK's window
  // becoming key does not replace. Readable from any thread; set on the main thread; null
  // until set and once that window goes.
  Window* mainWindow() const { return mainWindow_.window.load(); }
  void setMainWindow(Window* window) { mainWindow_.window.store(window); }
  // Windows that were made visible, in that order (gone ones are left out).
  std::vector<Window*> windows() const;

  // Bookkeeping of the windows themselves.
  void windowDidBecomeVisible(Window* window);
  void windowDidBecomeKey(Window* window);
  void windowWillGo(Window* window);

 private:
  bool statusBarHidden_ = false;
  int32_t statusBarStyle_ = 0;
  InterfaceOrientation statusBarOrientation_ = InterfaceOrientation::Portrait;
  bool networkActivityIndicatorVisible_ = false;
  bool idleTimerDisabled_ = false;
  int32_t badgeNumber_ = 0;
  // An atomic pointer that resetForTesting's assignment may overwrite.
  struct WindowSlot {
    std::atomic<Window*> window{nullptr};
    WindowSlot() = default;
    WindowSlot& operator=(const WindowSlot& other) {
      window.store(other.window.load());
      return *this;
    }
  };
  WindowSlot keyWindow_;
  WindowSlot mainWindow_;
  std::vector<Window*> windows_;
  std::vector<String> openedURLs_;
  OpenURLHandler openURLHandler_;
  // Each source's grant from its last tap, by the source's index; null, or past the end, until
  // one.
  std::vector<std::shared_ptr<LinkGrantHold::Grant>> linkGrants_;
  const std::shared_ptr<LinkGrantHold::Grant>* linkGrant(LinkSource source) const;
};

class Device {
 public:
  static Device& current();
  static void resetForTesting();

  DeviceOrientation orientation() const { return orientation_; }
  // The device turning (tests); posts the change notification while notifications are on.
  void setOrientation(DeviceOrientation orientation);
  // The request an application makes for an interface orientation: recorded, and the
  // device then takes it.
  void requestOrientation(InterfaceOrientation orientation);
  const std::vector<InterfaceOrientation>& orientationRequests() const { return requests_; }

  void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
  void endGeneratingDeviceOrientationNotifications() {
    if (generating_ > 0) --generating_;
  }
  bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }

  // The battery. There is none to read here: the stand-in has a level of 1.0, unplugged, until
  // a test sets other values. While monitoring is off the device answers -1 and Unknown, as
  // the device does.
  bool isBatteryMonitoringEnabled() const { return batteryMonitoring_; }
  void setBatteryMonitoringEnabled(bool enabled) { batteryMonitoring_ = enabled; }
  float batteryLevel() const { return batteryMonitoring_ ? batteryLevel_ : -1.0f; }
  DeviceBatteryState batteryState() const {
    return batteryMonitoring_ ? batteryState_ : DeviceBatteryState::Unknown;
  }
  // The battery changing (tests); posts the change notifications while monitoring is on.
  void setBattery(float level, DeviceBatteryState state);

  // The identity's fields (DeviceIdentity is the one place that knows them).
  String model() const { return DeviceIdentity::current().model; }
  String systemName() const { return DeviceIdentity::current().systemName; }
  String systemVersion() const { return DeviceIdentity::current().systemVersion; }

 private:
  DeviceOrientation orientation_ = DeviceOrientation::Portrait;
  std::vector<InterfaceOrientation> requests_;
  int generating_ = 0;
  bool batteryMonitoring_ = false;
  float batteryLevel_ = 1.0f;
  DeviceBatteryState batteryState_ = DeviceBatteryState::Unplugged;
};

}  // namespace platform
