// ombrix-sdk-host: a headless host application for the offer SDK's screens.
//   ombrix-sdk-host --sdk-server HOST:PORT --home DIR --out DIR SCENARIO [ARG]
//   ombrix-sdk-host --help | --version
// The SDK's service is at HOST:PORT (plain HTTP); the application's resources and its offer
// SDK delegate (VazavuDerudedInterface) are the client's; the first window is 320x480. Time is
// real, except that the host skips it ahead through an animation: the scenario is walked
// through the screens' own actions, and it takes the time of its requests, not of its screens'
// transitions. Printed, one per line:
//   notification NAME   every notification posted
//   openURL URL         every address handed to the system
//   alert MESSAGE       every alert shown
//   png FILE            every picture written (scale 1)
//   done SCENARIO       the scenario ended
// A wait of more than 15 s (real time) prints "failed ..." and exits 1.
//
// Scenarios:
//   kit   a gallery of the widget kit, and at (0, 340, 320, 140) two 70-high rows whose icons
//         come from "GetAppIcon?AppID=kit1" (type 1) and "/files/kit2.png" (type 0); prints
//         "icon kitN ok|failed" per row (ok only when its icon was drawn) and writes kit.png.
//   scores NAME  the submit box (filters "a".."f", scores 100..700, no challenge) with NAME
//         typed ("-" keeps the name prefilled), Submit Online, View High Scores (board.png),
//         Game Type (game-type.png), Cancel, row 0 (score-detail.png), Back, Back, Main Menu.
//   quote, picture  the quote or picture view of the day (quote.png, picture.png).
//   dropdown  a drop-down list of five entries at (10, 20), opened, entry 2 chosen
//         (dropdown.png).
//   wall PUB          the offer wall of publisher user PUB: each tab once (wall-applications.png,
//                     wall-offers.png, wall-status.png), then " Back ".
//   app-details PUB   the wall, then Applications row 0 (app-details.png), its store-link button
//                     ("store-link" and the outcome's notification name), then Back twice.
//   offer-mail PUB    the wall, then Offers row 0 (offer-details.png) and "Email Link".
//   status-help PUB   the wall, then the "?" of Status row 0 and the alert's button 0.
//   store-buy ITEM    the store; ITEM's row (item-detail.png); "Get this item", OK
//                     (purchase-box.png), the box's closing button; Back; waits for ITEM's
//                     download outcome ("download ITEM complete|error"); store-mine.png.
//   store-mine        the store opened on "My Items"; 3 s later store-mine.png.
// While the host lets time pass, each 20 ms frame runs once no request of the SDK is under
// way: the network answers in real time, and its timeouts count real time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Ads/VazavuDerudedInterface.h"
#include "BuildPaths.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/Database/SqliteController.h"
#include "VazavuDeruded/GenericViews/ListControl/CustomDropDown.h"
#include "VazavuDeruded/GenericViews/customUI/PanelLabel.h"
#include "VazavuDeruded/GenericViews/customUI/RURIDAvirureverAvoZizu.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericButtons.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericCellImageFetcher.h"
#include "VazavuDeruded/GenericViews/customUI/RUVUITabBarView.h"
#include "VazavuDeruded/HighScores/HighScoreFilterPanel.h"
#include "VazavuDeruded/HighScores/RUVHighScoreScreens.h"
#include "VazavuDeruded/HighScores/ShowSubmitHighScoreBox.h"
#include "VazavuDeruded/Offers/AppDetailsController.h"
#include "VazavuDeruded/Offers/GetOffersView.h"
#include "VazavuDeruded/Offers/OffersDetailView.h"
#include "VazavuDeruded/Offers/RUVOfferScreens.h"
#include "VazavuDeruded/PictureQuote/ShowPictureQuote.h"
#include "VazavuDeruded/VirtualGood/AllVirtualGoodsDetailView.h"
#include "VazavuDeruded/VirtualGood/GetVirtualGoods.h"
#include "VazavuDeruded/VirtualGood/RUVVGPurchaseBox.h"
#include "VazavuDeruded/VirtualGood/VGFileDownloading/RUVFileDownloadHandler.h"
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "VazavuDeruded/WebService/VDGWebServiceFetcher.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewRenderer.h"
#include "platform/ui/Window.h"

