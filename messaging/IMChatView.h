#pragma once
// The scrolling list of one conversation's messages in the chat window: one row per message,
// three kinds of cells (the user's own messages, a partner's, system notices), and touch
// handling that reports taps, picture taps and quick sideways swipes to its delegate. The
// chat window keeps two of them to slide between conversations. Main thread only.
#include <cstdint>
#include <memory>

#include "messaging/IMChat.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace ombrix {

class AvatarBorderView;
class IMChatView;
class IMMessageView;

class IMChatViewDelegate {
 public:
  virtual ~IMChatViewDelegate() = default;
  // A picture message was selected.
  virtual void messageTappedMessageRow(IMChatView& list, const IMMessage& message, int32_t row) = 0;
  virtual void tableViewRightFlicked(IMChatView& list) = 0;
  virtual void tableViewLeftFlicked(IMChatView& list) = 0;
  // A touch with a tap count of exactly one ended on the list.
  virtual void tableViewTapped(IMChatView& list) = 0;
};

// The base of the three cells. The cell holds on to the message it shows, so "the same
// message" is never a new message that took a dropped one's address.
class MessageCell : public platform::TableViewCell {
 public:
  explicit MessageCell(const platform::String& reuseIdentifier);
  const char* className() const override { return "MessageCell"; }
  // Lays the cell out for the message in a list `width` wide, in a row `height` high.
  virtual void reloadWithMessage(const IMMessagePtr& message, float width, float height);
  const IMMessagePtr& message() const { return message_; }
  int32_t bubbleColorIndex() const { return bubbleColorIndex_; }
  virtual void setBubbleColorIndex(int32_t index) { bubbleColorIndex_ = index; }

 protected:
  IMMessagePtr message_;
  int32_t bubbleColorIndex_ = -1;
};

// A chat or picture message: an avatar with its border, a bubble and the message view.
class BubbleMessageCell : public MessageCell {
 public:
  BubbleMessageCell(const platform::String& reuseIdentifier, bool own);
  void reloadWithMessage(const IMMessagePtr& message, float width, float height) override;
  platform::ImageView& avatarView() const { return *avatar_; }
  platform::ImageView& bubbleView() const { return *bubble_; }
  IMMessageView& messageView() const { return *messageView_; }

 protected:
  std::shared_ptr<platform::ImageView> avatar_, bubble_;
  std::shared_ptr<AvatarBorderView> border_;
  std::shared_ptr<IMMessageView> messageView_;

 private:
  bool own_;
};

// The user's own message: the own head picture on the left, the bubble beside it.
class OwnMessageCell : public BubbleMessageCell {
 public:
  OwnMessageCell();
  const char* className() const override { return "OwnMessageCell"; }
};

// A partner's message: the sender's status icon on the right, a bubble of the sender's colour.
class FriendMessageCell : public BubbleMessageCell {
 public:
  FriendMessageCell();
  const char* className() const override { return "FriendMessageCell"; }
  // Loads "bubble-right-<index>" when the index changes or no bubble image is set yet.
  void setBubbleColorIndex(int32_t index) override;
};

// A system notice: plain text, centred in its row.
class SystemMessageCell : public MessageCell {
 public:
  SystemMessageCell();
  const char* className() const override { return "SystemMessageCell"; }
  void reloadWithMessage(const IMMessagePtr& message, float width, float height) override;
  IMMessageView& messageView() const { return *messageView_; }

 private:
  std::shared_ptr<IMMessageView> messageView_;
};

class IMChatView : public platform::TableView,
                   private platform::TableViewDataSource,
                   private platform::TableViewDelegate {
 public:
  explicit IMChatView(const platform::Rect& frame);
  ~IMChatView() override;
  const char* className() const override { return "IMChatView"; }

  const IMChatPtr& chat() const { return chat_; }
  IMChatViewDelegate* chatViewDelegate() const { return chatViewDelegate_; }
  void setChatViewDelegate(IMChatViewDelegate* delegate) { chatViewDelegate_ = delegate; }
  bool scrolling() const { return scrolling_; }

  // Shows the conversation when it is another one: reloads and scrolls to the bottom.
  void reloadWithChat(const IMChatPtr& chat);
  void reload() { reloadData(); }
  void scrollToBottom(bool animated) { scrollToBottomSafe(animated ? 1 : 0); }
  // Keeps the last row at the bottom (animated when `animated` > 0); while the user drags or
  // the list still moves, only flashes the scroll indicators so the reader is not moved.
  void scrollToBottomSafe(int32_t animated);

  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;

 private:
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  float tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                         const platform::IndexPath& indexPath) override;
  std::optional<platform::IndexPath> tableViewWillSelectRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;
  void scrollViewWillBeginDragging(platform::ScrollView& scrollView) override;
  void scrollViewDidEndDraggingWillDecelerate(platform::ScrollView& scrollView,
                                              bool decelerate) override;
  void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;
  void scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) override;
  IMMessagePtr messageAt(int32_t row) const;

  IMChatPtr chat_;
  IMChatViewDelegate* chatViewDelegate_ = nullptr;
  platform::Point touchStart_;
  double touchTime_ = 0;
  bool scrolling_ = false;
};

}  // namespace ombrix
