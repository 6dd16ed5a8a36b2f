// ombrix-render-view: renders one of the view layer's sample screens to a PNG file.
//   ombrix-render-view <out.png> [shell|widgets|table|alert|sheet|notices|message|dialog|mask]
//   ombrix-render-view <out.png> page <URL or HTML file>
//   ombrix-render-view <out.png> ardent-fullscreen [--sdk-server HOST:PORT]
//   ombrix-render-view <out.png> kestrel|calyx [--sdk-server HOST:PORT]
//   ombrix-render-view <out.png> ardent [--sdk-server HOST:PORT]
//   ombrix-render-view --help | --version
// "page" shows a web page in a 320x480 web view on the real engine (needs a display: run it
// under xvfb-run where there is none).
// "ardent-fullscreen" requests an Ardent full-screen ad (publisher "ombrix-render") from the
// SDK server, waits up to 10 s for it and shows it pushed on a navigation controller; without
// an ad it exits 1. Its caches go to a temporary home unless OMBRIX_HOME names one.
// "kestrel" requests a Kestrel banner (publisher "ombrix-render", site "ombrix-site") and
// renders it once it is shown and the SDK's queues are idle; "calyx" loads a Calyx banner
// (publisher "ombrix-render", area "ombrix"; on the real engine when a display exists) and
// renders it after its first notice. Both exit 1 when nothing came within 10 s.
// "ardent" does the same for a 320 x 48 banner, written once its first ad is in; a failed first
// ad exits 1 at once.
// The last four are the UI kit's: the client's window with the reconnect splash and the retry
// alert, the message box, a popup dialog, and the waiting mask.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "KestrelWirelessLib/KWAdView.h"
#include "KestrelWirelessLib/KWCacheManager.h"
#include "KestrelWirelessLib/KWServers.h"
#include "ardent/ArdentAd.h"
#include "ardent/ArdentFullScreenAd.h"
#include "ardent/ArdentSettings.h"
#include "ardent/ArdentView.h"
#include "calyx/AdFrameView.h"
#include "core/LocalizedStrings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/LocalFolders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewRenderer.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "platform/webkit/WebKitEngine.h"
#include "uikit/OMXDialog.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/ShellNotices.h"

using namespace platform;

namespace {

std::shared_ptr<Label> label(const String& text, Rect frame, FontPtr font = nullptr) {
  auto l = std::make_shared<Label>(frame);
  l->setText(text);
  l->setBackgroundColor(std::nullopt);
  if (font) l->setFont(font);
  return l;
}

// A tab bar of two tabs, the first a navigation stack two deep.
std::shared_ptr<View> shell() {
  auto window = std::make_shared<Window>();
  window->setBackgroundColor(Color::black());
  auto home = std::make_shared<ViewController>();
  home->setTitle(u"Home");
  auto detail = std::make_shared<ViewController>();
  detail->setTitle(u"Detail");
  detail->navigationItem().setRightBarButtonItem(
      BarButtonItem::create(u"Edit", BarButtonItemStyle::Bordered, nullptr));
  auto nav = NavigationController::create(home);
  nav->setTitle(u"Games");
  nav->navigationBar().setTintColor(Color::fromRGB24(0x52007e));
  nav->pushViewController(detail, false);
  auto more = std::make_shared<ViewController>();
  more->setTitle(u"More");
  more->tabBarItem().setBadgeValue(u"3");
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers({nav, more});
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  detail->view()->setBackgroundColor(Color::fromRGB24(0xecdfff));
  detail->view()->addSubview(label(u"A detail screen", Rect(20, 20, 280, 24)));
  return window;
}

std::shared_ptr<View> widgets() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 460));
  root->setBackgroundColor(Color::fromRGB24(0xecdfff));
  root->addSubview(
      label(u"Labels, buttons and fields", Rect(10, 10, 300, 24), Font::boldSystemFont(17)));
  auto wrapped =
      label(u"A label of several lines wraps its text at word boundaries within its width.",
            Rect(10, 40, 300, 60));
  wrapped->setNumberOfLines(0);
  root->addSubview(wrapped);
  auto rounded = Button::create(ButtonType::RoundedRect);
  rounded->setTitle(u"Rounded");
  rounded->setFrame(Rect(10, 110, 140, 37));
  root->addSubview(rounded);
  auto pressed = Button::create(ButtonType::RoundedRect);
  pressed->setTitle(u"Pressed");
  pressed->setFrame(Rect(170, 110, 140, 37));
  pressed->setHighlighted(true);
  root->addSubview(pressed);
  auto field = std::make_shared<TextField>(Rect(10, 160, 300, 31));
  field->setBorderStyle(TextBorderStyle::RoundedRect);
  field->setPlaceholder(u"<enter text>");
  root->addSubview(field);
  auto box = std::make_shared<View>(Rect(60, 220, 200, 120));
  box->setBackgroundColor(Color::black().withAlpha(0.7f));
  box->layer().setCornerRadius(8);
  box->layer().setBorderWidth(2);
  box->layer().setBorderColor(Color::white());
  auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
  spinner->setCenter(Point{100, 45});
  spinner->startAnimating();
  box->addSubview(spinner);
  auto text = label(u"Loading...", Rect(0, 80, 200, 24), Font::boldSystemFont(16));
  text->setTextColor(Color::white());
  text->setTextAlignment(TextAlignment::Center);
  box->addSubview(text);
  root->addSubview(box);
  return root;
}

