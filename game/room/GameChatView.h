#pragma once
// The chat lines drawn over a table game: other players' lines, the user's own and system
// lines, as messenger messages (emoticons and colour tokens work as in the chat window).
// Senders' names get colours from the game's colour table: entry 0 is the user's own,
// entries 1 onward are handed out to other senders in the order they first speak.
// At most 100 lines are kept. Main thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "messaging/IMMessage.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Font.h"

namespace ombrix {

class GameChatView {
 public:
  static constexpr size_t kMaxLines = 100;

  GameChatView();

  // "Name: text" from another player.
  void addUserMessage(const platform::String& text);
  // The user's own line, shown as "Me: text".
  void addSelfMessage(const platform::String& text);
  void addSystemMessage(const platform::String& text);
  void addMessage(IMMessagePtr message);
  // Removes every line (the hint stays hidden once it was hidden).
  void clear() { messages_.clear(); }

  const std::deque<IMMessagePtr>& messages() const { return messages_; }
  bool tipShown() const { return tipShown_; }
  const platform::String& tipText() const { return tipText_; }

  const platform::FontPtr& textFont() const { return textFont_; }
  void setTextFont(platform::FontPtr font) { textFont_ = std::move(font); }
  const platform::Color& textColor() const { return textColor_; }
  void setTextColor(platform::Color color) { textColor_ = color; }
  const std::vector<int32_t>& colors() const { return colors_; }
  void setColors(std::vector<int32_t> colors) { colors_ = std::move(colors); }
  float width() const { return width_; }
  void setWidth(float width) { width_ = width; }

  // A tap on the list: the game screen opens its chat input.
  std::function<void()> tapped;
  void touchesEnded(int32_t tapCount) {
    if (tapCount > 0 && tapped) tapped();
  }

 private:
  void sizeAndAdd(const IMMessagePtr& message, const platform::String& text);

  std::deque<IMMessagePtr> messages_;
  platform::FontPtr textFont_;
  platform::Color textColor_;
  std::vector<int32_t> colors_;
  std::map<platform::String, platform::Color> colorMap_;
  int32_t colorTicket_ = 0;
  bool tipShown_ = true;
  platform::String tipText_;
  float width_ = 0;
};

}  // namespace ombrix
