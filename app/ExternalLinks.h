#pragma once
// Where a URL that leaves the client goes (platform::Application::openURL: a page's
// "openexternal", a store link, an ad's click-through): with a window on a display, the
// desktop's own handler for its scheme; headless, nowhere but a log line. A file given on the
// command line takes them instead, one a line, and nothing is opened (the process tests read it).
//
// Every route out of the client meets the one gate here: only web and mail addresses, a mail
// with no header but to, cc, bcc, subject and body (nothing that attaches a file), none longer than
// kMaxExternalLinkLength; an SDK's link only on the grant of a person's tap of that SDK's
// content, one link a tap (an ad opens nothing by itself, nor from a key, a drag or a tap of
// its close control: platform::Application::noteTap); and at most kExternalLinkBurst
// openings at once, one more each kExternalLinkInterval after, counted for each source on its
// own (the network's pages or an ad script cannot flood the desktop with windows, nor use up
// the openings our own screens need). The log names the source, the scheme and the host only:
// a query may carry anything. A source's refusals make one line a kExternalLinkRefusalLogInterval
// (the next says how many went unsaid), so a flood does not flood the log either.
//
// Threads: main thread only (the handler, as Application::openURL calls it; its pace and log
// state are the handler's own). externalLinkRefusal is a pure check, for any thread.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/String.h"
#include "platform/ui/Application.h"

namespace ombrixapp {

// A web address with a mail's subject fits many times over; past it a link carries a payload
// (a mail body of megabytes), not an address, and desktop handlers pass it on a command line.
constexpr size_t kMaxExternalLinkLength = 2048;
constexpr double kExternalLinkBurst = 2;
constexpr double kExternalLinkInterval = 1.0;
// How long after a tap of its content an SDK may open its one link, unless a network step the
// tap started holds it longer (platform::Application::holdLinkGrant): many click-throughs are
// resolved over the network before they open (a click request, a tracking address's redirects
// to the store), each step with a time-out of its own far past this.
constexpr double kExternalLinkTouchWindow = platform::Application::kTapGrantTime;
constexpr double kExternalLinkRefusalLogInterval = 60.0;

// Gives every source its terms (platform/ui/LinkSource.h): our screens and our pages need no
// tap, each SDK's links do; each keeps kExternalLinkBurst and kExternalLinkInterval on its own.
// Once at start-up (externalLinkHandler calls it); again changes nothing.
void registerLinkSources();
// Every SDK's source and each ad network's markup banner's, as registerLinkSources gives them
// terms.
std::vector<platform::LinkSource> sdkLinkSources();

// Opens a URL on the desktop: false, with the reason, when nothing took it.
using DesktopLauncher = std::function<bool(const platform::String& url, std::string& error)>;

// Why the gate keeps the URL in, or absent when it may leave.
std::optional<std::string> externalLinkRefusal(const platform::String& url);

// The handler to install with Application::setOpenURLHandler; registers the sources'
// terms first (registerLinkSources). A source with no terms opens nothing. `launcher` is null when
// the client runs without a window; the pace of each source's openings and the refusals' log lines
// are kept on `clock`, the taps' grants on the main run loop's (Application::noteTap): the same
// clock in the client.
platform::Application::OpenURLHandler externalLinkHandler(
    DesktopLauncher launcher, std::optional<std::filesystem::path> record,
    platform::Clock& clock = platform::Clock::shared());

}  // namespace ombrixapp
