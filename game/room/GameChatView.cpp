/*
 * Shows a room's chat as a table whose rows are the stored messages, oldest first. The view is its
 * own data source and delegate, so a row number is directly an index into the message queue. Each
 * text becomes a message with an optional colour token, is measured once at the current width, and
 * is then queued, after which the table reloads and scrolls to the end. Cells are reused and
 * filled again from the queue.
 */
#include "game/room/GameChatView.h"

#include <cmath>

#include "core/LocalizedStrings.h"
#include "core/Tracer.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

namespace {
// Used both to look for a reusable cell and to create one; the two must match or no cell is ever
// reused.
const char16_t kGameMessageCellId[] = u"message";
}  // namespace

// --- GameMessageCell

GameMessageCell::GameMessageCell(platform::String reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setBackgroundColor(std::nullopt);
  sharedContentView()->setBackgroundColor(std::nullopt);
  setSelectionStyle(platform::TableViewCellSelectionStyle::None);
}

// Creates the view on first use and keeps it for the cell's later messages, so reuse adds no
// second subview.
IMMessageView& GameMessageCell::messageView() {
  if (!messageView_) {
    messageView_ = std::make_shared<IMMessageView>(platform::Rect());
    messageView_->setBackgroundColor(std::nullopt);
    contentView().addSubview(messageView_);
  }
  return *messageView_;
}

// Runs each time a cell is reused, so it replaces the previous message's content. Without a colour
// or font the view keeps the one it had.
void GameMessageCell::reloadWithMessage(const IMMessage& message, const platform::FontPtr& font,
                                        const std::optional<platform::Color>& color) {
  IMMessageView& view = messageView();
  view.setTokens(message.tokens());
  view.setLayoutWidth(message.layoutWidth());
  if (color) view.setTextColor(*color);
  if (font) view.setTextFont(font);
  // Rounded up so that a fractional size does not cut off the last pixels: 20.3 becomes 21.
  view.setFrame(
      platform::Rect(0, 0, std::ceil(message.size().width), std::ceil(message.size().height)));
  // A reused cell may get a frame equal to its old one, so the redraw is asked for explicitly.
  view.setNeedsDisplay();
}

// --- GameChatView

GameChatView::GameChatView(const platform::Rect& frame)
    : platform::TableView(frame),
      textFont_(platform::Font::boldSystemFont(12)),
      textColor_(platform::Color::fromRGB24(0xffffff)) {
  // Covers the whole table until addMessage hides it.
  tipLabel_ = std::make_shared<platform::Label>(bounds());
  tipLabel_->setText(PLS(u"Tap here to chat"));
  tipLabel_->setTextColor(platform::Color::grey(0.5f));
  tipLabel_->setAlpha(0.8f);
  tipLabel_->setTextAlignment(platform::TextAlignment::Center);
  tipLabel_->setNumberOfLines(0);
  tipLabel_->setLineBreakMode(platform::LineBreakMode::WordWrap);
  tipLabel_->setBackgroundColor(std::nullopt);
  tipLabel_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                                 platform::Autoresizing::FlexibleHeight);
  addSubview(tipLabel_);
  setBackgroundColor(std::nullopt);
  setDataSource(this);
  setDelegate(this);
  setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
  setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                      platform::Autoresizing::FlexibleHeight);
}

// The base class is destroyed after this class's members, so it is first detached from callbacks
// that would read them.
GameChatView::~GameChatView() {
  setDataSource(nullptr);
  setDelegate(nullptr);
}

// Does not reload the table: a row takes the new colour when its cell is next filled.
void GameChatView::setTextColor(platform::Color color) {
  OMBRIX_CHECK_MAIN_THREAD();
  textColor_ = color;
  tipLabel_->setTextColor(color);
}

void GameChatView::addUserMessage(const platform::String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto message = std::make_shared<IMMessage>();
  const size_t colon = text.find(u':');
  // Entry 0 is set aside for the player's own lines, so at least two colours are needed; this also
  // keeps the modulo below from dividing by 0.
  if (colors_.size() > 1 && colon != platform::String::npos) {
    const platform::String name = text.substr(0, colon);
    auto found = colorMap_.find(name);
    if (found == colorMap_.end()) {
      // Hands out entries 1 and up in turn. With 4 colours, tickets 0, 1, 2, 3 give entries 1, 2,
      // 3, 1. Only a new name uses up a ticket, so a speaker keeps one colour.
      const size_t entry = static_cast<size_t>(colorTicket_) % (colors_.size() - 1) + 1;
      found = colorMap_.emplace(name, OmbrixWidget::newColorFromWeb(colors_[entry], 1.0f)).first;
      ++colorTicket_;
    }
    // Added before sizeAndAdd appends the text, so the colour comes ahead of it in the token list.
    message->addToken(found->second);
  }
  sizeAndAdd(message, text);
}