namespace {

namespace fs = std::filesystem;
using platform::Rect;
using platform::String;

constexpr double kWaitLimit = 15;
// The step in which the host skips time ahead: one frame of an animation.
constexpr double kFrameSeconds = 0.02;
// Slices of the loop run in one frame at most: a task that posts itself again ends a frame.
constexpr int kSlicesPerFrame = 100;

// Real time that the host can skip ahead: what waits on the network counts real time, while
// an animation's second runs through its frames at once.
class SkippingClock final : public platform::Clock {
 public:
  double now() const override { return real_.now() + skipped_.load(); }
  double monotonic() const override { return real_.monotonic() + skipped_.load(); }
  void sleepFor(double seconds) override { real_.sleepFor(seconds); }
  // From the main thread only; other threads just read.
  void skip(double seconds) { skipped_.store(skipped_.load() + seconds); }

 private:
  platform::RealClock real_;
  std::atomic<double> skipped_{0};
};

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

struct Options {
  std::string host;
  fs::path home, out;
  std::string scenario, argument;
};

constexpr const char* kProgram = "ombrix-sdk-host";
constexpr const char* kUsage =
    "usage: ombrix-sdk-host --sdk-server HOST:PORT --home DIR --out DIR SCENARIO [ARG]\n"
    "       ombrix-sdk-host --help | --version\n"
    "scenarios: kit, scores NAME, quote, picture, dropdown, wall PUB, app-details PUB,\n"
    "           offer-mail PUB, status-help PUB, store-buy ITEM, store-mine\n";

// The options, or the one line that names what is wrong with them.
std::variant<Options, std::string> parse(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--sdk-server" || arg == "--home" || arg == "--out") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return arg + " needs a value";
      const std::string& value = args[++i];
      if (arg == "--sdk-server" && !platform::commandline::parseHostPort(value))
        return "--sdk-server " + value + ": not HOST:PORT (port 1 to 65535)";
      if (arg == "--sdk-server") o.host = value;
      if (arg == "--home") o.home = value;
      if (arg == "--out") o.out = value;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown argument " + arg;
    } else {
      rest.push_back(arg);
    }
  }
  if (o.host.empty()) return std::string("needs --sdk-server HOST:PORT");
  if (o.home.empty()) return std::string("needs --home DIR");
  if (o.out.empty()) return std::string("needs --out DIR");
  if (rest.empty()) return std::string("needs a SCENARIO");
  if (rest.size() > 2) return "unknown argument " + rest[2];
  static const std::set<std::string> known = {
      "kit",         "scores",     "quote",       "picture",   "dropdown",  "wall",
      "app-details", "offer-mail", "status-help", "store-buy", "store-mine"};
  if (!known.count(rest[0])) return "unknown scenario " + rest[0];
  o.scenario = rest[0];
  if (rest.size() == 2) o.argument = rest[1];
  return o;
}

fs::path resourcesFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && fs::exists(self.parent_path() / "resources" / "RUV_Images", ec))
    return self.parent_path() / "resources";
  return OMBRIX_RESOURCE_DIR;
}

// The host: the window, what it prints, and waiting on the clock.
class Host {
 public:
  Host(Options options, std::shared_ptr<SkippingClock> clock)
      : options_(std::move(options)), clock_(std::move(clock)) {
    window_ = std::make_shared<platform::Window>(Rect{0, 0, 320, 480});
    window_->setBackgroundColor(platform::Color::black());
    window_->makeKeyAndVisible();
    everyNotification_ = platform::ObserverRegistration(
        platform::NotificationCenter::defaultCenter(), u"",
        [](const platform::Notification& n) { say("notification " + platform::toUtf8(n.name)); });
    platform::Application::shared().setOpenURLHandler([](const String& url, platform::LinkSource) {
      say("openURL " + platform::toUtf8(url));
      return true;
    });
  }

  platform::Window& window() { return *window_; }
  const Options& options() const { return options_; }

