/*
 * Keeps one SDK controller for the process behind a set of entry functions and shows the ad's
 * content controller in a window of its own. The entry functions store the application number,
 * server, delegate and rotation in a module state, so the controller can be made late, or again
 * after HCDealloc, with the same settings. Making it builds the window, opens the store, creates
 * the content controller and boots the client, in that order. A display request then reads the
 * client's state and either sends the client a displayAd command or waits for its "prefetch" flag.
 * Presenting and dismissing slide the content view and hand key status between the application's
 * window and the SDK's.
 */
#include "halcyon/HCController.h"

#include "platform/foundation/LocalFolders.h"

#include <string>
#include <system_error>
#include <vector>

#include "halcyon/HCContentController.h"
#include "halcyon/HCLog.h"
#include "halcyon/HCValues.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/URL.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace ombrix {

using platform::String;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// What the entry points keep between calls.
struct HCModuleState {
  uint64_t applicationID = 0;
  // A whole server URL, not only a host; empty selects the default address.
  std::optional<String> server;
  // An optional around a pointer, so that a delegate set to null differs from one that was not
  // set.
  std::optional<HalcyonDelegate*> delegate;
  std::optional<float> rotation;
  std::shared_ptr<HCController> controller;
};

HCModuleState& hcModule() {
  static HCModuleState state;
  return state;
}

// Not owning: set during initWithAppID and cleared by the destructor of the controller it names.
HCController* gSharedController = nullptr;

platform::String& hcDefaultServerHost() {
  static platform::String host = HCController::kDefaultServerHost;
  return host;
}

