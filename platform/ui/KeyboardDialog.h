#pragma once
// A box that a person at a keyboard answers (an alert): Return presses its default button,
// Escape its cancel button, Tab (Shift+Tab back) moves a focus along its buttons, shown as a
// ring round the button (its layer's border, given back when the focus leaves), and Space
// presses the focused one. The device had no keyboard; a desktop
// window hands these keys to the front dialog on screen (frontKeyboardDialog) before any field.
//
// Threads: main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gfx/Color.h"

namespace platform {

class Button;
class View;
class Window;

enum class DialogKey { Return, Escape, Tab, BackTab, Space };

class KeyboardDialog {
 public:
  virtual ~KeyboardDialog() = default;

  // Acts on the key: true when the dialog took it (a dialog takes all five, even when it has
  // no button for one, so that a field under it never sees them).
  bool answerKey(DialogKey key);
  // The focused button's index, -1 before Tab.
  int32_t focusedButtonIndex() const { return focused_; }

 protected:
  // The buttons in the order Tab visits them.
  virtual std::vector<Button*> dialogButtons() const = 0;
  // -1 when there is none.
  virtual int32_t dialogDefaultIndex() const = 0;
  virtual int32_t dialogCancelIndex() const = 0;
  // As a tap of the button would.
  virtual void pressDialogButton(int32_t index) = 0;
  // For a dialog shown again: no button focused.
  void resetDialogFocus();

 private:
  void focus(int32_t index);
  // The focus ring off the button that wears it, its own border back.
  void dropRing();

  struct Ring {
    std::weak_ptr<View> button;
    float width;
    Color color;
  };
  int32_t focused_ = -1;
  std::optional<Ring> ring_;
};

// The dialog in front among the windows' views (the windows back to front, as drawn): the last
// drawn visible view that is a KeyboardDialog; null when none shows.
KeyboardDialog* frontKeyboardDialog(const std::vector<Window*>& windows);

}  // namespace platform
