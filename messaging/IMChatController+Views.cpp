// The chat window's views: toolbar, message lists, page indicator, input bar and title
// strip; the typing raise's layout, swipes between conversations and the strip's drag.
#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "core/LocalizedStrings.h"
#include "core/Tracer.h"
#include "messaging/BackBarButton.h"
#include "messaging/IMChatController.h"
#include "messaging/OmbrixAvatarManager.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/WidgetFunctions.h"

namespace ombrix {

using platform::Rect;
using platform::String;

namespace chatviews_detail {
constexpr float kNameGap = 3, kButtonFontSize = 12, kNameFontSize = 14;
// A drag of the strip that moves the list this far is animated.
constexpr float kAnimatedOffset = 30, kOffsetSeconds = 0.2f;
// Half a point of tolerance, so a list that rests a fraction away from x 0 doesn't count as
// moving.
constexpr float kOffPlace = 0.5f;
constexpr int32_t kPageColourId = 8;
constexpr int32_t kFullscreenMaxWidth = 120;
constexpr float kFullscreenHeight = 33;

// The window is built at the full height under the navigation bar and then given whatever
// its container leaves it (less with the tab bar, a banner or another bar): every size it
// takes lays the lists and the input bar out again, so the bar stays at the visible bottom.
class ChatWindowView : public platform::View {
 public:
  ChatWindowView(const Rect& frame, std::function<void()> resized)
      : platform::View(frame), resized_(std::move(resized)) {}
  const char* className() const override { return "IMChatWindowView"; }

 protected:
  void boundsSizeDidChange(platform::Size) override {
    if (resized_) resized_();
  }

 private:
  std::function<void()> resized_;
};
}  // namespace chatviews_detail

using namespace chatviews_detail;

// ---- Building

void IMChatController::loadView() {
  OMBRIX_CHECK_MAIN_THREAD();
  const Rect bounds(0, 0, 320, 416);
  // The view can outlive the controller, and whileAlive turns a late resize into nothing. A resize
  // during building is harmless too, as layoutChatArea returns until the input bar exists.
  auto root = std::make_shared<ChatWindowView>(
      bounds, platform::whileAlive(this, [this] { layoutChatArea(); }));
  root->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                            platform::Autoresizing::FlexibleHeight);
  root->setBackgroundColor(OmbrixStyle::sharedInstance().viewBackgroundColor());
  setView(root);
  buildToolbar(bounds);
  // Two lists are enough for any number of conversations: one is in front and the other waits
  // beside it for the next slide or drag. They start with no height, and layoutChatArea gives them
  // one.
  for (auto* list : {&chatView_, &backChatView_}) {
    *list = std::make_shared<IMChatView>(Rect(0, kToolbarBackgroundHeight, bounds.size.width, 0));
    (*list)->setChatViewDelegate(this);
    root->addSubview(*list);
  }
  pageControl_ = std::make_shared<platform::PageControl>();
  if (std::optional<platform::Color> colour = OmbrixWidget::colorForId(kPageColourId))
    pageControl_->setBackgroundColor(*colour);
  pageControl_->setPageIndicatorColor(platform::Color::grey(0.6f));
  pageControl_->setCurrentPageIndicatorColor(platform::Color::grey(0.2f));
  pageControl_->addAction(
      [this](platform::Control&) {
        // The page goes through the title strip instead of switching the lists here, so the strip
        // and the lists stay together. The range is checked because the control's page is only a
        // number and may not match a conversation.
        const int32_t page = pageControl_->currentPage();
        if (page >= 0 && page < int32_t(chats_.size()) && titleView_)
          titleView_->activateChat(chats_[size_t(page)].get(), true);
      },
      platform::ControlEvents::ValueChanged);
  root->addSubview(pageControl_);
  input_.build(*root, bounds);
  maskView_ = std::make_shared<platform::View>(bounds);
  maskView_->setBackgroundColor(platform::Color::grey(0, kMaskAlpha));
  titleView_ = PChatTitleView::create(Rect(0, 0, kTitleViewWidth, 44),
                                      owner_.avatars ? owner_.avatars() : nullptr);
  titleView_->setTitleViewDelegate(this);
  navigationItem().setTitleView(titleView_);
  // Conversations held before the view was loaded are handed to the new strip here.
  for (const IMChatPtr& chat : chats_) titleView_->addChat(chat);
  placeBackButton();
  placeBarItems();
  pageControl_->setNumberOfPages(int32_t(chats_.size()));
  // This has to come before layoutChatArea, which reads the hidden flag to decide how far down the
  // lists reach.
  pageControl_->setHidden(chats_.size() < 2);
  layoutChatArea();
  reloadToolbar();
  chatView_->reloadWithChat(currentChat_);
  if (currentChat_) titleView_->activateChat(currentChat_.get(), false);
}

