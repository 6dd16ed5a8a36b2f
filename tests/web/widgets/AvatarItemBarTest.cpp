// The avatar item bar: list loading, icons, taps and the page callbacks.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "tests/support/ConsoleCapture.h"
#include "tests/web/widgets/WidgetFixture.h"
#include "web/widgets/PAvatarItemBar.h"

namespace widgettest {
namespace {

using ombrix::PAvatarItemBar;
using platform::Rect;
using platform::Value;

// The bar resolves items_url against this page, so "items.json?flag=3&kind=hat" becomes kList and
// picture names land under kDir. The three constants must keep the same directory.
constexpr const char* kAvatarPage = "http://web.example.invalid/avatar/dress.html";
constexpr const char* kList = "http://web.example.invalid/avatar/items.json?flag=3&kind=hat";
constexpr const char* kDir = "http://web.example.invalid/avatar/";

// Shared set-up for a bar working with the fixture's cache and recording page. The usual order is
// bar(), which queues the list request, then loadList(), which fills part of the cache and answers
// that request; taps make sense after that. Calls to the page show up as strings in page->scripts.
class AvatarItemBarTest : public WidgetFixture {
 protected:
  // Returns a bar whose list request is still queued, so a test can look at the loading state
  // before it answers. With the default of 0 ms, tests that don't study animation leave it out.
  std::shared_ptr<PAvatarItemBar> bar(int animationMs = 0) {
    auto b = std::make_shared<PAvatarItemBar>(Rect(0, 0, 320, 60), cache);
    b->setWebView(page);
    b->refreshWithCtx(ctx("items.json?flag=3&kind=hat", animationMs), url(kAvatarPage));
    return b;
  }
  // Builds the object a page would pass in. The duration is in milliseconds here, while the
  // animation group reports seconds.
  static Value ctx(const char* itemsUrl, int animationMs = 0) {
    platform::Dictionary d;
    d.set(Value(u"items_url"), Value(platform::fromUtf8(itemsUrl)));
    d.set(Value(u"animationDuration"), Value(animationMs));
    return Value(std::move(d));
  }
  // Item 1: a cached icon and two cached pictures; item 2: a cached icon, two pictures to
  // fetch; item 3: an icon to fetch.
  void loadList(PAvatarItemBar&) {
    // The cached files must be stored before the list is answered, because the bar looks for icons
    // as it builds its buttons. An icon stored later would already have been queued for fetching.
    store(std::string(kDir) + "i1.png", png(platform::Color::red()));
    store(std::string(kDir) + "i2.png", png(platform::Color::green()));
    store(std::string(kDir) + "a.png", png(platform::Color::blue()));
    store(std::string(kDir) + "b.png", png(platform::Color::blue()));
    // The items form one flat array, seven values to an item: id, icon, pictures joined by "~",
    // price and three numbers. The 21 values here give three items. The reply's flag of 9 differs
    // from the 3 in the URL so that tests can tell which one is in use.
    complete(kList, platform::dataFromBytes(R"({"flag": 9, "items": [
        11, "ombrix_cache_file://i1.png", "ombrix_cache_file://a.png~ombrix_cache_file://b.png", 100, 1, 2, 3,
        12, "ombrix_cache_file://i2.png", "ombrix_cache_file://c.png~ombrix_cache_file://d.png", 200, 4, 5, 6,
        13, "ombrix_cache_file://i3.png", "ombrix_cache_file://e.png", 300, 7, 8, 9]})"));
  }
  // The address the page gets for a cached picture.
  std::string path(const char* name) {
    // The cache lookup is dereferenced unchecked, so the picture has to be in the cache before
    // this is called.
    return platform::toUtf8(ombrix::OmbrixWebCache::pageAddressOfFile(
        *cache->cacheFilePath(platform::fromUtf8(std::string(kDir) + name))));
  }
};

TEST(AvatarListFlagTest, ReadsTheFlagParameterAsAnInt) {
  struct Case {
    const char16_t* url;
    std::optional<int32_t> flag;
  };
  // A missing parameter gives no value, while an empty or non-numeric one gives 0. Too large a
  // number is clamped to the int32 maximum. With "flag=12abc&flag=5" the first occurrence wins and
  // its leading digits count, giving 12.
  for (const Case& c :
       {Case{u"items.json?flag=3&kind=hat", 3}, Case{u"items.json", std::nullopt},
        Case{u"x?a=1&flag=-7", -7}, Case{u"x?flag=abc", 0}, Case{u"x?flag=99999999999", 2147483647},
        Case{u"x?flag=", 0}, Case{u"x?flag=12abc&flag=5", 12}})
    EXPECT_EQ(ombrix::avatarListFlag(c.url), c.flag) << platform::toUtf8(c.url);
}

TEST_F(AvatarItemBarTest, LoadsTheListTunnelledThenShowsIconButtons) {
  auto b = bar();
  EXPECT_EQ(b->flag(), 3);  // from the list URL until the reply says otherwise
  EXPECT_TRUE(b->loadingView().isAnimating());
  EXPECT_TRUE(b->infoLabel().isHidden());
  ASSERT_EQ(queuedUrls(), std::vector<std::string>{kList});
  EXPECT_EQ(b->itemListRequest()->connectionType(), 1);
  EXPECT_FALSE(b->itemListRequest()->cacheable());

  loadList(*b);
  EXPECT_EQ(b->flag(), 9);
  EXPECT_TRUE(b->loadingView().isHidden());
  ASSERT_EQ(b->items().size(), 3u);
  EXPECT_EQ(b->items()[1].itemId, 12);
  EXPECT_EQ(b->items()[1].price, 200);
  EXPECT_EQ(b->items()[1].z, 6);
  ASSERT_EQ(b->buttons().size(), 3u);
  // The bar is 60 high with a 3 point inset, which leaves 60 - 2 * 3 = 54 for a square button.
  // Buttons are 4 apart, so the left edges are 3, 61 and 119, and the content ends 3 points after
  // the last button.
  EXPECT_EQ(b->buttons()[0]->frame(), Rect(3, 3, 54, 54));
  EXPECT_EQ(b->buttons()[1]->frame(), Rect(61, 3, 54, 54));
  EXPECT_TRUE(b->buttons()[0]->isEnabled());
  EXPECT_FALSE(b->buttons()[2]->isEnabled());  // its icon is still coming
  EXPECT_EQ(b->buttons()[2]->alpha(), 0.5f);
  EXPECT_EQ(b->scrollView().contentSize(), (platform::Size{119 + 54 + 3, 60}));
  EXPECT_EQ(queuedUrls(), std::vector<std::string>{std::string(kDir) + "i3.png"});
  b->buttonClicked(2);  // pending icon: nothing
  EXPECT_TRUE(page->scripts.empty());

  complete(std::string(kDir) + "i3.png", png(platform::Color::white()));
  EXPECT_TRUE(b->buttons()[2]->isEnabled());
  EXPECT_EQ(b->buttons()[2]->alpha(), 1.0f);
}

TEST_F(AvatarItemBarTest, FailureAndEmptyTexts) {
  auto failed = bar();
  complete(kList, std::nullopt);
  EXPECT_EQ(platform::toUtf8(failed->infoLabel().text()), "Failed to load avatar items");
  EXPECT_FALSE(failed->infoLabel().isHidden());
  // The request is released on failure, so the same list URL can be answered again for the bars
  // created below.
  EXPECT_FALSE(failed->itemListRequest());

  // Five replies that yield no item: invalid JSON, an array at the top level, items that are no
  // array, fewer than the seven values of one item, and text that is not valid UTF-8.
  for (const char* reply : {"not json", "[1, 2]", R"({"items": "x"})", R"({"items": [1, 2, 3]})",
                            "{\"items\": [1, \"\xff\xfe\", 2]}"}) {
    auto b = bar();
    testsupport::ConsoleCapture console;
    complete(kList, platform::dataFromBytes(reply));
    EXPECT_EQ(platform::toUtf8(b->infoLabel().text()), "Empty") << reply;
    EXPECT_FALSE(b->infoLabel().isHidden()) << reply;
    EXPECT_TRUE(b->buttons().empty());
  }
  // A whole item and a cut-off one: the cut-off entries are dropped with a WARN line.
  auto b = bar();
  testsupport::ConsoleCapture console;
  // Ten entries make one item of seven, and the remaining three are too few for a second.
  complete(kList,
           platform::dataFromBytes(R"({"items": [1, "i", "p", 1, 1, 1, 1, 2, "i2", "p2"]})"));
  EXPECT_EQ(b->items().size(), 1u);
  EXPECT_TRUE(console.contains("3 entries left over"));

  auto none = std::make_shared<PAvatarItemBar>(Rect(0, 0, 320, 60), cache);
  none->refreshWithCtx(Value(u"not an object"), url(kAvatarPage));
  EXPECT_EQ(none->flag(), -1);
  EXPECT_FALSE(none->infoLabel().isHidden());
  EXPECT_EQ(none->scrollView().contentSize(), (platform::Size{0, 0}));
}

TEST_F(AvatarItemBarTest, TapOnCachedItemSelectsAndDeselects) {
  auto b = bar();
  loadList(*b);
  // The arguments are the selected state, the flag, the item id, the picture addresses, the icon
  // address, the price and the three numbers. Building the string after loadList() matters, since
  // path() needs the cached files.
  const std::string tapped = "avatarbartapped(1, 9, 11, '" + path("a.png") + "~" + path("b.png") +
                             "', '" + path("i1.png") + "', 100, 1, 2, 3)";
  b->buttons()[0]->simulateTap();
  EXPECT_EQ(page->scripts, std::vector<std::string>{tapped});
  EXPECT_EQ(b->selectedIndex(), 0);
  EXPECT_FALSE(b->selectionMarker().isHidden());
  EXPECT_EQ(b->selectionMarker().center(), b->buttons()[0]->center());
  b->buttons()[0]->simulateTap();  // again: deselected
  EXPECT_EQ(b->selectedIndex(), -1);
  EXPECT_TRUE(b->selectionMarker().isHidden());
  EXPECT_EQ(page->scripts.back().substr(0, 18), "avatarbartapped(0,");
  b->buttons()[0]->simulateTap();  // once more: selected again
  EXPECT_EQ(b->selectedIndex(), 0);
  EXPECT_EQ(page->scripts.back(), tapped);
  EXPECT_EQ(page->scripts.size(), 3u);  // and never "avatarimageloaded"
  EXPECT_EQ(queuedUrls(), std::vector<std::string>{std::string(kDir) + "i3.png"});  // no picture
}

TEST_F(AvatarItemBarTest, PicturesToFetchReportOnceWhenAllArrived) {
  auto b = bar();
  loadList(*b);
  b->buttons()[1]->simulateTap();
  ASSERT_EQ(page->scripts.size(), 1u);
  // The tap is reported at once with an empty picture list, because neither picture is cached yet.
  // The addresses follow in a second call when both have arrived.
  EXPECT_EQ(page->scripts[0],
            "avatarbartapped(1, 9, 12, '', '" + path("i2.png") + "', 200, 4, 5, 6)");
  // Pictures of the tapped item go ahead of the icon that was already waiting.
  EXPECT_EQ(queuedUrls(),
            (std::vector<std::string>{std::string(kDir) + "c.png", std::string(kDir) + "d.png",
                                      std::string(kDir) + "i3.png"}));
  complete(std::string(kDir) + "c.png", png(platform::Color::red()));
  EXPECT_EQ(page->scripts.size(), 1u);
  complete(std::string(kDir) + "d.png", png(platform::Color::red()));
  ASSERT_EQ(page->scripts.size(), 2u);
  EXPECT_EQ(page->scripts[1], "avatarimageloaded(1, 9, 12, '" + path("c.png") + "~" +
                                  path("d.png") + "', '" + path("i2.png") + "', 200, 4, 5, 6)");
}

TEST_F(AvatarItemBarTest, ANewTapCancelsThePreviousItemsPictures) {
  auto b = bar();
  loadList(*b);
  // Item 3 ignores taps until its icon is there, so the icon has to arrive before the second tap
  // below.
  complete(std::string(kDir) + "i3.png", png(platform::Color::white()));
  b->buttons()[1]->simulateTap();
  // Held here because the next tap takes the request out of the queue, and the test still has to
  // see that its delegate was cleared.
  auto stale = queued(std::string(kDir) + "c.png");
  ASSERT_TRUE(stale);
  b->buttons()[2]->simulateTap();
  EXPECT_FALSE(stale->delegate());
  EXPECT_EQ(queuedUrls(), std::vector<std::string>{std::string(kDir) + "e.png"});
  complete(std::string(kDir) + "e.png", png(platform::Color::red()));
  // Two taps and one picture report. Item 2 adds no report, as its fetches were dropped.
  ASSERT_EQ(page->scripts.size(), 3u);
  EXPECT_EQ(page->scripts[2].substr(0, 29), "avatarimageloaded(1, 9, 13, '");
}

TEST_F(AvatarItemBarTest, ReloadDropsTheListFetchAndTapsAnimate) {
  auto b = bar(400);
  auto first = b->itemListRequest();
  b->refreshWithCtx(ctx("other.json", 400), url(kAvatarPage));
  EXPECT_FALSE(first->delegate());
  EXPECT_EQ(queuedUrls(), std::vector<std::string>{std::string(kDir) + "other.json"});
  // The new URL has no flag parameter, so the 3 from the first list must not linger.
  EXPECT_EQ(b->flag(), -1);
  // loadList() answers kList, so the bar has to ask for that address again first.
  b->refreshWithCtx(ctx("items.json?flag=3&kind=hat", 400), url(kAvatarPage));
  loadList(*b);
  b->buttons()[0]->simulateTap();
  const platform::AnimationGroup* group = b->buttons()[0]->layer().animationGroupForKey(u"scale");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->duration, 0.4);
  EXPECT_TRUE(group->autoreverses);
  const auto* transform = group->animationForKeyPath(u"transform");
  ASSERT_NE(transform, nullptr);
  EXPECT_EQ(std::get<platform::AffineTransform>(*transform->toValue),
            platform::AffineTransform::scale(1.6f, 1.6f));
  EXPECT_EQ(transform->timingFunction, u"easeInEaseOut");
  EXPECT_EQ(std::get<float>(*group->animationForKeyPath(u"opacity")->toValue), 0.382f);
  // The animation runs 0.4 s forward and 0.4 s back, 0.8 s in total. At 0.81 s it has just ended
  // and must be gone from the layer.
  env.advance(0.81);
  EXPECT_EQ(b->buttons()[0]->layer().animationGroupForKey(u"scale"), nullptr);
}

