#pragma once
// The offer SDK's skinned pick list. UIComboBox is a button showing the chosen entry that
// drops a list of entries (UIComboBoxItem buttons) below itself; UIScrollBar is a skinned
// vertical scroll bar (up arrow, track, slider, down arrow) that follows and drives a scroll
// view. Only a user's tap on an entry sends the selection action; choices made in code, the
// automatic choice of the first entry and the re-choice after a removal are silent.
//
// The selection target is not owned: the action runs only while the target lives. Delayed
// steps (a held arrow, stepping to an offset) hold the scroll bar weakly and re-check their
// condition when they run. Threads: main thread, like every view.
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

namespace ombrix {

class UIComboBoxItem : public platform::Button {
 public:
  UIComboBoxItem() : platform::Button(platform::ButtonType::Custom) {}
  const char* className() const override { return "UIComboBoxItem"; }

  void setValue(const platform::String& value) { value_ = value; }
  // The title is the caption behind one blank.
  void setCaption(const platform::String& caption);
  const platform::String& getValue() const { return value_; }
  const platform::String& getCaption() const { return caption_; }
  int32_t index() const { return index_; }
  void setIndex(int32_t index) { index_ = index; }

 private:
  platform::String value_, caption_;
  int32_t index_ = 0;
};

// Images: [0] up arrow, [1] down arrow, [2] slider, [3] track.
using UIScrollBarImages = std::array<platform::ImagePtr, 4>;

class UIScrollBar : public platform::View, public platform::ScrollViewDelegate {
 public:
  // The scroll view is not owned; the bar makes itself its delegate until the bar goes.
  static std::shared_ptr<UIScrollBar> initWithFrame(
      const platform::Rect& frame, std::shared_ptr<platform::ScrollView> scrollView,
      const UIScrollBarImages* images);
  explicit UIScrollBar(const platform::Rect& frame) : platform::View(frame) {}
  ~UIScrollBar() override;
  const char* className() const override { return "UIScrollBar"; }

  // Builds the parts once (nothing without images or a scroll view, or on a second call).
  void initScrollBar(const UIScrollBarImages* images);
  void scrollViewDidScroll(platform::ScrollView& scrollView) override;
  // One step of the arrow; repeated every scrollDelay seconds while the arrow is held.
  void moveUp(platform::Button& sender);
  void moveDown(platform::Button& sender);
  // Scrolls to the vertical offset in 1-point steps; the last step lands exactly on it.
  void setContentOffset(float target);
  void setBackground();

  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesCancelled(const platform::TouchSet&, const platform::Event&) override {}

  float scrollDelay() const { return scrollDelay_; }
  void setScrollDelay(float delay) { scrollDelay_ = delay; }
  bool continuousScrolling() const { return continuousScrolling_; }
  void setContinuousScrolling(bool on) { continuousScrolling_ = on; }
  float scrollValue() const { return scrollValue_; }
  void setScrollValue(float value) { scrollValue_ = value; }
  float verticalScrollerPadding() const { return verticalScrollerPadding_; }
  void setVerticalScrollerPadding(float padding) { verticalScrollerPadding_ = padding; }
  float availableHeight() const { return availableHeight_; }
  std::shared_ptr<platform::ScrollView> scrollView() const { return scrollView_.lock(); }
  const std::shared_ptr<platform::Button>& topImageView() const { return topImageView_; }
  const std::shared_ptr<platform::Button>& bottomImageView() const { return bottomImageView_; }
  const std::shared_ptr<platform::ImageView>& barImageView() const { return barImageView_; }
  const std::shared_ptr<platform::ImageView>& sliderImageView() const { return sliderImageView_; }

 private:
  using Step = void (UIScrollBar::*)(platform::Button&);
  void repeatWhileHeld(platform::Button& sender, Step step);
  bool dragRefused(const platform::TouchSet& touches) const;

  std::weak_ptr<platform::ScrollView> scrollView_;
  platform::ScrollViewDelegate* previousDelegate_ = nullptr;
  std::shared_ptr<platform::Button> topImageView_, bottomImageView_;
  std::shared_ptr<platform::ImageView> barImageView_, sliderImageView_;
  float availableHeight_ = 0, verticalScrollerPadding_ = 0, scrollValue_ = 0, scrollDelay_ = 0;
  bool continuousScrolling_ = false;
  float scrollerTouchY_ = 0;
};

// Images: [0] the closed button, [1] an entry, [2] the chosen or pressed entry.
using UIComboBoxImages = std::array<platform::ImagePtr, 3>;

class UIComboBox : public platform::View {
 public:
  using SelectionAction = std::function<void(UIComboBoxItem& item)>;
  static constexpr float kSeparatorHeight = 1;

  static std::shared_ptr<UIComboBox> initWithFrame(const platform::Rect& frame,
                                                   const UIComboBoxImages& comboBoxImages,
                                                   const UIScrollBarImages& scrollBarImages);
  UIComboBox(const platform::Rect& frame, const UIComboBoxImages& comboBoxImages,
             const UIScrollBarImages& scrollBarImages);
  const char* className() const override { return "UIComboBox"; }

  void addItem(const platform::String& value, const platform::String& caption);
  void addItem(std::shared_ptr<UIComboBoxItem> item);
  void reAdjustScrollView();
  void expandCollapseComboBox();
  void expandComboBox();
  void collapseComboBox();
  void itemClickedSelector(UIComboBoxItem& item);
  void setSelectedIndex(int32_t index);
  void setSelectedItemByCaption(const platform::String& caption);
  void setSelectedItemByValue(const platform::String& value);
  // Null before the first entry and after the last one was removed.
  std::shared_ptr<UIComboBoxItem> getSelectedItem() const { return prevSelectedItem_.lock(); }
  bool removeItemAtIndex(int32_t index);
  bool removeItemByValue(const platform::String& value);
  bool removeItemByCaption(const platform::String& caption);
  int32_t getItemsCount() const { return int32_t(data_.size()); }
  // One target at a time; the target is not owned.
  void addTarget(std::weak_ptr<void> target, SelectionAction action);

  const platform::FontPtr& font() const { return font_; }
  void setFont(platform::FontPtr font) { font_ = std::move(font); }
  const std::shared_ptr<platform::Button>& comboButton() const { return comboButton_; }
  float itemHeight() const { return itemHeight_; }
  void setItemHeight(float height) { itemHeight_ = height; }
  float maxHeight() const { return maxHeight_; }
  const std::shared_ptr<platform::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<UIScrollBar>& scrollBar() const { return scrollBar_; }
  const std::vector<std::shared_ptr<UIComboBoxItem>>& items() const { return data_; }
  bool isExpanded() const { return frame().size.height != comboSize_.height; }

 private:
  void build();
  void moveItemsUp(int32_t index, bool removedWasChosen);
  void choose(UIComboBoxItem& item);  // programmatic: no action

  UIComboBoxImages comboBoxImages_;
  UIScrollBarImages scrollBarImages_;
  std::shared_ptr<platform::Button> comboButton_;
  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<UIScrollBar> scrollBar_;
  std::vector<std::shared_ptr<UIComboBoxItem>> data_;
  platform::Size comboSize_;
  float maxHeight_ = 0, itemHeight_ = 0;
  std::weak_ptr<UIComboBoxItem> prevSelectedItem_;
  platform::FontPtr font_;
  std::weak_ptr<void> selectionChangeTarget_;
  SelectionAction selectionChangeAction_;
  bool ignoreClick_ = false;
};

}  // namespace ombrix
