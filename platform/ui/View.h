#pragma once
// The view tree: rectangles in their superview's coordinates, ordered subviews, autoresizing,
// layout, hit testing, coordinate conversion, drawing hooks and animations.
//
// Views are shared objects (std::shared_ptr<View>, made with std::make_shared): a superview
// owns its subviews; the link up to the superview does not own (the superview clears it when
// it goes away). Views belong to the main thread and its run loop; nothing here locks.
//
// Geometry follows the device: a view has a bounds rectangle (its own coordinates; a scroll
// view's content offset is the bounds origin), a centre in its superview's coordinates and a
// transform about that centre; the frame is what those give. A frame that was set is kept
// exactly (not recomputed from the centre), so that whole-point layout stays whole.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Animation.h"
#include "platform/ui/LinkSource.h"
#include "platform/ui/Responder.h"

namespace platform {

class GraphicsContext;
class ViewController;
class Window;
class View;

// Autoresizing mask bits (which of the margins and sizes follow the superview's size).
struct Autoresizing {
  static constexpr uint32_t None = 0;
  static constexpr uint32_t FlexibleLeftMargin = 1 << 0;
  static constexpr uint32_t FlexibleWidth = 1 << 1;
  static constexpr uint32_t FlexibleRightMargin = 1 << 2;
  static constexpr uint32_t FlexibleTopMargin = 1 << 3;
  static constexpr uint32_t FlexibleHeight = 1 << 4;
  static constexpr uint32_t FlexibleBottomMargin = 1 << 5;
};

enum class ContentMode : int32_t {
  ScaleToFill = 0,
  ScaleAspectFit = 1,
  ScaleAspectFill = 2,
  Redraw = 3,
  Center = 4,
  Top = 5,
  Bottom = 6,
  Left = 7,
  Right = 8,
  TopLeft = 9,
  TopRight = 10,
  BottomLeft = 11,
  BottomRight = 12,
};

// Where content of `size` goes in `bounds` under the mode (Redraw scales to fill).
Rect contentRectForMode(ContentMode mode, const Rect& bounds, Size size);

// The layer-side state of a view: plain values that drawing reads, and its transitions.
class Layer {
 public:
  explicit Layer(View& view) : view_(view) {}
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  View& view() const { return view_; }

  float cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(float r) { cornerRadius_ = r; }
  float borderWidth() const { return borderWidth_; }
  void setBorderWidth(float w) { borderWidth_ = w; }
  Color borderColor() const { return borderColor_; }
  void setBorderColor(const Color& c) { borderColor_ = c; }
  // The same flag as the view's clipsToBounds.
  bool masksToBounds() const;
  void setMasksToBounds(bool masks);
  std::optional<Color> shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> c) { shadowColor_ = c; }
  float shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(float o) { shadowOpacity_ = o; }
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s) { shadowOffset_ = s; }
  float shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(float r) { shadowRadius_ = r; }
  bool needsDisplayOnBoundsChange() const { return needsDisplayOnBoundsChange_; }
  void setNeedsDisplayOnBoundsChange(bool on) { needsDisplayOnBoundsChange_ = on; }
  void setNeedsDisplay();

  // Transitions: recorded, and removed when their duration has passed on the run loop clock
  // (a transition always sits under kTransitionKey, replacing the one before).
  void addAnimation(const Transition& transition, const String& key = kTransitionKey);
  std::vector<String> animationKeys() const;
  const Transition* animationForKey(const String& key) const;
  void removeAnimationForKey(const String& key);
  // A group replaces the animation under the same key; it drops off the layer when its
  // active duration has passed on the run loop clock.
  void addAnimation(const AnimationGroup& group, const String& key);
  const AnimationGroup* animationGroupForKey(const String& key) const;
  // Also stops the view's running property animations (their completions get finished NO).
  void removeAllAnimations();
  // What an ended group left on the layer holds (kept on it, filling forwards): the final
  // "transform" and "opacity" values, which renders show in place of the model values.
  std::optional<AffineTransform> heldTransform() const;
  std::optional<float> heldOpacity() const;

  // Draws the view's tree into the context (the view's bounds at the context's origin).
  void renderInContext(GraphicsContext& context);

  // Image sublayers: drawn over the view's own content, under its subviews, each scaled
  // into its frame (the view's bounds coordinates).
  struct ImageSublayer {
    Rect frame;
    std::shared_ptr<const Image> contents;
  };
  void addImageSublayer(const Rect& frame, std::shared_ptr<const Image> contents) {
    sublayers_.push_back({frame, std::move(contents)});
  }
  void removeAllSublayers() { sublayers_.clear(); }
  const std::vector<ImageSublayer>& sublayers() const { return sublayers_; }

 private:
  friend std::shared_ptr<TransitionRecord> animation_detail::addTransition(View&, const Transition&,
                                                                           const String&);
  friend std::shared_ptr<AnimationGroupRecord> animation_detail::addAnimationGroup(
      View&, const AnimationGroup&, const String&);
  View& view_;
  float cornerRadius_ = 0, borderWidth_ = 0;
  Color borderColor_ = Color::black();
  std::optional<Color> shadowColor_ = Color::black();
  float shadowOpacity_ = 0;
  Size shadowOffset_{0, -3};
  float shadowRadius_ = 3;
  bool needsDisplayOnBoundsChange_ = false;
  std::map<String, std::shared_ptr<TransitionRecord>> transitions_;
  std::map<String, std::shared_ptr<AnimationGroupRecord>> groups_;

  std::vector<ImageSublayer> sublayers_;
};

