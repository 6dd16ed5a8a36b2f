// The SDK's list controls: the combo box (silent and user choices, removals, the list's
// height), its scroll bar (arrows, stepping to an offset, dragging the slider) and the
// drop-down list (layout, unfolding, the delegate's veto, choices by index).
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "VazavuDeruded/GenericViews/ListControl/CustomDropDown.h"
#include "VazavuDeruded/GenericViews/UIComboBox/UIComboBox.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "tests/VazavuDeruded/HighScoreFixture.h"
#include "tests/support/ViewRender.h"

namespace ombrix {
namespace {

using platform::Rect;
using platform::String;

class ListControlsTest : public highscoretest::HighScoreTest {
 protected:
  static UIComboBoxImages comboImages() {
    return {RUVSettings::getApplicationImage(u"ui_combobox_pulldownmenu.png"),
            RUVSettings::getApplicationImage(u"ui_combobox_item.png"),
            RUVSettings::getApplicationImage(u"ui_combobox_selecteditem.png")};
  }
  static UIScrollBarImages barImages() {
    return {RUVSettings::getApplicationImage(u"ui_scrollbar_top.png"),
            RUVSettings::getApplicationImage(u"ui_scrollbar_bottom.png"),
            RUVSettings::getApplicationImage(u"ui_scrollbar_middleslider.png"),
            RUVSettings::getApplicationImage(u"ui_scrollbar_bar.png")};
  }
  // A combo box 120 x 30 with the entries (value = caption) and a recorded action.
  std::shared_ptr<UIComboBox> combo(std::initializer_list<const char16_t*> captions) {
    auto box = UIComboBox::initWithFrame(Rect{10, 10, 120, 30}, comboImages(), barImages());
    box->addTarget(target, [this](UIComboBoxItem& item) { picked.push_back(item.getCaption()); });
    for (const char16_t* caption : captions) box->addItem(caption, caption);
    window->addSubview(box);
    return box;
  }
  static String title(const UIComboBox& box) { return box.comboButton()->title(); }