  // Runs the loop until the condition holds; false (and "failed ...") after 15 s.
  bool waitFor(const std::string& what, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWaitLimit);
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= end) {
        say("failed waiting for " + what);
        return false;
      }
      platform::RunLoop::main().runFor(0.02);
      reportAlerts();
    }
    reportAlerts();
    return true;
  }
  // Lets `seconds` of the clock pass, frame by frame without waiting for them; before each
  // frame the SDK's requests under way end first (false, and "failed ...", after 15 s).
  [[nodiscard]] bool settle(double seconds) {
    platform::RunLoop& loop = platform::RunLoop::main();
    for (double left = seconds; left > 0; left -= kFrameSeconds) {
      if (!waitFor("the network", [] {
            return ombrix::VDGWebServiceFetcher::runningCount() == 0 &&
                   ombrix::RUVCellIcon::runningCount() == 0;
          }))
        return false;
      clock_->skip(std::min(kFrameSeconds, left));
      for (int i = 0; i < kSlicesPerFrame && loop.runFor(0); ++i) {
      }
      reportAlerts();
    }
    return true;
  }
  bool writePNG(const std::string& name) {
    std::error_code ec;
    fs::create_directories(options_.out, ec);
    const fs::path file = options_.out / name;
    if (!platform::renderToPNG(*window_, file, 1)) {
      say("failed writing " + file.string());
      return false;
    }
    say("png " + file.string());
    return true;
  }

 private:
  void reportAlerts() {
    for (const auto& alert : platform::AlertView::visibleAlerts()) {
      bool seen = false;
      for (const auto& old : alerts_) seen = seen || old.lock() == alert;
      if (seen) continue;
      alerts_.push_back(alert);
      say("alert " +
          platform::toUtf8(alert->message().empty() ? alert->title() : alert->message()));
    }
  }

  Options options_;
  std::shared_ptr<SkippingClock> clock_;
  std::shared_ptr<platform::Window> window_;
  std::vector<std::weak_ptr<platform::AlertView>> alerts_;
  platform::ObserverRegistration everyNotification_;  // each one printed
};

// ---- kit

std::shared_ptr<platform::View> kitGallery() {
  using namespace ombrix;
  auto gallery = std::make_shared<platform::View>(Rect{0, 0, 320, 340});
  gallery->setBackgroundColor(platform::Color::fromRGB24(0x1C1C1C));
  auto title = RURIDAvirureverAvoZizu::initWithTitle(u"Widget kit", 0);
  title->setNavBarLeftBtnWithTitle(u"Back");
  title->setNavBarRightBtnWithTitle(u"1,000 Coins");
  gallery->addSubview(title);
  gallery->addSubview(PanelLabel::initPanelHeaderLabel(u"Labels and buttons", 46));
  gallery->addSubview(PanelLabel::initHeaderLabel(u"Rank", 10, 90));
  gallery->addSubview(PanelLabel::initNameLabel(u"Player", 70, 90));
  gallery->addSubview(PanelLabel::initScoreLabel(u"12,345", 210, 90));
  auto black = RUVGenericButtons::initBlackStandarBtnWithFrame({10, 118, 140, 34});
  black->setBtnTitle(u"Black");
  gallery->addSubview(black);
  auto tinted = std::make_shared<RUVGenericButtons>(Rect{170, 116, 140, 34});
  tinted->setStandardTintColorWithTitle(u"Tinted", *gallery);
  gallery->addSubview(tinted);
  auto tick = RUVGenericButtons::initMenuTickButtonAtX(10, 162);
  tick->setBtnTitle(u"Menu");
  gallery->addSubview(tick);
  auto box = ShowBoxButton::initWithLocation(170, 162);
  box->setTitle(u"Box");
  gallery->addSubview(box);
  auto prompt = ShowBoxLabel::initCenterPromptForView(*gallery, 205);
  prompt->setText(u"A prompt across a box");
  gallery->addSubview(prompt);
  auto tabs = RUVUITabBarView::initWithTotalButtons(3, 280);
  const char16_t* captions[] = {u"Offers", u"Store", u"Status"};
  for (int i = 0; i < 3; ++i)
    tabs->getRUVTabBarBtnAtIndex(i)->btnTitleLabel()->setText(captions[i]);
  gallery->addSubview(tabs);
  return gallery;
}

