/*
 * Starts on the default host, with port 80 for the web server, and stores each web host together
 * with its URL prefix.
 */
#include "core/delegate/Endpoints.h"

#include "core/OmbrixHost.h"
#include "platform/foundation/Format.h"

namespace ombrix {

Endpoints::Endpoints() : ombrixHost_(kDefaultOmbrixHost) {
  moveWebServer(platform::String(kDefaultOmbrixHost) + u":80");
}

void Endpoints::moveWebServer(const platform::String& host) {
  const platform::String prefix = platform::format("http://%@/", host);
  web_.set(WebServer{host, prefix});
}

}  // namespace ombrix
