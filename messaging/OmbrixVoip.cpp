/*
 * Runs voice calls between two threads. Signalling packets arrive on the main thread, where they
 * add chat notices, show the invitation alert or store the call target and raise an atomic flag.
 * The network thread acts on those flags: connect opens the voice connection, startVOIP starts the
 * audio queues, sendBufferedData writes what VoipStream has queued, and stopVOIP tears the call
 * down. Connection callbacks move the status and the dialog text along, and a failure or close
 * only requests a stop, so the teardown stays in one place. The mutex covers the target, the
 * dialog and the queue pointers.
 */
#include "messaging/OmbrixVoip.h"

#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "core/OmbrixClient.h"
#include "core/Tracer.h"
#include "messaging/IMController.h"
#include "messaging/MuLaw.h"
#include "platform/audio/AudioSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/ShellNotices.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace voip_detail {
constexpr float kVolume = 1.0f;

// Builds the four-element signalling array: command, kind, target, operation. The target is a
// numeric user id for the friend kind and a name string for the others, so the kind must match the
// type of value passed.
Value voipPacket(int32_t kind, const Value& target, int32_t operation) {
  return Value::array({Value(kVoipCommand), Value(kind), target, Value(operation)});
}
}  // namespace voip_detail

using voip_detail::voipPacket;

// ---- The voice client

OmbrixVoip::OmbrixVoip() {
  stream_->stopCall();
  networkThread_.detach();
}

// Null is an ordinary result, and each caller here tests for it: the call itself goes on, just
// without chat notices or an account icon.
std::shared_ptr<IMController> OmbrixVoip::messenger() {
  return IMController::kept().ifHeld(clientServices().im());
}

// Closing the connection first clears its delegate, so no callback reaches a client that is being
// destroyed. Neither helper checks the thread, so the last owner may release the client elsewhere.
// No end packet is sent from here; that is stopVOIP's work.
OmbrixVoip::~OmbrixVoip() {
  closeConnection();
  stopAudio();
}

// Returns a copy of the whole target taken under one lock, so its server, port, channel and name
// belong to the same call. The single-field getters go through it, and none may be called with
// mutex_ held.
OmbrixVoip::Target OmbrixVoip::target() const {
  platform::MutexLock lock(mutex_);
  return target_;
}

// Changes one field only. A caller that also calls setUsername takes the lock twice, and a reader
// in between sees the new id with the old name.
void OmbrixVoip::setImId(int32_t imTargetId) {
  platform::MutexLock lock(mutex_);
  target_.imId = imTargetId;
}

void OmbrixVoip::setUsername(const String& name) {
  platform::MutexLock lock(mutex_);
  target_.username = name;
}

int32_t OmbrixVoip::imId() const {
  return target().imId;
}

String OmbrixVoip::username() const {
  return target().username;
}

String OmbrixVoip::voipServer() const {
  return target().server;
}

int32_t OmbrixVoip::channelId() const {
  return target().channel;
}

std::shared_ptr<VoipView> OmbrixVoip::voipView() const {
  platform::MutexLock lock(mutex_);
  return voipView_;
}

