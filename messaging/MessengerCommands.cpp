// The messenger's commands: the frame every command runs in, the dispatch table, and the
// commands of the contact list, presence, status lines and friends' options.
#include <algorithm>
#include <array>
#include <type_traits>

#include "core/ArrayCategories.h"
#include "core/LocalizedStrings.h"
#include "messaging/IMChatController.h"
#include "messaging/IMCommands.h"
#include "messaging/MessengerCommands.h"
#include "messaging/StatusLineRequests.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

using platform::String;
using platform::Value;

// Turns a server packet into changes of the contacts, rooms, accounts and chats that the commands
// share by reference. run() checks the thread and the packet's shape and takes the contact list's
// lock; runCommand() looks element 0 up in kIMCommands, and the entry's handler wraps the packet
// in a reader and calls the member that does the work. A bool travels back to tell the caller
// whether to refresh the list. Contact batches take a longer way: updatesAppend() only stores
// them, and contactList() applies them later together with its own.
MessengerCommands::MessengerCommands(ContactBook& contacts, IMAccounts& accounts,
                                     RoomsAndGroups& rooms, IMChatController& chat,
                                     StatusLineRequests& miniblogRequests,
                                     MessengerCommandsHost& host)
    : contacts_(contacts),
      accounts_(accounts),
      rooms_(rooms),
      chat_(chat),
      miniblogRequests_(miniblogRequests),
      host_(host),
      lastChatRoomAnswer_(platform::RunLoop::main().clock().monotonic()) {}

bool MessengerCommands::run(const Value& packet) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A reader takes anything but an array for an empty one; here it is as malformed as a
  // packet whose elements are of the wrong kinds.
  if (!packet.isArray()) throw PacketFormatError(platform::format(u"not an array: %@", packet));
  // The lock is scoped, so it is also released when a command throws PacketFormatError through
  // this frame.
  platform::RecursiveMutexLock lock(contacts_.mutex());
  // An empty array has no element 0, so its number reads as kNSNotFound and is looked up like
  // another number.
  return runCommand(PacketReader(packet).checkedIntAt(0, kNSNotFound), packet);
}

// Each member gets its own instantiation with one common signature, so the table can hold plain
// function pointers whether the member returns bool or nothing.
template <auto Work>
bool MessengerCommands::handle(MessengerCommands& commands, const Value& packet) {
  commands.contacts_.mutex().assertHeld();  // runCommand holds it
  const PacketReader reader(packet);
  // A member returning nothing counts as having known its target, so IMRefresh::UnlessUnknown has
  // meaning only for members that return bool. The type is compared exactly: a member returning
  // int would run, but its answer would be dropped.
  if constexpr (std::is_same_v<decltype((commands.*Work)(reader)), bool>) {
    return (commands.*Work)(reader);
  } else {
    (commands.*Work)(reader);
    return true;
  }
}

