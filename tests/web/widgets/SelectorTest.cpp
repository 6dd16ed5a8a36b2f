// The option list in its two hosts, and the date picker screen.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "platform/foundation/Calendar.h"
#include "platform/ui/NavigationBar.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/web/widgets/WidgetFixture.h"
#include "web/widgets/OMXWebSelectorView.h"

namespace widgettest {
namespace {

using ombrix::OMXWebSelectorDialog;
using ombrix::OMXWebSelectorView;
using platform::IndexPath;
using platform::Rect;
using platform::TableViewCellAccessoryType;
using platform::Value;

constexpr const char* kSelectPage = "http://web.example.invalid/pick/page.html";

// The view gets this object by address, so the test keeps it on its own stack and reads picks
// directly after the taps.
class RecordingSelectorDelegate : public ombrix::OMXWebSelectorViewDelegate {
 public:
  // The index is the row within its section and not a running number over the whole list, so it
  // can't be used alone to find the option again. The option itself comes along for that.
  void webSelectorViewOptionSelectedIndex(OMXWebSelectorView&, const Value& option,
                                          int32_t index) override {
    // The text is converted to UTF-8 so that the recorded pairs compare with plain string
    // literals.
    picks.emplace_back(platform::toUtf8(option[Value(u"text")].string()), index);
  }
  std::vector<std::pair<std::string, int32_t>> picks;
};

class SelectorTest : public WidgetFixture {
 protected:
  // Each call makes a new view on the fixture's cache. Sharing that cache lets a test store a
  // picture beforehand, or inspect and complete the fetches the view queues.
  std::shared_ptr<OMXWebSelectorView> selector() {
    return std::make_shared<OMXWebSelectorView>(Rect(0, 0, 320, 400),
                                                platform::TableViewStyle::Grouped, cache);
  }
  // Going through jsonObject gives the view parsed values, numbers and nulls included, so
  // malformed shapes can be written as plain JSON in the tests.
  static Value json(std::string_view text) {
    return ombrix::OmbrixWidget::jsonObject(platform::fromUtf8(text));
  }
  // Builds the array in code, so a count as large as 5000 needs no long literal. The options are
  // identical because callers look only at how many there are.
  static Value withOptions(size_t count) {
    platform::Array options;
    for (size_t i = 0; i < count; ++i) options.push_back(json(R"({"text": "o"})"));
    platform::Dictionary d;
    d.set(Value(u"title"), Value(u"Pick"));
    d.set(Value(u"options"), Value(std::move(options)));
    return Value(std::move(d));
  }
  static std::string text(platform::TableViewCell& cell) {
    return platform::toUtf8(cell.textLabel().text());
  }
};

// Five entries give three sections: one that exists from the start and one more for each of the
// two separators. The list opens with a separator, so section 0 gets no rows but still carries the
// title of the whole object.
TEST_F(SelectorTest, SeparatorsOpenSectionsWithTitles) {
  auto view = selector();
  view->refreshWithCtx(json(R"({"title": "Colours", "options": [
      {"type": "separator", "title": "Warm"}, {"text": "Red"}, {"text": "Orange"},
      {"type": "separator"}, {"text": "Blue"}]})"),
                       url(kSelectPage));
  // Stops the test here on a wrong count, since the lines below address sections by number.
  ASSERT_EQ(view->numberOfSections(), 3);
  EXPECT_EQ(view->numberOfRowsInSection(0), 0);  // the empty first section keeps the title
  EXPECT_EQ(view->numberOfRowsInSection(1), 2);
  EXPECT_EQ(view->numberOfRowsInSection(2), 1);
  EXPECT_EQ(view->tableViewTitleForHeaderInSection(*view, 0), u"Colours");
  EXPECT_EQ(view->tableViewTitleForHeaderInSection(*view, 1), u"Warm");
  EXPECT_EQ(view->tableViewTitleForHeaderInSection(*view, 2), u"");
  // Section 7 does not exist. Asking for its header must give an empty title and not read past the
  // stored ones.
  EXPECT_EQ(view->tableViewTitleForHeaderInSection(*view, 7), u"");
  EXPECT_EQ(view->title(), u"Colours");

