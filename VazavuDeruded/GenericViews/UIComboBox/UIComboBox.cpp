/*
 * Implements a combo box made of a button, a scrollable list of item buttons and a custom scroll
 * bar. The combo box keeps no open flag: its frame height equals comboSize_.height when closed and
 * is larger when open. User taps and choices made in code both run through itemClickedSelector(),
 * with ignoreClick_ keeping the latter from reaching the selection target. The scroll bar installs
 * itself as the scroll view's delegate so that its slider follows the content, and its buttons and
 * slider write the content offset back to that view.
 */
#include "VazavuDeruded/GenericViews/UIComboBox/UIComboBox.h"
#include "platform/foundation/WeakFactory.h"

#include <algorithm>
#include <cmath>

namespace ombrix {

namespace {

using platform::ControlEvents;
using platform::ControlState;
using platform::Rect;

// A missing image counts as zero-sized, so the layout sums work without it.
platform::Size comboImageSize(const platform::ImagePtr& image) {
  return image ? image->size() : platform::Size{0, 0};
}

}  // namespace

// ---- UIComboBoxItem

void UIComboBoxItem::setCaption(const platform::String& caption) {
  // The plain caption is stored for lookups by caption; the leading space in the title only
  // indents the left-aligned text.
  caption_ = caption;
  setTitle(u" " + caption, ControlState::Normal);
}

// ---- UIScrollBar

std::shared_ptr<UIScrollBar> UIScrollBar::initWithFrame(
    const Rect& frame, std::shared_ptr<platform::ScrollView> scrollView,
    const UIScrollBarImages* images) {
  auto bar = std::make_shared<UIScrollBar>(frame);
  // Has to be set before initScrollBar(), which gives up when it finds no scroll view.
  bar->scrollView_ = scrollView;
  bar->initScrollBar(images);
  return bar;
}

// The earlier delegate is put back only while the bar is still the current one, so a delegate
// installed later by someone else is not overwritten.
UIScrollBar::~UIScrollBar() {
  // The scroll view outlives the bar in the combo box: it must not call a bar that is gone.
  if (auto view = scrollView_.lock(); view && view->delegate() == this)
    view->setDelegate(previousDelegate_);
}

void UIScrollBar::initScrollBar(const UIScrollBarImages* images) {
  auto view = scrollView_.lock();
  // The topImageView_ test makes a second call do nothing. Otherwise previousDelegate_ would
  // become the bar itself, and the buttons would be added twice.
  if (!images || !view || topImageView_) return;
  previousDelegate_ = view->delegate();
  view->setDelegate(this);
  // Values already set are kept. The defaults move the content one point per step with 0.005
  // seconds between steps, so at most about 200 points a second while a button is held.
  if (scrollValue_ == 0) scrollValue_ = 1;
  if (scrollDelay_ == 0) scrollDelay_ = 0.005f;
  continuousScrolling_ = true;
  // The images come in the order up button, down button, slider, track.
  const platform::Size up = comboImageSize((*images)[0]), down = comboImageSize((*images)[1]);
  const platform::Size slider = comboImageSize((*images)[2]), track = comboImageSize((*images)[3]);
  const float height = frame().size.height;

  topImageView_ = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                     Rect{0, 0, up.width, up.height});
  topImageView_->setBackgroundImage((*images)[0], ControlState::Normal);
  topImageView_->addTarget(this,
                           platform::whileAlive(this,
                                                [this](platform::Control& sender) {
                                                  moveUp(static_cast<platform::Button&>(sender));
                                                }),
                           ControlEvents::TouchDown);
  bottomImageView_ = std::make_shared<platform::Button>(
      platform::ButtonType::Custom, Rect{0, height - down.height, down.width, down.height});
  bottomImageView_->setBackgroundImage((*images)[1], ControlState::Normal);
  bottomImageView_->addTarget(
      this,
      platform::whileAlive(
          this,
          [this](platform::Control& sender) { moveDown(static_cast<platform::Button&>(sender)); }),
      ControlEvents::TouchDown);
  // The track fills the space between the two buttons and is centred on the up button's width, as
  // is the slider.
  barImageView_ = std::make_shared<platform::ImageView>(Rect{
      up.width / 2 - track.width / 2, up.height, track.width, height - up.height - down.height});
  barImageView_->setImage((*images)[3]);
  barImageView_->setContentMode(platform::ContentMode::ScaleToFill);
  barImageView_->setUserInteractionEnabled(true);
  sliderImageView_ = std::make_shared<platform::ImageView>(
      Rect{up.width / 2 - slider.width / 2, up.height - verticalScrollerPadding_, slider.width,
           slider.height});
  sliderImageView_->setImage((*images)[2]);
  sliderImageView_->setUserInteractionEnabled(true);
  // The distance the slider can travel. With a height of 200, buttons of 20 each, a slider of 30
  // and a padding of 2, it is 200 - 20 - 20 - 30 + 4 = 134. Zero or less means there is no travel,
  // which the code using it checks for.
  availableHeight_ =
      height - up.height - down.height - slider.height + 2 * verticalScrollerPadding_;
  addSubview(barImageView_);
  addSubview(topImageView_);
  addSubview(bottomImageView_);
  // Added last so that the slider lies above the track and the buttons it may overlap.
  addSubview(sliderImageView_);
  platform::RunLoop::main().addTimer(0, platform::whileAlive(this, [this] { setBackground(); }));
}

