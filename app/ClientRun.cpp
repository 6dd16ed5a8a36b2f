#include "app/ClientRun.h"
#include "BuildPaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "analytics/Vantage/VantageAPI.h"
#include "app/ExternalLinks.h"
#include "app/SdkHosts.h"
#include "app/Shell.h"
#include "app/StopSignals.h"
#include "app/VantageReporter.h"
#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixAppDelegate.h"
#include "core/Tracer.h"
#include "core/orbis/OBSession.h"
#include "halcyon/HCContentController.h"
#include "platform/audio/AudioSystem.h"
#include "platform/bundle/Bundle.h"
#include "platform/desktop/DesktopWindow.h"
#include "platform/desktop/DisplayConnection.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProgramFiles.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/net/CookieStore.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImagePicker.h"
#include "platform/webkit/WebKitEngine.h"
#include "uikit/OmbrixWidget.h"

namespace ombrixapp {

namespace {

constexpr const char16_t* kBundleIdentifier = u"com.ombrix.client";

// The client's resources: the source tree's for a client run from its build folder, else only
// those installed with it (PREFIX/share/ombrix/resources for PREFIX/bin/ombrix). An installed
// client never falls back on the tree's, at the path compiled into it.
platform::ProgramFile clientResources() {
  return platform::findResources(platform::runningProgram(), OMBRIX_BINARY_DIR,
                                 OMBRIX_RESOURCE_DIR);
}

// Why what is at `path` (its status in `st`) cannot be the client's: owned by another user
// (who could change it at will), or a folder others may write in (who could put their own
// files in it). Empty when it can; root, who can change anything anyway, is no other user.
std::string notTheUsers(const std::filesystem::path& path, const struct stat& st) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return path.string() + " is owned by another user";
  if (platform::folderOthersMayWrite(st)) return path.string() + " may be written by other users";
  return {};
}

// What the client makes at the top of its home: the device's folders (Documents, Library,
// Media), the SDKs' temporary folder and the run's lock. Anything else there is the person's.
constexpr const char* kHomeEntries[] = {"Documents", "Library", "Media", "tmp", "ombrix.lock"};

// What an earlier run (or an older client) made in the home and left readable by others
// becomes the owner's alone: folders 0700, files without group and other bits. Only what the
// client makes (kHomeEntries and all under them): the home itself, and the person's own files
// beside them, keep their modes. Links are not followed, neither into folders nor to what they
// name. Something there that is not the user's (see notTheUsers), the home included, stops the
// walk: the reason, or empty.
std::string keepHomeToItsOwner(const std::filesystem::path& home) {
  const auto tighten = [](const std::filesystem::path& path) -> std::string {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (std::string why = notTheUsers(path, st); !why.empty()) return why;
    if (S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0) return {};
    if (::fchmodat(AT_FDCWD, path.c_str(), st.st_mode & 0700, AT_SYMLINK_NOFOLLOW) != 0)
      OMX_LOG_WARN("cannot keep %@ to its owner: %s", platform::stringFromPath(path),
                   std::strerror(errno));
    return {};
  };
  struct stat st {};
  if (::lstat(home.c_str(), &st) == 0)
    if (std::string why = notTheUsers(home, st); !why.empty()) return why;
  for (const char* name : kHomeEntries) {
    const std::filesystem::path entry = home / name;
    if (std::string why = tighten(entry); !why.empty()) return why;
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(entry, ec))) continue;
    for (auto it = std::filesystem::recursive_directory_iterator(
             entry, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (std::string why = tighten(it->path()); !why.empty()) return why;
  }
  return {};
}

}  // namespace

// --- Quit rules

QuitRules::QuitRules(platform::RunLoop& loop, const ShellOptions& options,
                     std::function<void()> terminate)
    : loop_(loop),
      quitAfterSeconds_(options.quitAfterSeconds),
      quitWhenHome_(options.quitWhenHome),
      terminate_(std::move(terminate)) {}

void QuitRules::start() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (quitAfterSeconds_) loop_.addTimer(*quitAfterSeconds_, [this] { timeUp(); });
}

void QuitRules::homeShown() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!quitWhenHome_) return;
  OMX_LOG_WARN("stopping: the home page is shown");
  loop_.post([this] { end(); });
}

void QuitRules::timeUp() {
  if (ending_) return;
  // Time running out while the home page is still awaited is a failure.
  if (quitWhenHome_) {
    OMX_LOG_ERROR("stopping: no home page shown within %d s", *quitAfterSeconds_);
    exitStatus_ = 1;
  } else {
    OMX_LOG_WARN("stopping after %d s", *quitAfterSeconds_);
  }
  end();
}

