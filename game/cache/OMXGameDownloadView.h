#pragma once
// One download session of a game's resources: asks the server for the game's file list
// against the locally known version (406), fetches the files whose local size differs in
// batches of about 30 KB (410), stores each in the web cache (type 1) or the game resource
// cache, shows a progress bar over the games tab on request and, when every file arrived,
// tells the lobby page ("gameDownloaded(%d,'%@','%@');", the texts escaped) and records the
// server's version in the version map. A failed file ends the session with "Download failed." and
// keeps the version.
//
// Also ended: a list that asks for no file (success at once: the session would otherwise
// stay open and block every later download), and a lost connection (failure: the replies
// will never come).
//
// Threads: replies arrive on the network thread and are handled on the main thread; every
// other operation runs on the main thread. The routing table keeps the session alive while
// it receives; the version map owns it otherwise.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "core/CmdDelegate.h"
#include "core/OmbrixClient.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ProgressView.h"

namespace ombrix {

class OMXGameVersion;

// Game resource download list and files.
namespace GameDownloadCmd {
enum : int32_t {
  kCmdGameDownloadList = 406,   // out: [406, game id, language, local version]
                                // in: [406, _, _, server version, [path, type, size, ...]]
  kCmdGameDownloadFiles = 410,  // out: [410, path, type, ...]; in: [410, path, type, data]
};
}  // namespace GameDownloadCmd

class OMXDownloadRequest {
 public:
  // A file of the web cache; any other type is a game resource.
  static constexpr int32_t kTypeWebFile = 1;

  // Sets the path, the type and the file's address on the web host.
  OMXDownloadRequest(platform::String path, int32_t type);

  const platform::String& filepath() const { return filepath_; }
  int32_t type() const { return type_; }
  int32_t serverSize() const { return serverSize_; }
  void setServerSize(int32_t size) { serverSize_ = size; }
  const platform::String& uriStr() const { return uriStr_; }
  platform::String newFileURL() const { return uriStr_; }

  // Where the file is stored: the web cache's file of the address, or the game cache's
  // file of the path; none when that cache is not there.
  std::optional<platform::String> targetPath() const;
  // The stored copy's size, −1 when there is none.
  int32_t getLocalFileSize() const;
  // Writes the data to a temporary file beside the target and renames it over the target,
  // so a failed write never loses the copy that was there.
  bool saveToFile(const platform::Data& data) const;

 private:
  platform::String filepath_;
  int32_t type_;
  int32_t serverSize_ = 0;
  platform::String uriStr_;
};

class OMXGameDownloadView final : public OmbrixCmdDelegate,
                                  public OmbrixConnectionStateDelegate,
                                  public std::enable_shared_from_this<OMXGameDownloadView> {
 public:
  // A batch closes once its server sizes add up to more than this.
  static constexpr int32_t kBatchBytes = 30719;
  static constexpr float kBarWidth = 320, kBarHeight = 50;

  explicit OMXGameDownloadView(OMXGameVersion& owner);
  ~OMXGameDownloadView() override;

  // Keeps the three values, sends [406, game id, language, local version] and receives 406.
  void startDownload(int32_t gameId, const platform::String& language,
                     const platform::String& name);
  // Network thread: hands the packet to the main thread.
  void handleServerResponse(const platform::Value& packet) override;
  void handleServerResponseInMainThread(const platform::Value& packet);
  // Sends the next batch when nothing is pending and something waits.
  void startRequestsIfPossible();
  void updateProgress();
  // Ends the session when no file waits or is pending.
  void checkFinish();
  // The bar over the games tab, added or removed on the main thread.
  void showProgressView();
  void removeProgressView();

  bool isClose() const { return close_; }
  // Closing (the version map lets the session go) stops its receiving and removes its bar.
  void setClose(bool close);
  // The version map is going (with the client, at the end): the session is closed and calls
  // nothing more, not even the routing table, which may be what is letting it go.
  void ownerGone();

  // For tests and the bar.
  int32_t gameId() const { return id_; }
  int32_t serverVersion() const { return serverVersion_; }
  int32_t downloadSize() const { return downloadSize_; }
  int32_t downloadedSize() const { return downloadedSize_; }
  size_t waitingCount() const { return requests_.size(); }
  size_t pendingCount() const { return pendingRequests_.size(); }
  size_t failedCount() const { return failedUris_.size(); }
  platform::ProgressView& progressView() const { return *progressView_; }

  // OmbrixConnectionStateDelegate.
  void connectionResumed() override {}
  void connectionLost() override;

 private:
  void handleList(const platform::Value& packet);
  void handleFile(const platform::Value& packet);
  void finish(bool failed);
  void stopReceiving();

  // The client the session was made with: it still reaches its routes while the client
  // itself is being destroyed (and the game cache with it).
  OmbrixClient& client_;
  OMXGameVersion* owner_;
  int32_t id_ = 0;
  platform::String lang_, name_;
  int32_t serverVersion_ = -1;
  int32_t downloadSize_ = 0;
  int32_t downloadedSize_ = 0;
  std::deque<OMXDownloadRequest> requests_;
  std::vector<OMXDownloadRequest> pendingRequests_;
  std::vector<OMXDownloadRequest> failedUris_;
  bool close_ = false;
  bool observing_ = false;
  std::shared_ptr<platform::ProgressView> progressView_;
};

}  // namespace ombrix
