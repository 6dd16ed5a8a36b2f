#pragma once
// A virtual X server (Xvfb) of the process's own, for code that needs a display: started when
// $DISPLAY is not set, which it then names; stopped when the process ends.
namespace testsupport {

// True when a display is there (given, or started now).
bool ensureDisplay();

}  // namespace testsupport
