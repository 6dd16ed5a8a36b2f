#pragma once
// The games tab's create-table strip: a label and a field over the games tab's view, shown
// with the field focused. Return sends the name through the room controller (an empty name
// sends nothing); return or the end of editing empties the field and takes the strip away.
//
// Main thread. A member of the room controller (GameRoomWebController), which it never
// outlives.
#include <memory>

#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace ombrix {

class GameRoomWebController;

class GameTableInput final : private platform::TextFieldDelegate {
 public:
  // The strip's place and height, and the field in it.
  static constexpr float kY = 146, kHeight = 56;
  static constexpr float kFieldX = 15, kFieldY = 25, kFieldHeight = 26;
  static constexpr float kFieldWidthInset = 31;  // the field is the strip's width less this

  explicit GameTableInput(GameRoomWebController& owner);
  ~GameTableInput() override;
  GameTableInput(const GameTableInput&) = delete;
  GameTableInput& operator=(const GameTableInput&) = delete;

  // Over the games tab's view, across its width; nothing while the tab's view is not wired.
  void show();
  void hide();
  bool shown() const { return view_->superview() != nullptr; }
  platform::View& view() const { return *view_; }
  platform::TextField& field() const { return *field_; }

 private:
  bool textFieldShouldReturn(platform::TextField& field) override;
  void textFieldDidEndEditing(platform::TextField& field) override;

  GameRoomWebController& owner_;
  std::shared_ptr<platform::View> view_;
  std::shared_ptr<platform::TextField> field_;
};

}  // namespace ombrix
