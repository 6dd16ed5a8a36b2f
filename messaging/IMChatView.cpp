/*
 * Shows a conversation as a table whose rows are read straight from the chat's message list. For a
 * row, the table asks for a height and then a cell; the view picks the cell kind by identifier,
 * reuses or creates one, and has it lay itself out with the same row height. Touches are timed
 * from start to end and passed to the delegate as flicks or taps. Drag callbacks maintain a
 * scrolling flag that holds back automatic jumps to the last message.
 */
#include "messaging/IMChatView.h"

#include "core/ClientShell.h"
#include "core/Tracer.h"
#include "messaging/AvatarBorderView.h"
#include "messaging/IMChatLayout.h"
#include "messaging/IMMessageView.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::Rect;

namespace chatview_detail {
constexpr float kBubbleAlpha = 0.4f;
// The caps are the left and top parts of the image that keep their size when the bubble is
// stretched to fit a message.
constexpr int kOwnBubbleLeftCap = 60, kFriendBubbleLeftCap = 38, kBubbleTopCap = 24;
constexpr float kNoticeX = 5;
}  // namespace chatview_detail

// ---- Cells

MessageCell::MessageCell(const platform::String& reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {
  setSelectionStyle(platform::TableViewCellSelectionStyle::None);
}

// Only stores the message. The overrides below do not call this version, so they set message_
// themselves.
void MessageCell::reloadWithMessage(const IMMessagePtr& message, float, float) {
  OMBRIX_CHECK_MAIN_THREAD();
  message_ = message;
}

BubbleMessageCell::BubbleMessageCell(const platform::String& reuseIdentifier, bool own)
    : MessageCell(reuseIdentifier), own_(own) {
  using namespace chatview_detail;
  const Rect avatarFrame(0, 0, kChatAvatarSide, kChatAvatarSide);
  bubble_ = std::make_shared<platform::ImageView>(Rect());
  // The alpha applies to the bubble image alone: the text is a sibling view, not a child, and
  // stays fully opaque.
  bubble_->setAlpha(kBubbleAlpha);
  // The own bubble has one fixed image, set once here. A partner's depends on the sender's colour
  // and is chosen in setBubbleColorIndex.
  if (own) {
    if (platform::ImagePtr image = OmbrixWidget::newImageFromResource(u"bubble-left-0", true))
      bubble_->setImage(image->stretchableImage(kOwnBubbleLeftCap, kBubbleTopCap));
  }
  const OmbrixStyle& style = OmbrixStyle::sharedInstance();
  messageView_ = std::make_shared<IMMessageView>(Rect());
  messageView_->setTextFont(style.font(IMChat::kChatMessageFontId));
  messageView_->setTextColor(style.chatMessageColor());
  messageView_->setBackgroundColor(platform::Color::clear());
  messageView_->setOpaque(false);
  avatar_ = std::make_shared<platform::ImageView>(avatarFrame);
  border_ = std::make_shared<AvatarBorderView>(avatarFrame);
  // Added from back to front: the text lies over the bubble and the border over the avatar.
  contentView().addSubview(bubble_);
  contentView().addSubview(messageView_);
  contentView().addSubview(avatar_);
  contentView().addSubview(border_);
}

void BubbleMessageCell::reloadWithMessage(const IMMessagePtr& shown, float width, float height) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A null message leaves the cell as it was.
  if (!shown) return;
  message_ = shown;
  const IMMessage& message = *shown;
  if (own_) {
    const std::shared_ptr<AvatarImageSource> avatars = OmbrixWidget::avatarImageSource();
    avatar_->setImage(avatars ? avatars->newImageAvatarHead(clientAccount().userId(), false)
                              : nullptr);
  } else {
    avatar_->setImage(OmbrixWidget::newStatusImageForCard(message.card().get()));
  }
  const platform::Size size = message.size();
  // The partner's frame is measured from the right edge, so it needs the list's width; the own
  // frame does not.
  const Rect bubble = own_ ? ownBubbleFrame(size) : friendBubbleFrame(size, width);
  bubble_->setFrame(bubble);
  messageView_->setTokens(message.tokens());
  messageView_->setLayoutWidth(message.layoutWidth());
  messageView_->setFrame(Rect(0, 0, size.width, size.height));
  // Centring can give fractions: text 15 wide in the minimum 50 wide bubble starts at 55 + 25 -
  // 7.5 = 72.5. The integral() step below therefore has to come after it, to bring the frame to
  // whole points.
  messageView_->setCenter(messageCenterInBubble(bubble));
  messageView_->setFrame(messageView_->frame().integral());
  const Rect avatar = own_ ? ownAvatarFrame(height) : friendAvatarFrame(width, height);
  avatar_->setFrame(avatar);
  border_->setFrame(avatar);
  // Set on each reload because a reused cell may have shown the other type before. Grey goes to
  // pictures only, matching tableViewWillSelectRowAtIndexPath, which refuses other rows.
  setSelectionStyle(message.type() == kIMMessagePicture
                        ? platform::TableViewCellSelectionStyle::Gray
                        : platform::TableViewCellSelectionStyle::None);
}

