#include "platform/desktop/DisplayConnection.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <utility>

#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {

bool gLost = false;
std::function<void()> gLostHandler;

// Called first by the library on a broken connection: GTK's would end the process here. The
// library goes on to the exit handler below.
int onConnectionError(::Display*) {
  return 0;
}

// In place of the library's exit: the connection stays marked broken and control goes back to
// whatever called the library; the handler hears of it on the loop's next turn.
void onConnectionLost(::Display*, void*) {
  if (std::exchange(gLost, true)) return;
  RunLoop::main().post([] {
    if (gLostHandler) gLostHandler();
  });
}

}  // namespace

void watchDisplayConnection(std::function<void()> lost) {
  gLostHandler = std::move(lost);
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  XSetIOErrorHandler(onConnectionError);
  XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), onConnectionLost, nullptr);
}

bool displayConnectionLost() {
  return gLost;
}

}  // namespace platform
