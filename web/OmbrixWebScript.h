#pragma once
// The JavaScript bridge: the object a page reaches as window.Ombrix. Each web view owns one.
// Page calls go through the operation table (OmbrixWebScriptOperations.h): only declared
// operations, their main-thread twins and the listed properties are reachable, and an
// unknown name answers undefined with a WARN line. The bridge keeps the page's own state (the
// request JSON, the avatars asked for, outstanding fetches, scope-1 databases, the transition
// of page-created views, the progress box) and drops it in a fixed order when a new page
// starts loading (clearSessionState).
//
// State that other components keep for the page (ajax requests, page-created views and
// their registries, the exchange panel, the avatar manager's subscription) plugs in as parts,
// each cleared at its place in that order and detached when the bridge goes.
//
// Threads: page script calls arrive on the main thread with the scriptable host; an engine
// may call from a script thread of its own. Direct operations run on the calling thread;
// posted ones are queued to the main loop and answer at once; waiting ones and twins run on
// the main thread (a twin called from any other thread is performed there, waiting).
// The request JSON, the avatar ids, the fetch map and the databases are guarded by one lock,
// since direct operations and the main thread both change them. Everything else is the main
// thread's.
// Ownership: made by its web view as a shared object (posted calls hold it weakly); the link
// back to the web view does not own, and the web view clears it before letting go.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/ui/WebView.h"
#include "web/OmbrixURLRequest.h"
#include "web/OmbrixWebScriptOperations.h"

