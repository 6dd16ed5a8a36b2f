#pragma once
// The page store: the network's own pages ("static_home" and the like) in a SQLite
// database in the storage folder, unpacked on first start from the compressed copy shipped
// with the application and kept current by the server (commands 106 and 107).
//
// updateStatus: 0 no update asked for, 1 request sent and unanswered, 2 ready (page
// controllers open their start pages only then; reaching 2 tells every connection observer
// webDBUpdated).
//
// Threads: commands 106 and 107 and the connection callbacks arrive on the main thread; the
// database has its own lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/CmdDelegate.h"
#include "core/OMXDatabase.h"
#include "core/OmbrixClient.h"
#include "core/WebServices.h"

namespace ombrix {

class OmbrixWebCache;

enum WebPageUpdateStatus : int32_t {
  kPageUpdateNone = 0,
  kPageUpdateRequested = 1,
  kPageUpdateReady = 2,
};

class OMXWebPageDatabase final : public OMXDatabase {
 public:
  static std::unique_ptr<OMXWebPageDatabase> createWithFile(platform::StringView filename);

  // The page text, absent when missing.
  std::optional<platform::String> newPageContent(platform::StringView name);
  bool savePage(platform::StringView name, const platform::String& content, int32_t type,
                int32_t version);
  // The store's version ("k_version"), 0 when missing.
  int32_t version() { return kvInt(u"k_version", 0); }
  bool setVersion(int32_t version) { return kvSaveInt(u"k_version", version, -1); }

 private:
  using OMXDatabase::OMXDatabase;
  bool createInitialTables() override;
};

class OMXWebPageManager final : public WebPageManager, public OmbrixConnectionStateDelegate {
 public:
  struct Options {
    platform::String resourceDirectory;  // holds "<bundle id>.webpage.db.gz"
    // The web cache, where pages of type 1 and 2 are also written; may give null.
    std::function<std::shared_ptr<OmbrixWebCache>()> cache;
    std::function<void()> webDBUpdated;  // tells every connection observer
  };

  // Unpacks the shipped store when the database file is missing, opens it, and registers
  // as a connection observer.
  OMXWebPageManager(OmbrixClient& client, Options options);
  ~OMXWebPageManager() override;

  // "<bundle id>.iphone.139.webpage.db" and "<bundle id>.webpage.db.gz".
  static platform::String databaseFileName();
  static platform::String shippedFileName();

  // [106, bundle identifier, 139, local version], before sign-in; status 1.
  void sendUpdateRequest() override;
  // Command 107: a new server version asks again, unless a request is outstanding.
  void checkUpdateRequest(const platform::Value& packet) override;
  // Command 106 reply: [106, server version, [name, type, version, content, ...] or null].
  void updatePagesFromResponse(const platform::Value& packet) override;

  int32_t updateStatus() const { return updateStatus_; }
  void setUpdateStatus(int32_t status);
  OMXWebPageDatabase* pageDb() const { return pageDb_.get(); }

  void connectionResumed() override;
  void connectionLost() override;

 private:
  void unpackShippedStore(const platform::String& databasePath);
  void savePages(const platform::Value& records);

  OmbrixClient& client_;
  Options options_;
  std::unique_ptr<OMXWebPageDatabase> pageDb_;
  int32_t updateStatus_ = kPageUpdateNone;
};

}  // namespace ombrix
