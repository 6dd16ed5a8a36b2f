#pragma once
// A table row: a content view holding the text label, the detail label and the image view of
// the cell style, an accessory, selection and highlight state, and a reuse identifier. While
// editing, the row shows its editing control (a delete or insert mark at the left), moves its
// content right when it indents, and hides its accessory.
#include <memory>

#include "platform/foundation/String.h"
#include "platform/ui/View.h"

namespace platform {

class Label;
class ImageView;

enum class TableViewCellStyle : int32_t { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessoryType : int32_t {
  None = 0,
  DisclosureIndicator = 1,
  DetailDisclosureButton = 2,
  Checkmark = 3,
};
enum class TableViewCellSelectionStyle : int32_t { None = 0, Blue = 1, Gray = 2 };
enum class TableViewCellEditingStyle : int32_t { None = 0, Delete = 1, Insert = 2 };

class TableViewCell : public View {
 public:
  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                         String reuseIdentifier = {});
  const char* className() const override { return "TableViewCell"; }

  TableViewCellStyle style() const { return style_; }
  const String& reuseIdentifier() const { return reuseIdentifier_; }
  // Called before the table hands the cell out again.
  virtual void prepareForReuse();

  View& contentView() const { return *contentView_; }
  const std::shared_ptr<View>& sharedContentView() const { return contentView_; }
  Label& textLabel() const { return *textLabel_; }
  // Null for the default style.
  Label* detailTextLabel() const { return detailTextLabel_.get(); }
  ImageView& imageView() const { return *imageView_; }

  TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(TableViewCellAccessoryType type);
  const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<View> view);
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  // Shown over the background view, in place of the selection colour, while selected or
  // highlighted.
  const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<View> view);
  void setBackgroundView(std::shared_ptr<View> view);

  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected, bool animated = false);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated = false);

  // The table sets these three as it shows the row in an editing table.
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated = false);
  TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
  void setEditingStyle(TableViewCellEditingStyle style);
  bool shouldIndentWhileEditing() const { return indentWhileEditing_; }
  void setShouldIndentWhileEditing(bool indent);

  void layoutSubviews() override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

  static constexpr float kAccessoryWidth = 20;
  // How far an editing row that indents moves its content right.
  static constexpr float kEditingIndent = 32;

 private:
  TableViewCellStyle style_;
  String reuseIdentifier_;
  std::shared_ptr<View> contentView_, accessoryView_, backgroundView_, editingControl_;
  std::shared_ptr<View> selectedBackgroundView_;
  std::shared_ptr<Label> textLabel_, detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
  TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::Delete;
  bool selected_ = false, highlighted_ = false, editing_ = false, indentWhileEditing_ = true;
};

using TableViewCellPtr = std::shared_ptr<TableViewCell>;

}  // namespace platform