  // Reported rows count within their section.
  RecordingSelectorDelegate delegate;
  view->setSelectorDelegate(&delegate);
  // Blue is the last entry of the list but the first row of section 2, so it is reported as 0.
  // Orange follows Red in section 1 and is reported as 1.
  view->cellForRowAtIndexPath({2, 0})->simulateTap();
  view->cellForRowAtIndexPath({1, 1})->simulateTap();
  EXPECT_EQ(delegate.picks,
            (std::vector<std::pair<std::string, int32_t>>{{"Blue", 0}, {"Orange", 1}}));
  // Nothing at all: still one (empty) section.
  view->refreshWithCtx(json("{}"), url(kSelectPage));
  EXPECT_EQ(view->numberOfSections(), 1);
  EXPECT_EQ(view->numberOfRowsInSection(0), 0);
}

// Where "selected" is present it decides alone: row b has selected 0 and accessory 2, and shows
// nothing. Without it the number is mapped: 1 is the detail button, 2 the disclosure arrow, 3 the
// checkmark, and 9, which has no mapping, gives none. Row g shows that the string "2" is read like
// the number 2.
TEST_F(SelectorTest, AccessoriesFromSelectedOrAccessory) {
  auto view = selector();
  view->refreshWithCtx(json(R"({"options": [
      {"text": "a", "selected": 1}, {"text": "b", "selected": 0, "accessory": 2},
      {"text": "c", "accessory": 1}, {"text": "d", "accessory": 2}, {"text": "e", "accessory": 3},
      {"text": "f", "accessory": 9}, {"text": "g", "accessory": "2"}]})"),
                       url(kSelectPage));
  const TableViewCellAccessoryType want[] = {TableViewCellAccessoryType::Checkmark,
                                             TableViewCellAccessoryType::None,
                                             TableViewCellAccessoryType::DetailDisclosureButton,
                                             TableViewCellAccessoryType::DisclosureIndicator,
                                             TableViewCellAccessoryType::Checkmark,
                                             TableViewCellAccessoryType::None,
                                             TableViewCellAccessoryType::DisclosureIndicator};
  for (int row = 0; row < 7; ++row) {
    // Asks the data source method directly, so the result does not depend on which rows are
    // scrolled into view.
    auto cell = view->tableViewCellForRowAtIndexPath(*view, {0, row});
    EXPECT_EQ(cell->accessoryType(), want[row]) << "row " << row;
    // All rows share one identifier, so a cell may come back from a row with another accessory.
    // The accessory therefore has to be set for every row, also when it is none.
    EXPECT_EQ(cell->reuseIdentifier(), u"Option");
  }
}

