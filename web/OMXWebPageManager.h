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
// an update is saved there, but for its large pages and its commit (the write and sync of the
// file), which run on a worker thread of the manager's own, their answers coming back to the
// main loop. The database has its own lock; the main thread does not take it while the worker
// writes.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CmdDelegate.h"
#include "core/OMXDatabase.h"
#include "core/OmbrixClient.h"
#include "core/WebServices.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

class OmbrixWebCache;

enum WebPageUpdateStatus : int32_t {
  kPageUpdateNone = 0,
  kPageUpdateRequested = 1,
  kPageUpdateReady = 2,
};

// The store's file is in write-ahead-log mode, and pages are read through a connection of
// their own: a read sees the pages as last committed, never those of an update still being
// saved (in a transaction across turns of the main loop, which may yet be rolled back). Every
// other statement, reads included, goes through the writing connection and sees what it wrote.
//
// A store that can be read but not opened for writing (a full disk, a folder it may not write
// in) is opened read-only: one connection, holding the file for itself so that the log's index
// lives in the process's memory rather than in a shared file that would have to grow.
class OMXWebPageDatabase final : public OMXDatabase {
 public:
  // `vfs`: tests pass a fault injector.
  static std::unique_ptr<OMXWebPageDatabase> createWithFile(platform::StringView filename,
                                                            const std::string& vfs = {});
  // The same, absent too when the file is not sound (isSound); its reading connection opens
  // only once the file is found so.
  static std::unique_ptr<OMXWebPageDatabase> openSound(platform::StringView filename,
                                                       const std::string& vfs = {});
  // What reading the file without writing to it found.
  enum class FileState {
    kSound,      // read whole, with the page table as the client makes it
    kDamaged,    // read, and found broken (or not a store of pages at all)
    kUnreadable  // could not be read (no room for its log, no access): nothing is known of it
  };
  // The file opened read-only when it is sound; absent otherwise. `state` says which.
  static std::unique_ptr<OMXWebPageDatabase> createReadOnly(platform::StringView filename,
                                                            const std::string& vfs,
                                                            FileState* state);
  bool isReadOnly() const { return readOnly_; }

  // The committed page text, absent when missing (or while the file cannot be read).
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
  static std::unique_ptr<OMXWebPageDatabase> open(platform::StringView filename,
                                                  const std::string& vfs, bool soundOnly);
  bool createInitialTables() override;
  bool openReader(const std::string& vfs);

