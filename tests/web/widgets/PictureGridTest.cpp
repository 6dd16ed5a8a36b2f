// The picture grid and its screen.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "tests/support/ConsoleCapture.h"
#include "tests/web/widgets/WidgetFixture.h"
#include "web/widgets/PWebPictureView.h"
#include "web/widgets/WidgetJson.h"

namespace widgettest {
namespace {

using ombrix::PWebPictureController;
using ombrix::PWebPictureView;
using platform::Rect;
using platform::Value;

// Picture references resolve against the directory of this page, so "a.png" is looked up and
// fetched under /album/.
constexpr const char* kBase = "http://web.example.invalid/album/page.html";

// Keeps what the controller reports on a tap, in order, so that a test can check the number of
// calls as well as their content. The URL is stored as UTF-8 to compare with plain strings.
class RecordingPictureDelegate : public ombrix::PWebPictureControllerDelegate {
 public:
  void pictureSelected(PWebPictureController&, int32_t index, const platform::String& url,
                       const Value& ctx) override {
    picks.emplace_back(index, platform::toUtf8(url));
    lastCtx = ctx;
  }
  std::vector<std::pair<int32_t, std::string>> picks;
  Value lastCtx;
};

class PictureGridTest : public WidgetFixture {
 protected:
  static Value icons(std::initializer_list<const char16_t*> refs) {
    platform::Array list;
    for (const char16_t* r : refs) list.push_back(Value(r));
    return Value(std::move(list));
  }
  // The extra settings are taken by value and then moved into the dictionary, so a caller's own
  // list, such as a case in the geometry table, stays intact.
  static Value ctx(Value iconList, std::vector<std::pair<const char16_t*, Value>> extra = {}) {
    platform::Dictionary d;
    d.set(Value(u"icons"), std::move(iconList));
    for (auto& [k, v] : extra) d.set(Value(k), std::move(v));
    return Value(std::move(d));
  }
  // The grid has no thumbnails until refreshWithCtx() is called. The default height of 200 is the
  // one the geometry cases start from.
  std::shared_ptr<PWebPictureView> grid(float width = 320, float height = 200) {
    return std::make_shared<PWebPictureView>(Rect(0, 0, width, height), cache);
  }
};

TEST_F(PictureGridTest, GeometryFollowsSizesGapsAndBorders) {
  struct Case {
    float viewWidth;
    std::vector<std::pair<const char16_t*, Value>> settings;
    int pictures;
    int columns;
    Rect last;     // frame of the last thumbnail
    float height;  // of the grid afterwards (200 unless it grew)
  };
  // In the second case a column takes 60 + 4 + 2 * 2 = 68 and a row 40 + 6 + 2 * 2 = 50. The width
  // gives (320 - 10 + 4) / 68, so four columns, and the sixth picture sits in column 1 of row 1.
  // It ends at 62 + 40 = 102, so the height stays 200. In the last case the height is capped at
  // 2048 and the grid grows to 10 + 2048 = 2058.
  const Case cases[] = {
      // 320 - 10 + 0 = 310; 310 / 120 = 2 columns; five pictures need three rows.
      {320, {}, 5, 2, Rect(5, 190, 120, 90), 280},
      {320,
       {{u"width", Value(60)},
        {u"height", Value(40)},
        {u"margin", Value(4)},
        {u"linespace", Value(6)},
        {u"bordersize", Value(2)}},
       6,
       4,
       Rect(2 + 5 + 68, 2 + 10 + 50, 60, 40),
       200},
      // Too narrow for one thumbnail: one column all the same.
      {50, {}, 2, 1, Rect(5, 100, 120, 90), 200},
      // Nonsense from the page: defaults and zeros, no crash.
      {320,
       {{u"width", Value(u"wide")}, {u"margin", Value(-40)}, {u"height", Value(5000)}},
       1,
       2,
       Rect(5, 10, 120, 2048),
       2058},
  };
  for (const Case& c : cases) {
    auto view = grid(c.viewWidth);
    // The same reference can be repeated because the layout depends on the number of pictures and
    // the settings, not on what has loaded.
    std::vector<const char16_t*> refs(static_cast<size_t>(c.pictures), u"p.png");
    platform::Array list;
    for (auto* r : refs) list.push_back(Value(r));
    view->refreshWithCtx(ctx(Value(std::move(list)), c.settings), url(kBase), nullptr);
    EXPECT_EQ(view->columns(), c.columns) << c.viewWidth;
    ASSERT_EQ(view->buttons().size(), static_cast<size_t>(c.pictures));
    EXPECT_EQ(view->buttons().back()->frame(), c.last);
    EXPECT_EQ(view->frame().size.height, c.height);
  }
}

TEST_F(PictureGridTest, CachedPicturesShowAtOnceOthersAfterTheirFetch) {
  store("http://web.example.invalid/album/a.png", png(platform::Color::red()));
  auto view = grid();
  view->refreshWithCtx(ctx(icons({u"ombrix_cache_file://a.png", u"ombrix_cache_file://b.png",
                                  u"ombrix_cache_file://c.png"})),
                       url(kBase), nullptr);
  // A cached picture needs no spinner, so its slot in spinners() stays null. The two vectors share
  // their indexes, which is why a picture without a spinner still has an entry.
  EXPECT_FALSE(view->buttons()[0]->isHidden());
  EXPECT_TRUE(view->buttons()[0]->backgroundImage());
  EXPECT_FALSE(view->spinners()[0]);
  EXPECT_TRUE(view->buttons()[1]->isHidden());
  ASSERT_TRUE(view->spinners()[1]);
  EXPECT_TRUE(view->spinners()[1]->isAnimating());
  EXPECT_EQ(view->spinners()[1]->center(), view->buttons()[1]->center());
  // Pending fetches go to the head of the queue in picture order.
  EXPECT_EQ(queuedUrls(), (std::vector<std::string>{"http://web.example.invalid/album/b.png",
                                                    "http://web.example.invalid/album/c.png"}));

  complete("http://web.example.invalid/album/b.png", png(platform::Color::blue()));
  // A fetch without data counts as failed: the spinner goes, but the button stays hidden.
  complete("http://web.example.invalid/album/c.png", std::nullopt);
  EXPECT_FALSE(view->buttons()[1]->isHidden());
  EXPECT_TRUE(view->buttons()[1]->backgroundImage());
  EXPECT_FALSE(view->spinners()[1]);
  EXPECT_TRUE(view->buttons()[2]->isHidden());  // failed: stays hidden
  EXPECT_FALSE(view->spinners()[2]);
  // Three buttons remain as subviews, the hidden one included.
  EXPECT_EQ(view->subviews().size(), 3u);  // the spinners are gone
}

TEST_F(PictureGridTest, TapReportsTheCachedFileOrTheReference) {
  store("http://web.example.invalid/album/a.png", png(platform::Color::red()));
  PWebPictureController controller(cache);
  RecordingPictureDelegate delegate;
  // The delegate is handed over as a plain pointer to a local object, and it has to be set before
  // the taps below.
  controller.setPictureDelegate(&delegate);
  // This local hides the fixture's web page of the same name within the test.
  Value page = ctx(icons({u"ombrix_cache_file://a.png", u"ombrix_cache_file://b.png"}),
                   {{u"title", Value(u"Album")}, {u"albumId", Value(7)}});
  controller.refreshWithCtx(page, url(kBase));
  EXPECT_EQ(platform::toUtf8(controller.title()), "Album");
  // The scroll view has to follow the grid's size after layout, since the grid can grow beyond its
  // first height.
  EXPECT_EQ(controller.scrollView()->contentSize(), controller.pictureView()->frame().size);
  controller.pictureView()->buttons()[0]->simulateTap();
  controller.pictureView()->btnClicked(1);  // hidden, so tapped from code
  ASSERT_EQ(delegate.picks.size(), 2u);
  EXPECT_EQ(delegate.picks[0].first, 0);
  // A cached picture is reported by its file path, and one not in the cache by the reference
  // exactly as the page gave it.
  EXPECT_EQ(delegate.picks[0].second,
            platform::toUtf8(*cache->cacheFilePath(u"http://web.example.invalid/album/a.png")));
  EXPECT_EQ(delegate.picks[1], std::make_pair(1, std::string("ombrix_cache_file://b.png")));
  // The page's object comes back whole, so the receiver can read its own keys, such as albumId.
  EXPECT_EQ(delegate.lastCtx, page);
}

TEST_F(PictureGridTest, SecondRefreshDetachesTheFirstFetches) {
  auto view = grid();
  view->refreshWithCtx(ctx(icons({u"ombrix_cache_file://old.png"})), url(kBase), nullptr);
  // Fetched from the queue before the second refresh, which removes it from there.
  auto old = queued("http://web.example.invalid/album/old.png");
  ASSERT_TRUE(old);
  view->refreshWithCtx(ctx(icons({u"ombrix_cache_file://new.png"})), url(kBase), nullptr);
  EXPECT_EQ(queuedUrls(), std::vector<std::string>{"http://web.example.invalid/album/new.png"});
  EXPECT_FALSE(old->delegate());
  // A late result for the old fetch, straight to the grid: nothing changes.
  auto late = ombrix::OmbrixURLSimpleConnection::createForDelivery(old, {});
  // The old and the new picture both have index 0, so a match by position alone would apply this
  // result to the new one. Accepting it would remove the spinner, whether it counted as success or
  // failure.
  view->connectionDidFinishInMainThread(*late);
  EXPECT_TRUE(view->buttons()[0]->isHidden());
  EXPECT_TRUE(view->spinners()[0]);
}

TEST_F(PictureGridTest, MalformedObjectsGiveAnEmptyOrCappedGrid) {
  auto view = grid();
  // One view is reused for the missing value, the text, the null and the two icon lists of the
  // wrong type, so each refresh must also cope with what the previous one left.
  for (const Value& bad : {Value(), Value(u"text"), Value(platform::kNull),
                           ctx(Value(u"not a list")), ctx(Value(12))}) {
    view->refreshWithCtx(bad, url(kBase), nullptr);
    EXPECT_TRUE(view->buttons().empty());
  }
  // Entries of the wrong type keep their place as buttons, so the indexes still match the page's
  // list.
  view->refreshWithCtx(ctx(Value::array({Value(3), Value(platform::kNull)})), url(kBase), nullptr);
  EXPECT_EQ(view->buttons().size(), 2u);  // entries that are no text fetch nothing
  EXPECT_TRUE(cache->queuedRequests().empty());
  // The cap limits how many views one page can create. Entries past it are dropped and a message
  // gives both numbers.
  platform::Array many(5000, Value(u"p.png"));
  testsupport::ConsoleCapture console;
  view->refreshWithCtx(ctx(Value(std::move(many))), url(kBase), nullptr);
  EXPECT_EQ(view->buttons().size(), ombrix::widgetjson::kMaxEntries);
  EXPECT_TRUE(console.contains("only the first 1000 of 5000"));
}

TEST_F(PictureGridTest, RendersThumbnailsWithBorders) {
  store("http://web.example.invalid/album/a.png", png(platform::Color::red()));
  auto view = grid(320, 120);
  // A white background makes the area outside the thumbnail a known colour for the last check.
  view->setBackgroundColor(platform::Color::white());
  view->refreshWithCtx(ctx(icons({u"ombrix_cache_file://a.png"}),
                           {{u"bordersize", Value(4)}, {u"bordercolor", Value(u"#0000ff")}}),
                       url(kBase), nullptr);
  auto image = testsupport::renderView(*view);
  testsupport::saveRenderForInspection(*view, "picture_grid");
  ASSERT_TRUE(image);
  // With a border of 4 the picture starts at 4 + 5 = 9 across and 4 + 10 = 14 down and measures
  // 120 by 90. Point (60, 60) is inside it, (60, 10) is in the border above, and x = 200 is well
  // past the right border, which ends at 133.
  EXPECT_TRUE(testsupport::pixelIs(*image, 60, 60, {255, 0, 0, 255}));  // the picture
  EXPECT_TRUE(testsupport::pixelIs(*image, 60, 10, {0, 0, 255, 255}));  // its border above
  EXPECT_TRUE(testsupport::pixelIs(*image, 200, 60, {255, 255, 255, 255}));
}

}  // namespace
}  // namespace widgettest
