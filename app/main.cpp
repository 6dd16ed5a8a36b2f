// ombrix: the client's own start-up on the platform layer, in a window on the display when
// there is one, else headless.
//
//   ombrix [--server HOST:PORT] [--web-host HOST:PORT] [--sdk-server HOST:PORT] [--home DIR]
//          [--phone NUMBER --password TEXT] [--screens DIR] [--web-engine auto|on|off]
//          [--audio-in FILE] [--audio-out FILE] [--headless] [--scale N] [--pictures DIR]
//          [--quit-after SECONDS] [--quit-when-home] [--opened-urls FILE]
//          [--orbis-host HOST:PORT]
//
// --server  the game server (default 127.0.0.1:1237)
// --web-host  the web server; the page prefix "http://HOST:PORT/" moves with it, as a server
//           redirect moves both (default "game.ombrix.net:80")
// --sdk-server  one plain-HTTP server for every SDK inside the client (analytics, ads), each
//           keeping its own paths; without it the SDKs' hosts are names under ".invalid"
// --home    the folder that stands for the application's home (its Documents/ holds the
//           storage folder); default $OMBRIX_HOME, else ~/.local/share/ombrix
// --phone, --password  signed in with from the welcome screen when no account is stored
// --screens  a folder where the window's picture (window.png) is written after every splash
//            or alert box change
// --web-engine  pages on the real web engine: "auto" (default) when $DISPLAY is set, "on"
//            always (fails without a display), "off" never (the headless host)
// --audio-in, --audio-out  raw sound of voice calls (s16le, 8000 Hz, mono), paced at 128 ms
//            a buffer: the microphone reads the input file (silence after it), the speaker
//            writes the output file; without them the microphone hears silence and the
//            speaker's sound is dropped
// --headless  no window even when a display is there (the screens are then seen through
//            --screens and the log alone)
// --scale   pixels per point of the window, 1 to 4 (default 1), for screens of high density
// --pictures  a folder whose pictures the image picker's photo library offers after the
//            saved-photos album's (files that are no pictures are left out with a log line)
// --quit-after  ends the run after that many seconds, as SIGTERM does
// --quit-when-home  ends the run as SIGTERM does once the home page is shown; with
//            --quit-after, the time running out first ends it with exit status 1
// --orbis-host  Orbis's API host and the web host of its dialogs' pages (plain HTTP), when
//            another than --sdk-server's
// --opened-urls  URLs that leave the client (the desktop's handler opens them when there is
//            a window; headless they are only logged) are written to this file, one a line,
//            and nothing is opened
//
// The main thread runs the main run loop; SIGINT or SIGTERM ends the run with the
// termination steps (the account is saved) and exit status 0; so does closing the window. A line on
// standard input presses "Reconnect" when the retry alert is up.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/Vantage/VantageAPI.h"
#include "app/ExternalLinks.h"
#include "app/SdkHosts.h"
#include "app/Shell.h"
#include "app/ShellOptions.h"
#include "app/StopSignals.h"
#include "app/VantageReporter.h"
#include "core/LocalizedStrings.h"
#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixAppDelegate.h"
#include "core/Tracer.h"
#include "core/orbis/OBSession.h"
#include "halcyon/HCContentController.h"
#include "platform/audio/AudioSystem.h"
#include "platform/bundle/Bundle.h"
#include "platform/desktop/DesktopWindow.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ImagePicker.h"
#include "platform/webkit/WebKitEngine.h"
#include "uikit/OmbrixWidget.h"