// Deletes the SDK's leftovers from the temporary folder: every entry whose path inside it is
// longer than "halcyon" and starts with it.
void hcDeleteTemporaryFiles() {
  const fs::path temporary = platform::sandboxRoot() / "tmp";
  std::error_code error;
  if (!fs::is_directory(temporary, error)) return;
  // Paths are gathered first and deleted after the walk, so the iterator does not move through
  // folders that are disappearing under it.
  std::vector<fs::path> doomed;
  for (auto it = fs::recursive_directory_iterator(temporary, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string relative = it->path().lexically_relative(temporary).generic_string();
    // Only the start of the relative path counts: "halcyon1.tmp" and "halcyon/a" match, "halcyon"
    // alone and "cache/halcyon1" do not.
    if (relative.size() > 7 && relative.compare(0, 7, "halcyon") == 0) {
      doomed.push_back(it->path());
      // remove_all takes the whole folder later, so its entries need not be listed.
      it.disable_recursion_pending();
    }
  }
  for (const fs::path& path : doomed) {
    HCLog("Deleting temporary file %@", platform::stringFromPath(path));
    fs::remove_all(path, error);
  }
}

// Answers the flag "prefetch" once, then lets go (the controller may be gone by then).
class HCPrefetchListener final : public JavascriptFlagListener {
 public:
  // Weak, because the controller owns the content controller, which owns the bridge this listener
  // is handed to; a strong pointer could close a cycle.
  explicit HCPrefetchListener(std::weak_ptr<platform::ViewController> controller)
      : controller_(std::move(controller)) {}
  void jsBridgeDidChangeStateForFlag(JavascriptBridge& bridge, const String& flag) override {
    // Locked before the listener is cleared, since controller_ may be gone afterwards; the strong
    // reference also keeps the controller alive through displayAdView.
    auto controller = controller_.lock();
    bridge.setFlagListener(flag, nullptr);  // may destroy this listener: use nothing after
    if (controller) static_cast<HCController&>(*controller).displayAdView();
  }

 private:
  std::weak_ptr<platform::ViewController> controller_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry points

HCController* HCInit(uint64_t applicationID) {
  return HCInitWithCustomServer(applicationID, nullptr);
}

// If a controller already exists it is returned as it is; the new number and server then count
// only for one made after HCDealloc.
HCController* HCInitWithCustomServer(uint64_t applicationID, const char* server) {
  OMBRIX_CHECK_MAIN_THREAD();
  HCModuleState& module = hcModule();
  module.applicationID = applicationID;
  module.server = server ? std::optional<String>(platform::fromUtf8(server)) : std::nullopt;
  return HCControllerInstance();
}

// Makes the controller on first need and gives null while the application number is 0. If create
// throws because the store cannot be opened, module.controller stays empty and the next call tries
// again. The returned pointer is not owning and ends with HCDealloc.
HCController* HCControllerInstance() {
  OMBRIX_CHECK_MAIN_THREAD();
  HCModuleState& module = hcModule();
  if (module.controller) return module.controller.get();
  if (module.applicationID == 0) return nullptr;
  HCLogInit();
  HCLog("Initializing HalcyonSDK %s for app %qu...", "2.3.1", module.applicationID);
  hcDeleteTemporaryFiles();
  module.controller =
      HCController::create(static_cast<int64_t>(module.applicationID), module.server);
  if (module.delegate) module.controller->setDelegate(*module.delegate);
  if (module.rotation)
    module.controller->contentController()->setRelativeRotation(*module.rotation);
  return module.controller.get();
}

// The delegate is saved first, because HCControllerInstance may make the controller here and reads
// it from the module state; without an application number it waits there.
void HCSetDelegate(HalcyonDelegate* delegate) {
  OMBRIX_CHECK_MAIN_THREAD();
  hcModule().delegate = delegate;
  if (HCController* controller = HCControllerInstance()) controller->setDelegate(delegate);
}

void HCSetRelativeRotation(float degrees) {
  OMBRIX_CHECK_MAIN_THREAD();
  hcModule().rotation = degrees;
  if (HCController* controller = HCControllerInstance())
    controller->contentController()->setRelativeRotation(degrees);
}

void HCSetTimeout(int /*seconds*/) {
  OMBRIX_CHECK_MAIN_THREAD();
}

// True means that a prefetched ad was there and the request went on to displayAdView, which can
// still drop it if the display was cancelled. Unlike a direct displayAdView call, this does not
// wait for a prefetch.
bool HCDisplayAd() {
  OMBRIX_CHECK_MAIN_THREAD();
  HCController* controller = HCControllerInstance();
  if (!controller) return false;
  HCContentController& content = *controller->contentController();
  if (content.clientState() == HCContentController::kDisplaying ||
      content.clientState() == HCContentController::kPreRoll) {
    HCLog("Returning from [HCDisplayAd:] because we're already displaying!");
    return false;
  }
  if (!content.isAdPrefetched()) return false;
  controller->displayAdView();
  return true;
}

// The client is shut down and its view dismissed before the reference is dropped. The saved
// settings stay, so a later HCControllerInstance call builds a new controller from them.
void HCDealloc() {
  OMBRIX_CHECK_MAIN_THREAD();
  HCModuleState& module = hcModule();
  if (module.controller) module.controller->didReceiveReleaseMessage();
  HCLogDealloc();
  module.controller.reset();
}

void HCResetForTesting() {
  HCDealloc();
  HCLogNewTurn();
  hcModule() = HCModuleState();
}

// ---------------------------------------------------------------------------------------------
// The controller

HCController::HCController() = default;

// A shared pointer owns the object before initWithAppID runs, so shared_from_this works there,
// which it would not in the constructor.
std::shared_ptr<HCController> HCController::create(int64_t applicationID,
                                                   const std::optional<String>& server) {
  auto controller = std::make_shared<HCController>();
  controller->initWithAppID(applicationID, server);
  return controller;
}

void HCController::initWithAppID(int64_t applicationID, const std::optional<String>& server) {
  if (server) {
    serverURL_ = *server;
    HCLog("Initializing with custom server: %@", HCLogShort(serverURL_));
  } else {
    serverURL_ = defaultServerURL();
    HCLog("Initializing with standard server: %@", serverURL_);
  }
  hcWindow_ = std::make_shared<platform::Window>(platform::Screen::mainScreen().applicationFrame());
  auto own = std::make_shared<platform::View>(hcWindow_->bounds());
  own->setOpaque(false);
  own->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                           platform::Autoresizing::FlexibleHeight);
  setView(own);
  hcWindow_->addSubview(own);
  hcWindow_->setHidden(false);
  hcWindow_->setHidden(true);
  hcWindow_->setWindowLevel(kWindowLevelAlert);
  applicationID_ = applicationID;
  // Opened before the content controller is made, whose constructor reads the menu button's timer
  // from the store.
  database_ = HCDatabase::open();
  if (!database_)
    throw std::runtime_error("The Halcyon store cannot be opened.");  // the application's to see
  // Set ahead of the content controller, so that code run by its constructor or by the boot can
  // already find this controller.
  gSharedController = this;
  contentController_ = std::make_shared<HCContentController>(*this);
  // The client gets the low 32 bits as a signed number: 3000000000 arrives as -1294967296, while
  // applicationID_ keeps the full value.
  contentController_->bootClient(static_cast<int32_t>(static_cast<uint32_t>(applicationID_)));
}

// The content controller holds a reference to this object, so it goes first, while the other
// members still exist. The shared pointer is cleared only if it still names this controller, which
// leaves a newer one in place.
HCController::~HCController() {
  contentController_.reset();
  if (gSharedController == this) gSharedController = nullptr;
}

HCController* HCController::sharedController() {
  return gSharedController;
}

// An empty authority restores the built-in host. A controller copies its server URL when it is
// initialised, so a change does not reach one that already exists.
void HCController::setDefaultServerHost(String authority) {
  hcDefaultServerHost() = authority.empty() ? String(kDefaultServerHost) : std::move(authority);
}

String HCController::defaultServerURL() {
  return u"http://" + hcDefaultServerHost() + u"/AdBridgeServer";
}

// Empty when the store has no record; a value that is not a string is returned as its description.
std::optional<String> HCController::clientVersion() {
  const Value value = database_->stringForRecordID(u"clientVersion", u"settings");
  if (!value) return std::nullopt;
  return value.isString() ? value.string() : value.description();
}

void HCController::setClientVersion(const String& version) {
  database_->setRecord(u"clientVersion", u"settings", version);
}

namespace {

// The folder's path as last made, and the documents folder it was made in: every file
// command asks for it, and its own name costs a path part to add. It is made again only
// when the documents folder moved (a test moves the home).
struct HCBasePath {
  platform::Mutex mutex;
  fs::path documents GUARDED_BY(mutex);
  fs::path path GUARDED_BY(mutex);
};

}  // namespace

fs::path HCController::localFileBasePath() {
  // Never destroyed: a thread may ask while the process exits.
  static HCBasePath& cache = *new HCBasePath;
  fs::path documents = platform::documentsDirectory();
  platform::MutexLock lock(cache.mutex);
  // Compares the raw path text, not part by part; another spelling of the same folder merely
  // causes the path to be made again.
  if (cache.path.empty() || documents.native() != cache.documents.native()) {
    // A folder of its own inside the documents folder: the documents folder also holds the
    // application's storage (the account, the caches), which no ad script may reach.
    cache.path = documents / platform::toUtf8(kLocalFolderName);
    cache.documents = std::move(documents);
  }
  // The copy is made while the lock is still held, so no other thread can change the path
  // meanwhile.
  return cache.path;
}

namespace {

// Run before each local address is given out, so that the folder is registered under its present
// path even after the documents folder moved.
void serveLocalFiles() {
  platform::LocalFolders::serve(String(HCController::kLocalFolderName),
                                HCController::localFileBasePath());
}
}  // namespace

String HCController::localFileBaseURL() {
  serveLocalFiles();
  return String(platform::LocalFolders::kScheme) + u"://" + String(kLocalFolderName) + u"/";
}

std::optional<platform::URL> HCController::localFileURL(const fs::path& file) {
  serveLocalFiles();
  return platform::LocalFolders::addressOf(kLocalFolderName, file);
}

Value HCController::valueForKey(const String& key) const {
  if (key == u"serverURL") return Value(serverURL_);
  if (key == u"applicationID") return Value(static_cast<long long>(applicationID_));
  HCLogOutside("HCController has no property '%@'.", HCLogShort(key));
  return {};
}

// Only the field changes here; a client that is already booted is not told or restarted.
void HCController::setValueForKey(const String& key, const Value& value) {
  if (key == u"serverURL") {
    serverURL_ = hcTextValue(value);
  } else if (key == u"applicationID") {
    applicationID_ = hcLongLongValue(value);
  } else {
    HCLogOutside("HCController has no property '%@'.", HCLogShort(key));
  }
}

// Decides by the client's state what a display request does. With no prefetched ad it waits; INIT
// becomes PRE_ROLL and IDLE becomes DISPLAYING, both sending the command; in other states nothing
// is sent and the state stays.
void HCController::displayAdView() {
  HCContentController& content = *contentController_;
  const int32_t state = content.clientState();
  const bool prefetched = content.isAdPrefetched();
  // Read before the state changes below, because the command still has to tell the client that it
  // was starting.
  const bool starting = state == HCContentController::kInit;
  // The cancel mark is used up by one call: with a prefetched ad that call ends here, without one
  // it goes on to wait for the prefetch.
  if (content.isAdDisplayCancelled()) {
    content.setIsAdDisplayCancelled(false);
    if (prefetched) {
      HCLog("Return from [displayAd:] call since display was cancelled");
      return;
    }
  }
  if (state == HCContentController::kDisplaying || state == HCContentController::kPreRoll) {
    HCLog("Ignoring [displayAdView:] call since we're currently displaying");
    return;
  }
  const int32_t reachability = serverReachability();
  bool send = prefetched;
  if (!prefetched) {
    // The listener calls this method again when the flag changes, and the state is then judged
    // afresh.
    if (content.jsBridge())
      content.jsBridge()->setFlagListener(u"prefetch",
                                          std::make_shared<HCPrefetchListener>(weak_from_this()));
  } else if (state == HCContentController::kInit) {
    content.setClientState(HCContentController::kPreRoll);
    if (reachability != 0) content.setClientPreRollCheckInTimer(kPreRollCheckInSeconds);
  } else if (state == HCContentController::kIdle) {
    content.setClientState(HCContentController::kDisplaying);
  } else {
    send = false;
  }
  if (send) {
    // For example, a client in INIT with reachability 2 gets "displayAd(2, 1);", an idle one with
    // reachability 1 gets "displayAd(1, 0);".
    const String command = platform::format("displayAd(%d, %d);", reachability, starting ? 1 : 0);
    // A page already running the client takes the command at once; otherwise the client script is
    // loaded first and the command goes along with it.
    if (content.currentScript() == u"client.js") {
      content.jsBridge()->sendJavascriptCommand(command);
    } else {
      content.loadScript(localFileBasePath() / "client.js", command);
    }
  }
  // Also reached when nothing was sent, so the loading screen covers the wait for a prefetch;
  // without a connection it is not shown.
  if (reachability != 0) content.showLoadingScreen();
}

void HCController::makeKeyWindow() {
  // The application's window is remembered only when the SDK's is not key yet; otherwise a second
  // call would store the SDK's own window as the one to return to.
  if (!hcWindow_->isKeyWindow()) {
    appWindow_ = platform::Application::shared().keyWindow();
    hcWindow_->makeKeyAndVisible();
  }
  hcWindow_->setHidden(false);
}

void HCController::resignKeyWindow() {
  if (appWindow_) appWindow_->makeKeyAndVisible();
  hcWindow_->setHidden(true);
  appWindow_ = nullptr;
}

void HCController::presentController(const std::shared_ptr<platform::ViewController>& controller,
                                     bool animated) {
  makeKeyWindow();
  auto shown = controller->view();
  auto own = view();
  if (shown->isDescendantOfView(own.get())) return;
  own->addSubview(shown);
  const platform::Rect area = own->bounds();
  shown->setFrame(area);
  // Starts one full height below its place: in an area 480 high the centre goes from 720 to 240,
  // so the view slides up from the bottom edge.
  shown->setCenter({area.size.width / 2, 1.5f * area.size.height});
  auto self = std::static_pointer_cast<HCController>(shared_from_this());
  if (animated) {
    platform::View::beginAnimations(u"HCController_presentController");
    platform::View::setAnimationDuration(0.5);
    platform::View::setAnimationCurve(platform::AnimationCurve::EaseInOut);
    platform::View::setAnimationDidStopSelector(
        [controller](const String&, bool, void*) { controller->viewDidAppear(true); });
  }
  controller->viewWillAppear(animated);
  shown->setCenter({area.size.width / 2, area.size.height / 2});
  if (animated) {
    platform::View::commitAnimations();
  } else {
    controller->viewDidAppear(false);
  }
}

void HCController::dismissController(const std::shared_ptr<platform::ViewController>& controller,
                                     bool animated) {
  if (appWindow_) appWindow_->setHidden(false);
  auto shown = controller->view();
  const platform::Rect area = view()->bounds();
  auto self = std::static_pointer_cast<HCController>(shared_from_this());
  // Holds strong references, because an animation may end after the caller has let go of both
  // controllers. The view is removed and the key window returned before viewDidDisappear runs.
  auto didStop = [self, controller, shown](bool wasAnimated) {
    shown->removeFromSuperview();
    self->resignKeyWindow();
    controller->viewDidDisappear(wasAnimated);
  };
  if (animated) {
    platform::View::beginAnimations(u"HCController_dismissController");
    platform::View::setAnimationDuration(0.5);
    platform::View::setAnimationCurve(platform::AnimationCurve::EaseInOut);
    platform::View::setAnimationDidStopSelector(
        [didStop](const String&, bool, void*) { didStop(true); });
  }
  controller->viewWillDisappear(animated);
  shown->setCenter({area.size.width / 2, 1.5f * area.size.height});
  if (animated) {
    platform::View::commitAnimations();
  } else {
    didStop(false);
  }
}

// Answers 0 for no connection, 1 for a transient one and 2 for any other, judged by the default
// route.
int32_t hcInternetConnectionStatus() {
  sockaddr_in any{};
  any.sin_family = AF_INET;
  const auto flags = platform::reachabilityFlags(platform::ReachabilityTarget::ipv4(any));
  if (!flags || !(*flags & platform::kReachabilityFlagsReachable)) return 0;
  // A connection that must first be set up counts as none, except on the mobile network, which
  // brings its link up on demand.
  if ((*flags & platform::kReachabilityFlagsConnectionRequired) &&
      !(*flags & platform::kReachabilityFlagsIsWWAN))
    return 0;
  if (*flags & platform::kReachabilityFlagsIsDirect) return 0;
  return (*flags & platform::kReachabilityFlagsTransientConnection) ? 1 : 2;
}

int32_t HCController::serverReachability() const {
  // The host is named for the query's sake; the answer is the default route's, as the
  // device's reachability object read it.
  return hcInternetConnectionStatus();
}

void HCController::didReceiveReleaseMessage() {
  // Keeps this object alive to the end, whatever the client's last commands or the dismissal
  // release.
  auto keep = shared_from_this();
  if (const auto& bridge = contentController_->jsBridge()) {
    bridge->sendJavascriptCommand(u"shutdown();");
    int polls = 0;
    // Lets the client work off its shutdown commands; the limit ends the loop when each poll keeps
    // finding new ones.
    while (bridge->poll() != 0) {
      if (++polls >= kMaximumReleasePolls) {
        HCLog("The client kept queueing commands after %d polls; releasing anyway.", polls);
        break;
      }
    }
  }
  // Without animation the dismissal is complete on return, so HCDealloc can drop its reference
  // straight after.
  dismissController(contentController_, false);
}

void HCController::halcyonDisplayWillOpen() {
  if (delegate_) delegate_->halcyonDisplayWillOpen();
}
void HCController::halcyonDisplayDidOpen() {
  if (delegate_) delegate_->halcyonDisplayDidOpen();
}
void HCController::halcyonDisplayWillClose() {
  if (delegate_) delegate_->halcyonDisplayWillClose();
}
void HCController::halcyonDisplayDidClose() {
  if (delegate_) delegate_->halcyonDisplayDidClose();
}
void HCController::halcyonConnectionFailed() {
  if (delegate_) delegate_->halcyonConnectionFailed();
}
void HCController::halcyonAdDisplayFailed() {
  if (delegate_) delegate_->halcyonAdDisplayFailed();
}
void HCController::halcyonDidReceiveMemoryWarning() {
  if (delegate_) delegate_->halcyonDidReceiveMemoryWarning();
}

}  // namespace ombrix
