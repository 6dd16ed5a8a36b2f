/*
 * Keeps two parallel vectors, chats_ and chatBtns_, where one index names a conversation and its
 * icon, and lays the icons out so that each can be scrolled to the centre line. Selection follows
 * scrolling: a tap, an arrow or activateChat moves the strip, scrollViewDidScroll finds the icon
 * under the line, and setButtonSelected enlarges it and tells the delegate. When a drag or an
 * animation ends, scrollEnded snaps the strip onto an icon. Code that adds or removes entries must
 * change both vectors before selecting anything.
 */
#include "messaging/PChatTitleView.h"

#include <cmath>

#include "messaging/baseCard.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/WidgetFunctions.h"

namespace ombrix {

using platform::Point;
using platform::Rect;
using platform::Size;

std::shared_ptr<PChatTitleView> PChatTitleView::create(
    const Rect& frame, const std::shared_ptr<OmbrixAvatarManager>& avatars) {
  // The constructor is private, so make_shared cannot be used. The frame must be set before build,
  // which sizes the scroll view from the bounds.
  std::shared_ptr<PChatTitleView> view(new PChatTitleView());
  view->setFrame(frame);
  view->build();
  // Registered from creation to destruction; the callback holds the view weakly.
  view->heads_ = std::make_unique<HeadAvatarListener>(
      avatars, platform::whileAlive(
                   view.get(), [raw = view.get()](int32_t userId) { raw->headUpdated(userId); }));
  return view;
}

void PChatTitleView::build() {
  // The arrows have width 0, so the strip takes the whole view.
  scrollView_ = std::make_shared<platform::ScrollView>();
  scrollView_->setFrame(Rect(0, 0, bounds().size.width, bounds().size.height));
  scrollView_->setBackgroundColor(platform::Color::clear());
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setBounces(false);
  scrollView_->setPagingEnabled(false);
  scrollView_->setScrollsToTop(false);
  scrollView_->setDelegate(this);
  addSubview(scrollView_);
  setUserInteractionEnabled(true);
}

// The first icon sits in the middle of the strip and the others follow at 36 points. In a strip
// 320 wide the centres are 160, 196, 232. Each place depends on the icon before it, so after a
// removal the icons are placed again in ascending order.
void PChatTitleView::placeButton(size_t index) {
  platform::Button& button = *chatBtns_[index];
  const Size strip = scrollView_->bounds().size;
  if (index == 0) {
    button.setFrame(widgetRectMakeWithSize(0.5f * strip.width - 0.5f * kIconSide, 0,
                                           Size{kIconSide, kIconSide}));
    button.setCenter(widgetPointMake(button.center().x, 0.5f * strip.height));
    return;
  }
  // Bounds and centre are set instead of the frame, because a selected icon carries a scale and
  // its frame is larger than 30 points.
  button.setBounds(Rect(0, 0, kIconSide, kIconSide));
  button.setCenter(widgetPointMake(chatBtns_[index - 1]->center().x + kIconSide + kIconGap,
                                   0.5f * strip.height));
}

// The last icon's own right edge (not its scaled frame), so that selecting it moves nothing.
void PChatTitleView::updateContentSize() {
  const Size strip = scrollView_->bounds().size;
  if (chatBtns_.empty()) {
    scrollView_->setContentSize(Size{0, 0});
    return;
  }
  // The extra space lets the last icon reach the centre line. With width 320 and centres 160 and
  // 196, the content is 196 + 15 + 160 - 15 = 356 wide, so the largest offset is 36 and puts 196
  // at the line.
  const float lastRight = chatBtns_.back()->center().x + 0.5f * kIconSide;
  scrollView_->setContentSize(
      Size{lastRight + 0.5f * strip.width - 0.5f * kIconSide, strip.height});
}

// A null conversation is ignored. Duplicates are not looked for: one added twice gets two icons,
// and removeChat takes away the first.
void PChatTitleView::addChat(const IMChatPtr& chat) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!chat) return;
  chats_.push_back(chat);
  auto button = platform::Button::create(platform::ButtonType::Custom);
  button->setBackgroundImage(OmbrixWidget::newStatusImageForCard(chat->card().get()));
  button->setBackgroundColor(platform::Color::clear());
  button->setShowsTouchWhenHighlighted(true);
  button->addTarget(
      this, [this](platform::Control& sender) { buttonClicked(sender); },
      platform::ControlEvents::TouchUpInside);
  scrollView_->addSubview(button);
  // The button must be in the vector before placeButton, which looks it up by index, and before
  // setButtonSelected, which goes through the vector to deselect the others.
  chatBtns_.push_back(button);
  placeButton(chatBtns_.size() - 1);
  setButtonSelected(*button, delegate_ && delegate_->selectedChatOfWindow() == chat.get(), chat);
  updateContentSize();
  refreshArrows();
}

