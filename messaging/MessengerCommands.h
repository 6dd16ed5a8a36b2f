#pragma once
// The server's commands to the messenger: the dispatch table and each command family's work
// over the holders it changes (the contact list, the other-network accounts, the rooms and
// groups, the chat window's conversations and the status-line requests). Every command runs
// under the contact list's recursive lock, in one frame, and reads its packet through a
// PacketReader: an integer left off the end reads as kNSNotFound, while an element of the
// wrong kind, a missing text, list or object, or a packet that is not an array raises
// PacketFormatError out of run(); what the command changed before that stays. What the
// commands need of the messenger itself is the narrow MessengerCommandsHost.
//
// Threads: main thread (the messenger hands every command there).
#include <array>
#include <cstdint>
#include <memory>

#include "core/PacketReader.h"
#include "messaging/ContactBook.h"
#include "messaging/IMCommands.h"
#include "platform/foundation/String.h"
#include "platform/foundation/ThreadAnnotations.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class IMAccounts;
class IMChatController;
class PSimpleAlertView;
class RoomsAndGroups;
class StatusLineRequests;

// What the commands ask of the messenger: its warning, and the contact list's file. The
// messenger implements it and outlives its commands. Main thread.
class MessengerCommandsHost {
 public:
  virtual ~MessengerCommandsHost() = default;
  // A warning without buttons in the messenger's view (a refused sign-in, a failed leave).
  virtual std::shared_ptr<PSimpleAlertView> showWarning(const platform::String& text) = 0;
  // Writes the contact list's file (nothing once logged out).
  virtual void saveContactStorage() = 0;
};

class MessengerCommands {
 public:
  // An IM contact's status text is laid out in the theme's font 2 within this width.
  static constexpr int32_t kStatusFontId = 2;
  static constexpr float kStatusWidth = 200.0f;
  static constexpr float kStatusMaxHeight = 2147483648.0f;
  // Every command the routing table gives the messenger, in the router's order.
  static const std::array<IMCommandEntry, kIMCommandCount> kIMCommands;

  // The holders and the host outlive the commands.
  MessengerCommands(ContactBook& contacts, IMAccounts& accounts, RoomsAndGroups& rooms,
                    IMChatController& chat, StatusLineRequests& miniblogRequests,
                    MessengerCommandsHost& host);
  MessengerCommands(const MessengerCommands&) = delete;
  MessengerCommands& operator=(const MessengerCommands&) = delete;

  // Runs the packet's command (its element 0) under the contact list's lock; answers whether
  // the list is refreshed after it. Numbers outside the table do nothing.
  bool run(const platform::Value& packet);

  // A friend's status line, written `timeDelta` seconds ago; nothing for a user not listed.
  void updateMiniblog(int32_t userId, const platform::String& content, int32_t timeDelta);
  // Monotonic seconds of the last chat-room list or occupancy answer (from the commands'
  // making until the first).
  double lastChatRoomAnswer() const { return lastChatRoomAnswer_; }
  void setLastChatRoomAnswer(double time) { lastChatRoomAnswer_ = time; }

 private:
  // One command's work; answers whether the list is refreshed after it (the conditional
  // commands of the table refresh only when what they name is known).
  bool runCommand(int32_t cmd, const platform::Value& packet) REQUIRES(contacts_.mutex());
  // A table handler over a member that does the work (true when it answers nothing).
  template <auto Work>
  static bool handle(MessengerCommands& commands, const platform::Value& packet);

  // Contacts, presence, status lines and friends' options.
  void contactIds(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void contactList(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void applyBatch(const platform::Value& batch) REQUIRES(contacts_.mutex());
  void friendLogin(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void friendLogoff(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void friendPresence(const PacketReader& packet, int32_t state, bool resort)
      REQUIRES(contacts_.mutex());
  void friendIdle(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void friendOnline(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void friendBusy(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void updatesAppend(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void miniblogChanged(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void miniblogList(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void miniblogReply(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void userOptions(const PacketReader& packet) REQUIRES(contacts_.mutex());
  // Messages and other-network accounts.
  void messageIn(const PacketReader& packet) REQUIRES(contacts_.mutex());
  bool imMessage(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void fileSent(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void privateChatIn(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void friendNotice(const PacketReader& packet) REQUIRES(contacts_.mutex());
  bool imAccountStatus(const PacketReader& packet) REQUIRES(contacts_.mutex());
  bool imContactInfo(const PacketReader& packet) REQUIRES(contacts_.mutex());
  // Chat rooms.
  void chatRoomList(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void chatRoomOccupancy(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void chatRoomRule(const PacketReader& packet) REQUIRES(contacts_.mutex());
  bool chatRoomJoined(const PacketReader& packet) REQUIRES(contacts_.mutex());
  bool chatRoomUserInOut(const PacketReader& packet) REQUIRES(contacts_.mutex());
  bool chatRoomMessageIn(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void chatRoomKickResult(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void chatRoomKickedOut(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void chatRoomClosed(const PacketReader& packet) REQUIRES(contacts_.mutex());
  // Chat groups.
  void chatGroupsAdded(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void chatGroupUpdated(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void chatGroupMessageIn(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void chatGroupNotice(const PacketReader& packet) REQUIRES(contacts_.mutex());
  bool chatGroupGone(const PacketReader& packet, const char16_t* fallbackKey)
      REQUIRES(contacts_.mutex());
  bool chatGroupDisbanded(const PacketReader& packet) REQUIRES(contacts_.mutex());
  bool chatGroupRemovedFrom(const PacketReader& packet) REQUIRES(contacts_.mutex());
  void chatGroupLeaveFailed(const PacketReader& packet) REQUIRES(contacts_.mutex());

  ContactBook& contacts_;
  IMAccounts& accounts_;
  RoomsAndGroups& rooms_;
  IMChatController& chat_;
  StatusLineRequests& miniblogRequests_;
  MessengerCommandsHost& host_;
  double lastChatRoomAnswer_;
};

}  // namespace ombrix
