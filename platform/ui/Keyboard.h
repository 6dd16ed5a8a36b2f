#pragma once
// The on-screen keyboard: it comes up when a text field or text view becomes first responder
// and goes down when the last one resigns. Its notifications go through the default
// notification centre with no sending object; the user information carries the keyboard's
// frame in screen coordinates under kKeyboardFrameEndUserInfoKey ([x, y, width, height]) and
// kKeyboardBoundsUserInfoKey ([0, 0, width, height]), and the animation length (seconds)
// under kKeyboardAnimationDurationUserInfoKey.
#include "platform/foundation/Value.h"
#include "platform/gfx/Geometry.h"

namespace platform {

inline constexpr const char16_t* kKeyboardWillShowNotification = u"KeyboardWillShowNotification";
inline constexpr const char16_t* kKeyboardDidShowNotification = u"KeyboardDidShowNotification";
inline constexpr const char16_t* kKeyboardWillHideNotification = u"KeyboardWillHideNotification";
inline constexpr const char16_t* kKeyboardDidHideNotification = u"KeyboardDidHideNotification";
inline constexpr const char16_t* kKeyboardFrameEndUserInfoKey = u"KeyboardFrameEndUserInfoKey";
inline constexpr const char16_t* kKeyboardBoundsUserInfoKey = u"KeyboardBoundsUserInfoKey";
inline constexpr const char16_t* kKeyboardAnimationDurationUserInfoKey =
    u"KeyboardAnimationDurationUserInfoKey";

class Keyboard {
 public:
  // The device's keyboard.
  static constexpr float kHeight = 216;
  static constexpr double kAnimationDuration = 0.3;

  static bool isVisible();
  // The room the keyboard takes along the bottom of the screen: kHeight, (0, 264, 320, 216) on
  // the portrait screen; none, (0, 480, 320, 0), while height() is 0.
  static Rect frame();
  // kHeight, or 0 where the person types on a keyboard of their own and nothing comes up on
  // the screen (a desktop window sets it while it is open). Main thread.
  static float height();
  static void setHeight(float height);
  static Value userInfo();

  // The window's hooks.
  static void show();
  static void hide();
  // Hidden, with the device's height.
  static void resetForTesting();
};

}  // namespace platform
