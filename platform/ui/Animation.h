#pragma once
// View animations as this headless platform runs them: a property change made inside an
// animation block takes its final (model) value at once; the block is recorded (which views
// and properties, from and to values, duration, delay, curve) for tests to read, and its
// did-stop callback and completion run on the committing thread's run loop when its clock has
// passed the delay and duration. Layer transitions are recorded the same way and drop off the
// layer when their duration has passed.
//
// Threading: views and their animations belong to the main thread's run loop; the block
// stack and the log are not locked.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"

namespace platform {

class View;

enum class AnimationCurve : int32_t { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

// A layer's 3-D transform: m11, m12, m13, m14, m21, ... m44 in row order.
struct Transform3D {
  std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  static Transform3D identity() { return {}; }
  static Transform3D scale(float sx, float sy, float sz) {
    Transform3D t;
    t.m[0] = sx;
    t.m[5] = sy;
    t.m[10] = sz;
    return t;
  }
  bool operator==(const Transform3D&) const = default;
};

using AnimatedValue =
    std::variant<float, Point, Size, Rect, AffineTransform, std::optional<Color>, Transform3D>;

struct AnimatedChange {
  std::weak_ptr<View> view;
  std::string property;  // "frame", "bounds", "center", "transform", "alpha", "backgroundColor"
  AnimatedValue from;
  AnimatedValue to;
  // A later animation of the same property of the same view took over before this one ended.
  bool superseded = false;
};

// The platform's transition types, subtypes and timing-function names.
inline constexpr const char16_t* kTransitionFade = u"fade";
inline constexpr const char16_t* kTransitionMoveIn = u"moveIn";
inline constexpr const char16_t* kTransitionPush = u"push";
inline constexpr const char16_t* kTransitionReveal = u"reveal";
// A view turning over about its vertical axis (a window's flip), with a side subtype.
inline constexpr const char16_t* kTransitionFlip = u"flip";
// A page curling up off the view, or down onto it.
inline constexpr const char16_t* kTransitionCurlUp = u"curlUp";
inline constexpr const char16_t* kTransitionCurlDown = u"curlDown";
inline constexpr const char16_t* kTransitionFromRight = u"fromRight";
inline constexpr const char16_t* kTransitionFromLeft = u"fromLeft";
inline constexpr const char16_t* kTransitionFromTop = u"fromTop";
inline constexpr const char16_t* kTransitionFromBottom = u"fromBottom";
inline constexpr const char16_t* kTimingFunctionLinear = u"linear";
inline constexpr const char16_t* kTimingFunctionEaseIn = u"easeIn";
inline constexpr const char16_t* kTimingFunctionEaseOut = u"easeOut";
inline constexpr const char16_t* kTimingFunctionEaseInEaseOut = u"easeInEaseOut";
inline constexpr const char16_t* kTimingFunctionDefault = u"default";
// The key every transition is stored under on its layer.
inline constexpr const char16_t* kTransitionKey = u"transition";

struct Transition {
  String type = kTransitionFade;
  String subtype;         // empty: none
  double duration = 0;    // 0: the default length, kDefaultTransitionDuration
  String timingFunction;  // empty: the default (linear)
  static constexpr double kDefaultTransitionDuration = 0.25;
  double effectiveDuration() const { return duration > 0 ? duration : kDefaultTransitionDuration; }
};

// One committed animation block.
struct ViewAnimation {
  uint64_t id = 0;
  String name;              // the animation ID given to beginAnimations
  void* context = nullptr;  // the context given to beginAnimations
  double duration = 0.2;
  double delay = 0;
  AnimationCurve curve = AnimationCurve::EaseInOut;
  bool beginsFromCurrentState = false;
  float repeatCount = 0;
  bool repeatAutoreverses = false;
  std::vector<AnimatedChange> changes;
  double startTime = 0;  // the run loop clock's monotonic time at commit
  bool running = false;
  bool finished = false;  // false when it was stopped early (superseded or removed)
  // The transition the block plays on a view (setAnimationTransition), if any.
  std::optional<Transition> transition;

