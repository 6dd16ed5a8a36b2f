#pragma once
// The emoticon picker that covers the chat window: a grid of the 42 emoticon images, 7 columns
// by 6 rows of 40-point buttons. Tapping one hands its index and code to the delegate and
// closes the panel; a tap anywhere else closes it. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/ui/ActionSheet.h"

namespace ombrix {

class OMXEmoticonPanelViewDelegate {
 public:
  virtual ~OMXEmoticonPanelViewDelegate() = default;
  virtual void emoticonSelectedEscapedText(int32_t /*index*/, const platform::String& /*code*/) {}
};

class OMXEmoticonPanelView : public platform::ActionSheet {
 public:
  static constexpr int32_t kFirstTag = 100;
  static constexpr int32_t kColumns = 7;
  static constexpr float kIconSize = 40, kGridX = 25, kGridY = 35;

  // The panel and its 42 buttons (tags 100 to 141).
  static std::shared_ptr<OMXEmoticonPanelView> create();
  // The 42 emoticon codes; the code at index i is drawn as the resource image "e<i>".
  static const std::vector<platform::String>& emoticonTextList();
  const char* className() const override { return "OMXEmoticonPanelView"; }

  OMXEmoticonPanelViewDelegate* emoticonDelegate() const { return emoticonDelegate_; }
  void setEmoticonDelegate(OMXEmoticonPanelViewDelegate* delegate) { emoticonDelegate_ = delegate; }

  // A button's touch up inside.
  void iconSelected(const platform::View& button);
  // The usual hit; a hit on the panel itself or on nothing also closes the panel.
  platform::View* hitTest(platform::Point point, const platform::Event* event) override;

 private:
  OMXEmoticonPanelView() = default;
  void addButtons();

  OMXEmoticonPanelViewDelegate* emoticonDelegate_ = nullptr;
};

}  // namespace ombrix
