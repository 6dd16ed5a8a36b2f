// The web menu: its configuration, selection, callbacks, icons and row backgrounds.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "tests/support/ConsoleCapture.h"
#include "tests/web/widgets/WidgetFixture.h"
#include "web/widgets/OmbrixWebMenuView.h"
#include "web/widgets/WidgetJson.h"

namespace widgettest {
namespace {

using ombrix::CellSeparatorView;
using ombrix::OmbrixWebMenuView;
using platform::PathOp;
using platform::Rect;
using platform::Value;

// Icon names in the items resolve against this page's directory, so i1.png is fetched from shop/
// on the same host.
constexpr const char* kPage = "http://web.example.invalid/shop/menu.html";

class WebMenuTest : public WidgetFixture {
 protected:
  // The id holds an apostrophe on purpose, since it ends up inside a quoted script argument.
  // Scripts the menu runs are collected in page->scripts. The frame given here is the one that
  // every refresh returns to.
  std::shared_ptr<OmbrixWebMenuView> menu(Rect frame = Rect(0, 0, 200, 200)) {
    auto m = std::make_shared<OmbrixWebMenuView>(frame, cache);
    m->setMenuId(u"m'1");
    m->setWebView(page);
    return m;
  }
  static Value json(std::string_view text) {
    return ombrix::OmbrixWidget::jsonObject(platform::fromUtf8(text));
  }
  // The extra text is inserted after the closing bracket of the items, so it must begin with a
  // comma to keep the JSON valid. For example, a count of 1 with ,"scrollable": 1 gives {"items":
  // [{"text": "row 0"}],"scrollable": 1}.
  static Value rows(int count, std::string_view extra = "") {
    std::string text = "{\"items\": [";
    for (int i = 0; i < count; ++i)
      text += (i ? "," : "") + std::string("{\"text\": \"row ") + std::to_string(i) + "\"}";
    text += "]";
    text += extra;
    text += "}";
    return json(text);
  }
  // Only rows in view have a cell to tap, so callers need a menu high enough for the rows they
  // use. The assertion leaves just this helper and not the calling test, which runs on with the
  // failure recorded.
  static void tap(OmbrixWebMenuView& m, int row) {
    auto cell = m.cellForRowAtIndexPath({0, row});
    ASSERT_TRUE(cell) << "row " << row << " not in view";
    cell->simulateTap();
  }
};

// Refreshes one menu repeatedly, because some defaults depend on what an earlier refresh left
// behind. The order of the refreshes is therefore part of the test.
TEST_F(WebMenuTest, ConfigurationDefaultsAndReadingOrder) {
  auto m = menu();
  m->refreshWithCtx(json("{}"), url(kPage));
  EXPECT_EQ(m->cellSeparatorSize(), 1.0f);
  EXPECT_EQ(m->selectionMode(), 0);
  EXPECT_EQ(m->selectionStyle(), 1);  // blue
  EXPECT_EQ(m->font()->fontName(), u"Helvetica-Bold");
  EXPECT_EQ(m->font()->pointSize(), 16);
  EXPECT_EQ(m->selectionAnimation(), OmbrixWebMenuView::kAnimationDefault);
  EXPECT_EQ(m->alignment(), 0);
  EXPECT_EQ(m->radius(), 0);
  EXPECT_EQ(m->borderSize(), 0.5f);
  // Read before the row height: the table's own 44 points are in force at the first refresh.
  EXPECT_EQ(m->textMinX(), 43);
  EXPECT_EQ(m->iconMaxX(), 43);
  // The right edge of the text defaults to the width of the frame.
  EXPECT_EQ(m->textMaxX(), 200);
  EXPECT_EQ(m->bgColor(), platform::Color::white());
  EXPECT_EQ(m->selectedColor(), platform::Color::greyColor());
  EXPECT_EQ(m->cellSeparatorColor(), platform::Color::greyColor());
  EXPECT_EQ(m->borderColor(), platform::Color::greyColor());
  EXPECT_EQ(m->textColor(), platform::Color::black());
  EXPECT_EQ(m->rowHeight(), 24);
  m->refreshWithCtx(json("{}"), url(kPage));
  EXPECT_EQ(m->textMinX(), 23);  // now the 24 of the first refresh

  // Every key is set to something other than its default, so a key that is ignored can't pass
  // unnoticed. Names are turned into numbers: "Gray" is style 2 and "Right" is alignment 2.
  m->refreshWithCtx(json(R"({"separatorSize": 2, "selectionMode": 3, "selectionStyle": "Gray",
      "fontName": "Courier", "fontSize": 11, "selectionAnimation": "Stick",
      "alignment": "Right", "radius": 6, "borderSize": 0, "textMinX": 30, "textMaxX": 150,
      "iconMaxX": 28, "backgroundColor": "#102030", "selectedColor": "405060",
      "separatorColor": "#000001", "borderColor": "#000002", "textColor": "#000003",
      "rowHeight": 30})"),
                    url(kPage));
  EXPECT_EQ(m->cellSeparatorSize(), 2);
  EXPECT_EQ(m->selectionMode(), 3);
  EXPECT_EQ(m->selectionStyle(), 2);
  EXPECT_EQ(m->font()->fontName(), u"Courier");
  EXPECT_EQ(m->font()->pointSize(), 11);
  EXPECT_EQ(m->selectionAnimation(), OmbrixWebMenuView::kAnimationStick);
  EXPECT_EQ(m->alignment(), 2);
  EXPECT_EQ(m->radius(), 6);
  EXPECT_EQ(m->borderSize(), 0);
  EXPECT_EQ(m->textMinX(), 30);
  EXPECT_EQ(m->textMaxX(), 150);
  EXPECT_EQ(m->iconMaxX(), 28);
  EXPECT_EQ(m->bgColor(), ombrix::OmbrixWidget::colorFromWeb(0x102030, 1));
  // This colour was given without the leading #, which is accepted just like the form with it.
  EXPECT_EQ(m->selectedColor(), ombrix::OmbrixWidget::colorFromWeb(0x405060, 1));
  EXPECT_EQ(m->textColor(), ombrix::OmbrixWidget::colorFromWeb(0x000003, 1));
  EXPECT_EQ(m->rowHeight(), 30);

