#pragma once
// The keyboard's focus among the views of a screen, for a person with no mouse: the device had
// a finger only, so these are the desktop's habits. A KeyboardFocusArea is a view that a person
// moves in with the arrows and Tab and acts in with Return or Space, showing where the focus is
// with a ring. There are two kinds: the content's area (the game's board), which takes the keys
// as long as it is the front area on screen, and a bar (the tab bar), which takes them only once
// the switch key (F6) has brought the focus to it, until Escape or the switch key gives the
// focus back to the content.
//
// KeyboardFocusRouter hands a key to the area that holds the focus. An alert on screen
// (KeyboardDialog) comes first: while one shows the router takes no key, so nothing under the
// alert moves.
//
// Threads: main thread only.
#include <memory>
#include <vector>

namespace platform {

class View;
class Window;

enum class FocusKey { Left, Right, Up, Down, Tab, BackTab, Return, Space, Escape, Switch };

class KeyboardFocusArea {
 public:
  virtual ~KeyboardFocusArea() = default;

  // Whether the switch key reaches the area (a bar), rather than being the content's.
  virtual bool isKeyboardBar() const { return false; }
  // Acts on the key (never Switch); false leaves it to the field being edited.
  virtual bool answerFocusKey(FocusKey key) = 0;
  // The focus came to a bar (its ring shows on its selected item).
  virtual void keyboardFocusEntered() {}
  // The focus went elsewhere: the ring goes.
  virtual void keyboardFocusLeft() = 0;
};

class KeyboardFocusRouter {
 public:
  // Acts on the key among the windows' views (back to front, as drawn): true when an area or
  // the switch took it.
  bool answer(const std::vector<Window*>& windows, FocusKey key);
  // The bar holding the focus, or null.
  KeyboardFocusArea* focusedBar() const;

 private:
  std::weak_ptr<View> bar_;
};

// The front area of the kind among the windows' views: the last drawn visible view that is a
// KeyboardFocusArea of that kind; null when none shows.
KeyboardFocusArea* frontKeyboardFocusArea(const std::vector<Window*>& windows, bool bar);

}  // namespace platform