// The entries marked UnlessUnknown are the ones whose members return bool; keep the two in step
// when adding a command. More entries than kIMCommandCount do not compile, but fewer do, and would
// leave default-filled entries at the end. Two numbers may share a member, as chatGroupsAdded
// does.
const std::array<IMCommandEntry, kIMCommandCount> MessengerCommands::kIMCommands = {{
    {ServerCmd::kCmdContactIds, "kCmdContactIds", &handle<&MessengerCommands::contactIds>,
     IMRefresh::Always},
    {ServerCmd::kCmdContactList, "kCmdContactList", &handle<&MessengerCommands::contactList>,
     IMRefresh::Always},
    {ServerCmd::kCmdMessageIn, "kCmdMessageIn", &handle<&MessengerCommands::messageIn>,
     IMRefresh::Always},
    {ServerCmd::kCmdImAccountStatus, "kCmdImAccountStatus",
     &handle<&MessengerCommands::imAccountStatus>, IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdImContactInfo, "kCmdImContactInfo", &handle<&MessengerCommands::imContactInfo>,
     IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdUpdatesAppend, "kCmdUpdatesAppend", &handle<&MessengerCommands::updatesAppend>,
     IMRefresh::Never},
    {ServerCmd::kCmdImMessage, "kCmdImMessage", &handle<&MessengerCommands::imMessage>,
     IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdFileSent, "kCmdFileSent", &handle<&MessengerCommands::fileSent>,
     IMRefresh::Never},
    {ServerCmd::kCmdFriendLogin, "kCmdFriendLogin", &handle<&MessengerCommands::friendLogin>,
     IMRefresh::Always},
    {ServerCmd::kCmdFriendLogoff, "kCmdFriendLogoff", &handle<&MessengerCommands::friendLogoff>,
     IMRefresh::Always},
    {ServerCmd::kCmdMiniblogChanged, "kCmdMiniblogChanged",
     &handle<&MessengerCommands::miniblogChanged>, IMRefresh::Always},
    {ServerCmd::kCmdMiniblogList, "kCmdMiniblogList", &handle<&MessengerCommands::miniblogList>,
     IMRefresh::Always},
    {ServerCmd::kCmdChatRoomUserInOut, "kCmdChatRoomUserInOut",
     &handle<&MessengerCommands::chatRoomUserInOut>, IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdChatRoomMessageIn, "kCmdChatRoomMessageIn",
     &handle<&MessengerCommands::chatRoomMessageIn>, IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdChatRoomJoined, "kCmdChatRoomJoined",
     &handle<&MessengerCommands::chatRoomJoined>, IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdFriendIdle, "kCmdFriendIdle", &handle<&MessengerCommands::friendIdle>,
     IMRefresh::Always},
    {ServerCmd::kCmdFriendOnline, "kCmdFriendOnline", &handle<&MessengerCommands::friendOnline>,
     IMRefresh::Always},
    {ServerCmd::kCmdChatRoomClosed, "kCmdChatRoomClosed",
     &handle<&MessengerCommands::chatRoomClosed>, IMRefresh::Always},
    {ServerCmd::kCmdPrivateChatIn, "kCmdPrivateChatIn", &handle<&MessengerCommands::privateChatIn>,
     IMRefresh::Never},
    {ServerCmd::kCmdChatRoomKickResult, "kCmdChatRoomKickResult",
     &handle<&MessengerCommands::chatRoomKickResult>, IMRefresh::Always},
    {ServerCmd::kCmdFriendNotice, "kCmdFriendNotice", &handle<&MessengerCommands::friendNotice>,
     IMRefresh::Always},
    {ServerCmd::kCmdChatRoomKickedOut, "kCmdChatRoomKickedOut",
     &handle<&MessengerCommands::chatRoomKickedOut>, IMRefresh::Never},
    {ServerCmd::kCmdFriendBusy, "kCmdFriendBusy", &handle<&MessengerCommands::friendBusy>,
     IMRefresh::Always},
    {ServerCmd::kCmdMiniblogReply, "kCmdMiniblogReply", &handle<&MessengerCommands::miniblogReply>,
     IMRefresh::Always},
    {ServerCmd::kCmdChatRoomList, "kCmdChatRoomList", &handle<&MessengerCommands::chatRoomList>,
     IMRefresh::Always},
    {ServerCmd::kCmdChatRoomOccupancy, "kCmdChatRoomOccupancy",
     &handle<&MessengerCommands::chatRoomOccupancy>, IMRefresh::Always},
    {ServerCmd::kCmdChatRoomRule, "kCmdChatRoomRule", &handle<&MessengerCommands::chatRoomRule>,
     IMRefresh::Never},
    {ServerCmd::kCmdChatGroupList, "kCmdChatGroupList",
     &handle<&MessengerCommands::chatGroupsAdded>, IMRefresh::Always},
    {ServerCmd::kCmdChatGroupLeaveFailed, "kCmdChatGroupLeaveFailed",
     &handle<&MessengerCommands::chatGroupLeaveFailed>, IMRefresh::Never},
    {ServerCmd::kCmdChatGroupDisbanded, "kCmdChatGroupDisbanded",
     &handle<&MessengerCommands::chatGroupDisbanded>, IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdChatGroupMessageIn, "kCmdChatGroupMessageIn",
     &handle<&MessengerCommands::chatGroupMessageIn>, IMRefresh::Never},
    {ServerCmd::kCmdChatGroupUpdated, "kCmdChatGroupUpdated",
     &handle<&MessengerCommands::chatGroupUpdated>, IMRefresh::Never},
    {ServerCmd::kCmdChatGroupAdded, "kCmdChatGroupAdded",
     &handle<&MessengerCommands::chatGroupsAdded>, IMRefresh::Always},
    {ServerCmd::kCmdChatGroupRemovedFrom, "kCmdChatGroupRemovedFrom",
     &handle<&MessengerCommands::chatGroupRemovedFrom>, IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdChatGroupNotice, "kCmdChatGroupNotice",
     &handle<&MessengerCommands::chatGroupNotice>, IMRefresh::Never},
    {ServerCmd::kCmdUserOptions, "kCmdUserOptions", &handle<&MessengerCommands::userOptions>,
     IMRefresh::Always},
}};

bool MessengerCommands::runCommand(int32_t cmd, const Value& packet) {
  for (const IMCommandEntry& entry : kIMCommands) {
    // The first entry with the number wins, so a second entry with the same number would never
    // run.
    if (entry.cmd != cmd) continue;
    const bool known = entry.handler(*this, packet);
    // For IMRefresh::Never the member's answer is ignored and the result is false.
    return entry.refresh == IMRefresh::Always ||
           (entry.refresh == IMRefresh::UnlessUnknown && known);
  }
  return false;  // numbers outside the table do nothing
}