  // A font this system lacks falls back to the theme's; a name without a size keeps the font.
  m->refreshWithCtx(json(R"({"fontName": "Wingdings-Nope", "fontSize": 12})"), url(kPage));
  // The fallback replaces the whole font, so the 12 asked for along with the unknown name is not
  // used either.
  EXPECT_EQ(m->font()->pointSize(), 16);
  m->refreshWithCtx(json(R"({"fontName": "Courier"})"), url(kPage));
  EXPECT_EQ(m->font()->fontName(), u"Helvetica-Bold");
}

// Modes 0 and 2 hold at most one row, and only 2 lets a second tap clear it. With taps 2, 3, 3 it
// goes from {2} to {3} to nothing. Modes 1 and 3 hold several, and in 3 a tap flips its own row:
// after 1, 2, 4 the second tap on 2 leaves {1, 4}.
TEST_F(WebMenuTest, SelectionModesAndCallbacks) {
  struct Case {
    int mode;
    std::vector<int> taps;
    std::vector<int32_t> selected;
  };
  const Case cases[] = {
      {0, {2, 3}, {3}},          {0, {2, 3, 3}, {3}},  // tapping the selected row keeps it
      {1, {2, 3}, {2, 3}},                             // several rows
      {2, {2, 3, 3}, {}},                              // a second tap unselects
      {3, {1, 2, 4, 2}, {1, 4}},                       // rows toggle independently
  };
  for (const Case& c : cases) {
    auto m = menu();
    // Five rows of 24 points take 120 of the 200, so every row is in view and can be tapped.
    m->refreshWithCtx(rows(5, ",\"selectionMode\": " + std::to_string(c.mode)), url(kPage));
    for (int row : c.taps) tap(*m, row);
    EXPECT_EQ(m->selectedIndices(), c.selected) << "mode " << c.mode;
  }
  // All cases write to the same page, so the first entry belongs to the first tap of the first
  // case, which was on row 2.
  ASSERT_GE(page->scripts.size(), 2u);
  EXPECT_EQ(page->scripts[0], "menutapped('m\\'1', 2)");  // the id escaped for the script
  // Emptied so that the scripts of the next menu can be compared as a whole list.
  page->scripts.clear();

  auto m = menu();
  m->refreshWithCtx(json(R"j({"items": [{"text": "a", "action": "buy(1)"},
      {"text": "b", "selectable": 0}, {"text": "c", "selected": 1}]})j"),
                    url(kPage));
  // Row c starts out selected through its own "selected" field, before any tap and without running
  // a script.
  EXPECT_EQ(m->selectedIndex(), 2);
  tap(*m, 1);  // unselectable: nothing
  tap(*m, 0);
  // An item's own action is run in place of the general menutapped call and not in addition to it.
  // The list also shows that the tap on the unselectable row ran nothing.
  EXPECT_EQ(page->scripts, std::vector<std::string>{"buy(1)"});
  EXPECT_EQ(m->selectedIndex(), 0);
  EXPECT_EQ(m->items()[1][Value(u"selectable")], Value(0));
  EXPECT_EQ(m->items()[0][Value(u"selectable")], Value(1));  // stored when absent
  // Not "Stick": the row is deselected at once; the selection lives in the items.
  EXPECT_FALSE(m->indexPathForSelectedRow());
  m->clearSelection();
  // -1 means that no row is selected, as 0 is a valid row.
  EXPECT_EQ(m->selectedIndex(), -1);
}

