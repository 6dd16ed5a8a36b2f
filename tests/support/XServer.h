#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A virtual X server (Xvfb) of the process's own, for code that needs a display: started when
// $DISPLAY is not set, which it then names; stopped when the process ends.
namespace testsupport {

// True when a display is there (given, or started now; a server started earlier is named
// again).
bool ensureDisplay();

// A display for one test: ensureDisplay(), and $DISPLAY as it was once the test ends, so that
// the tests after it (or a repeat of the run) see the process as they would alone.
class ScopedDisplay {
 public:
  ScopedDisplay();
  ~ScopedDisplay();
  ScopedDisplay(const ScopedDisplay&) = delete;
  ScopedDisplay& operator=(const ScopedDisplay&) = delete;
  bool ok() const { return ok_; }

 private:
  std::optional<std::string> previous_;
  bool ok_ = false;
};

// An Xvfb of one test's own (never the process's shared one), on a display number it picks:
// for a test that ends the X server under a client. Stopped, if still running, when it goes.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool ok() const { return !display_.empty(); }
  // ":N", empty when the server did not start.
  const std::string& display() const { return display_; }
  // Ends it at once (SIGKILL), as a crash or a lost remote session does, and waits for it.
  void kill();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Asks every top-level window of the process on the display to close, as a window manager
// does when its close button is pressed (WM_DELETE_WINDOW). False when it has none (yet).
bool closeWindowsOf(pid_t pid);

// What the display shows of a window: 8-bit red, green and blue per pixel, rows top down.
struct WindowPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  struct Pixel {
    int r, g, b;
  };
  Pixel at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// The picture of the process's top-level window as the screen shows it; none while it has no
// mapped window.
std::optional<WindowPicture> pictureOfWindowOf(pid_t pid);

// A click of the first mouse button at (x, y) of the process's top-level window, put through
// the X server's input path (XTEST) as a person's mouse would. False when it has no window.
bool clickWindowOf(pid_t pid, int x, int y);

// Keys pressed and released on the display while the pointer is over the process's window
// (the focus follows the pointer on a bare X server), through XTEST: `text` types its
// printable ASCII characters (Shift where the character needs it); `keysym` is one key by
// its X name ("Return", "BackSpace"). False when it has no window or a key is unknown.
bool typeIntoWindowOf(pid_t pid, const std::string& text);
bool pressKeyOnWindowOf(pid_t pid, const std::string& keysym);

}  // namespace testsupport