// For the friend kind the target is a user id and the display name comes from the contact card.
// For any other kind, the kind is itself the IM account id and the target is the partner's name.
void OmbrixVoip::handleVoip(const Value& packet) {
  OMBRIX_CHECK_MAIN_THREAD();
  const std::optional<VoipSignal> signal = parseVoipSignal(packet);
  if (!signal) return;  // logged by the reader
  const int32_t kind = signal->kind;
  const Value& caller = signal->target;
  std::shared_ptr<IMController> messenger = OmbrixVoip::messenger();
  vCardPtr friendCard;
  IMChatPtr chat;
  String name;
  if (messenger) {
    if (kind == kVoipFriendKind) friendCard = messenger->contacts().getuserid(caller.intValue());
    chat = messenger->getchat(kind, caller);
  }
  if (kind == kVoipFriendKind)
    name = friendCard ? friendCard->getname() : String();
  else
    name = caller.string();
  // Looks up the localized format and fills in the partner's name; without a conversation the
  // notice is dropped silently.
  const auto notice = [&](const char16_t* key) {
    if (chat) chat->addSystemMessage(platform::format(PLS(key), name));
  };

  switch (signal->operation) {
    case kVoipInvite: {
      notice(u"callAlert");
      // The status kNetworkOther is what counts as Wi-Fi here; any other status refuses the
      // invitation.
      const bool wifi = ombrixClient().networkStatus() == kNetworkOther;
      // One call at a time: an alert still registered, or a server name in the target, means busy.
      // The server is set on kVoipConnect and cleared near the end of stopVOIP, so a call being
      // torn down still counts.
      const bool busy = clientNotices().voipAlertView() || !voipServer().empty();
      // A friend without a card is refused too, since there would be no name to show. The caller
      // gets a reject packet in each case; if the client is both busy and off Wi-Fi, the notice
      // names the Wi-Fi reason.
      if (busy || !wifi || (kind == kVoipFriendKind && !friendCard)) {
        ombrixClient().send(voipPacket(kind, caller, kVoipReject));
        notice(wifi ? u"callFailed" : u"callFailedWiFi");
        return;
      }
      const char16_t* message = kind == kVoipFriendKind ? u"callMessage" : u"imCallMessage";
      // The application delegate answers the call when a button is pressed.
      auto alert = std::make_shared<ShellVoipAlert>(
          PLS(u"VoIPTitle"), platform::format(PLS(message), name), PLS(u"Reject"), PLS(u"Accept"),
          Value::array({Value(kind), caller}));
      clientNotices().setVoipAlertView(alert);
      alert->safeShow();
      return;
    }
    case kVoipAccept:
      notice(u"acceptTip");
      if (chat) chat->clearCallingStatus();
      return;
    case kVoipReject:
      notice(u"callRejectTip");
      if (chat) chat->clearCallingStatus();
      return;
    case kVoipEnd:
      notice(u"callEnd");
      // Only a request: the connection and its teardown belong to the network thread, which sees
      // the flag through shouldStop().
      shouldStop_.store(true);
      if (chat) chat->clearCallingStatus();
      return;
    case kVoipConnect: {
      clientNotices().hideInfo();
      {
        // The lock ends with this block because showVoipDialog takes the same mutex itself.
        platform::MutexLock lock(mutex_);
        target_.imId = kind;
        // Zero marks a call without a numeric user id; stopVOIP then addresses the partner by
        // username.
        target_.userId = kind == kVoipFriendKind ? caller.intValue() : 0;
        target_.username = name;
        target_.server = signal->server;
        target_.port = signal->port;
        target_.channel = signal->channel;
      }
      showVoipDialog(true);
      // Raised last. The network thread may call connect as soon as it sees the flag, and by then
      // the target must be complete and the dialog there to take status texts.
      startNewConnection_.store(true);
      if (chat) chat->clearCallingStatus();
      return;
    }
    default:
      return;
  }
}

// Reuses the current dialog or creates one from the stored target, so the target must be filled in
// before the call.
void OmbrixVoip::showVoipDialog(bool renew) {
  OMBRIX_CHECK_MAIN_THREAD();
  std::shared_ptr<VoipView> dialog;
  {
    platform::MutexLock lock(mutex_);
    if (renew && voipView_) {
      voipView_->hide();
      voipView_.reset();
    }
    // The pointer is copied under the lock and the dialog is built and shown outside it, because
    // target() below locks the mutex again.
    dialog = voipView_;
  }
  platform::Window* window = platform::Application::shared().keyWindow();
  if (!dialog) {
    const Target call = target();
    const platform::Rect frame = window ? window->bounds() : platform::Rect(0, 0, 320, 480);
    // The dialog's callback only raises the stop flag, leaving the teardown to the network thread,
    // and whileAlive ties it to the life of this client.
    dialog = VoipView::create(frame, platform::whileAlive(this, [this] { setShouldStop(true); }));
    dialog->setContent(platform::format(PLS(u"Calling %@"), call.username));
    platform::ImagePtr icon;
    if (call.imId == kVoipFriendKind) {
      icon = OmbrixWidget::newImageFromResource(u"ombrix", true);
    } else if (std::shared_ptr<IMController> messenger = OmbrixVoip::messenger()) {
      // The image name is the account's prot() plus 4, so a prot() of 3 loads "7". An account that
      // is not found leaves the icon null.
      if (imGroupPtr account = messenger->accounts().findIMWithID(call.imId))
        icon =
            OmbrixWidget::newImageFromResource(platform::format(u"%d", account->prot() + 4), true);
    }
    dialog->setIcon(icon);
    platform::MutexLock lock(mutex_);
    voipView_ = dialog;
  }
  if (!dialog->visible()) dialog->showInView(window);
  dialog->refresh();
}