OwnMessageCell::OwnMessageCell() : BubbleMessageCell(kOwnCellId, true) {}

FriendMessageCell::FriendMessageCell() : BubbleMessageCell(kFriendCellId, false) {}

void FriendMessageCell::setBubbleColorIndex(int32_t index) {
  using namespace chatview_detail;
  // The image test matters when an earlier load failed: the index is already stored then, and
  // without the test the same colour would not be tried again.
  if (index == bubbleColorIndex_ && bubble_->image()) return;
  MessageCell::setBubbleColorIndex(index);
  const platform::String name = platform::format(u"bubble-right-%d", index);
  platform::ImagePtr image = OmbrixWidget::cachedImageForName(name);
  if (!image) {
    if (platform::ImagePtr plain = OmbrixWidget::newImageFromResource(name, false)) {
      image = plain->stretchableImage(kFriendBubbleLeftCap, kBubbleTopCap);
      // The stretchable version is what gets cached, so a cache hit can be used as it is. Index 3
      // is stored under "bubble-right-3".
      OmbrixWidget::addImageCache(image, name);
    }
  }
  // A failed load sets null here, so a reused cell does not keep the previous sender's colour.
  bubble_->setImage(image);
}

SystemMessageCell::SystemMessageCell() : MessageCell(kSystemCellId) {
  const OmbrixStyle& style = OmbrixStyle::sharedInstance();
  messageView_ = std::make_shared<IMMessageView>(Rect());
  messageView_->setTextFont(style.font(IMChat::kSystemMessageFontId));
  messageView_->setTextColor(style.systemMessageColor());
  messageView_->setBackgroundColor(style.viewBackgroundColor());
  contentView().addSubview(messageView_);
}

void SystemMessageCell::reloadWithMessage(const IMMessagePtr& shown, float, float height) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Compares pointers, not contents: a notice changed in place is not laid out again in the cell
  // already showing it. Bubble cells have no such shortcut.
  if (!shown || message_ == shown) return;
  message_ = shown;
  const IMMessage& message = *shown;
  const platform::Size size = message.size();
  messageView_->setTokens(message.tokens());
  messageView_->setLayoutWidth(message.layoutWidth());
  messageView_->setFrame(Rect(chatview_detail::kNoticeX, 0, size.width, size.height));
  // Only the vertical centre moves; x keeps the left inset of 5. A notice 20 high has a row of 26,
  // so its centre is at 13 and its top at 3.
  messageView_->setCenter(platform::Point{messageView_->center().x, 0.5f * height});
  messageView_->setFrame(messageView_->frame().integral());
  messageView_->setNeedsDisplay();
}

// ---- The list

IMChatView::IMChatView(const Rect& frame) : platform::TableView(frame) {
  setUserInteractionEnabled(true);
  setOpaque(true);
  setBackgroundColor(OmbrixStyle::sharedInstance().viewBackgroundColor());
  setAutoresizingMask(platform::Autoresizing::FlexibleHeight);
  setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
  // The view is its own data source and delegate through private bases, so outside code gets its
  // events through chatViewDelegate_ instead.
  setDataSource(this);
  setDelegate(this);
}

IMChatView::~IMChatView() {
  // Detached before the base class is destroyed, so the table cannot call back into a part of the
  // object that is already gone.
  setDataSource(nullptr);
  setDelegate(nullptr);
}

void IMChatView::reloadWithChat(const IMChatPtr& chat) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Passing the conversation already shown does nothing; new messages in it need reload(). A null
  // chat is accepted and gives an empty list.
  if (chat == chat_) return;
  chat_ = chat;
  // Has to precede the scroll, which addresses a row the table must already know of.
  reloadData();
  scrollToBottom(false);
}

void IMChatView::scrollToBottomSafe(int32_t animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Without the empty check the last row below would be -1.
  if (!chat_ || chat_->messages().empty()) return;
  if (scrolling_) {
    flashScrollIndicators();
    return;
  }
  const auto last = static_cast<int32_t>(chat_->messages().size()) - 1;
  try {
    scrollToRowAtIndexPath(platform::IndexPath{0, last}, platform::TableViewScrollPosition::Bottom,
                           animated > 0);
  } catch (const platform::Exception&) {
    // The rows can lag the conversation until the next reload; the next message scrolls.
  }
}

void IMChatView::touchesBegan(const platform::TouchSet& touches, const platform::Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!touches.empty()) {
    // Only the first touch is recorded, in view coordinates; touchesEnded measures distance and
    // duration against these two values.
    touchStart_ = touches.front()->locationInView(this);
    touchTime_ = touches.front()->timestamp();
  }
  platform::TableView::touchesBegan(touches, event);
}

