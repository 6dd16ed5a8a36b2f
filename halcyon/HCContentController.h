#pragma once
// The view controller the SDK's window shows while an ad is up. It owns the web view that runs
// the boot script and the client, the bridge with its two command handlers (native commands,
// then animation commands), the animation view laid over the page and the loading screen. It
// boots the client, keeps the client state and decides about every page navigation (the
// "halcyon" scheme among others). Its parts: the browser-mode bar (HCBrowserBar), the "Menu"
// button with its timer (HCMenuButton) and the accelerometer lent to the page
// (HCAccelerometerRelay), each reaching it only through the narrow Owner it declares, which
// the controller implements privately. So do its two command sets: the native one through
// JavascriptBridgeDelegate::Owner (which extends the Owners of its file and download parts)
// and the animation one through HCAnimationCommands::Owner. Its public surface is what the
// SDK's controller drives, and the page and its bridge for what drives a page from outside.
//
// Client states: 0 INIT (starting), 1 IDLE, 3 DISPLAYING, 4 PRE_ROLL (a display started while
// the client was starting), -1 REBOOTING; other values are the client's own.
//
// Threads: the main thread. Ownership: made and owned by HCController.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "halcyon/HCAccelerometerRelay.h"
#include "halcyon/HCBrowserBar.h"
#include "halcyon/HCMenuButton.h"
#include "halcyon/HCMessageBox.h"
#include "halcyon/JavascriptBridge.h"
#include "halcyon/JavascriptBridgeDelegate.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class HCController;

// The animation command set and its view over the page. This base answers no command and
// lays a plain view; the content controller uses the vector animation engine's
// (JavascriptBridgeAnimationDelegate) unless a factory puts another in place.
class HCAnimationCommands : public JavascriptCommandHandler {
 public:
  // What the animation commands reach of the content controller.
  class Owner {
   public:
    virtual ~Owner() = default;
    // The animation view laid over the page (shown) or taken away.
    virtual void prepareAnimationView(bool show) = 0;
    virtual const std::shared_ptr<platform::View>& animationView() const = 0;
  };

  bool respondsToCommand(const platform::String& /*selector*/) const override { return false; }
  void performCommand(const platform::String& /*selector*/,
                      const platform::Array& /*arguments*/) override {}
  virtual std::shared_ptr<platform::View> makeAnimationView(
      const platform::Rect& frame, const std::optional<platform::URL>& baseURL);
  virtual void setAnimationViewBaseURL(platform::View& /*view*/,
                                       const std::optional<platform::URL>& /*baseURL*/) {}
  // The view the commands draw into; null clears it.
  virtual void setAnimationView(std::shared_ptr<platform::View> /*view*/) {}
  // The content controller that made the command set, set by it and cleared when it goes;
  // null before and after.
  Owner* owner() const { return owner_; }
  void setOwner(Owner* owner) { owner_ = owner; }

 private:
  Owner* owner_ = nullptr;
};

