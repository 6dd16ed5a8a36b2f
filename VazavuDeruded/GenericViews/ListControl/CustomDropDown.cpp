/*
 * Builds and drives a drop-down whose field is either a text view or a button, with the entries in
 * a table that is in the view tree only while unfolded. A tap on the field or the arrow goes to
 * beginEdit(), which toggles the list; a tap on a row may be refused by the owner, and otherwise
 * repaints the old and new rows, updates the field and folds. viewFrame_ holds the folded frame
 * that folding returns to, and appeared_ tells whether the list is out. selectedIndex_ names the
 * chosen entry, while selectedIndexPath_ remembers which row was painted as chosen.
 */
#include "VazavuDeruded/GenericViews/ListControl/CustomDropDown.h"

#include "VazavuDeruded/Skins/RUVSettings.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace ombrix {

namespace {

using platform::Color;
using platform::ControlEvents;
using platform::ControlState;
using platform::Rect;

}  // namespace

std::shared_ptr<DropdownItem> DropdownItem::initWithText(const platform::String& text,
                                                         const platform::String& value,
                                                         platform::ImagePtr normalImage,
                                                         platform::ImagePtr highlightImage,
                                                         std::optional<Color> color) {
  auto item = std::make_shared<DropdownItem>();
  item->text = text;
  item->value = value;
  item->normalImage = std::move(normalImage);
  item->highlightImage = std::move(highlightImage);
  // Without a colour both stay unset, and markCell() falls back on the control's own colours for
  // text rows.
  item->backgroundColorNormal = color;
  item->backgroundColorHighlight = color;
  return item;
}

std::shared_ptr<CustomDropDown> CustomDropDown::initWithOrigin(platform::Point origin,
                                                               bool arrayButton,
                                                               bool textFieldBased,
                                                               bool imageBased) {
  auto control = std::make_shared<CustomDropDown>();
  CustomDropDown& c = *control;
  c.showArrowButton_ = arrayButton;
  c.textFieldBased_ = textFieldBased;
  c.imageBased_ = imageBased;
  c.font_ = platform::Font::fontWithName(u"Arial", 12);
  // With the default item height of 30 the folded frame is 160 by 30. The content view starts
  // slightly larger and is brought to this frame at once.
  c.viewFrame_ = Rect{origin.x, origin.y, 160, c.itemHeight_};
  c.content_ = std::make_shared<platform::View>(Rect{origin.x, origin.y, 162, c.itemHeight_ + 2});
  c.setView(c.content_);
  c.content_->setFrame(c.viewFrame_);
  c.content_->setBackgroundColor(c.backgroundColor_);
  c.tableViewFrame_ = Rect{1, 21, 160, 130 - c.itemHeight_};

  c.table_ = std::make_shared<platform::TableView>(c.tableViewFrame_);
  c.table_->setBounces(false);
  c.table_->setBackgroundColor(Color::clear());
  c.table_->setSeparatorColor(Color::black());
  // The table gets bare pointers to the control, which is why the destructor has to clear them.
  c.table_->setDataSource(&c);
  c.table_->setDelegate(&c);

  // The callback captures the control by reference, so it is wrapped to run only while the control
  // is alive. The field button and the arrow share it.
  const auto clicked = platform::whileAlive(&c, [&c](platform::Control&) { c.beginEdit(); });
  const Rect fieldFrame{1, 1, arrayButton ? 140.0f : 160.0f, c.itemHeight_};
  if (textFieldBased) {
    c.textView_ = std::make_shared<platform::TextView>(fieldFrame);
    // The text view has no tap target: its taps arrive through textViewShouldBeginEditing().
    c.textView_->setDelegate(&c);
    c.textView_->setScrollEnabled(false);
    c.textView_->setContentOffset({0, 1.5f});
    c.textView_->setFont(c.font_);
    c.content_->addSubview(c.textView_);
  } else {
    c.displayButton_ =
        std::make_shared<platform::Button>(platform::ButtonType::RoundedRect, fieldFrame);
    c.displayButton_->addTarget(&c, clicked, ControlEvents::TouchUpInside);
    c.content_->addSubview(c.displayButton_);
  }
  if (arrayButton) {
    c.but_ = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                Rect{140, 1, kArrowWidth, 33});
    c.image_ = RUVSettings::getApplicationImage(u"pulldownarrow.png");
    c.but_->setContentVerticalAlignment(platform::ControlContentVerticalAlignment::Fill);
    c.but_->setBackgroundImage(c.image_, ControlState::Normal);
    c.but_->setBackgroundColor(Color::clear());
    c.but_->addTarget(&c, clicked, ControlEvents::TouchDown);
    c.content_->addSubview(c.but_);
  }
  return control;
}