// Whether any pixel of the picture shows.
bool showsAnything(const platform::Image* picture) {
  if (!picture) return false;
  for (int y = 0; y < picture->pixelHeight(); ++y)
    for (int x = 0; x < picture->pixelWidth(); ++x)
      if (picture->pixelAt(x, y).a != 0) return true;
  return false;
}

int runKit(Host& host) {
  using namespace ombrix;
  platform::Window& window = host.window();
  window.addSubview(kitGallery());
  // The screens' own actions: a tab is tapped.
  window.tap({160, 300});

  struct Row {
    const char* name;
    std::string url;
    int32_t type;
    std::shared_ptr<platform::TableViewCell> cell;
    std::shared_ptr<RUVGenericCellImageFetcher> fetcher;
    std::optional<bool> ok;
  };
  const std::string origin = "http://" + host.options().host;
  std::vector<Row> rows = {
      {"kit1",
       platform::toUtf8(RUV_WSCentralObj::serviceURL(u"/Service1.asmx/GetAppIcon?AppID=kit1")),
       RUVCellIcon::kTypeServiceIcon, nullptr, nullptr, std::nullopt},
      {"kit2", origin + "/files/kit2.png", RUVCellIcon::kTypeImageFile, nullptr, nullptr,
       std::nullopt},
  };
  auto target = std::make_shared<int>(0);
  for (size_t i = 0; i < rows.size(); ++i) {
    Row& row = rows[i];
    row.cell = std::make_shared<platform::TableViewCell>();
    row.cell->setFrame(Rect{0, 340 + 70 * float(i), 320, 70});
    row.cell->setBackgroundColor(platform::Color::white());
    // The caption beside the icon's place.
    auto caption = std::make_shared<platform::Label>(Rect{70, 0, 240, 70});
    caption->setText(platform::fromUtf8(std::string("Row ") + row.name));
    row.cell->contentView().addSubview(caption);
    window.addSubview(row.cell);
    row.fetcher = RUVGenericCellImageFetcher::create();
    row.fetcher->setActionTarget(target);
    // The SDK reports success for any answer it read, a picture or not (then it shows a clear
    // icon): the row is ok only when a picture was drawn.
    row.fetcher->setOnLoadSuccess([&row] {
      row.ok = showsAnything(row.fetcher->bgImage().get());
      say(std::string("icon ") + row.name + (*row.ok ? " ok" : " failed"));
    });
    row.fetcher->setOnLoadFailure([&row] {
      row.ok = false;
      say(std::string("icon ") + row.name + " failed");
    });
    row.fetcher->loadStringURL(platform::fromUtf8(row.url), row.cell, row.type);
  }
  if (!host.waitFor("icons", [&] { return rows[0].ok && rows[1].ok; })) return 1;
  if (!host.settle(RUVCellIcon::kFadeSeconds + 0.1)) return 1;  // the icons fade in
  if (!host.writePNG("kit.png")) return 1;
  say("done kit");
  return 0;
}

// ---- high scores