void UIScrollBar::setBackground() {
  setBackgroundColor(platform::Color::clear());
  if (topImageView_) {
    topImageView_->setNeedsLayout();
    topImageView_->setNeedsDisplay();
  }
}

// Places the slider in proportion to the content offset. With 300 points to scroll and a travel of
// 100, an offset of 150 puts it 50 points below its top position.
void UIScrollBar::scrollViewDidScroll(platform::ScrollView& scrollView) {
  auto view = scrollView_.lock();
  if (!view || !sliderImageView_ || !topImageView_) return;
  const float range = view->contentSize().height - view->frame().size.height;
  float y = scrollView.contentOffset().y;
  // Bouncing can carry the offset past either end, and the clamp keeps the slider on its track.
  // The inner max keeps the bounds in order when the content is shorter than the view.
  y = std::clamp(y, 0.0f, std::max(range, 0.0f));
  Rect slider = sliderImageView_->frame();
  const float top = topImageView_->frame().size.height - verticalScrollerPadding_;
  // Nothing to scroll (or no travel): the slider rests at the top instead of dividing by 0.
  slider.origin.y =
      (range > 0 && availableHeight_ > 0) ? y / (range / availableHeight_) + top : top;
  sliderImageView_->setFrame(slider);
}

// Arranges one further step after the delay. Each step calls this again, so the steps form a chain
// of single timers that ends once the button is no longer highlighted.
void UIScrollBar::repeatWhileHeld(platform::Button& sender, Step step) {
  if (!continuousScrolling_ || !sender.isHighlighted()) return;
  // The pending timer holds the button weakly, so it does not keep a removed button alive.
  std::weak_ptr<platform::View> button = sender.shared_from_this();
  platform::RunLoop::main().addTimer(
      scrollDelay_, platform::whileAlive(this, [this, button, step] {
        if (auto held = std::static_pointer_cast<platform::Button>(button.lock()))
          (this->*step)(*held);
      }));
}

void UIScrollBar::moveUp(platform::Button& sender) {
  if (auto view = scrollView_.lock()) {
    platform::Point offset = view->contentOffset();
    // A step is taken only when more than one step is left, so the offset cannot drop below zero.
    // The repeat is arranged even when no step was taken.
    if (offset.y > scrollValue_) {
      offset.y -= scrollValue_;
      view->setContentOffset(offset);
    }
  }
  repeatWhileHeld(sender, &UIScrollBar::moveUp);
}

void UIScrollBar::moveDown(platform::Button& sender) {
  if (auto view = scrollView_.lock()) {
    platform::Point offset = view->contentOffset();
    const float range = view->contentSize().height - view->frame().size.height;
    // The mirror of moveUp(): the offset stays short of the end, and content that fits in the view
    // does not move, because the range is then zero or negative.
    if (offset.y < range - scrollValue_) {
      offset.y += scrollValue_;
      view->setContentOffset(offset);
    }
  }
  repeatWhileHeld(sender, &UIScrollBar::moveDown);
}

// Scrolls to the target one point at a time, each step setting a timer for the next. From 0
// towards 3.7 the whole value is 3, so the offset goes to 1, then 2, and the last step lands on 3.
void UIScrollBar::setContentOffset(float target) {
  auto view = scrollView_.lock();
  if (!view) return;
  platform::Point offset = view->contentOffset();
  const float whole = std::trunc(target);
  // Within a point of the target's whole value the last step lands on it exactly, so a
  // fractional start cannot step back and forth around it for ever.
  if (std::fabs(whole - offset.y) <= 1) {
    offset.y = whole;
    view->setContentOffset(offset);
    return;
  }
  offset.y += target > offset.y ? 1 : -1;
  view->setContentOffset(offset);
  platform::RunLoop::main().addTimer(
      0.0001, platform::whileAlive(this, [this, target] { setContentOffset(target); }));
}

