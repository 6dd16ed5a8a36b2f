// The view, font, image, table and request helpers.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "tests/support/ViewRender.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/ViewCategories.h"

namespace {

using namespace ombrix;
using platform::Color;
using platform::Image;
using platform::ImagePtr;
using platform::Point;
using platform::Rect;
using platform::RGBA;
using platform::Size;
using platform::View;
using testsupport::pixelIs;

using ViewCategoriesTest = uikittest::WidgetTest;

// The helpers under test are free functions that work on plain platform objects, so most tests
// build a small view, image or table, call a helper and compare the result with figures worked out
// by hand. Several tests run a table of cases through one loop, with a label or trace that names
// the failing row. Besides the normal results they pin down the edges: views outside the tree,
// null images, empty sizes, rows that do not exist and addresses that must stay as they are.
TEST_F(ViewCategoriesTest, FrameAccessorsAndSetters) {
  View view(Rect(10, 20, 30, 40));
  EXPECT_EQ(left(view), 10);
  EXPECT_EQ(top(view), 20);
  EXPECT_EQ(width(view), 30);
  EXPECT_EQ(height(view), 40);
  EXPECT_EQ(right(view), 40);
  EXPECT_EQ(bottom(view), 60);
  EXPECT_EQ(centerX(view), 25);
  EXPECT_EQ(centerY(view), 40);
  EXPECT_EQ(origin(view), (Point{10, 20}));
  EXPECT_EQ(size(view), (Size{30, 40}));

  struct Case {
    const char* what;
    void (*change)(View&);
    Rect want;
  };
  // Each setter changes one thing and keeps the rest. Right, bottom and the centres move the view
  // without resizing it: right 100 less width 30 gives left 70, bottom 100 less height 40 gives
  // top 60, and centre x 0 gives left 0 - 15 = -15.
  const Case cases[] = {
      {"left", [](View& v) { setLeft(v, 1); }, Rect(1, 20, 30, 40)},
      {"top", [](View& v) { setTop(v, 2); }, Rect(10, 2, 30, 40)},
      {"width", [](View& v) { setWidth(v, 5); }, Rect(10, 20, 5, 40)},
      {"height", [](View& v) { setHeight(v, 6); }, Rect(10, 20, 30, 6)},
      {"origin",
       [](View& v) {
         setOrigin(v, {7, 8});
       },
       Rect(7, 8, 30, 40)},
      {"size",
       [](View& v) {
         setSize(v, {9, 11});
       },
       Rect(10, 20, 9, 11)},
      {"right", [](View& v) { setRight(v, 100); }, Rect(70, 20, 30, 40)},
      {"bottom", [](View& v) { setBottom(v, 100); }, Rect(10, 60, 30, 40)},
      {"center x", [](View& v) { setCenterX(v, 0); }, Rect(-15, 20, 30, 40)},
      {"center y", [](View& v) { setCenterY(v, 0); }, Rect(10, -20, 30, 40)},
  };
  for (const Case& c : cases) {
    // A fresh view for each case, so that one change does not carry over into the next.
    View v(Rect(10, 20, 30, 40));
    c.change(v);
    EXPECT_EQ(v.frame(), c.want) << c.what;
  }
}

TEST_F(ViewCategoriesTest, PositionsThroughAncestorsAndScrollViews) {
  auto root = std::make_shared<View>(Rect(5, 5, 300, 400));
  auto scroll = std::make_shared<platform::ScrollView>(Rect(10, 20, 200, 200));
  auto child = std::make_shared<View>(Rect(3, 50, 10, 10));
  root->addSubview(scroll);
  scroll->addSubview(child);
  scroll->setContentSize({200, 1000});
  scroll->setContentOffset({4, 30});
  const View other(Rect(100, 100, 1, 1));

  // screenX and screenY add up the origins and ignore scrolling: 5 + 10 + 3 = 18 and 5 + 20 + 50 =
  // 75.
  EXPECT_EQ(screenX(*child), 18);
  EXPECT_EQ(screenY(*child), 75);
  // The screenView variants also take off the scroll offset (4, 30): 18 - 4 = 14 and 75 - 30 = 45.
  EXPECT_EQ(screenViewX(*child), 14);
  EXPECT_EQ(screenViewY(*child), 45);
  EXPECT_EQ(screenFrame(*child), Rect(14, 45, 10, 10));
  // A scroll view's own offset counts for it too.
  EXPECT_EQ(screenViewY(*scroll), -5);

  struct Case {
    const View* ancestor;
    Point offset;
  };
  // The sum stops at the ancestor and leaves out its own origin, so root gives (10 + 3, 20 + 50),
  // and the view itself gives zero. A view that is not an ancestor, or null, never stops the walk,
  // so the result runs to the top: (18, 75). Scroll offsets do not count here.
  const Case cases[] = {
      {scroll.get(), {3, 50}}, {root.get(), {13, 70}}, {child.get(), {0, 0}},
      {&other, {18, 75}},      {nullptr, {18, 75}},
  };
  for (const Case& c : cases) EXPECT_EQ(offsetFromView(*child, c.ancestor), c.offset);
}

TEST_F(ViewCategoriesTest, LookupsByClass) {
  //  root ─ a (View) ─ b (Label)
  //       └ c (Label)
  auto root = std::make_shared<platform::ScrollView>(Rect(0, 0, 100, 100));
  auto a = std::make_shared<View>();
  auto b = std::make_shared<platform::Label>();
  auto c = std::make_shared<platform::Label>();
  root->addSubview(a);
  a->addSubview(b);
  root->addSubview(c);
  // A tree of its own, so that the search for a table under root finds none.
  auto table = std::make_shared<platform::TableView>(Rect(0, 0, 10, 10));
  auto inTable = std::make_shared<View>();
  table->addSubview(inTable);

  EXPECT_EQ(ancestorOrSelfWithClass<platform::ScrollView>(*b), root.get());
  // Both searches try the starting view first, so a label asked for a label finds itself.
  EXPECT_EQ(ancestorOrSelfWithClass<platform::Label>(*b), b.get());
  EXPECT_EQ(ancestorOrSelfWithClass<platform::TableView>(*b), nullptr);
  EXPECT_EQ(ancestorOrSelfWithClass<platform::ScrollView>(*inTable), table.get());  // a kind of
  // Label c is nearer to root, but b is found first because the search finishes a's branch before
  // it moves on.
  EXPECT_EQ(descendantOrSelfWithClass<platform::Label>(*root), b.get());            // depth first
  EXPECT_EQ(descendantOrSelfWithClass<platform::ScrollView>(*root), root.get());
  EXPECT_EQ(descendantOrSelfWithClass<platform::TableView>(*root), nullptr);
}

// Notes the tag of each child as it is about to be removed, which makes the order of removal
// visible.
class RemovalLog : public View {
 public:
  void willRemoveSubview(View* subview) override { removed.push_back(subview->tag()); }
  std::vector<int32_t> removed;
};

TEST_F(ViewCategoriesTest, RemoveAllSubviewsFromTheLast) {
  auto parent = std::make_shared<RemovalLog>();
  // The test keeps its own references, so the children outlive their removal and their superview
  // can still be checked.
  std::vector<std::shared_ptr<View>> children;
  for (int32_t tag = 1; tag <= 3; ++tag) {
    children.push_back(std::make_shared<View>());
    children.back()->setTag(tag);
    parent->addSubview(children.back());
  }
  removeAllSubviews(*parent);
  EXPECT_TRUE(parent->subviews().empty());
  EXPECT_EQ(parent->removed, (std::vector<int32_t>{3, 2, 1}));
  for (const auto& child : children) EXPECT_EQ(child->superview(), nullptr);
  removeAllSubviews(*parent);  // nothing left: nothing happens
}

TEST_F(ViewCategoriesTest, TransitionsTakeWhatIsGiven) {
  auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
  addTransition(*view, platform::String(platform::kTransitionPush),
                platform::String(platform::kTransitionFromLeft), 0.4,
                platform::String(platform::kTimingFunctionEaseIn));
  const platform::Transition* t = view->layer().animationForKey(platform::kTransitionKey);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->type, platform::kTransitionPush);
  EXPECT_EQ(t->subtype, platform::kTransitionFromLeft);
  EXPECT_EQ(t->duration, 0.4);
  EXPECT_EQ(t->timingFunction, platform::kTimingFunctionEaseIn);
  // Past the 0.4 seconds of the transition, when the layer has dropped it.
  env.advance(0.5);
  EXPECT_EQ(view->layer().animationForKey(platform::kTransitionKey), nullptr);

