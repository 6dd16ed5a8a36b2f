/*
 * Shows Halcyon's web page and keeps the native pieces around it in step: menu button, browser
 * bar, loading screen and animation view. preparePageBrowserMode makes the page and its script
 * bridge on first need; loadScript and requestPage then fill the page. The navigation delegate
 * decides what becomes of each address the page asks for, and "halcyon" addresses and bridge
 * commands carry requests back into native code. mark() folds the visible parts into one set of
 * flags, whose first bit set and last bit cleared tell HCController that the display opens or
 * closes. clientState_ is shared with the script and decides whether dismiss() boots the client
 * again, has it prefetch an ad or does neither.
 */
#include "halcyon/HCContentController.h"

#include <cmath>
#include <cstdlib>
#include <span>
#include <string_view>

#include "halcyon/Base64.h"
#include "halcyon/HCController.h"
#include "halcyon/HCFileCommands.h"
#include "halcyon/HCLinkSource.h"
#include "halcyon/HCLog.h"
#include "halcyon/HCResources.h"
#include "halcyon/HCValues.h"
#include "halcyon/JSON.h"
#include "halcyon/JavascriptBridgeAnimationDelegate.h"
#include "halcyon/JavascriptBridgeDelegate.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/LocalFolders.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/scripthost/ScriptPageHost.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace ombrix {

using platform::Autoresizing;
using platform::Rect;
using platform::String;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// The slot lives inside a function, so it is constructed on first use whatever the order of static
// initialisation. It is returned by reference because the setter and preparePageBrowserMode share
// it.
std::function<std::shared_ptr<HCAnimationCommands>()>& hcAnimationFactory() {
  static std::function<std::shared_ptr<HCAnimationCommands>()> factory;
  return factory;
}

// Shared by all controllers and read when a page is made, so a change does not touch pages that
// already exist.
bool& hcPagesOnViewEngine() {
  static bool onEngine = false;
  return onEngine;
}

// Halcyon's folder is the only served folder its pages may show; what they hold is Halcyon's.
std::shared_ptr<platform::WebView> hcNewPage(const Rect& frame) {
  // The content page and the loading screen's page are both made here, so the folder and source
  // limits below hold for both.
  auto page = hcPagesOnViewEngine()
                  ? std::make_shared<platform::WebView>(frame)
                  : std::make_shared<platform::WebView>(frame, platform::ScriptPageHost::factory());
  page->setServedFolders({String(HCController::kLocalFolderName)});
  page->setSourceAllowance(halcyonSource().allowance());
  return page;
}

// Compares just the first p.size() units: "@a" against "@" has 2 >= 1 units and matches on the
// first.
bool hcHasPrefix(const String& text, const char16_t* prefix) {
  const String p(prefix);
  return text.size() >= p.size() && text.compare(0, p.size(), p) == 0;
}

}  // namespace

// The default for command objects that do not draw: a plain view, with the base URL ignored.
std::shared_ptr<platform::View> HCAnimationCommands::makeAnimationView(
    const Rect& frame, const std::optional<platform::URL>& /*baseURL*/) {
  return std::make_shared<platform::View>(frame);
}

// A mutable reference: requestPage and the navigation delegate read it on each call, so a changed
// host counts from the next address on.
HCContentController::Hosts& HCContentController::hosts() {
  static Hosts hosts;
  return hosts;
}

void HCContentController::setPagesOnViewEngine(bool onEngine) {
  hcPagesOnViewEngine() = onEngine;
}

// The factory is called when a controller makes its page, so one set later does not reach a
// controller that already has its animation commands.
void HCContentController::setAnimationCommandsFactory(
    std::function<std::shared_ptr<HCAnimationCommands>()> factory) {
  hcAnimationFactory() = std::move(factory);
}

// Keeps the run loop of the constructing thread; the check-in timer is added to it and cancelled
// on it.
HCContentController::HCContentController(HCController& controller)
    : controller_(controller), loop_(&platform::RunLoop::current()) {
  menuButton_.setTimerValue(static_cast<double>(
      controller_.database().valueForRecordID(u"menuTimerValue", u"settings", 10)));
}