int runScores(Host& host) {
  using namespace ombrix;
  ombrix::VazavuDeruded* facade = ombrix::VazavuDeruded::sharedVazavuDeruded();
  RUVSubmitHighScoreParams params;
  params.filters = {u"a", u"b", u"c", u"d", u"e", u"f"};
  params.scores = {100, 200, 300, 400, 500, 600, 700};
  auto box =
      std::dynamic_pointer_cast<ShowSubmitHighScoreBox>(facade->showSubmitHighScoresBox(params));
  if (!box) return 1;
  host.window().addSubview(box);
  if (!host.settle(ombrix::VazavuDeruded::getTransitionDelay())) return 1;
  if (host.options().argument != "-")
    box->playerTxt()->setText(platform::fromUtf8(host.options().argument));
  box->submitOnlineAction();
  if (!host.waitFor("the submission", [&] { return box->currentView() != box->progressView(); }))
    return 1;
  if (box->currentView() != box->successMsgView()) {
    say("submission refused");
    return 1;
  }
  box->viewHighScoresAction();
  auto board = std::dynamic_pointer_cast<HighScoreFilterPanel>(box->subviews().back());
  if (!board || !host.waitFor("the board", [&] { return !board->isLoading(); })) return 1;
  if (!host.settle(ShowSubmitHighScoreBox::kBoardSlideSeconds + 0.1)) return 1;
  if (!host.writePNG("board.png")) return 1;
  board->myView()->gameTypeBtnAction();
  if (!host.settle(HighScoreView::kDialogFadeSeconds + 0.1)) return 1;
  if (!host.writePNG("game-type.png")) return 1;
  board->myView()->gameTypeCancelBtnAction();
  if (!host.settle(HighScoreView::kDialogFadeSeconds + 0.1)) return 1;
  auto& table = *board->myView()->table();
  if (table.numberOfRowsInSection(0) < 1) {
    say("no scores");
    return 1;
  }
  board->myView()->tableViewDidSelectRowAtIndexPath(table, {0, 0});
  auto detail = board->myView()->detailScreen();
  if (!host.settle(HighScoreView::kSlideSeconds + 0.1)) return 1;
  if (!detail || !host.writePNG("score-detail.png")) return 1;
  detail->backtoGameAction();
  if (!host.settle(HighScoreImageController::kSlideSeconds + 0.1)) return 1;
  board->backButtonAction();
  if (!host.settle(ombrix::VazavuDeruded::getTransitionDelay() + 0.1)) return 1;
  box->mainMenuBtnAction();
  say("done scores");
  return 0;
}

int runQuoteOrPicture(Host& host, bool quote) {
  using namespace ombrix;
  ombrix::VazavuDeruded* facade = ombrix::VazavuDeruded::sharedVazavuDeruded();
  auto backdrop = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  backdrop->setBackgroundColor(platform::Color::fromRGB24(0x203040));
  host.window().addSubview(backdrop);
  if (quote) {
    auto view = std::dynamic_pointer_cast<ShowQuoteInfo>(
        facade->GetQuote(Rect{10, 100, 300, 100}, platform::Font::boldSystemFont(16)));
    if (!view) return 1;
    view->textLabel()->setTextColor(platform::Color::white());
    view->authorLabel()->setTextColor(platform::Color::white());
    host.window().addSubview(view);
    if (!host.waitFor("the quote", [&] { return !view->activityIndicator()->superview(); }))
      return 1;
    if (!host.writePNG("quote.png")) return 1;
  } else {
    auto view = std::dynamic_pointer_cast<ShowPicture>(facade->GetPicture(Rect{60, 140, 200, 200}));
    if (!view) return 1;
    host.window().addSubview(view);
    if (!host.waitFor("the picture", [&] { return !view->activityIndicator()->superview(); }))
      return 1;
    if (!host.writePNG("picture.png")) return 1;
  }
  say(quote ? "done quote" : "done picture");
  return 0;
}

int runDropDown(Host& host) {
  using namespace ombrix;
  auto control = CustomDropDown::initWithOrigin({10, 20}, false, true, false);
  std::vector<std::shared_ptr<DropdownItem>> items;
  for (int i = 0; i < 5; ++i)
    items.push_back(DropdownItem::initWithText(platform::fromUtf8("Entry " + std::to_string(i)),
                                               platform::fromUtf8(std::to_string(i)), nullptr,
                                               nullptr, std::nullopt));
  control->setItems(items);
  control->setBackgroundColorHighlight(platform::Color::fromRGB24(0x3060C0));
  auto backdrop = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  backdrop->setBackgroundColor(platform::Color::fromRGB24(0xD0D0D0));
  host.window().addSubview(backdrop);
  host.window().addSubview(control->view());
  control->beginEdit();
  if (!host.settle(CustomDropDown::kUnfoldSeconds + 0.1)) return 1;
  control->tableViewInternal()->layoutIfNeeded();
  control->tableViewDidSelectRowAtIndexPath(*control->tableViewInternal(), {0, 2});
  say("chosen " + platform::toUtf8(control->textView()->text()));
  control->beginEdit();
  if (!host.settle(CustomDropDown::kUnfoldSeconds + 0.1)) return 1;
  if (!host.writePNG("dropdown.png")) return 1;
  say("done dropdown");
  return 0;
}

// ---- The offer wall