// Does nothing without a dialog or a name. Once stopVOIP has cleared the target, a late status can
// therefore not overwrite the "ended" text.
void OmbrixVoip::setDialogContent(const char16_t* format) {
  const String name = username();
  std::shared_ptr<VoipView> dialog = voipView();
  if (dialog && !name.empty()) dialog->setContent(platform::format(PLS(format), name));
}

// ---- Network thread

void OmbrixVoip::closeConnection() {
  if (!con_) return;
  // Our own close is no event of the call.
  con_->setDelegate(nullptr);
  // With the delegate gone, connectionDidClose does not run for this close, so connect and
  // stopVOIP set conStatus_ themselves.
  con_->invalidate();
  con_.reset();
}

void OmbrixVoip::connect() {
  OMBRIX_CHECK_THREAD(networkThread_);
  // Both flags are cleared before the target is read. A connect or end request arriving later
  // raises its flag again and is seen on a following slice, while a stale stop cannot end the new
  // call.
  startNewConnection_.store(false);
  shouldStop_.store(false);
  stream_->setReadyToSendVoice(false);
  // A connect during a call replaces it: the old connection and its audio go first, and the
  // send queue is emptied so the hello queued on opening is the first thing written.
  closeConnection();
  stopAudio();
  stream_->startCall();
  const Target call = target();
  conStatus_.store(kVoipConnecting);
  con_ = TCPConnection::createInMode(call.server, call.port, TCPConnection::kRawBytes);
  // No connection object means no delegate callback will come, so the failure is reported
  // directly.
  if (!con_) {
    OMX_LOG_ERROR("voip connection to %@:%d failed", call.server, int32_t(call.port));
    callFailed();
    return;
  }
  con_->setDelegate(this);
}

void OmbrixVoip::startVOIP() {
  OMBRIX_CHECK_THREAD(networkThread_);
  mulaw::init();
  platform::AudioSystem& audio = platform::AudioSystem::shared();
  audio.setCategory(platform::AudioSessionCategory::PlayAndRecord);
  // The audio callbacks share ownership of the stream and do not capture this, so a late callback
  // needs nothing from the client.
  const std::shared_ptr<VoipStream> stream = stream_;
  auto playback =
      audio.newOutputQueue([stream](platform::AudioQueue& queue, platform::AudioBuffer& buffer) {
        buffer.byteSize = stream->playbackCallback(buffer.data.data());
        queue.enqueueBuffer(&buffer);
      });
  auto record =
      audio.newInputQueue([stream](platform::AudioQueue& queue, platform::AudioBuffer& buffer) {
        stream->recordingCallback(buffer.data.data(), buffer.byteSize);
        queue.enqueueBuffer(&buffer);
      });
  playback->setVolume(voip_detail::kVolume);
  record->setVolume(voip_detail::kVolume);
  // Playback buffers are filled before the start, because the queue's callback only refills
  // buffers that have already been handed to it. Recording buffers go in empty and are queued
  // again after each read.
  for (int i = 0; i < kAudioBuffers; ++i) {
    platform::AudioBuffer* buffer = playback->allocateBuffer(VoipStream::kBufferBytes);
    buffer->byteSize = stream->playbackCallback(buffer->data.data());
    playback->enqueueBuffer(buffer);
  }
  playback->start();
  for (int i = 0; i < kAudioBuffers; ++i)
    record->enqueueBuffer(record->allocateBuffer(VoipStream::kBufferBytes));
  record->start();
  audio.setActive(true);
  platform::MutexLock lock(mutex_);
  playbackQueue_ = std::move(playback);
  recordQueue_ = std::move(record);
}

// Until the connection is open the queue is left untouched, so the packets wait in the stream.
void OmbrixVoip::sendBufferedData() {
  OMBRIX_CHECK_THREAD(networkThread_);
  if (!con_ || conStatus_.load() != kVoipOpen) return;
  for (platform::Data& data : stream_->takeQueued()) {
    // The status is read again before each packet, since a callback during a send may change it.
    // Whatever remains of the batch already taken is then dropped.
    if (conStatus_.load() != kVoipOpen) break;
    con_->sendRawData(std::move(data));
  }
  if (con_) con_->sendDataInBuffer();
}

// The pointers are moved out under the lock and stopped outside it, so the mutex is not held while
// a queue stops. A second call finds both empty and returns without deactivating the audio session
// again.
void OmbrixVoip::stopAudio() {
  platform::AudioQueuePtr playback, record;
  {
    platform::MutexLock lock(mutex_);
    playback = std::move(playbackQueue_);
    record = std::move(recordQueue_);
  }
  if (!playback && !record) return;
  if (playback) playback->stop();
  if (record) record->stop();
  platform::AudioSystem::shared().setActive(false);
}

