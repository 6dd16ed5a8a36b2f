/*
 * Records animations and times their ends. Between beginAnimations() and commitAnimations(),
 * recordChange() gathers property changes into the innermost open block; the commit moves the
 * block to the running list, logs it and arranges its end, and finish() takes it off the list and
 * runs the callbacks. A later change of the same property, or removeAnimationsOf(), can end a
 * running animation early through interrupt(). Transitions and groups on a layer take a separate
 * path, startRecord(), with their own timer. All of it shares the one State.
 */
#include "platform/ui/Animation.h"

#include <algorithm>

#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/View.h"

namespace platform {

namespace {

// A block between beginAnimations and commitAnimations (or inside animate()).
struct OpenBlock {
  std::shared_ptr<ViewAnimation> animation;
  // Only held, never called: it keeps the object behind the callbacks alive, passing on to Running
  // at the commit.
  std::shared_ptr<void> delegate;
  View::AnimationDidStop didStop;
  View::AnimationWillStart willStart;
  std::function<void(bool)> completion;
  std::weak_ptr<View> transitionView;
};

// A committed animation waiting for its end.
struct Running {
  std::shared_ptr<ViewAnimation> animation;
  std::shared_ptr<void> delegate;
  View::AnimationDidStop didStop;
  std::function<void(bool)> completion;
  RunLoop* loop = nullptr;
  RunLoop::TimerId timer = 0;
  // Set once any change is taken over or removed; the remaining changes run on, but the end is
  // then reported as not finished.
  bool interrupted = false;
};

struct State {
  std::vector<OpenBlock> open;
  // The owning list: timers and posted callbacks hold a Running only weakly, so they find nothing
  // to act on once its entry is gone.
  std::vector<std::shared_ptr<Running>> running;
  std::vector<std::shared_ptr<ViewAnimation>> log;
  std::vector<std::shared_ptr<TransitionRecord>> transitions;
  std::vector<std::shared_ptr<AnimationGroupRecord>> groups;
  bool enabled = true;
  uint64_t nextId = 1;
  // Bumped by resetForTesting, so that callbacks of an earlier test do nothing.
  uint64_t generation = 1;
};

// The log keeps the recent records only: a client that runs for days animates without end.
constexpr size_t kLoggedRecords = 512;

// Appends, dropping the older half once the list is full.
template <class Record>
void keepRecent(std::vector<std::shared_ptr<Record>>& records, std::shared_ptr<Record> record) {
  // At 512 records the oldest 256 go and the new one makes 257, so the shift happens once in many
  // appends. A dropped animation still ends normally, since the running list also owns it.
  if (records.size() >= kLoggedRecords)
    records.erase(records.begin(), records.begin() + kLoggedRecords / 2);
  records.push_back(std::move(record));
}

State& state() {
  static State s;
  return s;
}

// The layer properties a view property drives: two changes supersede each other when they
// share one (a new frame animation takes over a running centre animation).
std::vector<std::string> layerKeys(const std::string& property) {
  if (property == "frame") return {"position", "bounds"};
  if (property == "center") return {"position"};
  if (property == "bounds") return {"bounds"};
  if (property == "alpha") return {"opacity"};
  return {property};
}

bool overlaps(const std::string& a, const std::string& b) {
  for (const auto& x : layerKeys(a))
    for (const auto& y : layerKeys(b))
      if (x == y) return true;
  return false;
}

void finish(const std::shared_ptr<Running>& r, bool finished) {
  auto& s = state();
  auto it = std::find(s.running.begin(), s.running.end(), r);
  if (it == s.running.end()) return;  // already stopped
  // Off the list before the callbacks run, so that a callback sees the animation as ended and may
  // start a new one; the caller's shared_ptr keeps r alive meanwhile.
  s.running.erase(it);
  r->animation->running = false;
  r->animation->finished = finished;
  if (r->didStop) r->didStop(r->animation->name, finished, r->animation->context);
  if (r->completion) r->completion(finished);
}

// Stops a running animation early: its completion comes on the next turn of its loop.
void interrupt(const std::shared_ptr<Running>& r) {
  // With the timer cancelled, the call posted below is what ends the animation. It is posted
  // because recordChange() gets here from inside an open block, and didStop run directly would
  // have its own changes recorded into that block.
  if (r->timer && r->loop) r->loop->cancelTimer(r->timer);
  r->timer = 0;
  const uint64_t generation = state().generation;
  std::weak_ptr<Running> weak = r;
  (r->loop ? *r->loop : RunLoop::current()).post([weak, generation] {
    if (state().generation != generation) return;
    if (auto run = weak.lock()) finish(run, false);
  });
}

}  // namespace

std::vector<AnimatedChange> ViewAnimation::changesOf(const View* view,
                                                     const std::string& property) const {
  std::vector<AnimatedChange> out;
  for (const auto& c : changes)
    if (c.view.lock().get() == view && (property.empty() || c.property == property))
      out.push_back(c);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Log

const std::vector<std::shared_ptr<ViewAnimation>>& AnimationLog::animations() {
  return state().log;
}

const std::vector<std::shared_ptr<TransitionRecord>>& AnimationLog::transitions() {
  return state().transitions;
}

const std::vector<std::shared_ptr<AnimationGroupRecord>>& AnimationLog::animationGroups() {
  return state().groups;
}

std::shared_ptr<ViewAnimation> AnimationLog::lastAnimationOf(const View* view,
                                                             const std::string& property) {
  const auto& log = state().log;
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if ((*it)->animates(view, property)) return *it;
  return nullptr;
}

size_t AnimationLog::runningCount() {
  return state().running.size();
}

// Empties the logs only; running animations stay on their own list and still reach their
// callbacks.
void AnimationLog::clear() {
  state().log.clear();
  state().transitions.clear();
  state().groups.clear();
}

// Drops everything without running a callback. The timers of running animations are cancelled
// here, but calls already posted and the timers of startRecord() are not, and the raised
// generation stops those. nextId goes on counting, so ids are not reused after a reset.
void AnimationLog::resetForTesting() {
  auto& s = state();
  for (auto& r : s.running)
    if (r->timer && r->loop) r->loop->cancelTimer(r->timer);
  s.running.clear();
  s.open.clear();
  s.log.clear();
  s.transitions.clear();
  s.groups.clear();
  s.enabled = true;
  ++s.generation;
}

// ---------------------------------------------------------------------------------------------
// Blocks

void View::beginAnimations(const String& animationID, void* context) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto& s = state();
  OpenBlock block;
  block.animation = std::make_shared<ViewAnimation>();
  block.animation->id = s.nextId++;
  block.animation->name = animationID;
  block.animation->context = context;
  s.open.push_back(std::move(block));
}

namespace {
// The innermost open block, or null outside one, which makes the setters below do nothing there.
// The pointer leads into the vector and must not be kept across a begin or commit.
OpenBlock* top() {
  auto& s = state();
  return s.open.empty() ? nullptr : &s.open.back();
}
}  // namespace

void View::setAnimationDuration(double seconds) {
  if (auto* b = top()) b->animation->duration = seconds;
}
void View::setAnimationDelay(double seconds) {
  if (auto* b = top()) b->animation->delay = seconds;
}
void View::setAnimationCurve(AnimationCurve curve) {
  if (auto* b = top()) b->animation->curve = curve;
}
void View::setAnimationBeginsFromCurrentState(bool fromCurrent) {
  if (auto* b = top()) b->animation->beginsFromCurrentState = fromCurrent;
}
void View::setAnimationRepeatCount(float count) {
  if (auto* b = top()) b->animation->repeatCount = count;
}
void View::setAnimationRepeatAutoreverses(bool autoreverses) {
  if (auto* b = top()) b->animation->repeatAutoreverses = autoreverses;
}
void View::setAnimationDelegate(std::shared_ptr<void> delegate) {
  if (auto* b = top()) b->delegate = std::move(delegate);
}
void View::setAnimationDidStopSelector(AnimationDidStop callback) {
  if (auto* b = top()) b->didStop = std::move(callback);
}
void View::setAnimationWillStartSelector(AnimationWillStart callback) {
  if (auto* b = top()) b->willStart = std::move(callback);
}
void View::setAnimationTransition(const Transition& transition, View& view) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto& s = state();
  if (s.open.empty() || !s.enabled) return;
  s.open.back().animation->transition = transition;
  s.open.back().transitionView = view.weak_from_this();
}

