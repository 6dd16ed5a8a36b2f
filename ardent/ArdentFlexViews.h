/*
 * Declares the views of a rich ad as platform views with a mix-in, ArdentFlexAdView, which adds an
 * animation, a tag and a history. The container finds the mix-in by dynamic_cast while walking the
 * view tree, so an element takes part by being in that tree, without registering. Views that time
 * their records also need setContainerView, and a view needs a tag to have its history sent. Set
 * these up before the first drawing, when the animations start and the clock begins. Links back up
 * to the container are weak, because the tree below it owns the elements.
 */
#pragma once
// The views rich ("flex") Ardent ads are made of: one container per ad and the element views
// inside it (label, image, gradient, plain view, paging view and the paging view's
// touch-forwarding layer). The container starts every animation of its tree once, at its
// first drawing; the views record touches and page changes with the time since that drawing;
// and a tap on the container gathers the records of every tagged view into the interaction
// history that travels with the click. Records are capped at the last kMaxRecords per view.
// Main thread only.
#include <memory>
#include <optional>
#include <vector>

#include "ardent/ArdentSingleAdView.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ScrollView.h"

namespace ombrix {

// Declared early because the mix-in's setContainerView names the container before its class is
// defined.
class ArdentFlexAdContainerView;

// What every flex view but the touch-forwarding one answers.
class ArdentFlexAdView {
 public:
  virtual ~ArdentFlexAdView() = default;
  const std::optional<platform::AnimationGroup>& animation() const { return animation_; }
  // Set it before the container's first drawing: the container starts animations in one walk and
  // does not look again. An empty value means the view has nothing to start.
  void setAnimation(std::optional<platform::AnimationGroup> animation) {
    animation_ = std::move(animation);
  }
  const std::optional<platform::String>& uiTag() const { return uiTag_; }
  // The tag is the view's key in the click data. A view without one may record touches, but they
  // are not gathered.
  void setUiTag(std::optional<platform::String> tag) { uiTag_ = std::move(tag); }
  // The view's record of interactions, or none.
  virtual std::optional<platform::Value> userInteractionHistory() const { return std::nullopt; }
  // Starts the view's animation.
  virtual void viewDidAppear() = 0;
  // Whether the view keeps a link to its container.
  virtual bool acceptsContainerView() const { return false; }
  // Ignores the link by default, in step with acceptsContainerView() returning false; a class that
  // overrides one should override both.
  virtual void setContainerView(const std::weak_ptr<ArdentFlexAdContainerView>& /*container*/) {}

 protected:
  // Takes the platform view whose layer gets the animation; subclasses pass themselves.
  void startAnimation(platform::View& self);

 private:
  std::optional<platform::AnimationGroup> animation_;
  std::optional<platform::String> uiTag_;
};

// Label, image and plain views record their own touches and pass them on.
class ArdentTouchRecorder : public ArdentFlexAdView {
 public:
  // These views need the container for its clock, which times their records.
  bool acceptsContainerView() const override { return true; }
  void setContainerView(const std::weak_ptr<ArdentFlexAdContainerView>& container) override {
    container_ = container;
  }
  // Returns none until a touch is recorded.
  std::optional<platform::Value> userInteractionHistory() const override;
  const std::vector<platform::String>& storedTouches() const { return storedTouches_; }

 protected:
  // Called by the subclasses from their touch handlers, before the base class sees the touch. An
  // empty set is ignored.
  void record(const platform::TouchSet& touches, bool isEnd, const platform::View& self);

 private:
  // Weak, since the container owns this view through the tree and a strong link back would keep
  // both alive. Once expired, records get time 0.
  std::weak_ptr<ArdentFlexAdContainerView> container_;
  std::vector<platform::String> storedTouches_;
};

// The root of the tree, and both sides of the exchange: an ad view with a controller to click
// through, and a flex view with its own tag, touches and animation. The inherited ad view part
// supplies the ad, the controller and the touch recording.
class ArdentFlexAdContainerView : public ArdentSingleAdView, public ArdentFlexAdView {
 public:
  explicit ArdentFlexAdContainerView(const platform::Rect& frame);
  const char* className() const override { return "ArdentFlexAdContainerView"; }

  double initialTouchIgnoreDuration() const { return initialTouchIgnoreDuration_; }
  // Seconds after the first drawing during which touches are ignored. Even with 0 a touch must
  // come later than the first drawing, as the comparison is strict.
  void setInitialTouchIgnoreDuration(double seconds) { initialTouchIgnoreDuration_ = seconds; }
  const platform::Rect& touchableArea() const { return touchableArea_; }
  // In the container's own coordinates, not its parent's: a frame of (10, 20, 300, 50) starts out
  // with the area (0, 0, 300, 50). The constructor sets it once, so a later change of frame needs
  // a new area.
  void setTouchableArea(const platform::Rect& area) { touchableArea_ = area; }
  bool useCATransaction() const { return useCATransaction_; }
  void setUseCATransaction(bool on) { useCATransaction_ = on; }

  // The common clock for records throughout the tree, so that times from different views can be
  // compared.
  double timeIntervalSinceFirstRender() const { return secondsSince(dateOfFirstRender_); }
  bool touchIsInSelf(const platform::Touch& touch) const;
  void click();
  // Covers the container's own touches; those of the subviews are added by the gathering walk.
  std::optional<platform::Value> userInteractionHistory() const override;
  void viewDidAppear() override { startAnimation(*this); }
  // Static and given any view, so that the same function can call itself on each subview, flex or
  // not.
  static void recursivelySendViewDidAppearToView(platform::View& view);
  static void recursivelyGatherUserInteractionHistoryFromView(platform::View& view,
                                                              platform::Dictionary& gathered);

  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;