// Stores the batch without looking inside it. Its triples are first read by applyBatch() when the
// next contactList() runs, so a malformed batch does not fail here.
void MessengerCommands::updatesAppend(const PacketReader& packet) {
  contacts_.appendUpdate(packet.required(1));
}

// The text is element 3, and element 2 is not read. An age of 0 dates the status line to this
// moment.
void MessengerCommands::miniblogChanged(const PacketReader& packet) {
  updateMiniblog(packet.checkedIntAt(1, kNSNotFound), packet.requiredString(3), 0);
}

void MessengerCommands::friendIdle(const PacketReader& packet) {
  friendPresence(packet, kPresenceIdle, false);
}

void MessengerCommands::friendOnline(const PacketReader& packet) {
  friendPresence(packet, kPresenceOnline, false);
}

void MessengerCommands::friendBusy(const PacketReader& packet) {
  friendPresence(packet, kPresenceBusy, true);
}

// [1, contact id, user id, ...]: the server settles the ids of contacts.
void MessengerCommands::contactIds(const PacketReader& packet) {
  const int32_t count = packet.count();
  // i stands on the user id and i - 1 on the contact id, so the loop also enters for a last
  // contact id that has no partner. With [1, 7, 50, 8] the count is 4: i = 2 handles the pair 7
  // and 50, then i = 4 reads 8 and throws, while the first pair stays applied.
  for (int32_t i = 2; count > i - 1; i += 2) {
    const int32_t contactId = packet.checkedIntAt(i - 1, kNSNotFound);
    // Without this check the absent user id would read as kNSNotFound and be stored in the card as
    // if it were real.
    if (i >= count) throw PacketFormatError(u"a contact id without its user id");
    const int32_t userId = packet.checkedIntAt(i, kNSNotFound);
    if (vCardPtr card = contacts_.getcontactid(contactId)) {
      card->setState(kPresenceOffline);
      // A card already listed takes the user id even when it is 0, unlike the waiting card below,
      // which then keeps the one it has.
      card->setUserid(userId);
      contacts_.resort(card);  // a user id of 1 or more moves it to the friends
    } else if (vCardPtr waiting = contacts_.takeWaiting()) {
      // Each new contact the server numbers takes the oldest card sent with 17.
      waiting->setContactid(contactId);
      if (userId != 0) waiting->setUserid(userId);
      // The ids are set before the insert, since the user id decides where the card belongs. When
      // no card is waiting, the pair is dropped.
      contacts_.insert(waiting);
    }
  }
}

// A batch: triples (contact id, user id, field map).
void MessengerCommands::applyBatch(const Value& batchValue) {
  // Anything but an array applies nothing, as a batch that fails at once.
  const PacketReader batch(batchValue);
  // The field map is read before a card is touched, so a cut-off triple changes nothing. With 4
  // elements, j = 0 applies the first triple; at j = 3 the user id reads as kNSNotFound and the
  // missing map throws.
  for (int32_t j = 0; batch.count() > j; j += 3) {
    const int32_t contactId = batch.checkedIntAt(j, kNSNotFound);
    const int32_t userId = batch.checkedIntAt(j + 1, kNSNotFound);
    const platform::Dictionary& fields = batch.requiredDictionary(j + 2);
    if (vCardPtr card = contacts_.getcontactid(contactId)) {
      // The card leaves the book while its fields change and is then filed again; the local
      // pointer keeps it alive in between.
      contacts_.remove(card);
      card->setUi(fields);
      // A user id of 0 means that the batch names none, and the card keeps its own.
      if (userId != 0) card->setUserid(userId);
      contacts_.insert(card);
    } else {
      auto made = std::make_shared<vCard>();
      made->setContactid(contactId);
      made->setUi(fields);
      if (userId != 0) made->setUserid(userId);
      contacts_.insert(made);
    }
  }
}

// [2, revision, deleted contact ids, batch]: the batches waiting in _updates, then this one.
void MessengerCommands::contactList(const PacketReader& packet) {
  const PacketReader deleted = packet.requiredRecord(2);
  // Deletions come before the batches, so a contact both deleted here and named in a batch ends up
  // listed, as a newly made card. Ids not in the list are passed over.
  for (int32_t i = 0; i < deleted.count(); ++i)
    if (vCardPtr card = contacts_.getcontactid(deleted.checkedIntAt(i, kNSNotFound)))
      contacts_.remove(card);
  contacts_.setRev(packet.checkedIntAt(1, kNSNotFound));
  contacts_.appendUpdate(packet.required(3));
  for (const Value& batch : contacts_.updates()) {
    try {
      applyBatch(batch);
    } catch (...) {
      // A batch that fails, whatever the reason (a malformed triple, memory), is dropped from
      // where it went wrong; the others still apply, and the list is cleared and saved.
    }
  }
  // Cleared before saving, so that the batches just applied are no longer waiting when the host
  // writes the file.
  contacts_.clearUpdates();
  host_.saveContactStorage();
}