// Builds the toolbar empty, then makes every button it may ever show. reloadToolbar later picks
// from these by tag, so changing the conversation creates no new buttons.
void IMChatController::buildToolbar(const Rect& bounds) {
  toolbarBackground_ = std::make_shared<platform::ImageView>(
      Rect(0, 0, bounds.size.width, kToolbarBackgroundHeight));
  toolbarBackground_->setImage(OmbrixWidget::newImageFromResource(u"im-bar-minimized", true));
  toolbarBackground_->setUserInteractionEnabled(true);
  toolbarBackground_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth);
  toolbar_ = std::make_shared<platform::View>(Rect(0, 0, bounds.size.width, kToolbarHeight));
  toolbar_->setBackgroundColor(platform::Color::clear());
  toolbar_->setOpaque(false);
  cardIcon_ = std::make_shared<platform::ImageView>(Rect(0, 0, kToolbarHeight, kToolbarHeight));
  nameLabel_ = std::make_shared<platform::Label>(Rect(
      kToolbarHeight + kNameGap, 0, bounds.size.width - kToolbarHeight - kNameGap, kToolbarHeight));
  nameLabel_->setFont(platform::Font::fontWithName(u"Helvetica-Bold", kNameFontSize));
  nameLabel_->setTextColor(platform::Color::white());
  nameLabel_->setBackgroundColor(platform::Color::clear());
  nameLabel_->setTextAlignment(platform::TextAlignment::Left);
  nameLabel_->setLineBreakMode(platform::LineBreakMode::MiddleTruncation);
  OmbrixWidget::enableFontAutoAdjust(*nameLabel_);
  // The row of buttons starts with no width at the right edge, and reloadToolbar widens it to the
  // left.
  buttonView_ = std::make_shared<platform::View>(Rect(bounds.size.width, 0, 0, kToolbarHeight));
  buttonView_->setBackgroundColor(platform::Color::clear());
  toolbar_->addSubview(cardIcon_);
  toolbar_->addSubview(nameLabel_);
  toolbar_->addSubview(buttonView_);
  toolbarBackground_->addSubview(toolbar_);
  view()->addSubview(toolbarBackground_);

  makeToolbarButton(kChatButtonVoip, u"VoIP", u"btn_voip", &IMChatController::startVoip);
  makeToolbarButton(kChatButtonEndVoip, u"End VoIP", u"btn_voip_end", &IMChatController::endVoip);
  makeToolbarButton(kChatButtonHome, u"goToHome", u"btn_home", &IMChatController::showHome);
  makeToolbarButton(kChatButtonPhoto, u"Photo", u"btn_camera", &IMChatController::uploadPicture);
  makeToolbarButton(kChatButtonGroupUsers, u"Users", u"btn_users",
                    &IMChatController::showGroupUsers);
  makeToolbarButton(kChatButtonBlock, u"Block", u"btn_block", &IMChatController::blockGroup);
  makeToolbarButton(kChatButtonUnblock, u"Unblock", u"btn_unblock",
                    &IMChatController::unblockGroup);
  makeToolbarButton(kChatButtonRoomUsers, u"Users", u"btn_users",
                    &IMChatController::showChatRoomUsers);
  makeToolbarButton(kChatButtonPrivateChatOn, u"chatroom.privatechat.on", u"btn_chat",
                    &IMChatController::turnOnPrivateChat);
  makeToolbarButton(kChatButtonPrivateChatOff, u"chatroom.privatechat.off", u"btn_chat",
                    &IMChatController::turnOffPrivateChat);
  makeToolbarButton(kChatButtonDisallowPrivateChat, u"privatechat.disallow", u"btn_block",
                    &IMChatController::disallowPrivateChat);
}