class Rows : public TableViewDataSource {
 public:
  int32_t numberOfSectionsInTableView(TableView&) override { return 2; }
  int32_t tableViewNumberOfRowsInSection(TableView&, int32_t s) override { return s == 0 ? 3 : 8; }
  String tableViewTitleForHeaderInSection(TableView&, int32_t s) override {
    return s == 0 ? u"Friends" : u"Rooms";
  }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t,
                                                                const IndexPath& ip) override {
    auto cell = t.dequeueReusableCellWithIdentifier(u"cell");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, u"cell");
    cell->textLabel().setText(fromUtf8("Row " + std::to_string(ip.row + 1)));
    cell->detailTextLabel()->setText(ip.section == 0 ? u"online" : u"12 people");
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
  }
};

std::shared_ptr<View> table() {
  static Rows rows;
  auto t = std::make_shared<TableView>(Rect(0, 0, 320, 460));
  t->setDataSource(&rows);
  t->reloadData();
  t->selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);
  return t;
}

// The shell with an alert box over it.
std::shared_ptr<View> alert() {
  auto window = shell();
  static std::shared_ptr<AlertView> box;
  box = std::make_shared<AlertView>(u"Connection lost",
                                    u"The server could not be reached. Try again?", nullptr,
                                    u"Cancel", std::vector<String>{u"Reconnect"});
  box->show();
  return window;
}

// A view with an action sheet over it.
std::shared_ptr<View> sheet() {
  auto root = widgets();
  static std::shared_ptr<ActionSheet> s;
  s = std::make_shared<ActionSheet>(u"Send a photo", nullptr, u"Cancel", u"",
                                    std::vector<String>{u"Camera", u"Photo library"});
  s->showInView(root.get());
  return root;
}

// The client's window as the shell leaves it when the server cannot be reached: the retry
// alert alone, since nothing reconnects (and no splash says so) until "Reconnect".
std::shared_ptr<View> notices() {
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  window->setBackgroundColor(Color::fromRGB24(0xecdfff));
  window->makeKeyAndVisible();
  static ombrix::ShellAlertBoxes boxes([](ombrix::ShellAlert, const String&, int32_t) {});
  boxes.showRetryAlert(ombrix::PLS(u"connectFailed"), ombrix::PLS(u"Reconnect"));
  return window;
}

std::shared_ptr<View> message() {
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  window->setBackgroundColor(Color::fromRGB24(0xecdfff));
  window->makeKeyAndVisible();
  static ombrix::ShellAlertBoxes boxes([](ombrix::ShellAlert, const String&, int32_t) {});
  boxes.showMessageBox(2, u"Tap a friend's name to start a chat.");
  return window;
}