// Halts the bridge first, then cuts the raw pointers back to this object that others may still
// hold. The bridge's client state provider captures `this` too, so the bridge must not be left
// running.
HCContentController::~HCContentController() {
  if (jsBridge_) jsBridge_->halt();
  // The animation commands may outlive this controller (the bridge holds them too).
  if (jsBridgeAnimationDelegate_) jsBridgeAnimationDelegate_->setOwner(nullptr);
  menuButton_.cancelAppearance();
  cancelTimer(checkInTimer_);
  accelerometer_->release();
  if (loadingScreen_) loadingScreen_->view()->removeFromSuperview();
  // The page may outlive this controller (a window or the engine still holds it, a load
  // still finishing): it must not call back into it.
  if (webView_) webView_->setDelegate(nullptr);
  jsBridge_.reset();
}

// Zero means no timer. The id is taken by reference and zeroed, so cancelling twice does nothing
// the second time.
void HCContentController::cancelTimer(platform::RunLoop::TimerId& timer) {
  if (timer) loop_->cancelTimer(timer);
  timer = 0;
}

// ---------------------------------------------------------------------------------------------
// Views

void HCContentController::loadView() {
  // Set as the view loads, so a message given through the "loadingMessage" key lasts only if it
  // comes after this.
  loadingMessage_ = u"Loading...";
  Rect frame = platform::Screen::mainScreen().applicationFrame();
  const auto orientation = platform::Device::current().orientation();
  // Swaps the sides when the device lies sideways: 320 by 460 becomes 460 by 320. The origin stays
  // as it was.
  if (orientation == platform::DeviceOrientation::LandscapeLeft ||
      orientation == platform::DeviceOrientation::LandscapeRight)
    frame.size = {frame.size.height, frame.size.width};
  auto root = std::make_shared<platform::View>(frame);
  // A tap on the ad's page lets the ad open one link; its menu and its bar are kept out.
  root->setLinkSource(halcyonLinkSource());
  root->setOpaque(true);
  root->setBackgroundColor(platform::Color::black());
  root->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  auto transformation =
      std::make_shared<platform::View>(Rect(0, 0, frame.size.width, frame.size.height));
  transformation->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  // Must stay the first subview of the root, since transformationView() finds it by position.
  // Rotation is applied to this container and not to the root, so what is added to it turns along
  // with it.
  root->addSubview(transformation);
  setView(root);
  menuButton_.place();
  browserBar_.build(*transformation);
}

// view() is not const, hence the cast. Callers in this class use the result unchecked and so rely
// on loadView having added the container.
platform::View* HCContentController::transformationView() const {
  auto root = const_cast<HCContentController*>(this)->view();
  return root->subviews().empty() ? nullptr : root->subviews().front().get();
}

// Marks the content visible first, which may announce the opening and make the window key. The
// button is then placed but kept hidden until its scheduled appearance.
void HCContentController::viewWillAppear(bool /*animated*/) {
  mark(kContentVisible, true);
  menuButton_.place();
  if (menuButton_.view()) menuButton_.view()->setHidden(true);
  menuButton_.scheduleAppearance();
}

void HCContentController::viewDidAppear(bool /*animated*/) {
  // The content bit was set in viewWillAppear, so clearing the loading screen's bit here leaves
  // the flags non-zero and sends no closing notice.
  dismissLoadingScreen();
  accelerometer_->capture();
  menuButton_.scheduleAppearance();
  if (platform::Window* app = controller_.appWindow()) app->setHidden(true);
  controller_.hcWindow()->setWindowLevel(HCController::kWindowLevelAlert);
  controller_.hcWindow()->setHidden(false);
}

void HCContentController::viewWillDisappear(bool /*animated*/) {
  menuButton_.cancelAppearance();
  accelerometer_->release();
}

void HCContentController::viewDidDisappear(bool /*animated*/) {
  // The animation view goes before the content bit is cleared, because clearing the last bit
  // announces the closing at once.
  prepareAnimationView(false);
  mark(kContentVisible, false);
}

void HCContentController::didReceiveMemoryWarning() {
  controller_.halcyonDidReceiveMemoryWarning();
}

// ---------------------------------------------------------------------------------------------
// Pages