void QuitRules::signalled(int32_t signal) {
  OMX_LOG_WARN("stopping on signal %d", signal);
  end();
}

void QuitRules::windowClosed() {
  OMX_LOG_WARN("stopping: the window was closed");
  end();
}

void QuitRules::displayLost() {
  OMX_LOG_WARN("stopping: the display was lost");
  end();
}

void QuitRules::end() {
  if (ending_) return;
  ending_ = true;
  if (terminate_) terminate_();
  loop_.stop();
}

// --- The run

ClientRun::ClientRun(ShellOptions options) : options_(std::move(options)) {}

ClientRun::~ClientRun() {
  platform::CookieStore::shared(platform::CookieJar::kClient)->setOwnHosts({});
  if (homeLock_ >= 0) ::close(homeLock_);
}

std::optional<int> ClientRun::makeScreensFolder() {
  if (!options_.screens) return std::nullopt;
  // Named whole, so that a person sees where the pictures go (a relative folder is the
  // client's working folder's, which a script starting it may have changed).
  std::error_code ec;
  screensFolder_ = std::filesystem::absolute(*options_.screens, ec);
  if (ec) screensFolder_ = *options_.screens;
  // Made before anything starts: a run whose pictures could never be written would show the
  // person nothing where they look.
  std::filesystem::create_directories(screensFolder_, ec);
  if (!ec && !std::filesystem::is_directory(screensFolder_, ec) && !ec)
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    std::fprintf(stderr, "ombrix: --screens %s: cannot make the folder: %s\n",
                 screensFolder_.c_str(), ec.message().c_str());
    return 2;
  }
  return std::nullopt;
}

std::optional<int> ClientRun::install() {
  // Without its resources the client has no pages, texts or pictures to show: it does not run.
  const platform::ProgramFile resources = clientResources();
  if (!resources.found) {
    std::fprintf(stderr, "ombrix: %s\n", resources.missing.c_str());
    return 1;
  }
  resources_ = resources.path;
  if (const std::optional<int> failed = makeScreensFolder()) return failed;
  if (const std::optional<int> failed = takeHome()) return failed;

  // Before any thread of the run starts.
  std::string signalError;
  stopSignals_ = StopSignals::install(signalError);
  if (!stopSignals_) {
    std::fprintf(stderr, "ombrix: %s\n", signalError.c_str());
    return 1;
  }

  // Voice calls: real-time audio queues over the files, or silence in and nothing out.
  auto audioFiles =
      std::make_shared<platform::FileAudioEndpoint>(options_.audioIn, options_.audioOut);
  if (!audioFiles->ok()) {
    std::fprintf(stderr, "ombrix: cannot open the audio files\n");
    return 2;
  }
  platform::AudioSystem::shared().setEndpoint(audioFiles);
  platform::AudioSystem::shared().setPaced(true);

  platform::RunLoop::setMainThisThread();
  mainLoop_ = &platform::RunLoop::main();
  if (const std::optional<int> failed = startPageEngine()) return failed;
  platform::setBundleIdentifier(kBundleIdentifier);
  ombrix::OmbrixWidget::setResourceDirectory(resources_);
  platform::Bundle::setResourceDirectory(resources_);
  OMX_LOG_WARN("resources: %@", platform::stringFromPath(resources_));
  if (options_.pictures) platform::ImagePickerController::setPictureFolder(*options_.pictures);

  pointSdksAndOrbisAt();
  ombrix::AnalyticsReporter::setShared(std::make_shared<VantageReporter>());

  ombrix::OmbrixAppDelegate& app = ombrix::ombrix();
  // Our hosts keep room for their cookies in the client's jar, whatever hosts the pages in our
  // page view load from: the web server's (wherever a redirect moves it) and Orbis's.
  platform::CookieStore::shared(platform::CookieJar::kClient)->setOwnHosts([&app] {
    return std::vector<std::string>{platform::toUtf8(app.ombrixWebHost()),
                                    ombrix::OBSession::apiHost(), ombrix::OBSession::loginHost()};
  });
  shell_ = std::make_unique<Shell>(options_.credentials);
  if (!screensFolder_.empty()) {
    OMX_LOG_WARN("--screens: the window's picture goes to %@",
                 platform::stringFromPath(screensFolder_ / "window.png"));
    shell_->window.setScreenshotFolder(screensFolder_);
  }
  shell_->install();
  app.endpoints().setOmbrixHost(platform::fromUtf8(options_.host));
  app.endpoints().setOmbrixPort(options_.port);
  if (options_.webHost) app.endpoints().moveWebServer(platform::fromUtf8(*options_.webHost));

  quit_ = std::make_unique<QuitRules>(*mainLoop_, options_, [&app] {
    app.applicationWillTerminate();
    platform::NotificationCenter::defaultCenter().postNotification(
        ombrix::VantageAPI::kWillTerminateNotification);
  });
  // The run may end by itself: after a time, or once the home page is shown (./run's check
  // that a fresh clone brings up a living client).
  if (options_.quitWhenHome) shell_->screens->setHomeShownHandler([this] { quit_->homeShown(); });
  quit_->start();
  openWindow();
  // Links that leave the client: the desktop's handler with a window, a log line without.
  DesktopLauncher launcher;
  if (desktop_) launcher = &platform::DesktopWindow::openWithDesktopHandler;
  std::optional<std::filesystem::path> openedUrls;
  if (options_.openedUrls) openedUrls = *options_.openedUrls;
  platform::Application::shared().setOpenURLHandler(
      externalLinkHandler(std::move(launcher), std::move(openedUrls)));
  stopSignals_->watch(*mainLoop_, [this](int32_t signal) { quit_->signalled(signal); });
  watchStandardInput();
  return std::nullopt;
}

