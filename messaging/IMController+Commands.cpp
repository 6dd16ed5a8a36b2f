// The messenger's command handler: the frame every command runs in, and the commands of the
// contact list, presence, status lines and friends' options.
#include <algorithm>
#include <array>
#include <type_traits>

#include "core/LocalizedStrings.h"
#include "core/Tracer.h"
#include "messaging/IMCommands.h"
#include "messaging/IMController.h"
#include "messaging/IMPacketReading.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

using platform::String;
using platform::Value;

using impacket::arrayAt;
using impacket::dictionaryAt;
using impacket::intAt;
using impacket::objectAt;
using impacket::stringAt;

// Runs one packet from its command number, element 0, to the table reload. The reload is decided
// under the contacts lock but done after it, so one packet causes at most one reload here, however
// many cards it changed.
void IMController::handleServerResponseInternal(const Value& packet) {
  OMBRIX_CHECK_MAIN_THREAD();
  try {
    bool refresh = false;
    {
      // The mutex is recursive, so a handler may take it again on this thread. The inner block
      // ends the lock before safeReload is called.
      platform::RecursiveMutexLock lock(contacts_.mutex());
      refresh = runCommand(intAt(packet, 0), packet);
    }
    if (refresh) safeReload();
  } catch (const platform::Exception& e) {
    // A platform::Exception abandons the rest of the command and its reload, but changes already
    // made stay. Exceptions of other types pass through.
    Tracer::sharedTracer().output(__FILE__, __LINE__, "handleServerResponseInternal", kTraceWarn,
                                  u"IMControlle exception %@ %@, %@", e.name(), e.reason(), packet);
  }
}

// Turns a member function into the plain function pointer the table stores. Handlers may return
// bool, where false means the packet named something unknown, or void, which counts as known.
template <auto Work>
bool IMController::handle(IMController& messenger, const Value& packet) {
  messenger.contacts_.mutex().assertHeld();  // runCommand holds it
  // Has to be decided at compile time: a void call could not be returned from a bool function, and
  // if constexpr discards the branch that does not fit.
  if constexpr (std::is_same_v<decltype((messenger.*Work)(packet)), bool>) {
    return (messenger.*Work)(packet);
  } else {
    (messenger.*Work)(packet);
    return true;
  }
}