// Counts the notifications of one name while it lives.
class Heard {
 public:
  explicit Heard(std::vector<String> names) : names_(std::move(names)) {
    observer_ = platform::ObserverRegistration(platform::NotificationCenter::defaultCenter(), u"",
                                               [this](const platform::Notification& n) {
                                                 for (const auto& name : names_)
                                                   if (n.name == name) ++count_;
                                               });
  }
  Heard(const Heard&) = delete;
  Heard& operator=(const Heard&) = delete;
  int count() const { return count_; }

 private:
  std::vector<String> names_;
  int count_ = 0;
  platform::ObserverRegistration observer_;  // last: it reaches the two above
};

// The wall as the host opens it, once its three lists have answered (or failed).
std::shared_ptr<ombrix::GetOffersView> openWall(Host& host) {
  Heard status({u"RUV_GET_USER_OFFER_DID_RECEIVE_DATA", u"RUV_GET_USER_OFFER_ERROR_MESSAGE",
                u"RUV_GET_USER_OFFER_INTERNET_ERROR"});
  auto* facade = ombrix::VazavuDeruded::sharedVazavuDeruded();
  auto wall = std::dynamic_pointer_cast<ombrix::GetOffersView>(
      facade->showOffers(platform::fromUtf8(host.options().argument)));
  if (!wall) return nullptr;
  host.window().addSubview(wall);
  if (!host.waitFor("the wall's lists", [&] { return status.count() > 0; })) return nullptr;
  if (!host.settle(0.6)) return nullptr;
  return wall;
}

bool closeWall(Host& host, ombrix::GetOffersView& wall) {
  wall.headerView()->navBarLeftBtn()->sendAction();
  return host.waitFor("the wall to close", [&] { return wall.superview() == nullptr; });
}

int runWall(Host& host) {
  auto wall = openWall(host);
  if (!wall || !host.writePNG("wall-applications.png")) return 1;
  wall->segmentControl()->setSelectedSegmentIndex(1);
  if (!host.settle(0.6)) return 1;
  if (!host.writePNG("wall-offers.png")) return 1;
  wall->segmentControl()->setSelectedSegmentIndex(2);
  if (!host.settle(0.6)) return 1;
  if (!host.writePNG("wall-status.png") || !closeWall(host, *wall)) return 1;
  say("done wall");
  return 0;
}

template <class Screen>
std::shared_ptr<Screen> lastSubviewOf(platform::View& view) {
  for (auto it = view.subviews().rbegin(); it != view.subviews().rend(); ++it)
    if (auto screen = std::dynamic_pointer_cast<Screen>(*it)) return screen;
  return nullptr;
}

int runAppDetails(Host& host) {
  auto wall = openWall(host);
  if (!wall) return 1;
  auto& table = *wall->appsTab().table();
  if (wall->appsTab().rows().empty()) {
    say("failed: no application");
    return 1;
  }
  Heard details({u"RUV_APP_INFO_DID_RECEIVED_DATA", u"RUV_APP_INFO_ERROR_MESSAGE",
                 u"RUV_NO_INTERNET_CONNECTION_ERROR_IN_APP_INFO"});
  wall->tableViewDidSelectRowAtIndexPath(table, {0, 0});
  auto screen = lastSubviewOf<ombrix::AppDetailsController>(*wall);
  if (!screen || !host.waitFor("the details", [&] { return details.count() > 0; })) return 1;
  if (!host.settle(0.6)) return 1;
  if (!host.writePNG("app-details.png")) return 1;
  Heard click({u"26", u"27", u"28"});
  say("store-link");
  screen->openAppStoreBtn()->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  if (!host.waitFor("the store-link report", [&] { return click.count() > 0; })) return 1;
  screen->backBtnAction();
  if (!host.waitFor("the details to close", [&] { return screen->superview() == nullptr; }))
    return 1;
  if (!closeWall(host, *wall)) return 1;
  say("done app-details");
  return 0;
}

