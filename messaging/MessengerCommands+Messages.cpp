// The messenger's commands that bring chat messages and notices into conversations, and
// those that keep the accounts on other IM networks up to date.
#include "core/LocalizedStrings.h"
#include "core/OmbrixClient.h"
#include "messaging/BasicCard.h"
#include "messaging/IMAccounts.h"
#include "messaging/IMChatController.h"
#include "messaging/IMCommands.h"
#include "messaging/IMPacketReading.h"
#include "messaging/MessengerCommands.h"
#include "messaging/RoomsAndGroups.h"
#include "platform/gfx/Font.h"
#include "uikit/OmbrixStyle.h"

namespace ombrix {

using impacket::arrayAt;
using impacket::intAt;
using impacket::objectAt;
using impacket::stringAt;
using platform::String;
using platform::Value;

namespace {

float statusHeightOf(const String& status) {
  const platform::FontPtr font =
      OmbrixStyle::sharedInstance().font(MessengerCommands::kStatusFontId);
  if (!font) return 0;
  return platform::sizeWithFont(
             status, *font,
             platform::Size{MessengerCommands::kStatusWidth, MessengerCommands::kStatusMaxHeight},
             platform::LineBreakMode::WordWrap)
      .height;
}

}  // namespace

// [3, sender, text]: a number is a friend's user id, anything else a phone number.
void MessengerCommands::messageIn(const Value& packet) {
  const Value& sender = objectAt(packet, 1);
  CardPtr card;
  if (sender.isNumber()) {
    card = contacts_.getuserid(intAt(packet, 1));
  } else {
    card = rooms_.getunknown(stringAt(packet, 1));
  }
  if (card) chat_.findChatWithCard(card)->addChatMessage(stringAt(packet, 2), card);
}

// [8, im_id, user name, text].
bool MessengerCommands::imMessage(const Value& packet) {
  imGroupPtr account = accounts_.findIMWithID(intAt(packet, 1));
  if (!account) return false;
  imCardPtr contact = account->getuser(stringAt(packet, 2));
  if (!contact) return false;
  chat_.findChatWithCard(contact)->addChatMessage(stringAt(packet, 3), contact);
  return true;
}

// [11, target kind, target, text, count]: a picture the user sent was delivered.
void MessengerCommands::fileSent(const Value& packet) {
  const int32_t targetId = intAt(packet, 1);
  CardPtr card;
  if (targetId == kImTargetFriend) {
    card = contacts_.getuserid(intAt(packet, 2));
  } else if (targetId == kImTargetChatGroup) {
    card = rooms_.findChatGroup(intAt(packet, 2));
  } else if (targetId >= 0) {
    if (imGroupPtr account = accounts_.findIMWithID(targetId))
      card = account->getuser(stringAt(packet, 2));
  }
  if (!card || !card->chat()) return;
  IMChat* chat = card->chat();
  const int32_t count = intAt(packet, 4);
  chat->addSystemMessage(count > 0 ? platform::format(PLS(u"sendFilecount"), count)
                                   : PLS(u"fileSent"));
  chat->addChatMessage(stringAt(packet, 3), nullptr);
}

// [37, session id, user id, name, [kind, content]]: a private chat from a room's occupant.
void MessengerCommands::privateChatIn(const Value& packet) {
  const int32_t sid = intAt(packet, 1);
  PrivateChatCardPtr card = rooms_.findPrivateChatCard(sid);
  if (!card) {
    const int32_t userId = intAt(packet, 2);
    if (!rooms_.privateChatAllowed(userId)) {
      OmbrixPacket refuse(ClientCmd::kCmdPrivateChatRefuse);
      refuse.addInt(sid);
      ombrixClient().sendPacket(refuse);
      return;
    }
    card = std::make_shared<PrivateChatCard>();
    card->setSid(sid);
    card->setUserId(userId);
    card->setName(stringAt(packet, 3));
    rooms_.addPrivatePartner(card);
  }
  const Value& message = arrayAt(packet, 4);
  const int32_t kind = intAt(message, 0);
  const String& content = stringAt(message, 1);
  IMChatPtr chat = chat_.findChatWithCard(card);
  if (kind == -1) {
    chat->addChatMessage(content, card);
  } else {
    chat->addSystemMessage(content);
  }
}

// [58, user id, text].
void MessengerCommands::friendNotice(const Value& packet) {
  vCardPtr card = contacts_.getuserid(intAt(packet, 1));
  if (card && card->chat()) card->chat()->addSystemMessage(stringAt(packet, 2));
}

// [5, im_id, network, user name]: an account's sign-in result, or its sign-out.
bool MessengerCommands::imAccountStatus(const Value& packet) {
  imGroupPtr account = accounts_.findIM(intAt(packet, 2), stringAt(packet, 3));
  if (!account) return false;
  const int32_t imId = intAt(packet, 1);
  account->setIm_id(imId);
  if (imId > 0) {
    account->setConnectionStatus(kImSignedIn);
    return true;
  }
  if (account->connectionStatus() == kImSigningIn)
    host_.showWarning(platform::format(PLS(u"IMNameIncorrect"), account->user()));
  // The contacts go; their conversations must go first.
  chat_.closeIMGroup(*account);
  account->clear();
  return true;
}

// [6, im_id, user name, display name, presence, status text (optional)].
bool MessengerCommands::imContactInfo(const Value& packet) {
  imGroupPtr account = accounts_.findIMWithID(intAt(packet, 1));
  if (!account) return false;
  imCardPtr contact = account->getuser(stringAt(packet, 2));
  contact->setDisp(stringAt(packet, 3));
  contact->setstate(intAt(packet, 4));
  if (contact->chat()) chat_.updateChatWithCard(*contact);
  if (packet.count() > 5) {
    const String& status = stringAt(packet, 5);
    contact->setStatus(status);
    contact->setStatusHeight(statusHeightOf(status));
  }
  return true;
}

}  // namespace ombrix
