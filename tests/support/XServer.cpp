/*
 * Starts virtual X servers for tests and acts on another process's windows through Xlib.
 * ensureDisplay() shares one server per process through two file-level variables, which
 * ScopedDisplay relies on, while each XServer object owns a server of its own. The window
 * functions open a connection to whatever $DISPLAY names, find the windows by process id, do their
 * work and close the connection again. A display must therefore be named before they are called,
 * and they report failure when it can't be opened.
 */
#include "tests/support/XServer.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testsupport {

namespace {

pid_t gServer = -1;
std::string gDisplay;  // the one gServer serves, once it is up

// Registered with atexit by ensureDisplay(). The check for a positive pid matters, since kill()
// with -1 would signal every process the user may signal.
void stopServer() {
  if (gServer > 0) {
    ::kill(gServer, SIGTERM);
    ::waitpid(gServer, nullptr, 0);
    gServer = -1;
    gDisplay.clear();
  }
}

// Starts an Xvfb that picks its own display number and says it on a pipe: its process and
// ":N", or -1 when it did not start.
pid_t startXvfb(std::string& display) {
  int fds[2];
  // A plain pipe() sets no close-on-exec flag, so the write end stays open in Xvfb under the
  // number passed to it.
  if (::pipe(fds) != 0) return -1;
  const pid_t server = ::fork();
  if (server < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  if (server == 0) {
    // The server goes with the process that started it, however that one ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The read waits until the server has its display number, so the caller can connect at once. The
  // parent has closed its own write end by now; otherwise a server that exits without a word would
  // leave the read waiting for good instead of at end of file.
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  // Nothing was said: exec failed or the server gave up. Its pid stays reserved until waitpid(),
  // so the signal can't reach another process, and the wait leaves no zombie.
  if (number.empty()) {
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return -1;
  }
  display = ":" + number;
  return server;
}

}  // namespace

bool ensureDisplay() {
  // A display that is given wins, and it is not contacted here to see whether it answers.
  if (std::getenv("DISPLAY")) return true;
  // The server started before serves again.
  if (gServer > 0 && !gDisplay.empty()) return ::setenv("DISPLAY", gDisplay.c_str(), 1) == 0;
  std::string display;
  // A failed start leaves gServer at -1, so a later call tries again; the exit handler is
  // registered only after a success.
  gServer = startXvfb(display);
  if (gServer < 0) return false;
  gDisplay = display;
  ::setenv("DISPLAY", gDisplay.c_str(), 1);
  std::atexit(stopServer);
  return true;
}

// On failure startXvfb() leaves display_ empty, which is what ok() looks at. $DISPLAY isn't
// touched; a test passes display() on itself.
XServer::XServer() {
  pid_ = startXvfb(display_);
}

XServer::~XServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

// The leading :: is needed inside, because a plain kill would name this method. Setting pid_ to -1
// keeps the destructor from signalling a pid that may since belong to another process. display_ is
// kept, so ok() stays true afterwards.
void XServer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

ScopedDisplay::ScopedDisplay() {
  // Saved before ensureDisplay(), which may set the variable.
  if (const char* display = std::getenv("DISPLAY")) previous_ = display;
  ok_ = ensureDisplay();
}

// The shared server runs on after this; only its name leaves the environment, and the next
// ensureDisplay() puts it back.
ScopedDisplay::~ScopedDisplay() {
  if (previous_) {
    ::setenv("DISPLAY", previous_->c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

namespace {

// The top-level windows of the process (by _NET_WM_PID); only those on screen unless asked.
std::vector<::Window> windowsOf(::Display* display, pid_t pid, bool viewableOnly = true) {
  std::vector<::Window> out;
  // With True the atom is looked up but not created: None means that no client has used the name
  // yet, so no window can carry the property.
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  ::Window root = DefaultRootWindow(display), parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (pidAtom == None || !XQueryTree(display, root, &root, &parent, &children, &count)) return out;
  // Only direct children of the root are seen. XQueryTree lists them from the bottom of the stack
  // up, so the callers' windows[0] is the lowest one that matches.
  for (unsigned int i = 0; i < count; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) != Success)
      continue;
    // Xlib hands back format 32 items as longs, even where a long has 64 bits, hence the cast to
    // unsigned long and not to a 32-bit type.
    const bool theirs = data && items == 1 && format == 32 &&
                        *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
    if (data) XFree(data);
    XWindowAttributes attributes{};
    if (theirs && (!viewableOnly || (XGetWindowAttributes(display, children[i], &attributes) &&
                                     attributes.map_state == IsViewable)))
      out.push_back(children[i]);
  }
  if (children) XFree(children);
  return out;
}

}  // namespace

std::optional<WindowPicture> pictureOfWindowOf(pid_t pid) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  std::optional<WindowPicture> picture;
  const std::vector<::Window> windows = windowsOf(display, pid);
  XWindowAttributes attributes{};
  if (!windows.empty() && XGetWindowAttributes(display, windows[0], &attributes)) {
    // The screen's pixels where the window is: the page widgets drawn over it included.
    int x = 0, y = 0;
    ::Window child = 0;
    // Turns the window's own (0, 0) into root coordinates, since the image is cut from the root
    // window.
    XTranslateCoordinates(display, windows[0], DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y,
                              static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image) {
      picture.emplace();
      picture->width = attributes.width;
      picture->height = attributes.height;
      // The cast comes first so that the product is worked out in size_t; 1024 x 768 takes 2359296
      // bytes.
      picture->rgb.resize(static_cast<size_t>(attributes.width) * attributes.height * 3);
      size_t i = 0;
      for (int row = 0; row < attributes.height; ++row) {
        for (int column = 0; column < attributes.width; ++column) {
          const unsigned long pixel = XGetPixel(image, column, row);
          // The shifts fit pixels with red in bits 16 to 23, green in 8 to 15 and blue below:
          // 0x7849CD becomes 120, 73, 205.
          picture->rgb[i++] = static_cast<uint8_t>((pixel & image->red_mask) >> 16);
          picture->rgb[i++] = static_cast<uint8_t>((pixel & image->green_mask) >> 8);
          picture->rgb[i++] = static_cast<uint8_t>(pixel & image->blue_mask);
        }
      }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return picture;
}

bool clickWindowOf(pid_t pid, int x, int y) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const std::vector<::Window> windows = windowsOf(display, pid);
  bool clicked = false;
  int major = 0, minor = 0, event = 0, error = 0;
  if (!windows.empty() && XTestQueryExtension(display, &event, &error, &major, &minor)) {
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, windows[0], DefaultRootWindow(display), x, y, &rootX, &rootY,
                          &child);
    // Button events carry no position and land where the pointer is, so the move must come first.
    // For a window at (100, 50), a click at (5, 7) moves it to (105, 57).
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    // Waits until the server has handled the events before the connection closes. True then means
    // that the click was put in, not that the client has reacted.
    XSync(display, False);
    clicked = true;
  }
  XCloseDisplay(display);
  return clicked;
}

namespace {

// One key, with Shift held when the key's first level does not give the symbol.
bool fakeKey(::Display* display, KeySym symbol) {
  const KeyCode code = XKeysymToKeycode(display, symbol);
  if (code == 0) return false;
  // For 'a' the first level already gives the symbol; for 'A' it gives 'a', so Shift goes down
  // before the key and up after it.
  const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  return true;
}

// Runs `keys`, a callable that takes the display and returns whether all went out, once the
// process has a window on screen. The pointer and the focus are left alone, so the keys go
// wherever the focus is.
template <typename Keys>
bool keysOnWindowOf(pid_t pid, const Keys& keys) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int major = 0, minor = 0, event = 0, error = 0;
  bool sent = !windowsOf(display, pid).empty() &&
              XTestQueryExtension(display, &event, &error, &major, &minor);
  if (sent) sent = keys(display);
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

}  // namespace

bool typeIntoWindowOf(pid_t pid, const std::string& text) {
  return keysOnWindowOf(pid, [&](::Display* display) {
    for (const char c : text) {
      // Bytes above 0x7e are refused whether char is signed (they are negative) or not, so UTF-8
      // text beyond ASCII gives false. The characters before the refused one have been typed by
      // then.
      if (c < 0x20 || c > 0x7e) return false;
      // Latin-1 keysyms are the characters' own codes.
      if (!fakeKey(display, static_cast<KeySym>(static_cast<unsigned char>(c)))) return false;
    }
    return true;
  });
}

bool pressKeyOnWindowOf(pid_t pid, const std::string& keysym) {
  return keysOnWindowOf(pid, [&](::Display* display) {
    const KeySym symbol = XStringToKeysym(keysym.c_str());
    // XStringToKeysym gives NoSymbol for a name it doesn't know, and no key is sent then.
    return symbol != NoSymbol && fakeKey(display, symbol);
  });
}

bool closeWindowsOf(pid_t pid) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  // Hidden windows are asked too, unlike in the other functions here.
  const std::vector<::Window> windows = windowsOf(display, pid, false);
  for (const ::Window window : windows) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window, which may close it
    // or not; the result only says that there was a window to ask.
    XSendEvent(display, window, False, NoEventMask, &event);
  }
  XFlush(display);
  XCloseDisplay(display);
  return !windows.empty();
}

}  // namespace testsupport