void IMChatView::touchesEnded(const platform::TouchSet& touches, const platform::Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Held across the delegate's calls: a flick may swap the window's chat views.
  auto keep = weak_from_this().lock();
  std::shared_ptr<platform::Touch> touch = touches.empty() ? nullptr : touches.front();
  if (touch && chatViewDelegate_) {
    switch (chatFlick(touchStart_, touch->locationInView(this), touch->timestamp() - touchTime_)) {
      case ChatFlick::Right:
        chatViewDelegate_->tableViewRightFlicked(*this);
        break;
      case ChatFlick::Left:
        chatViewDelegate_->tableViewLeftFlicked(*this);
        break;
      case ChatFlick::None:
        break;
    }
  }
  platform::TableView::touchesEnded(touches, event);
  // The delegate is tested again because the flick callback above may have cleared it.
  if (touch && touch->tapCount() == 1 && chatViewDelegate_)
    chatViewDelegate_->tableViewTapped(*this);
}

IMMessagePtr IMChatView::messageAt(int32_t row) const {
  // The one bounds check for row numbers: no chat, a negative row or one past the end gives null,
  // which callers must handle. The negative test comes first because the cast would turn -1 into a
  // huge number.
  if (!chat_ || row < 0 || static_cast<size_t>(row) >= chat_->messages().size()) return nullptr;
  return chat_->messages()[static_cast<size_t>(row)];
}

int32_t IMChatView::tableViewNumberOfRowsInSection(platform::TableView&, int32_t) {
  return chat_ ? static_cast<int32_t>(chat_->messages().size()) : 0;
}

float IMChatView::tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                                   const platform::IndexPath& indexPath) {
  const IMMessagePtr message = messageAt(indexPath.row);
  // A row with no message takes the table's default height.
  return message ? chatRowHeight(*message) : table.rowHeight();
}

std::shared_ptr<platform::TableViewCell> IMChatView::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const platform::IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  const IMMessagePtr message = messageAt(indexPath.row);
  const platform::String identifier = message ? chatCellIdentifier(*message) : kSystemCellId;
  // The result is null when nothing is waiting for reuse or the cell is of another class; both
  // cases lead to a new cell below.
  auto cell =
      std::dynamic_pointer_cast<MessageCell>(table.dequeueReusableCellWithIdentifier(identifier));
  if (!cell) {
    if (identifier == kOwnCellId)
      cell = std::make_shared<OwnMessageCell>();
    else if (identifier == kFriendCellId)
      cell = std::make_shared<FriendMessageCell>();
    else
      cell = std::make_shared<SystemMessageCell>();
  }
  // The table still gets a cell for a row without a message, a system one, as the identifier fell
  // back to that kind.
  if (!message) return cell;
  // chat_ needs no test here, since messageAt returned a message from it. The colour is set
  // separately because reloadWithMessage does not touch the bubble's image.
  if (identifier == kFriendCellId && message->card())
    cell->setBubbleColorIndex(chat_->colorIndexWithCard(*message->card()));
  // Uses the same chatRowHeight as the height callback, so avatars placed from the row's bottom
  // line up with the real row.
  cell->reloadWithMessage(message, bounds().size.width, chatRowHeight(*message));
  return cell;
}

std::optional<platform::IndexPath> IMChatView::tableViewWillSelectRowAtIndexPath(
    platform::TableView&, const platform::IndexPath& indexPath) {
  const IMMessagePtr message = messageAt(indexPath.row);
  // Returning the path allows the selection and nullopt refuses it, so a tap on text or a notice
  // selects nothing.
  if (message && message->type() == kIMMessagePicture) return indexPath;
  return std::nullopt;
}

void IMChatView::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                  const platform::IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Held while the delegate looks at it.
  const IMMessagePtr message = messageAt(indexPath.row);
  if (message && chatViewDelegate_)
    chatViewDelegate_->messageTappedMessageRow(*this, *message, indexPath.row);
  // Runs with or without a delegate, so the picture row does not stay highlighted.
  table.deselectRowAtIndexPath(indexPath, true);
}

void IMChatView::scrollViewWillBeginDragging(platform::ScrollView&) {
  OMBRIX_CHECK_MAIN_THREAD();
  scrolling_ = true;
}

void IMChatView::scrollViewDidEndDraggingWillDecelerate(platform::ScrollView&, bool decelerate) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Lifting the finger ends the scroll only if the list stops at once. Otherwise the flag stays
  // true until scrollViewDidEndDecelerating, and scrollToBottomSafe keeps flashing the indicators
  // until then.
  scrolling_ = decelerate;
}

void IMChatView::scrollViewDidEndDecelerating(platform::ScrollView&) {
  OMBRIX_CHECK_MAIN_THREAD();
  scrolling_ = false;
}

void IMChatView::scrollViewDidEndScrollingAnimation(platform::ScrollView&) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Clears the flag when an animated scroll ends too; starting such a scroll from
  // scrollToBottomSafe does not set it.
  scrolling_ = false;
}

}  // namespace ombrix
