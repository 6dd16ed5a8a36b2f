/*
 * Holds one process-wide settings record behind a lock and passes it in and out whole, so a reader
 * gets a consistent set of addresses and can go on using its copy without the lock.
 */
#include "KestrelWirelessLib/KWServers.h"

#include "platform/foundation/Mutex.h"

namespace ombrix {
namespace {

platform::Mutex& kwServersMutex() {
  static platform::Mutex mutex;
  return mutex;
}

KWServerSettings& kwServerSettings() {
  static KWServerSettings settings;
  return settings;
}

}  // namespace

KWServerSettings KWServers::current() {
  platform::MutexLock lock(kwServersMutex());
  return kwServerSettings();
}

void KWServers::set(KWServerSettings settings) {
  platform::MutexLock lock(kwServersMutex());
  kwServerSettings() = std::move(settings);
}

void KWServers::pointAllAt(const std::string& host, uint16_t port) {
  const platform::String authority = platform::fromUtf8(host + ":" + std::to_string(port));
  const platform::String origin = u"http://" + authority;
  // Starts from the settings in force, so the cacheable domain, close address and store domain
  // keep their values.
  KWServerSettings settings = current();
  settings.serverAddress = origin + u"/adserver";
  settings.batchServerAddress = origin + u"/adserver";
  settings.qualityAssuranceServerAddress = origin + u"/adserver";
  settings.stagingServerAddress = origin + u"/adserver";
  settings.proxySiteServer = origin + u"/siteserver/sdkproxy.jsp?";
  settings.qualityAssuranceProxySiteServer = settings.proxySiteServer;
  settings.stagingProxySiteServer = settings.proxySiteServer;
  // Only the bare host goes here: with port 8080 the other addresses carry ":8080", this one
  // neither scheme nor port.
  settings.imageHost = platform::fromUtf8(host);
  set(std::move(settings));
}

}  // namespace ombrix