// Maps each command number to its log name, handler and reload rule. A new row also needs a larger
// kIMCommandCount: too many rows do not compile, while too few leave entries at the end without a
// handler. UnlessUnknown has an effect only for handlers that return bool, since handle reports
// void ones as known.
const std::array<IMCommandEntry, kIMCommandCount> IMController::kIMCommands = {{
    {ServerCmd::kCmdContactIds, "kCmdContactIds", &handle<&IMController::contactIds>,
     IMRefresh::Always},
    {ServerCmd::kCmdContactList, "kCmdContactList", &handle<&IMController::contactList>,
     IMRefresh::Always},
    {ServerCmd::kCmdMessageIn, "kCmdMessageIn", &handle<&IMController::messageIn>,
     IMRefresh::Always},
    {ServerCmd::kCmdImAccountStatus, "kCmdImAccountStatus", &handle<&IMController::imAccountStatus>,
     IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdImContactInfo, "kCmdImContactInfo", &handle<&IMController::imContactInfo>,
     IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdUpdatesAppend, "kCmdUpdatesAppend", &handle<&IMController::updatesAppend>,
     IMRefresh::Never},
    {ServerCmd::kCmdImMessage, "kCmdImMessage", &handle<&IMController::imMessage>,
     IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdFileSent, "kCmdFileSent", &handle<&IMController::fileSent>, IMRefresh::Never},
    {ServerCmd::kCmdFriendLogin, "kCmdFriendLogin", &handle<&IMController::friendLogin>,
     IMRefresh::Always},
    {ServerCmd::kCmdFriendLogoff, "kCmdFriendLogoff", &handle<&IMController::friendLogoff>,
     IMRefresh::Always},
    {ServerCmd::kCmdMiniblogChanged, "kCmdMiniblogChanged", &handle<&IMController::miniblogChanged>,
     IMRefresh::Always},
    {ServerCmd::kCmdMiniblogList, "kCmdMiniblogList", &handle<&IMController::miniblogList>,
     IMRefresh::Always},
    {ServerCmd::kCmdChatRoomUserInOut, "kCmdChatRoomUserInOut",
     &handle<&IMController::chatRoomUserInOut>, IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdChatRoomMessageIn, "kCmdChatRoomMessageIn",
     &handle<&IMController::chatRoomMessageIn>, IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdChatRoomJoined, "kCmdChatRoomJoined", &handle<&IMController::chatRoomJoined>,
     IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdFriendIdle, "kCmdFriendIdle", &handle<&IMController::friendIdle>,
     IMRefresh::Always},
    {ServerCmd::kCmdFriendOnline, "kCmdFriendOnline", &handle<&IMController::friendOnline>,
     IMRefresh::Always},
    {ServerCmd::kCmdChatRoomClosed, "kCmdChatRoomClosed", &handle<&IMController::chatRoomClosed>,
     IMRefresh::Always},
    {ServerCmd::kCmdPrivateChatIn, "kCmdPrivateChatIn", &handle<&IMController::privateChatIn>,
     IMRefresh::Never},
    {ServerCmd::kCmdChatRoomKickResult, "kCmdChatRoomKickResult",
     &handle<&IMController::chatRoomKickResult>, IMRefresh::Always},
    {ServerCmd::kCmdFriendNotice, "kCmdFriendNotice", &handle<&IMController::friendNotice>,
     IMRefresh::Always},
    {ServerCmd::kCmdChatRoomKickedOut, "kCmdChatRoomKickedOut",
     &handle<&IMController::chatRoomKickedOut>, IMRefresh::Never},
    {ServerCmd::kCmdFriendBusy, "kCmdFriendBusy", &handle<&IMController::friendBusy>,
     IMRefresh::Always},
    {ServerCmd::kCmdMiniblogReply, "kCmdMiniblogReply", &handle<&IMController::miniblogReply>,
     IMRefresh::Always},
    {ServerCmd::kCmdChatRoomList, "kCmdChatRoomList", &handle<&IMController::chatRoomList>,
     IMRefresh::Always},
    {ServerCmd::kCmdChatRoomOccupancy, "kCmdChatRoomOccupancy",
     &handle<&IMController::chatRoomOccupancy>, IMRefresh::Always},
    {ServerCmd::kCmdChatRoomRule, "kCmdChatRoomRule", &handle<&IMController::chatRoomRule>,
     IMRefresh::Never},
    {ServerCmd::kCmdChatGroupList, "kCmdChatGroupList", &handle<&IMController::chatGroupsAdded>,
     IMRefresh::Always},
    {ServerCmd::kCmdChatGroupLeaveFailed, "kCmdChatGroupLeaveFailed",
     &handle<&IMController::chatGroupLeaveFailed>, IMRefresh::Never},
    {ServerCmd::kCmdChatGroupDisbanded, "kCmdChatGroupDisbanded",
     &handle<&IMController::chatGroupDisbanded>, IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdChatGroupMessageIn, "kCmdChatGroupMessageIn",
     &handle<&IMController::chatGroupMessageIn>, IMRefresh::Never},
    {ServerCmd::kCmdChatGroupUpdated, "kCmdChatGroupUpdated",
     &handle<&IMController::chatGroupUpdated>, IMRefresh::Never},
    {ServerCmd::kCmdChatGroupAdded, "kCmdChatGroupAdded", &handle<&IMController::chatGroupsAdded>,
     IMRefresh::Always},
    {ServerCmd::kCmdChatGroupRemovedFrom, "kCmdChatGroupRemovedFrom",
     &handle<&IMController::chatGroupRemovedFrom>, IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdChatGroupNotice, "kCmdChatGroupNotice", &handle<&IMController::chatGroupNotice>,
     IMRefresh::Never},
    {ServerCmd::kCmdUserOptions, "kCmdUserOptions", &handle<&IMController::userOptions>,
     IMRefresh::Always},
}};

// The first row with the number wins. For example, a handler marked UnlessUnknown that returns
// false leads to no reload, while one marked Always reloads whatever it returns.
bool IMController::runCommand(int32_t cmd, const Value& packet) {
  for (const IMCommandEntry& entry : kIMCommands) {
    if (entry.cmd != cmd) continue;
    const bool known = entry.handler(*this, packet);
    return entry.refresh == IMRefresh::Always ||
           (entry.refresh == IMRefresh::UnlessUnknown && known);
  }
  return false;  // numbers outside the table do nothing
}

