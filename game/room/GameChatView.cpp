#include "game/room/GameChatView.h"

#include "core/LocalizedStrings.h"
#include "messaging/IMMessageView.h"
#include "platform/foundation/Format.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

GameChatView::GameChatView()
    : textFont_(platform::Font::boldSystemFont(12)),
      textColor_(platform::Color::fromRGB24(0xffffff)),
      tipText_(PLS(u"Tap here to chat")) {}

void GameChatView::addUserMessage(const platform::String& text) {
  auto message = std::make_shared<IMMessage>();
  const size_t colon = text.find(u':');
  if (colors_.size() > 1 && colon != platform::String::npos) {
    const platform::String name = text.substr(0, colon);
    auto found = colorMap_.find(name);
    if (found == colorMap_.end()) {
      const size_t entry = static_cast<size_t>(colorTicket_) % (colors_.size() - 1) + 1;
      found = colorMap_.emplace(name, OmbrixWidget::newColorFromWeb(colors_[entry], 1.0f)).first;
      ++colorTicket_;
    }
    message->addToken(found->second);
  }
  sizeAndAdd(message, text);
}

void GameChatView::addSelfMessage(const platform::String& text) {
  auto message = std::make_shared<IMMessage>();
  if (!colors_.empty()) {
    const platform::String me = PLS(u"Me");
    auto found = colorMap_.find(me);
    if (found == colorMap_.end())
      found = colorMap_.emplace(me, OmbrixWidget::newColorFromWeb(colors_[0], 1.0f)).first;
    message->addToken(found->second);
  }
  sizeAndAdd(message, platform::format(PLS(u"Me: %@"), text));
}

void GameChatView::addSystemMessage(const platform::String& text) {
  auto message = std::make_shared<IMMessage>();
  message->setType(kIMMessageSystem);
  sizeAndAdd(message, text);
}

void GameChatView::sizeAndAdd(const IMMessagePtr& message, const platform::String& text) {
  message->appendMessage(text);
  if (textFont_)
    message->setSize(IMMessageView::calculateContentSize(width_, message->tokens(), *textFont_,
                                                         platform::Color()));
  addMessage(message);
}

void GameChatView::addMessage(IMMessagePtr message) {
  if (!message) return;
  messages_.push_back(std::move(message));
  tipShown_ = false;
  if (messages_.size() > kMaxLines) messages_.pop_front();
}

}  // namespace ombrix
