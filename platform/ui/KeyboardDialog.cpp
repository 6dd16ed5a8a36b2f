/*
 * Answers the keyboard for a dialog and finds the dialog in front. answerKey turns a key into a
 * button index, then either presses that button through the subclass or moves the focus. focused_
 * and ring_ change together: focus and resetDialogFocus both take the old ring off first.
 */
#include "platform/ui/KeyboardDialog.h"

#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"

namespace platform {

bool KeyboardDialog::answerKey(DialogKey key) {
  OMBRIX_CHECK_MAIN_THREAD();
  const std::vector<Button*> buttons = dialogButtons();
  const auto count = static_cast<int32_t>(buttons.size());
  const auto press = [this, count](int32_t index) {
    if (index < 0 || index >= count) return;
    // The focus is cleared before the subclass acts; index is a copy, so Space still presses the
    // button that was focused.
    resetDialogFocus();
    pressDialogButton(index);
  };
  switch (key) {
    case DialogKey::Return:
      press(dialogDefaultIndex());
      break;
    case DialogKey::Escape:
      press(dialogCancelIndex());
      break;
    case DialogKey::Space:
      press(focused_);
      break;
    case DialogKey::Tab:
    case DialogKey::BackTab:
      if (count > 0) {
        // Going back adds count - 1 to keep the sum from turning negative: with 3 buttons, from 0,
        // (0 + 2) % 3 gives 2.
        const int32_t step = key == DialogKey::Tab ? 1 : count - 1;
        focus(focused_ < 0 ? (key == DialogKey::Tab ? 0 : count - 1) : (focused_ + step) % count);
      }
      break;
  }
  return true;
}

void KeyboardDialog::resetDialogFocus() {
  dropRing();
  focused_ = -1;
}

void KeyboardDialog::focus(int32_t index) {
  // This must precede saving the border below: with a single button Tab focuses it again, and the
  // ring would be saved as its own border.
  dropRing();
  focused_ = index;
  const std::vector<Button*> buttons = dialogButtons();
  if (index < 0 || static_cast<size_t>(index) >= buttons.size() || !buttons[size_t(index)]) return;
  Button& button = *buttons[size_t(index)];
  ring_ = Ring{button.weak_from_this(), button.layer().borderWidth(), button.layer().borderColor()};
  button.layer().setBorderWidth(2);
  button.layer().setBorderColor(Color::fromRGB24(0x3d8bff));
  button.setNeedsDisplay();
}

void KeyboardDialog::dropRing() {
  if (!ring_) return;
  // The ring holds its button weakly, so a button already destroyed is skipped.
  if (const std::shared_ptr<View> button = ring_->button.lock()) {
    button->layer().setBorderWidth(ring_->width);
    button->layer().setBorderColor(ring_->color);
    button->setNeedsDisplay();
  }
  ring_.reset();
}

namespace {

// The last drawn visible KeyboardDialog in the view's tree, the view itself included.
KeyboardDialog* frontDialogIn(View& view) {
  if (view.isHidden() || view.alpha() <= 0) return nullptr;
  const auto& subviews = view.subviews();
  // Later subviews are drawn over earlier ones and over their parent, so the search runs backwards
  // and tries the view itself last.
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
    if (KeyboardDialog* found = frontDialogIn(**it)) return found;
  return dynamic_cast<KeyboardDialog*>(&view);
}

}  // namespace

KeyboardDialog* frontKeyboardDialog(const std::vector<Window*>& windows) {
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (*it)
      if (KeyboardDialog* found = frontDialogIn(**it)) return found;
  return nullptr;
}

}  // namespace platform