class HCContentController : public platform::ViewController,
                            public platform::WebViewDelegate,
                            private JavascriptBridgeDelegate::Owner,
                            private HCAnimationCommands::Owner,
                            private HCBrowserBar::Owner,
                            private HCMenuButton::Owner,
                            private HCAccelerometerRelay::Owner {
 public:
  enum ClientState : int32_t {
    kRebooting = -1,
    kInit = 0,
    kIdle = 1,
    kDisplaying = 3,
    kPreRoll = 4
  };
  // Bit values of the visibility marks.
  static constexpr uint32_t kContentVisible = 1, kLoadingScreenVisible = 2;
  static constexpr double kPollingInterval = 1.0 / 30;

  // The hosts that leave for the system, and the video site's: settings of the SDK.
  struct Hosts {
    platform::String video = u"video.halcyon.invalid";
    platform::String store = u"store.halcyon.invalid";
    platform::String maps = u"maps.halcyon.invalid";
  };
  static Hosts& hosts();
  // Where the SDK's pages run: on the script page host (the default), which runs their
  // scripts but draws nothing and loads file: pages only; or, once the application has put
  // every new web view on a drawing engine, on that engine, which also loads the outside
  // pages of browser mode.
  static void setPagesOnViewEngine(bool onEngine);
  // Null: the vector animation engine's command set.
  static void setAnimationCommandsFactory(std::function<std::shared_ptr<HCAnimationCommands>()> f);

  // A "halcyon://command/<name>?k=v&..." URL read: the name and the pairs (a pair without
  // "=" is skipped); values as written.
  struct CommandURL {
    platform::String name;
    std::map<platform::String, platform::String> values;
  };
  static CommandURL readCommandURL(const platform::URL& url);
  // "%XX" sequences as UTF-8 bytes; malformed ones stay as written.
  static platform::String percentUnescape(const platform::String& text);

  // Reads the menu button's timer from the SDK's store.
  explicit HCContentController(HCController& controller);
  ~HCContentController() override;
  const char* className() const override { return "HCContentController"; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void didReceiveMemoryWarning() override;

  // What the SDK's controller (HCController and its entry points) drives: the boot, the
  // display's decision on the client's state, rotation. The command set reaches these too.
  void bootClient(int32_t applicationID) override;
  void loadScript(const std::filesystem::path& path, const platform::String& execute) override;
  platform::String currentScript() override;
  void showLoadingScreen() override;
  void setClientPreRollCheckInTimer(double seconds);
  void setRelativeRotation(float degrees);
  int32_t clientState() const override { return clientState_; }
  void setClientState(int32_t state) override { clientState_ = state; }
  bool isAdPrefetched() const { return isAdPrefetched_; }
  bool isAdDisplayCancelled() const { return isAdDisplayCancelled_; }
  void setIsAdDisplayCancelled(bool cancelled) { isAdDisplayCancelled_ = cancelled; }

  // The page and its bridge with the native command set, for the SDK's controller and for
  // what drives a page from outside (benchmarks, fuzzers, tests); null before the view.
  const std::shared_ptr<platform::WebView>& webView() const override { return webView_; }
  const std::shared_ptr<JavascriptBridge>& jsBridge() const { return jsBridge_; }
  const std::shared_ptr<JavascriptBridgeDelegate>& jsBridgeDelegate() const {
    return jsBridgeDelegate_;
  }

  // WebViewDelegate (passed on by the bridge).
  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;
  void webViewDidStartLoad(platform::WebView& webView) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;

 private:
  // The tests' way to the narrow interfaces and the few internals they set up or look at.
  friend struct HCContentControllerTestAccess;

  // What the command set reaches (JavascriptBridgeDelegate::Owner, with its parts' Owners).
  HCController& controller() const override { return controller_; }
  std::shared_ptr<platform::ViewController> viewController() override {
    return std::static_pointer_cast<HCContentController>(shared_from_this());
  }
  void loadScript(const std::filesystem::path& path, const platform::String& execute,
                  const std::optional<platform::URL>& baseURL) override;
  void requestPage(const platform::URL& url, bool browserMode) override;
  void preparePageBrowserMode(bool browserMode) override;
  void setJavascriptRequestPassthrough(bool on) override { javascriptRequestPassthrough_ = on; }
  int64_t sessionStart() const override { return sessionStart_; }
  // Fields by key for the client (see the header comment of the command set); an unknown key
  // is logged and answers nothing.
  platform::Value valueForKey(const platform::String& key) const override;
  void setValueForKey(const platform::String& key, const platform::Value& value) override;
  void dismissLoadingScreen() override;
  void hideMenuButton() override { menuButton_.hide(); }
  // What the animation command set reaches (HCAnimationCommands::Owner).
  void prepareAnimationView(bool show) override;
  const std::shared_ptr<platform::View>& animationView() const override { return animationView_; }
  // What the parts reach (the Owners of HCBrowserBar, HCMenuButton and HCAccelerometerRelay),
  // the command set too (browser mode, the turned view).
  bool isBrowserMode() const override { return isBrowserMode_; }
  platform::WebView* barPage() const override { return webView_.get(); }
  // Closes the ad ("Done", "halcyon://skip"): a displaying client is asked for the next ad,
  // a pre-roll one booted again.
  void dismiss() override;
  platform::View* transformationView() const override;
  // The menu button hidden, and the command set's action sheet shown.
  void displayActionSheet() override;
  void relayToPage(const platform::String& script) override;

  void mark(uint32_t bits, bool visible);
  // Gives up a display that is not under way yet: the content taken away, the application
  // told that the display failed.
  void cancelAdDisplay();
  void setHasClientCheckedInOnPreRoll(bool checkedIn);

  void requestFile(const std::filesystem::path& path);
  void markAsLoading(bool loading);
  void forceClientReboot();
  void hideStatusBar();
  void showStatusBar();
  void updateSessionStart();

  // The keys valueForKey and setValueForKey know, in one table.
  struct Key;
  static std::span<const Key> keys();
  // The key of that name; logged and null for a name the table lacks.
  static const Key* keyNamed(const platform::String& key);
  void handleCommandURL(const platform::URL& url);
  // A page load a tap of the ad started (a tracking address on its way to the store) keeps
  // the tap's grant until it ends, fails, leaves for the system or the ad goes.
  void holdClickThrough();
  void cancelTimer(platform::RunLoop::TimerId& timer);

  HCController& controller_;
  platform::RunLoop* loop_;
  // The page and what runs and draws over it.
  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<platform::View> animationView_;
  std::optional<platform::URL> baseURL_;
  std::shared_ptr<HCMessageBox> loadingScreen_;
  std::shared_ptr<JavascriptBridge> jsBridge_;
  std::shared_ptr<JavascriptBridgeDelegate> jsBridgeDelegate_;
  std::shared_ptr<HCAnimationCommands> jsBridgeAnimationDelegate_;
  // The client's state.
  platform::RunLoop::TimerId checkInTimer_ = 0;
  uint32_t markedVisibilityFlags_ = 0;
  int64_t sessionStart_ = 0;
  bool isAdDisplayCancelled_ = false;
  bool isBrowserMode_ = false;
  bool isLoading_ = false;
  bool didHideStatusBar_ = false;
  bool javascriptRequestPassthrough_ = false;
  bool isAdPrefetched_ = false;
  bool hasClientCheckedInOnPreRoll_ = false;
  int32_t clientState_ = 0;
  platform::String loadingMessage_ = u"Loading...";
  std::optional<platform::String> webViewTitle_;
  platform::AffineTransform transform_;
  platform::Application::LinkGrantHold clickThrough_;
  // The parts.
  HCBrowserBar browserBar_{*this};
  HCMenuButton menuButton_{*this};
  std::shared_ptr<HCAccelerometerRelay> accelerometer_ =
      std::make_shared<HCAccelerometerRelay>(static_cast<HCAccelerometerRelay::Owner&>(*this));
  friend struct platform::WeakAccess;
  platform::WeakFactory<HCContentController> weakFactory_{this};  // last: its timers' guard
};

}  // namespace ombrix
