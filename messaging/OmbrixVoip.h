#pragma once
// The voice-call client: the call signalling of command 10 (main thread), the voice
// connection and the audio queues (network thread: the application's voice pump calls
// connect/startVOIP, sendBufferedData and stopVOIP every slice), and the call dialog. The
// audio path itself (hello, playback buffer, send queue, codec) is VoipStream.
//
// Threads: the call target (server, port, channel, peer and name) is read and written under
// one lock, and the requests between the threads are atomic flags; the connection, the audio
// queues and the connection status belong to the network thread.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/MessagingServices.h"
#include "core/NetworkingSupport/TCPConnection.h"
#include "messaging/VoipSignal.h"
#include "messaging/VoipStream.h"
#include "messaging/VoipView.h"
#include "platform/audio/AudioQueue.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

class IMController;

// VoipConStatus.
enum VoipConStatus : int32_t {
  kVoipConnecting = 0,
  kVoipOpen = 1,
  kVoipFailedOpening = 2,
  kVoipClosed = 3,
};

class OmbrixVoip : public VoiceClient,
                   private TCPConnectionDelegate,
                   public std::enable_shared_from_this<OmbrixVoip> {
 public:
  static constexpr int32_t kNoCall = -2;  // imId without a call
  static constexpr int kAudioBuffers = 5;

  OmbrixVoip();
  ~OmbrixVoip() override;
  OmbrixVoip(const OmbrixVoip&) = delete;
  OmbrixVoip& operator=(const OmbrixVoip&) = delete;

  // --- Main thread
  void handleVoip(const platform::Value& packet) override;
  // Shows the dialog; with `renew` an existing one is hidden and dropped first.
  void showVoipDialog(bool renew);
  std::shared_ptr<VoipView> voipView() const EXCLUDES(mutex_);

  // --- Network thread
  bool startNewConnection() override { return startNewConnection_.load(); }
  void connect() override EXCLUDES(mutex_);
  void startVOIP() override EXCLUDES(mutex_);
  int32_t conStatus() const override { return conStatus_.load(); }
  void sendBufferedData() override;
  bool shouldStop() override { return shouldStop_.load(); }
  void stopVOIP() override EXCLUDES(mutex_);

  // --- Any thread
  bool readyToSendVoice() const override { return stream_->readyToSendVoice(); }
  void sendData(const platform::Data& data) override { stream_->sendData(data); }
  void setImId(int32_t imTargetId) override EXCLUDES(mutex_);
  void setUsername(const platform::String& name) override EXCLUDES(mutex_);
  void setShouldStop(bool stop) { shouldStop_.store(stop); }
  int32_t imId() const EXCLUDES(mutex_);
  platform::String username() const EXCLUDES(mutex_);
  // The voice server while a call is set up or runs; empty otherwise.
  platform::String voipServer() const EXCLUDES(mutex_);
  int32_t channelId() const EXCLUDES(mutex_);
  VoipStream& stream() const { return *stream_; }
  const std::shared_ptr<TCPConnection>& voipCon() const { return con_; }

 private:
  struct Target {
    platform::String server;  // empty: no call
    uint16_t port = 0;
    int32_t channel = -1;
    int32_t imId = kNoCall;
    int32_t userId = 0;
    platform::String username;
  };

  void connectionDidOpen(TCPConnection& connection) override;
  void connectionDidClose(TCPConnection& connection) override;
  void connectionDidFailOpening(TCPConnection& connection) override;
  void connectionDidReceiveRawData(TCPConnection& connection, const uint8_t* bytes,
                                   size_t length) override;
  void callFailed();
  // The application's messenger: the partner's card and conversation (null: no notices).
  static std::shared_ptr<IMController> messenger();
  Target target() const EXCLUDES(mutex_);
  void closeConnection();
  void stopAudio() EXCLUDES(mutex_);
  // The dialog's status line, "<format> %@" with the partner's name.
  void setDialogContent(const char16_t* format) EXCLUDES(mutex_);

  const std::shared_ptr<VoipStream> stream_ = std::make_shared<VoipStream>();
  std::atomic<bool> startNewConnection_{false}, shouldStop_{false};
  std::atomic<int32_t> conStatus_{kVoipClosed};
  // The network thread, which the first of its operations binds (the client is made on the
  // main thread).
  platform::ThreadChecker networkThread_;
  std::shared_ptr<TCPConnection> con_;  // network thread
  mutable platform::Mutex mutex_;
  Target target_ GUARDED_BY(mutex_);
  std::shared_ptr<VoipView> voipView_ GUARDED_BY(mutex_);
  platform::AudioQueuePtr playbackQueue_ GUARDED_BY(mutex_), recordQueue_ GUARDED_BY(mutex_);
};

}  // namespace ombrix
