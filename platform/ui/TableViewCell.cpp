/*
 * Builds a table row's cell from a content view holding an image and one or two labels, lays them
 * out by cell style, and paints the selection fill and the accessory mark. Most setters only store
 * state and ask for a new layout, a redraw or both; layoutSubviews and drawRect then work from
 * that state. The two share one precedence: editing suppresses the accessory, and an accessory
 * view replaces the drawn mark. The editing control is a small view of its own, made when a layout
 * first needs it.
 */
#include "platform/ui/TableViewCell.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace platform {

namespace {

// An editing row's control at its left: a red disc with a bar (delete) or a green one with a
// cross (insert). Above the cell's background view, left of its content.
class TableViewCellEditingControl : public View {
 public:
  // Without a background colour, the corners outside the disc let the cell show through.
  TableViewCellEditingControl() : View(Rect(0, 0, kSide, kSide)) {
    setBackgroundColor(std::nullopt);
    setUserInteractionEnabled(false);
  }
  const char* className() const override { return "TableViewCellEditingControl"; }
  void setStyle(TableViewCellEditingStyle style) {
    style_ = style;
    setNeedsDisplay();
  }
  void drawRect(GraphicsContext& c, const Rect&) override {
    // Every style but Delete is drawn as insert, None included; the cell's layout hides the
    // control for None.
    const bool del = style_ == TableViewCellEditingStyle::Delete;
    const float mid = kSide / 2;
    c.setFillColor(del ? Color::rgb(0.85f, 0.15f, 0.15f) : Color::rgb(0.2f, 0.7f, 0.25f));
    c.fillEllipseInRect(Rect(0, 0, kSide, kSide));
    c.setFillColor(Color::white());
    // With a side of 23 the middle is 11.5, so the bar runs from 4.5 to 18.5 across and from 10 to
    // 13 down. Insert adds the same bar turned upright, which makes the cross.
    c.fillRect(Rect(mid - 7, mid - 1.5f, 14, 3));
    if (!del) c.fillRect(Rect(mid - 1.5f, mid - 7, 3, 14));
  }
  static constexpr float kSide = 23;

 private:
  TableViewCellEditingStyle style_ = TableViewCellEditingStyle::Delete;
};

}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, String reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  setBackgroundColor(Color::white());
  contentView_ = std::make_shared<View>(bounds());
  contentView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  addSubview(contentView_);
  imageView_ = std::make_shared<ImageView>();
  contentView_->addSubview(imageView_);
  textLabel_ = std::make_shared<Label>();
  textLabel_->setBackgroundColor(std::nullopt);
  textLabel_->setHighlightedTextColor(Color::white());
  textLabel_->setFont(Font::boldSystemFont(style == TableViewCellStyle::Default ? 20 : 17));
  contentView_->addSubview(textLabel_);
  // The detail label stays null for the Default style. setSelected checks for that, while
  // layoutSubviews goes by the style and uses the label unchecked in the other cases.
  if (style != TableViewCellStyle::Default) {
    detailTextLabel_ = std::make_shared<Label>();
    detailTextLabel_->setBackgroundColor(std::nullopt);
    detailTextLabel_->setHighlightedTextColor(Color::white());
    detailTextLabel_->setFont(Font::systemFont(style == TableViewCellStyle::Subtitle ? 14 : 17));
    detailTextLabel_->setTextColor(
        style == TableViewCellStyle::Value1 ? Color::rgb(0.22f, 0.33f, 0.53f) : Color::greyColor());
    if (style == TableViewCellStyle::Value1)
      detailTextLabel_->setTextAlignment(TextAlignment::Right);
    contentView_->addSubview(detailTextLabel_);
  }
  // Has to follow the common setup, since it replaces the 17 point bold font given to the text
  // label above.
  if (style == TableViewCellStyle::Value2) {
    textLabel_->setFont(Font::boldSystemFont(12));
    textLabel_->setTextColor(Color::rgb(0.32f, 0.4f, 0.57f));
    textLabel_->setTextAlignment(TextAlignment::Right);
  }
}