// Only stores the batch. Its cards change when the next contactList applies the waiting batches,
// which is why the table marks this command Never.
void IMController::updatesAppend(const Value& packet) {
  contacts_.appendUpdate(objectAt(packet, 1));
}

// The last argument is the age in seconds, as in miniblogList; 0 marks the text as new.
void IMController::miniblogChanged(const Value& packet) {
  updateMiniblog(intAt(packet, 1), stringAt(packet, 3), 0);
}

void IMController::friendIdle(const Value& packet) {
  friendPresence(packet, kPresenceIdle, false);
}

void IMController::friendOnline(const Value& packet) {
  friendPresence(packet, kPresenceOnline, false);
}

void IMController::friendBusy(const Value& packet) {
  friendPresence(packet, kPresenceBusy, true);
}

// [1, contact id, user id, ...]: the server settles the ids of contacts.
void IMController::contactIds(const Value& packet) {
  const size_t count = packet.count();
  // Here i stands on the user id and i - 1 on the contact id, and the loop also enters for a
  // contact id left without a partner. [1, 7, 70, 8] first applies 7 with 70, then raises at 8;
  // the first pair stays applied.
  for (size_t i = 2; count > i - 1; i += 2) {
    const int32_t contactId = intAt(packet, i - 1);
    if (i >= count)
      impacket::raise(platform::kNSRangeException, u"a contact id without its user id");
    const int32_t userId = intAt(packet, i);
    // A known card takes any user id, 0 included, and starts offline. If the id is unknown and no
    // card is waiting, the pair is ignored.
    if (vCardPtr card = getcontactid(contactId)) {
      card->setState(kPresenceOffline);
      card->setUserid(userId);
      resortVCard(card);  // a user id of 1 or more moves it to the friends
    } else if (vCardPtr waiting = contacts_.takeWaiting()) {
      // Each new contact the server numbers takes the oldest card sent with 17.
      waiting->setContactid(contactId);
      if (userId != 0) waiting->setUserid(userId);
      // Inserted after the ids are set, because a card's place in the list depends on its user id.
      insertContact(waiting);
    }
  }
}

// A batch: triples (contact id, user id, field map).
void IMController::applyBatch(const Value& batch) {
  const size_t count = impacket::elements(batch).size();
  for (size_t j = 0; count > j; j += 3) {
    // All three values are read before the card is touched, so a read that raises leaves the
    // existing card in the list unchanged. Unlike in miniblogReply, an incomplete last triple is
    // still entered.
    const int32_t contactId = intAt(batch, j);
    const int32_t userId = intAt(batch, j + 1);
    const platform::Dictionary& fields = dictionaryAt(batch, j + 2);
    if (vCardPtr card = getcontactid(contactId)) {
      // Taken out before its fields change and put back afterwards, so that it is filed by the new
      // values. The object stays the same, which keeps pointers to it valid, and a user id of 0
      // leaves its current one in place.
      removeContact(card);
      card->setUi(fields);
      if (userId != 0) card->setUserid(userId);
      insertContact(card);
    } else {
      auto made = std::make_shared<vCard>();
      made->setContactid(contactId);
      made->setUi(fields);
      if (userId != 0) made->setUserid(userId);
      insertContact(made);
    }
  }
}

// [2, revision, deleted contact ids, batch]: the batches waiting in _updates, then this one.
void IMController::contactList(const Value& packet) {
  // Deletions come before the batches, so a contact that is both deleted and listed again ends up
  // as a new card.
  const Value& deleted = arrayAt(packet, 2);
  for (size_t i = 0; i < deleted.count(); ++i)
    if (vCardPtr card = getcontactid(intAt(deleted, i))) removeContact(card);
  contacts_.setRev(intAt(packet, 1));
  // Added at the end, so this packet has the last word: if contact 5 is also in a waiting batch,
  // it finishes with the fields given here.
  contacts_.appendUpdate(objectAt(packet, 3));
  for (const Value& batch : contacts_.updates()) {
    try {
      applyBatch(batch);
    } catch (const platform::Exception&) {
      // A bad batch is dropped from where it went wrong; the others still apply.
    }
  }
  // Cleared only once the loop over this same list has ended. Failed batches go too, so they are
  // not tried again with the next packet.
  contacts_.clearUpdates();
  saveContactStorage();
}