std::shared_ptr<View> dialog() {
  auto root = widgets();
  static std::shared_ptr<ombrix::OMXDialog> d;
  d = ombrix::OMXDialog::create();
  d->setTitle(String(u"Invite friends"));
  d->setPreferredContentSize(Size{240, 160});
  d->showInView(root.get(), false);
  auto text = label(u"The dialog's content goes here.", Rect(10, 10, 220, 40));
  text->setTextColor(Color::white());
  text->setNumberOfLines(0);
  d->contentView().addSubview(text);
  return root;
}

std::shared_ptr<View> mask() {
  auto root = widgets();
  static std::shared_ptr<ombrix::PMaskView> m;
  m = std::make_shared<ombrix::PMaskView>();
  m->showMaskInView(*root, u"Loading the game...", false);
  return root;
}

// A web view on the real engine with the page loaded (or failed), null without an engine.
std::shared_ptr<View> page(const char* where) {
  if (!WebKitEngine::start()) {
    std::fprintf(stderr, "no display for the web engine\n");
    return nullptr;
  }
  WebKitEngine::useForNewViews();
  struct Done : WebViewDelegate {
    bool done = false;
    void webViewDidFinishLoad(WebView&) override { done = true; }
    void webViewDidFailLoadWithError(WebView&, const std::optional<Error>&) override {
      done = true;
    }
  } done;
  auto view = std::make_shared<WebView>(Rect(0, 0, 320, 480));
  view->setServedFolders({u"render-view"});
  view->setDelegate(&done);
  std::error_code ec;
  const std::string text = where;
  if (std::filesystem::exists(text, ec)) {
    // A page on disk is shown as pages reach local files: from its folder, served.
    const std::filesystem::path page = std::filesystem::absolute(text);
    platform::LocalFolders::serve(u"render-view", page.parent_path());
    if (const auto url = platform::LocalFolders::addressOf(u"render-view", page))
      view->loadRequest(WebRequest(*url));
  } else if (const auto url = URL::parse(fromUtf8(text))) {
    view->loadRequest(WebRequest(*url));
  }
  const double deadline = Clock::shared().monotonic() + 30;
  while (!done.done && Clock::shared().monotonic() < deadline) RunLoop::main().runFor(0.05);
  view->setDelegate(nullptr);
  return view;
}

struct RenderAdHost : ombrix::ArdentDelegate {
  std::optional<String> publisherId() override { return String(u"ombrix-render"); }
  void didReceiveAd(ombrix::ArdentView& /*view*/) override { received = true; }
  void didFailToReceiveAd(ombrix::ArdentView& /*view*/) override { failed = true; }
  bool received = false, failed = false;
};

constexpr const char* kProgram = "ombrix-render-view";

// Reads "--sdk-server HOST:PORT" (the only option) and hands the address to `point`; a bad
// option is named (main() checks the line this way before anything starts).
bool sdkServerOption(int argc, char** argv,
                     const std::function<void(const std::string&, uint16_t)>& point) {
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg != "--sdk-server") {
      platform::commandline::refuse(kProgram, "unknown argument " + arg);
      return false;
    }
    const std::string hostPort = i + 1 < argc ? argv[++i] : "";
    const auto server = platform::commandline::parseHostPort(hostPort);
    if (!server) {
      platform::commandline::refuse(
          kProgram, "--sdk-server " + hostPort + ": not HOST:PORT (port 1 to 65535)");
      return false;
    }
    point(server->first, server->second);
  }
  return true;
}

void useTemporaryHome() {
  if (std::getenv("OMBRIX_HOME")) return;
  std::string home = (std::filesystem::temp_directory_path() / "ombrix-render-XXXXXX").string();
  if (::mkdtemp(home.data())) ::setenv("OMBRIX_HOME", home.c_str(), 1);
}

struct RenderKestrelHost : ombrix::KWAdViewDelegate {
  void adViewDisplayLandingPage(ombrix::KWAdView&,
                                std::shared_ptr<ombrix::KWWebViewController>) override {}
  void adViewDismiss(ombrix::KWAdView&, ombrix::KWWebViewController&) override {}
  void adViewDidDisplayAd(ombrix::KWAdView&, const ombrix::KWAd&) override { shown = true; }
  bool shown = false;
};