  // A missing type falls back to the default of a new Transition; a missing subtype or timing
  // function stays empty.
  addTransition(*view, std::nullopt, std::nullopt, 0.3, std::nullopt);
  t = view->layer().animationForKey(platform::kTransitionKey);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->type, platform::Transition().type);
  EXPECT_TRUE(t->subtype.empty());
  EXPECT_TRUE(t->timingFunction.empty());
}

TEST_F(ViewCategoriesTest, ScreenshotAndLineHeight) {
  View view(Rect(50, 50, 20, 10));
  view.setBackgroundColor(Color::red());
  auto inner = std::make_shared<View>(Rect(0, 0, 5, 5));
  inner->setBackgroundColor(Color::blue());
  view.addSubview(inner);
  // The picture is taken in the view's own coordinates: its position at (50, 50) plays no part,
  // and the blue child shows in the top left corner.
  const ImagePtr shot = screenshot(view);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->size(), (Size{20, 10}));
  EXPECT_TRUE(pixelIs(*shot, 2, 2, RGBA{0, 0, 255, 255}));
  EXPECT_TRUE(pixelIs(*shot, 15, 7, RGBA{255, 0, 0, 255}));

  // The fixed measurer: ascender 8 and descender -2 at size 10.
  const auto font = platform::Font::fontWithName(u"Helvetica", 10);
  // Ascender less descender plus 1: 8 + 2 + 1 = 11.
  EXPECT_EQ(lineHeight(*font), 11);
  EXPECT_EQ(font->lineHeight(), 12);  // the font's own counts its leading instead of 1
}

