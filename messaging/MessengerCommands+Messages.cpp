// The messenger's commands that bring chat messages and notices into conversations, and
// those that keep the accounts on other IM networks up to date.
#include "core/ArrayCategories.h"
#include "core/LocalizedStrings.h"
#include "core/OmbrixClient.h"
#include "messaging/BasicCard.h"
#include "messaging/IMAccounts.h"
#include "messaging/IMChatController.h"
#include "messaging/IMCommands.h"
#include "messaging/MessengerCommands.h"
#include "messaging/RoomsAndGroups.h"
#include "platform/gfx/Font.h"
#include "uikit/OmbrixStyle.h"

namespace ombrix {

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
void MessengerCommands::messageIn(const PacketReader& packet) {
  const Value& sender = packet.required(1);
  CardPtr card;
  if (sender.isNumber()) {
    card = contacts_.getuserid(packet.checkedIntAt(1, kNSNotFound));
  } else {
    card = rooms_.getunknown(packet.requiredString(1));
  }
  if (card) chat_.findChatWithCard(card)->addChatMessage(packet.requiredString(2), card);
}

// [8, im_id, user name, text].
bool MessengerCommands::imMessage(const PacketReader& packet) {
  imGroupPtr account = accounts_.findIMWithID(packet.checkedIntAt(1, kNSNotFound));
  if (!account) return false;
  imCardPtr contact = account->getuser(packet.requiredString(2));
  if (!contact) return false;
  chat_.findChatWithCard(contact)->addChatMessage(packet.requiredString(3), contact);
  return true;
}

// [11, target kind, target, text, count]: a picture the user sent was delivered.
void MessengerCommands::fileSent(const PacketReader& packet) {
  const int32_t targetId = packet.checkedIntAt(1, kNSNotFound);
  CardPtr card;
  if (targetId == kImTargetFriend) {
    card = contacts_.getuserid(packet.checkedIntAt(2, kNSNotFound));
  } else if (targetId == kImTargetChatGroup) {
    card = rooms_.findChatGroup(packet.checkedIntAt(2, kNSNotFound));
  } else if (targetId >= 0) {
    if (imGroupPtr account = accounts_.findIMWithID(targetId))
      card = account->getuser(packet.requiredString(2));
  }
  if (!card || !card->chat()) return;
  IMChat* chat = card->chat();
  const int32_t count = packet.checkedIntAt(4, kNSNotFound);
  chat->addSystemMessage(count > 0 ? platform::format(PLS(u"sendFilecount"), count)
                                   : PLS(u"fileSent"));
  chat->addChatMessage(packet.requiredString(3), nullptr);
}

// [37, session id, user id, name, [kind, content]]: a private chat from a room's occupant.
void MessengerCommands::privateChatIn(const PacketReader& packet) {
  const int32_t sid = packet.checkedIntAt(1, kNSNotFound);
  PrivateChatCardPtr card = rooms_.findPrivateChatCard(sid);
  if (!card) {
    const int32_t userId = packet.checkedIntAt(2, kNSNotFound);
    if (!rooms_.privateChatAllowed(userId)) {
      OmbrixPacket refuse(ClientCmd::kCmdPrivateChatRefuse);
      refuse.addInt(sid);
      ombrixClient().sendPacket(refuse);
      return;
    }
    card = std::make_shared<PrivateChatCard>();
    card->setSid(sid);
    card->setUserId(userId);
    card->setName(packet.requiredString(3));
    rooms_.addPrivatePartner(card);
  }
  const PacketReader message = packet.requiredRecord(4);
  const int32_t kind = message.checkedIntAt(0, kNSNotFound);
  const String& content = message.requiredString(1);
  IMChatPtr chat = chat_.findChatWithCard(card);
  if (kind == -1) {
    chat->addChatMessage(content, card);
  } else {
    chat->addSystemMessage(content);
  }
}

// [58, user id, text].
void MessengerCommands::friendNotice(const PacketReader& packet) {
  vCardPtr card = contacts_.getuserid(packet.checkedIntAt(1, kNSNotFound));
  if (card && card->chat()) card->chat()->addSystemMessage(packet.requiredString(2));
}

// [5, im_id, network, user name]: an account's sign-in result, or its sign-out.
bool MessengerCommands::imAccountStatus(const PacketReader& packet) {
  imGroupPtr account =
      accounts_.findIM(packet.checkedIntAt(2, kNSNotFound), packet.requiredString(3));
  if (!account) return false;
  const int32_t imId = packet.checkedIntAt(1, kNSNotFound);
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
bool MessengerCommands::imContactInfo(const PacketReader& packet) {
  imGroupPtr account = accounts_.findIMWithID(packet.checkedIntAt(1, kNSNotFound));
  if (!account) return false;
  imCardPtr contact = account->getuser(packet.requiredString(2));
  contact->setDisp(packet.requiredString(3));
  contact->setstate(packet.checkedIntAt(4, kNSNotFound));
  if (contact->chat()) chat_.updateChatWithCard(*contact);
  if (packet.count() > 5) {
    const String& status = packet.requiredString(5);
    contact->setStatus(status);
    contact->setStatusHeight(statusHeightOf(status));
  }
  return true;
}

}  // namespace ombrix
