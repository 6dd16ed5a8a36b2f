#include "tests/support/XServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testsupport {

namespace {

pid_t gServer = -1;

void stopServer() {
  if (gServer > 0) {
    ::kill(gServer, SIGTERM);
    ::waitpid(gServer, nullptr, 0);
    gServer = -1;
  }
}

}  // namespace

bool ensureDisplay() {
  if (std::getenv("DISPLAY")) return true;
  int fds[2];
  if (::pipe(fds) != 0) return false;
  gServer = ::fork();
  if (gServer < 0) return false;
  if (gServer == 0) {
    // The server goes with the process that started it, however that one ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string display;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') display += c;
  ::close(fds[0]);
  if (display.empty()) {
    stopServer();
    return false;
  }
  ::setenv("DISPLAY", (":" + display).c_str(), 1);
  std::atexit(stopServer);
  return true;
}

bool closeWindowsOf(pid_t pid) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  ::Window root = DefaultRootWindow(display), parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  bool asked = false;
  if (pidAtom != None && XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                             &format, &items, &after, &data) != Success)
        continue;
      const bool theirs =
          data && items == 1 && format == 32 &&
          *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
      if (data) XFree(data);
      if (!theirs) continue;
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = children[i];
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(deleteWindow);
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, children[i], False, NoEventMask, &event);
      asked = true;
    }
    if (children) XFree(children);
  }
  XFlush(display);
  XCloseDisplay(display);
  return asked;
}

}  // namespace testsupport