// Icons and requests are numbered over the rows of all sections, and a separator takes no number:
// a is 0, b is 1, c is 2 and d is 3. A cell has to turn its section and row into that number, so
// {1, 0} becomes 2 because section 0 holds two rows.
TEST_F(SelectorTest, IconsAcrossSectionsCachedAtOnceOthersLater) {
  // Stored before the refresh, so the view finds this picture in the cache and queues no fetch for
  // it.
  store("http://web.example.invalid/pick/red.png", png(platform::Color::red()));
  auto view = selector();
  view->refreshWithCtx(json(R"({"options": [
      {"text": "a", "icon": "ombrix_cache_file://red.png"}, {"text": "b"},
      {"type": "separator", "title": "More"},
      {"text": "c", "icon": "ombrix_cache_file://blue.png"},
      {"text": "d", "icon": "ombrix_cache_file://green.png"}]})"),
                       url(kSelectPage));
  ASSERT_EQ(view->icons().size(), 4u);
  EXPECT_TRUE(view->icons()[0]);
  // Slot 2 belongs to c, whose picture is not in the cache yet. The slot stays empty until the
  // fetch completes.
  EXPECT_FALSE(view->icons()[2]);
  // Each put at the head as it is met: the later one first.
  EXPECT_EQ(queuedUrls(), (std::vector<std::string>{"http://web.example.invalid/pick/green.png",
                                                    "http://web.example.invalid/pick/blue.png"}));
  EXPECT_TRUE(view->tableViewCellForRowAtIndexPath(*view, {0, 0})->imageView().image());
  EXPECT_FALSE(view->tableViewCellForRowAtIndexPath(*view, {1, 0})->imageView().image());

  complete("http://web.example.invalid/pick/blue.png", png(platform::Color::blue()));
  // No data stands for a failed fetch. Row d must then go on without a picture, while c, completed
  // just before, keeps its own.
  complete("http://web.example.invalid/pick/green.png", std::nullopt);
  // The cells are requested anew after the fetches, so this checks what the view has stored and
  // not what an older cell was showing.
  EXPECT_TRUE(view->tableViewCellForRowAtIndexPath(*view, {1, 0})->imageView().image());
  EXPECT_FALSE(view->tableViewCellForRowAtIndexPath(*view, {1, 1})->imageView().image());
  EXPECT_FALSE(view->requests()[3]);  // the failure only clears the fetch

  // A refresh while icons load lets go of them.
  view->refreshWithCtx(json(R"({"options": [{"icon": "ombrix_cache_file://late.png"}]})"),
                       url(kSelectPage));
  // The test holds the request itself, so its delegate can still be examined once the cache has
  // dropped it.
  auto late = queued("http://web.example.invalid/pick/late.png");
  ASSERT_TRUE(late);
  view->refreshWithCtx(json(R"({"options": []})"), url(kSelectPage));
  // Both halves matter: a request that kept its delegate could report to rows that the refresh has
  // replaced, and one left in the queue would fetch a picture nobody shows.
  EXPECT_FALSE(late->delegate());
  EXPECT_TRUE(cache->queuedRequests().empty());
}

// Three options leave the preferred size at zero, four ask for a height of 300 and five for 360.
// The case of 5000 gets 360 as well, so the height stops growing with the count. The width stays 0
// throughout.
TEST_F(SelectorTest, PopupHeightFollowsTheOptionCount) {
  auto parent = std::make_shared<platform::View>(Rect(0, 0, 320, 460));
  struct Case {
    size_t options;
    platform::Size preferred;
  };
  for (const Case& c :
       {Case{3, {0, 0}}, Case{4, {0, 300}}, Case{5, {0, 360}}, Case{5000, {0, 360}}}) {
    // Each case gets its own dialog, so a size set for one count can't carry over to the next.
    auto dialog = OMXWebSelectorDialog::create<OMXWebSelectorDialog>(cache);
    testsupport::ConsoleCapture console;
    dialog->refreshWithCtx(withOptions(c.options), url(kSelectPage));
    EXPECT_EQ(dialog->preferredContentSize(), c.preferred) << c.options;
    EXPECT_EQ(platform::toUtf8(dialog->title()), "Pick");
    // The list has to fill the content view exactly, whatever height was asked for.
    EXPECT_EQ(dialog->selectorView().frame(), dialog->contentView().bounds());
  }
}

