// The country picker: the rows in order, choosing, searching by the search button only,
// clearing, and Cancel that first only hides the keyboard.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/support/ViewRender.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/CountryCodeController.h"

namespace {

using ombrix::CountryCodeController;
using platform::IndexPath;
using platform::String;

// Both parts are optional because cancelling is reported through the same call, with neither set.
struct Choice {
  std::optional<String> country, code;
};

struct ChoiceRecorder : ombrix::CountryCodeControllerDelegate {
  std::vector<Choice> choices;
  void didSelectCountry(const std::optional<String>& country, const std::optional<String>& code,
                        CountryCodeController&) override {
    choices.push_back(Choice{country, code});
  }
};

class CountryCodeControllerTest : public uikittest::WidgetTest {
 protected:
  void SetUp() override {
    window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    picker = std::make_shared<CountryCodeController>();
    picker->setCountryCodeDelegate(&recorder);
    window->addSubview(picker->view());
  }
  // Members are destroyed in reverse order, the recorder before the picker, so the picker is first
  // made to let go of its address.
  void TearDown() override { picker->setCountryCodeDelegate(nullptr); }

  int32_t rows() { return picker->tableView()->numberOfRowsInSection(0); }
  // Asks the picker for the cell directly instead of looking at the screen, so rows far below the
  // visible part can be read as well.
  String rowText(int32_t row) {
    auto cell = picker->tableViewCellForRowAtIndexPath(*picker->tableView(), IndexPath{0, row});
    return cell->textLabel().text();
  }
  // Goes the way a user does: focus, text, return key. The field is emptied first so that the
  // search is for `text` alone, whatever an earlier one left there.
  void search(const String& text) {
    auto& field = picker->searchBar()->textField();
    field.becomeFirstResponder();
    field.setText({});
    field.insertText(text);
    field.returnKey();
  }

  std::shared_ptr<platform::Window> window;
  std::shared_ptr<CountryCodeController> picker;
  ChoiceRecorder recorder;
};

TEST_F(CountryCodeControllerTest, RowsComeInTheTablesOrderAndChoosingReportsNameAndCode) {
  const auto& table = CountryCodeController::countryTable();
  // An assertion that ends the test, since the rows up to 203 are read below.
  ASSERT_EQ(table.size(), 204u);
  EXPECT_EQ(rows(), 204);
  EXPECT_EQ(rowText(0), u"United States of America (1)");
  EXPECT_EQ(rowText(1), u"United Kingdom (44)");
  EXPECT_EQ(rowText(203), u"Zimbabwe (263)");
  for (size_t i = 1; i < table.size(); ++i) {
    // With Guatemala at i - 1, the next two entries are checked, which pins the table's own order
    // at this place.
    if (String(table[i - 1].name) == u"Guatemala") {
      EXPECT_EQ(String(table[i].name), u"Guinea-Bissau");
      EXPECT_EQ(String(table[i].code), u"245");
      EXPECT_EQ(String(table[i + 1].name), u"Guyana");
    }
  }
  EXPECT_EQ(picker->tableViewTitleForHeaderInSection(*picker->tableView(), 0),
            u"International country code");
  // Canada shares the code 1 with the United States, so the name is what shows that the right row
  // was reported.
  picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), IndexPath{0, 2});
  ASSERT_EQ(recorder.choices.size(), 1u);
  EXPECT_EQ(recorder.choices[0].country, u"Canada");
  EXPECT_EQ(recorder.choices[0].code, u"1");

  // The bar ends at x = 250 and the cancel control runs from 251 to 319 in a window 320 wide. The
  // pixel tested below, (260, 28), lies inside that control.
  EXPECT_EQ(picker->searchBar()->frame(), platform::Rect(0, 2, 250, 35));
  EXPECT_EQ(picker->cancelControl()->frame(), platform::Rect(251, 2, 68, 31));
  EXPECT_EQ(picker->tableView()->frame(), platform::Rect(0, 35, 320, 440));
  testsupport::saveRenderForInspection(*window, "country_picker");
  auto image = testsupport::renderView(*window);
  EXPECT_TRUE(testsupport::pixelIs(*image, 260, 28, {120, 73, 205, 255}, 3));
}

TEST_F(CountryCodeControllerTest, SearchRunsOnTheSearchButtonIgnoringCase) {
  auto& field = picker->searchBar()->textField();
  field.becomeFirstResponder();
  field.insertText(u"UNITED");
  EXPECT_EQ(rows(), 204);  // typing alone does not search
  field.returnKey();
  EXPECT_FALSE(platform::Keyboard::isVisible());
  // The upper-case text finds the three names with "United" in them, still in the table's order;
  // the fatal check guards the row reads that follow.
  ASSERT_EQ(rows(), 3);
  EXPECT_EQ(rowText(0), u"United States of America (1)");
  EXPECT_EQ(rowText(1), u"United Kingdom (44)");
  EXPECT_EQ(rowText(2), u"United Arab Emirates (971)");
  // Row 2 of the whole list is Canada, with code 1. Getting 971 shows that a choice is looked up
  // in the rows found and not in the full table.
  picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), IndexPath{0, 2});
  EXPECT_EQ(recorder.choices.at(0).code, u"971");

  search(u"zzz");
  EXPECT_EQ(rows(), 0);
  // No match is still a search: the list stays empty instead of falling back to all 204 rows.
  EXPECT_TRUE(picker->isSearch());
  field.clear();  // empty text brings the whole list back at once
  EXPECT_FALSE(picker->isSearch());
  EXPECT_EQ(rows(), 204);
}

TEST_F(CountryCodeControllerTest, CancelWithTheKeyboardUpOnlyHidesIt) {
  picker->searchBar()->textField().becomeFirstResponder();
  ASSERT_TRUE(platform::Keyboard::isVisible());
  // (280, 15) is inside the cancel control, which covers x 251 to 319 and y 2 to 33.
  window->tap(platform::Point{280, 15});
  EXPECT_FALSE(platform::Keyboard::isVisible());
  EXPECT_TRUE(recorder.choices.empty());
  // The control keeps no segment selected after the first tap, and a second tap at the same point
  // is then taken as a real cancel.
  EXPECT_EQ(picker->cancelControl()->selectedSegmentIndex(),
            platform::SegmentedControl::kNoSegment);
  window->tap(platform::Point{280, 15});
  // Exactly one report from two taps, with neither country nor code.
  ASSERT_EQ(recorder.choices.size(), 1u);
  EXPECT_FALSE(recorder.choices[0].country);
  EXPECT_FALSE(recorder.choices[0].code);
}

}  // namespace
