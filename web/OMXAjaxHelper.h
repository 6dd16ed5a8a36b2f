#pragma once
// A page's ajax requests: started under ids of the page's own, tunnelled through the server
// connection at the tail of the web cache's queue, at most one in flight and one finished
// body kept per id. When one ends the page is told "omx_onAjaxFinished('<id>', <1|0>,
// '<url>')" 0.01 s later (when it asked to be), and takes the body once with ajaxGet.
//
// A request may ask the web cache to keep its reply in a page database: the parameter
// "__db_cache=" with the JSON object {name, scope, key, life} is added to its query. The JSON
// is escaped outside the unreserved set (letters, digits, "-._~"), so a name or key holding
// "&", "#", "+" or "=" reaches the cache whole.
//
// Threads: page operations on the page's script thread, the ends on the main thread; the maps
// sit under the helper's lock, which is held across its calls into the web cache.
// Ownership: one per bridge (its ajax part); the link to the bridge does not own and is cut
// when the bridge goes. The web cache holds the helper's receiver weakly.
#include <map>
#include <memory>
#include <optional>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "web/OmbrixURLRequest.h"
#include "web/OmbrixWebScript.h"

namespace ombrix {

class OMXAjaxRequest final : public OmbrixURLRequest {
 public:
  OMXAjaxRequest(platform::URL url, platform::String ajaxId, bool shouldCallback,
                 platform::String originalUrlString)
      : OmbrixURLRequest(std::move(url)),
        ajaxId_(std::move(ajaxId)),
        shouldCallback_(shouldCallback),
        originalUrlString_(std::move(originalUrlString)) {}
  const platform::String& ajaxId() const { return ajaxId_; }
  bool shouldCallback() const { return shouldCallback_; }
  // The page's URL text escaped for a quoted script string.
  const platform::String& originalUrlString() const { return originalUrlString_; }

 private:
  platform::String ajaxId_;
  bool shouldCallback_;
  platform::String originalUrlString_;
};

class OMXAjaxHelper final : public OmbrixWebScriptPart {
 public:
  explicit OMXAjaxHelper(OmbrixWebScript& script);
  ~OMXAjaxHelper() override;

  // The bridge's helper, installed on first use (as its ajax part).
  static OMXAjaxHelper& of(OmbrixWebScript& script);

  // The URL with the page-database instruction added when both name and key are given.
  static platform::String urlWithDatabaseCache(const platform::String& url,
                                               const std::optional<platform::String>& database,
                                               int32_t scope,
                                               const std::optional<platform::String>& key,
                                               int32_t life);

  void startRequest(const platform::String& ajaxId, const platform::String& url,
                    bool shouldCallback, const std::optional<platform::String>& database,
                    int32_t scope, const std::optional<platform::String>& key, int32_t life);
  void cancelRequest(platform::StringView ajaxId);
  // The kept body, taken out; absent when none is kept.
  std::optional<platform::String> newRemoveContent(platform::StringView ajaxId);
  void clear();
  size_t requestCount() const;

  // OmbrixWebScriptPart
  void clearSessionState() override { clear(); }
  void detach() override;

 private:
  class Receiver;
  void ended(OmbrixURLRequest& request, const platform::Data* body);
  void cancelLocked(platform::StringView ajaxId) REQUIRES(mutex_);

  mutable platform::Mutex mutex_;
  OmbrixWebScript* script_ GUARDED_BY(mutex_);
  std::map<platform::String, platform::String, std::less<>> contents_ GUARDED_BY(mutex_);
  std::map<platform::String, std::shared_ptr<OMXAjaxRequest>, std::less<>> requests_
      GUARDED_BY(mutex_);
  std::shared_ptr<Receiver> receiver_;
};

}  // namespace ombrix