void IMController::friendLogin(const Value& packet) {
  // Element 0 is the command number, so the user ids start at 1.
  for (size_t i = 1; i < packet.count(); ++i) {
    vCardPtr card = getuserid(intAt(packet, i));
    if (!card) continue;
    // Counts sign-ins, since a friend can be signed in more than once. Going from 0 to 1 sets the
    // state and announces it; from 1 to 2 does nothing if the friend is already shown online, but
    // brings an idle or busy one back to online.
    card->setOnline(card->online() + 1);
    if (card->online() <= 0 || card->state() == kPresenceOnline) continue;
    card->setState(kPresenceOnline);
    resortVCard(card);
    // The tip goes only into a chat that already exists; a login does not open one.
    if (IMChat* chat = card->chat()) {
      chatController_->updateChatWithCard(*card);
      chat->addSystemMessage(platform::format(PLS(u"userOnlineTip"), card->getname()));
    }
  }
}

void IMController::friendLogoff(const Value& packet) {
  for (size_t i = 1; i < packet.count(); ++i) {
    vCardPtr card = getuserid(intAt(packet, i));
    if (!card) continue;
    card->setOnline(card->online() - 1);
    // Only the last sign-out counts: from 2 to 1 the friend keeps the current state, from 1 to 0
    // goes offline. A logoff that arrives early takes the count to -1; the matching login then
    // returns it to 0 and is skipped by the test in friendLogin.
    if (card->online() != 0) continue;
    card->setState(kPresenceOffline);
    resortVCard(card);
    if (IMChat* chat = card->chat()) {
      chatController_->updateChatWithCard(*card);
      // The wording depends on whether this friend can still receive messages while offline.
      const char16_t* key = card->supportOfflineMessage() ? u"userLogoffTip2" : u"userLogoffTip";
      chat->addSystemMessage(platform::format(PLS(key), card->getname()));
    }
  }
}

// Changes the state but not the count of sign-ins, so later logoffs still add up. With resort
// false, as for idle and online, the card keeps its place in the list.
void IMController::friendPresence(const Value& packet, int32_t state, bool resort) {
  for (size_t i = 1; i < packet.count(); ++i) {
    vCardPtr card = getuserid(intAt(packet, i));
    if (!card) continue;
    card->setState(state);
    if (resort) resortVCard(card);
  }
}

// [16, quadruples (user id, not read, text, age in seconds)].
void IMController::miniblogList(const Value& packet) {
  const Value& list = arrayAt(packet, 1);
  for (size_t j = 0; list.count() > j; j += 4)
    updateMiniblog(intAt(list, j), stringAt(list, j + 2), intAt(list, j + 3));
}

// [80, triples (user id, text, age in seconds)]: the answer to a request 70.
void IMController::miniblogReply(const Value& packet) {
  const Value& list = arrayAt(packet, 1);
  // Integer division drops an incomplete last triple: 8 elements give 2 triples, and the last two
  // elements are ignored.
  const size_t triples = list.count() / 3;
  for (size_t k = 0; k < triples; ++k)
    updateMiniblog(intAt(list, 3 * k), stringAt(list, 3 * k + 1), intAt(list, 3 * k + 2));
  // Reached for an empty list as well, so an answer without any texts still counts as an answer.
  miniblogRequests_.answered();
}

// [403, option key, user id, value, ...].
void IMController::userOptions(const Value& packet) {
  const int32_t key = intAt(packet, 1);
  // One key applies to the whole packet, and the pairs start at index 2: [403, key, 7, a, 9, b]
  // gives user 7 the value a and user 9 the value b. Users without a card are skipped.
  for (size_t i = 2; i < packet.count(); i += 2) {
    const int32_t userId = intAt(packet, i);
    const Value& value = objectAt(packet, i + 1);
    if (vCardPtr card = getuserid(userId)) card->setOption(key, value);
  }
}

}  // namespace ombrix