// Pages run on the real engine when a display is there (X, or the Xvfb ./run starts), the
// Halcyon SDK's pages too; else on the headless host, which loads them but runs no page
// script (the Halcyon SDK's stay on the script page host, which runs theirs). A display that
// is named but cannot be opened is said, and is an error unless the run is headless.
std::optional<int> ClientRun::startPageEngine() {
  const char* display = std::getenv("DISPLAY");
  if ((!display || !*display) && !options_.headless)
    std::fprintf(stderr, "ombrix: no display (DISPLAY is not set): running headless\n");
  bool displayOpens = false;
  if (display && *display && (!options_.headless || options_.webEngine != "off")) {
    displayOpens = platform::DesktopWindow::canOpenDisplay();
    if (!displayOpens && !options_.headless) {
      std::fprintf(stderr, "ombrix: cannot open display %s (--headless runs without one)\n",
                   display);
      return 1;
    }
    if (!displayOpens && options_.webEngine == "auto")
      std::fprintf(stderr, "ombrix: cannot open display %s; pages run on the headless host\n",
                   display);
  }
  const bool wantEngine =
      options_.webEngine == "on" || (options_.webEngine == "auto" && displayOpens);
  if (wantEngine && platform::WebKitEngine::start()) {
    platform::WebKitEngine::useForNewViews();
    ombrix::HCContentController::setPagesOnViewEngine(true);
  } else if (options_.webEngine == "on") {
    std::fprintf(stderr, "ombrix: the web engine cannot start (no display?)\n");
    return 1;
  }
  return std::nullopt;
}

// The SDKs' hosts and Orbis's, where the command line moves them.
void ClientRun::pointSdksAndOrbisAt() {
  if (options_.sdkServer) {
    SdkHosts::pointAllAt(options_.sdkServer->first, options_.sdkServer->second);
  }
  if (options_.orbisHost) {
    ombrix::OBSession::setApiHost(*options_.orbisHost);
    ombrix::OBSession::setLoginHost(*options_.orbisHost);
  }
}

