// The messenger's command handler: the frame every command runs in, and the commands of the
// contact list, presence, status lines and friends' options.
#include <algorithm>

#include "core/ArrayCategories.h"
#include "core/LocalizedStrings.h"
#include "core/Tracer.h"
#include "messaging/IMCommands.h"
#include "messaging/IMController.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

// Reading a packet's elements as the handler expects them. A missing integer reads as
// kNSNotFound; an element of the wrong kind, or a missing object, raises and ends the
// command in the frame.
[[noreturn]] void imRaise(const char16_t* name, const String& reason) {
  throw platform::Exception(name, reason);
}

const platform::Array& imElements(const Value& array) {
  if (!array.isArray())
    imRaise(platform::kNSInvalidArgumentException, platform::format(u"not an array: %@", array));
  return array.arrayValue();
}

int32_t imIntAt(const Value& array, size_t index) {
  const platform::Array& elements = imElements(array);
  if (index >= elements.size()) return kNSNotFound;
  const Value& element = elements[index];
  if (!element.isNumber())
    imRaise(
        platform::kNSInvalidArgumentException,
        platform::format(u"element %d is not a number: %@", static_cast<int32_t>(index), element));
  return element.intValue();
}

const Value& imObjectAt(const Value& array, size_t index) {
  const platform::Array& elements = imElements(array);
  if (index >= elements.size())
    imRaise(platform::kNSRangeException,
            platform::format(u"index %d beyond bounds [0 .. %d]", static_cast<int32_t>(index),
                             static_cast<int32_t>(elements.size()) - 1));
  return elements[index];
}

const Value& imArrayAt(const Value& array, size_t index) {
  const Value& element = imObjectAt(array, index);
  if (!element.isArray())
    imRaise(
        platform::kNSInvalidArgumentException,
        platform::format(u"element %d is not an array: %@", static_cast<int32_t>(index), element));
  return element;
}

const String& imStringAt(const Value& array, size_t index) {
  const Value& element = imObjectAt(array, index);
  if (!element.isString())
    imRaise(
        platform::kNSInvalidArgumentException,
        platform::format(u"element %d is not a string: %@", static_cast<int32_t>(index), element));
  return element.string();
}

const platform::Dictionary& imDictionaryAt(const Value& array, size_t index) {
  const Value& element = imObjectAt(array, index);
  if (!element.isDictionary())
    imRaise(platform::kNSInvalidArgumentException,
            platform::format(u"element %d is not a dictionary: %@", static_cast<int32_t>(index),
                             element));
  return element.dictionary();
}

}  // namespace

void IMController::handleServerResponseInternal(const Value& packet) {
  try {
    bool refresh = false;
    {
      platform::RecursiveMutexLock lock(allLock_);
      refresh = runCommand(imIntAt(packet, 0), packet);
    }
    if (refresh) safeReload();
  } catch (const platform::Exception& e) {
    Tracer::sharedTracer().output(__FILE__, __LINE__, "handleServerResponseInternal", kTraceWarn,
                                  u"IMControlle exception %@ %@, %@", e.name(), e.reason(), packet);
  }
}

bool IMController::runCommand(int32_t cmd, const Value& packet) {
  switch (cmd) {
    case ServerCmd::kCmdContactIds:
      contactIds(packet);
      return true;
    case ServerCmd::kCmdContactList:
      contactList(packet);
      return true;
    case ServerCmd::kCmdUpdatesAppend:
      updates_.push_back(imObjectAt(packet, 1));
      return false;
    case ServerCmd::kCmdFriendLogin:
      friendLogin(packet);
      return true;
    case ServerCmd::kCmdFriendLogoff:
      friendLogoff(packet);
      return true;
    case ServerCmd::kCmdMiniblogChanged:
      updateMiniblog(imIntAt(packet, 1), imStringAt(packet, 3), 0);
      return true;
    case ServerCmd::kCmdMiniblogList:
      miniblogList(packet);
      return true;
    case ServerCmd::kCmdFriendIdle:
      friendPresence(packet, kPresenceIdle, false);
      return true;
    case ServerCmd::kCmdFriendOnline:
      friendPresence(packet, kPresenceOnline, false);
      return true;
    case ServerCmd::kCmdFriendBusy:
      friendPresence(packet, kPresenceBusy, true);
      return true;
    case ServerCmd::kCmdMiniblogReply:
      miniblogReply(packet);
      return true;
    case ServerCmd::kCmdUserOptions:
      userOptions(packet);
      return true;
    default:
      // Messages, other-network accounts, chat rooms and chat groups have handlers of their
      // own to come; numbers outside the table do nothing.
      return false;
  }
}

