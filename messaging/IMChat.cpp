/*
 * Turns text into measured token lists and keeps the newest of them for one card. Every add
 * follows the same order: build the tokens, measure them, append the message, which drops the
 * oldest beyond the limit, and only then tell the delegate, so it sees the finished message. The
 * link with the card runs both ways, and this side clears the card's pointer only while that
 * pointer still names this conversation.
 */
#include "messaging/IMChat.h"

#include <optional>

#include "core/LocalizedStrings.h"
#include "core/StringCategories.h"
#include "messaging/IMMessageView.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::String;

namespace {

platform::Size measureTokens(const IMTokens& tokens, float width, int32_t styleFontId) {
  const platform::FontPtr font = OmbrixStyle::sharedInstance().font(styleFontId);
  // Without the theme font the message gets a zero size and is still added.
  if (!font) return {};
  return IMMessageView::calculateContentSize(width, tokens, *font, platform::Color::black());
}

// The link of a picture message: the text after "[Picture ", without the closing bracket
// and the blanks before it.
String pictureUrl(const String& text) {
  // The marker is longer than 9 characters and the caller has checked the closing bracket, so the
  // subtraction can't wrap. A text of 30 characters gives 20, from index 9 to 28, without the
  // bracket at 29.
  String url = text.substr(9, text.size() - 10);
  while (!url.empty() && url.back() == u' ') url.pop_back();
  return url;
}

}  // namespace

IMChat::~IMChat() {
  if (card_ && card_->chat() == this) card_->setChat(nullptr);
}

void IMChat::setCard(CardPtr card) {
  // The old card is released before the new one is linked, so setting the same card again still
  // ends with its link pointing here.
  if (card_ && card_->chat() == this) card_->setChat(nullptr);
  card_ = std::move(card);
  if (card_) card_->setChat(this);
}

void IMChat::append(IMMessagePtr message) {
  messages_.push_back(std::move(message));
  while (messages_.size() > kMaxMessages) messages_.pop_front();
}

void IMChat::addChatMessage(const String& text, CardPtr card) {
  auto message = std::make_shared<IMMessage>();
  message->setCard(card);
  if (const std::optional<MessageSender> user = card ? card->messageSender() : std::nullopt) {
    // A sender gets a colour on the first message and keeps it. The count is taken before the
    // insert, so the first six senders get 0 to 5 and the seventh gets 0 again.
    if (!colors_.containsKey(user->userId)) colors_.setIntValue(colors_.count() % 6, user->userId);
    if (!user->name.empty()) {
      if (user->admin) {
        message->addToken(OmbrixStyle::sharedInstance().font(7));
        message->addToken(platform::Color::green());
      } else {
        message->addToken(platform::Color::darkGrey());
      }
      message->addToken(user->name);
      message->addToken(String(u": "));
      message->addToken(IMResetToken{});
    }
  }
  // Both ends have to match; a text with the marker but no closing bracket is shown as ordinary
  // chat.
  if (beginWith(text, kPictureMarker) && !text.empty() && text.back() == u']') {
    message->addToken(PLS(u"Just sent a picture."));
    message->addToken(OmbrixWidget::imageFromResource(u"photo_placeholder", true));
    message->addToken(PLS(u" Click on the icon to see the picture"));
    message->setUrl(pictureUrl(text));
    message->setType(kIMMessagePicture);
  } else {
    message->appendMessage(text);
    message->setType(kIMMessageChat);
  }
  message->setSize(measureTokens(message->tokens(), kChatMessageWidth, kChatMessageFontId));
  message->setLayoutWidth(kChatMessageWidth);
  append(message);
  if (delegate_) delegate_->messagesUpdated(*this);
}

void IMChat::addSystemMessage(const String& text) {
  auto message = std::make_shared<IMMessage>();
  message->setType(kIMMessageSystem);
  message->appendMessage(text);
  message->setSize(measureTokens(message->tokens(), kSystemMessageWidth, kSystemMessageFontId));
  message->setLayoutWidth(kSystemMessageWidth);
  append(std::move(message));
  if (delegate_) delegate_->messagesUpdated(*this);
}

void IMChat::addSystemMessage(const String& text, const platform::Color& color) {
  auto message = std::make_shared<IMMessage>();
  message->setType(kIMMessageSystem);
  // The colour has to come before the text, as tokens are kept in order.
  message->addToken(color);
  message->appendMessage(text);
  message->setSize(measureTokens(message->tokens(), kSystemMessageWidth, kSystemMessageFontId));
  message->setLayoutWidth(kSystemMessageWidth);
  append(std::move(message));
  if (delegate_) delegate_->messagesUpdated(*this);
}

int32_t IMChat::colorIndexWithCard(const baseCard& card) const {
  if (const std::optional<MessageSender> user = card.messageSender())
    return colors_.containsKey(user->userId) ? colors_.valueForKey(user->userId) : 0x7FFFFFFF;
  return colorId_;
}

void IMChat::clearCallingStatus() {
  inCall_ = false;
  if (delegate_) delegate_->callStatusUpdated();
}

}  // namespace ombrix