// The home folder, made when missing and held for the run by a lock in it: a second client on
// the same home would sign the account in again, knocking the first off the server, and write
// the same databases. Everything the client and the libraries under it store goes there: the
// libraries' data and caches (XDG folders) too. A home another user holds, or may write in, or
// whose path another could point elsewhere (a folder on it open to others' writes, a link or
// folder of theirs on it) is refused: what the client would read from it (the page store, the
// account) could be theirs, and what it writes and keeps to its user could be someone's files.
std::optional<int> ClientRun::takeHome() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Our own variable names the home itself: a relative one is refused rather than passed over
  // for another home (relative XDG and HOME values are passed over, as the XDG rules say).
  if (const char* named = std::getenv("OMBRIX_HOME");
      !options_.home && named && *named && *named != '/') {
    std::fprintf(stderr, "ombrix: cannot use %s: OMBRIX_HOME is not an absolute path\n", named);
    return 1;
  }
  const fs::path home = options_.home ? fs::absolute(*options_.home, ec) : platform::sandboxRoot();
  if (home.empty()) {
    std::fprintf(stderr,
                 "ombrix: no home folder: HOME is not set and the user has none in the password "
                 "database (--home names one)\n");
    return 1;
  }
  const std::string named = options_.home ? *options_.home : home.string();
  // Its path first, up to what is missing, so that nothing is made where another could
  // redirect it; then again once made (another could have made a missing part first).
  for (const bool made : {false, true}) {
    if (made) fs::create_directories(home, ec);
    if (const std::string why = platform::pathHeldByOthers(home); !ec && !why.empty()) {
      std::fprintf(stderr, "ombrix: cannot use %s: %s\n", named.c_str(), why.c_str());
      return 1;
    }
  }
  if (!ec && !fs::is_directory(home, ec) && !ec)
    ec = std::make_error_code(std::errc::not_a_directory);
  // The home itself (what a link names): no file is made in another user's folder.
  struct stat st {};
  if (!ec && ::stat(home.c_str(), &st) != 0) ec = std::error_code(errno, std::generic_category());
  if (!ec) {
    if (const std::string why = notTheUsers(home, st); !why.empty()) {
      std::fprintf(stderr, "ombrix: cannot use %s: %s\n", named.c_str(), why.c_str());
      return 1;
    }
  }
  if (!ec) {
    homeLock_ =
        ::open((home / "ombrix.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (homeLock_ < 0) ec = std::error_code(errno, std::generic_category());
  }
  if (!ec && ::flock(homeLock_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      std::fprintf(stderr, "ombrix: another client uses %s\n", named.c_str());
      return 1;
    }
    ec = std::error_code(errno, std::generic_category());
  }
  if (ec) {
    std::fprintf(stderr, "ombrix: cannot use %s: %s\n", named.c_str(), ec.message().c_str());
    return 1;
  }
  // What this run makes is the owner's alone already (main's umask); what an earlier one made
  // is made so here, unless some of it is not the user's.
  if (const std::string why = keepHomeToItsOwner(home); !why.empty()) {
    std::fprintf(stderr, "ombrix: cannot use %s: %s\n", named.c_str(), why.c_str());
    return 1;
  }
  ::setenv("OMBRIX_HOME", home.c_str(), 1);
  // The desktop's handler of links that leave the client keeps the user's own folders.
  std::vector<std::pair<std::string, std::optional<std::string>>> desktopUsers;
  for (const auto& [name, inHome] :
       {std::pair{"XDG_DATA_HOME", home / "Library"}, std::pair{"XDG_STATE_HOME", home / "Library"},
        std::pair{"XDG_CACHE_HOME", home / "Library" / "Caches"}}) {
    const char* before = std::getenv(name);
    desktopUsers.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    ::setenv(name, inHome.c_str(), 1);
  }
  platform::DesktopWindow::setHandlerEnvironment(std::move(desktopUsers));
  return std::nullopt;
}

// The window on the display, unless asked to stay headless or there is no display.
void ClientRun::openWindow() {
  if (!options_.headless) {
    platform::DesktopWindowOptions look;
    look.scale = options_.scale;
    look.icon = resources_ / "images" / "ombrix-icon.png";
    desktop_ = platform::DesktopWindow::open(look);
  }
  if (desktop_) {
    OMX_LOG_WARN("window open (scale %d)", static_cast<int32_t>(options_.scale));
    desktop_->setCloseHandler([this] { quit_->windowClosed(); });
    desktop_->setDisplayLostHandler([this] {
      platform::WebKitEngine::endingRun();
      quit_->displayLost();
    });
  } else if (platform::WebKitEngine::started()) {
    // Without a window the pages are still drawn on the display: its loss ends the run the
    // same way, where the display library would end the process without a word.
    platform::watchDisplayConnection([this] {
      platform::WebKitEngine::endingRun();
      quit_->displayLost();
    });
  }
}

// A line on standard input presses "Reconnect" when the retry alert is up.
void ClientRun::watchStandardInput() {
  input_ = mainLoop_->addSource(STDIN_FILENO, platform::RunLoop::kReadable, [this](uint32_t) {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) mainLoop_->removeSource(input_);
      return;
    }
    if (std::memchr(buffer, '\n', static_cast<size_t>(n))) shell_->alerts->pressReconnect();
  });
}

int ClientRun::run() {
  OMX_LOG_WARN("ombrix starting: server %@:%d, storage %@", platform::fromUtf8(options_.host),
               static_cast<int32_t>(options_.port),
               platform::stringFromPath(ombrix::storagePath(u"ombrixaccount").parent_path()));
  ombrix::ombrix().applicationDidFinishLaunching();
  mainLoop_->run();

  desktop_.reset();
  shell_->uninstall();
  // The engine's processes go before this one, which they would otherwise outlive, writing to
  // its output after it has ended.
  platform::WebKitEngine::stop();
  ombrix::AnalyticsReporter::setShared(nullptr);
  ombrix::VantageAPI::waitForReportThread();
  mainLoop_->removeSource(input_);
  OMX_LOG_WARN("ombrix stopped");
  return quit_->exitStatus();
}

}  // namespace ombrixapp
