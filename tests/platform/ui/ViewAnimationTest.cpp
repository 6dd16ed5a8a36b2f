/*
 * Runs View's animation blocks and the transitions and groups on its layer against a clock that
 * the tests move by hand. A block or layer call leaves a record in AnimationLog, env.advance()
 * carries time towards or past its end, and stop callbacks append to a vector that the test
 * compares. Model values change as soon as they are set, so the animation itself has to be seen in
 * the records, the callbacks or rendered pixels. Callbacks wait for the event loop, so a test has
 * to call env.advance() or env.runUntilIdle() before it expects one.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Animation.h"
#include "platform/ui/View.h"
#include "tests/support/UiTestEnvironment.h"
#include "tests/support/ViewRender.h"

namespace {

using namespace platform;

class ViewAnimationTest : public ::testing::Test {
 protected:
  testsupport::UiTestEnvironment env;
  std::vector<std::string> stops;
  // The callback captures the fixture and reads a non-null context as an int, so a test that
  // passes a context must give the address of an int that lives until the stop. Id "grow" with a
  // context of 7 gives "grow finished 7"; a null context leaves the number out.
  View::AnimationDidStop recordStop() {
    return [this](const String& id, bool finished, void* context) {
      stops.push_back(toUtf8(id) + (finished ? " finished" : " stopped") +
                      (context ? " " + std::to_string(*static_cast<int*>(context)) : ""));
    };
  }
};

TEST_F(ViewAnimationTest, BeginCommitAppliesAtOnceRecordsAndStopsOnTheClock) {
  auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
  int context = 7;
  auto delegate = std::make_shared<int>(0);
  std::weak_ptr<int> weakDelegate = delegate;

  View::beginAnimations(u"grow", &context);
  View::setAnimationDuration(0.5);
  View::setAnimationDelay(0.1);
  View::setAnimationCurve(AnimationCurve::EaseOut);
  View::setAnimationDelegate(delegate);
  View::setAnimationDidStopSelector(recordStop());
  view->setFrame(Rect(0, 0, 20, 20));
  view->setAlpha(0.5f);
  view->setAlpha(0.25f);  // one change per property: the latest value
  View::commitAnimations();
  // Drops the test's own reference, so weakDelegate now tells whether the animation still holds
  // the delegate.
  delegate.reset();

  EXPECT_EQ(view->frame(), Rect(0, 0, 20, 20));  // the model value, at once
  EXPECT_EQ(view->alpha(), 0.25f);
  auto anim = AnimationLog::lastAnimationOf(view.get(), "alpha");
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->name, u"grow");
  EXPECT_EQ(anim->duration, 0.5);
  EXPECT_EQ(anim->delay, 0.1);
  EXPECT_EQ(anim->curve, AnimationCurve::EaseOut);
  // Three setter calls give two changes, in the order the properties were first set. The alpha
  // change runs from 1, the value before the block, to 0.25; the 0.5 in between leaves no trace.
  ASSERT_EQ(anim->changes.size(), 2u);
  EXPECT_EQ(anim->changes[0].property, "frame");
  EXPECT_EQ(std::get<Rect>(anim->changes[0].from), Rect(0, 0, 10, 10));
  EXPECT_EQ(std::get<Rect>(anim->changes[0].to), Rect(0, 0, 20, 20));
  EXPECT_EQ(std::get<float>(anim->changes[1].from), 1.0f);
  EXPECT_EQ(std::get<float>(anim->changes[1].to), 0.25f);
  EXPECT_TRUE(anim->running);
  EXPECT_FALSE(weakDelegate.expired());  // held until the animation stops

  // The stop is due at delay plus duration, 0.1 + 0.5 = 0.6 s. At 0.55 s nothing has been told,
  // and the next step reaches 0.61 s.
  env.advance(0.55);
  EXPECT_TRUE(stops.empty());
  env.advance(0.06);
  EXPECT_EQ(stops, (std::vector<std::string>{"grow finished 7"}));
  EXPECT_FALSE(anim->running);
  EXPECT_TRUE(anim->finished);
  EXPECT_TRUE(weakDelegate.expired());
  EXPECT_EQ(AnimationLog::runningCount(), 0u);
}

// A client that animates for days keeps only the recent records.
TEST_F(ViewAnimationTest, TheLogKeepsTheRecentAnimationsOnly) {
  auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
  // The clock stands still through the loop, so the bound on the log has to hold without any of
  // these animations reaching its end.
  for (int i = 1; i <= 2000; ++i) {
    View::beginAnimations(u"step");
    view->setAlpha(static_cast<float>(i) / 2000);
    View::commitAnimations();
  }
  EXPECT_LE(AnimationLog::animations().size(), 512u);
  EXPECT_EQ(AnimationLog::animations().back(), AnimationLog::lastAnimationOf(view.get(), "alpha"));
  EXPECT_EQ(view->alpha(), 1.0f);
}

TEST_F(ViewAnimationTest, ChainedBounceRunsStepByStep) {
  // The entrance of a popup: scale up past full size, then back to identity.
  auto view = std::make_shared<View>(Rect(0, 0, 100, 100));
  // These two start values are set outside a block and leave no record, which is why the log holds
  // exactly two animations at the end.
  view->setAlpha(0);
  view->setTransform(AffineTransform::scale(0.001f, 0.001f));
  std::vector<std::string> steps;
  View::beginAnimations(u"bounce1");
  View::setAnimationDuration(0.2);
  // Runs inside env.advance() and starts the second animation from the first one's stop. It
  // captures steps and view by reference, so both must outlive the advances below.
  View::setAnimationDidStopSelector([&](const String&, bool finished, void*) {
    steps.push_back(finished ? "first" : "first stopped");
    View::animate(
        1.0 / 15, [&] { view->setTransform(AffineTransform::identity()); },
        [&](bool f) { steps.push_back(f ? "second" : "second stopped"); });
  });
  view->setTransform(AffineTransform::scale(1.05f, 1.05f));
  view->setAlpha(1);
  View::commitAnimations();

  // Lands exactly on the end of the first step. Its callback has already set the identity
  // transform as the model value, though the second step is still running.
  env.advance(0.2);
  EXPECT_EQ(steps, (std::vector<std::string>{"first"}));
  EXPECT_EQ(view->transform(), AffineTransform::identity());
  // The second step lasts 1/15 s, about 0.067 s, so 0.07 s is just enough to finish it.
  env.advance(0.07);
  EXPECT_EQ(steps, (std::vector<std::string>{"first", "second"}));
  ASSERT_EQ(AnimationLog::animations().size(), 2u);
  EXPECT_NEAR(AnimationLog::animations()[1]->duration, 1.0 / 15, 1e-12);
}

TEST_F(ViewAnimationTest, ANewAnimationOfTheSamePropertyTakesOver) {
  auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
  View::beginAnimations(u"a");
  View::setAnimationDuration(1);
  View::setAnimationDidStopSelector(recordStop());
  view->setCenter(Point{50, 50});
  View::commitAnimations();
  View::beginAnimations(u"b");
  View::setAnimationDuration(1);
  View::setAnimationDidStopSelector(recordStop());
  view->setAlpha(0.5f);  // another property: "a" is left alone
  View::commitAnimations();
  View::beginAnimations(u"c");
  View::setAnimationDuration(1);
  View::setAnimationDidStopSelector(recordStop());
  view->setFrame(Rect(0, 0, 30, 30));  // the frame drives the position: "a" is taken over
  View::commitAnimations();

  // Delivers what is already due without waiting out the second that "b" and "c" last, so "a"
  // alone reports here.
  env.runUntilIdle();
  EXPECT_EQ(stops, (std::vector<std::string>{"a stopped"}));  // at once, not after its second
  env.advance(1);
  EXPECT_EQ(stops, (std::vector<std::string>{"a stopped", "b finished", "c finished"}));

  // Removing the layer's animations stops what runs, with finished NO.
  View::animate(
      1, [&] { view->setAlpha(1); },
      [&](bool f) { stops.push_back(f ? "d finished" : "d stopped"); });
  view->layer().removeAllAnimations();
  env.runUntilIdle();
  EXPECT_EQ(stops.back(), "d stopped");
}

TEST_F(ViewAnimationTest, EmptyAndDisabledBlocksStillComplete) {
  auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
  View::animate(
      5, [] {}, [&](bool f) { stops.push_back(f ? "empty" : "empty stopped"); });
  // The block changes nothing, so its 5 s are not waited for: the completion comes with the next
  // idle run, with finished true.
  EXPECT_TRUE(stops.empty());  // never inside the call
  env.runUntilIdle();
  EXPECT_EQ(stops, (std::vector<std::string>{"empty"}));

  View::setAnimationsEnabled(false);
  View::animate(
      5, [&] { view->setAlpha(0.3f); }, [&](bool) { stops.push_back("disabled"); });
  EXPECT_EQ(view->alpha(), 0.3f);
  EXPECT_FALSE(AnimationLog::lastAnimationOf(view.get(), "alpha"));
  env.runUntilIdle();
  EXPECT_EQ(stops.back(), "disabled");
  // The switch is static and affects every view. It goes back on here so that the last check shows
  // the effect of having no block, not of disabled animations.
  View::setAnimationsEnabled(true);

  // Setting a value outside any block records nothing.
  view->setAlpha(1);
  EXPECT_FALSE(AnimationLog::lastAnimationOf(view.get(), "alpha"));
}

TEST_F(ViewAnimationTest, TransitionsAreRecordedAndLeaveTheLayerWhenDone) {
  auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
  Transition fade;
  fade.duration = 0.4;
  fade.timingFunction = kTimingFunctionEaseInEaseOut;
  fade.subtype = kTransitionFromRight;
  // The given key is ignored for a transition: it is filed under kTransitionKey, so a layer holds
  // one transition at a time and a second one replaces the first.
  view->layer().addAnimation(fade, u"anything");
  EXPECT_EQ(view->layer().animationKeys(), (std::vector<String>{kTransitionKey}));
  ASSERT_NE(view->layer().animationForKey(kTransitionKey), nullptr);
  EXPECT_EQ(view->layer().animationForKey(kTransitionKey)->subtype, u"fromRight");
  ASSERT_EQ(AnimationLog::transitions().size(), 1u);
  const auto& record = *AnimationLog::transitions()[0];
  EXPECT_EQ(record.view.lock(), view);
  EXPECT_EQ(record.transition.type, u"fade");
  EXPECT_EQ(record.transition.timingFunction, u"easeInEaseOut");
  EXPECT_EQ(record.transition.duration, 0.4);

  env.advance(0.2);
  Transition push;
  push.type = kTransitionPush;  // no duration: the default length
  view->layer().addAnimation(push);
  EXPECT_FALSE(AnimationLog::transitions()[0]->running);  // replaced
  // The push is still there after 0.24 s and gone after 0.26 s, which brackets the default length.
  // The fade, due at 0.4 s from the start, has no part in this, as it was replaced at 0.2 s.
  env.advance(0.24);
  EXPECT_EQ(view->layer().animationForKey(kTransitionKey)->type, u"push");
  env.advance(0.02);
  EXPECT_TRUE(view->layer().animationKeys().empty());
  EXPECT_FALSE(AnimationLog::transitions()[1]->running);
}

TEST_F(ViewAnimationTest, AnimationGroupsStayTheirActiveDurationThenLeaveTheLayer) {
  auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
  AnimationGroup pulse;
  pulse.duration = 0.3;
  pulse.autoreverses = true;  // there and back: 0.6 s on the layer
  // The opacity entry has no start value and an empty timing function; it is looked up again below
  // by its key path.
  pulse.animations = {{u"transform", AffineTransform::identity(),
                       AffineTransform::scale(1.6f, 1.6f), kTimingFunctionEaseInEaseOut},
                      {u"opacity", std::nullopt, 0.382f, {}}};
  view->layer().addAnimation(pulse, u"scale");
  ASSERT_NE(view->layer().animationGroupForKey(u"scale"), nullptr);
  const BasicAnimation* opacity =
      view->layer().animationGroupForKey(u"scale")->animationForKeyPath(u"opacity");
  ASSERT_NE(opacity, nullptr);
  EXPECT_EQ(std::get<float>(*opacity->toValue), 0.382f);
  ASSERT_EQ(AnimationLog::animationGroups().size(), 1u);
  EXPECT_EQ(AnimationLog::animationGroups()[0]->view.lock(), view);

  env.advance(0.59);
  EXPECT_EQ(view->layer().animationKeys(), (std::vector<String>{u"scale"}));
  // The same key again replaces the group and starts its time anew.
  view->layer().addAnimation(pulse, u"scale");
  EXPECT_FALSE(AnimationLog::animationGroups()[0]->running);
  // This is 1.18 s after the first add, well past 0.6 s, so the group can still be here only
  // because the second add restarted its time. Another 0.02 s makes 0.61 s and ends it.
  env.advance(0.59);
  EXPECT_NE(view->layer().animationGroupForKey(u"scale"), nullptr);
  env.advance(0.02);
  EXPECT_TRUE(view->layer().animationKeys().empty());
  EXPECT_FALSE(AnimationLog::animationGroups()[1]->running);

  view->layer().addAnimation(AnimationGroup{}, u"other");
  view->layer().removeAllAnimations();
  EXPECT_TRUE(view->layer().animationKeys().empty());
}

TEST_F(ViewAnimationTest, AHeldGroupShowsItsFinalValueAndTellsHowItStopped) {
  auto root = std::make_shared<View>(Rect(0, 0, 40, 40));
  root->setBackgroundColor(Color::white());
  auto box = std::make_shared<View>(Rect(10, 10, 20, 20));
  box->setBackgroundColor(Color::red());
  root->addSubview(box);
  const RGBA red{255, 0, 0, 255}, white{255, 255, 255, 255};

  std::vector<bool> told;
  BasicAnimation shrink;
  shrink.keyPath = u"transform";
  // Scaled to 0.001 the 20-point box is 0.02 points wide around its centre (20, 20), so the pixel
  // at (15, 15) shows the white root behind it.
  shrink.values = {AffineTransform(), AffineTransform::scale(0.001f, 0.001f)};
  AnimationGroup group;
  group.animations = {shrink};
  group.duration = 0.5;
  // Together with the forwards fill mode this keeps the last value on show after the end. The
  // group then stays until it is removed by key or with the others.
  group.removedOnCompletion = false;
  group.fillMode = kFillModeForwards;
  group.didStop = [&](bool finished) { told.push_back(finished); };
  box->layer().addAnimation(group, u"pulse");
  EXPECT_TRUE(testsupport::pixelIs(*testsupport::renderView(*root), 15, 15, red));
  env.advance(0.5);
  EXPECT_EQ(told, std::vector<bool>{true});
  ASSERT_NE(box->layer().animationGroupForKey(u"pulse"), nullptr);  // kept on the layer
  EXPECT_TRUE(testsupport::pixelIs(*testsupport::renderView(*root), 15, 15, white));
  // The model transform was never changed, so the box is red again. Removing a group that has
  // already ended does not call didStop again: told gains no entry here.
  box->layer().removeAnimationForKey(u"pulse");
  EXPECT_TRUE(testsupport::pixelIs(*testsupport::renderView(*root), 15, 15, red));

  // Taken off before its end: told so, once.
  box->layer().addAnimation(group, u"pulse");
  box->layer().removeAllAnimations();
  // Twice the group's length, to show that a removed group does not report a second time when its
  // end would have come.
  env.advance(1);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace
