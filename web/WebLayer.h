#pragma once
// The web layer's shared services as its views reach them: the web cache, the page store and
// the page databases. app/ installs them at launch; tests install their own (or none: each
// accessor may answer null, and callers then do without).
//
// Threads: install on the main thread before views use it; the accessors from any thread.
#include <functional>
#include <memory>

namespace ombrix {

class OmbrixWebCache;
class OMXWebPageManager;
class OMXWebDatabaseManager;

class WebLayer {
 public:
  struct Services {
    std::function<std::shared_ptr<OmbrixWebCache>()> cache;
    std::function<std::shared_ptr<OMXWebPageManager>()> pages;
    std::function<std::shared_ptr<OMXWebDatabaseManager>()> databases;
  };

  static void install(Services services);
  static void resetForTesting() { install({}); }

  static std::shared_ptr<OmbrixWebCache> cache();
  static std::shared_ptr<OMXWebPageManager> pages();
  static std::shared_ptr<OMXWebDatabaseManager> databases();
};

}  // namespace ombrix