CustomDropDown::~CustomDropDown() {
  // The list and the text view may outlive the control inside someone's view tree.
  if (table_) {
    table_->setDataSource(nullptr);
    table_->setDelegate(nullptr);
  }
  if (textView_) textView_->setDelegate(nullptr);
  if (displayButton_) displayButton_->removeTarget(this);
  if (but_) but_->removeTarget(this);
}

// initWithOrigin() makes exactly one of the two views, so the button exists whenever the text view
// does not. A control that was only default-constructed has neither, and this must not be called
// on it.
platform::View& CustomDropDown::field() const {
  if (textView_) return *textView_;
  return *displayButton_;
}

// Resizes the folded control and keeps its origin. The height also becomes the row height, so the
// rows always match the field after this call.
void CustomDropDown::setBounds(platform::Size size) {
  bounds_ = size;
  itemHeight_ = size.height;
  viewFrame_ = Rect{viewFrame_.origin.x, viewFrame_.origin.y, size.width, size.height};
  if (showArrowButton_ && but_) {
    const float a = but_->frame().size.width;
    // The field gives up the arrow's width plus three points for the margins. At a width of 200
    // with a 21-point arrow, the field is 176 wide and ends at 177, and the arrow runs from 178 to
    // 199.
    field().setFrame(Rect{1, 1, size.width - 3 - a, size.height - 2});
    Rect arrow = but_->frame();
    arrow.origin = {size.width - a - 1, 1};
    but_->setFrame(arrow);
    but_->setBackgroundColor(Color::clear());
    but_->setContentMode(platform::ContentMode::ScaleToFill);
  } else {
    field().setFrame(Rect{1, 1, size.width - 2, size.height - 2});
  }
  tableViewFrame_ = Rect{1, size.height - 1, size.width - 2, 130};
  table_->setFrame(tableViewFrame_);
  content_->setFrame(viewFrame_);
}

// Takes the list out of the view tree and shrinks the content view to the folded frame. The table
// keeps its last frame, from which the next unfolding takes its position and width.
void CustomDropDown::fold() {
  appeared_ = false;
  table_->removeFromSuperview();
  content_->setFrame(viewFrame_);
}

// Toggles the list: a call while it is out folds it. A control that is not editable ignores the
// call in both states.
void CustomDropDown::beginEdit() {
  if (!editable_) return;
  if (appeared_) return fold();
  // The owner is told before any frame is read, so changes it makes to the frames in this callback
  // are picked up below.
  if (showingOptionsEvent_ && delegate_.lock()) showingOptionsEvent_(*this);
  // Saved before the table is squeezed to its starting size, because the animation needs the old x
  // and width for the final frame.
  tableViewFrame_ = table_->frame();
  const Rect folded = content_->frame();
  // The list starts directly under the field at the field's own size, so that the animation has
  // something to grow from.
  table_->setFrame(Rect{1, itemHeight_, folded.size.width, folded.size.height});
  // The unfolded view has room for the field and three rows whatever the number of entries. With a
  // row height of 30 it becomes 120 high and the table fills 30 to 120; further entries are
  // reached by scrolling.
  platform::View::animate(kUnfoldSeconds, [&] {
    content_->setFrame(
        Rect{viewFrame_.origin.x, viewFrame_.origin.y, viewFrame_.size.width, 4 * itemHeight_});
    if (table_->frame().size.height != 3 * itemHeight_)
      table_->setFrame(
          Rect{tableViewFrame_.origin.x, itemHeight_, tableViewFrame_.size.width, 3 * itemHeight_});
    content_->addSubview(table_);
    // The unfolded list covers what lies below the field, so the control has to be above its
    // siblings.
    if (platform::View* parent = content_->superview()) parent->bringSubviewToFront(content_.get());
    appeared_ = true;
  });
}