// An unknown conversation changes nothing. If the removed icon was selected, the one that moved
// into its place takes over, or the new last one: removing index 2 of 3 activates index 1.
void PChatTitleView::removeChat(const IMChat* chat) {
  OMBRIX_CHECK_MAIN_THREAD();
  size_t index = 0;
  while (index < chats_.size() && chats_[index].get() != chat) ++index;
  if (index == chats_.size()) return;
  // Holds the conversation until the method returns, since erasing it from chats_ may drop the
  // last other reference.
  const IMChatPtr keep = chats_[index];
  const bool wasSelected = chatBtns_[index]->isSelected();
  chatBtns_[index]->removeFromSuperview();
  chatBtns_.erase(chatBtns_.begin() + std::ptrdiff_t(index));
  chats_.erase(chats_.begin() + std::ptrdiff_t(index));
  for (size_t i = index; i < chatBtns_.size(); ++i) placeButton(i);
  updateContentSize();
  if (!chatBtns_.empty() && wasSelected) {
    activateChat(chats_[std::min(index, chats_.size() - 1)].get(), false);
  }
}

void PChatTitleView::clear() {
  OMBRIX_CHECK_MAIN_THREAD();
  for (const auto& button : chatBtns_) button->removeFromSuperview();
  chatBtns_.clear();
  chats_.clear();
  scrollView_->setContentSize(Size{0, 0});
}

// Keeps at most one icon selected by first deselecting the others through itself; those inner
// calls neither loop nor tell the delegate.
void PChatTitleView::setButtonSelected(platform::Button& button, bool selected,
                                       const IMChatPtr& chat) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Scrolling calls this for each icon at every step; returning on no change keeps the delegate
  // and the animation from being triggered again.
  if (button.isSelected() == selected) return;
  if (selected) {
    for (size_t i = 0; i < chatBtns_.size(); ++i) {
      if (chatBtns_[i].get() != &button) setButtonSelected(*chatBtns_[i], false, chats_[i]);
    }
    // Called before the button is marked selected, so selectedChat() returns null if the delegate
    // asks for it during this call.
    if (delegate_) delegate_->switchActiveChat(chat);
  }
  const float scale = selected ? kSelectedScale : 1.0f;
  View::animate(kSelectDuration,
                [&] { button.setTransform(platform::AffineTransform::scale(scale, scale)); });
  button.setSelected(selected);
}

void PChatTitleView::activateChat(const IMChat* chat, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  for (size_t i = 0; i < chats_.size(); ++i) {
    if (chats_[i].get() != chat) continue;
    const Point offset = scrollView_->contentOffset();
    const float target = chatBtns_[i]->center().x - 0.5f * scrollView_->bounds().size.width;
    // Scrolling selects the icon through scrollViewDidScroll. An icon within half a point of the
    // line would cause no real scroll, so it is selected directly. With width 320 and a centre of
    // 196, the target offset is 36.
    if (std::fabs(offset.x - target) > 0.5f) {
      setContentOffset(Point{target, offset.y}, animated);
    } else {
      setButtonSelected(*chatBtns_[i], true, chats_[i]);
    }
    return;
  }
}

IMChatPtr PChatTitleView::selectedChat() const {
  const int32_t index = selectedIndex();
  return index == kNotFound ? nullptr : chats_[size_t(index)];
}

// Reads the state from the buttons themselves; no separate index is stored that could go stale
// after a removal.
int32_t PChatTitleView::selectedIndex() const {
  for (size_t i = 0; i < chatBtns_.size(); ++i) {
    if (chatBtns_[i]->isSelected()) return int32_t(i);
  }
  return kNotFound;
}

void PChatTitleView::updateChatWithCard(const baseCard* card) {
  OMBRIX_CHECK_MAIN_THREAD();
  for (size_t i = 0; i < chats_.size(); ++i) {
    if (chats_[i]->card().get() == card) {
      chatBtns_[i]->setBackgroundImage(OmbrixWidget::newStatusImageForCard(card));
      return;
    }
  }
}

// Finds the card by user id and lets updateChatWithCard redraw the icon. Conversations without a
// card are skipped.
void PChatTitleView::headUpdated(int32_t userId) {
  OMBRIX_CHECK_MAIN_THREAD();
  for (const IMChatPtr& chat : chats_) {
    if (const baseCard* card = chat->card().get(); card && card->friendUserId() == userId) {
      updateChatWithCard(card);
      return;
    }
  }
}

void PChatTitleView::leftClicked() {
  OMBRIX_CHECK_MAIN_THREAD();
  const int32_t index = selectedIndex();
  // kNotFound is a large positive number, so index > 0 alone would let it through and the lookup
  // would run past the vector.
  if (index != kNotFound && index > 0) activateChat(chats_[size_t(index - 1)].get(), true);
}

void PChatTitleView::rightClicked() {
  OMBRIX_CHECK_MAIN_THREAD();
  const int32_t index = selectedIndex();
  if (index != kNotFound && size_t(index) + 1 < chats_.size()) {
    activateChat(chats_[size_t(index + 1)].get(), true);
  }
}

