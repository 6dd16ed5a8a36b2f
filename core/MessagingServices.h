#pragma once
// What the client core needs of the messaging subsystem: the messenger, the avatar manager
// (both receive routed commands) and the voice-call client that the network thread pumps.
//
// The application (app/) installs the real objects before the launch, tests install fakes;
// every operation beyond handleServerResponse has a do-nothing default, and each interface
// grows with what the core comes to need of it. Threads: each operation says where it is
// called.
#include <cstdint>
#include <vector>

#include "core/CmdDelegate.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// ContactSyncKind: the address-book jobs of the messenger.
enum ContactSyncKind : int32_t {
  kContactSyncMerge = 1,
  kContactSyncImport = 2,
  kContactSyncExport = 3,
};

// The messenger controller: the IM commands, its storage files and its contact list.
class MessengerService : public OmbrixCmdDelegate {
 public:
  // Revision of the contact list, sent with every sign-in.
  virtual int32_t rev() const { return 0; }
  // The user ids of the friend list, in list order (command 403 after sign-in).
  virtual std::vector<int32_t> friendUserIds() const { return {}; }
  // Forgets every contact and conversation (a refused sign-in).
  virtual void resetAllData() {}
  // Reads and writes the messenger's own storage files.
  virtual void loadStorage() {}
  virtual void saveStorage() {}
  // Starts an address-book job, first asking the user when showAlert.
  virtual void syncContacts(ContactSyncKind /*kind*/, bool /*showAlert*/) {}
  // The chat with a member (imTargetId -1, caller a user id) or an IM contact (the IM
  // account's id, caller a user name), made when missing (main thread): the name of its
  // card, and a system message added to it.
  virtual platform::String chatUserName(int32_t /*imTargetId*/, const platform::Value& /*caller*/) {
    return {};
  }
  virtual void addSystemMessage(int32_t /*imTargetId*/, const platform::Value& /*caller*/,
                                const platform::String& /*text*/) {}
};

// The avatar manager: avatar commands.
class AvatarService : public OmbrixCmdDelegate {
 public:
  // Frees the memory cache (memory warning).
  virtual void freeCache() {}
  // Deletes the cached files (cache clearing).
  virtual void clearCache() {}
};

// The voice-call client (OmbrixVoip), pumped by the network thread every slice.
class VoiceClient {
 public:
  virtual ~VoiceClient() = default;
  // True when a new voice connection should be made now.
  virtual bool startNewConnection() { return false; }
  virtual void connect() {}
  virtual void startVOIP() {}
  // Connection states of conStatus().
  enum : int32_t { kConnectionClosed = 0, kConnectionOpen = 1 };
  virtual int32_t conStatus() const { return kConnectionClosed; }
  virtual void sendBufferedData() {}
  virtual bool shouldStop() { return false; }
  virtual void stopVOIP() {}
  virtual bool readyToSendVoice() const { return false; }
  virtual void sendData(const platform::Data& /*data*/) {}
  // The peer of an accepted call: its ImTargetId and name.
  virtual void setImId(int32_t /*imTargetId*/) {}
  virtual void setUsername(const platform::String& /*name*/) {}
  // The call signalling of command 10 (main thread).
  virtual void handleVoip(const platform::Value& /*packet*/) {}
};

// The alert of an incoming voice call (the platform's alert box that carries a value), made
// by the voice-call handler and handed to the application delegate, which answers the call
// when a button is pressed. Its carried data is [ImTargetId, caller's user id or user name].
class VoipCallAlert {
 public:
  virtual ~VoipCallAlert() = default;
  virtual platform::Value carryData() const = 0;
};

}  // namespace ombrix
