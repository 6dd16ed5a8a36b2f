#pragma once
#include <sys/types.h>

// A virtual X server (Xvfb) of the process's own, for code that needs a display: started when
// $DISPLAY is not set, which it then names; stopped when the process ends.
namespace testsupport {

// True when a display is there (given, or started now).
bool ensureDisplay();

// Asks every top-level window of the process on the display to close, as a window manager
// does when its close button is pressed (WM_DELETE_WINDOW). False when it has none (yet).
bool closeWindowsOf(pid_t pid);

}  // namespace testsupport
