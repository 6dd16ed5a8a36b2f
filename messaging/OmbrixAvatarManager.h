#pragma once
// The one store of users' pictures. Per user id it knows the version of each picture kind,
// keeps the pictures as files in its cache folder ("%d_%d_%d": user, type, version; grey
// heads "%d_%d_%d_gray" as PNG), keeps the ten most used heads in memory (colour and grey),
// and asks the server for missing or outdated pictures: [71, user, type, version], at most
// two outstanding, the newest wish first, every 1.0 s. It stores what the server sends (17)
// and asks again for what it announces (24).
//
// Threads: lookups, replies, the timer and listeners' calls on the main thread;
// handleServerResponse on the network thread (handed to the main thread); clearCache from
// any thread; addDelegate/removeDelegate from any thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/MessagingServices.h"
#include "core/OmbrixClient.h"
#include "core/PIntSet.h"
#include "core/PLFUCache.h"
#include "core/delegate/KeptService.h"
#include "platform/foundation/DiskBudget.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WeakFactory.h"
#include "uikit/WidgetCard.h"

namespace ombrix {

// AvatarImageType.
enum AvatarImageType : int32_t {
  kAvatarHomePicture = 1,
  kAvatarHead = 2,
  kAvatarFull = 3,
  kAvatarChatGroup = 4,
};

// Avatar packets.
inline constexpr int32_t kCmdAvatarRequest = 71;  // client to server
inline constexpr int32_t kCmdAvatarData = 17;     // server to client
inline constexpr int32_t kCmdAvatarChanged = 24;  // server to client

class AvatarUpdateDelegate {
 public:
  virtual ~AvatarUpdateDelegate() = default;
  // A picture was stored, or found to be absent (version 0). Main thread.
  virtual void avatarUpdated(int32_t userId, int32_t type, int32_t version) = 0;
  // What "%@" prints for the listener: "<class: address>".
  virtual platform::String description() const;
};

struct AvatarInfo {
  int32_t userId = -1;
  int32_t headVersion = -1, fullVersion = -1, homePicVersion = -1, chatGroupVersion = -1;
};

struct AvatarRequest {
  int32_t userId, type, version;
  platform::String description() const;
  bool operator==(const AvatarRequest&) const = default;
};

class OmbrixAvatarManager : public AvatarService,
                            public AvatarImageSource,
                            public OmbrixConnectionStateDelegate,
                            public std::enable_shared_from_this<OmbrixAvatarManager> {
 public:
  static constexpr int32_t kMaxPendingRequests = 2;
  static constexpr double kSendInterval = 1.0;
  static constexpr int32_t kHeadCacheCapacity = 10;
  // What the pictures on disk may take; past it the ones written longest ago go.
  static constexpr uint64_t kDiskBudgetBytes = uint64_t{16} << 20;
  // The one the application makes, kept where it is made (the delegate holds it as a
  // AvatarService).
  static KeptService<OmbrixAvatarManager, AvatarService>& kept();

  // cachePath: the folder of the picture files. The manager is not yet a connection
  // observer; the owner adds it (client.addConnectionDelegate) once it is shared.
  OmbrixAvatarManager(OmbrixClient& client, std::filesystem::path cachePath);
  ~OmbrixAvatarManager() override;
  OmbrixAvatarManager(const OmbrixAvatarManager&) = delete;
  OmbrixAvatarManager& operator=(const OmbrixAvatarManager&) = delete;

  // Main thread: creates the folder, learns the versions of the files in it and starts the
  // timer. False when the folder cannot be made.
  bool initCache() EXCLUDES(mutex_);

  // Images the caller owns, or null; each may queue a wish.
  platform::ImagePtr newImageAvatarHead(int32_t userId) {
    return newImageAvatarHead(userId, false);
  }
  platform::ImagePtr newImageAvatarHead(int32_t userId, bool grayscale) override;
  platform::ImagePtr newImageHomePicure(int32_t userId) { return newAvatarImage(userId, 1); }
  platform::ImagePtr newImageAvatarFull(int32_t userId) { return newAvatarImage(userId, 3); }
  platform::ImagePtr newImageAvatarChatGroup(int32_t groupId) override {
    return newAvatarImage(groupId, kAvatarChatGroup);
  }
  platform::ImagePtr newAvatarImage(int32_t userId, int32_t type);
  // The path of a cached picture file or of a built-in image, or nothing.
  std::optional<std::filesystem::path> findAvatarPath(int32_t userId, int32_t type, bool grayscale);

  void addAvatarRequest(int32_t userId, int32_t type, int32_t version);
  int32_t localAvatarVersion(int32_t userId, int32_t type) const;
  // Records the version; answers the one it replaces (-1 for a type below 1).
  int32_t updateAvatarInfo(int32_t userId, int32_t type, int32_t version);

  void addDelegate(AvatarUpdateDelegate* listener) EXCLUDES(listenersMutex_);
  void removeDelegate(AvatarUpdateDelegate* listener) EXCLUDES(listenersMutex_);
  void fireAvatarUpdatedEvent(int32_t userId, int32_t type, int32_t version)
      EXCLUDES(listenersMutex_);

  // Network thread: handed to the main thread without waiting (directly when on it).
  void handleServerResponse(const platform::Value& packet) override;
  void handleServerResponseInternal(const platform::Value& packet);

  void freeCache() override;
  void clearCache() override EXCLUDES(mutex_);

  // The timer's work: sends the newest wishes while fewer than two are outstanding.
  void sendRequests();

  // Requests still unanswered when the connection went are wished for again, so that a
  // new connection asks for them instead of waiting for replies that never come.
  void connectionResumed() override {}
  void connectionLost() override;

  const std::vector<AvatarRequest>& requestQueue() const { return requests_; }
  const std::vector<AvatarRequest>& pendingQueue() const { return pending_; }
  const std::filesystem::path& cachePath() const { return cachePath_; }

 private:
  std::filesystem::path cacheFile(int32_t userId, int32_t type, int32_t version,
                                  bool grayscale) const;
  platform::ImagePtr unknownImage(int32_t type) const;
  // The unknown image's wish (u, t, -1) and answer.
  platform::ImagePtr wishUnknown(int32_t userId, int32_t type);
  void revalidateHead(int32_t userId, int32_t version);
  void stopTimer() REQUIRES(mutex_);

  OmbrixClient& client_;
  const std::filesystem::path cachePath_;
  platform::DiskBudget diskBudget_;
  std::unordered_map<int32_t, AvatarInfo> infos_;
  PIntSet requested_;
  std::vector<AvatarRequest> requests_;  // wishes, oldest first
  std::vector<AvatarRequest> pending_;   // sent, unanswered
  platform::ImagePtr unknownHead_, unknownHeadGray_, defaultHead_, defaultHeadGray_,
      defaultChatGroup_;
  PLFUCache<platform::Image> heads_{kHeadCacheCapacity};
  PLFUCache<platform::Image> grayHeads_{kHeadCacheCapacity};

  mutable platform::RecursiveMutex listenersMutex_;
  std::vector<AvatarUpdateDelegate*> listeners_ GUARDED_BY(listenersMutex_);

  platform::Mutex mutex_;
  std::optional<platform::RunLoop::TimerId> timer_ GUARDED_BY(mutex_);

  friend struct platform::WeakAccess;
  platform::WeakFactory<OmbrixAvatarManager> weakFactory_{this};
};

}  // namespace ombrix