  bool readOnly_ = false;  // pages are then read through the one connection
  platform::Mutex readerMutex_;
  std::unique_ptr<platform::sql::Database> reader_ GUARDED_BY(readerMutex_);
  // newPageContent's query, prepared once on the reading connection (and gone before it).
  std::unique_ptr<platform::sql::Statement> pageQuery_ GUARDED_BY(readerMutex_);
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
    std::string vfs;  // the SQLite VFS of the store; tests pass a fault injector
  };

  // Unpacks the shipped store when the database file is missing, opens it, and registers
  // as a connection observer. A store that does not open is read without writing to it: when
  // it is broken it is set aside as "<file>.damaged" (the one copy kept, replacing the one
  // before) and the shipped one unpacked again; when that fails too, the store is made empty
  // (the server's update fills it) and `alert` tells the person. A store that is sound, or
  // that cannot be read at all (no room for its log), is kept as it is: opened read-only, or
  // left for a later run; the full disk is told as such (platform::noteWriteFailure), and the
  // shipped store is not unpacked over it. A shipped store that cannot be unpacked for want
  // of room is not told as damaged either.
  OMXWebPageManager(OmbrixClient& client, Options options);
  ~OMXWebPageManager() override;

  // "<bundle id>.iphone.139.webpage.db" and "<bundle id>.webpage.db.gz".
  static platform::String databaseFileName();
  static platform::String shippedFileName();
  // How the shipped file's content begins when it is a store (the engine's header); other
  // content, unless empty, is not unpacked, and the store starts empty.
  static constexpr std::string_view kStoreHeader{"SQLite format 3\0", 16};

  // [106, bundle identifier, 139, local version], before sign-in; status 1.
  void sendUpdateRequest() override;
  // Command 107: a new server version asks again, unless a request is outstanding.
  void checkUpdateRequest(const platform::Value& packet) override;
  // Command 106 reply: [106, server version, [name, type, version, content, ...] or null],
  // saved in one transaction with the version, a share of the pages each turn of the main
  // loop (a large page on the manager's worker thread), committed on the worker; then the
  // pages of type 1 and 2 are written to the web cache, a share each turn too. Status 2 once
  // that is done (or the save failed, leaving the store as it was). Until the commit, pages
  // read from the store are the old ones. A page too large for the store is left out alone
  // (logged). A read-only store saves nothing: the next run asks again with its version.
  // While one is saved, at most one more reply waits: a later one takes its place. What the
  // manager holds of replies is reserved on the page store's allowance ("pagestore"); a reply
  // that does not fit is dropped (logged once), and the store stays at its version.
  void updatePagesFromResponse(const platform::Value& packet) override;

  // One turn's share of an update's work ends at the first of these, after one page at least:
  // time on the main loop's clock (half a frame), pages, and bytes of page text.
  static constexpr double kUpdateTurnSeconds = 0.008;
  static constexpr size_t kUpdateTurnPages = 1024;
  static constexpr size_t kUpdateTurnBytes = 1024 * 1024;
  // A page of more bytes than this is saved on the worker thread, its turn ending before it:
  // its text's conversion and its row's statement take tens of milliseconds a mebibyte on a
  // busy machine (a 2 MiB page held the main loop 0.28-0.45 s), and a row may have 8 MiB.
  static constexpr size_t kLargePageBytes = 256 * 1024;

  // The page store's source, whose allowance holds what the manager keeps of replies.
  static platform::OutsideSource& pageStoreSource();

  int32_t updateStatus() const { return updateStatus_; }
  void setUpdateStatus(int32_t status);
  OMXWebPageDatabase* pageDb() const { return pageDb_.get(); }

  void connectionResumed() override;
  void connectionLost() override;

 private:
  // `shipped` (the compressed store, there) unpacked as the database: false when it could not;
  // `writeError` then has the errno of a write that failed, if any. `database`: whether what
  // was unpacked may be a database (it is empty or begins as one); what may not is not written.
  bool unpackShippedStore(const platform::String& shipped, const platform::String& databasePath,
                          int* writeError, bool* database);
  // Open and sound, else absent (and closed).
  std::unique_ptr<OMXWebPageDatabase> openSoundStore(const platform::String& path) const;
  // The shipped store unpacked and opened; else an empty store, and the person is told
  // when there was a shipped store to unpack.
  void installShippedStore(const platform::String& path);
  // Moves the file and its journals to `aside` (whose own files go first), or removes them
  // when it is empty.
  static void setAside(const platform::String& path, const platform::String& aside);
  // An update from the server being saved: its pages (an array, null or absent), its
  // version, the next record's index, the records to write to the cache once committed with
  // the next of them, the bytes reserved for it on the allowance, and the store's committed
  // version meanwhile.
  struct PendingUpdate {
    platform::Value records;
    int32_t version = 0;
    size_t next = 0;
    std::vector<size_t> cached;
    size_t nextCached = 0;
    uint64_t heldBytes = 0;
    int32_t committedVersion = 0;  // read as its saving starts; its own once committed
  };
  // The store's committed version. While an update is saved it is not read through the writing
  // connection, which may be the worker's, or have to write some of the update's pages out
  // first.
  int32_t localVersion();
  void startUpdate();
  void saveSomePages();
  // The update's next record, a large page, saved on the worker; its answer carries on.
  void saveLargePage();
  void largePageSaved(bool ok, bool saved);
  platform::OperationQueue& writeQueue();
  void commitUpdate();
  void committed(bool ok);
  void cacheSomeResources();
  void finishUpdate();

  OmbrixClient& client_;
  Options options_;
  std::unique_ptr<OMXWebPageDatabase> pageDb_;
  int32_t updateStatus_ = kPageUpdateNone;
  // The first is being saved; the second, if any, waits.
  std::deque<PendingUpdate> updates_;
  const std::shared_ptr<platform::SourceAllowance> allowance_ = pageStoreSource().allowance();
  // Made at the first write it takes. After pageDb_ and updates_: its end waits for a write
  // under way, which reads the update's record, before either goes.
  std::unique_ptr<platform::OperationQueue> writeQueue_;
  friend struct platform::WeakAccess;
  platform::WeakFactory<OMXWebPageManager> weakFactory_{this};
};

}  // namespace ombrix
