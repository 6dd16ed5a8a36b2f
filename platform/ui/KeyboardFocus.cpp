#include "platform/ui/KeyboardFocus.h"

#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/KeyboardDialog.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// The last drawn visible area of the kind in the view's tree, the view itself included.
KeyboardFocusArea* frontAreaIn(View& view, bool bar) {
  if (view.isHidden() || view.alpha() <= 0) return nullptr;
  const auto& subviews = view.subviews();
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
    if (KeyboardFocusArea* found = frontAreaIn(**it, bar)) return found;
  auto* area = dynamic_cast<KeyboardFocusArea*>(&view);
  return area && area->isKeyboardBar() == bar ? area : nullptr;
}

// Held for the length of a call that may take the view away (a tab selected).
std::shared_ptr<View> held(KeyboardFocusArea& area) {
  return dynamic_cast<View&>(area).weak_from_this().lock();
}

}  // namespace

KeyboardFocusArea* frontKeyboardFocusArea(const std::vector<Window*>& windows, bool bar) {
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (*it)
      if (KeyboardFocusArea* found = frontAreaIn(**it, bar)) return found;
  return nullptr;
}

KeyboardFocusArea* KeyboardFocusRouter::focusedBar() const {
  const std::shared_ptr<View> bar = bar_.lock();
  return bar ? dynamic_cast<KeyboardFocusArea*>(bar.get()) : nullptr;
}

bool KeyboardFocusRouter::answer(const std::vector<Window*>& windows, FocusKey key) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (frontKeyboardDialog(windows)) return false;
  KeyboardFocusArea* const frontBar = frontKeyboardFocusArea(windows, true);
  KeyboardFocusArea* bar = focusedBar();
  if (bar && bar != frontBar) {
    // The bar went (hidden under a full-screen game, say): the content has the focus again.
    bar->keyboardFocusLeft();
    bar_.reset();
    bar = nullptr;
  }
  KeyboardFocusArea* const content = frontKeyboardFocusArea(windows, false);
  const auto giveBack = [this](KeyboardFocusArea& from) {
    bar_.reset();
    from.keyboardFocusLeft();
  };
  if (key == FocusKey::Switch) {
    if (bar) {
      giveBack(*bar);
      return true;
    }
    if (!frontBar) return false;
    if (content) content->keyboardFocusLeft();
    const std::shared_ptr<View> view = held(*frontBar);
    bar_ = view;
    frontBar->keyboardFocusEntered();
    return true;
  }
  if (bar) {
    // While a bar holds the focus it takes every focus key, so that nothing under it moves.
    const std::shared_ptr<View> keep = held(*bar);
    if (key == FocusKey::Escape)
      giveBack(*bar);
    else
      bar->answerFocusKey(key);
    return true;
  }
  if (!content) return false;
  const std::shared_ptr<View> keep = held(*content);
  return content->answerFocusKey(key);
}

}  // namespace platform
