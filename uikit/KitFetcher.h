#pragma once
// How the kit's views fetch pictures by URL (tab icons, the photo view) without knowing the
// web layer, which comes later: a narrow fetcher that app/ backs with the web cache. The
// default fetcher has nothing and fetches nothing.
//
// Threads: fetch and cancel run on the main thread. The client hears of a pending fetch on
// the fetcher's thread (the web cache's), so a client hands every completion, success or
// failure, to the main thread.
// Ownership: the caller owns a pending fetch; the fetcher holds its client weakly, so a
// client that went away is not told.
#include <memory>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"

namespace ombrix {

// One pending fetch; the fetcher's own subclass behind it.
class KitFetch {
 public:
  virtual ~KitFetch() = default;
};

class KitFetchClient {
 public:
  virtual ~KitFetchClient() = default;
  virtual void kitFetchDidFinish(const std::shared_ptr<KitFetch>& fetch,
                                 const platform::Data& data) = 0;
  virtual void kitFetchDidFail(const std::shared_ptr<KitFetch>& fetch) = 0;
};

class KitFetcher {
 public:
  enum class Route { kHttp, kServerConnection };
  struct Started {
    std::optional<platform::Data> data;  // at hand: nothing is pending
    std::shared_ptr<KitFetch> fetch;     // pending, at the front of the queue
  };

  virtual ~KitFetcher() = default;
  // `text` absolute or relative to `base` (may be null). Neither data nor a fetch: the
  // address cannot be fetched.
  virtual Started fetch(platform::StringView text, const platform::URL* base, Route route,
                        std::weak_ptr<KitFetchClient> client) = 0;
  // Withdraws a pending fetch; its client hears nothing more of it.
  virtual void cancel(const std::shared_ptr<KitFetch>& fetch) = 0;

  // The fetcher the views use; null puts back the one that fetches nothing.
  static KitFetcher& shared();
  static void setShared(std::shared_ptr<KitFetcher> fetcher);
};

}  // namespace ombrix