// Clears the two flags and nothing else: text, image, accessory and editing state carry over to
// the cell's next row unless they are set again.
void TableViewCell::prepareForReuse() {
  setSelected(false);
  setHighlighted(false);
}

// Needs both passes: layout reserves the mark's width beside the content, and drawRect paints the
// mark.
void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
  accessoryType_ = type;
  setNeedsLayout();
  setNeedsDisplay();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
  // The superview check leaves the old view alone if it has since been moved into another parent.
  // Null just removes the old view.
  if (accessoryView_ && accessoryView_->superview() == this) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  if (accessoryView_) addSubview(accessoryView_);
  setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_ && backgroundView_->superview() == this)
    backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // Index 0 puts it beneath everything, and moves an existing selected background up to 1, so the
  // two stack correctly whichever is set first.
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
  if (selectedBackgroundView_ && selectedBackgroundView_->superview() == this)
    selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(view);
  if (selectedBackgroundView_) {
    insertSubview(selectedBackgroundView_, backgroundView_ ? 1 : 0);
    // A view set while the cell is already selected or highlighted must show at once, without
    // waiting for the next state change.
    selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
  }
  setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, bool animated) {
  (void)animated;
  selected_ = selected;
  // The labels light up only under a selection style other than None, whereas the selected
  // background view follows the two flags alone.
  const bool lit =
      (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
  if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
  textLabel_->setHighlighted(lit);
  if (detailTextLabel_) detailTextLabel_->setHighlighted(lit);
  setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool highlighted, bool animated) {
  (void)animated;
  highlighted_ = highlighted;
  // Passing the current selection again recomputes the shared appearance from both flags. A
  // selected cell whose highlight ends therefore stays lit.
  setSelected(selected_);
}

void TableViewCell::setEditing(bool editing, bool animated) {
  (void)animated;
  if (editing_ == editing) return;
  editing_ = editing;
  setNeedsLayout();
  setNeedsDisplay();
}

void TableViewCell::setEditingStyle(TableViewCellEditingStyle style) {
  editingStyle_ = style;
  setNeedsLayout();
  setNeedsDisplay();
}

void TableViewCell::setShouldIndentWhileEditing(bool indent) {
  indentWhileEditing_ = indent;
  setNeedsLayout();
}

void TableViewCell::layoutSubviews() {
  const Rect b = bounds();
  float accessory = 0;
  // An editing row has no accessory.
  if (accessoryView_) accessoryView_->setHidden(editing_);
  const float indent = editing_ && indentWhileEditing_ ? kEditingIndent : 0;
  if (editing_) {
    // Neither the view nor the type takes room.
  } else if (accessoryView_) {
    const Size s = accessoryView_->bounds().size;
    accessory = s.width + 10;
    // Right-aligned with a margin of 10. In a 320 by 44 cell, a 20 by 20 view lands at x 290, y
    // 12, and 30 points are taken from the content.
    accessoryView_->setFrame(Rect(b.size.width - s.width - 10,
                                  std::floor((b.size.height - s.height) / 2), s.width, s.height));
  } else if (accessoryType_ != TableViewCellAccessoryType::None) {
    accessory = kAccessoryWidth + 10;
  }
  if (backgroundView_) backgroundView_->setFrame(b);
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
  const bool control = editing_ && editingStyle_ != TableViewCellEditingStyle::None;
  // Made once and then kept; later layouts hide or show the same control.
  if (control && !editingControl_) {
    editingControl_ = std::make_shared<TableViewCellEditingControl>();
    addSubview(editingControl_);
  }
  if (editingControl_) {
    // The cast relies on editingControl_ holding the type created just above.
    auto& mark = static_cast<TableViewCellEditingControl&>(*editingControl_);
    mark.setHidden(!control);
    mark.setStyle(editingStyle_);
    const float side = TableViewCellEditingControl::kSide;
    mark.setFrame(Rect(8, std::floor((b.size.height - side) / 2), side, side));
  }
  // Must come before the content's bounds are read below, as the labels are measured against them.
  // The clamp keeps a very narrow cell from getting a negative width.
  contentView_->setFrame(
      Rect(indent, 0, std::max(0.0f, b.size.width - accessory - indent), b.size.height));
  const Rect c = contentView_->bounds();
  float x = 10;
  if (const auto& image = imageView_->image()) {
    const Size s = image->size();
    imageView_->setFrame(Rect(x, std::floor((c.size.height - s.height) / 2), s.width, s.height));
    // A 30 wide image moves the labels' start from 10 to 50; in content 320 wide, that leaves them
    // 260 instead of 300.
    x += s.width + 10;
  } else {
    imageView_->setFrame(Rect());
  }
  const float w = std::max(0.0f, c.size.width - x - 10);
  switch (style_) {
    case TableViewCellStyle::Default:
      textLabel_->setFrame(Rect(x, 0, w, c.size.height));
      break;
    case TableViewCellStyle::Subtitle:
      // At a height of 44 the split falls at 24: the title takes 2 to 24, the detail 24 to 41.8.
      textLabel_->setFrame(Rect(x, 2, w, std::floor(c.size.height * 0.55f) - 2));
      detailTextLabel_->setFrame(
          Rect(x, std::floor(c.size.height * 0.55f), w, c.size.height * 0.45f - 2));
      break;
    case TableViewCellStyle::Value1: {
      // Rounding down gives an odd point to the detail label: 301 splits into 150 and 151.
      const float half = std::floor(w / 2);
      textLabel_->setFrame(Rect(x, 0, half, c.size.height));
      detailTextLabel_->setFrame(Rect(x + half, 0, w - half, c.size.height));
      break;
    }
    case TableViewCellStyle::Value2: {
      // A width of 300 gives 67 for the title, a gap of 6 and 227 for the detail. At 60 the title
      // takes it all and the detail's width is clamped to 0.
      const float left = std::min(67.0f, w);
      textLabel_->setFrame(Rect(x, 0, left, c.size.height));
      detailTextLabel_->setFrame(
          Rect(x + left + 6, 0, std::max(0.0f, w - left - 6), c.size.height));
      break;
    }
  }
}

void TableViewCell::drawRect(GraphicsContext& c, const Rect& rect) {
  (void)rect;
  const Rect b = bounds();
  // The plain fill stands in for a selected background view, so it is skipped when there is one.
  if ((selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None &&
      !selectedBackgroundView_) {
    c.setFillColor(selectionStyle_ == TableViewCellSelectionStyle::Gray
                       ? Color::grey(0.6f)
                       : Color::rgb(0.02f, 0.45f, 0.9f));
    c.fillRect(b);
  }
  if (editing_ || accessoryType_ == TableViewCellAccessoryType::None || accessoryView_) return;
  // The accessory's mark: a chevron, a check or a round button.
  const float cx = b.maxX() - 10 - kAccessoryWidth / 2, cy = b.midY();
  // The mark is centred in the strip that layoutSubviews reserved, kAccessoryWidth wide and 10
  // points from the right edge.
  c.setLineWidth(3);
  c.setLineCap(LineCap::Round);
  c.beginPath();
  switch (accessoryType_) {
    case TableViewCellAccessoryType::DisclosureIndicator:
      c.setStrokeColor(Color::grey(0.5f));
      c.moveToPoint(cx - 3, cy - 6);
      c.addLineToPoint(cx + 3, cy);
      c.addLineToPoint(cx - 3, cy + 6);
      c.strokePath();
      break;
    case TableViewCellAccessoryType::Checkmark:
      c.setStrokeColor(Color::rgb(0.22f, 0.33f, 0.53f));
      c.moveToPoint(cx - 6, cy);
      c.addLineToPoint(cx - 2, cy + 5);
      c.addLineToPoint(cx + 6, cy - 6);
      c.strokePath();
      break;
    // None has already returned, so every remaining type gets the round button, 20 points across.
    default:
      c.setFillColor(Color::rgb(0.1f, 0.4f, 0.9f));
      c.fillEllipseInRect(Rect(cx - 10, cy - 10, 20, 20));
      break;
  }
}

}  // namespace platform