// Takes a member function, so each button is tied to its action in one line of buildToolbar. The
// button isn't shown yet; it only goes into btns_ under its tag.
platform::ButtonPtr IMChatController::makeToolbarButton(int32_t tag, const char16_t* title,
                                                        const char16_t* image,
                                                        void (IMChatController::*action)()) {
  platform::ButtonPtr button = OmbrixWidget::newWhiteButton();
  button->setTag(tag);
  button->setTitle(PLS(title));
  button->setImage(OmbrixWidget::newImageFromResource(image, true));
  button->setFont(platform::Font::fontWithName(u"Helvetica", kButtonFontSize));
  // The very large width lets the title and image take the room they need, so the button is sized
  // to its translated text.
  const platform::Size fit = button->sizeThatFits(platform::Size{1e4f, kToolbarHeight});
  // The width is rounded up so that the title isn't cut by a fraction of a point, and short titles
  // still get kButtonMinWidth.
  button->setFrame(Rect(0, 0, std::max(std::ceil(fit.width), kButtonMinWidth), kToolbarHeight - 2));
  button->addAction([this, action](platform::Control&) { (this->*action)(); },
                    platform::ControlEvents::TouchUpInside);
  btns_[tag] = button;
  return button;
}

void IMChatController::placeBackButton() {
  // It ends editing on its way.
  setBackBarButton(*this, platform::whileAlive(this, [this] { input_.endEditing(); }));
}

// Builds the right button for the editing state at the time of the call, so it has to be called
// again when editing starts or ends.
void IMChatController::placeBarItems() {
  platform::ButtonPtr button;
  const bool editing = input_.editing();
  if (editing) {
    button = OmbrixWidget::newBarButton();
    button->setTitle(PLS(u"Fullscreen"));
    button->setBounds(
        Rect(0, 0, widgetGetButtonSize(*button, kFullscreenMaxWidth).width, kFullscreenHeight));
  } else {
    button = OmbrixWidget::newDorvBarButton();
    button->setTitle(PLS(u"Close"));
  }
  // The choice is captured when the button is made, so a tap does what the button's title says
  // even if the editing state has changed since.
  button->addAction(platform::whileAlive(this,
                                         [this, closes = !editing](platform::Control&) {
                                           if (closes)
                                             removeCurrentChat();
                                           else
                                             input_.endEditing();
                                         }),
                    platform::ControlEvents::TouchUpInside);
  navigationItem().setRightBarButtonItem(platform::BarButtonItem::createWithCustomView(button));
}

// ---- Layout

void IMChatController::layoutChatArea() {
  const std::shared_ptr<platform::ImageView>& inputBar = input_.bar();
  // loadView makes the lists and the page control before the input bar, so an existing bar means
  // they exist too and can be used below without a check.
  if (!isViewLoaded() || !inputBar) return;
  const Rect bounds = view()->bounds();
  const float width = bounds.size.width;
  // Everything is stacked from the bottom up: first the banner's space and the typing raise, then
  // the input bar. In a window 416 high with a 50-high banner and no raise, the bar ends at 366.
  const float inputTop = bounds.size.height - ChatInputBar::kHeight - inputRaise_ - adSpace_;
  inputBar->setFrame(Rect(0, inputTop, width, ChatInputBar::kHeight));
  pageControl_->setFrame(Rect(0, inputTop - kPageControlHeight, width, kPageControlHeight));
  // A hidden page control gives its strip to the lists.
  const float bottom = pageControl_->isHidden() ? inputTop : inputTop - kPageControlHeight;
  // A large raise in a small window could leave less than nothing, so the height stops at zero.
  const float height = std::max(bottom - kToolbarBackgroundHeight, 0.0f);
  // Only the x is kept from the old frame, so a layout in the middle of a slide or drag changes
  // the height without moving the list sideways.
  chatView_->setFrame(Rect(chatView_->frame().origin.x, kToolbarBackgroundHeight, width, height));
  // At rest the waiting list must not share x 0 with the front one, so it is parked one width to
  // the right. During a slide x 0 is where it is heading, and it is left there.
  backChatView_->setFrame(Rect(
      backChatView_->frame().origin.x == 0 && !sliding_ ? width : backChatView_->frame().origin.x,
      kToolbarBackgroundHeight, width, height));
}

