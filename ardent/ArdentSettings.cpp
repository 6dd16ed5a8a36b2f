/*
 * Keeps one process-wide record of host names behind a guard. Getters copy a field out and setters
 * move a new value in, each as its own guarded step, so no caller holds a reference into the
 * record. Two setter calls in a row are therefore not one atomic change.
 */
#include "ardent/ArdentSettings.h"

#include "platform/foundation/Mutex.h"
#include "platform/foundation/URL.h"

namespace ombrix {

namespace {

// These initial values are also what resetForTesting() goes back to.
struct Hosts {
  platform::String adRequest = u"ads.ardent.invalid";
  platform::String media = u"media.ardent.invalid";
  std::vector<platform::String> stores = {u"store.invalid", u"www.store.invalid",
                                          u"apps.store.invalid", u"buy.store.invalid"};
  platform::String affiliate = u"click.affiliate.invalid";
  platform::String primaryStore = u"store.invalid";
  std::vector<platform::String> mapPrefixes = {u"maps.map.invalid", u"map.invalid"};
  std::vector<platform::String> video = {u"video.invalid", u"www.video.invalid"};
};

// A function-local static is built on the first call, and the language makes that first call
// thread-safe, so use during static initialisation works too.
platform::Guarded<Hosts>& hosts() {
  static platform::Guarded<Hosts> value;
  return value;
}

// The plain auto return type drops references, so what fn returns leaves the guard as a value.
template <class F>
auto withHosts(F fn) {
  return hosts().with(fn);
}

}  // namespace

platform::String ArdentSettings::adRequestHost() {
  return withHosts([](Hosts& h) { return h.adRequest; });
}
void ArdentSettings::setAdRequestHost(platform::String host) {
  withHosts([&](Hosts& h) { h.adRequest = std::move(host); });
}
platform::String ArdentSettings::mediaHost() {
  return withHosts([](Hosts& h) { return h.media; });
}
void ArdentSettings::setMediaHost(platform::String host) {
  withHosts([&](Hosts& h) { h.media = std::move(host); });
}
std::vector<platform::String> ArdentSettings::storeHosts() {
  return withHosts([](Hosts& h) { return h.stores; });
}
void ArdentSettings::setStoreHosts(std::vector<platform::String> stores) {
  withHosts([&](Hosts& h) { h.stores = std::move(stores); });
}
std::vector<platform::String> ArdentSettings::mapHostPrefixes() {
  return withHosts([](Hosts& h) { return h.mapPrefixes; });
}
void ArdentSettings::setMapHostPrefixes(std::vector<platform::String> prefixes) {
  withHosts([&](Hosts& h) { h.mapPrefixes = std::move(prefixes); });
}
std::vector<platform::String> ArdentSettings::videoHosts() {
  return withHosts([](Hosts& h) { return h.video; });
}
// The parameter hides the hosts() function inside this body; withHosts() still reaches the
// function from its own scope.
void ArdentSettings::setVideoHosts(std::vector<platform::String> hosts) {
  withHosts([&](Hosts& h) { h.video = std::move(hosts); });
}
platform::String ArdentSettings::affiliateHost() {
  return withHosts([](Hosts& h) { return h.affiliate; });
}
void ArdentSettings::setAffiliateHost(platform::String host) {
  withHosts([&](Hosts& h) { h.affiliate = std::move(host); });
}
platform::String ArdentSettings::primaryStoreHost() {
  return withHosts([](Hosts& h) { return h.primaryStore; });
}
void ArdentSettings::setPrimaryStoreHost(platform::String host) {
  withHosts([&](Hosts& h) { h.primaryStore = std::move(host); });
}

// Host "localhost" with port 8080 becomes "localhost:8080". An IPv6 host needs its brackets
// already in place, as the port is simply appended. Store, affiliate, map and video hosts keep
// their values.
void ArdentSettings::pointAllAt(const std::string& host, uint16_t port) {
  const platform::String authority = platform::fromUtf8(host + ":" + std::to_string(port));
  setAdRequestHost(authority);
  setMediaHost(authority);
}

void ArdentSettings::resetForTesting() {
  withHosts([](Hosts& h) { h = Hosts(); });
}

// The parse result is tested first, so text that is no URL gives false. An ftp address fails on
// its scheme, and an http one with nothing between the slashes fails on its empty host.
bool ArdentSettings::isWebAddress(platform::StringView text) {
  std::optional<platform::URL> url = platform::URL::parse(text);
  return url && (url->scheme() == u"http" || url->scheme() == u"https") && url->hasAuthority() &&
         !url->host().empty();
}

// The path is appended as it is and must bring its own leading slash: with host "h", "/a" ends in
// "h/a" but "a" ends in "ha".
platform::String ArdentSettings::mediaURL(platform::StringView path) {
  return u"http://" + mediaHost() + platform::String(path);
}

}  // namespace ombrix
