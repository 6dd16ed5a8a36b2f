#pragma once
// The sources of the ad networks the mediation itself speaks to (platform/ui/LinkSource.h).
// Each network's markup banner has a source apart from its SDK's own views: a tap on one
// network's banner lets no other network's link go.
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource kestrelMarkupLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"kestrel-markup");
  return source;
}

inline platform::LinkSource plexaMarkupLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"plexa-markup");
  return source;
}

inline platform::LinkSource rezizaLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"reziza");
  return source;
}

inline platform::LinkSource zorvoLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"zorvo");
  return source;
}

}  // namespace ombrix
