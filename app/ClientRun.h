#pragma once
// One run of the ombrix executable, from the parsed command line to its exit status: the home
// folder (held by one client at a time), the stop signals, the voice-call sound files, the main
// loop, the web engine, the resource folders, the SDK hosts, the shell, the rules that end the run,
// the desktop window and the standard-input source ("Reconnect" on a line). main() parses,
// installs, runs and returns what the run returns.
//
// Threads: main thread (the one that calls install() becomes the main loop's).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/ShellOptions.h"
#include "platform/foundation/RunLoop.h"

namespace platform {
class DesktopWindow;
}

namespace ombrixapp {

struct Shell;
class StopSignals;

// How the run ends. SIGINT, SIGTERM, closing the window and losing its display end it with
// status 0. With
// --quit-after it ends once that time has passed; with --quit-when-home on the next turn of
// the loop after the home page is shown; with both, the time running out first is a failure
// (status 1). Whatever ends it first wins: the termination steps run once.
class QuitRules {
 public:
  // `terminate` is the termination steps, run once; the loop is stopped after them.
  QuitRules(platform::RunLoop& loop, const ShellOptions& options, std::function<void()> terminate);
  QuitRules(const QuitRules&) = delete;
  QuitRules& operator=(const QuitRules&) = delete;

  // Starts the --quit-after timer, when asked for.
  void start();
  void homeShown();
  void signalled(int32_t signal);
  void windowClosed();
  // The window's display went away (the X server ended): said once, then the run ends as on
  // SIGTERM.
  void displayLost();

  bool ending() const { return ending_; }
  int exitStatus() const { return exitStatus_; }

 private:
  void timeUp();
  void end();

  platform::RunLoop& loop_;
  std::optional<int32_t> quitAfterSeconds_;
  bool quitWhenHome_;
  std::function<void()> terminate_;
  bool ending_ = false;
  int exitStatus_ = 0;
};

class ClientRun {
 public:
  explicit ClientRun(ShellOptions options);
  ~ClientRun();
  ClientRun(const ClientRun&) = delete;
  ClientRun& operator=(const ClientRun&) = delete;

  // Everything up to the launch. An exit status when the run cannot start (the reason is
  // printed); nothing when it is ready.
  std::optional<int> install();
  // Launches the client, runs the main loop until the run ends, then takes everything down;
  // the exit status.
  int run();

 private:
  std::optional<int> takeHome();
  // The folder --screens names, whole, made now: one that cannot be made is a bad argument.
  std::optional<int> makeScreensFolder();
  std::optional<int> startPageEngine();
  void pointSdksAndOrbisAt();
  void openWindow();
  void watchStandardInput();

  ShellOptions options_;
  std::unique_ptr<StopSignals> stopSignals_;
  platform::RunLoop* mainLoop_ = nullptr;
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<QuitRules> quit_;
  std::unique_ptr<platform::DesktopWindow> desktop_;
  platform::RunLoop::SourceId input_ = 0;
  int homeLock_ = -1;                    // held (flock) for the run
  std::filesystem::path screensFolder_;  // empty without --screens
  std::filesystem::path resources_;      // the client's resources folder, found as the run starts
};

}  // namespace ombrixapp