TEST_F(AvatarItemBarTest, SelectButtonAndScrollGuards) {
  auto b = bar();
  loadList(*b);
  b->selectButton(1, false);  // another index, NO: nothing
  EXPECT_EQ(b->selectedIndex(), -1);
  b->selectButton(1, true);
  EXPECT_EQ(b->selectedIndex(), 1);
  // Selecting the selected index again keeps it selected, unlike a second tap, which deselects.
  b->selectButton(1, true);
  EXPECT_EQ(b->selectedIndex(), 1);
  b->selectButton(1, false);
  EXPECT_EQ(b->selectedIndex(), -1);
  EXPECT_TRUE(b->selectionMarker().isHidden());
  // With three buttons, 3 is the first index past the end. The cast turns -1 into the largest
  // size_t, so buttonClicked() has to reject it as too large.
  for (int32_t index : {-1, 3, 1000}) {
    b->selectButton(index, true);
    b->scrollToItem(index, false);
    b->buttonClicked(static_cast<size_t>(index));
  }
  EXPECT_EQ(b->selectedIndex(), -1);
  EXPECT_TRUE(page->scripts.empty());
}

TEST_F(AvatarItemBarTest, RendersButtonsAndTheMarker) {
  auto b = bar();
  loadList(*b);
  b->buttons()[0]->simulateTap();
  auto image = testsupport::renderView(*b);
  testsupport::saveRenderForInspection(*b, "avatar_item_bar");
  ASSERT_TRUE(image);
  // The first two points are button centres, 3 + 27 and 61 + 27. The third, x = 2, lies just left
  // of the first button's edge at 3, so only a marker reaching beyond the button can colour it.
  EXPECT_TRUE(testsupport::pixelIs(*image, 30, 30, {255, 0, 0, 255}));    // item 1's icon
  EXPECT_TRUE(testsupport::pixelIs(*image, 88, 30, {0, 255, 0, 255}));    // item 2's icon
  EXPECT_TRUE(testsupport::pixelIs(*image, 2, 30, {250, 200, 30, 255}));  // the marker's frame
}

}  // namespace
}  // namespace widgettest