void IMChatController::refreshPageControl() {
  if (!pageControl_) return;
  pageControl_->setNumberOfPages(int32_t(chats_.size()));
  const auto it = std::find(chats_.begin(), chats_.end(), currentChat_);
  // Without a current conversation the first dot is marked.
  pageControl_->setCurrentPage(it == chats_.end() ? 0 : int32_t(it - chats_.begin()));
  const bool hide = chats_.size() < 2;
  // Only showing or hiding the control changes the lists' height, so going from 3 to 4
  // conversations needs no layout, while going from 1 to 2 does.
  if (hide == pageControl_->isHidden()) return;
  pageControl_->setHidden(hide);
  layoutChatArea();
}

void IMChatController::setInputMovedUp(float distance) {
  if (!isViewLoaded()) return;
  // The distance is a change, not a position: a raise of 216 has to be answered by -216 to bring
  // the bar back down.
  inputRaise_ += distance;
  platform::View::animate(ChatInputBar::kMoveDuration, [this] { layoutChatArea(); });
  // The lists have become shorter or taller, so both are taken to their end again.
  chatView_->scrollToBottom(false);
  backChatView_->scrollToBottom(false);
}

void IMChatController::reloadToolbar() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!toolbar_) return;
  // The buttons are shared between conversations, so the ones shown for the last card are taken
  // off before the new row is laid out.
  for (const platform::ButtonPtr& button : toolbarBtns_) button->removeFromSuperview();
  toolbarBtns_.clear();
  const float width = toolbar_->bounds().size.width;
  const baseCard* card = currentChat_ ? currentChat_->card().get() : nullptr;
  // With no card the name, the icon and the row are cleared, so nothing of the last conversation
  // remains.
  if (!card) {
    nameLabel_->setText(String());
    cardIcon_->setImage(nullptr);
    buttonView_->setFrame(Rect(width, 0, 0, kToolbarHeight));
    return;
  }
  // No value means a kind of card without a toolbar, and an empty vector means a card with no
  // buttons at present. Both give an empty row, but only the first is logged.
  const std::optional<std::vector<ChatButton>> buttons = card->chatButtons();
  // A kind without a toolbar is said once, not at every reload.
  if (!buttons && warnedKinds_.insert(std::type_index(typeid(*card))).second)
    OMX_LOG_WARN("unknown card %@", card->description());
  float x = 0;
  for (const ChatButton& shown : buttons.value_or(std::vector<ChatButton>{})) {
    // The pointer is used unchecked, so every tag a card returns needs its makeToolbarButton call
    // in buildToolbar.
    const platform::ButtonPtr& button = btns_[shown.tag];
    button->setEnabled(shown.enabled);
    const platform::Size size = button->frame().size;
    // Centres the button: it is 2 lower than the toolbar, so it sits at y 1.
    button->setFrame(
        Rect(x, std::round(0.5f * (kToolbarHeight - size.height)), size.width, size.height));
    x += size.width;
    buttonView_->addSubview(button);
    toolbarBtns_.push_back(button);
  }
  // The row never grows wider than the toolbar. Two buttons of 60 and 70 in a toolbar 320 wide
  // give a row of 130 that starts at 190.
  const float row = std::min(x, width);
  buttonView_->setFrame(Rect(width - row, 0, row, kToolbarHeight));
  cardIcon_->setImage(OmbrixWidget::newStatusImageForCard(card));
  nameLabel_->setText(card->getname());
  const float nameX = kToolbarHeight + kNameGap;
  // The name gets what is left between the icon and the row, and no width at all when the buttons
  // take everything.
  nameLabel_->setFrame(Rect(nameX, 0, std::max(width - row - nameX, 0.0f), kToolbarHeight));
}

