#pragma once
// The item rows of the messenger's list: IMFriendCell shows any card (a friend, an IM contact,
// a chat group, a chat room or a private-chat partner) or a conversation with its unread
// badge; IMInfoCell is a row of wrapped text (the hint under an empty chat-group section).
// Both build their views on first use. Main thread only.
#include <cstdint>
#include <memory>

#include "messaging/IMChat.h"
#include "messaging/baseCard.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "uikit/PSimpleProgressView.h"

namespace ombrix {

class MessengerList;

class IMFriendCell : public platform::TableViewCell {
 public:
  explicit IMFriendCell(platform::String reuseIdentifier);
  const char* className() const override { return "IMFriendCell"; }
  // The list that shows the cell: the manage button goes to it (empty once its messenger is
  // gone).
  void setList(std::weak_ptr<MessengerList> list) { list_ = std::move(list); }

  // The card's picture, name, status line, presence mark, time and accessory; `edit` is the
  // list's MessengerEditMode.
  void reloadWithCard(const CardPtr& card, float height, int32_t edit);
  // The conversation's card, and its unread count as a badge in place of the disclosure.
  void reloadWithChat(const IMChatPtr& chat, float height, int32_t edit);
  // The picture becomes the card's status icon again (a new avatar), placed as a reload
  // places it.
  void refreshHeadImage(const CardPtr& card);
  // A view becomes the accessory with no accessory type; without one, the type is set and
  // the accessory view cleared.
  void setAccessoryWithView(std::shared_ptr<platform::View> view,
                            platform::TableViewCellAccessoryType type);
  void setAccessoryWithView(std::shared_ptr<platform::View> view) {
    setAccessoryWithView(std::move(view), platform::TableViewCellAccessoryType::None);
  }
  // The time stays hidden while the row edits.
  void setEditing(bool editing, bool animated = false) override;

  // Null until the first reloadWithCard.
  platform::ImageView* headView() const { return headView_.get(); }
  platform::ImageView* stateView() const { return stateView_.get(); }
  platform::Label* nameLabel() const { return nameLabel_.get(); }
  platform::Label* miniblogLabel() const { return miniblogLabel_.get(); }
  platform::Label* timeLabel() const { return timeLabel_.get(); }
  PSimpleBadgeView* badgeView() const { return badgeView_.get(); }
  platform::Button* editButton() const { return btnEdit_.get(); }

  // The presence mark's side, and the text colour of the time.
  static constexpr float kStateIconSize = 16;
  static constexpr int32_t kTimeColor = 0x496b99;

 private:
  void build();
  std::weak_ptr<MessengerList> list_;
  // The mark at the lower right corner of the picture.
  void placeStateIcon(platform::ImagePtr image);
  // The picture at its own size, centred at (30, half the row's height).
  void placeHead(platform::ImagePtr head);
  // The row's mark (mark_) by the picture.
  void placeMark(const baseCard& card);

  std::shared_ptr<platform::View> bgView_;
  std::shared_ptr<platform::ImageView> headView_, stateView_;
  std::shared_ptr<platform::Label> nameLabel_, miniblogLabel_, timeLabel_;
  std::shared_ptr<PSimpleBadgeView> badgeView_;
  std::shared_ptr<platform::Button> btnEdit_;
  bool showsTime_ = false;  // only a friend's row has a time
  float height_ = 0;        // the row's, from the last reload
  CardRow::Mark mark_ = CardRow::Mark::None;
};

class IMInfoCell : public platform::TableViewCell {
 public:
  explicit IMInfoCell(platform::String reuseIdentifier);
  const char* className() const override { return "IMInfoCell"; }

  // The text across the row's whole width, wrapped.
  void reloadWithText(const platform::String& text, float height);
  platform::Label* infoLabel() const { return infoLabel_.get(); }

 private:
  std::shared_ptr<platform::Label> infoLabel_;
};

}  // namespace ombrix
