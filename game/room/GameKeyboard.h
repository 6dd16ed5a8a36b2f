#pragma once
// The game's screen at a keyboard (the desktop's addition: the device had a finger only). A
// view over the screen that draws the focus ring and answers the keys while it is the front
// focus area: the arrows move a point over the board, and Return or Space taps there as a
// finger would (through the window's hit testing, so the game hears "touch" and "untouch");
// Tab and Shift+Tab move the focus between the board and the chat line while the game shows
// one, where Return or Space opens the chat field as a tap on the line does; Escape asks the
// game's quit question. While the chat field is open, Escape closes it, Tab closes it and
// moves on, and every other key is the field's. The ring shows from the first key on and goes
// when the focus leaves (for the tab bar). The view takes no touches: a finger reaches the
// game through it as before.
//
// Main thread. A member view of the game's screen (ScriptController), which it reaches only
// through Owner.
#include <optional>

#include "platform/gfx/Geometry.h"
#include "platform/ui/KeyboardFocus.h"
#include "platform/ui/View.h"

namespace ombrix {

class GameKeyboard final : public platform::View, public platform::KeyboardFocusArea {
 public:
  // What the keys reach of the screen.
  class Owner {
   public:
    virtual ~Owner() = default;
    // The view the game draws in and is touched in.
    virtual platform::View& keysBoard() const = 0;
    // The chat line while the game shows one, else null.
    virtual platform::View* keysChatLine() const = 0;
    virtual bool keysChatFieldOpen() const = 0;
    virtual void keysOpenChatField() = 0;
    virtual void keysCloseChatField() = 0;
    virtual void keysAskToQuit() = 0;
  };

  // How far an arrow moves the point, and the side of the ring round it.
  static constexpr float kStep = 10, kPointRing = 24;

  enum class Focus { None, Board, ChatLine };

  explicit GameKeyboard(Owner& owner);
  const char* className() const override { return "GameKeyboard"; }

  bool answerFocusKey(platform::FocusKey key) override;
  void keyboardFocusLeft() override;
  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

  // None before the first key and after the focus left.
  Focus focus() const { return focus_; }
  // The point on the board (its coordinates): the board's centre until an arrow moves it.
  platform::Point boardPoint() const;
  // Where the ring is drawn (this view's coordinates); empty while there is none.
  platform::Rect ringRect() const;

 private:
  void setFocus(Focus focus);
  void move(float dx, float dy);
  void tapBoard();

  Owner& owner_;
  Focus focus_ = Focus::None;
  std::optional<platform::Point> point_;
};

}  // namespace ombrix