// Works from a copy of the target, which is still needed for the packet and the texts after
// target_ is reset.
void OmbrixVoip::stopVOIP() {
  OMBRIX_CHECK_THREAD(networkThread_);
  const Target call = target();
  // A friend is addressed by user id, others by name. With no call, imId is -2 and neither branch
  // sends anything.
  if (call.imId == kVoipFriendKind && call.userId != 0)
    ombrixClient().send(voipPacket(kVoipFriendKind, Value(call.userId), kVoipEnd));
  else if (call.imId >= 0 && !call.username.empty())
    ombrixClient().send(voipPacket(call.imId, Value(call.username), kVoipEnd));
  // A call whose connection could not be created leaves no line in the conversation. The posted
  // task holds values only, not this, so it can run after the client is gone.
  if (con_) {
    const Value caller = call.imId == kVoipFriendKind ? Value(call.userId) : Value(call.username);
    const String text = platform::format(PLS(u"Call with %@ ended"), call.username);
    const int32_t kind = call.imId;
    platform::postToMainThread([kind, caller, text] {
      std::shared_ptr<IMController> im = OmbrixVoip::messenger();
      if (!im) return;
      if (IMChatPtr chat = im->getchat(kind, caller)) {
        chat->addSystemMessage(text);
        chat->clearCallingStatus();
      }
    });
  }
  closeConnection();
  shouldStop_.store(false);
  startNewConnection_.store(false);
  if (std::shared_ptr<VoipView> dialog = voipView()) {
    dialog->stopTiming();
    if (!call.username.empty())
      dialog->setContent(platform::format(PLS(u"Call with %@ ended"), call.username));
    dialog->setButtonTitle(PLS(u"Close"));
    dialog->refresh();
  }
  {
    // Emptying the server name is what lets handleVoip accept invitations again.
    platform::MutexLock lock(mutex_);
    target_ = Target();
  }
  stopAudio();
  stream_->stopCall();
  conStatus_.store(kVoipClosed);
}

void OmbrixVoip::connectionDidOpen(TCPConnection&) {
  OMBRIX_CHECK_THREAD(networkThread_);
  setDialogContent(u"Talking with %@");
  if (std::shared_ptr<VoipView> dialog = voipView()) dialog->startTiming();
  conStatus_.store(kVoipOpen);
  // The hello is queued before voice is allowed, so no recorded audio can get ahead of it. It is
  // written by a later sendBufferedData, which needs the open status set above.
  stream_->sendData(VoipStream::hello(ombrixClient().sessionKey(), target().channel));
  stream_->setReadyToSendVoice(true);
}

void OmbrixVoip::connectionDidFailOpening(TCPConnection&) {
  OMBRIX_CHECK_THREAD(networkThread_);
  callFailed();
}

// Shared by a connection that could not be created and one that failed to open. In the second case
// con_ is still held, so stopVOIP also posts the "ended" line.
void OmbrixVoip::callFailed() {
  conStatus_.store(kVoipFailedOpening);
  setDialogContent(u"Failed to call %@");
  if (std::shared_ptr<VoipView> dialog = voipView()) dialog->stopTiming();
  stream_->setReadyToSendVoice(false);
  // Nothing more will come of this call: end it on the next slice, so the partner hears and
  // a new invitation is not refused as "in a call".
  shouldStop_.store(true);
}

// Leaves con_ set: stopVOIP tests it to decide on the chat line and then releases it.
void OmbrixVoip::connectionDidClose(TCPConnection&) {
  OMBRIX_CHECK_THREAD(networkThread_);
  conStatus_.store(kVoipClosed);
  setDialogContent(u"Call with %@ ended");
  if (std::shared_ptr<VoipView> dialog = voipView()) {
    dialog->stopTiming();
    dialog->setButtonTitle(PLS(u"Close"));
  }
  stream_->setReadyToSendVoice(false);
  // The voice server went away mid-call: end the call on the next slice (audio stopped, the
  // partner told), rather than keep a call that can carry nothing.
  shouldStop_.store(true);
}

void OmbrixVoip::connectionDidReceiveRawData(TCPConnection&, const uint8_t* bytes, size_t length) {
  OMBRIX_CHECK_THREAD(networkThread_);
  stream_->received(bytes, length);
}

}  // namespace ombrix