// [1, contact id, user id, ...]: the server settles the ids of contacts.
void IMController::contactIds(const Value& packet) {
  const size_t count = packet.count();
  for (size_t i = 2; count > i - 1; i += 2) {
    const int32_t contactId = imIntAt(packet, i - 1);
    if (i >= count) imRaise(platform::kNSRangeException, u"a contact id without its user id");
    const int32_t userId = imIntAt(packet, i);
    if (vCardPtr card = getcontactid(contactId)) {
      card->setState(kPresenceOffline);
      card->setUserid(userId);
      resortVCard(card);  // a user id of 1 or more moves it to the friends
    } else if (!waitadd_.empty()) {
      // Each new contact the server numbers takes the oldest card sent with 17.
      vCardPtr waiting = waitadd_.front();
      waitadd_.erase(waitadd_.begin());
      waiting->setContactid(contactId);
      if (userId != 0) waiting->setUserid(userId);
      insertContact(waiting);
    }
  }
}

// A batch: triples (contact id, user id, field map).
void IMController::applyBatch(const Value& batch) {
  const size_t count = imElements(batch).size();
  for (size_t j = 0; count > j; j += 3) {
    const int32_t contactId = imIntAt(batch, j);
    const int32_t userId = imIntAt(batch, j + 1);
    const platform::Dictionary& fields = imDictionaryAt(batch, j + 2);
    if (vCardPtr card = getcontactid(contactId)) {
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
  const Value& deleted = imArrayAt(packet, 2);
  for (size_t i = 0; i < deleted.count(); ++i)
    if (vCardPtr card = getcontactid(imIntAt(deleted, i))) removeContact(card);
  rev_ = imIntAt(packet, 1);
  updates_.push_back(imObjectAt(packet, 3));
  for (const Value& batch : updates_) {
    try {
      applyBatch(batch);
    } catch (const platform::Exception&) {
      // A bad batch is dropped from where it went wrong; the others still apply.
    }
  }
  updates_.clear();
  saveContactStorage();
}

void IMController::friendLogin(const Value& packet) {
  for (size_t i = 1; i < packet.count(); ++i) {
    vCardPtr card = getuserid(imIntAt(packet, i));
    if (!card) continue;
    card->setOnline(card->online() + 1);
    if (card->online() <= 0 || card->state() == kPresenceOnline) continue;
    card->setState(kPresenceOnline);
    resortVCard(card);
    if (IMChat* chat = card->chat()) {
      chatController_->updateChatWithCard(*card);
      chat->addSystemMessage(platform::format(PLS(u"userOnlineTip"), card->getname()));
    }
  }
}

void IMController::friendLogoff(const Value& packet) {
  for (size_t i = 1; i < packet.count(); ++i) {
    vCardPtr card = getuserid(imIntAt(packet, i));
    if (!card) continue;
    card->setOnline(card->online() - 1);
    if (card->online() != 0) continue;
    card->setState(kPresenceOffline);
    resortVCard(card);
    if (IMChat* chat = card->chat()) {
      chatController_->updateChatWithCard(*card);
      const char16_t* key = card->supportOfflineMessage() ? u"userLogoffTip2" : u"userLogoffTip";
      chat->addSystemMessage(platform::format(PLS(key), card->getname()));
    }
  }
}

void IMController::friendPresence(const Value& packet, int32_t state, bool resort) {
  for (size_t i = 1; i < packet.count(); ++i) {
    vCardPtr card = getuserid(imIntAt(packet, i));
    if (!card) continue;
    card->setState(state);
    if (resort) resortVCard(card);
  }
}

// [16, quadruples (user id, not read, text, age in seconds)].
void IMController::miniblogList(const Value& packet) {
  const Value& list = imArrayAt(packet, 1);
  for (size_t j = 0; list.count() > j; j += 4)
    updateMiniblog(imIntAt(list, j), imStringAt(list, j + 2), imIntAt(list, j + 3));
}

// [80, triples (user id, text, age in seconds)]: the answer to a request 70.
void IMController::miniblogReply(const Value& packet) {
  const Value& list = imArrayAt(packet, 1);
  const size_t triples = list.count() / 3;
  for (size_t k = 0; k < triples; ++k)
    updateMiniblog(imIntAt(list, 3 * k), imStringAt(list, 3 * k + 1), imIntAt(list, 3 * k + 2));
  if (!miniblogRequestCounts_.empty()) {
    miniblogRequestCount_ -= miniblogRequestCounts_.front();
    miniblogRequestCounts_.pop_front();
  }
}

// [403, option key, user id, value, ...].
void IMController::userOptions(const Value& packet) {
  const int32_t key = imIntAt(packet, 1);
  for (size_t i = 2; i < packet.count(); i += 2) {
    const int32_t userId = imIntAt(packet, i);
    const Value& value = imObjectAt(packet, i + 1);
    if (vCardPtr card = getuserid(userId)) card->setOption(key, value);
  }
}

}  // namespace ombrix
