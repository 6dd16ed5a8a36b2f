#pragma once
// Delivers the queued Plexa records: a sync thread takes the queue in batches of at most 50
// rows, posts each batch as one form to "/post/sendData" of the data service and deletes it
// once the server answers 1. The first failure (no network, an error status, any other
// answer, a refused connection, 10 s of silence) ends the sync; the rows stay queued for the
// next one. A lone current-session row is never sent by itself.
//
// Threads: sync() and stop() from any thread (the main thread here); the upload runs on the
// sync thread's own run loop. The flags the thread and its callers share are atomics.
#include <atomic>
#include <memory>
#include <span>
#include <string>

#include "analytics/Plexa/PlexaDatabase.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"

namespace ombrix {

class PlexaController;

class PlexaMessenger final : public platform::HttpTaskDelegate {
 public:
  static constexpr char kUploadPath[] = "/post/sendData";
  static constexpr double kUploadTimeout = 10;
  // The server answers a number; anything longer is not an acknowledgement.
  static constexpr size_t kMaxReplyBytes = 64 * 1024;

  // The messenger, made on first call; null when there is no controller.
  static std::shared_ptr<PlexaMessenger> getInstance();
  // The messenger when one was made (makes nothing).
  static std::shared_ptr<PlexaMessenger> existingInstance();
  // Stops and forgets the messenger (tests).
  static void resetForTesting();

  ~PlexaMessenger() override;
  PlexaMessenger(const PlexaMessenger&) = delete;
  PlexaMessenger& operator=(const PlexaMessenger&) = delete;

  // Starts a sync thread unless one runs, once the user's answer is known and gathering is
  // allowed; otherwise nothing.
  void sync();
  // Cancels a running sync thread and waits until it has ended; the batch in flight stays.
  void stop();
  bool isSyncThreadRunning() const { return isSyncThreadRunning_.load(); }

  // The form body for a batch text.
  std::string uploadBody(const platform::String& batchJson) const;
  // Whether a reply body acknowledges a batch: its text reads as the integer 1.
  static bool replyAcknowledges(std::span<const uint8_t> body);

  // HttpTaskDelegate (on the sync thread)
  void httpTaskDidReceiveResponse(platform::HttpTask& task,
                                  const platform::HttpResponse& response) override;
  void httpTaskDidReceiveData(platform::HttpTask& task, std::span<const uint8_t> bytes) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;

 private:
  explicit PlexaMessenger(std::shared_ptr<PlexaController> controller);
  void syncThreadMainRoutine();
  // One batch: posts it and runs this thread's loop until it is answered or cancelled.
  bool postBatch(platform::HttpClient& client, const PlexaBatch& batch);

  const std::shared_ptr<PlexaController> controller_;
  const std::shared_ptr<PlexaDatabase> databaseUtility_;
  const platform::String applicationId_;
  const platform::String deviceId_;
  const platform::String applicationVersion_;  // post-encoded

  platform::Mutex mutex_;
  std::unique_ptr<platform::Thread> syncThread_ GUARDED_BY(mutex_);

  std::atomic<bool> isSyncThreadRunning_{false};
  std::atomic<bool> isCancelled_{false};
  std::atomic<bool> isConnecting_{false};
  std::atomic<bool> wasMessageSent_{false};
  // Sync thread only.
  platform::Data data_;
  int status_ = 0;
};

}  // namespace ombrix
