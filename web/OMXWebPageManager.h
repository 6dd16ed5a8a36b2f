#pragma once
// The page store: the network's own pages ("static_home" and the like) in a SQLite
// database in the storage folder, unpacked on first start from the compressed copy shipped
// with the application and kept current by the server (commands 106 and 107).
//
// updateStatus: 0 no update asked for, 1 request sent and unanswered, 2 ready (page
// controllers open their start pages only then; reaching 2 tells every connection observer
// webDBUpdated).
//
// Threads: commands 106 and 107 and the connection callbacks arrive on the main thread, and
// an update is saved there; the database has its own lock.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/CmdDelegate.h"
#include "core/OMXDatabase.h"
#include "core/OmbrixClient.h"
#include "core/WebServices.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakFactory.h"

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
  // Whether the file reads whole and holds the page table as the client made it.
  bool isSound();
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
    // Shows the person a message (the shipped store could not be used); may be empty.
    std::function<void(const platform::String&)> alert;
  };

  // Unpacks the shipped store when the database file is missing, opens it, and registers
  // as a connection observer. A store that does not open or read whole is set aside as
  // "<file>.damaged" and the shipped one unpacked again; when that fails too, the store is
  // made empty (the server's update fills it) and `alert` tells the person.
  OMXWebPageManager(OmbrixClient& client, Options options);
  ~OMXWebPageManager() override;

  // "<bundle id>.iphone.139.webpage.db" and "<bundle id>.webpage.db.gz".
  static platform::String databaseFileName();
  static platform::String shippedFileName();

  // [106, bundle identifier, 139, local version], before sign-in; status 1.
  void sendUpdateRequest() override;
  // Command 107: a new server version asks again, unless a request is outstanding.
  void checkUpdateRequest(const platform::Value& packet) override;
  // Command 106 reply: [106, server version, [name, type, version, content, ...] or null],
  // saved in one transaction with the version, a share of the pages each turn of the main
  // loop; status 2 once it is saved (or failed, leaving the store as it was). A page too large
  // for the store is left out alone (logged).
  void updatePagesFromResponse(const platform::Value& packet) override;

  int32_t updateStatus() const { return updateStatus_; }
  void setUpdateStatus(int32_t status);
  OMXWebPageDatabase* pageDb() const { return pageDb_.get(); }

  void connectionResumed() override;
  void connectionLost() override;

 private:
  bool unpackShippedStore(const platform::String& databasePath);
  // Open and sound, else absent (and closed).
  static std::unique_ptr<OMXWebPageDatabase> openSoundStore(const platform::String& path);
  // The shipped store unpacked and opened; else an empty store, and the person is told
  // when there was a shipped store to unpack.
  void installShippedStore(const platform::String& path);
  // Moves the file and its journals to `aside`, or removes them when it is empty.
  static void setAside(const platform::String& path, const platform::String& aside);
  // An update from the server being saved: its pages (an array, null or absent), its
  // version, the next record's index and the records to write to the cache once saved.
  struct PendingUpdate {
    platform::Value records;
    int32_t version = 0;
    size_t next = 0;
    std::vector<size_t> cached;
  };
  void startUpdate();
  void saveSomePages();
  void finishUpdate(bool saved);

  OmbrixClient& client_;
  Options options_;
  std::unique_ptr<OMXWebPageDatabase> pageDb_;
  int32_t updateStatus_ = kPageUpdateNone;
  std::deque<PendingUpdate> updates_;  // the first is being saved
  friend struct platform::WeakAccess;
  platform::WeakFactory<OMXWebPageManager> weakFactory_{this};
};

}  // namespace ombrix