void PChatTitleView::buttonClicked(const platform::Control& button) {
  OMBRIX_CHECK_MAIN_THREAD();
  for (size_t i = 0; i < chatBtns_.size(); ++i) {
    // Matches by address. A tap on the centred, selected icon ends in setButtonSelected's early
    // return, so nothing changes.
    if (chatBtns_[i].get() == &button) return activateChat(chats_[i].get(), true);
  }
}

// The matching end report of an animated move comes from scrollViewDidEndScrollingAnimation; an
// unanimated move reports neither.
void PChatTitleView::setContentOffset(Point offset, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (animated) scrollStarted();
  scrollView_->setContentOffset(offset, animated);
}

float PChatTitleView::centerLine() const {
  return scrollView_->contentOffset().x + 0.5f * scrollView_->bounds().size.width;
}

bool PChatTitleView::nearestPair(size_t& left) const {
  const float line = centerLine();
  // Written as i + 1 < size because size() - 1 would wrap around on an empty strip. With fewer
  // than two icons there is no pair, and left stays unchanged.
  for (size_t i = 0; i + 1 < chatBtns_.size(); ++i) {
    if (chatBtns_[i]->center().x <= line && line <= chatBtns_[i + 1]->center().x) {
      left = i;
      return true;
    }
  }
  return false;
}

float PChatTitleView::nearestOffset() const {
  size_t left = 0;
  if (!nearestPair(left)) return 0;
  const float line = centerLine();
  // The selected icon decides, not the shorter distance. With centres 160 and 196 and the line at
  // 170, a selected left icon gives -10; otherwise the right one gives 26.
  if (chatBtns_[left]->isSelected()) return -(line - chatBtns_[left]->center().x);
  return chatBtns_[left + 1]->center().x - line;
}

void PChatTitleView::centerNearest() {
  size_t left = 0;
  if (!nearestPair(left)) return;
  const float offset = nearestOffset();
  // Deviations up to 2 points are left alone. The move is not animated, so it does not end in
  // scrollEnded and start another snap.
  if (std::fabs(offset) > 2.0f) {
    const Point current = scrollView_->contentOffset();
    scrollView_->setContentOffset(Point{current.x + offset, current.y}, false);
  }
}

void PChatTitleView::refreshArrows() {
  const float x = scrollView_->contentOffset().x;
  if (leftView_) leftView_->setHidden(!(x > 1.0f));
  if (rightView_) {
    // The right arrow hides once the last icon's right edge is inside the visible width: an edge
    // at 211 with offset 0 and width 320 hides it.
    const bool allShown = !chatBtns_.empty() && !(chatBtns_.back()->frame().maxX() - x >
                                                  scrollView_->bounds().size.width);
    rightView_->setHidden(allShown);
  }
}

void PChatTitleView::scrollStarted() {
  if (delegate_) delegate_->startScroll();
  scrolling_ = true;
}

// The delegate hears of the end while isScrolling() is still true, and before the snap, which may
// still move the strip and change the selection.
void PChatTitleView::scrollEnded() {
  if (delegate_) delegate_->endScroll();
  scrolling_ = false;
  centerNearest();
}

void PChatTitleView::scrollViewDidScroll(platform::ScrollView& scrollView) {
  OMBRIX_CHECK_MAIN_THREAD();
  const Point line{scrollView.contentOffset().x + 0.5f * scrollView.bounds().size.width,
                   0.5f * scrollView.bounds().size.height};
  // Copies: a selection tells the delegate, which may change the strip.
  const auto buttons = chatBtns_;
  const auto chats = chats_;
  for (size_t i = 0; i < buttons.size(); ++i) {
    // The enlarged frame bridges the gap between icons. With centres 160 and 196, a selected first
    // icon reaches 182.5 and the second begins at 181, so a line at 178 keeps the first selected.
    // Where both contain the line, the second takes over.
    setButtonSelected(*buttons[i], buttons[i]->frame().contains(line), chats[i]);
  }
}

void PChatTitleView::scrollViewWillBeginDragging(platform::ScrollView&) {
  OMBRIX_CHECK_MAIN_THREAD();
  scrollStarted();
}

void PChatTitleView::scrollViewDidEndDraggingWillDecelerate(platform::ScrollView&,
                                                            bool decelerate) {
  OMBRIX_CHECK_MAIN_THREAD();
  // If the strip is still gliding, scrollViewDidEndDecelerating reports the end instead, so one
  // drag ends only once.
  if (!decelerate) scrollEnded();
}

void PChatTitleView::scrollViewDidEndDecelerating(platform::ScrollView&) {
  OMBRIX_CHECK_MAIN_THREAD();
  scrollEnded();
}

void PChatTitleView::scrollViewDidEndScrollingAnimation(platform::ScrollView&) {
  OMBRIX_CHECK_MAIN_THREAD();
  scrollEnded();
}

}  // namespace ombrix
