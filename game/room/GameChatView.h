#pragma once
// The chat lines drawn over a table game: a table of other players' lines, the user's own and
// system lines, each a messenger message drawn by its message view in a GameMessageCell (so
// emoticons and colour tokens work as in the chat window). Senders' names get colours from
// the game's colour table: entry 0 is the user's own, entries 1 onward are handed out to
// other senders in the order they first speak. At most 100 lines are kept; a hint shows
// until the first one arrives, and a tap on the list tells the delegate. Main thread.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "messaging/IMMessage.h"
#include "messaging/IMMessageView.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace ombrix {

class GameChatView;

class GameChatViewDelegate {
 public:
  virtual ~GameChatViewDelegate() = default;
  virtual void gameChatViewTapped(GameChatView& view) = 0;
};

// One chat line: the message's tokens in a message view sized to the message.
class GameMessageCell : public platform::TableViewCell {
 public:
  explicit GameMessageCell(platform::String reuseIdentifier);
  const char* className() const override { return "GameMessageCell"; }

  // A font or colour that is not given leaves the view's own.
  void reloadWithMessage(const IMMessage& message, const platform::FontPtr& font,
                         const std::optional<platform::Color>& color);
  // Made on first use.
  IMMessageView& messageView();

 private:
  std::shared_ptr<IMMessageView> messageView_;
};

class GameChatView : public platform::TableView,
                     private platform::TableViewDataSource,
                     private platform::TableViewDelegate {
 public:
  static constexpr size_t kMaxLines = 100;

  explicit GameChatView(const platform::Rect& frame = platform::Rect());
  ~GameChatView() override;
  const char* className() const override { return "GameChatView"; }

  // "Name: text" from another player.
  void addUserMessage(const platform::String& text);
  // The user's own line, shown as "Me: text".
  void addSelfMessage(const platform::String& text);
  void addSystemMessage(const platform::String& text);
  // Appends, drops the oldest past kMaxLines, reloads and scrolls to the last line.
  void addMessage(IMMessagePtr message);
  // Removes every line (the hint stays hidden once it was hidden).
  void clear();

  const std::deque<IMMessagePtr>& messages() const { return messages_; }
  bool tipShown() const { return !tipLabel_->isHidden(); }
  platform::Label& tipLabel() const { return *tipLabel_; }

  const platform::FontPtr& textFont() const { return textFont_; }
  void setTextFont(platform::FontPtr font) { textFont_ = std::move(font); }
  const platform::Color& textColor() const { return textColor_; }
  // Also colours the hint.
  void setTextColor(platform::Color color);
  const std::vector<int32_t>& colors() const { return colors_; }
  void setColors(std::vector<int32_t> colors) { colors_ = std::move(colors); }

  // Not owned: the game screen clears itself before it goes.
  GameChatViewDelegate* gameChatViewdelegate() const { return chatDelegate_; }
  void setGameChatViewdelegate(GameChatViewDelegate* delegate) { chatDelegate_ = delegate; }

  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;

 private:
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  float tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                         const platform::IndexPath& indexPath) override;
  std::optional<platform::IndexPath> tableViewWillSelectRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;

  void sizeAndAdd(const IMMessagePtr& message, const platform::String& text);

  std::deque<IMMessagePtr> messages_;
  std::shared_ptr<platform::Label> tipLabel_;
  platform::FontPtr textFont_;
  platform::Color textColor_;
  std::vector<int32_t> colors_;
  std::map<platform::String, platform::Color> colorMap_;
  int32_t colorTicket_ = 0;
  GameChatViewDelegate* chatDelegate_ = nullptr;
};

}  // namespace ombrix
