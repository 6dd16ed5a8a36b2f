#pragma once
// Who asks for a URL to leave the client (Application::openURL): the client's own screens, the
// network's pages in our page views, or one of the SDKs the client contains. Each has a pace of
// its own, and an SDK's link goes only on a person's tap of that SDK's content (a view says
// whose it is with View::setLinkSource; Application::noteTap).
//
// The platform knows the client's two sources; every other one is made by its owner (an SDK
// folder, in an accessor that keeps it in a static) with addLinkSource, so the platform names
// no SDK. The name is for log lines only: nothing looks a source up by its name, so there is no
// name to misspell, and a misspelt accessor does not compile. The application, which decides
// where links go, gives each source its terms once at start-up (setLinkSourceTerms).
//
// Threads: any thread (the registry is locked); a source is a plain value.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/foundation/String.h"

namespace platform {

class LinkSource {
 public:
  static const LinkSource ClientScreens;  // the client's native screens
  static const LinkSource ClientPages;    // the network's pages, in the client's page views

  // Dense from 0 in the order made: an index into a table of sources.
  constexpr size_t index() const { return index_; }
  friend constexpr bool operator==(LinkSource, LinkSource) = default;
  friend constexpr auto operator<=>(LinkSource, LinkSource) = default;

 private:
  friend LinkSource addLinkSource(StringView name);
  constexpr explicit LinkSource(uint16_t index) : index_(index) {}
  uint16_t index_;
};
inline constexpr LinkSource LinkSource::ClientScreens{0};
inline constexpr LinkSource LinkSource::ClientPages{1};

// A source of its own, called `name` in log lines. Its owner makes it once and keeps it; a name
// another source already has stops the process (two owners would share one log name).
LinkSource addLinkSource(StringView name);

// The source's name in log lines: "client", "pages", or what its owner called it. Stays valid
// for the process.
StringView linkSourceName(LinkSource source);

// How the application's gate treats a source's links: whether each needs a person's touch of
// the source's views just before, and its pace (`burst` openings at once, one more each
// `interval` seconds after). The platform keeps them and reads none of them.
struct LinkSourceTerms {
  bool needsTouch = true;
  double burst = 0;
  double interval = 0;
  friend bool operator==(const LinkSourceTerms&, const LinkSourceTerms&) = default;
};

// Set once for each source; the same terms again change nothing, other terms stop the process
// (two parts of the application would disagree on how the source's links go).
void setLinkSourceTerms(LinkSource source, const LinkSourceTerms& terms);
// Absent until set.
std::optional<LinkSourceTerms> linkSourceTerms(LinkSource source);
// Unsets the source's terms, so that a test that sets them leaves the registry as it found it
// for the next test or repeat of the process.
void clearLinkSourceTermsForTesting(LinkSource source);

// How many sources there are: every source's index is below it.
size_t linkSourceCount();

}  // namespace platform
