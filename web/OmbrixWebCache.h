#pragma once
// The client's one web resource cache and fetch scheduler.
//
// Three folders in the storage folder: "ombrix_cache/" (one file per fetched resource, named
// by newCacheFilename: the MD5 of its URL without the web prefix; a stylesheet waiting for its
// resources as
// "<name>.work"), "ombrix_html_cache/" (page texts, emptied at every start, an entry older
// than an hour, or not as this cache wrote it, is dropped when read) and "ombrix_web_data/" (pages'
// key-value blobs).
//
// A queue of requests is started a few at a time by the network thread: at most 2 over HTTP
// and 2 tunnelled through the server connection (command 400); a cacheable request whose
// file is present is answered from it without a slot. A tunnelled fetch without a reply
// fails with status 408 after 60 seconds (monotonic) and is sent again after a reconnection.
// Fetched bodies are written to a temporary file and renamed, so a crash never leaves a
// truncated file that later reads as a hit. A fetched resource's file is written by a writer
// thread while the network thread goes on fetching; a path with a write under way is waited
// for before it is looked up, read, written again or removed.
//
// Page and stylesheet text are rewritten so that the web view loads cached copies:
// "ombrix_cache_file://", "ombrix_cache_bundle://" and "ombrix_cache_css://" references become
// addresses of the local-folder scheme (the resource folder is served as "web-cache", the
// pages' resources shipped with the application as "web-bundle"), never "file:" addresses.
//
// Threads: one recursive lock guards the queue, the unresolved stylesheets, both connection
// lists and the resource folder; the scheduler, the 400 handler and the HTTP callbacks run on
// the network thread, page-side operations on any thread. A requester's plain callback may be
// called with that lock held; requesters that touch views implement the InMainThread ones.
// The web-data and page-cache operations take no lock but the page cache's record of its
// writes.
// Ownership: made with std::make_shared (connections hold it weakly as their delegate).
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/OmbrixClient.h"
#include "core/WebServices.h"
#include "core/delegate/KeptService.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/DiskBudget.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/URL.h"
#include "platform/net/HttpClient.h"
#include "web/CacheFileWriter.h"
#include "web/OmbrixURLConnection.h"
#include "web/OmbrixURLRequest.h"

