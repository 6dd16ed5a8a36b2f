#pragma once
// The offer SDK's drop-down list: a one-line field (a text view or a button, optionally with
// an arrow button at its right end) showing the chosen entry, which unfolds a list of text or
// image entries below itself. The control is a view controller whose view holds the field
// and, while unfolded, the list. The delegate is not owned: its events reach it only while
// it lives. Threads: main thread, like every view.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

struct DropdownItem {
  // Sets both row colours to the one given; the font colours stay unset.
  static std::shared_ptr<DropdownItem> initWithText(const platform::String& text,
                                                    const platform::String& value,
                                                    platform::ImagePtr normalImage,
                                                    platform::ImagePtr highlightImage,
                                                    std::optional<platform::Color> color);
  platform::String text, value;
  platform::ImagePtr normalImage, highlightImage;
  std::optional<platform::Color> backgroundColorNormal, backgroundColorHighlight;
  std::optional<platform::Color> fontColorNormal, fontColorHighlight;
};

class CustomDropDown : public platform::ViewController,
                       public platform::TextViewDelegate,
                       public platform::TableViewDataSource,
                       public platform::TableViewDelegate {
 public:
  static constexpr float kArrowWidth = 21;
  static constexpr double kUnfoldSeconds = 0.4;
  // Answers whether the tap on the row (its index) is taken; nullopt counts as refused.
  using ActionPerformed = std::function<bool(int32_t index)>;
  using ShowingOptionsEvent = std::function<void(CustomDropDown& control)>;

  static std::shared_ptr<CustomDropDown> initWithOrigin(platform::Point origin, bool arrayButton,
                                                        bool textFieldBased, bool imageBased);
  CustomDropDown() = default;
  ~CustomDropDown() override;
  const char* className() const override { return "CustomDropDown"; }

  void setBounds(platform::Size size);
  void beginEdit();
  void showOptions();
  void hideOptions();
  void setSelectedIndex(int32_t index);
  void setFont(platform::FontPtr font);
  void setFontColorHighlight(const platform::Color& color);
  void setBackgroundColorHighlight(const platform::Color& color);
  void setBackgroundColor(std::optional<platform::Color> color);
  void setImage(platform::ImagePtr image);

  // The delegate's events (each runs only while `delegate` lives and is set).
  void setDelegate(std::weak_ptr<void> delegate) { delegate_ = std::move(delegate); }
  void setActionPerformed(ActionPerformed action) { actionPerformed_ = std::move(action); }
  void setShowingOptionsEvent(ShowingOptionsEvent event) {
    showingOptionsEvent_ = std::move(event);
  }

  std::vector<std::shared_ptr<DropdownItem>>& items() { return items_; }
  void setItems(std::vector<std::shared_ptr<DropdownItem>> items) { items_ = std::move(items); }
  int32_t selectedIndex() const { return selectedIndex_; }
  float itemHeight() const { return itemHeight_; }
  void setItemHeight(float height) { itemHeight_ = height; }
  bool editable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  bool appeared() const { return appeared_; }
  platform::Rect viewFrame() const { return viewFrame_; }
  platform::Rect tableViewFrame() const { return tableViewFrame_; }
  platform::Size bounds() const { return bounds_; }
  const std::shared_ptr<platform::View>& content() const { return content_; }
  const std::shared_ptr<platform::TableView>& tableViewInternal() const { return table_; }
  const std::shared_ptr<platform::TextView>& textView() const { return textView_; }
  const std::shared_ptr<platform::Button>& displayButton() const { return displayButton_; }
  const std::shared_ptr<platform::Button>& arrowButton() const { return but_; }
  const platform::FontPtr& font() const { return font_; }
  void setFontColorNormal(const platform::Color& color) { fontColorNormal_ = color; }
  void setBackgroundColorNormal(const platform::Color& color) { backgroundColorNormal_ = color; }

  // Platform list operations.
  bool textViewShouldBeginEditing(platform::TextView& view) override;
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  float tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                         const platform::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;

 private:
  platform::View& field() const;
  void fold();
  void markCell(platform::TableViewCell& cell, const DropdownItem& item, bool chosen,
                bool afterTap);

  std::vector<std::shared_ptr<DropdownItem>> items_;
  int32_t selectedIndex_ = -1;
  std::optional<platform::IndexPath> selectedIndexPath_;
  std::weak_ptr<void> delegate_;
  ActionPerformed actionPerformed_;
  ShowingOptionsEvent showingOptionsEvent_;
  float itemHeight_ = 30;
  bool editable_ = true, textFieldBased_ = false, imageBased_ = false, showArrowButton_ = false;
  bool appeared_ = false;
  platform::Rect viewFrame_, tableViewFrame_;
  platform::Size bounds_;
  std::shared_ptr<platform::View> content_;
  std::shared_ptr<platform::TableView> table_;
  std::shared_ptr<platform::TextView> textView_;
  std::shared_ptr<platform::Button> displayButton_, but_;
  platform::ImagePtr image_;
  platform::FontPtr font_;
  platform::Color fontColorNormal_ = platform::Color::white();
  platform::Color fontColorHighlight_ = platform::Color::white();
  platform::Color backgroundColorNormal_ = platform::Color::black();
  platform::Color backgroundColorHighlight_ = platform::Color::black();
  std::optional<platform::Color> backgroundColor_;
};

}  // namespace ombrix
