/*
 * Lays out a grid of emoticon buttons on an action sheet and reports the one tapped. A single
 * index ties everything together: the button's tag, its image and its text code all derive from
 * it. A tap on a button tells the delegate and then closes the panel; a touch anywhere else just
 * closes it.
 */
#include "messaging/OMXEmoticonPanelView.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Button.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

const std::vector<platform::String>& OMXEmoticonPanelView::emoticonTextList() {
  // Fifteen typed codes come first, then "[~0~]" to "[~26~]", 42 in all. The position is the
  // emoticon's index, so reordering the list would pair codes with the wrong "e%d" images.
  static const std::vector<platform::String> list = [] {
    std::vector<platform::String> codes = {u":)",  u":D",  u":p",  u":(",  u":'(",
                                           u"|-)", u":@",  u":s",  u":o",  u":$",
                                           u"(y)", u"(n)", u"(h)", u"8o|", u"(l)"};
    for (int i = 0; i <= 26; ++i) codes.push_back(platform::format(u"[~%d~]", i));
    return codes;
  }();
  return list;
}

std::shared_ptr<OMXEmoticonPanelView> OMXEmoticonPanelView::create() {
  std::shared_ptr<OMXEmoticonPanelView> panel(new OMXEmoticonPanelView());
  panel->addButtons();
  return panel;
}

void OMXEmoticonPanelView::addButtons() {
  const auto count = static_cast<int32_t>(emoticonTextList().size());
  for (int32_t i = 0; i < count; ++i) {
    auto button = platform::Button::create(platform::ButtonType::Custom);
    button->setFrame(platform::Rect(float(i % kColumns) * kIconSize + kGridX,
                                    float(i / kColumns) * kIconSize + kGridY, kIconSize,
                                    kIconSize));
    button->setTag(kFirstTag + i);
    button->setImage(OmbrixWidget::imageFromResource(platform::format(u"e%d", i), true));
    button->addTarget(
        this, [this](platform::Control& sender) { iconSelected(sender); },
        platform::ControlEvents::TouchUpInside);
    addSubview(button);
  }
}

void OMXEmoticonPanelView::iconSelected(const platform::View& button) {
  OMBRIX_CHECK_MAIN_THREAD();
  const int32_t index = button.tag() - kFirstTag;
  const auto& codes = emoticonTextList();
  if (index < 0 || index >= static_cast<int32_t>(codes.size())) return;
  // The delegate may let go of the panel during the call, so this reference keeps it alive until
  // the dismissal is done.
  auto keep = shared_from_this();
  if (emoticonDelegate_)
    emoticonDelegate_->emoticonSelectedEscapedText(index, codes[size_t(index)]);
  dismissWithClickedButtonIndex(0, true);
}

platform::View* OMXEmoticonPanelView::hitTest(platform::Point point, const platform::Event* event) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::View* hit = ActionSheet::hitTest(point, event);
  // The panel closes during hit testing itself, when the point misses it or lands on its bare
  // background. A hit on a button leaves closing to iconSelected().
  if (hit == nullptr || hit == this) dismissWithClickedButtonIndex(0, true);
  return hit;
}

}  // namespace ombrix