TEST_F(WebMenuTest, ScrollingPackingAndTheCreationFrame) {
  auto m = menu();
  m->refreshWithCtx(rows(5), url(kPage));
  EXPECT_FALSE(m->isScrollEnabled());  // 120 points in 200
  // Cuts the height down to the rows, 5 * 24 = 120, and leaves origin and width alone.
  m->pack();
  EXPECT_EQ(m->frame(), Rect(0, 0, 200, 120));
  // Ten rows need 240 points. The menu is still 120 high from the packing, so without the return
  // to the creation frame it would stay that small.
  m->refreshWithCtx(rows(10), url(kPage));
  EXPECT_EQ(m->frame(), Rect(0, 0, 200, 200));  // back to the creation frame first
  EXPECT_TRUE(m->isScrollEnabled());
  m->pack();
  EXPECT_EQ(m->frame().size.height, 200);  // never grows
  // An explicit "scrollable" overrides the comparison of heights in both directions: 0 turns
  // scrolling off although 240 points don't fit in 200, and 1 turns it on for a single row that
  // does.
  m->refreshWithCtx(rows(10, ",\"scrollable\": 0"), url(kPage));
  EXPECT_FALSE(m->isScrollEnabled());
  m->refreshWithCtx(rows(1, ",\"scrollable\": 1"), url(kPage));
  EXPECT_TRUE(m->isScrollEnabled());
}