namespace ombrix {

class OMXWebDatabaseManager;

// Observers of the cache: told when a cacheable fetch fails or brings no bytes.
class OmbrixWebCacheDelegate {
 public:
  virtual ~OmbrixWebCacheDelegate() = default;
  virtual void urlCacheUpdated(const platform::String& url, const platform::String* cachePath) = 0;
};

class OmbrixWebCache final : public WebCacheService,
                             public OmbrixConnectionStateDelegate,
                             public OmbrixURLConnectionDelegate,
                             public std::enable_shared_from_this<OmbrixWebCache> {
 public:
  static constexpr int kMaxHttpConnections = 2;
  static constexpr int kMaxTcpConnections = 2;
  static constexpr double kTunnelTimeout = 60;
  static constexpr int32_t kTunnelTimeoutStatus = 408;
  static constexpr double kHtmlCacheLife = 3600;
  // The one the application makes, kept where it is made (the delegate holds it as a
  // WebCacheService).
  static KeptService<OmbrixWebCache, WebCacheService>& kept();
  // What each folder may hold; past it the files written longest ago go.
  static constexpr uint64_t kResourceBudgetBytes = uint64_t{64} << 20;
  static constexpr uint64_t kHtmlBudgetBytes = uint64_t{16} << 20;
  static constexpr uint64_t kWebDataBudgetBytes = uint64_t{16} << 20;

  struct Options {
    platform::String storageFolder;      // holds the three folders
    platform::String resourceDirectory;  // the application's resources ("ombrix_cache_bundle")
    std::shared_ptr<OMXWebDatabaseManager> databases;  // for "__db_cache="; may be null
  };

  // Registers as a connection observer; call initCache() before use.
  OmbrixWebCache(OmbrixClient& client, Options options);
  ~OmbrixWebCache() override;

  // Creates the resource and web-data folders when missing; empties the page-cache folder.
  // False, with the reason kept in error(), when a step fails.
  bool initCache();
  // Why the last file operation that failed did (a folder made or cleared, a file written,
  // also by the writer thread, or deleted): kept until another one fails; none before.
  std::optional<platform::Error> error() const;
  // The network's web prefix ("http://host:port/"): what is under it is the network's own.
  platform::String webPrefix() const;

  // --- Scheduling (WebCacheService, network thread)
  void startNewCacheConnectionIfPossible() override;
  void handleServerResponse(const platform::Value& packet) override;
  void connectionResumed() override;
  void connectionLost() override {}
  // Running HTTP fetches go back to the front of the queue (a later network thread starts
  // them again) and the HTTP client goes, on the thread whose loop it ran on.
  void networkThreadWillEnd() override;

  // --- Queue
  void insertURLRequest(std::shared_ptr<OmbrixURLRequest> request);
  void insertURLRequests(const std::vector<std::shared_ptr<OmbrixURLRequest>>& requests);
  void appendURLRequest(std::shared_ptr<OmbrixURLRequest> request);
  void appendURLRequests(const std::vector<std::shared_ptr<OmbrixURLRequest>>& requests);
  // Out of the queue, or the running HTTP fetch of this very request cancelled.
  void removeURLRequest(const std::shared_ptr<OmbrixURLRequest>& request);
  void addFileCacheRequest(const platform::URL& url);
  void addCSSCacheRequest(const platform::URL& url);
  bool existInQueue(const platform::URL& url);

  // --- Resource cache
  // The name of an address's file in the resource and page caches: the MD5 (lower-case hex)
  // of the address without the web prefix when it is under it, else of the whole address
  // (normalised either way). Every file of both folders is named by it.
  platform::String newCacheFilename(const platform::String& absoluteUrl) const;
  std::optional<platform::String> cacheFilePath(const platform::String& absoluteUrl) const;
  // The UTF-8 path of a URL's file in the resource folder, whether or not it is there.
  std::string cacheFileTarget(const platform::String& absoluteUrl) const;
  bool existInCache(const platform::String& absoluteUrl) const;
  int32_t fileSize(const platform::String& absoluteUrl) const;
  bool saveCacheWebFile(const platform::String& url, const platform::Data& content);
  // Returns once every fetched resource handed to the writer thread is in its file.
  void waitForStoredFiles() { writer_.waitForAll(); }
  std::optional<platform::String> cacheCSSPath(const platform::String& absoluteUrl);

  // --- References
  std::optional<platform::String> cacheFilePathWithRelativeUrl(platform::StringView text,
                                                               const platform::URL& base) const;
  std::optional<platform::String> cacheFilePathWithRelativeUrl(
      platform::StringView text, const platform::URL& base,
      std::weak_ptr<OmbrixURLConnectionDelegate> delegate,
      std::shared_ptr<OmbrixURLRequest>* request) const;
  platform::String absoluteUrlStringWithRelativeUrl(platform::StringView text,
                                                    const platform::URL& base,
                                                    bool cacheLookup) const;
  std::optional<platform::Data> newDataFromURLString(
      platform::StringView text, const platform::URL& base,
      std::weak_ptr<OmbrixURLConnectionDelegate> delegate,
      std::shared_ptr<OmbrixURLRequest>* request) const;
  platform::String newLocalReferenceHtmlContent(platform::StringView text,
                                                const platform::URL& base, bool useAbsolute,
                                                OmbrixCacheConvertDelegate* delegate);
  platform::String newLocalReferenceCSSContent(platform::StringView text, const platform::URL& base,
                                               bool useAbsolute,
                                               OmbrixCacheConvertDelegate* delegate);

  // --- Page cache and web data (no lock)
  bool addHtmlCache(const platform::String& url, const platform::Data& data);
  std::optional<platform::String> newContentFromHtmlCache(const platform::String& url);
  // Age in seconds on the wall clock; -1 when missing.
  static double fileLife(const platform::String& path);
  std::optional<platform::Data> newWebData(platform::StringView key) const;
  bool saveWebData(platform::StringView key, const platform::Data& data);
  double webDataLife(platform::StringView key) const;

  std::optional<platform::String> bundleResourcePath(platform::StringView path) const;
  static platform::String bundleResourceFileName(platform::StringView path);
  // The address a page loads a file of the pages' folders by (the resource folder, the
  // pages' resources shipped with the application, the avatar pictures); empty for any other
  // file.
  static platform::String pageAddressOfFile(platform::StringView path);
  static constexpr platform::StringView kResourceFolderName = u"web-cache";
  static constexpr platform::StringView kBundleFolderName = u"web-bundle";
  // Served by whoever makes the avatar cache.
  static constexpr platform::StringView kAvatarFolderName = u"avatars";
  // The folders whose files pages are given addresses of, and may name back.
  static constexpr std::initializer_list<platform::StringView> kPageFolders = {
      kResourceFolderName, kBundleFolderName, kAvatarFolderName};

  void clearCache() override;
  void clearWebData() override;

  void addDelegate(OmbrixWebCacheDelegate* observer);
  void removeDelegate(OmbrixWebCacheDelegate* observer);

  // --- As the delegate of its connections
  unsigned implementedOperations() const override { return kDidFinish | kDidFail; }
  void connectionDidFinish(OmbrixURLConnection& connection) override;
  void connectionDidFail(OmbrixURLConnection& connection) override;

  // For tests and the page store: the folders, and what is queued or running.
  const platform::String& cachePath() const { return cachePath_; }
  const platform::String& htmlCachePath() const { return htmlCachePath_; }
  const platform::String& webDataPath() const { return webDataPath_; }
  std::vector<std::shared_ptr<OmbrixURLRequest>> queuedRequests();
  size_t httpConnectionCount();
  size_t tcpConnectionCount();

 private:
  bool maySend(const OmbrixURLRequest& request) const;
  // newCacheFilename, in UTF-8.
  std::string cacheFileDigest(const platform::String& absoluteUrl) const;
  // Takes the first request of the connection type that may start, from `position` on.
  std::shared_ptr<OmbrixURLRequest> takeRequest(int32_t connectionType, size_t& position)
      REQUIRES(mutex_);
  // Answers a cacheable request from its file when there is one; otherwise gives the path
  // (UTF-8) its fetch will be stored in (empty when not cacheable).
  bool deliverFromCache(const std::shared_ptr<OmbrixURLRequest>& request, std::string& path)
      REQUIRES(mutex_);
  // The path when a usable file is there (after its pending writes).
  std::optional<platform::String> existingCacheFile(platform::String path) const;
  // The same for a UTF-8 path. Lookups of fetched resources work in UTF-8 from the URL's
  // digest on: converting whole paths back and forth cost more than the lookup.
  bool usableCacheFile(const std::string& path) const;
  // False when the resource folder, listed once, has no file of that path: a miss needs no
  // look at the disk. True when it may (it is then looked at).
  bool mayHaveCacheFile(const std::string& path) const;
  // Records a file of the resource folder written (or about to be) by this cache.
  void noteCacheFile(const std::string& path);
  void storeInPageDatabase(const OmbrixURLConnection& connection);
  void storeFetched(OmbrixURLConnection& connection) REQUIRES(mutex_);
  void tellObservers(const platform::String& url);
  void dropConnection(const OmbrixURLConnection& connection) REQUIRES(mutex_);
  std::optional<platform::String> lookupReference(platform::StringView scheme,
                                                  platform::StringView reference,
                                                  const platform::URL& base) const;
  bool writeFile(const platform::String& path, const platform::Data& data);
  // Sets the file's times to now on the shared clock.
  static void stampWithClock(const platform::String& path);
  // Deletes a file; a failure is logged and kept.
  void removeFile(const platform::String& path);
  void keepError(const std::error_code& error, const platform::String& path);
  platform::String webDataFile(platform::StringView key) const;
  platform::HttpClient& httpClient() REQUIRES(mutex_);

  OmbrixClient& client_;
  // Expires with the cache: the served folders' owner check asks the client only while it
  // lives.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  Options options_;
  platform::String cachePath_, htmlCachePath_, webDataPath_;
  std::string cachePathUtf8_;  // cachePath_, as file paths are made of it
  // One budget per folder, in the order of the paths above.
  std::optional<platform::DiskBudget> cacheBudget_, htmlBudget_, webDataBudget_;

  platform::RecursiveMutex mutex_;
  std::deque<std::shared_ptr<OmbrixURLRequest>> requestQueue_ GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<OmbrixCSSRequest>> unresolvedCSSRequests_ GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<OmbrixURLHttpConnection>> connections_ GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<OmbrixURLSimpleConnection>> tcpConnections_ GUARDED_BY(mutex_);
  // Made on the network thread by the first scheduler turn; HTTP fetches live on its loop.
  std::unique_ptr<platform::HttpClient> http_ GUARDED_BY(mutex_);

  platform::Mutex observersMutex_;
  std::vector<OmbrixWebCacheDelegate*> delegates_ GUARDED_BY(observersMutex_);

  // The files of the resource folder (UTF-8 paths), from one listing made by the first
  // lookup and kept up to date by this cache's own writes and clearing.
  mutable platform::Mutex cacheFilesMutex_;
  mutable bool cacheFilesListed_ GUARDED_BY(cacheFilesMutex_) = false;
  mutable std::unordered_set<std::string> cacheFiles_ GUARDED_BY(cacheFilesMutex_);

  // The page cache's files as this cache wrote them: name → MD5 of the bytes. The folder is
  // emptied at every start, so what it holds is known from this run's writes alone.
  platform::Mutex htmlWrittenMutex_;
  std::unordered_map<std::string, std::string> htmlWritten_ GUARDED_BY(htmlWrittenMutex_);

  mutable platform::Mutex errorMutex_;
  std::optional<platform::Error> error_ GUARDED_BY(errorMutex_);

  // Fetched resources' files; last, so that it finishes its writes first.
  mutable CacheFileWriter writer_;
};

}  // namespace ombrix