// A false answer also guarantees what the touch handlers use without checking: a live scroll view,
// at least one touch, and a slider that the first touch belongs to. Content shorter than the view
// refuses the drag; an exact fit does not.
bool UIScrollBar::dragRefused(const platform::TouchSet& touches) const {
  auto view = scrollView_.lock();
  if (!view || touches.empty() || !sliderImageView_) return true;
  if (view->contentSize().height - view->frame().size.height < 0) return true;
  return touches.front()->view() != sliderImageView_.get();
}

void UIScrollBar::touchesBegan(const platform::TouchSet& touches, const platform::Event&) {
  if (dragRefused(touches)) return;
  // Remembers how far below the slider's top edge it was gripped; touchesMoved() takes this into
  // account.
  scrollerTouchY_ = touches.front()->locationInView(this).y - sliderImageView_->frame().origin.y;
}

void UIScrollBar::touchesMoved(const platform::TouchSet& touches, const platform::Event&) {
  if (dragRefused(touches)) return;
  auto view = scrollView_.lock();
  const float range = view->contentSize().height - view->frame().size.height;
  // Content points per point of slider travel, or 0 when there is no travel, which avoids a
  // division by zero.
  const float ratio = availableHeight_ > 0 ? range / availableHeight_ : 0;
  const float touchY = touches.front()->locationInView(this).y;
  float p = ratio * (touchY - topImageView_->frame().size.height + verticalScrollerPadding_);
  // Both bounds are shifted by the same amount that is subtracted below, so the resulting offset
  // always lies between 0 and the range. dragRefused() has ruled out a negative range, which keeps
  // the bounds in order.
  p = std::clamp(p, 2 * scrollerTouchY_, range + 2 * scrollerTouchY_);
  platform::Point offset = view->contentOffset();
  offset.y = p - 2 * scrollerTouchY_;
  view->setContentOffset(offset);
}

void UIScrollBar::touchesEnded(const platform::TouchSet&, const platform::Event&) {
  scrollerTouchY_ = 0;
}

// ---- UIComboBox

std::shared_ptr<UIComboBox> UIComboBox::initWithFrame(const Rect& frame,
                                                      const UIComboBoxImages& comboBoxImages,
                                                      const UIScrollBarImages& scrollBarImages) {
  auto combo = std::make_shared<UIComboBox>(frame, comboBoxImages, scrollBarImages);
  combo->build();
  return combo;
}

UIComboBox::UIComboBox(const Rect& frame, const UIComboBoxImages& comboBoxImages,
                       const UIScrollBarImages& scrollBarImages)
    : platform::View(frame), comboBoxImages_(comboBoxImages), scrollBarImages_(scrollBarImages) {}

void UIComboBox::build() {
  // The closed size is the reference for telling open from closed, so it is taken before anything
  // changes the frame.
  comboSize_ = frame().size;
  const float w = comboSize_.width, h = comboSize_.height, s = kSeparatorHeight;
  itemHeight_ = h;
  font_ = platform::Font::fontWithName(u"Arial", 15);
  // Room for three rows, each with its separator; longer lists scroll.
  maxHeight_ = 3 * itemHeight_ + 3 * s;

  comboButton_ = std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect{0, 0, w, h});
  comboButton_->addTarget(
      this, platform::whileAlive(this, [this](platform::Control&) { expandCollapseComboBox(); }),
      ControlEvents::TouchUpInside);
  comboButton_->setBackgroundImage(comboBoxImages_[0], ControlState::Normal);
  comboButton_->setFont(font_);
  comboButton_->setTitleColor(platform::Color::black(), ControlState::Normal);
  comboButton_->setTitleColor(platform::Color::black(), ControlState::Highlighted);
  comboButton_->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Left);

  scrollView_ = std::make_shared<platform::ScrollView>(Rect{0, h + s, w, maxHeight_});
  scrollView_->setBackgroundColor(platform::Color::greyColor());
  scrollView_->setHidden(true);
  scrollView_->setBounces(true);

  const float barWidth = comboImageSize(scrollBarImages_[0]).width;
  // The bar needs the scroll view to exist already. It covers the right edge of the list at the
  // same height.
  scrollBar_ = UIScrollBar::initWithFrame(Rect{w - barWidth, h + s, barWidth, maxHeight_},
                                          scrollView_, &scrollBarImages_);
  scrollBar_->setHidden(true);

  addSubview(scrollBar_);
  addSubview(comboButton_);
  addSubview(scrollView_);
  // The list was added last and would cover the scroll bar, so it is moved behind it.
  sendSubviewToBack(scrollView_.get());
  setBackgroundColor(platform::Color::clear());
}

