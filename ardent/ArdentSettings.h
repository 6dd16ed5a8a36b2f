#pragma once
// Where the Ardent SDK's traffic goes. Every host is a setting (an authority: a name, or
// "name:port") and defaults to a name under ".invalid"; pointAllAt() sends the ad-request and
// media hosts to one plain-HTTP server (tests, local runs). The store hosts only tell store
// links apart and are never asked for anything but redirects.
// Threads: set before the SDK runs; read on the main thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/String.h"

namespace ombrix {

struct ArdentSettings {
  // The SDK's version, which also names the strings folder and ends the user agent.
  static constexpr const char16_t* kVersion = u"20090609";

  static platform::String adRequestHost();
  static void setAdRequestHost(platform::String host);
  static platform::String mediaHost();
  static void setMediaHost(platform::String host);
  // The four application-store hosts.
  static std::vector<platform::String> storeHosts();
  static void setStoreHosts(std::vector<platform::String> hosts);
  // The affiliate network's click host, whose links redirect to the store.
  static platform::String affiliateHost();
  static void setAffiliateHost(platform::String host);
  // The store host that cleaned store links go to.
  static platform::String primaryStoreHost();
  static void setPrimaryStoreHost(platform::String host);
  // Links the in-app browser hands to the system: hosts beginning with one of the map
  // service's prefixes, and the video site's watch pages on one of its hosts.
  static std::vector<platform::String> mapHostPrefixes();
  static void setMapHostPrefixes(std::vector<platform::String> prefixes);
  static std::vector<platform::String> videoHosts();
  static void setVideoHosts(std::vector<platform::String> hosts);

  static void pointAllAt(const std::string& host, uint16_t port);
  static void resetForTesting();

  // An http or https address with a host: the only kind taken from an answer.
  static bool isWebAddress(platform::StringView text);
  // "http://" + the media host + path.
  static platform::String mediaURL(platform::StringView path);
};

}  // namespace ombrix