void HCContentController::preparePageBrowserMode(bool browserMode) {
  platform::View* transformation = transformationView();
  // An equal mode is not enough to return: the first call may ask for the mode already recorded,
  // and the page must still be made.
  if (browserMode == isBrowserMode_ && webView_) return;
  isBrowserMode_ = browserMode;
  if (browserMode) menuButton_.hide();
  const float barHeight = browserBar_.setShown(browserMode);
  // The page takes what the bar leaves: with bounds of 320 by 460 and a bar 44 high, it starts at
  // y 44 and is 416 high. A height of 0 leaves it the whole container.
  Rect frame = transformation->bounds();
  frame.origin.y += barHeight;
  frame.size.height -= barHeight;
  if (webView_) {
    webView_->setFrame(frame);
  } else {
    webView_ = hcNewPage(frame);
    webView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    webView_->setDelegate(this);
    transformation->addSubview(webView_);
    // Added last, the page would cover the browser bar built in loadView, so it is sent behind its
    // siblings.
    transformation->sendSubviewToBack(webView_.get());
    jsBridgeDelegate_ = std::make_shared<JavascriptBridgeDelegate>(
        static_cast<JavascriptBridgeDelegate::Owner&>(*this));
    // Uses the registered factory if there is one, otherwise the standard animation commands. The
    // result is shared with the bridge and can outlive this controller, which is why the
    // destructor clears its owner.
    jsBridgeAnimationDelegate_ = hcAnimationFactory()
                                     ? hcAnimationFactory()()
                                     : std::make_shared<JavascriptBridgeAnimationDelegate>();
    jsBridgeAnimationDelegate_->setOwner(static_cast<HCAnimationCommands::Owner*>(this));
    jsBridge_ =
        JavascriptBridge::javascriptBridgeWithPollingInterval(kPollingInterval, webView_, nullptr);
    jsBridge_->addCommandHandler(jsBridgeDelegate_);
    jsBridge_->addCommandHandler(jsBridgeAnimationDelegate_);
    // Reads the field at each call, so the bridge gets the state of that moment and not a copy
    // from when the page was made.
    jsBridge_->setClientStateProvider([this] { return clientState_; });
  }
  // Outside the branch because the scaling follows the mode for a new page and a kept one alike.
  webView_->setScalesPageToFit(browserMode);
}

void HCContentController::bootClient(int32_t applicationID) {
  OMBRIX_CHECK_MAIN_THREAD();
  HCDatabase& store = controller_.database();
  // Seeds the store with the bundled scripts where it has none, so a script already stored is kept
  // and wins. The text is handed over in Base64, while loadScript uses what scriptNamed returns as
  // it is.
  if (!store.scriptNamed(u"boot.js"))
    store.setScript(u"boot.js", Base64::base64StringWithString(HCResources::bootJS()));
  if (!store.scriptNamed(u"client.js"))
    store.setScript(u"client.js", Base64::base64StringWithString(HCResources::clientJS()));
  const platform::DeviceIdentity identity = platform::DeviceIdentity::current();
  String deviceID = platform::format("%@ - %@", identity.model, identity.systemVersion);
  // Removes spaces and tabs: model "X 1" with version "4.0" is formatted as "X 1 - 4.0" and ends
  // as "X1-4.0".
  std::erase_if(deviceID, [](char16_t c) { return c == u' ' || c == u'\t'; });
  const String clientVersion = controller_.clientVersion().value_or(u"0.0");
  isAdPrefetched_ = store.valueForRecordID(u"isAdPrefetched", u"settings", 0) != 0;
  clientState_ = kInit;
  // Has to come before updateSessionStart, which asks the page for the time and returns at once
  // when there is no page.
  preparePageBrowserMode(false);
  updateSessionStart();
  loadScript(HCController::localFileBasePath() / "boot.js",
             platform::format("boot(%d, '%@', '%@', '%@', '%@');", applicationID, deviceID,
                              identity.uniqueIdentifier, String(HCController::kSdkVersion),
                              clientVersion));
}

// Without a base URL of its own, a script runs against Halcyon's HCContent folder.
void HCContentController::loadScript(const fs::path& path, const String& execute) {
  loadScript(path, execute, platform::URL::parse(HCController::localFileBaseURL() + u"HCContent/"));
}