void UIComboBox::addItem(const platform::String& value, const platform::String& caption) {
  const float n = float(data_.size()), r = itemHeight_, s = kSeparatorHeight;
  auto item = std::make_shared<UIComboBoxItem>();
  // Each earlier item takes up a row and a separator, after a one-point margin. With rows of 30
  // and a separator of 2, the third item starts at 2 * 30 + 2 * 2 + 1 = 65.
  item->setFrame(Rect{1, n * r + n * s + 1, scrollView_->frame().size.width - 2, r});
  item->setValue(value);
  item->setCaption(caption);
  item->setBackgroundImage(comboBoxImages_[1], ControlState::Normal);
  item->setBackgroundImage(comboBoxImages_[2], ControlState::Highlighted);
  item->setBackgroundImage(comboBoxImages_[2], ControlState::Selected);
  item->setTitleColor(platform::Color::black(), ControlState::Normal);
  item->setTitleColor(platform::Color::black(), ControlState::Highlighted);
  item->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Left);
  item->setFont(font_);
  // The item owns this callback, so a strong reference to the item inside it would keep the item
  // alive for ever.
  std::weak_ptr<UIComboBoxItem> weakItem = item;
  item->addTarget(this,
                  platform::whileAlive(this,
                                       [this, weakItem](platform::Control&) {
                                         if (auto entry = weakItem.lock())
                                           itemClickedSelector(*entry);
                                       }),
                  ControlEvents::TouchUpInside);
  // The first item becomes the choice, so a filled combo box shows a caption from the start. The
  // selection target is not told.
  if (data_.empty()) choose(*item);
  addItem(std::move(item));
}

// Only appends the item and updates the list size. The caller must have set the frame and the tap
// target, as the overload above does; a null item is ignored.
void UIComboBox::addItem(std::shared_ptr<UIComboBoxItem> item) {
  if (!item) return;
  data_.push_back(item);
  scrollView_->addSubview(item);
  reAdjustScrollView();
}

void UIComboBox::reAdjustScrollView() {
  const float n = float(data_.size());
  const float contentHeight = n * itemHeight_ + n * kSeparatorHeight + 1;
  Rect list = scrollView_->frame();
  scrollView_->setContentSize({list.size.width, contentHeight});
  // A short list shrinks to its content. Three rows need one point more than maxHeight_ because of
  // the top margin, and the tolerance keeps them in this branch: with rows of 30 and a separator
  // of 2, that is 97 against a limit of 101.
  if (contentHeight < maxHeight_ + 5) {
    list.size.height = contentHeight;
    scrollView_->setFrame(list);
  } else if (list.size.height != maxHeight_) {
    scrollView_->setFrame(Rect{0, list.origin.y, list.size.width, maxHeight_ + 15});
  }
  scrollBar_->setHidden(true);
  if (data_.empty()) scrollView_->setHidden(true);
}

// Toggles by comparing the current height with the closed one. The frame itself grows, so the open
// list lies inside the combo box's own bounds.
void UIComboBox::expandCollapseComboBox() {
  Rect f = frame();
  if (f.size.height == comboSize_.height) {
    f.size.height = comboSize_.height + maxHeight_;
    scrollView_->setHidden(false);
    scrollBar_->setHidden(false);
  } else {
    f.size.height = comboSize_.height;
    scrollView_->setHidden(true);
    scrollBar_->setHidden(true);
  }
  setFrame(f);
  reAdjustScrollView();
}

void UIComboBox::expandComboBox() {
  Rect f = frame();
  // Any height other than the closed one counts as open, so a repeated call changes nothing.
  if (f.size.height != comboSize_.height) return;
  f.size.height = comboSize_.height + maxHeight_;
  setFrame(f);
  scrollView_->setHidden(false);
  scrollBar_->setHidden(false);
}