namespace {

constexpr const char16_t* kBundleIdentifier = u"com.ombrix.client";

// The resources copied next to the binary, else those of the source tree.
std::filesystem::path resourcesFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path beside = self.parent_path() / "resources";
    if (std::filesystem::exists(beside / "Info.plist", ec)) return beside;
  }
  return OMBRIX_RESOURCES_SOURCE;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<ombrixapp::ShellOptions> options =
      ombrixapp::parseShellOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fputs(ombrixapp::shellUsage(), stderr);
    return 2;
  }
  if (options->home) {
    std::error_code ec;
    std::filesystem::create_directories(*options->home, ec);
    ::setenv("OMBRIX_HOME", std::filesystem::absolute(*options->home, ec).c_str(), 1);
  }

  // Before any thread of the run starts.
  std::string signalError;
  const std::unique_ptr<ombrixapp::StopSignals> stopSignals =
      ombrixapp::StopSignals::install(signalError);
  if (!stopSignals) {
    std::fprintf(stderr, "ombrix: %s\n", signalError.c_str());
    return 1;
  }

  // Voice calls: real-time audio queues over the files, or silence in and nothing out.
  auto audioFiles =
      std::make_shared<platform::FileAudioEndpoint>(options->audioIn, options->audioOut);
  if (!audioFiles->ok()) {
    std::fprintf(stderr, "ombrix: cannot open the audio files\n");
    return 2;
  }
  platform::AudioSystem::shared().setEndpoint(audioFiles);
  platform::AudioSystem::shared().setPaced(true);

  platform::RunLoop::setMainThisThread();
  platform::RunLoop& mainLoop = platform::RunLoop::main();
  // Pages run on the real engine when a display is there (X, or the Xvfb ./run starts), the
  // Halcyon SDK's pages too; else on the headless host, which loads them but runs no page
  // script (the Halcyon SDK's stay on the script page host, which runs theirs).
  const bool wantEngine = options->webEngine == "on" ||
                          (options->webEngine == "auto" && std::getenv("DISPLAY") != nullptr);
  if (wantEngine && platform::WebKitEngine::start()) {
    platform::WebKitEngine::useForNewViews();
    ombrix::HCContentController::setPagesOnViewEngine(true);
  } else if (options->webEngine == "on") {
    std::fprintf(stderr, "ombrix: the web engine cannot start (no display?)\n");
    return 1;
  }
  platform::setBundleIdentifier(kBundleIdentifier);
  ombrix::OmbrixWidget::setResourceDirectory(resourcesFolder());
  platform::Bundle::setResourceDirectory(resourcesFolder());
  if (options->pictures) platform::ImagePickerController::setPictureFolder(*options->pictures);

  if (options->sdkServer) {
    ombrixapp::SdkHosts::pointAllAt(options->sdkServer->first, options->sdkServer->second);
  }
  if (options->orbisHost) {
    ombrix::OBSession::setApiHost(*options->orbisHost);
    ombrix::OBSession::setLoginHost(*options->orbisHost);
  }
  ombrix::AnalyticsReporter::setShared(std::make_shared<ombrixapp::VantageReporter>());

  ombrix::OmbrixAppDelegate& app = ombrix::ombrix();
  ombrixapp::Shell shell(options->credentials);
  if (options->screens) shell.window.setScreenshotFolder(*options->screens);
  shell.install();
  app.setOmbrixHost(platform::fromUtf8(options->host));
  app.setOmbrixPort(options->port);
  if (options->webHost) app.moveWebServer(platform::fromUtf8(*options->webHost));

  bool ending = false;
  const auto endRun = [&] {
    if (ending) return;
    ending = true;
    app.applicationWillTerminate();
    platform::NotificationCenter::defaultCenter().postNotification(
        ombrix::VantageAPI::kWillTerminateNotification);
    mainLoop.stop();
  };
  // The run may end by itself: after a time, or once the home page is shown (./run's check
  // that a fresh clone brings up a living client). Time running out while the home page is
  // still awaited is a failure.
  int exitStatus = 0;
  if (options->quitWhenHome) {
    shell.screens->setHomeShownHandler([&] {
      OMX_LOG_WARN("stopping: the home page is shown");
      mainLoop.post([&] { endRun(); });
    });
  }
  if (options->quitAfterSeconds) {
    mainLoop.addTimer(*options->quitAfterSeconds, [&] {
      if (ending) return;
      if (options->quitWhenHome) {
        OMX_LOG_ERROR("stopping: no home page shown within %d s", *options->quitAfterSeconds);
        exitStatus = 1;
      } else {
        OMX_LOG_WARN("stopping after %d s", *options->quitAfterSeconds);
      }
      endRun();
    });
  }
  const auto stopOnSignal = [&](int32_t signal) {
    OMX_LOG_WARN("stopping on signal %d", signal);
    endRun();
  };
  // The window on the display, unless asked to stay headless or there is no display.
  std::unique_ptr<platform::DesktopWindow> desktop;
  if (!options->headless) {
    platform::DesktopWindowOptions look;
    look.scale = options->scale;
    desktop = platform::DesktopWindow::open(look);
    if (desktop) {
      OMX_LOG_WARN("window open (scale %d)", static_cast<int32_t>(options->scale));
      desktop->setCloseHandler([&] {
        OMX_LOG_WARN("stopping: the window was closed");
        endRun();
      });
    }
  }
  // Links that leave the client: the desktop's handler with a window, a log line without.
  ombrixapp::DesktopLauncher launcher;
  if (desktop) launcher = &platform::DesktopWindow::openWithDesktopHandler;
  std::optional<std::filesystem::path> openedUrls;
  if (options->openedUrls) openedUrls = *options->openedUrls;
  platform::Application::shared().setOpenURLHandler(
      ombrixapp::externalLinkHandler(std::move(launcher), std::move(openedUrls)));
  stopSignals->watch(mainLoop, stopOnSignal);
  platform::RunLoop::SourceId input = 0;
  input = mainLoop.addSource(STDIN_FILENO, platform::RunLoop::kReadable, [&](uint32_t) {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) mainLoop.removeSource(input);
      return;
    }
    if (std::memchr(buffer, '\n', static_cast<size_t>(n))) shell.alerts->pressReconnect();
  });

  OMX_LOG_WARN("ombrix starting: server %@:%d, storage %@", platform::fromUtf8(options->host),
               static_cast<int32_t>(options->port),
               platform::stringFromPath(ombrix::storagePath(u"ombrixaccount").parent_path()));
  app.applicationDidFinishLaunching();
  mainLoop.run();

  desktop.reset();
  shell.uninstall();
  ombrix::AnalyticsReporter::setShared(nullptr);
  ombrix::VantageAPI::waitForReportThread();
  mainLoop.removeSource(input);
  OMX_LOG_WARN("ombrix stopped");
  return exitStatus;
}