// Unfolds without animation and at full length, unlike beginEdit(): five entries of 30 points give
// a 150-point table in a 180-point view. It neither checks editable_ nor raises the showing event,
// and does nothing if the list is already out.
void CustomDropDown::showOptions() {
  if (appeared_) return;
  const float count = float(items_.size());
  content_->setFrame(Rect{viewFrame_.origin.x, viewFrame_.origin.y, viewFrame_.size.width,
                          itemHeight_ * (count + 1)});
  Rect list = table_->frame();
  if (list.size.height != itemHeight_ * count) {
    list.size.height = itemHeight_ * count;
    table_->setFrame(list);
  }
  content_->addSubview(table_);
  appeared_ = true;
  // The owner fades the options in: they come up transparent.
  content_->setAlpha(0);
}

void CustomDropDown::hideOptions() {
  if (appeared_) fold();
}

// The index is stored even when no entry matches it. A value of -1 therefore leaves no row chosen,
// and an index set before the entries arrive still marks its row once the cells are built. The
// field changes only for a valid index, and the owner is not asked.
void CustomDropDown::setSelectedIndex(int32_t index) {
  selectedIndex_ = index;
  if (items_.empty() || index < 0 || size_t(index) >= items_.size()) return;
  const DropdownItem& item = *items_[size_t(index)];
  if (textView_) {
    textView_->setText(item.text);
  } else if (displayButton_) {
    displayButton_->setTitle(item.text, ControlState::Normal);
    displayButton_->setBackgroundImage(item.highlightImage, ControlState::Normal);
    displayButton_->setBackgroundImage(item.highlightImage, ControlState::Highlighted);
  }
}

// A text view takes the font at once; rows take it when their cells are next built.
void CustomDropDown::setFont(platform::FontPtr font) {
  font_ = std::move(font);
  if (textView_) textView_->setFont(font_);
}

// The field shows the chosen entry, so it takes the highlight colour immediately. Rows pick it up
// when they are next painted after a tap.
void CustomDropDown::setFontColorHighlight(const Color& color) {
  fontColorHighlight_ = color;
  if (textView_) {
    textView_->setTextColor(color);
  } else if (displayButton_) {
    displayButton_->setTitleColor(color, ControlState::Normal);
    displayButton_->setTitleColor(color, ControlState::Highlighted);
  }
}

void CustomDropDown::setBackgroundColorHighlight(const Color& color) {
  backgroundColorHighlight_ = color;
  if (textView_) textView_->setBackgroundColor(Color::black());
}

void CustomDropDown::setBackgroundColor(std::optional<Color> color) {
  backgroundColor_ = color;
  table_->setSeparatorColor(color);
}

// The image is kept even when the control has no arrow button to show it.
void CustomDropDown::setImage(platform::ImagePtr image) {
  image_ = std::move(image);
  if (but_) {
    but_->setBackgroundImage(image_, ControlState::Normal);
    but_->setBackgroundImage(image_, ControlState::Highlighted);
  }
}

// The text view serves only as something to tap: the tap toggles the list, and the false answer
// keeps text editing from starting.
bool CustomDropDown::textViewShouldBeginEditing(platform::TextView&) {
  beginEdit();
  return false;
}

int32_t CustomDropDown::tableViewNumberOfRowsInSection(platform::TableView&, int32_t) {
  return int32_t(items_.size());
}

// Rows are as high as the field, which the height sums in beginEdit() and showOptions() rely on.
float CustomDropDown::tableViewHeightForRowAtIndexPath(platform::TableView&,
                                                       const platform::IndexPath&) {
  return itemHeight_;
}