// Needs no state check: on a closed combo box it sets the values that are already there.
void UIComboBox::collapseComboBox() {
  Rect f = frame();
  f.size.height = comboSize_.height;
  setFrame(f);
  scrollView_->setHidden(true);
  scrollBar_->setHidden(true);
}

// Selects on behalf of code, not the user. The flag is used up within this same call, so the next
// tap is reported normally.
void UIComboBox::choose(UIComboBoxItem& item) {
  ignoreClick_ = true;
  itemClickedSelector(item);
}

void UIComboBox::itemClickedSelector(UIComboBoxItem& item) {
  // The old item is cleared before the new one is set, so choosing the same item again leaves it
  // selected.
  if (auto previous = prevSelectedItem_.lock()) previous->setSelected(false);
  item.setSelected(true);
  prevSelectedItem_ = std::static_pointer_cast<UIComboBoxItem>(item.shared_from_this());
  comboButton_->setTitle(u" " + item.getCaption(), ControlState::Normal);
  // The list is closed before the target hears of the choice, so the target's action finds the
  // combo box already collapsed.
  collapseComboBox();
  if (ignoreClick_) {
    ignoreClick_ = false;
    return;
  }
  // The lock keeps the target alive for the whole call. Once the target is gone, the action is no
  // longer run.
  auto target = selectionChangeTarget_.lock();
  if (target && selectionChangeAction_) selectionChangeAction_(item);
}

void UIComboBox::setSelectedIndex(int32_t index) {
  // The unsigned cast turns a negative index into a very large one, so this one test refuses both
  // ends of the range.
  if (uint32_t(index) >= data_.size()) return;
  choose(*data_[size_t(index)]);
}

// The first item with this caption wins. Without a match the choice stays as it was.
void UIComboBox::setSelectedItemByCaption(const platform::String& caption) {
  for (const auto& item : data_)
    if (item->getCaption() == caption) return choose(*item);
}

void UIComboBox::setSelectedItemByValue(const platform::String& value) {
  for (const auto& item : data_)
    if (item->getValue() == value) return choose(*item);
}

bool UIComboBox::removeItemAtIndex(int32_t index) {
  if (uint32_t(index) >= data_.size()) return false;
  // This copy keeps the item alive after the erase, so it can still be taken out of the view tree.
  auto item = data_[size_t(index)];
  const bool wasChosen = prevSelectedItem_.lock() == item;
  data_.erase(data_.begin() + index);
  item->removeFromSuperview();
  moveItemsUp(index, wasChosen);
  return true;
}

// Removes only the first match. The loop returns right after the removal, so it never goes on with
// shifted indices.
bool UIComboBox::removeItemByValue(const platform::String& value) {
  for (size_t i = 0; i < data_.size(); ++i)
    if (data_[i]->getValue() == value) return removeItemAtIndex(int32_t(i));
  return false;
}

bool UIComboBox::removeItemByCaption(const platform::String& caption) {
  for (size_t i = 0; i < data_.size(); ++i)
    if (data_[i]->getCaption() == caption) return removeItemAtIndex(int32_t(i));
  return false;
}

// Runs after the erase, so the index now names the item that followed the removed one. That item
// and those after it move up by one row and separator.
void UIComboBox::moveItemsUp(int32_t index, bool removedWasChosen) {
  for (size_t i = size_t(index); i < data_.size(); ++i) {
    Rect f = data_[i]->frame();
    f.origin.y -= itemHeight_ + kSeparatorHeight;
    data_[i]->setFrame(f);
  }
  // The choice passes to the next item or, if the last one was removed, to the one before: taking
  // index 2 out of three items selects index 1. This goes through choose(), so the target is not
  // told.
  if (removedWasChosen) {
    prevSelectedItem_.reset();
    if (size_t(index) < data_.size())
      setSelectedIndex(index);
    else if (index - 1 >= 0)
      setSelectedIndex(index - 1);
  }
  if (data_.empty()) {
    prevSelectedItem_.reset();
    comboButton_->setTitle(u"", ControlState::Normal);
    scrollView_->setHidden(true);
    scrollBar_->setHidden(true);
  }
  reAdjustScrollView();
}

// There is one target at a time, and a new call replaces it. It is held weakly, so the caller has
// to keep it alive for as long as it wants reports.
void UIComboBox::addTarget(std::weak_ptr<void> target, SelectionAction action) {
  selectionChangeTarget_ = std::move(target);
  selectionChangeAction_ = std::move(action);
}

}  // namespace ombrix
