#pragma once
// What the client core needs of the web layer: the web cache (routed command 400), the page
// store and the page databases.
//
// The application (app/) installs the real objects before the launch, tests install fakes;
// every operation beyond handleServerResponse has a do-nothing default, and each interface
// grows with what the core comes to need of it. Threads: each operation says where it is
// called.
#include "core/CmdDelegate.h"

namespace ombrix {

// The web cache: tunnelled fetches; works on the network thread under its own lock.
class WebCacheService : public OmbrixCmdDelegate {
 public:
  // Starts waiting requests when connections are free (network thread, every slice).
  virtual void startNewCacheConnectionIfPossible() {}
  // Deletes the cached files.
  virtual void clearCache() {}
  // Deletes the user's web data (logout).
  virtual void clearWebData() {}
  // The network thread is ending: what lives on its loop goes now, on that thread.
  virtual void networkThreadWillEnd() {}
};

// The page store (OMXWebPageManager).
class WebPageManager {
 public:
  virtual ~WebPageManager() = default;
  // Sends [106, bundle identifier, 139, page-store version].
  virtual void sendUpdateRequest() {}
};

// The page databases (OMXWebDatabaseManager).
class WebDatabaseManager {
 public:
  virtual ~WebDatabaseManager() = default;
  // Closes every page database (termination).
  virtual void releaseAllDBs() {}
};

}  // namespace ombrix
