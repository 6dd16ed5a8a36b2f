#pragma once
// The downloads of Halcyon's command set: files and packages fetched into Halcyon's folder and
// client scripts installed into its store. At most kMaxDownloadsUnderWay of a page run at once
// (each holds sockets and a body in memory); the rest wait their turn in the order asked, up
// to kMaxDownloadsWaiting, and one asked past that is refused at once (its callback answers
// failure). So a page that asks for thousands leaves the client its own descriptors. Those
// under way together hold at most what Halcyon's folder may: past it, the one that grew is
// stopped. A package is unpacked in slices by the file commands once it is written (its bytes
// let go then), its download under way until it is answered, and answered only to the page
// that asked.
//
// Threads: the main thread (checked at each entry, each download callback and each timer).
// Ownership: a member of the command set (JavascriptBridgeDelegate); it owns its downloads,
// and cancels them and its timers when it goes. It reaches the content controller only
// through Owner.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "halcyon/DownloadConnection.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpMessage.h"

namespace ombrix {

class HCAnswers;
class HCController;
class HCFileCommands;

class HCDownloadQueue final : public DownloadConnectionDelegate {
 public:
  static constexpr size_t kMaxDownloadsUnderWay = 6;
  static constexpr size_t kMaxDownloadsWaiting = 1024;

  // What the downloads reach of the content controller.
  class Owner {
   public:
    virtual ~Owner() = default;
    // The SDK's controller, whose store keeps an installed client script.
    virtual HCController& controller() const = 0;
    // The name of the script the page runs ("boot.js" while the client installs).
    virtual platform::String currentScript() = 0;
  };

  HCDownloadQueue(Owner& owner, HCAnswers& answers, HCFileCommands& files);
  ~HCDownloadQueue() override;
  HCDownloadQueue(const HCDownloadQueue&) = delete;
  HCDownloadQueue& operator=(const HCDownloadQueue&) = delete;

  // The commands, with their arguments as the page sent them.
  void writeFileWithContentsOfURL(const platform::Array& a);
  void unzipContentsOfURL(const platform::Array& a);
  void installScript(const platform::Array& a);

  // Downloads under way, and those waiting for their turn.
  size_t downloadCount() const { return downloads_.size(); }
  size_t waitingDownloadCount() const { return waiting_.size(); }
  // The bytes of bodies held in memory by the downloads under way.
  uint64_t bytesHeld() const;

  // A client download answer read: absent when malformed (not JSON, or no objects down to
  // "clientResponse"); else whether the status is "AllOkay", the source and the version.
  struct ClientDownload {
    bool okay = false;
    platform::String source;
    platform::Value version;
  };
  static std::optional<ClientDownload> readClientDownload(const platform::Data& bytes);

  // DownloadConnectionDelegate
  void downloadProgress(DownloadConnection& download) override;
  void downloadFinished(DownloadConnection& download) override;
  void downloadFailed(DownloadConnection& download) override;
  void downloadTimedOut(DownloadConnection& download) override;

 private:
  // A download asked for and not yet started. A timed one ends by its own time-out (none
  // when 0 or less), its time counted from the page's request, waiting included, and has no
  // idle limit.
  struct WaitingDownload {
    platform::HttpRequest request;
    platform::Value userData;
    bool timed = false;
    double timeout = -1.0;
    // For a timed one: when it was asked for (the loop's clock), and its timer while waiting.
    double askedAt = 0;
    platform::RunLoop::TimerId timer = 0;
    uint64_t serial = 0;
  };
  // A timed download whose time ran out while it waited for its turn.
  void waitingDownloadTimedOut(uint64_t serial);
  void downloadTimedOut(const platform::Value& userData);
  void release(DownloadConnection& download);
  void startDownload(const platform::String& url, platform::Dictionary userData);
  // Starts the download now, lets it wait, or refuses it (answering failure) past the queue.
  void requestDownload(WaitingDownload download);
  void startWaitingDownloads();
  // The callback of a download that failed, or was refused, with its user data.
  void answerFailure(const platform::Value& userData);
  // Whether the page that asked for a package is still the one shown (its answer reaches no
  // other); true for the downloads that do not say.
  bool askedHere(const platform::Value& userData) const;

  Owner& owner_;
  HCAnswers& answers_;
  HCFileCommands& files_;
  std::map<DownloadConnection*, std::shared_ptr<DownloadConnection>> downloads_;
  std::deque<WaitingDownload> waiting_;
  uint64_t downloadSerial_ = 0;
};

}  // namespace ombrix
