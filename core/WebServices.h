#pragma once
// What the client core needs of the web layer: the web cache (routed command 400), the page
// store and the page databases.
//
// The application (app/) installs the real objects before the launch, tests install fakes;
// every operation beyond handleServerResponse has a do-nothing default, and each interface
// grows with what the core comes to need of it. Threads: each operation says where it is
// called.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/CmdDelegate.h"

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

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
  // The server's replies: pages to update (106) and the store's version (107). Main thread.
  virtual void updatePagesFromResponse(const platform::Value& /*packet*/) {}
  virtual void checkUpdateRequest(const platform::Value& /*packet*/) {}
};

// The page databases (OMXWebDatabaseManager).
class WebDatabaseManager {
 public:
  virtual ~WebDatabaseManager() = default;
  // Closes every page database (termination).
  virtual void releaseAllDBs() {}
  // The server's pushed statement (108) and feature flags (109). Main thread.
  virtual void serverPushedUpdate(const platform::Value& /*packet*/) {}
  virtual void updateFeatureVisible(const platform::Value& /*packet*/) {}
  // Whether the server's statements hold their share of the queue where they wait: the
  // server's commands should wait (its connection stops reading) until `task` runs, once,
  // when there is room again. Main thread.
  virtual bool serverSqlFull() { return false; }
  virtual void whenServerSqlHasRoom(std::function<void()> task) { task(); }
  // Deletes the session database's kv rows whose key is like the pattern. Main thread.
  virtual void deleteSessionKeysLike(const platform::String& /*pattern*/) {}
};

// The application's registry of the views pages place over themselves (view ids beginning
// "___a"): one for the process, shared by every page. Main thread.
class PageViewRegistry {
 public:
  virtual ~PageViewRegistry() = default;
  // Takes every registered view off the screen; the entries stay.
  virtual void removeAllFromSuperview() {}
  // Takes every view off the screen and out of the registry.
  virtual void clear() {}
};

// One open page controller, as the shell reaches it. Main thread.
class PageControllerHandle {
 public:
  virtual ~PageControllerHandle() = default;
  // The controller's unique id, the first part of an upload's target tag.
  virtual platform::String uniqueId() const { return {}; }
  // An uploaded picture arrived for the target.
  virtual void imageUploaded(int32_t /*target*/, int32_t /*pictureId*/) {}
  // Runs a script text in the controller's current page.
  virtual void callJS(const platform::String& /*script*/) {}
};

// The open page controllers and the home tab's. Main thread.
class PageControllerDirectory {
 public:
  virtual ~PageControllerDirectory() = default;
  // Every page controller alive, in creation order.
  virtual std::vector<std::shared_ptr<PageControllerHandle>> instances() { return {}; }
  // The home tab's controller, or nullptr.
  virtual std::shared_ptr<PageControllerHandle> homes() { return nullptr; }
};

}  // namespace ombrix
