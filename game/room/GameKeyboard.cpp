/*
 * Turns focus keys into a moving point, changes of focus and taps, and draws a ring from the same
 * state. answerFocusKey looks at the chat field first and then at the focused place; setFocus
 * stores the place and asks for a redraw, and drawRect takes its rectangle from ringRect. The
 * board and the chat line are asked of the owner each time, not kept.
 */
#include "game/room/GameKeyboard.h"

#include <algorithm>

#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/Window.h"

namespace ombrix {

using platform::FocusKey;
using platform::Point;
using platform::Rect;

GameKeyboard::GameKeyboard(Owner& owner) : owner_(owner) {
  // tapBoard sends its tap through the window, so hit testing has to pass this view to reach the
  // board under it.
  setUserInteractionEnabled(false);
  setBackgroundColor(std::nullopt);
  setOpaque(false);
}

Point GameKeyboard::boardPoint() const {
  return point_ ? *point_ : owner_.keysBoard().bounds().center();
}

Rect GameKeyboard::ringRect() const {
  switch (focus_) {
    case Focus::Board: {
      const Point p = owner_.keysBoard().convertPointToView(boardPoint(), this);
      return Rect(p.x - kPointRing / 2, p.y - kPointRing / 2, kPointRing, kPointRing);
    }
    case Focus::ChatLine:
      // The line can vanish after the focus went to it; the empty rectangle then makes drawRect
      // draw nothing.
      if (const platform::View* chat = owner_.keysChatLine())
        return chat->convertRectToView(chat->bounds(), this).insetBy(1, 1);
      return Rect();
    case Focus::None:
      break;
  }
  return Rect();
}

void GameKeyboard::setFocus(Focus focus) {
  focus_ = focus;
  setNeedsDisplay();
}

void GameKeyboard::move(float dx, float dy) {
  const Rect board = owner_.keysBoard().bounds();
  const Point p = boardPoint();
  // The far edge lies outside the board, so the point stops 1 short: on a board 320 wide from 0,
  // 315 + 10 is held to 319. The inner max keeps the upper limit from falling below the lower one
  // on an empty board, which std::clamp does not allow.
  point_ = Point{std::clamp(p.x + dx, board.minX(), std::max(board.minX(), board.maxX() - 1)),
                 std::clamp(p.y + dy, board.minY(), std::max(board.minY(), board.maxY() - 1))};
  setFocus(Focus::Board);
}

void GameKeyboard::tapBoard() {
  platform::Window* shown = window();
  if (!shown) return;
  // The tap may end the game and take this view away with the screen.
  const auto keep = weak_from_this().lock();
  shown->tap(owner_.keysBoard().convertPointToView(boardPoint(), nullptr));
}

bool GameKeyboard::answerFocusKey(FocusKey key) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (owner_.keysChatFieldOpen()) {
    switch (key) {
      case FocusKey::Escape:
        owner_.keysCloseChatField();
        setFocus(Focus::ChatLine);
        return true;
      case FocusKey::Tab:
      case FocusKey::BackTab:
        owner_.keysCloseChatField();
        setFocus(Focus::Board);
        return true;
      default:
        return false;  // the field's
    }
  }
  const bool chatShown = owner_.keysChatLine() != nullptr;
  // The line may have gone since the last key. Falling back to the board lets Return tap there
  // instead of opening a field.
  if (focus_ == Focus::ChatLine && !chatShown) focus_ = Focus::Board;
  switch (key) {
    case FocusKey::Left:
      move(-kStep, 0);
      break;
    case FocusKey::Right:
      move(kStep, 0);
      break;
    case FocusKey::Up:
      move(0, -kStep);
      break;
    case FocusKey::Down:
      move(0, kStep);
      break;
    case FocusKey::Tab:
    case FocusKey::BackTab:
      // Two places: either key goes to the other one.
      setFocus(focus_ == Focus::Board && chatShown ? Focus::ChatLine : Focus::Board);
      break;
    case FocusKey::Return:
    case FocusKey::Space:
      // Before any key showed where the focus is, the first only shows it.
      if (focus_ == Focus::None)
        setFocus(Focus::Board);
      else if (focus_ == Focus::ChatLine)
        owner_.keysOpenChatField();
      else
        tapBoard();
      break;
    case FocusKey::Escape:
      owner_.keysAskToQuit();
      break;
    case FocusKey::Switch:
      break;
  }
  return true;
}

void GameKeyboard::keyboardFocusLeft() {
  OMBRIX_CHECK_MAIN_THREAD();
  setFocus(Focus::None);
}

void GameKeyboard::drawRect(platform::GraphicsContext& context, const Rect&) {
  const Rect ring = ringRect();
  if (ring.isEmpty()) return;
  // Blue as an alert's focus, edged in white to show on a dark board as on a light one.
  context.setLineWidth(3);
  // The white line, 3 wide, goes first; the blue one, 2 wide, leaves 0.5 of it on each side.
  context.setStrokeColor(platform::Color::white());
  context.strokeRect(ring);
  context.setLineWidth(2);
  context.setStrokeColor(platform::Color::fromRGB24(0x3d8bff));
  context.strokeRect(ring);
}

}  // namespace ombrix