class View : public Responder, public std::enable_shared_from_this<View> {
 public:
  View();
  explicit View(const Rect& frame);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The name each class reports, for lookups by class name.
  virtual const char* className() const { return "View"; }
  String description() const;

  // ---- Geometry ----
  Rect frame() const;
  virtual void setFrame(const Rect& frame);
  Rect bounds() const { return bounds_; }
  virtual void setBounds(const Rect& bounds);
  Point center() const;
  void setCenter(Point center);
  AffineTransform transform() const { return transform_; }
  void setTransform(const AffineTransform& transform);

  // ---- Tree ----
  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // The window at the root of the tree, or null.
  Window* window() const;
  // A view already elsewhere leaves its old superview first; a subview added again moves to
  // the front. Adding the view itself or one of its ancestors is refused.
  void addSubview(std::shared_ptr<View> view);
  // The index is clamped to 0..count.
  void insertSubview(std::shared_ptr<View> view, int32_t index);
  // A sibling that is not a subview puts the view on top (above) or at the bottom (below).
  void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
  void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
  void removeFromSuperview();
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  void exchangeSubviewAtIndex(int32_t index1, int32_t withSubviewAtIndex);
  bool isDescendantOfView(const View* view) const;
  // The receiver or the first view of its subtree with the tag, depth first.
  View* viewWithTag(int32_t tag);
  std::shared_ptr<View> sharedViewWithTag(int32_t tag);
  int32_t indexOfSubview(const View* view) const;  // -1 when not a subview