// Scripts run in ad mode, so this leaves browser mode first. The store is searched by bare file
// name and the file is read only when the store has nothing; if both fail, an empty script is
// loaded and `execute` is still passed on.
void HCContentController::loadScript(const fs::path& path, const String& execute,
                                     const std::optional<platform::URL>& baseURL) {
  OMBRIX_CHECK_MAIN_THREAD();
  preparePageBrowserMode(false);
  const String name = platform::stringFromPath(path.filename());
  String script;
  if (auto stored = controller_.database().scriptNamed(name)) {
    script = *stored;
  } else if (auto bytes = platform::readFileContents(path)) {
    script = platform::fromUtf8(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
  jsBridge_->loadJavascriptString(script, execute, name, baseURL);
  // The animation view takes the base URL kept so far, then the new one is kept.
  if (animationView_)
    jsBridgeAnimationDelegate_->setAnimationViewBaseURL(*animationView_, baseURL_);
  baseURL_ = baseURL;
}

// Asks the page itself which script it runs; empty without a page. dismiss() uses the answer to
// avoid loading client.js again.
String HCContentController::currentScript() {
  if (!webView_) return {};
  return webView_->stringByEvaluatingJavaScriptFromString(u"HCScriptName();");
}

void HCContentController::requestPage(const platform::URL& url, bool browserMode) {
  accelerometer_->release();
  preparePageBrowserMode(browserMode);
  // Marked here already, so the bar shows loading before the page reports that its load began.
  markAsLoading(true);
  // An address on the video host is not loaded directly: it is put into an HTML template sized to
  // the container, with the address as the base URL. A missing or empty title falls back to the
  // fixed one.
  if (url.host() == hosts().video) {
    const platform::Size size = transformationView()->bounds().size;
    const String title = webViewTitle_ && !webViewTitle_->empty() ? *webViewTitle_ : u"YouTube";
    webView_->loadHTMLString(
        HCResources::youtubeTemplateHTML(static_cast<int>(size.width), title, url.absoluteString(),
                                         size.width, size.height),
        url);
  } else {
    webView_->loadRequest(platform::WebRequest(url));
  }
}

// A path that has no local URL is dropped without a load; others open in ad mode.
void HCContentController::requestFile(const fs::path& path) {
  if (auto url = HCController::localFileURL(path)) requestPage(*url, false);
}

// True lets the page load the address itself. False stops that load, and where the address means
// something to Halcyon the work is done here before returning. The scheme tests run in order, and
// whatever none of them takes goes to the application.
bool HCContentController::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& webView, platform::WebRequest& request,
    platform::WebViewNavigationType type) {
  const platform::URL& url = request.url;
  const String& scheme = url.scheme();
  // Halcyon's own folder only: a document of another served folder has that folder's origin,
  // and the answers the script's callbacks run in would run there.
  if (scheme == platform::LocalFolders::kScheme)
    return url.host() == HCController::kLocalFolderName;
  if (scheme == u"file") return false;  // pages reach our files only through the scheme above
  if (scheme == u"about") return false;
  if (scheme == u"http" || scheme == u"https") {
    // The page's script may veto the load. Only the exact answer "true" passes, so an empty or
    // failed answer refuses. The address is escaped because it sits inside a quoted script
    // literal.
    if (javascriptRequestPassthrough_) {
      const String answer = webView.stringByEvaluatingJavaScriptFromString(
          u"shouldStartLoadWithRequest(\"" +
          JSON::stringByEscapingCharacters(url.absoluteString()) + u"\");");
      if (answer != u"true") return false;
    }
    const String host = url.host();
    // Store and map addresses leave the page. The held grant is released after openURL, which is
    // called with the same link source.
    if (host == hosts().store || host == hosts().maps) {
      platform::Application::shared().openURL(url.absoluteString(), halcyonLinkSource());
      clickThrough_.release();
      return false;
    }
    holdClickThrough();
    // Loads that are not a user's navigation stay in the page, as does everything in browser mode.
    // Otherwise this load is refused and requestPage starts it anew in browser mode; that second
    // request finds isBrowserMode_ set and passes here.
    if (type == platform::WebViewNavigationType::Other || isBrowserMode_) return true;
    requestPage(url, true);
    return false;
  }
  if (scheme == u"halcyon") {
    const String host = url.host();
    if (host == u"back" || host == u"forward") {
      // The current load is stopped before moving through the history.
      webView.stopLoading();
      if (host == u"back") {
        webView.goBack();
      } else {
        webView.goForward();
      }
    } else if (host == u"skip") {
      dismiss();
    } else if (host == u"ct") {
      webView.stringByEvaluatingJavaScriptFromString(
          u"handleClickthrough(\"" + JSON::stringByEscapingCharacters(url.absoluteString()) +
          u"\")");
    } else if (!isBrowserMode_ && host == u"command") {
      // Reached only outside browser mode, so a page opened through a link cannot run commands or
      // write to the database this way.
      handleCommandURL(url);
    }
    return false;
  }
  // Any scheme not handled above, such as "mailto", is left to the application to open.
  platform::Application::shared().openURL(url.absoluteString(), halcyonLinkSource());
  clickThrough_.release();
  return false;
}

// A hold already kept is not replaced, so redirects within one click share it. It is released when
// the load finishes or fails, when an address is opened outside, or on dismissal.
void HCContentController::holdClickThrough() {
  // The tap's grant waits a few seconds by itself; a tracking address and its redirects may
  // take the network's time-out. A load the page starts with no fresh tap holds nothing.
  if (!clickThrough_.holds())
    clickThrough_ = platform::Application::shared().holdLinkGrant(halcyonLinkSource());
}

// Splits "/performCommand" with "method=a%3Db&x&method=c" into the name "performCommand" and the
// single value method = "a%3Db": "x" has no "=", and emplace keeps the first of two equal keys.
// Values stay percent-escaped.
HCContentController::CommandURL HCContentController::readCommandURL(const platform::URL& url) {
  CommandURL command;
  command.name = url.path().empty() ? String() : url.path().substr(1);
  const String& query = url.query();
  size_t start = 0;
  // An empty query makes one pass with an empty pair, which is skipped. After the last pair
  // `start` is size + 1, which ends the loop, so substr is not called past the end.
  while (start <= query.size()) {
    size_t end = query.find(u'&', start);
    if (end == String::npos) end = query.size();
    const String pair = query.substr(start, end - start);
    // A pair without "=" has no value: it is skipped.
    if (const size_t equals = pair.find(u'='); equals != String::npos)
      command.values.emplace(pair.substr(0, equals), pair.substr(equals + 1));
    start = end + 1;
  }
  return command;
}

// Decodes to bytes first and reads those as UTF-8, so a character escaped in several parts comes
// out whole: "%C3%A9" becomes "é".
String HCContentController::percentUnescape(const String& text) {
  return platform::fromUtf8(platform::percentDecode(text));
}

void HCContentController::handleCommandURL(const platform::URL& url) {
  const CommandURL command = readCommandURL(url);
  // An absent key reads as empty text, so handlers cannot tell it from an empty value.
  auto value = [&](const char16_t* key) {
    auto it = command.values.find(key);
    return it == command.values.end() ? String() : it->second;
  };
  if (command.name == u"performCommand") {
    // readCommandURL leaves values escaped, so the command text is unescaped here. The dbWrite
    // values below are used as they came.
    jsBridge_->executeCocoaCommand(percentUnescape(value(u"method")));
  } else if (command.name == u"dbWrite") {
    // The store takes identifier table names only and binds every value.
    controller_.database().setRecord(value(u"id"), value(u"table"),
                                     Base64::dataWithBase64String(value(u"data")));
  }
}

void HCContentController::webViewDidStartLoad(platform::WebView& /*webView*/) {
  markAsLoading(true);
  browserBar_.refreshArrows();
}

void HCContentController::webViewDidFinishLoad(platform::WebView& /*webView*/) {
  // The redirects of a click are over once the page has loaded, so its grant is no longer needed.
  clickThrough_.release();
  markAsLoading(false);
  browserBar_.refreshArrows();
}

void HCContentController::webViewDidFailLoadWithError(platform::WebView& webView,
                                                      const std::optional<platform::Error>& error) {
  clickThrough_.release();
  markAsLoading(false);
  dismissLoadingScreen();
  if (!view()->isHidden()) {
    const int32_t code = error ? error->code() : 0;
    const String description = error ? error->localizedDescription() : String();
    // An alert appears only in browser mode, and not for codes -999 and 204; other failures are
    // just logged. A hidden view gets neither.
    if (code != -999 && code != 204 && isBrowserMode_) {
      auto alert = std::make_shared<platform::AlertView>(
          description, error ? error->localizedFailureReason().value_or(String()) : String(),
          nullptr, u"Okay");
      alert->show();
    } else {
      const auto request = webView.request();
      HCLog("Suppressing NSURL error: %@ (code:%d) generated through failed load of page: %@",
            description, code,
            HCLogShort(request ? request->url.absoluteString() : String(u"(null)")));
    }
  }
  // In ad mode a failed page closes the display; in browser mode it stays open, with the bar to
  // leave by.
  if (!isBrowserMode_) dismiss();
}

void HCContentController::markAsLoading(bool loading) {
  isLoading_ = loading;
  browserBar_.markLoading(loading);
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

void HCContentController::mark(uint32_t bits, bool visible) {
  // Only the steps between zero and non-zero are announced. Setting the loading bit opens, adding
  // the content bit and clearing the loading bit say nothing, and clearing the content bit closes.
  // Clearing a clear bit is silent, so dismiss() and viewDidDisappear can both do it.
  const uint32_t before = markedVisibilityFlags_;
  if (visible) {
    markedVisibilityFlags_ |= bits;
  } else {
    markedVisibilityFlags_ &= ~bits;
  }
  if (before == 0 && markedVisibilityFlags_ != 0) {
    controller_.halcyonDisplayWillOpen();
    controller_.makeKeyWindow();
  } else if (before != 0 && markedVisibilityFlags_ == 0) {
    controller_.halcyonDisplayWillClose();
  }
}

void HCContentController::showLoadingScreen() {
  // Without a prefetched ad there is no loading screen and its bit is not set, so nothing is
  // announced as opening.
  if (!isAdPrefetched_) return;
  if (!loadingScreen_) {
    loadingScreen_ = HCMessageBox::messageBox();
    // Takes the rotation in force now; a later setRelativeRotation does not reach a box already
    // made.
    loadingScreen_->setTransform(transform_);
    // A message starting with "@" names a document to show instead of text: "@wait.html" looks up
    // "wait.html". If it does not resolve, the page is still added but loads nothing.
    if (hcHasPrefix(loadingMessage_, u"@")) {
      std::shared_ptr<platform::WebView> page = hcNewPage(Rect(0, 0, 256, 256));
      if (auto path = HCFileCommands::documentsPath(loadingMessage_.substr(1))) {
        if (auto url = HCController::localFileURL(*path))
          page->loadRequest(platform::WebRequest(*url));
      }
      loadingScreen_->addView(page);
    } else {
      loadingScreen_->setMessage(loadingMessage_);
    }
    auto indicator = std::make_shared<platform::ActivityIndicatorView>(
        platform::ActivityIndicatorViewStyle::WhiteLarge);
    indicator->startAnimating();
    loadingScreen_->addView(indicator);
    loadingScreen_->show();
  }
  mark(kLoadingScreenVisible, true);
}

void HCContentController::dismissLoadingScreen() {
  if (loadingScreen_) {
    loadingScreen_->hide();
    loadingScreen_.reset();
  }
  // Done even when no screen exists, so callers need not check. If this was the last bit, the
  // closing is announced here.
  mark(kLoadingScreenVisible, false);
}

// Takes this controller off screen, then acts on the state: a pre-roll boots the client again, a
// shown ad makes the script prefetch the next, and other states do nothing more. Needs an owning
// shared_ptr, since it calls shared_from_this().
void HCContentController::dismiss() {
  clickThrough_.release();
  auto self = std::static_pointer_cast<HCContentController>(shared_from_this());
  controller_.dismissController(self, false);
  if (clientState_ == kPreRoll) {
    clientState_ = kInit;
    // Keeps the low 32 bits of the application ID and reads them as signed, to match the %d in the
    // boot call: 4294967295 becomes -1.
    bootClient(static_cast<int32_t>(static_cast<uint32_t>(controller_.applicationID())));
  } else if (clientState_ == kDisplaying) {
    // If the page already runs client.js, a command is enough; otherwise the script is loaded with
    // the prefetch as its first call.
    if (currentScript() == u"client.js") {
      jsBridge_->sendJavascriptCommand(u"prefetchAd();");
    } else {
      loadScript(HCController::localFileBasePath() / "client.js", u"prefetchAd()");
    }
  }
  mark(kContentVisible, false);
}

void HCContentController::cancelAdDisplay() {
  // Once an ad or pre-roll is on screen, cancelling is refused and nothing changes.
  if (clientState_ == kDisplaying || clientState_ == kPreRoll) {
    HCLog("Not cancelling ad display because we are already displaying!");
    return;
  }
  dismissLoadingScreen();
  isAdDisplayCancelled_ = true;
  auto self = std::static_pointer_cast<HCContentController>(shared_from_this());
  // Goes to the controller directly, because dismiss() would also act on clientState_.
  controller_.dismissController(self, false);
  controller_.halcyonAdDisplayFailed();
  mark(kContentVisible | kLoadingScreenVisible, false);
}

void HCContentController::forceClientReboot() {
  HCLog("Forcing client reboot...");
  HCDatabase& store = controller_.database();
  // The stored flag must be cleared before bootClient, which reads isAdPrefetched_ back from the
  // store and would otherwise restore the old value.
  store.setRecord(u"isAdPrefetched", u"settings", int64_t{0});
  store.emptyTable(u"nextAd");
  isAdPrefetched_ = false;
  dismissLoadingScreen();
  // Set before dismiss(), which acts only on the pre-roll and displaying states; otherwise it
  // would boot or prefetch itself and the client would start twice.
  clientState_ = kRebooting;
  dismiss();
  bootClient(static_cast<int32_t>(static_cast<uint32_t>(controller_.applicationID())));
}

// Restarts any running countdown. If the client has not checked in when it ends, the client is
// rebooted; whileAlive ties the callback to this controller's lifetime. The id is zeroed first so
// that later cancels do not use a timer that has fired.
void HCContentController::setClientPreRollCheckInTimer(double seconds) {
  cancelTimer(checkInTimer_);
  checkInTimer_ = loop_->addTimer(seconds, platform::whileAlive(this, [this] {
                                    checkInTimer_ = 0;
                                    forceClientReboot();
                                  }));
  HCLog("clientPreRollCheckInTimer set.");
}

// Checking in stops the countdown. Setting false only records the value and leaves a running timer
// alone.
void HCContentController::setHasClientCheckedInOnPreRoll(bool checkedIn) {
  hasClientCheckedInOnPreRoll_ = checkedIn;
  if (checkedIn && checkInTimer_) {
    cancelTimer(checkInTimer_);
    HCLog("Pre-roll check-in timer cleared.");
  }
}

void HCContentController::setRelativeRotation(float degrees) {
  transform_ = platform::AffineTransform::rotation(degrees * static_cast<float>(M_PI) / 180);
  platform::View* transformation = transformationView();
  const platform::Size mapped = transform_.apply(view()->bounds().size);
  // Rotating a size can give negative sides and float noise. At 90 degrees 320 by 460 maps to
  // about -460 by 320, and this makes it 460 by 320, rounded to thousandths.
  auto tidy = [](float v) { return std::round(std::fabs(v) * 1000) / 1000; };
  transformation->setTransform(transform_);
  transformation->setBounds(Rect(0, 0, tidy(mapped.width), tidy(mapped.height)));
}

// ---------------------------------------------------------------------------------------------
// Action sheet, status bar, session, animation view

void HCContentController::displayActionSheet() {
  menuButton_.hide();
  if (jsBridgeDelegate_) jsBridgeDelegate_->displayActionSheet();
}

void HCContentController::hideStatusBar() {
  platform::Application& application = platform::Application::shared();
  // A bar that was already hidden does not set didHideStatusBar_, so showStatusBar brings back
  // only a bar this controller hid.
  if (application.isStatusBarHidden()) return;
  application.setStatusBarHidden(true);
  didHideStatusBar_ = true;
  auto root = view();
  Rect frame = root->frame();
  frame.origin.y = 0;
  root->setFrame(frame);
}

void HCContentController::showStatusBar() {
  if (!didHideStatusBar_) return;
  platform::Application::shared().setStatusBarHidden(false);
  didHideStatusBar_ = false;
}

void HCContentController::updateSessionStart() {
  // A positive start is kept, so later boots do not move it.
  if (sessionStart_ > 0 || !webView_) return;
  const std::string answer =
      platform::toUtf8(webView_->stringByEvaluatingJavaScriptFromString(u"new Date().getTime()"));
  // An answer that is not a number parses as 0, which is stored but does not count as a start, so
  // the next call asks again. The 9e18 limit stays under the int64_t maximum of about 9.22e18,
  // which keeps the cast below defined.
  const double milliseconds = std::strtod(answer.c_str(), nullptr);
  if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > 9e18) return;
  sessionStart_ = static_cast<int64_t>(milliseconds);
  controller_.database().setRecord(u"sessionStart", u"settings", sessionStart_);
}

// Showing needs the page, whose frame the view takes; a view that exists is only fitted to that
// frame again. Hiding drops it and clears it in the animation commands.
void HCContentController::prepareAnimationView(bool show) {
  if (show) {
    if (!webView_) return;
    if (animationView_) {
      animationView_->setFrame(webView_->frame());
      return;
    }
    animationView_ = jsBridgeAnimationDelegate_->makeAnimationView(webView_->frame(), baseURL_);
    animationView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    transformationView()->addSubview(animationView_);
    transformationView()->bringSubviewToFront(animationView_.get());
    jsBridgeAnimationDelegate_->setAnimationView(animationView_);
  } else {
    if (animationView_) animationView_->removeFromSuperview();
    animationView_.reset();
    if (jsBridgeAnimationDelegate_) jsBridgeAnimationDelegate_->setAnimationView(nullptr);
  }
}

// ---------------------------------------------------------------------------------------------
// Fields by key

// The page's keys: what each reads and what setting it does.
struct HCContentController::Key {
  std::u16string_view name;
  Value (*get)(const HCContentController&);
  void (*set)(HCContentController&, const Value&);
};

// One row for each key, so a new key needs only a new row. The lambdas capture nothing and so
// become plain function pointers, and being written inside a member they may reach private fields.
// Flags read back as 0 or 1.
std::span<const HCContentController::Key> HCContentController::keys() {
  using C = HCContentController;
  static constexpr Key kKeys[] = {
      {u"clientState", [](const C& c) { return Value(c.clientState_); },
       [](C& c, const Value& v) { c.clientState_ = static_cast<int32_t>(hcLongLongValue(v)); }},
      {u"isAdPrefetched", [](const C& c) { return Value(int(c.isAdPrefetched_)); },
       [](C& c, const Value& v) { c.isAdPrefetched_ = hcBoolValue(v); }},
      {u"isAdDisplayCancelled", [](const C& c) { return Value(int(c.isAdDisplayCancelled_)); },
       [](C& c, const Value& v) { c.isAdDisplayCancelled_ = hcBoolValue(v); }},
      {u"isBrowserMode", [](const C& c) { return Value(int(c.isBrowserMode_)); },
       [](C& c, const Value& v) { c.isBrowserMode_ = hcBoolValue(v); }},
      {u"menuTimerValue", [](const C& c) { return Value(c.menuButton_.timerValue()); },
       [](C& c, const Value& v) { c.menuButton_.setTimerValue(hcDoubleValue(v)); }},
      {u"javascriptRequestPassthrough",
       [](const C& c) { return Value(int(c.javascriptRequestPassthrough_)); },
       [](C& c, const Value& v) { c.javascriptRequestPassthrough_ = hcBoolValue(v); }},
      {u"sdkAccelerometerUpdateInterval",
       [](const C& c) { return Value(c.accelerometer_->updateInterval()); },
       [](C& c, const Value& v) { c.accelerometer_->setUpdateInterval(hcDoubleValue(v)); }},
      {u"hasClientCheckedInOnPreRoll",
       [](const C& c) { return Value(int(c.hasClientCheckedInOnPreRoll_)); },
       [](C& c, const Value& v) { c.setHasClientCheckedInOnPreRoll(hcBoolValue(v)); }},
      {u"loadingMessage", [](const C& c) { return Value(c.loadingMessage_); },
       [](C& c, const Value& v) { c.loadingMessage_ = hcTextValue(v); }},
      {u"webViewTitle",
       [](const C& c) { return c.webViewTitle_ ? Value(*c.webViewTitle_) : Value(); },
       [](C& c, const Value& v) {
         // A null value clears the title, and requestPage then uses its fixed one.
         c.webViewTitle_ = v ? std::optional<String>(hcTextValue(v)) : std::nullopt;
       }},
      {u"exitItemDisplayTime",
       [](const C& c) { return Value(c.browserBar_.exitItemDisplayTime()); },
       [](C& c, const Value& v) { c.browserBar_.setExitItemDisplayTime(hcDoubleValue(v)); }},
      {u"sessionStart", [](const C& c) { return Value(static_cast<long long>(c.sessionStart_)); },
       [](C& c, const Value& v) { c.sessionStart_ = hcLongLongValue(v); }},
  };
  return kKeys;
}

// Exact match by linear search. An unknown key is logged and gives null, so reading it yields an
// empty Value and setting it does nothing.
const HCContentController::Key* HCContentController::keyNamed(const String& key) {
  for (const Key& k : keys())
    if (key == k.name) return &k;
  HCLogOutside("HCContentController has no property '%@'.", HCLogShort(key));
  return nullptr;
}

Value HCContentController::valueForKey(const String& key) const {
  const Key* k = keyNamed(key);
  return k ? k->get(*this) : Value();
}

void HCContentController::setValueForKey(const String& key, const Value& value) {
  if (const Key* k = keyNamed(key)) k->set(*this, value);
}

// Before the page and its bridge exist the script is dropped, not queued.
void HCContentController::relayToPage(const platform::String& script) {
  if (jsBridge_) jsBridge_->sendJavascriptCommand(script);
}

}  // namespace ombrix