TEST_F(SelectorTest, FullScreenHostReportsTheOption) {
  class Delegate : public ombrix::PWebSelectControllerDelegate {
   public:
    // The whole option is handed over, not just its text or index, so a field of the page's own
    // such as "value" reaches the receiver with its type intact.
    void optionSelected(const Value& option, ombrix::PWebSelectController&) override {
      chosen.push_back(option);
    }
    platform::Array chosen;
  } delegate;
  ombrix::PWebSelectController controller(cache);
  controller.setOptionSelectDelegate(&delegate);
  controller.refreshOptionsWithCtx(json(R"({"options": [{"text": "x", "value": 5}]})"),
                                   url(kSelectPage));
  // view() is called before the selector's frame is checked, and both must come out at the same
  // size.
  EXPECT_EQ(controller.view()->frame(), Rect(0, 0, 320, 368));
  EXPECT_EQ(controller.selectorView().frame(), Rect(0, 0, 320, 368));
  controller.selectorView().reloadData();  // now that it has its frame
  controller.selectorView().cellForRowAtIndexPath({0, 0})->simulateTap();
  // Guards the access to chosen[0] below, and also shows that one tap reports once.
  ASSERT_EQ(delegate.chosen.size(), 1u);
  EXPECT_EQ(delegate.chosen[0][Value(u"value")], Value(5));
}

TEST_F(SelectorTest, MalformedOptionsNeverCrash) {
  auto view = selector();
  // An object under "options" counts as no options, just like a number or a missing key. The title
  // 3 is not turned into text but dropped, so the view's title is empty.
  for (const Value& bad : {Value(), Value(u"x"), json(R"({"options": 5})"),
                           json(R"({"options": {"text": "a"}, "title": 3})")}) {
    view->refreshWithCtx(bad, url(kSelectPage));
    EXPECT_EQ(view->numberOfSections(), 1);
    EXPECT_EQ(view->title(), u"");
  }
  view->refreshWithCtx(json(R"({"options": [7, null, {"type": 3, "text": ["a"], "icon": 4},
      {"type": "separator", "title": {}}]})"),
                       url(kSelectPage));
  // Entries that are not usable options still take up a row: 7, null and the object with type 3
  // make three. The last entry is a true separator and opens a section, though its title is an
  // object.
  EXPECT_EQ(view->numberOfRowsInSection(0), 3);
  // Only separators add to this list, so the single entry is the empty title of the one separator.
  // The first section takes its title from elsewhere.
  EXPECT_EQ(view->groupTitles(), std::vector<platform::String>{u""});
  // There is nothing to compare here: building cells from a number, a null and an object with
  // wrongly typed fields is itself the check.
  for (int row = 0; row < 3; ++row) view->tableViewCellForRowAtIndexPath(*view, {0, row});
  view->tableViewCellForRowAtIndexPath(*view, {5, 9});  // a row that does not exist
}

TEST_F(SelectorTest, RendersRowsOnTheirPattern) {
  auto view = selector();
  // Low enough for the table to be drawn whole, yet high enough to leave bare background under the
  // second row for the last sample.
  view->setFrame(Rect(0, 0, 320, 160));
  view->refreshWithCtx(json(R"({"title": "Pick", "options": [{"text": "One", "selected": 1},
      {"text": "Two"}]})"),
                       url(kSelectPage));
  auto image = testsupport::renderView(*view);
  testsupport::saveRenderForInspection(*view, "selector");
  ASSERT_TRUE(image);
  // Taken from the table and not written out, so the sample point follows the header and row
  // heights. At x 200 it lies to the right of the short text.
  const Rect row = view->rectForRowAtIndexPath({0, 1});
  // The row pattern's upper band, away from the text.
  EXPECT_TRUE(
      testsupport::pixelIs(*image, 200, static_cast<int>(row.origin.y) + 4, {70, 40, 100, 255}));
  // The table's own background below the rows.
  EXPECT_TRUE(testsupport::pixelIs(*image, 160, 155, {236, 223, 255, 255}));
}

class DatePickerScreenTest : public WidgetFixture {
 protected:
  // The default time zone is shared by the whole process. A fixed zone one hour ahead of UTC makes
  // the results independent of the machine, and shows up mistakes between UTC and local days:
  // midnight on 1 March is still 28 February, 23:00, in UTC.
  DatePickerScreenTest() {
    platform::TimeZone::setDefaultTimeZone(platform::TimeZone::fixed(3600));
  }
  // Clears the override, so tests that run later don't inherit this zone.
  ~DatePickerScreenTest() override { platform::TimeZone::setDefaultTimeZone(std::nullopt); }
};