int runOfferMail(Host& host) {
  auto wall = openWall(host);
  if (!wall) return 1;
  wall->segmentControl()->setSelectedSegmentIndex(1);
  if (!host.settle(0.6)) return 1;
  if (wall->offersTab().rows().empty()) {
    say("failed: no offer");
    return 1;
  }
  wall->tableViewDidSelectRowAtIndexPath(*wall->offersTab().table(), {0, 0});
  auto panel = lastSubviewOf<ombrix::OffersDetailView>(*wall);
  if (!panel) return 1;
  if (!host.settle(0.6)) return 1;
  if (!host.writePNG("offer-details.png")) return 1;
  panel->forEmailButtonAction();
  say("done offer-mail");
  return 0;
}

int runStatusHelp(Host& host) {
  auto wall = openWall(host);
  if (!wall) return 1;
  wall->segmentControl()->setSelectedSegmentIndex(2);
  if (!host.settle(0.6)) return 1;
  auto& table = *wall->statusTab().table();
  if (wall->statusTab().rows().empty()) {
    say("failed: no status");
    return 1;
  }
  auto cell = wall->tableViewCellForRowAtIndexPath(table, {0, 0});
  std::shared_ptr<ombrix::RUVGenericButtons> help;
  for (const auto& sub : cell->contentView().subviews())
    if (auto button = std::dynamic_pointer_cast<ombrix::RUVGenericButtons>(sub)) help = button;
  if (!help) {
    say("failed: row 0 has no \"?\"");
    return 1;
  }
  help->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  if (!host.waitFor("the help", [] { return !platform::AlertView::visibleAlerts().empty(); }))
    return 1;
  platform::AlertView::visibleAlerts().back()->clickButtonAtIndex(0);
  say("done status-help");
  return 0;
}

// ---- The store

std::shared_ptr<ombrix::GetVirtualGoods> openStore(Host& host, std::optional<int32_t> tab) {
  Heard lists({u"SUBMIT_ALL_VG_STORE_ITEMS_RECIEVE_DATA",
               u"SUBMIT_ALL_VG_STORE_ITEMS_INTERNET_ERROR_RECIEVE_DATA",
               u"SUBMIT_ALL_VG_STORE_ITEMS_ERROR_RECIEVE_DATA"});
  auto* facade = ombrix::VazavuDeruded::sharedVazavuDeruded();
  auto store = std::dynamic_pointer_cast<ombrix::GetVirtualGoods>(
      tab ? facade->GetVirtualGoodsWithTab(*tab) : facade->getVirtualGoods());
  if (!store) return nullptr;
  host.window().addSubview(store);
  if (!host.waitFor("the store's lists", [&] { return lists.count() > 0; })) return nullptr;
  if (!host.settle(0.6)) return nullptr;
  return store;
}

// The button of a state view of the purchase box with that title.
ombrix::RUVGenericButtons* boxButton(platform::View& view, const String& title) {
  for (const auto& sub : view.subviews())
    if (auto* b = dynamic_cast<ombrix::RUVGenericButtons*>(sub.get()); b && b->title() == title)
      return b;
  return nullptr;
}