std::shared_ptr<View> kestrelBanner(int argc, char** argv) {
  if (!sdkServerOption(argc, argv, ombrix::KWServers::pointAllAt)) return nullptr;
  useTemporaryHome();
  static RenderKestrelHost host;
  std::shared_ptr<ombrix::KWAdView> view = ombrix::KWAdView::adViewWithType(
      ombrix::KWAdTypeBanner, u"ombrix-render", u"ombrix-site", 1, &host);
  auto* banner = static_cast<ombrix::KWAdViewConcrete*>(view.get());
  banner->displayNewAd();
  const double deadline = Clock::shared().monotonic() + 10;
  while (!host.shown && Clock::shared().monotonic() < deadline) RunLoop::main().runFor(0.05);
  if (!host.shown) {
    std::fprintf(stderr, "no Kestrel ad within 10 s\n");
    return nullptr;
  }
  banner->requestQueue().waitUntilAllOperationsAreFinished();
  ombrix::KWCacheManager::sharedKWCacheManager().requestQueue().waitUntilAllOperationsAreFinished();
  ombrix::KWAdViewConcrete::waitForTrackingPixels();
  UserDefaults::standardUserDefaults().synchronize();
  view->layoutIfNeeded();
  return view;
}

std::shared_ptr<View> calyxBanner(int argc, char** argv) {
  if (!sdkServerOption(argc, argv, ombrix::CalyxServers::pointAllAt)) return nullptr;
  // Page script runs only on the real engine; without a display the banner fails its check.
  if (WebKitEngine::start()) WebKitEngine::useForNewViews();
  auto view = std::make_shared<ombrix::AdFrameView>(Rect(0, 0, 300, 50));
  bool noticed = false;
  {
    const ObserverRegistration noticing(
        NotificationCenter::defaultCenter(), String(),
        [&noticed](const Notification&) { noticed = true; }, view.get());
    Dictionary params;
    params.set(Value(String(u"publisher")), Value(String(u"ombrix-render")));
    params.set(Value(String(u"area")), Value(String(u"ombrix")));
    view->requestAd(params);
    const double deadline = Clock::shared().monotonic() + 10;
    while (!noticed && Clock::shared().monotonic() < deadline) RunLoop::main().runFor(0.05);
  }
  if (!noticed) {
    std::fprintf(stderr, "no Calyx notice within 10 s\n");
    return nullptr;
  }
  return view;
}

// The banner once its first ad is in; null at once when that ad fails (or none comes in time).
std::shared_ptr<View> ardentBanner(int argc, char** argv) {
  if (!sdkServerOption(argc, argv, ombrix::ArdentSettings::pointAllAt)) return nullptr;
  useTemporaryHome();
  static RenderAdHost host;
  static std::shared_ptr<ombrix::ArdentView> banner =
      ombrix::ArdentView::requestAdWithDelegate(&host);
  const double deadline = Clock::shared().monotonic() + 10;
  while (!host.received && !host.failed && Clock::shared().monotonic() < deadline)
    RunLoop::main().runFor(0.05);
  if (!host.received) {
    std::fprintf(stderr, "no banner ad (failed, or none within 10 s)\n");
    return nullptr;
  }
  return banner;
}

// Null when no ad arrived in time (or the options are wrong).
std::shared_ptr<View> ardentFullScreen(int argc, char** argv) {
  if (!sdkServerOption(argc, argv, ombrix::ArdentSettings::pointAllAt)) return nullptr;
  useTemporaryHome();
  static RenderAdHost host;
  static std::shared_ptr<ombrix::ArdentFullScreenAd> ad =
      ombrix::ArdentFullScreenAd::requestAdWithDelegate(&host);
  // The host is told of no outcome: the ad itself says when it has failed.
  const auto* internal = dynamic_cast<const ombrix::ArdentFullScreenAdInternal*>(ad.get());
  const auto failed = [&] {
    return internal && internal->ad()->state() == ombrix::ArdentAdState::kFailed;
  };
  const double deadline = Clock::shared().monotonic() + 10;
  while (!ad->readyForDisplay() && !failed() && Clock::shared().monotonic() < deadline)
    RunLoop::main().runFor(0.05);
  if (!ad->readyForDisplay()) {
    std::fprintf(stderr, "no full-screen ad (failed, or none within 10 s)\n");
    return nullptr;
  }
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  auto nav = NavigationController::create(std::make_shared<ViewController>());
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  ad->showFromNavigationController(*nav);
  const double settle = Clock::shared().monotonic() + 1;  // the push's transition ends
  while (Clock::shared().monotonic() < settle) RunLoop::main().runFor(0.05);
  return window;
}