// Unlike the selector's icons, these are fetched in the order of the items, and all item icons
// come before the first accessory icon. That is why a1 is queued behind i2, although it belongs to
// an earlier row.
TEST_F(WebMenuTest, IconsLoadTunnelledBeforeAccessoryIcons) {
  // Present before the refresh, so row a has its picture at once and adds nothing to the queue.
  store("http://web.example.invalid/shop/hit.png", png(platform::Color::red()));
  auto m = menu();
  m->refreshWithCtx(json(R"({"items": [
      {"text": "a", "icon": "ombrix_cache_file://hit.png", "accessory": "Checkmark"},
      {"text": "b", "icon": "ombrix_cache_file://i1.png", "accessoryIcon": "ombrix_cache_file://a1.png"},
      {"text": "c", "icon": "ombrix_cache_file://i2.png", "accessory": "DetailDisclosureButton"},
      {"text": "d", "accessory": "Sideways"}]})"),
                    url(kPage));
  EXPECT_TRUE(m->icons()[0].image);
  // The accessory names are stored as numbers: "Checkmark" is 3 and "DetailDisclosureButton" is 2.
  // An unknown name such as "Sideways" becomes 0.
  EXPECT_EQ(m->accessoryIcons()[0].accessoryType, 3);
  EXPECT_EQ(m->accessoryIcons()[2].accessoryType, 2);
  EXPECT_EQ(m->accessoryIcons()[3].accessoryType, 0);
  EXPECT_EQ(queuedUrls(), (std::vector<std::string>{"http://web.example.invalid/shop/i1.png",
                                                    "http://web.example.invalid/shop/i2.png",
                                                    "http://web.example.invalid/shop/a1.png"}));
  for (const auto& r : cache->queuedRequests()) EXPECT_EQ(r->connectionType(), 1);
  // Looks the cell up anew on each call, so checks after a completed fetch don't rely on a cell
  // kept from before it.
  auto cell = [&](int row) {
    return std::dynamic_pointer_cast<ombrix::OmbrixWebMenuCell>(m->cellForRowAtIndexPath({0, row}));
  };
  EXPECT_EQ(cell(0)->accessoryType(), platform::TableViewCellAccessoryType::Checkmark);
  EXPECT_TRUE(cell(0)->iconView().image());
  EXPECT_FALSE(cell(1)->iconView().image());

  // The three fetches end in three ways: a picture, a failure, and data that arrives but can't be
  // read as a picture. Only the first may put anything on screen.
  complete("http://web.example.invalid/shop/i1.png", png(platform::Color::green()));
  complete("http://web.example.invalid/shop/a1.png", std::nullopt);
  complete("http://web.example.invalid/shop/i2.png", platform::dataFromBytes("no picture"));
  EXPECT_TRUE(cell(1)->iconView().image());
  EXPECT_FALSE(cell(1)->accessoryView());  // the failed accessory icon shows nothing
  // The failed accessory fetch keeps its request in the slot, so a slot with a request does not
  // mean that the fetch is still running.
  EXPECT_TRUE(m->accessoryIcons()[1].request);
  EXPECT_FALSE(cell(2)->iconView().image());

  // A new refresh lets go of what is still pending.
  m->refreshWithCtx(json(R"({"items": [{"icon": "ombrix_cache_file://i9.png"}]})"), url(kPage));
  // Held by the test so that its delegate can be checked after the menu and the cache have let go
  // of it.
  auto pending = queued("http://web.example.invalid/shop/i9.png");
  ASSERT_TRUE(pending);
  m->refreshWithCtx(json("{}"), url(kPage));
  EXPECT_TRUE(cache->queuedRequests().empty());
  EXPECT_FALSE(pending->delegate());
}

// Follows one icon all the way: the refresh queues it, the cache sends a request over the client
// once there is a session, the answer goes back into the cache, and the main loop delivers it to
// the menu. Each step depends on the one before.
TEST_F(WebMenuTest, AnIconArrivesThroughTheServerTunnel) {
  auto m = menu();
  m->refreshWithCtx(json(R"({"items": [{"text": "a", "icon": "ombrix_cache_file://t.png"}]})"),
                    url(kPage));
  client.setSessionKey(u"sid");  // tunnelled fetches wait for the sign-in
  // Starts the waiting fetch by hand after the session key is set. The comparison below also shows
  // that this one request is all the client has sent.
  cache->startNewCacheConnectionIfPossible();
  const Value ask = Value::array(
      {Value(400), Value(u"http://web.example.invalid/shop/t.png"), Value(platform::kNull)});
  ASSERT_EQ(client.sent(), platform::Array{ask});
  // The answer repeats the three elements of the request and adds two, the last of which is the
  // picture's bytes. The address is what links it to the waiting icon.
  cache->handleServerResponse(
      Value::array({Value(400), Value(u"http://web.example.invalid/shop/t.png"),
                    Value(platform::kNull), Value(200), Value(png(platform::Color::red()))}));
  EXPECT_FALSE(m->icons()[0].image);  // handed to the main thread, not yet run
  // Runs the delivery that was handed over. Until then the menu's icon slot stays empty even
  // though the answer has been handled.
  env.runUntilIdle();
  EXPECT_TRUE(m->icons()[0].image);
  EXPECT_TRUE(std::dynamic_pointer_cast<ombrix::OmbrixWebMenuCell>(m->cellForRowAtIndexPath({0, 0}))
                  ->iconView()
                  .image());
}

// Compares the recorded drawing steps instead of pixels, so order, direction and end points all
// count. A change that draws the same picture in another order fails here.
TEST_F(WebMenuTest, RowBackgroundPathsPerCornerType) {
  auto draw = [](int32_t corner) {
    CellSeparatorView view(Rect(0, 0, 100, 24));
    // The corner type, radius and border size are set as fields before drawing, since drawRect
    // works from them.
    view.cornerType = corner;
    view.radius = 5;
    view.borderSize = 1;
    auto bitmap = platform::BitmapContext::create(100, 24);
    // Recording has to be switched on before drawRect, or the path would not be kept.
    bitmap->setRecordsPath(true);
    view.drawRect(*bitmap, view.bounds());
    return bitmap->recordedPath();
  };
  // A border 1 wide is drawn along its middle, so the sides lie at 0.5 and 99.5. Type 1 goes up
  // the left side, round both top corners and down the right, leaving the bottom open for the next
  // row. With radius 5 the first arc runs from (0.5, 5) to (5.5, 0).
  EXPECT_EQ(draw(1), (std::vector<PathOp>{
                         PathOp::beginPath(), PathOp::moveTo(0.5f, 24), PathOp::lineTo(0.5f, 5),
                         PathOp::arcToPoint(0.5f, 0, 5.5f, 0, 5), PathOp::lineTo(94.5f, 0),
                         PathOp::arcToPoint(99.5f, 0, 99.5f, 5, 5), PathOp::lineTo(99.5f, 24)}));
  // Type 2 is the counterpart for the bottom: down the right side, round both lower corners and up
  // the left, open at the top. The straight part ends at 24 - 5 = 19.
  EXPECT_EQ(draw(2), (std::vector<PathOp>{
                         PathOp::beginPath(), PathOp::moveTo(99.5f, 0), PathOp::lineTo(99.5f, 19),
                         PathOp::arcToPoint(99.5f, 24, 94.5f, 24, 5), PathOp::lineTo(5.5f, 24),
                         PathOp::arcToPoint(0.5f, 24, 0.5f, 19, 5), PathOp::lineTo(0.5f, 0)}));
  // Type 0 has rows on both sides of it, so it draws just the two vertical edges as separate
  // lines.
  EXPECT_EQ(draw(0), (std::vector<PathOp>{PathOp::beginPath(), PathOp::moveTo(0.5f, 0),
                                          PathOp::lineTo(0.5f, 24), PathOp::moveTo(99.5f, 0),
                                          PathOp::lineTo(99.5f, 24)}));
  // The separator: a line across, its width above the bottom.
  CellSeparatorView separated(Rect(0, 0, 100, 24));
  separated.separatorColor = platform::Color::black();
  separated.separatorSize = 2;
  auto bitmap = platform::BitmapContext::create(100, 24);
  bitmap->setRecordsPath(true);
  separated.drawRect(*bitmap, separated.bounds());
  // The height of 24 less the separator's 2 puts the line at y 22. No border size was set on this
  // view, so no sides appear in the path.
  EXPECT_EQ(bitmap->recordedPath(),
            (std::vector<PathOp>{PathOp::beginPath(), PathOp::moveTo(0.5f, 22),
                                 PathOp::lineTo(99.5f, 22)}));
}

TEST_F(WebMenuTest, FirstMiddleAndLastRowsTakeTheirShapes) {
  auto m = menu();
  m->refreshWithCtx(rows(3, ",\"separatorSize\": 2"), url(kPage));
  // The reference points into a cell held by the table, so it is good only as long as that cell
  // lives. Each check therefore fetches it again, also after the refresh.
  auto background = [&](int row) -> CellSeparatorView& {
    return std::dynamic_pointer_cast<ombrix::OmbrixWebMenuCell>(m->cellForRowAtIndexPath({0, row}))
        ->separatorView();
  };
  EXPECT_EQ(background(0).cornerType, 1);
  EXPECT_EQ(background(0).separatorSize, 2);
  EXPECT_EQ(background(1).cornerType, 0);
  EXPECT_EQ(background(2).cornerType, 2);
  // The last row has nothing below it to be divided from, so the configured size of 2 is not
  // passed on to it.
  EXPECT_EQ(background(2).separatorSize, 0);
  m->refreshWithCtx(rows(1), url(kPage));  // a single row is a last row
  EXPECT_EQ(background(0).cornerType, 2);
  EXPECT_EQ(background(0).separatorSize, 0);
}

TEST_F(WebMenuTest, RendersRoundedRowsWithTheSelectedFill) {
  // Three rows of 30 points fill the 90 exactly, so each sample's y tells its row: 10 is in the
  // first, 45 in the second and 75 in the third.
  auto m = menu(Rect(0, 0, 200, 90));
  m->refreshWithCtx(json(R"({"radius": 10, "rowHeight": 30, "backgroundColor": "#ffffff",
      "selectedColor": "#00ff00", "borderSize": 0, "separatorColor": "#0000ff",
      "separatorSize": 2, "items": [{"text": "One", "backgroundColor": "ffff00"}, {"text": "Two", "selected": 1},
                {"text": "Three", "backgroundColor": "#ff0000"}]})"),
                    url(kPage));
  auto image = testsupport::renderView(*m);
  testsupport::saveRenderForInspection(*m, "web_menu");
  ASSERT_TRUE(image);
  EXPECT_TRUE(testsupport::pixelIs(*image, 150, 10, {255, 255, 0, 255}));
  EXPECT_TRUE(
      testsupport::pixelIs(*image, 1, 1, {255, 255, 255, 255}));         // the cell past the corner
  // Row Two has no colour of its own, and being selected it takes selectedColor in place of the
  // menu's white.
  EXPECT_TRUE(testsupport::pixelIs(*image, 150, 45, {0, 255, 0, 255}));  // selected row
  EXPECT_TRUE(testsupport::pixelIs(*image, 150, 75, {255, 0, 0, 255}));  // its own fill
  // The separator takes the last 2 points of the first row: 30 - 2 = 28.
  EXPECT_TRUE(testsupport::pixelIs(*image, 150, 28, {0, 0, 255, 255}));  // separator
}

TEST_F(WebMenuTest, MalformedObjectsFallBackToDefaults) {
  auto m = menu();
  testsupport::ConsoleCapture console;
  // None of these holds a usable list of items: no object at all, or "items" as a string or an
  // object. One menu takes them all in turn and must end up empty with its default height each
  // time.
  for (const Value& bad :
       {Value(), Value(u"x"), json(R"({"items": "x"})"), json(R"({"items": {"a": 1}})")}) {
    m->refreshWithCtx(bad, url(kPage));
    EXPECT_TRUE(m->items().empty());
    EXPECT_EQ(m->rowHeight(), 24);
  }
  m->refreshWithCtx(json(R"({"items": [1, null, "t", {"text": 5, "icon": 7, "selected": "x"}],
      "rowHeight": -5, "separatorSize": "thick", "backgroundColor": 12, "selectionStyle": 3,
      "fontName": 4, "fontSize": 99})"),
                    url(kPage));
  // The number, the null and the string stay in the list as items, so the row numbers still match
  // the positions in the page's array.
  EXPECT_EQ(m->items().size(), 4u);
  // A height of -5 is refused in favour of the default and noted on the console.
  EXPECT_EQ(m->rowHeight(), 24);
  EXPECT_TRUE(console.contains("row height"));
  // A number is not accepted as a colour, so the default applies.
  EXPECT_EQ(m->bgColor(), platform::Color::white());
  for (int row = 0; row < 4; ++row) tap(*m, row);  // no crash on rows without text
  // The menu is in the default mode 0, which holds one row, so what remains is the row tapped
  // last.
  EXPECT_EQ(m->selectedIndices(), std::vector<int32_t>{3});

  // Repeats one parsed item 5000 times, far beyond what the menu takes in. It keeps the first 1000
  // and says so on the console, which has been captured since the start of the test.
  platform::Array many(5000, json(R"({"text": "x"})"));
  platform::Dictionary d;
  d.set(Value(u"items"), Value(std::move(many)));
  m->refreshWithCtx(Value(std::move(d)), url(kPage));
  EXPECT_EQ(m->items().size(), ombrix::widgetjson::kMaxEntries);
  EXPECT_TRUE(console.contains("only the first 1000 of 5000"));
}

}  // namespace
}  // namespace widgettest