 private:
  double initialTouchIgnoreDuration_ = 0;
  platform::Rect touchableArea_;
  // Empty until the first drawing, and never reset, which is why the animations start only once.
  std::optional<double> dateOfFirstRender_;
  bool useCATransaction_ = true;
  std::vector<platform::String> storedTouches_;
};

// The recorder is mixed in beside the platform class, so that label, image and plain views can
// share it while each keeps a different drawing base.
class ArdentLabelView : public platform::Label, public ArdentTouchRecorder {
 public:
  explicit ArdentLabelView(const platform::Rect& frame);
  const char* className() const override { return "ArdentLabelView"; }
  void viewDidAppear() override { startAnimation(*this); }
  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
};

class ArdentPlainView : public platform::View, public ArdentTouchRecorder {
 public:
  explicit ArdentPlainView(const platform::Rect& frame);
  const char* className() const override { return "ArdentPlainView"; }
  void viewDidAppear() override { startAnimation(*this); }
  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
};

// Draws an image, plain or with a beveled frame, and records its touches like the label does.
class ArdentImageView : public platform::View, public ArdentTouchRecorder {
 public:
  ArdentImageView(const platform::Rect& frame, platform::ImagePtr image);
  const char* className() const override { return "ArdentImageView"; }
  void viewDidAppear() override { startAnimation(*this); }
  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;

  const platform::ImagePtr& image() const { return image_; }
  // The bevel settings are read while drawing. Changing them does not itself ask for a redraw, so
  // set them before the view is shown.
  bool beveled = false;
  // The width is also the image's inset on each side, and the image's corner radius is width plus
  // radius, 7 with these defaults.
  float bevelWidth = 0.5f, bevelRadius = 6.5f, bevelCornerMeetingPoint = 0.5f;
  platform::Color bevelDarkColor = platform::Color::grey(0.4f);
  platform::Color bevelLightColor = platform::Color::grey(0.937f);

 private:
  platform::ImagePtr image_;
};

// Built on the plain mix-in and not on the touch recorder, so it has an animation and a tag but no
// history.
class ArdentGradientView : public platform::View, public ArdentFlexAdView {
 public:
  // initialAlpha is the base color's alpha at the top edge; endPointY is the gradient's end as a
  // fraction of the view's height, 1 being the bottom.
  ArdentGradientView(const platform::Rect& frame, const platform::Color& baseColor,
                     float initialAlpha, float endPointY);
  const char* className() const override { return "ArdentGradientView"; }
  void viewDidAppear() override { startAnimation(*this); }
  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
  const platform::Color& baseGradientColor() const { return base_; }
  float initialAlpha() const { return initialAlpha_; }
  float endPointY() const { return endPointY_; }

 private:
  platform::Color base_;
  float initialAlpha_, endPointY_;
};

// Hands every touch to its delegate (the container) and does nothing else.
class ArdentTouchForwardingView : public platform::View {
 public:
  ArdentTouchForwardingView(const platform::Rect& frame, std::weak_ptr<platform::View> delegate);
  const char* className() const override { return "ArdentTouchForwardingView"; }
  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;

 private:
  // Weak, because the delegate usually sits above this view in the tree and owns it indirectly.
  std::weak_ptr<platform::View> delegate_;
};

// Shows pages side by side in a scroll view, with dots on top. It is the scroll view's delegate,
// and uses those callbacks to follow the page, record changes and fade the dots.
class ArdentPagingScrollView : public platform::View,
                               public ArdentFlexAdView,
                               public platform::ScrollViewDelegate {
 public:
  // The alpha the dots rest at between scrolls; they go to 1 while the user drags.
  static constexpr float kFadedAlpha = 0.35f;
  ArdentPagingScrollView(const platform::Rect& frame, uint32_t initialPage);
  const char* className() const override { return "ArdentPagingScrollView"; }

  // Must come before addContentSubview. Calling it again replaces the layer that holds the
  // content.
  void setNumberOfPages(uint32_t pages, const std::weak_ptr<platform::View>& touchDelegate);
  void addContentSubview(const std::shared_ptr<platform::View>& view, uint32_t page);
  void fadePageControl(double duration);
  void recordScrollToNewPage(int32_t page);
  // The container's clock times the page changes.
  bool acceptsContainerView() const override { return true; }
  void setContainerView(const std::weak_ptr<ArdentFlexAdContainerView>& container) override {
    container_ = container;
  }
  std::optional<platform::Value> userInteractionHistory() const override;
  void viewDidAppear() override;

  void scrollViewDidScroll(platform::ScrollView& scrollView) override;
  void scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) override;
  void scrollViewDidEndDraggingWillDecelerate(platform::ScrollView& scrollView,
                                              bool decelerate) override;

  const std::shared_ptr<platform::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<platform::PageControl>& pageControl() const { return pageControl_; }
  const std::vector<platform::String>& storedScrolls() const { return storedScrolls_; }
  uint32_t initialPage() const { return initialPage_; }

 private:
  std::shared_ptr<platform::ScrollView> scrollView_;
  // Null until setNumberOfPages, so the scroll callbacks and the fade test it first.
  std::shared_ptr<platform::PageControl> pageControl_;
  // Holds the page content, so touches that the content passes up reach the delegate through it.
  std::shared_ptr<ArdentTouchForwardingView> touchForwardingView_;
  // Counted from 0, and applied twice: to the dots in setNumberOfPages and to the scroll offset in
  // viewDidAppear.
  uint32_t initialPage_;
  std::vector<platform::String> storedScrolls_;
  std::weak_ptr<ArdentFlexAdContainerView> container_;
};

}  // namespace ombrix