  // Hooks around tree changes, in the device's order.
  virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* newWindow) { (void)newWindow; }
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* subview) { (void)subview; }
  virtual void willRemoveSubview(View* subview) { (void)subview; }

  // ---- Appearance ----
  float alpha() const { return alpha_; }
  void setAlpha(float alpha);
  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool hidden);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  // No colour: nothing is filled (the device's nil background).
  const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
  virtual void setBackgroundColor(std::optional<Color> color);
  int32_t tag() const { return tag_; }
  void setTag(int32_t tag) { tag_ = tag; }
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode);
  Layer& layer() { return layer_; }
  const Layer& layer() const { return layer_; }

  // ---- Touch handling ----
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
  // Whose links a tap of this view or of any view inside it allows (an SDK marks the views
  // it shows); none by default. See Application::noteTap.
  std::optional<LinkSource> linkSource() const { return linkSource_; }
  void setLinkSource(std::optional<LinkSource> source) { linkSource_ = source; }
  // A control of the SDK's own frame around its content (close, exit, menu): a tap on it or
  // on a view inside it allows no link, whatever the views around it say.
  bool opensNoLinks() const { return opensNoLinks_; }
  void setOpensNoLinks(bool none) { opensNoLinks_ = none; }

  // The deepest view under the point (in the receiver's coordinates) that takes touches:
  // null when the receiver is hidden, nearly transparent (alpha below 0.01), does not take
  // touches (acceptsTouches) or the point is outside it; subviews are asked front first.
  virtual View* hitTest(Point point, const Event* event);
  virtual bool pointInside(Point point, const Event* event) const;
  // Whether the view itself takes part in hit testing (controls also need to be enabled).
  virtual bool acceptsTouches() const { return userInteractionEnabled_; }

  // Delivers a tap to this view directly: one touch at the centre of its bounds, began then
  // ended, through touchesBegan/touchesEnded (so controls send their touch events).
  void simulateTap(int32_t tapCount = 1);

  Responder* nextResponder() const override;
  // The controller whose root view this is, or null.
  ViewController* viewController() const { return viewController_; }

  // ---- First responder ----
  virtual bool canBecomeFirstResponder() const { return false; }
  // Needs a window. The current first responder is asked to resign first.
  bool becomeFirstResponder();
  // False when the view refuses (shouldResignFirstResponder) or is not first responder.
  bool resignFirstResponder();
  bool isFirstResponder() const;
  // Makes the first responder within this subtree resign; with force it cannot refuse.
  bool endEditing(bool force);
  // Whether a keyboard comes up while this view is first responder.
  virtual bool isTextInput() const { return false; }

  // ---- Layout ----
  uint32_t autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(uint32_t mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
  // Applies the autoresizing rule after the superview's bounds size changed from oldSize.
  void resizeWithOldSuperviewSize(Size oldSize);
  // Marks the view; the layout runs in layoutIfNeeded(), before the view is rendered, or on
  // the next turn of the run loop.
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out the view when marked, then its subviews, top down.
  void layoutIfNeeded();
  virtual void layoutSubviews() {}
  // The size that fits the view's content; the plain view keeps its size.
  virtual Size sizeThatFits(Size size) const;
  // Resizes to sizeThatFits, keeping the frame's origin.
  virtual void sizeToFit();

  // ---- Coordinates ----
  // A null view means the window's coordinates (the root's when there is no window). Views
  // of different trees meet in their roots' outer coordinates.
  Point convertPointToView(Point point, const View* view) const;
  Point convertPointFromView(Point point, const View* view) const;
  Rect convertRectToView(const Rect& rect, const View* view) const;
  Rect convertRectFromView(const Rect& rect, const View* view) const;

  // ---- Drawing ----
  // Draws the view's own content in its bounds coordinates, after the background colour and
  // before the subviews. `rect` is the area to draw (the bounds when rendering whole).
  virtual void drawRect(GraphicsContext& context, const Rect& rect);
  void setNeedsDisplay();
  void setNeedsDisplayInRect(const Rect& rect);
  bool needsDisplay() const { return needsDisplay_; }
  void clearNeedsDisplay() { needsDisplay_ = false; }
  // How often setNeedsDisplay was asked for, for tests of code that must redraw.
  uint64_t displayRequestCount() const { return displayRequests_; }

  // Told (main thread) whenever a view asks to be redrawn or laid out, or its geometry,
  // visibility or order among its siblings changes: a back-end that shows view trees on a
  // real screen repaints on it. One observer per process; an empty function removes it.
  using ChangeObserver = std::function<void(View& changed)>;
  static void setChangeObserver(ChangeObserver observer);

  // ---- Animations (main thread) ----
  static void beginAnimations(const String& animationID = {}, void* context = nullptr);
  static void commitAnimations();
  static void setAnimationDuration(double seconds);
  static void setAnimationDelay(double seconds);
  static void setAnimationCurve(AnimationCurve curve);
  static void setAnimationBeginsFromCurrentState(bool fromCurrent);
  static void setAnimationRepeatCount(float count);
  static void setAnimationRepeatAutoreverses(bool autoreverses);
  // The delegate is kept alive until the block has stopped; the selectors are callbacks.
  static void setAnimationDelegate(std::shared_ptr<void> delegate);
  using AnimationDidStop =
      std::function<void(const String& animationID, bool finished, void* context)>;
  using AnimationWillStart = std::function<void(const String& animationID, void* context)>;
  static void setAnimationDidStopSelector(AnimationDidStop callback);
  static void setAnimationWillStartSelector(AnimationWillStart callback);
  // The open block plays the transition (for the block's duration unless it has its own) on
  // the view's layer when it is committed, and lasts at least that long.
  static void setAnimationTransition(const Transition& transition, View& view);
  static void setAnimationsEnabled(bool enabled);
  static bool areAnimationsEnabled();
  // One block: `changes` runs inside it; `completion` runs when it stops.
  static void animate(double duration, const std::function<void()>& changes,
                      std::function<void(bool finished)> completion = {});
  static void animate(double duration, double delay, AnimationCurve curve,
                      const std::function<void()>& changes,
                      std::function<void(bool finished)> completion = {});

 protected:
  // Called after the bounds size changed (autoresizing has run).
  virtual void boundsSizeDidChange(Size oldSize) { (void)oldSize; }
  // First-responder hooks for text inputs.
  virtual bool shouldBecomeFirstResponder() { return true; }
  virtual bool shouldResignFirstResponder() { return true; }
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}

 private:
  friend class ViewController;
  friend class Window;
  void insertAt(std::shared_ptr<View> view, size_t index);
  void sizeChanged(Size oldSize);
  Point toSuperview(Point p) const;
  Point fromSuperview(Point p) const;
  Point toRootOuter(Point p, const View** root) const;
  Point fromRootOuter(Point p, const View** root) const;
  bool resignFirstResponderInternal(bool force, bool handingOver);
  void noteChange();
  static void notifyWindowChange(View& view, Window* newWindow, bool before);

  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  ViewController* viewController_ = nullptr;

  Point origin_;  // the untransformed frame's origin, in the superview's coordinates
  Rect bounds_;
  AffineTransform transform_;

  float alpha_ = 1;
  bool hidden_ = false;
  bool opaque_ = true;
  std::optional<Color> backgroundColor_;
  int32_t tag_ = 0;
  bool clipsToBounds_ = false;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  bool userInteractionEnabled_ = true;
  bool multipleTouchEnabled_ = false;
  bool exclusiveTouch_ = false;
  std::optional<LinkSource> linkSource_;
  bool opensNoLinks_ = false;
  uint32_t autoresizingMask_ = Autoresizing::None;
  bool autoresizesSubviews_ = true;
  bool needsLayout_ = false;
  bool layoutTaskPending_ = false;
  bool needsDisplay_ = true;
  uint64_t displayRequests_ = 0;
  Layer layer_{*this};
};

using ViewPtr = std::shared_ptr<View>;

}  // namespace platform