// Paints a row as chosen or not. An image row shows its image in the content view's first
// subview; a text row takes the control's font colours.
void CustomDropDown::markCell(platform::TableViewCell& cell, const DropdownItem& item, bool chosen,
                              bool afterTap) {
  if (imageBased_) {
    const auto& subviews = cell.contentView().subviews();
    // The image view is the one tableViewCellForRowAtIndexPath() put in. If the first subview is
    // something else, the image is left alone and only the background is painted.
    auto* image =
        subviews.empty() ? nullptr : dynamic_cast<platform::ImageView*>(subviews.front().get());
    if (image) image->setImage(chosen ? item.highlightImage : item.normalImage);
    // A chosen image row takes the control's highlight colour when its cell is built. After a tap,
    // both the old and the new row get the entry's own normal colour, even if that is unset, so
    // there only the image tells them apart.
    if (chosen && !afterTap)
      cell.contentView().setBackgroundColor(backgroundColorHighlight_);
    else
      cell.contentView().setBackgroundColor(
          afterTap
              ? item.backgroundColorNormal
              : std::optional<Color>(item.backgroundColorNormal.value_or(backgroundColorNormal_)));
    return;
  }
  // An entry's own colour wins over the control's. The highlight font colour needs both a chosen
  // row and a tap; a chosen row that is merely being built gets the normal one.
  const Color background = chosen
                               ? item.backgroundColorHighlight.value_or(backgroundColorHighlight_)
                               : item.backgroundColorNormal.value_or(backgroundColorNormal_);
  cell.setBackgroundColor(background);
  cell.contentView().setBackgroundColor(background);
  cell.textLabel().setTextColor(chosen && afterTap ? fontColorHighlight_ : fontColorNormal_);
}

std::shared_ptr<platform::TableViewCell> CustomDropDown::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const platform::IndexPath& indexPath) {
  // A reused cell still carries the looks of the row it served before, so everything that differs
  // between rows is set again below.
  auto cell = table.dequeueReusableCellWithIdentifier(u"Cell");
  if (!cell)
    cell =
        std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, u"Cell");
  cell->setAccessoryType(platform::TableViewCellAccessoryType::None);
  // A row outside the entries, for instance after the list has shrunk, gets a cell without content
  // instead of reading past the end.
  if (indexPath.row < 0 || size_t(indexPath.row) >= items_.size()) return cell;
  const DropdownItem& item = *items_[size_t(indexPath.row)];
  if (imageBased_) {
    // The image view is added once per cell. On reuse markCell() only swaps its image, so views do
    // not pile up.
    if (cell->contentView().subviews().empty())
      cell->contentView().addSubview(std::make_shared<platform::ImageView>(item.normalImage));
  } else {
    cell->textLabel().setText(item.text);
  }
  const bool chosen = indexPath.row == selectedIndex_;
  markCell(*cell, item, chosen, false);
  // Recording the painted row lets a later tap unmark it even if it was chosen through
  // setSelectedIndex().
  if (chosen) selectedIndexPath_ = indexPath;
  cell->textLabel().setFont(font_);
  cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
  return cell;
}

void CustomDropDown::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                      const platform::IndexPath& indexPath) {
  if (indexPath.row < 0 || size_t(indexPath.row) >= items_.size()) return;
  // The owner is asked before anything changes, so a refused tap leaves the choice as it was and
  // the list open. With no callback, or once the delegate is gone, the tap is accepted.
  if (actionPerformed_ && delegate_.lock() && !actionPerformed_(indexPath.row)) return;
  // The entries may have been replaced since the row was painted, so the remembered row is checked
  // against the current count. Unmarking comes before marking, so tapping the chosen row again
  // leaves it marked.
  if (selectedIndexPath_ && size_t(selectedIndexPath_->row) < items_.size()) {
    if (auto previous = table.cellForRowAtIndexPath(*selectedIndexPath_))
      markCell(*previous, *items_[size_t(selectedIndexPath_->row)], false, true);
  }
  selectedIndexPath_ = indexPath;
  selectedIndex_ = indexPath.row;
  const DropdownItem& item = *items_[size_t(indexPath.row)];
  if (auto cell = table.cellForRowAtIndexPath(indexPath)) markCell(*cell, item, true, true);
  if (textView_) {
    textView_->setText(item.text);
  } else if (displayButton_) {
    displayButton_->setTitle(item.text, ControlState::Normal);
    displayButton_->setImage(item.highlightImage, ControlState::Normal);
    displayButton_->setImage(item.highlightImage, ControlState::Highlighted);
  }
  fold();
}

}  // namespace ombrix
