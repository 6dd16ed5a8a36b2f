#pragma once
// The strip of conversation icons in the chat window's navigation bar. Each open conversation
// has a 30-point icon, 36 points from centre to centre; the strip scrolls sideways, the icon
// under its centre line is the selected one (drawn 1.5 times larger), and a selection makes
// that conversation the current one through the delegate. After a drag the strip snaps to the
// nearest icon. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "messaging/HeadAvatarListener.h"
#include "messaging/IMChat.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace ombrix {

class PChatTitleViewDelegate {
 public:
  virtual ~PChatTitleViewDelegate() = default;
  virtual void endScroll() = 0;
  virtual void startScroll() = 0;
  virtual void switchActiveChat(const IMChatPtr& chat) = 0;
  // The chat window's current conversation, selected when it joins the strip.
  virtual IMChat* selectedChatOfWindow() { return nullptr; }
};

class PChatTitleView : public platform::View, private platform::ScrollViewDelegate {
 public:
  static constexpr float kIconSide = 30, kIconGap = 6, kSelectedScale = 1.5f;
  static constexpr double kSelectDuration = 0.3;
  static constexpr int32_t kNotFound = 0x7FFFFFFF;

  // Listens to the avatar manager, when there is one, for as long as it lives.
  static std::shared_ptr<PChatTitleView> create(
      const platform::Rect& frame, const std::shared_ptr<OmbrixAvatarManager>& avatars = nullptr);
  const char* className() const override { return "PChatTitleView"; }

  PChatTitleViewDelegate* titleViewDelegate() const { return delegate_; }
  void setTitleViewDelegate(PChatTitleViewDelegate* delegate) { delegate_ = delegate; }

  void addChat(const IMChatPtr& chat);
  void removeChat(const IMChat* chat);
  void clear();
  // Brings the conversation's icon to the centre line and selects it.
  void activateChat(const IMChat* chat, bool animated);
  IMChatPtr selectedChat() const;
  int32_t selectedIndex() const;
  // Redraws the icon of the first conversation showing the card.
  void updateChatWithCard(const baseCard* card);
  // A new head picture: redraws the first friend's conversation of that user id.
  void headUpdated(int32_t userId);
  void leftClicked();
  void rightClicked();
  // An animated move reports a scroll start first.
  void setContentOffset(platform::Point offset, bool animated);
  // The signed distance from the centre line to the icon a snap would reach; 0 when the line
  // lies outside every pair of neighbouring icons.
  float nearestOffset() const;
  void centerNearest();
  void refreshArrows();
  void buttonClicked(const platform::Control& button);

  platform::ScrollView& scrollView() const { return *scrollView_; }
  const std::vector<std::shared_ptr<platform::Button>>& chatButtons() const { return chatBtns_; }
  bool isScrolling() const { return scrolling_; }

 private:
  PChatTitleView() = default;
  void build();
  void placeButton(size_t index);
  void updateContentSize();
  void setButtonSelected(platform::Button& button, bool selected, const IMChatPtr& chat);
  void scrollStarted();
  void scrollEnded();
  // Finds the first neighbouring pair whose centres hold the centre line.
  bool nearestPair(size_t& left) const;
  float centerLine() const;

  void scrollViewDidScroll(platform::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(platform::ScrollView& scrollView) override;
  void scrollViewDidEndDraggingWillDecelerate(platform::ScrollView& scrollView,
                                              bool decelerate) override;
  void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;
  void scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) override;

  std::shared_ptr<platform::ScrollView> scrollView_;
  std::vector<std::shared_ptr<platform::Button>> chatBtns_;
  std::vector<IMChatPtr> chats_;
  std::shared_ptr<platform::View> leftView_, rightView_;  // optional arrows; none by default
  PChatTitleViewDelegate* delegate_ = nullptr;
  bool scrolling_ = false;
  // Last: leaves the avatar manager before anything its callback reaches goes.
  std::unique_ptr<HeadAvatarListener> heads_;
};

}  // namespace ombrix
