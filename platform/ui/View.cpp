/*
 * Implements the view tree: geometry, subview ownership, layout, hit testing, first responder and
 * touch delivery, along with the layer that keeps a view's transitions and animation groups. A
 * parent owns its children through shared pointers while a child points back with a raw pointer,
 * so insertAt and removeFromSuperview must keep both links in step. Geometry setters store the new
 * value, record it for animation and report it through noteChange. Layout has two stages:
 * setNeedsLayout marks a view and posts one run loop task, and layoutIfNeeded later works from the
 * root down. Hooks can run arbitrary overrides, so loops that call them go over copies.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Console.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewRenderer.h"
#include "platform/ui/Window.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// Content modes

Rect contentRectForMode(ContentMode mode, const Rect& b, Size s) {
  const float bw = b.size.width, bh = b.size.height;
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
      return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      // An empty content size has no aspect ratio and would divide by zero below, so it fills the
      // bounds.
      if (s.width <= 0 || s.height <= 0) return b;
      const float sx = bw / s.width, sy = bh / s.height;
      // Fit takes the smaller factor, fill the larger. For 200 x 200 content in 100 x 50 bounds,
      // sx is 0.5 and sy is 0.25: fit gives 50 x 50 at x = 25, fill gives 100 x 100 at y = -25.
      const float k = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      const float w = s.width * k, h = s.height * k;
      return Rect(b.origin.x + (bw - w) / 2, b.origin.y + (bh - h) / 2, w, h);
    }
    default:
      break;
  }
  // Starts centred on both axes without scaling. Each switch below then overrides one axis, so a
  // corner mode appears in both and a side mode in just one.
  float x = b.origin.x + (bw - s.width) / 2, y = b.origin.y + (bh - s.height) / 2;
  switch (mode) {
    case ContentMode::Top:
    case ContentMode::TopLeft:
    case ContentMode::TopRight:
      y = b.origin.y;
      break;
    case ContentMode::Bottom:
    case ContentMode::BottomLeft:
    case ContentMode::BottomRight:
      y = b.origin.y + bh - s.height;
      break;
    default:
      break;
  }
  switch (mode) {
    case ContentMode::Left:
    case ContentMode::TopLeft:
    case ContentMode::BottomLeft:
      x = b.origin.x;
      break;
    case ContentMode::Right:
    case ContentMode::TopRight:
    case ContentMode::BottomRight:
      x = b.origin.x + bw - s.width;
      break;
    default:
      break;
  }
  return Rect(x, y, s.width, s.height);
}

// ---------------------------------------------------------------------------------------------
// Layer

bool Layer::masksToBounds() const {
  // The clip flag lives in the view alone; the layer forwards to it, so the two can't disagree.
  return view_.clipsToBounds();
}
void Layer::setMasksToBounds(bool masks) {
  view_.setClipsToBounds(masks);
}
void Layer::setNeedsDisplay() {
  view_.setNeedsDisplay();
}

void Layer::addAnimation(const Transition& transition, const String& key) {
  OMBRIX_CHECK_MAIN_THREAD();
  (void)key;  // a transition always sits under the transition key
  const String k = kTransitionKey;
  // There is one transition slot per layer, so a new transition replaces the old. The entry is
  // erased before removeTransition runs, so code reached from there already finds the slot empty.
  if (auto it = transitions_.find(k); it != transitions_.end()) {
    auto old = it->second;
    transitions_.erase(it);
    animation_detail::removeTransition(old);
  }
  transitions_[k] = animation_detail::addTransition(view_, transition, k);
}

void Layer::addAnimation(const AnimationGroup& group, const String& key) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Clears a transition under the same key as well as a group, so a key names one animation at a
  // time.
  removeAnimationForKey(key);
  groups_[key] = animation_detail::addAnimationGroup(view_, group, key);
}

const AnimationGroup* Layer::animationGroupForKey(const String& key) const {
  auto it = groups_.find(key);
  // The pointer leads into the stored record, so don't keep it past the removal of the key.
  return it == groups_.end() ? nullptr : &it->second->group;
}

std::vector<String> Layer::animationKeys() const {
  std::vector<String> keys;
  for (const auto& [k, v] : transitions_) keys.push_back(k);
  for (const auto& [k, v] : groups_) keys.push_back(k);
  return keys;
}

const Transition* Layer::animationForKey(const String& key) const {
  auto it = transitions_.find(key);
  return it == transitions_.end() ? nullptr : &it->second->transition;
}

void Layer::removeAnimationForKey(const String& key) {
  if (auto group = groups_.find(key); group != groups_.end()) {
    // The local copy keeps the record usable after its map entry is gone.
    auto record = group->second;
    groups_.erase(group);
    animation_detail::removeAnimationGroup(record);
  }
  auto it = transitions_.find(key);
  if (it == transitions_.end()) return;
  auto record = it->second;
  transitions_.erase(it);
  animation_detail::removeTransition(record);
}

namespace {

// The final value of the key path among the ended, held groups of the layer.
template <class Groups>
std::optional<AnimatedValue> heldValue(const Groups& groups, const char16_t* keyPath) {
  for (const auto& [key, record] : groups) {
    const AnimationGroup& g = record->group;
    // A group holds its end value only if it has stopped, is not removed on completion and fills
    // forwards or both ways.
    if (record->running || g.removedOnCompletion ||
        (g.fillMode != kFillModeForwards && g.fillMode != kFillModeBoth))
      continue;
    for (const BasicAnimation& a : g.animations) {
      if (a.keyPath != keyPath) continue;
      // A list of values wins over toValue, and its last entry is where the animation ended. An
      // animation with neither is passed over and the search goes on.
      if (!a.values.empty()) return a.values.back();
      if (a.toValue) return a.toValue;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<AffineTransform> Layer::heldTransform() const {
  auto v = heldValue(groups_, u"transform");
  if (!v) return std::nullopt;
  if (const auto* t = std::get_if<AffineTransform>(&*v)) return *t;
  // Keeps the flat part of the 4 x 4 matrix: elements 0, 1, 4 and 5 for scale and rotation, 12 and
  // 13 for the shift. Depth and perspective are dropped.
  if (const auto* t3 = std::get_if<Transform3D>(&*v))
    return AffineTransform{t3->m[0], t3->m[1], t3->m[4], t3->m[5], t3->m[12], t3->m[13]};
  return std::nullopt;
}

std::optional<float> Layer::heldOpacity() const {
  auto v = heldValue(groups_, u"opacity");
  if (!v) return std::nullopt;
  if (const auto* f = std::get_if<float>(&*v)) return *f;
  return std::nullopt;
}

void Layer::removeAllAnimations() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The records are moved to a local map first, so the loop can't be upset if a removal changes
  // transitions_. A moved-from map has no promised content, hence the clear.
  auto all = std::move(transitions_);
  transitions_.clear();
  for (auto& [k, record] : all) animation_detail::removeTransition(record);
  auto groups = std::move(groups_);
  groups_.clear();
  for (auto& [k, record] : groups) animation_detail::removeAnimationGroup(record);
  animation_detail::removeAnimationsOf(view_);
}

void Layer::renderInContext(GraphicsContext& context) {
  OMBRIX_CHECK_MAIN_THREAD();
  renderView(view_, context);
}

// ---------------------------------------------------------------------------------------------
// Construction

View::View() = default;

View::View(const Rect& frame)
    : origin_(frame.origin), bounds_(0, 0, frame.size.width, frame.size.height) {}

View::~View() {
  // A child may outlive its parent if someone else shares it, and its raw back pointer would then
  // dangle.
  for (auto& s : subviews_) s->superview_ = nullptr;
}

String View::description() const {
  const Rect f = frame();
  return format(u"<%s: %p; frame = (%g %g; %g %g)>", className(), static_cast<const void*>(this),
                f.origin.x, f.origin.y, f.size.width, f.size.height);
}

// ---------------------------------------------------------------------------------------------
// Geometry

Rect View::frame() const {
  const Rect untransformed(origin_, bounds_.size);
  if (transform_.isIdentity()) return untransformed;
  const Point c = center();
  // The bounds are laid around zero so that the transform acts about the centre, then shifted
  // back. A 100 x 50 view at (0, 0) scaled by 2 gives (-100, -50, 200, 100), and after adding the
  // centre (50, 25) the frame is (-50, -25, 200, 100).
  const Rect local(-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width,
                   bounds_.size.height);
  return transform_.apply(local).offsetBy(c.x, c.y);
}

Point View::center() const {
  // The transform plays no part here: it acts about this point and so leaves it in place.
  return {origin_.x + bounds_.size.width / 2, origin_.y + bounds_.size.height / 2};
}

void View::setFrame(const Rect& f) {
  OMBRIX_CHECK_MAIN_THREAD();
  const Rect old = frame();
  const Size oldSize = bounds_.size;
  if (transform_.isIdentity()) {
    origin_ = f.origin;
  } else {
    origin_ = {f.midX() - f.size.width / 2, f.midY() - f.size.height / 2};
  }
  bounds_.size = f.size;
  // Compares the derived frames, so setting the same frame again records no animation and reports
  // no change.
  if (old != frame()) {
    animation_detail::recordChange(*this, "frame", old, frame());
    noteChange();
  }
  // Called in either case; sizeChanged compares the sizes itself.
  sizeChanged(oldSize);
}

void View::setBounds(const Rect& b) {
  OMBRIX_CHECK_MAIN_THREAD();
  const Rect old = bounds_;
  if (old == b) return;
  // Read before bounds_ changes, because center() depends on the size. A resize then spreads
  // evenly about the centre: a view 100 wide at x = 0 that becomes 60 wide moves to x = 20.
  const Point c = center();
  bounds_ = b;
  if (b.size != old.size) origin_ = {c.x - b.size.width / 2, c.y - b.size.height / 2};
  animation_detail::recordChange(*this, "bounds", old, b);
  noteChange();
  sizeChanged(old.size);
  // A new bounds origin shifts the content under the subviews, as in scrolling. A pure size change
  // already got its layout request from sizeChanged.
  if (b.origin != old.origin) setNeedsLayout();
}

void View::setCenter(Point c) {
  OMBRIX_CHECK_MAIN_THREAD();
  const Point old = center();
  if (old == c) return;
  origin_ = {c.x - bounds_.size.width / 2, c.y - bounds_.size.height / 2};
  animation_detail::recordChange(*this, "center", old, c);
  noteChange();
}

void View::setTransform(const AffineTransform& t) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (t == transform_) return;
  const AffineTransform old = transform_;
  transform_ = t;
  animation_detail::recordChange(*this, "transform", old, t);
  noteChange();
}

void View::sizeChanged(Size oldSize) {
  if (oldSize == bounds_.size) return;
  // The order matters: the autoresizing masks move the subviews first, so a later layoutSubviews
  // has the last word, and the size hook runs after the layout and redraw requests are made.
  if (autoresizesSubviews_) {
    const auto subs = subviews_;
    for (const auto& s : subs) s->resizeWithOldSuperviewSize(oldSize);
  }
  setNeedsLayout();
  if (contentMode_ == ContentMode::Redraw || layer_.needsDisplayOnBoundsChange()) setNeedsDisplay();
  boundsSizeDidChange(oldSize);
}

namespace {
// One axis of the autoresizing rule: the change of the superview's length is shared among
// the flexible parts (margin before, length, margin after) in proportion to their current
// lengths, or evenly when those are all zero. No flexible part: nothing moves.
void resizeAxis(float& pos, float& len, float oldSuper, float newSuper, bool flexBefore,
                bool flexLen, bool flexAfter) {
  const float delta = newSuper - oldSuper;
  if (delta == 0 || !(flexBefore || flexLen || flexAfter)) return;
  // Take a superview going from 100 to 200, with 20 before, a length of 60 and 20 after, where
  // length and trailing margin are flexible. The sum is 80, so the length gains 75 and becomes
  // 135, and the margin grows by 25 to 45. That last share is never stored: it is simply what pos
  // and len leave over.
  const float before = pos, after = oldSuper - (pos + len);
  float sum = 0;
  int count = 0;
  if (flexBefore) sum += before, ++count;
  if (flexLen) sum += len, ++count;
  if (flexAfter) sum += after, ++count;
  auto share = [&](float part) { return sum != 0 ? delta * part / sum : delta / count; };
  const float dBefore = flexBefore ? share(before) : 0;
  const float dLen = flexLen ? share(len) : 0;
  pos += dBefore;
  len += dLen;
}
}  // namespace

void View::resizeWithOldSuperviewSize(Size oldSize) {
  if (!superview_ || autoresizingMask_ == Autoresizing::None) return;
  // The superview must already have its new size when this runs; the caller passes the old one in.
  const Size newSize = superview_->bounds_.size;
  Rect f = frame();
  const uint32_t m = autoresizingMask_;
  resizeAxis(f.origin.x, f.size.width, oldSize.width, newSize.width,
             m & Autoresizing::FlexibleLeftMargin, m & Autoresizing::FlexibleWidth,
             m & Autoresizing::FlexibleRightMargin);
  resizeAxis(f.origin.y, f.size.height, oldSize.height, newSize.height,
             m & Autoresizing::FlexibleTopMargin, m & Autoresizing::FlexibleHeight,
             m & Autoresizing::FlexibleBottomMargin);
  // Both axes are worked out on a copy and applied in one setFrame, which carries the resize on to
  // this view's own subviews.
  if (f != frame()) setFrame(f);
}

// ---------------------------------------------------------------------------------------------
// Tree

Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  // Gives null when the root of the tree is not a Window. A Window with no superview returns
  // itself.
  return dynamic_cast<Window*>(const_cast<View*>(v));
}

void View::notifyWindowChange(View& view, Window* newWindow, bool before) {
  if (before) {
    view.willMoveToWindow(newWindow);
  } else {
    view.didMoveToWindow();
  }
  // The view hears of the change before its subviews do. The copy allows a hook to add or remove
  // subviews during the walk.
  const auto subs = view.subviews_;
  for (const auto& s : subs) notifyWindowChange(*s, newWindow, before);
}

void View::insertAt(std::shared_ptr<View> view, size_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!view) return;
  // Either case would close the superview_ chain into a loop, and the walks up to the root would
  // never end.
  if (view.get() == this || isDescendantOfView(view.get())) {
    consoleLog(u"View: refusing to add a view to itself or to one of its subviews");
    return;
  }
  if (view->superview_ == this) {
    // Moving within the same superview: no hooks.
    const auto it = std::find(subviews_.begin(), subviews_.end(), view);
    // The caller's index refers to the list before the erase, so it drops by one if it lay past
    // the old place. Moving A to index 2 in [A, B, C] erases it, turns the index into 1 and gives
    // [B, A, C].
    const size_t from = static_cast<size_t>(it - subviews_.begin());
    subviews_.erase(it);
    if (index > from) --index;
    subviews_.insert(
        subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), view);
    return;
  }
  if (view->superview_) view->removeFromSuperview();
  // Read after the removal, which has already told the subtree that it left its former window. An
  // ordinary view therefore has no window here, and only the entry into the new one is announced
  // below.
  Window* oldWindow = view->window();
  Window* newWindow = window();
  view->willMoveToSuperview(this);
  if (oldWindow != newWindow) notifyWindowChange(*view, newWindow, true);
  // The will hooks above still see the old tree, the did hooks below the new one. Both links are
  // set between them, and an index past the end appends.
  view->superview_ = this;
  subviews_.insert(
      subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), view);
  if (oldWindow != newWindow) notifyWindowChange(*view, newWindow, false);
  view->didMoveToSuperview();
  didAddSubview(view.get());
  view->setNeedsLayout();
  setNeedsLayout();
}

void View::addSubview(std::shared_ptr<View> view) {
  // For a view that is already a subview this moves it to the front, since insertAt corrects the
  // index after taking it out.
  insertAt(std::move(view), subviews_.size());
}

void View::insertSubview(std::shared_ptr<View> view, int32_t index) {
  // A negative index counts as 0; one that is too large is cut down in insertAt.
  insertAt(std::move(view), static_cast<size_t>(std::max<int32_t>(index, 0)));
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
  const int32_t i = indexOfSubview(sibling);
  // An unknown or null sibling puts the view in front of all others.
  insertAt(std::move(view), i < 0 ? subviews_.size() : static_cast<size_t>(i) + 1);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
  const int32_t i = indexOfSubview(sibling);
  // An unknown or null sibling puts the view behind all others.
  insertAt(std::move(view), i < 0 ? 0 : static_cast<size_t>(i));
}

void View::removeFromSuperview() {
  OMBRIX_CHECK_MAIN_THREAD();
  View* parent = superview_;
  if (!parent) return;
  auto keep = weak_from_this().lock();  // the superview may hold the only reference
  // Must be read before the link is cut, as window() finds it by climbing superview_.
  Window* oldWindow = window();
  willMoveToSuperview(nullptr);
  if (oldWindow) {
    // A first responder leaving the window gives up its status.
    if (View* fr = oldWindow->firstResponder_; fr && (fr == this || fr->isDescendantOfView(this)))
      fr->resignFirstResponderInternal(true, false);
    notifyWindowChange(*this, nullptr, true);
  }
  parent->willRemoveSubview(this);
  // Looked up only after the hooks have run, because they may have reordered or changed the list.
  auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                         [this](const std::shared_ptr<View>& v) { return v.get() == this; });
  std::shared_ptr<View> self;
  if (it != parent->subviews_.end()) {
    self = *it;
    parent->subviews_.erase(it);
  }
  // Cleared before the did hooks, so they find the view already detached.
  superview_ = nullptr;
  if (oldWindow) notifyWindowChange(*this, nullptr, false);
  didMoveToSuperview();
  parent->setNeedsLayout();
}

int32_t View::indexOfSubview(const View* view) const {
  for (size_t i = 0; i < subviews_.size(); ++i)
    if (subviews_[i].get() == view) return static_cast<int32_t>(i);
  return -1;
}

void View::bringSubviewToFront(const View* view) {
  OMBRIX_CHECK_MAIN_THREAD();
  const int32_t i = indexOfSubview(view);
  if (i < 0) return;
  // This copy keeps the view alive while the list briefly doesn't hold it. The end of the list is
  // the front, which hitTest tries first.
  auto v = subviews_[static_cast<size_t>(i)];
  subviews_.erase(subviews_.begin() + i);
  subviews_.push_back(v);
  noteChange();
}

void View::sendSubviewToBack(const View* view) {
  OMBRIX_CHECK_MAIN_THREAD();
  const int32_t i = indexOfSubview(view);
  if (i < 0) return;
  auto v = subviews_[static_cast<size_t>(i)];
  subviews_.erase(subviews_.begin() + i);
  subviews_.insert(subviews_.begin(), v);
  noteChange();
}

void View::exchangeSubviewAtIndex(int32_t a, int32_t b) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto n = static_cast<int32_t>(subviews_.size());
  if (a < 0 || b < 0 || a >= n || b >= n) return;
  std::swap(subviews_[static_cast<size_t>(a)], subviews_[static_cast<size_t>(b)]);
  noteChange();
}

bool View::isDescendantOfView(const View* view) const {
  // The walk starts at the view itself, so a view counts as its own descendant.
  for (const View* v = this; v; v = v->superview_)
    if (v == view) return true;
  return false;
}

View* View::viewWithTag(int32_t tag) {
  // Searches depth first and checks the view before its subviews, so with duplicate tags the first
  // match in that order wins.
  if (tag_ == tag) return this;
  for (const auto& s : subviews_)
    if (View* found = s->viewWithTag(tag)) return found;
  return nullptr;
}

std::shared_ptr<View> View::sharedViewWithTag(int32_t tag) {
  View* v = viewWithTag(tag);
  // Also null for a view that no shared pointer owns.
  return v ? v->weak_from_this().lock() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Appearance

void View::setAlpha(float alpha) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (alpha == alpha_) return;
  const float old = alpha_;
  alpha_ = alpha;
  animation_detail::recordChange(*this, "alpha", old, alpha);
  noteChange();
}

void View::setHidden(bool hidden) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (hidden == hidden_) return;
  hidden_ = hidden;
  noteChange();
}

void View::setBackgroundColor(std::optional<Color> color) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (color == backgroundColor_) return;
  std::swap(backgroundColor_, color);  // color now holds the old value
  animation_detail::recordChange(*this, "backgroundColor", color, backgroundColor_);
  setNeedsDisplay();
}

void View::setContentMode(ContentMode mode) {
  contentMode_ = mode;
}

namespace {
View::ChangeObserver& changeObserverSlot() {
  // One observer serves all views. It is created on first use, and setting another replaces it.
  static View::ChangeObserver observer;
  return observer;
}
}  // namespace

void View::setChangeObserver(ChangeObserver observer) {
  OMBRIX_CHECK_MAIN_THREAD();
  changeObserverSlot() = std::move(observer);
}

void View::noteChange() {
  if (const ChangeObserver& observer = changeObserverSlot()) observer(*this);
}

void View::setNeedsDisplay() {
  OMBRIX_CHECK_MAIN_THREAD();
  needsDisplay_ = true;
  ++displayRequests_;
  noteChange();
}

void View::setNeedsDisplayInRect(const Rect& rect) {
  (void)rect;
  // The rectangle is ignored and the whole view is marked.
  setNeedsDisplay();
}

void View::drawRect(GraphicsContext& context, const Rect& rect) {
  (void)context;
  (void)rect;
}

// ---------------------------------------------------------------------------------------------
// Layout

void View::setNeedsLayout() {
  OMBRIX_CHECK_MAIN_THREAD();
  needsLayout_ = true;
  noteChange();
  // Many requests before the next run loop pass share one task, so ten property changes cost one
  // layout.
  if (layoutTaskPending_) return;
  if (weak_from_this().expired()) return;  // not held by a shared_ptr yet: laid out on demand
  layoutTaskPending_ = true;
  RunLoop::current().post(whileAlive(this, [this] {
    // Reset before the layout, so that a request made during it can post a new task.
    layoutTaskPending_ = false;
    // A direct layoutIfNeeded may have done the work in the meantime.
    if (!needsLayout_) return;
    // Layout begins at the root because an ancestor's layout may still resize this view.
    View* root = this;
    while (root->superview_) root = root->superview_;
    if (auto r = root->weak_from_this().lock()) r->layoutIfNeeded();
  }));
}

void View::layoutIfNeeded() {
  OMBRIX_CHECK_MAIN_THREAD();
  auto keep = weak_from_this().lock();
  if (needsLayout_) {
    // Cleared before the call, so a request made inside layoutSubviews is kept and not wiped out
    // afterwards.
    needsLayout_ = false;
    layoutSubviews();
  }
  // Copied after layoutSubviews, so views it added are included. Subviews are visited even if this
  // view needed no layout, and the check below skips those that a sibling's layout has moved away.
  const auto subs = subviews_;
  for (const auto& s : subs)
    if (s->superview_ == this) s->layoutIfNeeded();
}

Size View::sizeThatFits(Size size) const {
  (void)size;
  // The default answer is the current size, so sizeToFit changes nothing unless a subclass
  // overrides this.
  return bounds_.size;
}

void View::sizeToFit() {
  const Size s = sizeThatFits(bounds_.size);
  const Rect f = frame();
  setFrame(Rect(f.origin, s));
}

// ---------------------------------------------------------------------------------------------
// Coordinates

Point View::toSuperview(Point p) const {
  if (transform_.isIdentity())
    return {p.x - bounds_.origin.x + origin_.x, p.y - bounds_.origin.y + origin_.y};
  // The point is taken relative to the middle of the bounds, transformed, and set down at the
  // centre in the superview. Without a transform only the origins count: with bounds origin (0,
  // 100) and position (10, 20), the point (5, 110) becomes (15, 30).
  const Point q{p.x - bounds_.origin.x - bounds_.size.width / 2,
                p.y - bounds_.origin.y - bounds_.size.height / 2};
  const Point t = transform_.apply(q);
  const Point c = center();
  return {t.x + c.x, t.y + c.y};
}

Point View::fromSuperview(Point p) const {
  if (transform_.isIdentity())
    return {p.x - origin_.x + bounds_.origin.x, p.y - origin_.y + bounds_.origin.y};
  const Point c = center();
  // Undoes toSuperview step by step in reverse order. This needs a transform that has an inverse;
  // a scale of zero has none.
  const Point q = transform_.inverted().apply(Point{p.x - c.x, p.y - c.y});
  return {q.x + bounds_.origin.x + bounds_.size.width / 2,
          q.y + bounds_.origin.y + bounds_.size.height / 2};
}

Point View::toRootOuter(Point p, const View** root) const {
  const View* v = this;
  for (;;) {
    // Also goes through the root itself, ending in the space the root sits in. This way the root's
    // own position and transform are counted.
    p = v->toSuperview(p);
    if (!v->superview_) break;
    v = v->superview_;
  }
  *root = v;
  return p;
}

Point View::fromRootOuter(Point p, const View** root) const {
  // The chain is gathered upwards but applied from the root down, since each step needs a point in
  // the parent's coordinates. It holds at least this view, so back() is valid.
  std::vector<const View*> chain;
  for (const View* v = this; v; v = v->superview_) chain.push_back(v);
  *root = chain.back();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperview(p);
  return p;
}

Point View::convertPointToView(Point point, const View* view) const {
  if (view == this) return point;
  if (!view) {
    // To the window's coordinates: up to, not through, the root.
    const View* v = this;
    while (v->superview_) {
      point = v->toSuperview(point);
      v = v->superview_;
    }
    return point;
  }
  // Parent and child need just one step, which skips the trip to the root and its rounding.
  if (view->superview_ == this || superview_ == view) {
    return superview_ == view ? toSuperview(point) : view->fromSuperview(point);
  }
  const View* rootA = nullptr;
  const View* rootB = nullptr;
  // Goes up to the space around the root and down again to the target. The two roots are not
  // compared, so views in separate trees are treated as if their roots shared that space.
  const Point outer = toRootOuter(point, &rootA);
  return view->fromRootOuter(outer, &rootB);
}

Point View::convertPointFromView(Point point, const View* view) const {
  if (view == this) return point;
  if (!view) {
    std::vector<const View*> chain;
    // Stops before the root, to mirror the null case of convertPointToView.
    for (const View* v = this; v->superview_; v = v->superview_) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) point = (*it)->fromSuperview(point);
    return point;
  }
  return view->convertPointToView(point, this);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const {
  if (rect.isNull()) return rect;
  // All four corners are converted because a transform may turn the rectangle; the result is the
  // upright box around them. A 10 x 10 square turned by 45 degrees yields a box about 14.1 wide.
  const Point p[4] = {convertPointToView({rect.minX(), rect.minY()}, view),
                      convertPointToView({rect.maxX(), rect.minY()}, view),
                      convertPointToView({rect.minX(), rect.maxY()}, view),
                      convertPointToView({rect.maxX(), rect.maxY()}, view)};
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const Point& q : p)
    x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
  if (rect.isNull()) return rect;
  // Takes the same box around four corners, converted in the other direction.
  const Point p[4] = {convertPointFromView({rect.minX(), rect.minY()}, view),
                      convertPointFromView({rect.maxX(), rect.minY()}, view),
                      convertPointFromView({rect.minX(), rect.maxY()}, view),
                      convertPointFromView({rect.maxX(), rect.maxY()}, view)};
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const Point& q : p)
    x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

// ---------------------------------------------------------------------------------------------
// Hit testing and touches

bool View::pointInside(Point point, const Event* event) const {
  (void)event;
  return bounds_.contains(point);
}

View* View::hitTest(Point point, const Event* event) {
  // A hidden, nearly transparent or touch-refusing view takes its whole subtree out of the search.
  if (hidden_ || alpha_ < 0.01f || !acceptsTouches()) return nullptr;
  // Subviews are asked only after this test, so a part of a subview that sticks out of its parent
  // gets no touches.
  if (!pointInside(point, event)) return nullptr;
  const auto subs = subviews_;
  // Goes from front to back, so of two overlapping subviews the front one wins. The view itself is
  // the answer only when no subview claims the point.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    const Point p = (*it)->fromSuperview(point);
    if (View* hit = (*it)->hitTest(p, event)) return hit;
  }
  return this;
}

Responder* View::nextResponder() const {
  // A view with a controller hands events to it rather than directly to the superview.
  if (viewController_) return viewController_;
  return superview_;
}

void View::simulateTap(int32_t tapCount) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Keeps the view alive if a touch handler removes it from its superview.
  auto keep = weak_from_this().lock();
  auto touch = std::make_shared<Touch>();
  if (keep) touch->setView(keep);
  if (Window* w = window()) touch->setWindow(w->weak_from_this().lock());
  const double now = RunLoop::current().clock().now();
  const Point local{bounds_.midX(), bounds_.midY()};
  // The touch stores window coordinates, so the middle of the bounds is converted first. The tap
  // goes straight to this view without hit testing.
  const Point inWindow = convertPointToView(local, nullptr);
  touch->setTapCount(tapCount);
  Event event;
  touch->set(TouchPhase::Began, inWindow, now);
  event.timestamp = now;
  event.touches = {touch};
  touchesBegan(event.touches, event);
  // The event holds this same Touch object, so the new phase shows in event.touches too. Place and
  // time are unchanged, so the touch has not strayed.
  touch->set(TouchPhase::Ended, inWindow, now);
  touchesEnded(event.touches, event);
}

// ---------------------------------------------------------------------------------------------
// First responder

bool View::isFirstResponder() const {
  Window* w = window();
  return w && w->firstResponder_ == this;
}

bool View::becomeFirstResponder() {
  OMBRIX_CHECK_MAIN_THREAD();
  Window* w = window();
  if (!w) return false;
  if (w->firstResponder_ == this) return true;
  // Asked before the current responder is disturbed, so a refusal here leaves it in place.
  if (!canBecomeFirstResponder() || !shouldBecomeFirstResponder()) return false;
  auto keep = weak_from_this().lock();
  View* old = w->firstResponder_;
  // The second argument tells the old responder whether text input continues, so that going from
  // one text view to another doesn't end the keyboard in between. If the old one refuses, it keeps
  // its status.
  if (old && !old->resignFirstResponderInternal(false, isTextInput())) return false;
  if (window() != w) return false;  // the old responder's hooks moved this view away
  w->firstResponder_ = this;
  didBecomeFirstResponder();
  // Checked again because didBecomeFirstResponder may have given the status away.
  if (isTextInput() && w->firstResponder_ == this) w->keyboardInputBegan();
  return true;
}

bool View::resignFirstResponder() {
  OMBRIX_CHECK_MAIN_THREAD();
  return resignFirstResponderInternal(false, false);
}

bool View::resignFirstResponderInternal(bool force, bool handingOver) {
  Window* w = window();
  if (!w || w->firstResponder_ != this) return false;
  // A forced call skips the question, so the view can't refuse, for instance when it is leaving
  // its window.
  if (!force && !shouldResignFirstResponder()) return false;
  auto keep = weak_from_this().lock();
  // Cleared before the hook, so isFirstResponder() is already false inside it.
  w->firstResponder_ = nullptr;
  didResignFirstResponder();
  if (isTextInput() && !handingOver) w->keyboardInputEnded();
  return true;
}

bool View::endEditing(bool force) {
  OMBRIX_CHECK_MAIN_THREAD();
  Window* w = window();
  // True means that nothing within this view is being edited any more, which includes the case
  // where nothing was. False means the responder refused an unforced request.
  if (!w || !w->firstResponder_) return true;
  View* fr = w->firstResponder_;
  if (fr != this && !fr->isDescendantOfView(this)) return true;
  return fr->resignFirstResponderInternal(force, false);
}

// ---------------------------------------------------------------------------------------------
// Touch

View* Touch::view() const {
  // Only a weak reference is kept, so this is null once the view is gone, and the raw pointer
  // returned doesn't keep it alive.
  return view_.lock().get();
}
Window* Touch::window() const {
  // The cast is unchecked: setWindow must be given a Window.
  return static_cast<Window*>(window_.lock().get());
}

void Touch::set(TouchPhase phase, Point windowLocation, double timestamp) {
  phase_ = phase;
  // A new touch has no earlier place, so both locations start equal and the first movement
  // measures zero.
  previous_ = phase == TouchPhase::Began ? windowLocation : location_;
  location_ = windowLocation;
  if (phase == TouchPhase::Began) {
    began_ = windowLocation;
    strayed_ = false;
  } else if (std::hypot(windowLocation.x - began_.x, windowLocation.y - began_.y) > kTapSlop) {
    strayed_ = true;
  }
  timestamp_ = timestamp;
}

void Touch::setView(const std::shared_ptr<View>& view) {
  view_ = view;
}
void Touch::setWindow(const std::shared_ptr<View>& window) {
  window_ = window;
}

Point Touch::locationInView(const View* view) const {
  if (!view) return location_;
  // Converts on each call, so the answer follows the view if it has moved since the touch was set.
  return view->convertPointFromView(location_, nullptr);
}

Point Touch::previousLocationInView(const View* view) const {
  if (!view) return previous_;
  return view->convertPointFromView(previous_, nullptr);
}

void Responder::touchesBegan(const TouchSet& touches, const Event& event) {
  // By default a touch climbs the responder chain until some override handles it without passing
  // it on; at the end of the chain it is dropped.
  if (Responder* next = nextResponder()) next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchSet& touches, const Event& event) {
  if (Responder* next = nextResponder()) next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchSet& touches, const Event& event) {
  if (Responder* next = nextResponder()) next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchSet& touches, const Event& event) {
  if (Responder* next = nextResponder()) next->touchesCancelled(touches, event);
}

}  // namespace platform