TEST_F(DatePickerScreenTest, SaveReportsTheComponentsAndTheFormattedDay) {
  class Delegate : public ombrix::PWebDatePickerControllerDelegate {
   public:
    // Reads the controller during the callback, so the record shows the day that is in force at
    // the moment of saving.
    void dateSelected(ombrix::PWebDatePickerController& controller) override {
      saved.emplace_back(controller.dateComponents(),
                         platform::toUtf8(controller.formattedDateString()));
    }
    std::vector<std::pair<platform::DateComponents, std::string>> saved;
  } delegate;
  // Months count from 1, so 12 is December.
  ombrix::PWebDatePickerController controller(2026, 12, 5);
  controller.setDatePickerDelegate(&delegate);
  controller.setTitle(u"Birthday");
  EXPECT_EQ(platform::toUtf8(controller.formattedDateString()), "Dec 5, 2026");
  // Called for its effect: the table and the picker are examined only after the controller has
  // been asked for its view.
  controller.view();
  // The table and the picker are stacked without a gap: 60 + 92 = 152 is where the picker starts,
  // and 152 + 216 = 368 is where it ends.
  EXPECT_EQ(controller.tableView()->frame(), Rect(0, 60, 320, 92));
  EXPECT_EQ(controller.datePicker()->frame(), Rect(0, 152, 320, 216));
  EXPECT_EQ(controller.datePicker()->datePickerMode(), platform::DatePickerMode::Date);
  EXPECT_EQ(controller.tableViewTitleForHeaderInSection(*controller.tableView(), 0), u"Birthday");
  controller.tableView()->reloadData();  // as its first display would
  auto cell = controller.tableView()->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell);
  EXPECT_EQ(platform::toUtf8(cell->textLabel().text()), "Dec 5, 2026");
  // The row only displays the day, so the table is told not to select it.
  EXPECT_FALSE(controller.tableViewWillSelectRowAtIndexPath(*controller.tableView(), {0, 0}));

  // The user turns to 1 March 2027 (a time late in the day: the local day counts).
  const double march = *platform::Calendar::current().dateFromComponents({2027, 3, 1}) + 23 * 3600;
  // The value is local midnight plus 82800 seconds, which is 23:00 on the same day. It must come
  // out as 1 March, neither rounded up to the 2nd nor kept as a time.
  controller.datePicker()->pickDate(march);
  EXPECT_EQ(
      platform::toUtf8(controller.tableView()->cellForRowAtIndexPath({0, 0})->textLabel().text()),
      "Mar 1, 2027");
  ASSERT_TRUE(controller.navigationItem().rightBarButtonItem());
  // Fires the bar button directly, without any navigation bar on screen. This is the step that
  // calls the delegate; picking the day alone has only changed the row.
  controller.navigationItem().rightBarButtonItem()->sendAction();
  ASSERT_EQ(delegate.saved.size(), 1u);
  EXPECT_EQ(delegate.saved[0].first, (platform::DateComponents{2027, 3, 1}));
  EXPECT_EQ(delegate.saved[0].second, "Mar 1, 2027");
}

TEST_F(DatePickerScreenTest, RendersTheDayAndThePicker) {
  ombrix::PWebDatePickerController controller(2026, 12, 5);
  auto root = controller.view();
  auto image = testsupport::renderView(*root);
  testsupport::saveRenderForInspection(*root, "date_picker");
  ASSERT_TRUE(image);
  // The table starts at y 60, so y 30 shows the screen's own background. The picker starts at 152,
  // so y 160 in the next check is just inside its top edge.
  EXPECT_TRUE(testsupport::pixelIs(*image, 160, 30, {236, 223, 255, 255}));   // above the table
  EXPECT_TRUE(testsupport::pixelIs(*image, 300, 160, {255, 255, 255, 255}));  // picker's face
}

}  // namespace
}  // namespace widgettest