// While off, recordChange() and setAnimationTransition() ignore their calls. A block left empty
// that way still runs its callbacks, with finished true, on the next turn of the loop.
void View::setAnimationsEnabled(bool enabled) {
  state().enabled = enabled;
}
bool View::areAnimationsEnabled() {
  return state().enabled;
}

void View::commitAnimations() {
  OMBRIX_CHECK_MAIN_THREAD();
  auto& s = state();
  if (s.open.empty()) return;
  // Taken off the stack before any callback, so a block that willStart opens is a new one and
  // cannot disturb this.
  OpenBlock block = std::move(s.open.back());
  s.open.pop_back();

  RunLoop& loop = RunLoop::current();
  auto anim = block.animation;
  anim->startTime = loop.clock().monotonic();
  anim->running = true;
  keepRecent(s.log, anim);

  auto run = std::make_shared<Running>();
  run->animation = anim;
  run->delegate = std::move(block.delegate);
  run->didStop = std::move(block.didStop);
  run->completion = std::move(block.completion);
  run->loop = &loop;
  s.running.push_back(run);

  if (block.willStart) block.willStart(anim->name, anim->context);
  if (anim->transition) {
    if (anim->transition->duration <= 0) anim->transition->duration = anim->duration;
    if (auto view = block.transitionView.lock()) view->layer().addAnimation(*anim->transition);
  }

  const uint64_t generation = s.generation;
  std::weak_ptr<Running> weak = run;
  if (anim->changes.empty() && !anim->transition) {
    // Nothing to animate: it stops on the next turn of the loop.
    loop.post([weak, generation] {
      if (state().generation != generation) return;
      if (auto r = weak.lock()) finish(r, true);
    });
    return;
  }
  // With delay 0.5, duration 2 and repeatCount 3 this comes to 0.5 + 2 + 2 * 2 = 6.5;
  // autoreversing adds 2 * 3 for the ways back, giving 12.5. A repeatCount of 0 or less leaves a
  // single pass.
  double length = std::max(0.0, anim->delay) + std::max(0.0, anim->duration);
  if (anim->transition)
    length = std::max(length, anim->delay + anim->transition->effectiveDuration());
  if (anim->repeatCount > 0) length += std::max(0.0, anim->duration) * (anim->repeatCount - 1);
  if (anim->repeatAutoreverses)
    length += std::max(0.0, anim->duration) * std::max(1.0f, anim->repeatCount);
  run->timer = loop.addTimer(length, [weak, generation] {
    if (state().generation != generation) return;
    if (auto r = weak.lock()) {
      r->timer = 0;
      finish(r, !r->interrupted);
    }
  });
}

