// ombrix: the client's own start-up on the platform layer, in a window on the display when
// there is one, else headless.
//
//   ombrix [--server HOST:PORT] [--sdk-server HOST:PORT] [--home DIR]
//          [--phone NUMBER --password TEXT] [--screens DIR] [--web-engine auto|on|off]
//          [--audio-in FILE] [--audio-out FILE] [--headless] [--scale N] [--pictures DIR]
//
// --server  the game server (default 127.0.0.1:1237)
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
//
// The main thread runs the main run loop; SIGINT or SIGTERM ends the run with the
// termination steps (the account is saved) and exit status 0; so does closing the window. A line on
// standard input presses "Reconnect" when the retry alert is up.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "analytics/Vantage/VantageAPI.h"
#include "app/HeadlessShell.h"
#include "app/SdkHosts.h"
#include "app/VantageReporter.h"
#include "core/LocalizedStrings.h"
#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixAppDelegate.h"
#include "core/Tracer.h"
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

int gStopPipe = -1;  // written by passStopSignalOn

void passStopSignalOn(int signal) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(gStopPipe, &byte, 1);
  errno = saved;
}

constexpr const char* kDefaultHost = "127.0.0.1";
constexpr const char16_t* kBundleIdentifier = u"com.ombrix.client";

struct Options {
  std::string host = kDefaultHost;
  uint16_t port = ombrix::OmbrixAppDelegate::kOmbrixPort;
  std::optional<std::string> webHost;  // "host:port" of the web server; the client's own else
  std::optional<std::pair<std::string, uint16_t>> sdkServer;
  std::optional<std::string> home;
  std::optional<std::string> screens;
  std::string webEngine = "auto";  // "auto": the real engine when a display is there
  std::string audioIn, audioOut;
  bool headless = false;
  float scale = 1;
  std::optional<std::string> pictures;
  ombrixapp::Credentials credentials;
};

void usage() {
  std::fprintf(stderr,
               "usage: ombrix [--server HOST:PORT] [--web-host HOST:PORT] [--sdk-server HOST:PORT] "
               "[--home DIR] "
               "[--phone NUMBER --password TEXT] [--screens DIR] [--web-engine auto|on|off] "
               "[--audio-in FILE] [--audio-out FILE] [--headless] [--scale N] [--pictures DIR]\n");
}