  std::shared_ptr<int> target = std::make_shared<int>(0);
  std::vector<String> picked;
};

TEST_F(ListControlsTest, ComboChoicesAreSilentExceptTheUsersTap) {
  auto box = combo({u"a", u"b", u"c", u"b"});
  EXPECT_EQ(title(*box), u" a");  // the first entry, chosen silently
  EXPECT_EQ(box->getSelectedItem()->getCaption(), u"a");
  EXPECT_TRUE(picked.empty());
  EXPECT_EQ(box->items()[1]->title(), u" b");
  EXPECT_EQ(box->items()[1]->frame(), (Rect{1, 32, 118, 30}));  // n x (r + 1) + 1

  // A tap opens, a tap on an entry sends one action and closes.
  box->comboButton()->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_TRUE(box->isExpanded());
  EXPECT_EQ(box->frame().size.height, 30 + box->maxHeight());
  box->items()[2]->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_EQ(picked, std::vector<String>{u"c"});
  EXPECT_FALSE(box->isExpanded());
  EXPECT_TRUE(box->items()[2]->isSelected());
  EXPECT_FALSE(box->items()[0]->isSelected());

  // In code: silent; duplicates take the first; no match or a bad index changes nothing.
  box->setSelectedItemByValue(u"b");
  EXPECT_EQ(box->getSelectedItem(), box->items()[1]);
  box->setSelectedIndex(3);
  EXPECT_EQ(box->getSelectedItem(), box->items()[3]);
  box->setSelectedItemByCaption(u"b");
  EXPECT_EQ(box->getSelectedItem(), box->items()[1]);
  for (int32_t bad : {4, -1}) box->setSelectedIndex(bad);
  box->setSelectedItemByCaption(u"zz");
  EXPECT_EQ(box->getSelectedItem(), box->items()[1]);
  EXPECT_EQ(picked.size(), 1u);

  // The target gone: taps still choose, no action.
  target.reset();
  box->items()[0]->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_EQ(box->getSelectedItem(), box->items()[0]);
  EXPECT_EQ(picked.size(), 1u);
}

TEST_F(ListControlsTest, ComboRemovalsChooseTheNextOrTheLastAndEmptyTheTitle) {
  auto box = combo({u"a", u"b", u"c"});
  EXPECT_FALSE(box->removeItemAtIndex(3));
  EXPECT_FALSE(box->removeItemAtIndex(-1));
  EXPECT_FALSE(box->removeItemByValue(u"zz"));
  box->setSelectedIndex(1);
  EXPECT_TRUE(box->removeItemByCaption(u"b"));  // the chosen one: the next takes its place
  EXPECT_EQ(box->getSelectedItem()->getCaption(), u"c");
  EXPECT_EQ(box->items()[1]->frame().origin.y, 32);  // moved up into the gap
  EXPECT_TRUE(box->removeItemAtIndex(1));            // the chosen last one: the new last
  EXPECT_EQ(box->getSelectedItem()->getCaption(), u"a");
  EXPECT_TRUE(box->removeItemByValue(u"a"));
  EXPECT_EQ(box->getSelectedItem(), nullptr);
  EXPECT_EQ(title(*box), u"");
  EXPECT_TRUE(box->scrollView()->isHidden());
  EXPECT_TRUE(picked.empty());
}

TEST_F(ListControlsTest, ComboListIsAsTallAsItsRowsOrCapped) {
  struct Case {
    int entries;
    float height;
  };
  // maxHeight = 3 x 30 + 3 = 93; fits below 98.
  for (const Case& c : {Case{1, 32}, Case{3, 94}, Case{4, 93 + 15}, Case{9, 93 + 15}}) {
    auto box = combo({});
    for (int i = 0; i < c.entries; ++i) box->addItem(u"v", u"c");
    EXPECT_EQ(box->scrollView()->frame().size.height, c.height) << c.entries;
    EXPECT_EQ(box->scrollView()->contentSize().height, float(c.entries) * 31 + 1);
    EXPECT_TRUE(box->scrollBar()->isHidden());
  }
}

TEST_F(ListControlsTest, ScrollBarArrowsStepsAndDrags) {
  auto list = std::make_shared<platform::ScrollView>(Rect{0, 0, 100, 100});
  list->setContentSize({100, 300});  // range 200
  window->addSubview(list);
  const UIScrollBarImages images = barImages();
  auto bar = UIScrollBar::initWithFrame(Rect{100, 0, 10, 100}, list, &images);
  window->addSubview(bar);
  EXPECT_EQ(list->delegate(), bar.get());
  EXPECT_EQ(bar->availableHeight(), 100 - 10 - 10 - 20);

  // A held arrow repeats every 5 ms until released; at the top nothing moves.
  auto down = window->touchDown({105, 95});
  EXPECT_EQ(list->contentOffset().y, 1);
  advance(0.005);
  advance(0.005);
  EXPECT_EQ(list->contentOffset().y, 3);
  window->touchUp(down, {105, 95});
  advance(0.005);  // the step already scheduled, then no more
  advance(0.05);
  EXPECT_EQ(list->contentOffset().y, 4);
  EXPECT_FLOAT_EQ(bar->sliderImageView()->frame().origin.y, 4.0f / (200.0f / 60) + 10);
  list->setContentOffset({0, 1});
  bar->moveUp(*bar->topImageView());  // at most scrollValue from 0: no step
  EXPECT_EQ(list->contentOffset().y, 1);

  // Stepping to an offset ends, also from a fractional start.
  list->setContentOffset({0, 0.5f});
  bar->setContentOffset(4.7f);
  for (int i = 0; i < 10; ++i) advance(0.001);
  EXPECT_EQ(list->contentOffset().y, 4);
  advance(1);
  EXPECT_EQ(list->contentOffset().y, 4);

  // A drag begun on the track scrolls nothing; one on the slider does.
  auto track = window->touchDown({105, 80});
  window->touchMove(track, {105, 60});
  window->touchUp(track, {105, 60});
  EXPECT_EQ(list->contentOffset().y, 4);
  const float sliderTop = bar->sliderImageView()->frame().origin.y;
  auto drag = window->touchDown({105, sliderTop + 1});
  window->touchMove(drag, {105, 60});
  window->touchUp(drag, {105, 60});
  EXPECT_GT(list->contentOffset().y, 100);

  // Nothing to scroll: the slider rests at the top.
  list->setContentSize({100, 100});
  bar->scrollViewDidScroll(*list);
  EXPECT_EQ(bar->sliderImageView()->frame().origin.y, 10);
  bar->removeFromSuperview();
  bar.reset();
  EXPECT_EQ(list->delegate(), nullptr);
}

std::vector<std::shared_ptr<DropdownItem>> dropdownEntries(int count) {
  std::vector<std::shared_ptr<DropdownItem>> items;
  for (int i = 0; i < count; ++i)
    items.push_back(DropdownItem::initWithText(platform::fromUtf8("entry " + std::to_string(i)),
                                               platform::fromUtf8(std::to_string(i)), nullptr,
                                               nullptr, std::nullopt));
  return items;
}

TEST_F(ListControlsTest, DropDownLaysOutAndUnfolds) {
  auto plain = CustomDropDown::initWithOrigin({10, 20}, false, true, false);
  window->addSubview(plain->view());
  EXPECT_EQ(plain->view()->frame(), (Rect{10, 20, 160, 30}));
  EXPECT_EQ(plain->textView()->frame(), (Rect{1, 1, 160, 30}));
  plain->setItems(dropdownEntries(5));
  plain->beginEdit();
  EXPECT_TRUE(plain->appeared());
  EXPECT_EQ(plain->view()->frame(), (Rect{10, 20, 160, 120}));
  EXPECT_EQ(plain->tableViewInternal()->frame(), (Rect{1, 30, 160, 90}));
  plain->beginEdit();  // folds at once
  EXPECT_FALSE(plain->appeared());
  EXPECT_EQ(plain->view()->frame(), (Rect{10, 20, 160, 30}));

  auto arrow = CustomDropDown::initWithOrigin({0, 0}, true, false, false);
  arrow->setBounds({200, 40});
  EXPECT_EQ(arrow->displayButton()->frame(), (Rect{1, 1, 176, 38}));
  EXPECT_EQ(arrow->arrowButton()->frame(), (Rect{178, 1, 21, 33}));
  EXPECT_EQ(arrow->tableViewFrame(), (Rect{1, 39, 198, 130}));
  EXPECT_TRUE(arrow->arrowButton()->backgroundImage());
  arrow->arrowButton()->sendActionsForControlEvents(platform::ControlEvents::TouchDown);
  EXPECT_EQ(arrow->view()->frame().size.height, 160);
  EXPECT_EQ(arrow->tableViewInternal()->frame(), (Rect{1, 40, 198, 120}));

  auto options = CustomDropDown::initWithOrigin({0, 0}, false, true, false);
  options->setItems(dropdownEntries(5));
  options->showOptions();
  EXPECT_EQ(options->view()->frame().size.height, 180);
  EXPECT_EQ(options->tableViewInternal()->frame().size.height, 150);
  EXPECT_EQ(options->view()->alpha(), 0);
  options->hideOptions();
  EXPECT_FALSE(options->appeared());

  arrow->setEditable(false);
  arrow->beginEdit();  // folds? no: taps are ignored
  EXPECT_TRUE(arrow->appeared());
}

TEST_F(ListControlsTest, DropDownChoicesAndTheDelegatesVeto) {
  auto control = CustomDropDown::initWithOrigin({10, 20}, false, true, false);
  window->addSubview(control->view());
  control->setItems(dropdownEntries(5));
  auto delegate = std::make_shared<int>(0);
  bool accept = false;
  std::vector<int32_t> asked;
  int shown = 0;
  control->setDelegate(delegate);
  control->setActionPerformed([&](int32_t index) {
    asked.push_back(index);
    return accept;
  });
  control->setShowingOptionsEvent([&](CustomDropDown&) { ++shown; });

  for (int32_t index : {-1, 5}) {
    control->setSelectedIndex(index);
    EXPECT_EQ(control->selectedIndex(), index);
    EXPECT_EQ(control->textView()->text(), u"");
  }
  control->beginEdit();
  EXPECT_EQ(shown, 1);
  control->tableViewInternal()->layoutIfNeeded();
  auto& table = *control->tableViewInternal();
  control->tableViewDidSelectRowAtIndexPath(table, {0, 2});  // refused: stays open
  EXPECT_TRUE(control->appeared());
  EXPECT_EQ(control->selectedIndex(), 5);
  accept = true;
  control->tableViewDidSelectRowAtIndexPath(table, {0, 2});
  EXPECT_EQ(asked, (std::vector<int32_t>{2, 2}));
  EXPECT_FALSE(control->appeared());
  EXPECT_EQ(control->selectedIndex(), 2);
  EXPECT_EQ(control->textView()->text(), u"entry 2");
  control->setSelectedIndex(3);
  EXPECT_EQ(control->textView()->text(), u"entry 3");

  // A chosen text row without colours of its own takes the control's highlight colour.
  control->setBackgroundColorHighlight(platform::Color::red());
  auto cell = control->tableViewCellForRowAtIndexPath(table, {0, 3});
  EXPECT_EQ(cell->contentView().backgroundColor(), platform::Color::red());
  EXPECT_EQ(cell->textLabel().text(), u"entry 3");
}

}  // namespace
}  // namespace ombrix