int runStoreBuy(Host& host) {
  const String itemID = platform::fromUtf8(host.options().argument);
  auto store = openStore(host, std::nullopt);
  if (!store) return 1;
  const auto& items = store->allVGStoreItemsArray();
  int32_t row = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].item->VGStoreItemID == itemID) row = int32_t(i);
  if (row < 0) {
    say("failed: no item " + host.options().argument + " in the store");
    return 1;
  }
  store->tableViewDidSelectRowAtIndexPath(*store->allVGStoreItemsTableView(), {0, row});
  auto detail = lastSubviewOf<ombrix::AllVirtualGoodsDetailView>(*store);
  if (!detail) return 1;
  if (!host.settle(0.6)) return 1;
  if (!host.writePNG("item-detail.png")) return 1;
  if (!detail->buyWithOfferBtn()) return 1;
  detail->buyWithOfferBtn()->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  auto box = lastSubviewOf<ombrix::RUVVGPurchaseBox>(*detail);
  if (!box) return 1;
  if (!host.settle(0.5)) return 1;
  if (auto* ok = boxButton(*box->firstView(), u"OK"))
    ok->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  if (!host.waitFor("the purchase", [&] { return box->currentView() != box->progressView(); }))
    return 1;
  if (!host.settle(0.5)) return 1;
  if (!host.writePNG("purchase-box.png")) return 1;
  auto* close = boxButton(*box->currentView(), u"OK");
  if (!close) close = boxButton(*box->currentView(), u"Cancel");
  if (close) close->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  Heard outcome({u"ITEM_DOWNLOAD_SUCCESS_NOTIFICATION", u"ITEM_DOWNLOAD_ERROR_NOTIFICATION"});
  const bool queued = ombrix::RUVFileDownloadHandler::shared() &&
                      ombrix::RUVFileDownloadHandler::shared()->itemsArray().count(itemID);
  detail->headerView()->navBarLeftBtn()->sendAction();
  if (!host.settle(0.6)) return 1;
  if (queued && !host.waitFor("the download", [&] { return outcome.count() > 0; })) return 1;
  const bool stored = ombrix::SqliteController::sharedInstance().storeItemIDExists(itemID);
  say("download " + host.options().argument + (stored ? " complete" : " error"));
  // The store now on screen: the new one on "My Items" after a purchase.
  auto shown = lastSubviewOf<ombrix::GetVirtualGoods>(host.window());
  if (shown) host.waitFor("My Items", [&] { return !shown->purchasedVGStoreItemsArray().empty(); });
  if (!host.settle(1.0)) return 1;
  if (!host.writePNG("store-mine.png")) return 1;
  say("done store-buy");
  return 0;
}

int runStoreMine(Host& host) {
  auto* facade = ombrix::VazavuDeruded::sharedVazavuDeruded();
  host.window().addSubview(facade->GetVirtualGoodsWithTab(1));
  if (!host.settle(3.0)) return 1;
  if (!host.writePNG("store-mine.png")) return 1;
  say("done store-mine");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto [args, exitStatus] = platform::commandline::startProgram(argc, argv, kProgram, kUsage);
  if (exitStatus) return *exitStatus;
  std::variant<Options, std::string> parsed = parse(args);
  if (const std::string* error = std::get_if<std::string>(&parsed))
    return platform::commandline::refuse(kProgram, *error);
  const Options* options = &std::get<Options>(parsed);
  std::error_code ec;
  fs::create_directories(options->home, ec);
  ::setenv("OMBRIX_HOME", fs::absolute(options->home, ec).c_str(), 1);
  auto clock = std::make_shared<SkippingClock>();
  platform::Clock::setShared(clock);
  platform::RunLoop::setMainThisThread();
  platform::Bundle::setResourceDirectory(resourcesFolder());
  ombrix::RUV_WSCentralObj::setServiceHost(platform::fromUtf8(options->host));

  Host host(*options, clock);
  // The real offer wall behind the facade, and the high-score screens and views over it.
  ombrix::RUVScreenServices::install(std::make_shared<ombrix::RUVVirtualGoodsServices>(
      std::make_shared<ombrix::RUVHighScoreScreens>(
          std::make_shared<ombrix::RUVOfferWallServices>())));
  // The SDK as the client starts it, with the client's delegate (kept for the run).
  ombrix::VazavuDeruded::requestVazavuDerudedWithDelegate(
      std::make_shared<ombrix::VazavuDerudedInterface>());

  const std::map<std::string, std::function<int(Host&)>> scenarios = {
      {"kit", runKit},
      {"scores", runScores},
      {"quote", [](Host& h) { return runQuoteOrPicture(h, true); }},
      {"picture", [](Host& h) { return runQuoteOrPicture(h, false); }},
      {"dropdown", runDropDown},
      {"wall", runWall},
      {"app-details", runAppDetails},
      {"offer-mail", runOfferMail},
      {"status-help", runStatusHelp},
      {"store-buy", runStoreBuy},
      {"store-mine", runStoreMine}};
  const auto scenario = scenarios.find(options->scenario);
  if (scenario == scenarios.end()) {
    return platform::commandline::refuse(kProgram, "unknown scenario " + options->scenario);
  }
  const int status = scenario->second(host);
  // Requests still under way finish before the process goes, and the SDK's end joins their
  // threads.
  host.waitFor("requests", [] { return ombrix::RUVCellIcon::runningCount() == 0; });
  ombrix::RUVCellIcon::endReads();
  return status;
}
