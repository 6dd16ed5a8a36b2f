#pragma once
// Who asks for a URL to leave the client (Application::openURL): the client's own screens, the
// network's pages in our page views, or one of the SDKs the client contains. Each has a pace of
// its own, and an SDK's link goes only on a person's tap of that SDK's content (a view says
// whose it is with View::setLinkSource; Application::noteTap). One value a source: a misspelt one
// does not compile, where a misspelt name made a source of its own.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/String.h"

namespace platform {

enum class LinkSource : uint8_t {
  ClientScreens,  // the client's native screens
  ClientPages,    // the network's pages, in the client's page views
  // Each ad network's markup banner, shown by the ad mediation: a tap on one network's banner
  // lets no other network's link go.
  KestrelMarkup,
  PlexaMarkup,
  Ardent,
  HappyRewards,
  Halcyon,
  Kestrel,
  Orbis,
  Plexa,
  Reziza,
  StarPoints,
  Vantage,
  Vazavu,
  Zorvo,
};
inline constexpr size_t kLinkSourceCount = static_cast<size_t>(LinkSource::Zorvo) + 1;

// The source's name in log lines.
StringView linkSourceName(LinkSource source);

// Whether the source's links need a person's touch of its views just before: every SDK's. The
// client's screens and the network's pages open links of their own (an answer, a page's
// "openexternal") at their pace alone.
constexpr bool linkNeedsTouch(LinkSource source) {
  return source != LinkSource::ClientScreens && source != LinkSource::ClientPages;
}

}  // namespace platform