// Makes a picture of one opaque colour. The components are bytes, scaled here to the 0 to 1 range
// that Color takes; the alpha in colour is not read.
ImagePtr filledImage(int w, int h, RGBA colour) {
  auto context = platform::BitmapContext::create(w, h);
  context->setFillColor(Color::rgb(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f));
  context->fillRect(Rect(0, 0, float(w), float(h)));
  return context->makeImage();
}

TEST_F(ViewCategoriesTest, FittedImagesAreNeverEnlarged) {
  const ImagePtr wide = filledImage(200, 100, {0, 128, 0, 255});
  const ImagePtr tall = filledImage(100, 200, {0, 128, 0, 255});
  const ImagePtr small = filledImage(50, 40, {0, 128, 0, 255});
  const ImagePtr square = filledImage(100, 100, {0, 128, 0, 255});
  struct Case {
    const char* what;
    ImagePtr image;
    Size box;
    bool respectOrientation;
    Size want;
  };
  // The width is fitted first, then the height if it is still too large: 200 x 100 in 100 x 20
  // becomes 100 x 50, then 40 x 20. With respectOrientation a portrait picture gets the box turned
  // on its side: 100 x 200 in 150 x 100 is fitted to 100 x 150, which gives 75 x 150. A wide
  // picture keeps the box as given.
  const Case cases[] = {
      {"wide", wide, {100, 100}, false, {100, 50}},
      {"wide, turned box", wide, {150, 100}, true, {150, 75}},
      {"tall", tall, {150, 100}, false, {50, 100}},
      {"tall, turned box", tall, {150, 100}, true, {75, 150}},
      {"too high after the width", wide, {100, 20}, false, {40, 20}},
      {"exactly the box", square, {100, 100}, false, {100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImagePtr out = fitted(c.image, c.box, c.respectOrientation);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), c.want);
    EXPECT_TRUE(pixelIs(*out, int(c.want.width) / 2, int(c.want.height) / 2, {0, 128, 0, 255}));
  }
  // A picture that already fits comes back as the same object, not as a copy.
  EXPECT_EQ(fitted(small, {100, 100}, false), small);
  // A small portrait picture fits the turned box (45, 100) as it is, but not the box itself.
  const ImagePtr smallTall = filledImage(40, 50, {0, 128, 0, 255});
  EXPECT_EQ(fitted(smallTall, {100, 45}, true), smallTall);
  // Here the box is not turned, so the height of 50 must come down to 45, and the width follows:
  // 40 x 0.9 = 36.
  EXPECT_EQ(fitted(smallTall, {100, 45}, false)->size(), (Size{36, 45}));
  EXPECT_EQ(fitted(nullptr, {10, 10}, false), nullptr);

  const ImagePtr thumb = scaled(wide, {10, 5});
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->size(), (Size{10, 5}));
  // The last pixel in the far corner is filled too, so the picture covers the whole target.
  EXPECT_TRUE(pixelIs(*thumb, 9, 4, {0, 128, 0, 255}));
  // A target with no width gives null instead of an empty picture.
  EXPECT_EQ(scaled(wide, {0, 5}), nullptr);
}

