#pragma once
// Where a URL that leaves the client goes (platform::Application::openURL: a page's
// "openexternal", a store link, an ad's click-through): with a window on a display, the
// desktop's own handler for its scheme (web and mail addresses only); headless, nowhere but a log
// line. A file given on the command line takes them instead, one a line, and nothing is opened (the
// process tests read it).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/String.h"

namespace ombrixapp {

// Opens a URL on the desktop: false, with the reason, when nothing took it.
using DesktopLauncher = std::function<bool(const platform::String& url, std::string& error)>;

// The handler to install with Application::setOpenURLHandler. `launcher` is null when the
// client runs without a window.
std::function<bool(const platform::String&)> externalLinkHandler(
    DesktopLauncher launcher, std::optional<std::filesystem::path> record);

}  // namespace ombrixapp
