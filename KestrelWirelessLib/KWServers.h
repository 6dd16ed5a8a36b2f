#pragma once
// Where the Kestrel SDK's traffic goes. The hosts are settings: they default to names under
// ".invalid", and pointAllAt() (the client's --sdk-server) puts the ad servers, the site
// proxies and the image host on one plain-HTTP server, each keeping its path.
//
// Threads: any thread; a read copies the settings under a lock.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/String.h"

namespace ombrix {

struct KWServerSettings {
  // Ad servers: "http://" + host + "/adserver".
  platform::String serverAddress = u"http://ads.kestrel.invalid/adserver";
  platform::String batchServerAddress = u"http://batch.kestrel.invalid/adserver";
  platform::String qualityAssuranceServerAddress = u"http://qa.kestrel.invalid/adserver";
  platform::String stagingServerAddress = u"http://staging.kestrel.invalid/adserver";
  // Site proxies: "http://" + host + "/siteserver/sdkproxy.jsp?".
  platform::String proxySiteServer = u"http://site.kestrel.invalid/siteserver/sdkproxy.jsp?";
  platform::String qualityAssuranceProxySiteServer =
      u"http://qa-site.kestrel.invalid/siteserver/sdkproxy.jsp?";
  platform::String stagingProxySiteServer =
      u"http://staging-site.kestrel.invalid/siteserver/sdkproxy.jsp?";
  // The host the network test asks about.
  platform::String imageHost = u"images.kestrel.invalid";
  // A creative whose address contains "." + this domain is kept in the image cache.
  platform::String cacheableDomain = u"kestrel.invalid";
  // The page address that asks for an ad to be closed, and the application store's domain.
  platform::String closeURL = u"http://close.kestrel.invalid/";
  platform::String storeDomain = u"apps.store.invalid";

  bool operator==(const KWServerSettings&) const = default;
};

class KWServers {
 public:
  static KWServerSettings current();
  static void set(KWServerSettings settings);
  // Ad servers, site proxies and image host on http://host:port.
  static void pointAllAt(const std::string& host, uint16_t port);
  static void resetForTesting() { set(KWServerSettings()); }
};

}  // namespace ombrix