void IMChatController::viewWillAppear(bool) {
  OMBRIX_CHECK_MAIN_THREAD();
  placeBackButton();
  // Unread is cleared before the badge is updated, so the update finds the conversation on screen
  // already read.
  if (currentChat_) currentChat_->setUnread(0);
  reload();
  updateTabBadgeValue();
  std::shared_ptr<AdWrapperView> ad = owner_.chatAd ? owner_.chatAd() : nullptr;
  if (!ad) {
    // Without a banner the space it had goes back to the lists, and the layout is skipped when
    // there was none.
    if (adSpace_ != 0) adSpace_ = 0, layoutChatArea();
    return;
  }
  // The wrapper is remembered so that viewWillDisappear takes down this same one, whatever chatAd
  // returns by then.
  shownAd_ = ad;
  if (std::shared_ptr<platform::View> banner = ad->view()) view()->addSubview(banner);
  // This has to come before relocateInputView, which leaves the layout alone unless this
  // controller is the banner's delegate.
  ad->setDelegate(this);
  relocateInputView();
}

void IMChatController::viewWillDisappear(bool) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The exchange empties shownAd_, so a second call finds nothing to take down.
  const std::shared_ptr<AdWrapperView> ad = std::exchange(shownAd_, nullptr);
  if (!ad) return;
  if (std::shared_ptr<platform::View> banner = ad->view()) banner->removeFromSuperview();
  // Another screen may have taken the banner since.
  if (ad->delegate() == this) ad->setDelegate(nullptr);
}

void IMChatController::relocateInputView() {
  OMBRIX_CHECK_MAIN_THREAD();
  // While the user is typing the banner's space stays as it was, so the input bar doesn't jump.
  if (input_.editing() || !isViewLoaded()) return;
  const std::shared_ptr<AdWrapperView> ad = owner_.chatAd ? owner_.chatAd() : nullptr;
  if (!ad || ad->delegate() != this) return;
  // These stay 0 when no banner is available, which gives the space back to the lists below.
  float width = 0, height = 0;
  if (ad->isAdViewAvailable()) ad->sizeThatFitsAdView(width, height);
  // The SDK's size is outside input: a banner never takes more than the lists can give.
  const float most = std::max(view()->bounds().size.height - kToolbarBackgroundHeight -
                                  ChatInputBar::kHeight - kPageControlHeight,
                              0.0f);
  // A size that isn't finite counts as no banner: clamp can't repair NaN, since every comparison
  // with it is false. A height of -5 becomes 0, and one beyond the limit becomes the limit.
  adSpace_ = std::isfinite(height) ? std::clamp(height, 0.0f, most) : 0.0f;
  layoutChatArea();
}

// ---- Swipes and the strip

void IMChatController::tableViewRightFlicked(IMChatView&) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto it = std::find(chats_.begin(), chats_.end(), currentChat_);
  // Ignored while another slide runs, when the current conversation isn't in the list, and at the
  // first one, which has nothing to its left.
  if (sliding_ || it == chats_.end() || it == chats_.begin()) return;
  slideTo(*(it - 1), true);
}

void IMChatController::tableViewLeftFlicked(IMChatView&) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto it = std::find(chats_.begin(), chats_.end(), currentChat_);
  // The mirror of the right flick: the last conversation has nothing after it, and the order
  // doesn't wrap round.
  if (sliding_ || it == chats_.end() || it + 1 == chats_.end()) return;
  slideTo(*(it + 1), false);
}

// Loads the waiting list with the conversation, puts it just outside the window on the side it
// comes from, and moves both lists one width together. The switch itself happens only when the
// movement is over.
void IMChatController::slideTo(const IMChatPtr& chat, bool fromLeft) {
  OMBRIX_CHECK_MAIN_THREAD();
  const float width = view()->bounds().size.width;
  sliding_ = true;
  backChatView_->reloadWithChat(chat);
  Rect back = backChatView_->frame();
  back.origin.x = fromLeft ? -width : width;
  backChatView_->setFrame(back);
  // activateChat below moves the strip, and its reports would come back here and disturb the lists
  // while they slide. They stay off until the end of the slide.
  titleView_->setTitleViewDelegate(nullptr);
  platform::View::animate(
      kSwipeDuration,
      [&] {
        // The block holds width and fromLeft by reference, so animate has to run it before slideTo
        // returns. The completion runs later and therefore keeps its own copy of the conversation.
        Rect shown = backChatView_->frame();
        shown.origin.x = 0;
        backChatView_->setFrame(shown);
        Rect gone = chatView_->frame();
        gone.origin.x = fromLeft ? width : -width;
        chatView_->setFrame(gone);
      },
      platform::whileAlive(this, [this, chat](bool) {
        // chatView_ has to name the list in front, so the two pointers change places once the new
        // list has arrived. The old front list stays one width away as the waiting one.
        std::swap(chatView_, backChatView_);
        sliding_ = false;
        if (std::find(chats_.begin(), chats_.end(), chat) != chats_.end()) {
          switchCurrentChat(chat);
        } else {
          // Closed while it slid in: the conversation that is current stays so, in front and
          // in the title.
          if (chatView_) chatView_->reloadWithChat(currentChat_);
          if (currentChat_) titleView_->activateChat(currentChat_.get(), false);
        }
        // Turned on again last, so the activateChat call above isn't reported back either.
        titleView_->setTitleViewDelegate(this);
      }));
  titleView_->activateChat(chat.get(), true);
}