void View::animate(double duration, const std::function<void()>& changes,
                   std::function<void(bool finished)> completion) {
  OMBRIX_CHECK_MAIN_THREAD();
  animate(duration, 0, AnimationCurve::EaseInOut, changes, std::move(completion));
}

void View::animate(double duration, double delay, AnimationCurve curve,
                   const std::function<void()>& changes,
                   std::function<void(bool finished)> completion) {
  OMBRIX_CHECK_MAIN_THREAD();
  beginAnimations();
  setAnimationDuration(duration);
  setAnimationDelay(delay);
  setAnimationCurve(curve);
  // Set before changes() runs, while the block just opened is still the innermost. Blocks opened
  // inside changes() must be committed there, since commitAnimations() takes whichever is on top.
  state().open.back().completion = std::move(completion);
  if (changes) changes();
  commitAnimations();
}

// ---------------------------------------------------------------------------------------------
// Hooks for views and layers

namespace animation_detail {

void recordChange(View& view, const char* property, AnimatedValue from, AnimatedValue to) {
  auto& s = state();
  if (s.open.empty() || !s.enabled) return;
  auto self = view.weak_from_this();
  if (self.expired()) return;
  const std::string prop = property;

  // A running animation of the same property of this view is taken over.
  const auto running = s.running;
  for (const auto& r : running) {
    bool touched = false;
    for (auto& c : r->animation->changes) {
      // An expired view locks to null and so matches nothing. An already superseded change is
      // passed over, which keeps interrupt() from being called twice for one animation.
      if (c.superseded || c.view.lock().get() != &view || !overlaps(c.property, prop)) continue;
      c.superseded = true;
      touched = true;
    }
    if (!touched) continue;
    r->interrupted = true;
    const bool anyLeft = std::any_of(r->animation->changes.begin(), r->animation->changes.end(),
                                     [](const AnimatedChange& c) { return !c.superseded; });
    // With changes left, for instance alpha when only center was taken over, the animation keeps
    // its timer and ends at its usual time.
    if (!anyLeft) interrupt(r);
  }

  auto& changes = s.open.back().animation->changes;
  // The first change's from is kept: alpha 1 to 0.5 and then 0.5 to 0 in one block become one
  // change from 1 to 0. Only the exact name merges here, so frame and center stay two changes.
  for (auto& c : changes) {
    if (c.view.lock().get() == &view && c.property == prop) {
      c.to = std::move(to);  // the same block changed it again: one change, latest value
      return;
    }
  }
  changes.push_back(AnimatedChange{self, prop, std::move(from), std::move(to), false});
}

// Like the takeover in recordChange(), but for all properties of the view, and whether or not a
// block is open or animations are on. Changes of other views in the same animation run on.
void removeAnimationsOf(View& view) {
  auto& s = state();
  const auto running = s.running;
  for (const auto& r : running) {
    bool touched = false;
    for (auto& c : r->animation->changes) {
      if (c.superseded || c.view.lock().get() != &view) continue;
      c.superseded = true;
      touched = true;
    }
    if (!touched) continue;
    r->interrupted = true;
    const bool anyLeft = std::any_of(r->animation->changes.begin(), r->animation->changes.end(),
                                     [](const AnimatedChange& c) { return !c.superseded; });
    if (!anyLeft) interrupt(r);
  }
}

namespace {

// Starts a transition's or group's record on `view` under `key`, kept in `recent`; when its
// time is up (and the records were not reset meanwhile) it stops running, leaves the layer's
// map `mapOf` names, if it is still the entry there and `leaves` says so, and `finish` runs.
template <class Record, class MapOf, class Leaves, class Finish>
std::shared_ptr<Record> startRecord(View& view, const String& key,
                                    std::vector<std::shared_ptr<Record>>& recent, double duration,
                                    std::shared_ptr<Record> record, MapOf mapOf, Leaves leaves,
                                    Finish finish) {
  RunLoop& loop = RunLoop::current();
  record->view = view.weak_from_this();
  record->key = key;
  record->startTime = loop.clock().monotonic();
  record->running = true;
  keepRecent(recent, record);
  const uint64_t generation = state().generation;
  std::weak_ptr<Record> weak = record;
  std::weak_ptr<View> weakView = view.weak_from_this();
  loop.addTimer(duration, [weak, weakView, generation, mapOf, leaves, finish] {
    auto r = weak.lock();
    // removeTransition() and removeAnimationGroup() clear running but leave this timer pending, so
    // it must stop here; otherwise it would go on to finish a record already removed.
    if (!r || !r->running) return;
    r->running = false;
    if (state().generation != generation) return;
    if (auto v = weakView.lock(); v && leaves(*r)) {
      auto& map = mapOf(v->layer());
      auto it = map.find(r->key);
      // A newer record may have taken the key in the meantime; comparing the record itself leaves
      // that one in place.
      if (it != map.end() && it->second == r) map.erase(it);
    }
    finish(*r);
  });
  return record;
}

}  // namespace

std::shared_ptr<TransitionRecord> addTransition(View& view, const Transition& transition,
                                                const String& key) {
  auto record = std::make_shared<TransitionRecord>();
  record->transition = transition;
  return startRecord(
      view, key, state().transitions, transition.effectiveDuration(), std::move(record),
      [](Layer & layer) -> auto& { return layer.transitions_; },
      [](const TransitionRecord&) { return true; }, [](TransitionRecord&) {});
}

// There is no callback to run, so clearing the flag is enough: the pending timer then returns
// early.
void removeTransition(const std::shared_ptr<TransitionRecord>& record) {
  if (record) record->running = false;
}

std::shared_ptr<AnimationGroupRecord> addAnimationGroup(View& view, const AnimationGroup& group,
                                                        const String& key) {
  auto record = std::make_shared<AnimationGroupRecord>();
  record->group = group;
  // With removedOnCompletion off the group stays in the layer's map after its end, though running
  // is false by then.
  return startRecord(
      view, key, state().groups, group.activeDuration(), std::move(record),
      [](Layer & layer) -> auto& { return layer.groups_; },
      [](const AnimationGroupRecord& r) { return r.group.removedOnCompletion; },
      [](AnimationGroupRecord& r) {
        if (auto didStop = std::move(r.group.didStop)) didStop(true);
      });
}

void removeAnimationGroup(const std::shared_ptr<AnimationGroupRecord>& record) {
  // A group that already ended has running false, so didStop runs once at most, with true from the
  // timer or false from here. It is called at once, not posted as for an interrupted animation.
  if (!record || !record->running) return;
  record->running = false;
  if (auto didStop = std::move(record->group.didStop)) didStop(false);
}

}  // namespace animation_detail

}  // namespace platform
