#pragma once
// The connection to the X display that GTK opened, watched for its breaking (the X server
// went away). GTK's own handler ends the process from inside the display library with status
// 1 and no word of why; with these the library instead marks the connection broken (each
// later call on it returns at once) and gives control back, so that the run can end in order.
// Apart from the window's code because Xlib's macros (None, Bool, Status...) clash with names
// of the views.
// Threads: main thread (the display library's calls are the main thread's).
#include <functional>

namespace platform {

// Once GTK has opened its display: `lost` runs once, on a later turn of the main run loop,
// when the connection breaks. A later call replaces `lost`. Nothing on a display that is not X.
void watchDisplayConnection(std::function<void()> lost);
// Whether the connection broke: nothing may be drawn or destroyed on the display after.
bool displayConnectionLost();

}  // namespace platform