constexpr const char* kUsage =
    "usage: ombrix-render-view OUT.png [shell|widgets|table|alert|sheet|notices|message|dialog|"
    "mask]\n"
    "       ombrix-render-view OUT.png page URL|HTML-FILE\n"
    "       ombrix-render-view OUT.png ardent-fullscreen|ardent|kestrel|calyx "
    "[--sdk-server HOST:PORT]\n"
    "       ombrix-render-view --help | --version\n";

// The line's one line of refusal, before anything starts; nothing when it is sound.
std::optional<int> refuseBadLine(int argc, char** argv) {
  namespace commandline = platform::commandline;
  if (argc < 2) return commandline::refuse(kProgram, "needs an OUT.png");
  const std::string out = argv[1];
  if (out.size() > 1 && out[0] == '-')
    return commandline::refuse(kProgram, "unknown argument " + out);
  const std::string which = argc > 2 ? argv[2] : "shell";
  static const std::set<std::string> plain = {"shell",   "widgets", "table",  "alert", "sheet",
                                              "notices", "message", "dialog", "mask"};
  static const std::set<std::string> sdk = {"ardent", "ardent-fullscreen", "kestrel", "calyx"};
  if (which == "page") {
    if (argc != 4) return commandline::refuse(kProgram, "page needs one URL or HTML file");
  } else if (sdk.count(which)) {
    if (!sdkServerOption(argc, argv, [](const std::string&, uint16_t) {}))
      return commandline::kUsageError;
  } else if (!plain.count(which)) {
    return commandline::refuse(kProgram, "unknown screen " + which);
  } else if (argc > 3) {
    return commandline::refuse(kProgram, std::string("unknown argument ") + argv[3]);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> exitStatus =
          platform::commandline::startProgram(argc, argv, kProgram, kUsage).exitStatus)
    return *exitStatus;
  if (const std::optional<int> refused = refuseBadLine(argc, argv)) return *refused;
  RunLoop::setMainThisThread();
  ombrix::setStringTablePath(std::filesystem::path(OMBRIX_RESOURCE_DIR) / "English.lproj" /
                             "Localizable.strings");
  ombrix::OmbrixWidget::setResourceDirectory(OMBRIX_RESOURCE_DIR);
  ombrix::OmbrixWidget::initResources();
  const std::string which = argc > 2 ? argv[2] : "shell";
  std::shared_ptr<View> view;
  if (which == "shell") view = shell();
  if (which == "widgets") view = widgets();
  if (which == "table") view = table();
  if (which == "alert") view = alert();
  if (which == "sheet") view = sheet();
  if (which == "notices") view = notices();
  if (which == "message") view = message();
  if (which == "dialog") view = dialog();
  if (which == "mask") view = mask();
  if (which == "ardent" || which == "ardent-fullscreen") {
    view = which == "ardent" ? ardentBanner(argc, argv) : ardentFullScreen(argc, argv);
    ombrix::ArdentAd::endParsing();  // the SDK's end: its parse threads are joined
    if (!view) return 1;
  }
  if (which == "kestrel" || which == "calyx") {
    view = which == "kestrel" ? kestrelBanner(argc, argv) : calyxBanner(argc, argv);
    if (!view) return 1;
  }
  if (which == "page") {
    view = page(argv[3]);
    if (!view) return 1;
  }
  if (!view) {
    std::fprintf(stderr, "unknown screen %s\n", which.c_str());
    return 2;
  }
  if (!renderToPNG(*view, argv[1])) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
