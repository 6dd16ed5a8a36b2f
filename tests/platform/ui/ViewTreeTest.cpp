/*
 * Checks the view tree from its structure up to the behaviour built on it. Early tests cover
 * subview order, ownership, tag search and the hooks called on moves. Later ones resize superviews
 * to see autoresizing and layout follow, then check frames, coordinate conversion and hit testing
 * under scrolling and transforms. Small subclasses record hook calls or count layout passes, so
 * that order and number can be compared exactly. Views are held by shared pointers, while
 * superview links and lookups are compared as plain pointers.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestEnvironment.h"

namespace {

using namespace platform;

class ViewTreeTest : public ::testing::Test {
 protected:
  testsupport::UiTestEnvironment env;
};

std::shared_ptr<View> tagged(int32_t tag, Rect frame = Rect(0, 0, 10, 10)) {
  auto v = std::make_shared<View>(frame);
  v->setTag(tag);
  return v;
}

// Lists the tags from back to front: the last subview is the one drawn and hit first from the
// front, so a whole ordering can be compared in one line.
std::vector<int32_t> tags(const View& v) {
  std::vector<int32_t> out;
  for (const auto& s : v.subviews()) out.push_back(s->tag());
  return out;
}

TEST_F(ViewTreeTest, SubviewOrderingOperations) {
  auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto a = tagged(1), b = tagged(2), c = tagged(3), d = tagged(4);
  root->addSubview(a);
  root->addSubview(b);
  root->addSubview(c);
  EXPECT_EQ(tags(*root), (std::vector<int32_t>{1, 2, 3}));

  root->insertSubview(d, 1);
  EXPECT_EQ(tags(*root), (std::vector<int32_t>{1, 4, 2, 3}));
  root->insertSubview(d, 99);  // clamped; moving within the same superview
  EXPECT_EQ(tags(*root), (std::vector<int32_t>{1, 2, 3, 4}));
  // The view leaves its old place before it is put directly behind the reference view, so the list
  // keeps four entries and no duplicate.
  root->insertSubviewBelow(d, a.get());
  EXPECT_EQ(tags(*root), (std::vector<int32_t>{4, 1, 2, 3}));
  root->insertSubviewAbove(d, b.get());
  EXPECT_EQ(tags(*root), (std::vector<int32_t>{1, 2, 4, 3}));
  root->bringSubviewToFront(a.get());
  EXPECT_EQ(tags(*root), (std::vector<int32_t>{2, 4, 3, 1}));
  root->sendSubviewToBack(c.get());
  EXPECT_EQ(tags(*root), (std::vector<int32_t>{3, 2, 4, 1}));
  // Only the two named places swap: 3 and 1 trade ends while 2 and 4 stay.
  root->exchangeSubviewAtIndex(0, 3);
  EXPECT_EQ(tags(*root), (std::vector<int32_t>{1, 2, 4, 3}));
  // With four subviews the last index is 3, so 4 is just past the end and the order stays as it
  // was.
  root->exchangeSubviewAtIndex(0, 4);  // out of range: nothing
  root->addSubview(b);                 // adding again moves it to the front
  EXPECT_EQ(tags(*root), (std::vector<int32_t>{1, 4, 3, 2}));

  // Moving a view to another superview takes it out of the first.
  auto other = std::make_shared<View>();
  // No explicit removal is needed: adding to the new superview also unlinks the view from the old
  // one, so it never has two superviews.
  other->addSubview(c);
  EXPECT_EQ(tags(*root), (std::vector<int32_t>{1, 4, 2}));
  EXPECT_EQ(c->superview(), other.get());

  b->removeFromSuperview();
  EXPECT_EQ(tags(*root), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(b->superview(), nullptr);
}

TEST_F(ViewTreeTest, CyclesAreRefusedAndRemovalKeepsTheViewAliveThroughItsHooks) {
  auto root = std::make_shared<View>();
  auto child = std::make_shared<View>();
  auto grandchild = std::make_shared<View>();
  root->addSubview(child);
  child->addSubview(grandchild);
  // Root is already an ancestor of the grandchild. Both this call and adding a view to itself are
  // ignored without an exception, so the checks below look at the unchanged links.
  grandchild->addSubview(root);  // would make a cycle
  child->addSubview(child);
  EXPECT_EQ(root->superview(), nullptr);
  EXPECT_EQ(child->subviews().size(), 1u);
  EXPECT_TRUE(grandchild->isDescendantOfView(root.get()));
  EXPECT_FALSE(root->isDescendantOfView(grandchild.get()));

  // The superview held the only reference: the view survives its own removal call.
  std::weak_ptr<View> weak = grandchild;
  // Drops the test's own reference, leaving the one in the child's subview list.
  grandchild.reset();
  weak.lock()->removeFromSuperview();
  // Expiry shows that the removal gave up the superview's reference and that nothing else kept the
  // view.
  EXPECT_TRUE(weak.expired());
}

TEST_F(ViewTreeTest, ViewWithTagSearchesSelfThenDepthFirst) {
  auto root = tagged(0);
  auto a = tagged(1), a1 = tagged(5), b = tagged(5);
  root->addSubview(a);
  a->addSubview(a1);
  root->addSubview(b);
  EXPECT_EQ(root->viewWithTag(0), root.get());
  // The nested view wins although the sibling is closer to the root, because one branch is
  // searched to its end before the next.
  EXPECT_EQ(root->viewWithTag(5), a1.get());  // a's subtree comes before the sibling b
  EXPECT_EQ(root->viewWithTag(9), nullptr);
}

// Records the hooks of tree changes.
class HookView : public View {
 public:
  // The log is borrowed, so it must outlive the view; the test declares it before the views for
  // that reason, as locals are destroyed in reverse order.
  explicit HookView(std::vector<std::string>* log, std::string name)
      : log_(log), name_(std::move(name)) {}
  void willMoveToSuperview(View* s) override {
    log_->push_back(name_ + (s ? " willMoveTo super" : " willMoveTo null"));
  }
  void didMoveToSuperview() override { log_->push_back(name_ + " didMoveToSuperview"); }
  void willMoveToWindow(Window* w) override {
    log_->push_back(name_ + (w ? " willMoveTo window" : " willMoveTo nowindow"));
  }
  void didMoveToWindow() override {
    // Asks the view for its window at the moment of the call, so the entry also proves that the
    // link was already updated when the hook ran.
    log_->push_back(name_ + (window() ? " didMoveTo window" : " didMoveTo nowindow"));
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// The superview hooks enclose the window hooks, and the whole subtree hears "will" before any of
// it hears "did". The child gets no superview hook here, since its own superview stays the same.
TEST_F(ViewTreeTest, MoveHooksRunInOrderAndReachTheWholeSubtree) {
  std::vector<std::string> log;
  auto window = std::make_shared<Window>();
  auto parent = std::make_shared<HookView>(&log, "parent");
  auto child = std::make_shared<HookView>(&log, "child");
  parent->addSubview(child);
  // Joining child and parent has already called the child's hooks; clearing leaves only those of
  // the move into the window.
  log.clear();

  window->addSubview(parent);
  EXPECT_EQ(log, (std::vector<std::string>{"parent willMoveTo super", "parent willMoveTo window",
                                           "child willMoveTo window", "parent didMoveTo window",
                                           "child didMoveTo window", "parent didMoveToSuperview"}));
  EXPECT_EQ(child->window(), window.get());
  log.clear();
  parent->removeFromSuperview();
  EXPECT_EQ(log,
            (std::vector<std::string>{"parent willMoveTo null", "parent willMoveTo nowindow",
                                      "child willMoveTo nowindow", "parent didMoveTo nowindow",
                                      "child didMoveTo nowindow", "parent didMoveToSuperview"}));
  EXPECT_EQ(child->window(), nullptr);
}

// A set of flexible parts and the frame the child should have after its superview has grown.
struct AutoresizeCase {
  uint32_t mask;
  Rect expected;
};

// Each axis is worked out by itself: the change goes to the flexible parts in proportion to their
// old sizes, and fixed parts keep theirs. A right or bottom margin that flexes alone takes the
// whole change and leaves the frame as it was, the same result as no mask.
TEST_F(ViewTreeTest, AutoresizingShareTheChangeAmongFlexibleParts) {
  // Superview 100 x 100 growing to 200 x 160; the child at (10, 20, 30, 40) has margins
  // left 10, right 60, top 20, bottom 40.
  const AutoresizeCase cases[] = {
      {Autoresizing::None, Rect(10, 20, 30, 40)},
      {Autoresizing::FlexibleLeftMargin, Rect(110, 20, 30, 40)},
      {Autoresizing::FlexibleWidth, Rect(10, 20, 130, 40)},
      {Autoresizing::FlexibleRightMargin, Rect(10, 20, 30, 40)},
      {Autoresizing::FlexibleTopMargin, Rect(10, 80, 30, 40)},
      {Autoresizing::FlexibleHeight, Rect(10, 20, 30, 100)},
      {Autoresizing::FlexibleBottomMargin, Rect(10, 20, 30, 40)},
      // Both margins: 100 shared 10:60, so the left margin gets 100 * 10 / 70.
      {Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin,
       Rect(10 + 100.0f * 10 / 70, 20, 30, 40)},
      // Left margin and width: 100 shared 10:30.
      {Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleWidth, Rect(35, 20, 105, 40)},
      // All three: 100 shared 10:30:60.
      {Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleWidth |
           Autoresizing::FlexibleRightMargin,
       Rect(20, 20, 60, 40)},
      // Top margin and height: 60 shared 20:40.
      {Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleHeight, Rect(10, 40, 30, 80)},
      {Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight, Rect(10, 20, 130, 100)},
  };
  // Every case starts from a new pair, as resizing alters the child's frame and would change the
  // proportions for the next case.
  for (const auto& c : cases) {
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto child = std::make_shared<View>(Rect(10, 20, 30, 40));
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrame(Rect(0, 0, 200, 160));
    const Rect f = child->frame();
    // Compared with a tolerance because shares such as 1000 / 70 have no exact float value.
    EXPECT_NEAR(f.origin.x, c.expected.origin.x, 1e-3) << "mask " << c.mask;
    EXPECT_NEAR(f.origin.y, c.expected.origin.y, 1e-3) << "mask " << c.mask;
    EXPECT_NEAR(f.size.width, c.expected.size.width, 1e-3) << "mask " << c.mask;
    EXPECT_NEAR(f.size.height, c.expected.size.height, 1e-3) << "mask " << c.mask;
  }
}

TEST_F(ViewTreeTest, AutoresizingEdgesAndTheSwitchThatTurnsItOff) {
  // Flexible parts that are all zero share the change evenly.
  auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto fill = std::make_shared<View>(Rect(0, 0, 100, 0));
  fill->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                            Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleHeight);
  parent->addSubview(fill);
  parent->setFrame(Rect(0, 0, 120, 120));
  // x: left 0, right 0 → 10 each; y: top 0, height 0 (bottom 100 is fixed) → 10 each.
  EXPECT_EQ(fill->frame(), Rect(10, 10, 100, 10));

  // A nested view follows its own superview's change in turn.
  auto outer = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto middle = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto inner = std::make_shared<View>(Rect(10, 10, 80, 80));
  middle->setAutoresizingMask(Autoresizing::FlexibleWidth);
  inner->setAutoresizingMask(Autoresizing::FlexibleWidth);
  outer->addSubview(middle);
  middle->addSubview(inner);
  // The extra 50 passes down one level at a time: middle grows to 150, and that change in turn
  // widens inner from 80 to 130.
  outer->setFrame(Rect(0, 0, 150, 100));
  EXPECT_EQ(inner->frame(), Rect(10, 10, 130, 80));

  // Turned off, subviews keep their frames.
  middle->setAutoresizesSubviews(false);
  // The switch belongs to the superview whose subviews it governs: outer still shrinks middle from
  // 150 to 100, but middle no longer passes the change on.
  outer->setFrame(Rect(0, 0, 100, 100));
  EXPECT_EQ(middle->frame().size.width, 100);
  EXPECT_EQ(inner->frame(), Rect(10, 10, 130, 80));
}

// Counts its layout passes and gives each subview half its own width, so a child's frame shows
// which width the last pass saw.
class CountingLayout : public View {
 public:
  using View::View;
  void layoutSubviews() override {
    ++layouts;
    for (const auto& s : subviews()) s->setFrame(Rect(0, 0, bounds().size.width / 2, 5));
  }
  int layouts = 0;
};

TEST_F(ViewTreeTest, LayoutRunsOnDemandAndOnTheNextTurnOfTheLoop) {
  auto root = std::make_shared<CountingLayout>(Rect(0, 0, 100, 100));
  auto child = std::make_shared<CountingLayout>(Rect(0, 0, 1, 1));
  root->addSubview(child);
  // Nothing asks for layout directly; the loop does it. Creating the view and adding a child still
  // lead to a single pass, which sets the child's width to 100 / 2 = 50.
  env.runUntilIdle();
  EXPECT_EQ(root->layouts, 1);
  EXPECT_EQ(child->frame().size.width, 50);
  EXPECT_FALSE(root->needsLayout());

  root->setFrame(Rect(0, 0, 60, 60));  // a size change marks it
  EXPECT_TRUE(root->needsLayout());
  // Runs the pending pass at once, without the loop, and clears the mark; the child becomes 60 / 2
  // = 30 wide.
  root->layoutIfNeeded();
  EXPECT_EQ(root->layouts, 2);
  EXPECT_EQ(child->frame().size.width, 30);
  root->layoutIfNeeded();  // not marked: nothing
  EXPECT_EQ(root->layouts, 2);
  root->setFrame(Rect(5, 5, 60, 60));  // a move alone does not mark it
  EXPECT_FALSE(root->needsLayout());

  // sizeToFit keeps the origin and takes sizeThatFits (a plain view keeps its size).
  root->sizeToFit();
  EXPECT_EQ(root->frame(), Rect(5, 5, 60, 60));
}

TEST_F(ViewTreeTest, GeometryKeepsFramesExactAndFollowsTransforms) {
  auto v = std::make_shared<View>(Rect(103, 7, 14.3f, 9));
  EXPECT_EQ(v->frame(), Rect(103, 7, 14.3f, 9));  // not recomputed from the centre
  v->setCenter(Point{50, 50});
  // Moving the centre must leave the size exactly as given, while the position goes through float
  // arithmetic and is compared with a tolerance.
  EXPECT_EQ(v->frame().size, (Size{14.3f, 9}));
  EXPECT_NEAR(v->frame().midX(), 50, 1e-4);

  auto w = std::make_shared<View>(Rect(0, 0, 100, 50));
  w->setTransform(AffineTransform::scale(2, 2));
  // The frame is the box around the transformed view: twice 100 x 50 about (50, 25) starts at 50 -
  // 100 = -50 and 25 - 50 = -25. Bounds and centre are the untransformed values and stay put, so
  // the identity brings the old frame back.
  EXPECT_EQ(w->frame(), Rect(-50, -25, 200, 100));  // scaled about the centre
  EXPECT_EQ(w->bounds(), Rect(0, 0, 100, 50));
  EXPECT_EQ(w->center(), (Point{50, 25}));
  w->setTransform(AffineTransform::identity());
  EXPECT_EQ(w->frame(), Rect(0, 0, 100, 50));

  // Changing the bounds size keeps the centre.
  w->setBounds(Rect(0, 0, 50, 50));
  // The frame follows from centre and size: 50 - 25 = 25 across and 25 - 25 = 0 down.
  EXPECT_EQ(w->center(), (Point{50, 25}));
  EXPECT_EQ(w->frame(), Rect(25, 0, 50, 50));
}

// A point climbs from view to superview, adding each frame's origin and subtracting the scroll
// offset, and descends by the reverse. A null target stands for the window's coordinates.
TEST_F(ViewTreeTest, CoordinateConversionThroughOffsetsScrollingAndTransforms) {
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  auto a = std::make_shared<View>(Rect(10, 20, 200, 200));
  auto scroll = std::make_shared<ScrollView>(Rect(5, 5, 100, 100));
  auto inner = std::make_shared<View>(Rect(0, 50, 30, 30));
  window->addSubview(a);
  a->addSubview(scroll);
  scroll->addSubview(inner);
  scroll->setContentOffset(Point{0, 40});

  EXPECT_EQ(inner->convertPointToView(Point{1, 2}, nullptr),
            (Point{16, 37}));  // 10+5+0+1, 20+5-40+50+2
  // Stops one level earlier than the window, so the origin of a, (10, 20), is not added: 16 - 10 =
  // 6 and 37 - 20 = 17.
  EXPECT_EQ(inner->convertPointToView(Point{1, 2}, a.get()), (Point{6, 17}));
  EXPECT_EQ(a->convertPointToView(Point{6, 17}, inner.get()), (Point{1, 2}));
  EXPECT_EQ(inner->convertPointFromView(Point{16, 37}, nullptr), (Point{1, 2}));
  EXPECT_EQ(inner->convertRectToView(Rect(0, 0, 30, 30), window.get()), Rect(15, 35, 30, 30));

  // A rotated view: its own (0, 0) corner turns about the centre.
  auto rotated = std::make_shared<View>(Rect(100, 100, 40, 20));
  window->addSubview(rotated);
  rotated->setTransform(AffineTransform::rotation(float(M_PI / 2)));  // centre (120, 110)
  // The corner lies (-20, -10) from the centre; a quarter turn maps (x, y) to (-y, x), giving (10,
  // -20), hence (130, 90).
  const Point corner = rotated->convertPointToView(Point{0, 0}, nullptr);
  EXPECT_NEAR(corner.x, 130, 1e-4);
  EXPECT_NEAR(corner.y, 90, 1e-4);
  const Point back = rotated->convertPointFromView(corner, nullptr);
  EXPECT_NEAR(back.x, 0, 1e-4);
  EXPECT_NEAR(back.y, 0, 1e-4);

  // Views of different trees meet in their roots' outer coordinates.
  auto loose = std::make_shared<View>(Rect(300, 300, 10, 10));
  // The loose view has no superview, so its frame origin counts as the outer position; the origin
  // of inner lies at (15, 35) and is subtracted.
  EXPECT_EQ(loose->convertPointToView(Point{0, 0}, inner.get()), (Point{300 - 15, 300 - 35}));
}

TEST_F(ViewTreeTest, HitTestingSkipsHiddenTransparentDisabledAndOutsideViews) {
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  EXPECT_EQ(window->hitTest(Point{10, 10}, nullptr), nullptr);  // windows start hidden
  window->makeKeyAndVisible();
  auto back = std::make_shared<View>(Rect(0, 0, 200, 200));
  auto front = std::make_shared<View>(Rect(50, 50, 100, 100));
  auto overflow = std::make_shared<View>(Rect(180, 180, 100, 100));  // reaches past back
  window->addSubview(back);
  back->addSubview(front);
  back->addSubview(overflow);

  EXPECT_EQ(window->hitTest(Point{60, 60}, nullptr), front.get());
  EXPECT_EQ(window->hitTest(Point{10, 10}, nullptr), back.get());
  // This point lies in both back and overflow, and the subview is preferred to its superview.
  EXPECT_EQ(window->hitTest(Point{190, 190}, nullptr), overflow.get());
  // Outside its superview's bounds a subview is not reached.
  EXPECT_EQ(window->hitTest(Point{250, 250}, nullptr), window.get());
  // The window is 320 wide, so this point misses it as well and nothing is hit.
  EXPECT_EQ(window->hitTest(Point{400, 400}, nullptr), nullptr);

  front->setHidden(true);
  EXPECT_EQ(window->hitTest(Point{60, 60}, nullptr), back.get());
  front->setHidden(false);
  // Paired with the next value, this fixes the limit: 0.005 is passed over, while exactly 0.01
  // still takes touches.
  front->setAlpha(0.005f);
  EXPECT_EQ(window->hitTest(Point{60, 60}, nullptr), back.get());
  front->setAlpha(0.01f);
  EXPECT_EQ(window->hitTest(Point{60, 60}, nullptr), front.get());
  front->setUserInteractionEnabled(false);
  EXPECT_EQ(window->hitTest(Point{60, 60}, nullptr), back.get());
  front->setUserInteractionEnabled(true);
  back->setUserInteractionEnabled(false);  // also hides its subviews
  EXPECT_EQ(window->hitTest(Point{60, 60}, nullptr), window.get());
  back->setUserInteractionEnabled(true);

  // A disabled control lets the touch through to what lies behind.
  auto control = std::make_shared<Control>(Rect(0, 0, 20, 20));
  front->addSubview(control);
  // The control's frame is relative to front, which starts at (50, 50), so it covers 50..70 in the
  // window.
  EXPECT_EQ(window->hitTest(Point{55, 55}, nullptr), control.get());
  control->setEnabled(false);
  EXPECT_EQ(window->hitTest(Point{55, 55}, nullptr), front.get());

  // A transformed view is hit where it shows, not where its frame was.
  auto scaled = std::make_shared<View>(Rect(250, 10, 20, 20));  // centre (260, 20)
  window->addSubview(scaled);
  scaled->setTransform(AffineTransform::scale(3, 3));  // shows at 230..290
  // Three times 20 is 60 about x 260, so 235 is a hit although the unscaled view began at 250; 225
  // falls just outside.
  EXPECT_EQ(window->hitTest(Point{235, 15}, nullptr), scaled.get());
  EXPECT_EQ(window->hitTest(Point{225, 15}, nullptr), window.get());
}

}  // namespace