// The mask lies over the window during a drag of the strip, and its being in the view tree is also
// what marks the drag for switchActiveChat.
void IMChatController::startScroll() {
  if (maskView_->superview()) {
    OMX_LOG_WARN("startScroll, has superview");
    return;
  }
  // The mask was made at the size loadView assumed, so it takes the window's present size each
  // time.
  maskView_->setFrame(view()->bounds());
  view()->addSubview(maskView_);
}

void IMChatController::endScroll() {
  if (!maskView_->superview()) OMX_LOG_WARN("endScroll, nil superview");
  // Removed before the switch and before the early return, so the window is never left covered.
  maskView_->removeFromSuperview();
  IMChatPtr selected = titleView_ ? titleView_->selectedChat() : nullptr;
  // With nothing selected the current conversation stays.
  if (!selected) {
    OMX_LOG_WARN("nil selectedchat");
    return;
  }
  switchCurrentChat(selected);
}

void IMChatController::switchActiveChat(const IMChatPtr& chat) {
  // During a drag the strip may pass over several conversations. They are ignored here, and
  // endScroll switches once to the one it stops at.
  if (maskView_ && maskView_->superview()) return;
  switchCurrentChat(chat);
}

// Follows the strip's drag: the two neighbouring conversations are put side by side and shifted by
// the share of the way the strip has gone between them. leftSelected says which one the front list
// shows, so that list keeps its conversation and the waiting one takes the neighbour.
void IMChatController::updateChatOffset(const IMChatPtr& left, float leftOffset,
                                        const IMChatPtr& right, float rightOffset,
                                        bool leftSelected) {
  const float width = view()->bounds().size.width;
  IMChatView& leftList = leftSelected ? *chatView_ : *backChatView_;
  IMChatView& rightList = leftSelected ? *backChatView_ : *chatView_;
  leftList.reloadWithChat(left);
  rightList.reloadWithChat(right);
  const float sum = leftOffset + rightOffset;
  // With a width of 320 and offsets of 40 and 120, the left list goes to -320 * 40 / 160 = -80 and
  // the right one to 240. A sum of zero would divide by zero, so the left list then stays at 0.
  const float x = sum > 0 ? -width * leftOffset / sum : 0;
  const float from = leftList.frame().origin.x;
  const auto place = [&, x] {
    Rect l = leftList.frame(), r = rightList.frame();
    l.origin.x = x;
    r.origin.x = width + x;
    leftList.setFrame(l);
    rightList.setFrame(r);
  };
  const float distance = x - from;
  // The left list may have been parked on the other side, for example at 320 when it is to go to
  // -80. Animating that would sweep it across the whole window, so it is placed at once.
  const bool crosses = (from < 0 && x > 0) || (from > 0 && x < 0);
  // The time grows with the distance, so the speed stays the same: 160 points of 320 take 0.1
  // seconds. Small steps are placed directly to keep up with the finger, and the width check
  // guards the division.
  if (visible() && std::fabs(distance) >= kAnimatedOffset && !crosses && width > 0)
    platform::View::animate(std::fabs(distance) * kOffsetSeconds / width, place);
  else
    place();
}

// Judged by where the front list is, so it covers a swipe and a drag of the strip alike; before
// the view is loaded it is false.
bool IMChatController::isScrolling() const {
  return chatView_ && std::fabs(chatView_->frame().origin.x) > kOffPlace;
}

}  // namespace ombrix