class Rows : public platform::TableViewDataSource {
 public:
  // The same answer for any section, so a wrong section cannot be told by its row count.
  int32_t tableViewNumberOfRowsInSection(platform::TableView&, int32_t) override { return 20; }
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView&, const platform::IndexPath&) override {
    return std::make_shared<platform::TableViewCell>();
  }
};

TEST_F(ViewCategoriesTest, SafeScrollIgnoresRowsThatDoNotExist) {
  // Declared before the table, which refers to it, so that it is destroyed after it.
  Rows rows;
  platform::TableView table(Rect(0, 0, 320, 100));
  table.setDataSource(&rows);
  table.reloadData();
  safeScrollToRowAtIndexPath(table, {0, 10}, platform::TableViewScrollPosition::Top, false);
  // Ten rows of 44 lie above row 10. The 20 rows are 880 high and the table shows 100, so the end
  // of the content does not limit the offset.
  EXPECT_EQ(table.contentOffset().y, 440);
  // One past the last row, a section that does not exist, and a negative row.
  for (const platform::IndexPath& missing : {platform::IndexPath{0, 20}, {1, 0}, {0, -1}}) {
    EXPECT_NO_THROW(
        safeScrollToRowAtIndexPath(table, missing, platform::TableViewScrollPosition::Top, true));
  }
  EXPECT_EQ(table.contentOffset().y, 440);
  table.setDataSource(nullptr);
}

TEST_F(ViewCategoriesTest, RemoveAppleWebData) {
  const auto base = platform::URL::parse(u"http://host/dir/page.html");
  struct Case {
    const char16_t* url;
    const char16_t* want;  // null: unchanged
  };
  // What follows the slash after the made-up host is resolved against the base as a relative
  // address: "images/a.png" lands in /dir/, and "../up.png" goes one level up and keeps its query.
  // With nothing left the result is the base itself, plus the fragment if there is one. Without
  // that slash, or with the scheme anywhere but at the start, the address stays unchanged.
  const Case cases[] = {
      {u"applewebdata://ABC-123/images/a.png", u"http://host/dir/images/a.png"},
      {u"applewebdata://ABC-123/../up.png?x=1", u"http://host/up.png?x=1"},
      {u"applewebdata://ABC-123/", u"http://host/dir/page.html"},
      {u"applewebdata://ABC-123/#top", u"http://host/dir/page.html#top"},
      {u"applewebdata://no-slash", nullptr},
      {u"http://other/applewebdata://x/y", nullptr},
      {u"file:///tmp/a.html", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.url));
    auto url = platform::URL::parse(c.url);
    ASSERT_TRUE(url);
    // Kept because the helper changes the URL in place; where it returns false, the text must be
    // the same as before.
    const platform::String before = url->absoluteString();
    EXPECT_EQ(removeAppleWebData(*url, *base), c.want != nullptr);
    EXPECT_EQ(url->absoluteString(), c.want ? platform::String(c.want) : before);
  }
}

}  // namespace