void GameChatView::addSelfMessage(const platform::String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto message = std::make_shared<IMMessage>();
  if (!colors_.empty()) {
    const platform::String me = PLS(u"Me");
    // The translated word is the map key, so the colour is parsed once and found again for later
    // lines.
    auto found = colorMap_.find(me);
    if (found == colorMap_.end())
      found = colorMap_.emplace(me, OmbrixWidget::newColorFromWeb(colors_[0], 1.0f)).first;
    message->addToken(found->second);
  }
  sizeAndAdd(message, platform::format(PLS(u"Me: %@"), text));
}

// Carries no colour token; the message type marks it instead.
void GameChatView::addSystemMessage(const platform::String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto message = std::make_shared<IMMessage>();
  message->setType(kIMMessageSystem);
  sizeAndAdd(message, text);
}

void GameChatView::sizeAndAdd(const IMMessagePtr& message, const platform::String& text) {
  // The text must be in the token list before the size is computed from it.
  message->appendMessage(text);
  if (textFont_) {
    message->setSize(IMMessageView::calculateContentSize(frame().size.width, message->tokens(),
                                                         *textFont_, platform::Color()));
    // The cell lays the text out at this stored width, so the lines break as they did when the
    // height was measured, even if the view is resized later.
    message->setLayoutWidth(frame().size.width);
  }
  addMessage(message);
}

// Every kind of message ends up here. A null message is ignored.
void GameChatView::addMessage(IMMessagePtr message) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!message) return;
  messages_.push_back(std::move(message));
  tipLabel_->setHidden(true);
  // Dropping the oldest message moves the others down one row, which is why the whole table is
  // reloaded and not just one row added.
  if (messages_.size() > kMaxLines) messages_.pop_front();
  reloadData();
  try {
    // Must follow the reload, since the table does not know the new last row before it.
    scrollToRowAtIndexPath({0, static_cast<int32_t>(messages_.size()) - 1},
                           platform::TableViewScrollPosition::Bottom, true);
  } catch (const platform::Exception& e) {
    // The message is already stored and shown, so a failed scroll is logged and goes no further.
    OMX_LOG_ERROR("error occurred while scrollToRowAtIndexPath: %@",
                  platform::format(u"%@: %@", e.name(), e.reason()));
  }
}

// Names keep their assigned colours, and the tip is not shown again.
void GameChatView::clear() {
  OMBRIX_CHECK_MAIN_THREAD();
  messages_.clear();
  reloadData();
}

void GameChatView::touchesEnded(const platform::TouchSet& touches, const platform::Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Looks at the first touch only; a touch that ends with a tap count of 0 is not reported. The
  // table still gets the event afterwards.
  if (!touches.empty() && (*touches.begin())->tapCount() > 0 && chatDelegate_)
    chatDelegate_->gameChatViewTapped(*this);
  platform::TableView::touchesEnded(touches, event);
}

int32_t GameChatView::tableViewNumberOfRowsInSection(platform::TableView&, int32_t) {
  return static_cast<int32_t>(messages_.size());
}

std::shared_ptr<platform::TableViewCell> GameChatView::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const platform::IndexPath& indexPath) {
  // Null when there is no cell to reuse or it is of another class; a new one is then made.
  auto cell = std::dynamic_pointer_cast<GameMessageCell>(
      table.dequeueReusableCellWithIdentifier(kGameMessageCellId));
  if (!cell) cell = std::make_shared<GameMessageCell>(kGameMessageCellId);
  const auto row = static_cast<size_t>(indexPath.row);
  // A negative row turns into a huge size_t and fails this test too. The cell is then returned
  // unfilled.
  if (row < messages_.size()) cell->reloadWithMessage(*messages_[row], textFont_, textColor_);
  return cell;
}

float GameChatView::tableViewHeightForRowAtIndexPath(platform::TableView&,
                                                     const platform::IndexPath& indexPath) {
  const auto row = static_cast<size_t>(indexPath.row);
  // The height measured in sizeAndAdd, so scrolling does not lay the text out again.
  return row < messages_.size() ? messages_[row]->size().height : 0;
}

std::optional<platform::IndexPath> GameChatView::tableViewWillSelectRowAtIndexPath(
    platform::TableView&, const platform::IndexPath&) {
  return std::nullopt;
}

}  // namespace ombrix