void MessengerCommands::friendLogin(const PacketReader& packet) {
  for (int32_t i = 1; i < packet.count(); ++i) {
    vCardPtr card = contacts_.getuserid(packet.checkedIntAt(i, kNSNotFound));
    if (!card) continue;
    // online() is a counter, not a flag. From 0, a first login gives 1, turns the card online and
    // shows the tip; a second gives 2 and stays silent because the state is already online. If a
    // logoff came first and left -1, this login gives 0 and the card stays as it is.
    card->setOnline(card->online() + 1);
    if (card->online() <= 0 || card->state() == kPresenceOnline) continue;
    card->setState(kPresenceOnline);
    contacts_.resort(card);
    if (IMChat* chat = card->chat()) {
      chat_.updateChatWithCard(*card);
      chat->addSystemMessage(platform::format(PLS(u"userOnlineTip"), card->getname()));
    }
  }
}

void MessengerCommands::friendLogoff(const PacketReader& packet) {
  for (int32_t i = 1; i < packet.count(); ++i) {
    vCardPtr card = contacts_.getuserid(packet.checkedIntAt(i, kNSNotFound));
    if (!card) continue;
    // Only the step that lands exactly on 0 takes the friend offline: from 2 to 1 the friend is
    // still signed in elsewhere in the count, and from 0 to -1 nothing more is shown.
    card->setOnline(card->online() - 1);
    if (card->online() != 0) continue;
    card->setState(kPresenceOffline);
    contacts_.resort(card);
    if (IMChat* chat = card->chat()) {
      chat_.updateChatWithCard(*card);
      const char16_t* key = card->supportOfflineMessage() ? u"userLogoffTip2" : u"userLogoffTip";
      chat->addSystemMessage(platform::format(PLS(key), card->getname()));
    }
  }
}

// Sets the state alone: the online() counter is not touched and no system message is written, so
// coming back from idle is silent, unlike friendLogin(). Of the three callers only friendBusy()
// asks for the re-sort.
void MessengerCommands::friendPresence(const PacketReader& packet, int32_t state, bool resort) {
  for (int32_t i = 1; i < packet.count(); ++i) {
    vCardPtr card = contacts_.getuserid(packet.checkedIntAt(i, kNSNotFound));
    if (!card) continue;
    card->setState(state);
    if (resort) contacts_.resort(card);
  }
}

// [16, quadruples (user id, not read, text, age in seconds)].
void MessengerCommands::miniblogList(const PacketReader& packet) {
  const PacketReader list = packet.requiredRecord(1);
  // An incomplete last quadruple is not skipped. With 5 elements, j = 0 is applied, then j = 4
  // looks for a text at 6 and throws.
  for (int32_t j = 0; list.count() > j; j += 4)
    updateMiniblog(list.checkedIntAt(j, kNSNotFound), list.requiredString(j + 2),
                   list.checkedIntAt(j + 3, kNSNotFound));
}

// [80, triples (user id, text, age in seconds)]: the answer to a request 70.
void MessengerCommands::miniblogReply(const PacketReader& packet) {
  const PacketReader list = packet.requiredRecord(1);
  // Whole division leaves out an incomplete tail: 7 elements give 2 triples and the seventh is
  // ignored.
  const int32_t triples = list.count() / 3;
  for (int32_t k = 0; k < triples; ++k)
    updateMiniblog(list.checkedIntAt(3 * k, kNSNotFound), list.requiredString(3 * k + 1),
                   list.checkedIntAt(3 * k + 2, kNSNotFound));
  // Reached for an empty list too, so an answer without status lines still counts as one. A
  // malformed triple throws before it.
  miniblogRequests_.answered();
}

// [403, option key, user id, value, ...].
void MessengerCommands::userOptions(const PacketReader& packet) {
  const int32_t key = packet.checkedIntAt(1, kNSNotFound);
  for (int32_t i = 2; i < packet.count(); i += 2) {
    const int32_t userId = packet.checkedIntAt(i, kNSNotFound);
    // Read before the user is looked up, so a user id without its value throws even when that user
    // is not listed. The one key applies to each pair in the packet.
    const Value& value = packet.required(i + 1);
    if (vCardPtr card = contacts_.getuserid(userId)) card->setOption(key, value);
  }
}

void MessengerCommands::updateMiniblog(int32_t userId, const String& content, int32_t timeDelta) {
  vCardPtr card = contacts_.getuserid(userId);
  if (!card) return;
  card->setMiniblog(content);
  card->setMiniblogTime(platform::RunLoop::main().clock().now() - timeDelta);
}

}  // namespace ombrix
