#pragma once
// The one chat window: it keeps every open conversation and shows one at a time, with a
// swipe, a page indicator and the title strip to switch between them. It builds every
// outgoing chat packet (texts, call requests, room entry with the room's rule, group
// blocking, private-chat switches), counts unread messages for the messenger tab's badge
// and plays the message sound. Main thread.
//
// The views: a toolbar (the card's icon and name, and the buttons of the card's kind), two
// message lists (the one on screen and one for the sliding transition), the page indicator
// and the input bar with the emoticon button; the title strip is the navigation item's
// title view.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <unordered_set>
#include <vector>

#include "core/AdViews.h"
#include "messaging/ChatAlerts.h"
#include "messaging/ChatInputBar.h"
#include "messaging/ChatPictureFlow.h"
#include "messaging/IMChat.h"
#include "messaging/IMChatView.h"
#include "messaging/PChatTitleView.h"
#include "messaging/baseCard.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class imGroup;
class OmbrixAvatarManager;
class RoomsAndGroups;

// Its flows are members, each the delegate of what it starts: the input bar (input()), the
// picture button's sheet and picker (pictures()) and the questions (alerts()).
class IMChatController : public platform::ViewController,
                         public IMChatDelegate,
                         public IMChatViewDelegate,
                         public PChatTitleViewDelegate,
                         public AdWrapperViewDelegate {
 public:
  static constexpr float kToolbarBackgroundHeight = 35, kToolbarHeight = 30;
  static constexpr float kPageControlHeight = 15, kTitleViewWidth = 130;
  static constexpr float kButtonMinWidth = 64;
  static constexpr double kSwipeDuration = 0.3;
  static constexpr float kMaskAlpha = 0.4f;

  // What the window needs of the messenger that owns it and of screens built elsewhere.
  struct Owner {
    // The messenger's list changed (a new message).
    std::function<void()> reloadList;
    // No conversation is left: back to the messenger's root screen.
    std::function<void()> popToRoot;
    // Where the unread count goes (the messenger tab's item); may be null.
    std::function<platform::TabBarItem*()> badgeItem;
    // The messenger's rooms and groups: the private-chat lists. May be null.
    RoomsAndGroups* rooms = nullptr;
    // The avatar manager the toolbar's icons come from; may be unbound or answer null.
    std::function<std::shared_ptr<OmbrixAvatarManager>()> avatars;
    // The home page of a user (button 3).
    std::function<void(int32_t userId)> showHome;
    // The member list of a chat group (button 5) and the users of a room (button 8).
    std::function<void(int32_t groupId)> showGroupUsers;
    std::function<void(int32_t roomId)> showChatRoomUsers;
    // The application's banner ad view while the "chatads" feature is visible; none
    // otherwise. The window shows it below the input bar.
    std::function<std::shared_ptr<AdWrapperView>()> chatAd;
  };

  IMChatController();
  ~IMChatController() override;
  const char* className() const override { return "IMChatController"; }
  void setOwner(Owner owner) { owner_ = std::move(owner); }

  // --- Conversations
  // The open conversation of that card (identity), else a new one when `create` is set.
  IMChatPtr findChatWithCard(const CardPtr& card, bool create = true);
  // Finds or opens the card's conversation and makes it current.
  IMChatPtr activateChatWithCard(const CardPtr& card);
  // The same for the conversation at the index; ignored out of range.
  void activateChat(int32_t index);
  // Opens a conversation, with the notice of the card's kind (a room asks for its rule or
  // enters).
  IMChatPtr addChatWithCard(const CardPtr& card);
  void switchCurrentChat(const IMChatPtr& chat);
  // The "Close" button.
  void removeCurrentChat();
  void removeChatWithCard(const baseCard& card);
  // Closes the conversation of every contact of the account.
  void closeIMGroup(const imGroup& group);
  // The card's presence or name changed.
  void updateChatWithCard(const baseCard& card);
  void reload();
  // Drops every conversation.
  void clear();

  const std::vector<IMChatPtr>& chats() const { return chats_; }
  const IMChatPtr& currentChat() const { return currentChat_; }
  void setCurrentChat(IMChatPtr chat) { currentChat_ = std::move(chat); }
  int32_t openedChatCount() const { return openedChatCount_; }
  // Whether the window is on screen: on a navigation stack that is the selected tab of the
  // tab bar, whose view is not hidden.
  bool visible() const;

  // The sum of unread messages on the badge ("%d"), none when 0.
  void updateTabBadgeValue();

  // --- Rooms
  // Shows a room's known rule not yet accepted (alert tag 2); agreeing logs it and enters.
  // Nothing for a card that is no room.
  void displayRuleOfChatRoom(const CardPtr& room);

  // --- The view
  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void reloadToolbar();
  void refreshPageControl();
  // Raises (positive) or lowers the input bar and the page indicator, shortening the lists.
  void setInputMovedUp(float distance);
  // The right bar item of the input's state: "Fullscreen" (ends editing) while typing, else
  // "Close" (closes the current conversation).
  void placeBarItems();
  // Unless typing, and while the banner is shown here as its delegate: the input bar sits on
  // the ad when there is one, else at the bottom; the indicator and the lists follow.
  void relocateInputView();
  void adViewAvailable(AdWrapperView& /*view*/) override { relocateInputView(); }

  // --- Sending
  // A typed line to the current conversation, by the card's kind; false when nothing went
  // (no conversation, an empty line, or the card refuses now: its notice is added, and the
  // line stays for a later try).
  // A line longer than a message holds (kMaxMessageLength) is refused the same way.
  bool sendText(const platform::String& text);
  // A notice in the current conversation.
  void notice(const platform::String& text);

  // --- Toolbar buttons
  void startVoip();
  void endVoip();
  void showHome();
  // The picture flow (pictures()).
  void uploadPicture() { pictures_.start(); }
  void showGroupUsers();
  void blockGroup();
  void unblockGroup();
  void showChatRoomUsers();
  void turnOnPrivateChat();
  void turnOffPrivateChat();
  void disallowPrivateChat();
  // Sends a picked picture as JPEG by the card's kind, then the "fileSending" notice.
  void sendPicture(const platform::ImagePtr& image);

  // --- Callbacks
  void callStatusUpdated() override { reload(); }
  void messagesUpdated(IMChat& chat) override;
  void messageTappedMessageRow(IMChatView& list, const IMMessage& message, int32_t row) override;
  void tableViewRightFlicked(IMChatView& list) override;
  void tableViewLeftFlicked(IMChatView& list) override;
  void tableViewTapped(IMChatView& list) override;
  void endScroll() override;
  void startScroll() override;
  void switchActiveChat(const IMChatPtr& chat) override;
  IMChat* selectedChatOfWindow() override { return currentChat_.get(); }
  // The strip's drag between two conversations: both lists follow it.
  void updateChatOffset(const IMChatPtr& left, float leftOffset, const IMChatPtr& right,
                        float rightOffset, bool leftSelected);
  void avatarUpdated(int32_t userId, int32_t type, int32_t version);
  // Whether the front list is off its place (a swipe or drag is under way).
  bool isScrolling() const;

  // --- For tests and the window's owner
  const std::shared_ptr<IMChatView>& chatView() const { return chatView_; }
  const std::shared_ptr<IMChatView>& backChatView() const { return backChatView_; }
  const std::shared_ptr<PChatTitleView>& titleView() const { return titleView_; }
  const std::shared_ptr<platform::PageControl>& pageControl() const { return pageControl_; }
  const std::shared_ptr<platform::Label>& nameLabel() const { return nameLabel_; }
  const std::vector<platform::ButtonPtr>& toolbarButtons() const { return toolbarBtns_; }
  const std::shared_ptr<platform::View>& buttonView() const { return buttonView_; }
  const std::shared_ptr<platform::View>& maskView() const { return maskView_; }
  ChatInputBar& input() { return input_; }
  const ChatPictureFlow& pictures() const { return pictures_; }
  const ChatAlerts& alerts() const { return alerts_; }
  float inputRaise() const { return inputRaise_; }
  // The room the banner takes below the input bar.
  float adSpace() const { return adSpace_; }

 private:
  void buildToolbar(const platform::Rect& bounds);
  platform::ButtonPtr makeToolbarButton(int32_t tag, const char16_t* title, const char16_t* image,
                                        void (IMChatController::*action)());
  // Places the lists, the page indicator and the input bar from the raise and the indicator.
  void layoutChatArea();
  // The back button, while on a stack above another screen.
  void placeBackButton();
  void sendRoomEntry(int32_t roomId);
  // The private-chat switches of the current conversation's room.
  void setRoomPrivateChat(bool allow);
  void slideTo(const IMChatPtr& chat, bool fromLeft);

  std::vector<IMChatPtr> chats_;
  IMChatPtr currentChat_;
  int32_t openedChatCount_ = 0;
  // The card kinds without a toolbar already named in the log.
  std::unordered_set<std::type_index> warnedKinds_;
  Owner owner_;
  ChatInputBar input_{*this};
  ChatPictureFlow pictures_{*this};
  ChatAlerts alerts_{*this};

  std::shared_ptr<IMChatView> chatView_, backChatView_;
  std::shared_ptr<platform::ImageView> toolbarBackground_, cardIcon_;
  std::shared_ptr<platform::View> toolbar_, buttonView_, maskView_;
  std::shared_ptr<platform::Label> nameLabel_;
  std::map<int32_t, platform::ButtonPtr> btns_;
  std::vector<platform::ButtonPtr> toolbarBtns_;
  std::shared_ptr<platform::PageControl> pageControl_;
  std::shared_ptr<PChatTitleView> titleView_;
  float inputRaise_ = 0;
  float adSpace_ = 0;
  std::shared_ptr<AdWrapperView> shownAd_;  // the banner placed by viewWillAppear
  bool sliding_ = false;
};

}  // namespace ombrix