namespace ombrix {

class OMXDatabase;
class OmbrixWebView;
class PSplashView;

// Per-page state that another component keeps for the bridge.
class OmbrixWebScriptPart {
 public:
  virtual ~OmbrixWebScriptPart() = default;
  // A new page starts loading in the web view (main thread).
  virtual void clearSessionState() = 0;
  // The bridge is going away: let go of every link back to it (main thread).
  virtual void detach() {}
};

class OmbrixWebScript final : public platform::ScriptObject,
                              public OmbrixURLConnectionDelegate,
                              public std::enable_shared_from_this<OmbrixWebScript> {
 public:
  // The parts, named by their place in the session reset.
  enum class Part : uint8_t {
    kAjaxHelper,      // cleared first
    kViewRegistries,  // after the avatar ids: the controller's, the application's, its own
    kExchangeView,    // after the fetches
    kAvatarManager,   // the subscription to avatar updates; only detached
    kCount,
  };
  // The window property under which pages reach the bridge.
  static constexpr const char16_t* kWindowName = u"Ombrix";

  static std::shared_ptr<OmbrixWebScript> create() {
    return std::shared_ptr<OmbrixWebScript>(new OmbrixWebScript());
  }
  ~OmbrixWebScript() override;

  // Tests: page calls go to this table instead of the shared one (null restores it).
  static void setOperationTableForTesting(const BridgeOperationTable* table);

  // Whether this thread is answering a page's call. The calling page waits for the answer,
  // and with the engine's one web process for every page so does every other page: script
  // evaluated in any page from here could only time out.
  static bool insidePageCall();
  // Runs the task now, or, inside a page's call, on the main loop's next turn, after the
  // call has returned (tasks so deferred keep their order).
  static void runOutsidePageCall(std::function<void()> task);

  // --- As window.Ombrix
  platform::Value invokeScriptMethod(platform::StringView name,
                                     std::span<const platform::Value> arguments) override;
  // An operation that finishes later answers when done; any other as invokeScriptMethod.
  void answerScriptMethod(platform::StringView name, std::span<const platform::Value> arguments,
                          platform::ScriptResponder responder) override;
  platform::Value scriptProperty(platform::StringView name) override;
  std::vector<platform::String> scriptPropertyNames() const override;

  // --- Native side
  OmbrixWebView* webView() const { return webView_; }
  void setWebView(OmbrixWebView* view) { webView_ = view; }

  std::optional<platform::String> requestJson() const;
  void setRequestJson(std::optional<platform::String> json);

  int32_t animationType() const { return animationType_; }
  void setAnimationType(int32_t value) { animationType_ = value; }
  int32_t animationSubType() const { return animationSubType_; }
  void setAnimationSubType(int32_t value) { animationSubType_ = value; }
  int32_t animationTiming() const { return animationTiming_; }
  void setAnimationTiming(int32_t value) { animationTiming_ = value; }
  int32_t animationDuration() const { return animationDuration_; }
  void setAnimationDuration(int32_t value) { animationDuration_ = value; }

  // Resets the per-page state, in this order: the ajax helper; the avatar ids; the view
  // registries; the outstanding fetches (each loses its delegate and leaves the web cache's
  // queue); the exchange view; the scope-1 databases; the transition values; the progress
  // box (hidden and dropped). The request JSON stays: the web view sets it for every load.
  // Main thread.
  void clearSessionState();

  // Evaluates the expression in the page and parses a non-empty result as JSON; absent
  // otherwise. Main thread.
  platform::Value newJsonObject(const platform::String& expression);

  // The avatar manager's callback: "avatarUpdated(%d, %d, %d)" in the page, on the main
  // thread, for a user and type the page looked up since its load (findAvatar:type:grayscale:).
  void avatarUpdated(int32_t userId, int32_t type, int32_t version);

  // --- Per-page tables (any thread)
  void addAvatarId(int32_t type, int32_t userId);
  std::set<int32_t> avatarIds(int32_t type) const;
  // A fetch under its key; an earlier one under the same key is replaced.
  void addFetch(const platform::String& key, std::shared_ptr<OmbrixURLRequest> request);
  std::shared_ptr<OmbrixURLRequest> removeFetch(platform::StringView key);
  std::shared_ptr<OmbrixURLRequest> fetch(platform::StringView key) const;
  size_t fetchCount() const;
  void setPageDatabase(const platform::String& name, std::shared_ptr<OMXDatabase> database);
  std::shared_ptr<OMXDatabase> pageDatabase(platform::StringView name) const;
  size_t pageDatabaseCount() const;
  // A page database of the scope, found or created: scope 1 the page's own (in memory,
  // dropped at the next load), 2 the page controller's, 3 and above the shared manager's.
  // Scope 0 and negative scopes give none.
  std::shared_ptr<OMXDatabase> openDatabase(const platform::String& name, int32_t scope);

  // --- The fetches' delegate: the page hears "ombrixFetchSucceed('key', 'path')" or
  // "ombrixFetchFailed('key')" for the key whose current request finished (main thread).
  unsigned implementedOperations() const override {
    return kDidFinishInMainThread | kDidFailInMainThread;
  }
  void connectionDidFinishInMainThread(OmbrixURLConnection& connection) override;
  void connectionDidFailInMainThread(OmbrixURLConnection& connection) override;

  // --- Main-thread state
  PSplashView* progressDialog() const { return progressDialog_.get(); }
  void setProgressDialog(std::shared_ptr<PSplashView> dialog) {
    progressDialog_ = std::move(dialog);
  }
  OmbrixWebScriptPart* part(Part which) const { return parts_[static_cast<size_t>(which)].get(); }
  void setPart(Part which, std::unique_ptr<OmbrixWebScriptPart> part);

 private:
  OmbrixWebScript() = default;
  platform::Value run(const BridgeOperation& operation, std::span<const platform::Value> args);
  // Every outstanding fetch loses its delegate and leaves the cache; the map is emptied.
  void dropFetches();
  // The key whose stored request is the request, leaving the map; none when no key has it.
  std::optional<platform::String> takeFetchKey(const OmbrixURLRequest& request);

  OmbrixWebView* webView_ = nullptr;  // main thread

  mutable platform::Mutex mutex_;
  std::optional<platform::String> requestJson_ GUARDED_BY(mutex_);
  std::map<int32_t, std::set<int32_t>> avatarIds_ GUARDED_BY(mutex_);
  std::map<platform::String, std::shared_ptr<OmbrixURLRequest>, std::less<>> fetches_
      GUARDED_BY(mutex_);
  std::map<platform::String, std::shared_ptr<OMXDatabase>, std::less<>> databases_
      GUARDED_BY(mutex_);

  std::atomic<int32_t> animationType_{0}, animationSubType_{0}, animationTiming_{0},
      animationDuration_{0};
  std::shared_ptr<PSplashView> progressDialog_;  // main thread
  std::array<std::unique_ptr<OmbrixWebScriptPart>, static_cast<size_t>(Part::kCount)> parts_;
};

}  // namespace ombrix