  // The changes of one view (and optionally one property), for tests.
  std::vector<AnimatedChange> changesOf(const View* view, const std::string& property = {}) const;
  bool animates(const View* view, const std::string& property) const {
    return !changesOf(view, property).empty();
  }
};

struct TransitionRecord {
  std::weak_ptr<View> view;  // the view whose layer took it
  String key;
  Transition transition;
  double startTime = 0;
  bool running = false;
};

// A property animation of a layer by key path ("transform", "opacity", ...). Nothing draws the
// in-between values here: the group is recorded and ends on the run loop's clock.
struct BasicAnimation {
  BasicAnimation() = default;
  BasicAnimation(String keyPath_, std::optional<AnimatedValue> from,
                 std::optional<AnimatedValue> to, String timing = {})
      : keyPath(std::move(keyPath_)),
        fromValue(std::move(from)),
        toValue(std::move(to)),
        timingFunction(std::move(timing)) {}

  String keyPath;
  std::optional<AnimatedValue> fromValue;  // none: the layer's current value
  std::optional<AnimatedValue> toValue;    // none: the layer's current value
  String timingFunction;                   // empty: the group's
  // A key-frame animation when not empty: the values in turn, at the key times (fractions of
  // the duration; empty: evenly spaced), with one timing function per interval (or none).
  std::vector<AnimatedValue> values;
  std::vector<double> keyTimes;
  std::vector<String> timingFunctions;
  // Its own timing inside the group.
  double beginTime = 0, timeOffset = 0, duration = 0.25;
  float repeatCount = 1, speed = 1;
  bool autoreverses = false, removedOnCompletion = true;
  String fillMode = u"removed";
};

// Fill modes: what a group shows outside its active time.
inline constexpr const char16_t* kFillModeRemoved = u"removed";
inline constexpr const char16_t* kFillModeForwards = u"forwards";
inline constexpr const char16_t* kFillModeBackwards = u"backwards";
inline constexpr const char16_t* kFillModeBoth = u"both";

// Several property animations run together on one layer.
struct AnimationGroup {
  std::vector<BasicAnimation> animations;
  double duration = 0;  // one way; 0: kDefaultDuration
  bool autoreverses = false;
  float repeatCount = 0;  // 0: once
  String timingFunction;  // empty: linear
  String fillMode = kFillModeRemoved;
  double beginTime = 0, timeOffset = 0;
  float speed = 1;
  // Off: the group stays on its layer when it has ended, holding its final values.
  bool removedOnCompletion = true;
  // Told once: finished when the group ran its course, not finished when it was taken off
  // its layer first.
  std::function<void(bool finished)> didStop;
  static constexpr double kDefaultDuration = 0.25;
  // How long the group stays on its layer: every repeat, and the way back when it reverses.
  double activeDuration() const {
    const double oneWay = duration > 0 ? duration : kDefaultDuration;
    return oneWay * (autoreverses ? 2 : 1) * (repeatCount > 1 ? repeatCount : 1);
  }
  const BasicAnimation* animationForKeyPath(const String& keyPath) const {
    for (const auto& a : animations)
      if (a.keyPath == keyPath) return &a;
    return nullptr;
  }
};

struct AnimationGroupRecord {
  std::weak_ptr<View> view;  // the view whose layer took it
  String key;
  AnimationGroup group;
  double startTime = 0;
  bool running = false;
};

// What has been animated recently (the last few hundred of each kind), for tests; reset
// between tests.
class AnimationLog {
 public:
  static const std::vector<std::shared_ptr<ViewAnimation>>& animations();
  static const std::vector<std::shared_ptr<TransitionRecord>>& transitions();
  static const std::vector<std::shared_ptr<AnimationGroupRecord>>& animationGroups();
  // The most recent animation that changed the property of the view, or null.
  static std::shared_ptr<ViewAnimation> lastAnimationOf(const View* view,
                                                        const std::string& property = {});
  static size_t runningCount();
  // Forgets the log; running animations keep running.
  static void clear();
  // Also drops open blocks, cancels pending completions and re-enables animations.
  static void resetForTesting();
};

namespace animation_detail {
// Called by view setters: records the change when a block is open and animations are on.
void recordChange(View& view, const char* property, AnimatedValue from, AnimatedValue to);
// Stops the animations of the view early (layer removeAllAnimations).
void removeAnimationsOf(View& view);
std::shared_ptr<TransitionRecord> addTransition(View& view, const Transition& transition,
                                                const String& key);
void removeTransition(const std::shared_ptr<TransitionRecord>& record);
std::shared_ptr<AnimationGroupRecord> addAnimationGroup(View& view, const AnimationGroup& group,
                                                        const String& key);
void removeAnimationGroup(const std::shared_ptr<AnimationGroupRecord>& record);
}  // namespace animation_detail

}  // namespace platform
