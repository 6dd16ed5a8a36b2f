/*
 * Turns a stack of navigation items into the views of a bar, lays them out and paints the bar
 * behind them. Changes to the stack, and changes an item reports through its handler, lead to
 * rebuild(), which drops the old views, makes new ones for the top item and asks for layout;
 * layoutSubviews() then places them. A tap on a bar button goes through the item's sendAction(),
 * while a tap on the back button only calls the owner's back action, which has to pop the item
 * itself. Items refer to their buttons weakly, so a button discarded by a rebuild is not kept
 * alive by its item.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// BarButtonItem

std::shared_ptr<BarButtonItem> BarButtonItem::create(const String& title, BarButtonItemStyle style,
                                                     Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->title_ = title;
  item->style_ = style;
  item->action_ = std::move(action);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithImage(ImagePtr image,
                                                              BarButtonItemStyle style,
                                                              Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->image_ = std::move(image);
  item->style_ = style;
  item->action_ = std::move(action);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithCustomView(std::shared_ptr<View> view) {
  auto item = std::make_shared<BarButtonItem>();
  item->customView_ = std::move(view);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithSystemItem(BarButtonSystemItem systemItem,
                                                                   Action action) {
  // Drawn as its name: this platform has no artwork of its own for them.
  static constexpr const char16_t* kNames[] = {
      u"Done",    u"Cancel", u"Edit",   u"Save",     u"Add",       u"",       u"",
      u"Compose", u"Reply",  u"Action", u"Organize", u"Bookmarks", u"Search", u"Refresh",
      u"Stop",    u"Camera", u"Trash",  u"Play",     u"Pause",     u"Rewind", u"FastForward"};
  auto item = std::make_shared<BarButtonItem>();
  const auto index = static_cast<size_t>(systemItem);
  // The table is indexed by the enum's value, so its order must follow the enum: Compose is 7 and
  // finds the eighth entry. The two spaces, 5 and 6, hold empty names to keep the later ones in
  // step. A value outside the table leaves the title empty; a negative one becomes huge in the
  // cast and fails the same test.
  if (index < std::size(kNames)) item->title_ = kNames[index];
  item->systemItem_ = systemItem;
  item->style_ = BarButtonItemStyle::Bordered;
  item->action_ = std::move(action);
  return item;
}

void BarButtonItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  // One pass does two jobs: it passes the state on to the buttons that still exist and drops the
  // entries whose button is gone.
  std::erase_if(buttons_, [enabled](const std::weak_ptr<Control>& weak) {
    const std::shared_ptr<Control> button = weak.lock();
    if (button) button->setEnabled(enabled);
    return !button;
  });
}

void BarButtonItem::addButton(const std::shared_ptr<Control>& button) {
  // A bar makes a new button for the item at each rebuild, so without this the list would keep
  // growing with dead entries.
  std::erase_if(buttons_, [](const std::weak_ptr<Control>& weak) { return weak.expired(); });
  buttons_.push_back(button);
}

void BarButtonItem::sendAction() {
  if (!enabled_ || !action_) return;
  auto action = action_;  // the action may replace itself
  action(*this);
}

// ---------------------------------------------------------------------------------------------
// NavigationBar

namespace {
constexpr float kBarMargin = 5;
constexpr float kBarButtonHeight = 30;

std::shared_ptr<Button> makeBarButton(const String& title, const ImagePtr& image) {
  auto b = Button::create(ButtonType::Custom);
  b->setFont(Font::boldSystemFont(12));
  b->setTitle(title);
  b->setTitleColor(Color::grey(1, 0.4f), ControlState::Disabled);  // a disabled item is dimmed
  if (image) b->setImage(image);
  b->setContentEdgeInsets(EdgeInsets{0, 8, 0, 8});
  b->layer().setCornerRadius(5);
  b->layer().setBorderWidth(1);
  b->layer().setBorderColor(Color::grey(0, 0.35f));
  b->setBackgroundColor(Color::grey(0, 0.15f));
  Size s = b->sizeThatFits(Size{});
  // Rounded up and at least 36 wide: a title that needs 20.3 gives 36, one that needs 50.2 gives
  // 51. The bar's layout reads the size from this frame and never measures the button again.
  s.width = std::max(std::ceil(s.width), 36.0f);
  b->setFrame(Rect(0, 0, s.width, kBarButtonHeight));
  return b;
}
}  // namespace

Color defaultBarTint() {
  return Color::rgb(0.43f, 0.52f, 0.64f);
}

// The order of the fills matters, as each paints over the last. For a bar 44 high at y 0, the
// light band covers 0 to 22 and the rule is the single row at 43, or at 0 when it belongs at the
// top.
void drawBarBackground(GraphicsContext& c, const Rect& b, const Color& base, bool ruleAtBottom) {
  c.setFillColor(base);
  c.fillRect(b);
  c.setFillColor(Color::grey(1, 0.12f));
  c.fillRect(Rect(b.origin.x, b.origin.y, b.size.width, std::floor(b.size.height / 2)));
  c.setFillColor(Color::grey(0, 0.35f));
  c.fillRect(Rect(b.origin.x, ruleAtBottom ? b.maxY() - 1 : b.origin.y, b.size.width, 1));
}

NavigationBar::NavigationBar() : NavigationBar(Rect(0, 0, 320, kHeight)) {}

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
  setAutoresizingMask(Autoresizing::FlexibleWidth);
}

void NavigationBar::setTintColor(std::optional<Color> color) {
  tintColor_ = color;
  setNeedsDisplay();
}

void NavigationBar::setBarStyle(BarStyle style) {
  barStyle_ = style;
  setNeedsDisplay();
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  (void)animated;
  // A null entry would make topItem() report an empty bar or leave the back button without its
  // item.
  std::erase(items, nullptr);
  items_ = std::move(items);
  rebuild();
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  (void)animated;
  if (!item) return;
  items_.push_back(std::move(item));
  rebuild();
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItemAnimated(bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  (void)animated;
  if (items_.empty()) return nullptr;
  auto item = items_.back();
  items_.pop_back();
  // The caller may keep the popped item and go on changing it; without its handler it no longer
  // rebuilds a bar it has left.
  item->setChangeHandler(nullptr);
  rebuild();
  return item;
}

String NavigationBar::backButtonTitle() const {
  const NavigationItem* back = backItem();
  if (!back) return String();
  // An empty title on the back bar button item counts as none, so the search goes on to the item's
  // own title.
  if (back->backBarButtonItem() && !back->backBarButtonItem()->title().empty())
    return back->backBarButtonItem()->title();
  if (!back->title().empty()) return back->title();
  return u"Back";
}

std::shared_ptr<View> makeBarButtonItemView(const std::shared_ptr<BarButtonItem>& item) {
  if (!item) return nullptr;
  if (item->customView()) return item->customView();
  // The spaces have no title or image, so they would otherwise end up as blank 36-wide buttons.
  if (item->systemItem() == BarButtonSystemItem::FixedSpace ||
      item->systemItem() == BarButtonSystemItem::FlexibleSpace) {
    return nullptr;
  }
  auto button = makeBarButton(item->title(), item->image());
  // An explicit width replaces the measured one, even below the minimum of 36; zero or less means
  // the width is left to the title or image.
  if (item->width() > 0) button->setFrame(Rect(0, 0, item->width(), kBarButtonHeight));
  // addButton() only records the button, so the present state is copied here; later changes arrive
  // through the item's setEnabled().
  button->setEnabled(item->isEnabled());
  item->addButton(button);
  // Held weakly, so a button still on screen does not keep its item alive; a tap after the item is
  // gone does nothing.
  std::weak_ptr<BarButtonItem> weak = item;
  button->addAction(
      [weak](Control&) {
        if (auto i = weak.lock()) i->sendAction();
      },
      ControlEvents::TouchUpInside);
  return button;
}

void NavigationBar::rebuild() {
  for (auto* v : {static_cast<std::shared_ptr<View>*>(&titleView_), &leftView_, &rightView_}) {
    // These views can belong to an item rather than to the bar, and another parent may have taken
    // one since. Only a view that is still here is removed, so that it is not torn out of its new
    // place.
    if (*v && (*v)->superview() == this) (*v)->removeFromSuperview();
    v->reset();
  }
  if (titleLabel_) titleLabel_->removeFromSuperview();
  titleLabel_.reset();
  if (backButton_) backButton_->removeFromSuperview();
  backButton_.reset();

  NavigationItem* top = topItem();
  if (!top) return setNeedsLayout();
  // A push does not clear the handler of the item it covers, so a change to that item's title
  // still rebuilds the bar and updates the back button's text.
  top->setChangeHandler(whileAlive(this, [this] { rebuild(); }));

  if (top->titleView()) {
    titleView_ = top->titleView();
    addSubview(titleView_);
  } else {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setBackgroundColor(std::nullopt);
    titleLabel_->setFont(Font::boldSystemFont(20));
    titleLabel_->setTextColor(Color::white());
    titleLabel_->setShadowColor(Color::grey(0, 0.5f));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setText(top->title());
    addSubview(titleLabel_);
  }
  if (top->leftBarButtonItem()) {
    leftView_ = makeBarButtonItemView(top->leftBarButtonItem());
    // A left item takes the place of the back button, so leftView_ and backButton_ are not both
    // set; layoutSubviews() relies on this.
    addSubview(leftView_);
  } else if (backItem() && !top->hidesBackButton()) {
    backButton_ = makeBarButton(backButtonTitle(), nullptr);
    backButton_->addAction(whileAlive(this,
                                      [this](Control&) {
                                        if (backAction_) backAction_();
                                      }),
                           ControlEvents::TouchUpInside);
    addSubview(backButton_);
  }
  if (top->rightBarButtonItem()) {
    rightView_ = makeBarButtonItemView(top->rightBarButtonItem());
    addSubview(rightView_);
  }
  setNeedsLayout();
  setNeedsDisplay();
}

Size NavigationBar::sizeThatFits(Size size) const {
  // The height is fixed whatever is asked for; a width of zero or less means the present width.
  return Size{size.width > 0 ? size.width : bounds().size.width, kHeight};
}

void NavigationBar::layoutSubviews() {
  const Rect b = bounds();
  float left = kBarMargin, right = b.size.width - kBarMargin;
  // Places a view at its own size and moves the edge inwards past it. On a bar 320 wide and 44
  // high, a 60 by 30 button at the left goes to x 5, y 7 and moves left from 5 to 70.
  auto place = [&](View* v, bool atLeft) {
    if (!v) return;
    const Size s = v->bounds().size;
    const float y = std::floor((b.size.height - s.height) / 2);
    if (atLeft) {
      v->setFrame(Rect(left, y, s.width, s.height));
      left += s.width + kBarMargin;
    } else {
      v->setFrame(Rect(right - s.width, y, s.width, s.height));
      right -= s.width + kBarMargin;
    }
  };
  place(backButton_ ? backButton_.get() : leftView_.get(), true);
  place(rightView_.get(), false);
  // The title is centred on the bar when it fits between the buttons, else in the room left.
  const float room = std::max(0.0f, right - left);
  if (titleView_) {
    const Size s = titleView_->bounds().size;
    float x = std::floor((b.size.width - s.width) / 2);
    // The upper bound is never below left, which std::clamp requires. When the view is wider than
    // the room it starts at left and runs on, since a title view keeps its own size.
    x = std::clamp(x, left, std::max(left, right - s.width));
    titleView_->setFrame(Rect(x, std::floor((b.size.height - s.height) / 2), s.width, s.height));
  } else if (titleLabel_) {
    const Size s = titleLabel_->sizeThatFits(Size{});
    // Unlike a title view, the label is cut down to the room. With left at 70 and right at 315 the
    // room is 245: a 200-wide title would centre at x 60 and is pushed to 70, while a 300-wide one
    // becomes 245 wide at 70.
    const float w = std::min(std::ceil(s.width), room);
    float x = std::floor((b.size.width - w) / 2);
    x = std::clamp(x, left, std::max(left, right - w));
    const float h = std::ceil(s.height);
    titleLabel_->setFrame(Rect(x, std::floor((b.size.height - h) / 2), w, h));
  }
}

void NavigationBar::drawRect(GraphicsContext& c, const Rect& /*rect*/) {
  // Any style but the default paints black and ignores the tint.
  drawBarBackground(
      c, bounds(),
      barStyle_ != BarStyle::Default ? Color::black() : tintColor_.value_or(defaultBarTint()),
      true);
}

}  // namespace platform