bool parsePort(const std::string& text, uint16_t& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// "HOST:PORT"
std::optional<std::pair<std::string, uint16_t>> parseHostPort(const std::string& value) {
  const size_t colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  uint16_t port = 0;
  if (!parsePort(value.substr(colon + 1), port)) return std::nullopt;
  return std::make_pair(value.substr(0, colon), port);
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--headless") {
      options.headless = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (arg == "--server") {
      const auto server = parseHostPort(value);
      if (!server) return std::nullopt;
      std::tie(options.host, options.port) = *server;
    } else if (arg == "--web-host") {
      if (!parseHostPort(value)) return std::nullopt;
      options.webHost = value;
    } else if (arg == "--sdk-server") {
      options.sdkServer = parseHostPort(value);
      if (!options.sdkServer) return std::nullopt;
    } else if (arg == "--home") {
      if (value.empty()) return std::nullopt;
      options.home = value;
    } else if (arg == "--screens") {
      if (value.empty()) return std::nullopt;
      options.screens = value;
    } else if (arg == "--web-engine") {
      if (value != "auto" && value != "on" && value != "off") return std::nullopt;
      options.webEngine = value;
    } else if (arg == "--audio-in" || arg == "--audio-out") {
      if (value.empty()) return std::nullopt;
      (arg == "--audio-in" ? options.audioIn : options.audioOut) = value;
    } else if (arg == "--scale") {
      if (value != "1" && value != "2" && value != "3" && value != "4") return std::nullopt;
      options.scale = static_cast<float>(value[0] - '0');
    } else if (arg == "--pictures") {
      if (value.empty()) return std::nullopt;
      options.pictures = value;
    } else if (arg == "--phone") {
      options.credentials.phone = platform::fromUtf8(value);
    } else if (arg == "--password") {
      options.credentials.password = platform::fromUtf8(value);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// The resources copied next to the binary, else those of the source tree.
std::filesystem::path resourcesFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path beside = self.parent_path() / "resources";
    if (std::filesystem::exists(beside / "strings" / "en.strings", ec)) return beside;
  }
  return OMBRIX_RESOURCES_SOURCE;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    usage();
    return 2;
  }
  if (options->home) {
    std::error_code ec;
    std::filesystem::create_directories(*options->home, ec);
    ::setenv("OMBRIX_HOME", std::filesystem::absolute(*options->home, ec).c_str(), 1);
  }

  // The stop signals are read from a descriptor on the main loop; every thread started
  // from here on inherits the mask, so none of them is interrupted by them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signalFd < 0) {
    std::fprintf(stderr, "ombrix: signalfd: %s\n", std::strerror(errno));
    return 1;
  }
  // Libraries may start threads before main (the web engine's script library does), and those
  // do not block the signals: one delivered there runs this handler, which passes it on to
  // the main loop through a pipe instead of ending the process.
  int stopPipe[2];
  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "ombrix: pipe: %s\n", std::strerror(errno));
    return 1;
  }
  gStopPipe = stopPipe[1];
  struct sigaction passOn {};
  passOn.sa_handler = passStopSignalOn;
  passOn.sa_flags = SA_RESTART;
  sigemptyset(&passOn.sa_mask);
  ::sigaction(SIGINT, &passOn, nullptr);
  ::sigaction(SIGTERM, &passOn, nullptr);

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
  // Pages run on the real engine when a display is there (X, or the Xvfb ./run starts), else
  // on the headless host, which loads them but runs no page script.
  const bool wantEngine = options->webEngine == "on" ||
                          (options->webEngine == "auto" && std::getenv("DISPLAY") != nullptr);
  if (wantEngine && platform::WebKitEngine::start()) {
    platform::WebKitEngine::useForNewViews();
  } else if (options->webEngine == "on") {
    std::fprintf(stderr, "ombrix: the web engine cannot start (no display?)\n");
    return 1;
  }
  platform::setBundleIdentifier(kBundleIdentifier);
  ombrix::setStringTablePath(resourcesFolder() / "strings" / "en.strings");
  ombrix::OmbrixWidget::setResourceDirectory(resourcesFolder());
  platform::Bundle::setResourceDirectory(resourcesFolder());
  if (options->pictures) platform::ImagePickerController::setPictureFolder(*options->pictures);

  if (options->sdkServer) {
    ombrixapp::SdkHosts::pointAllAt(options->sdkServer->first, options->sdkServer->second);
  }
  ombrix::AnalyticsReporter::setShared(std::make_shared<ombrixapp::VantageReporter>());

  ombrix::OmbrixAppDelegate& app = ombrix::ombrix();
  ombrixapp::HeadlessShell shell(options->credentials);
  if (options->screens) shell.window.setScreenshotFolder(*options->screens);
  shell.install();
  app.setOmbrixHost(platform::fromUtf8(options->host));
  app.setOmbrixPort(options->port);
  if (options->webHost) app.setOmbrixWebHost(platform::fromUtf8(*options->webHost));

  bool ending = false;
  const auto endRun = [&] {
    if (ending) return;
    ending = true;
    app.applicationWillTerminate();
    platform::NotificationCenter::defaultCenter().postNotification(
        ombrix::VantageAPI::kWillTerminateNotification);
    mainLoop.stop();
  };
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
  mainLoop.addSource(signalFd, platform::RunLoop::kReadable, [&](uint32_t) {
    signalfd_siginfo info{};
    if (::read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return;
    stopOnSignal(static_cast<int32_t>(info.ssi_signo));
  });
  mainLoop.addSource(stopPipe[0], platform::RunLoop::kReadable, [&](uint32_t) {
    unsigned char signal = 0;
    if (::read(stopPipe[0], &signal, 1) != 1) return;
    stopOnSignal(signal);
  });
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
  ::close(signalFd);
  ::close(stopPipe[0]);
  OMX_LOG_WARN("ombrix stopped");
  return 0;
}
