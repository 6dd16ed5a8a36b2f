#pragma once
// A search bar: a text field in a bar, an optional Cancel button and a delegate told of
// editing, text changes, the keyboard's search key and the Cancel button. Typing goes to the
// bar's field (textField()), as an input method or a test would drive it; the bar becomes
// and resigns first responder through that field.
#include <memory>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TextField.h"

namespace platform {

class Button;
class SearchBar;

class SearchBarDelegate {
 public:
  virtual ~SearchBarDelegate() = default;
  virtual bool searchBarShouldBeginEditing(SearchBar& /*bar*/) { return true; }
  virtual void searchBarTextDidBeginEditing(SearchBar& /*bar*/) {}
  virtual bool searchBarShouldEndEditing(SearchBar& /*bar*/) { return true; }
  virtual void searchBarTextDidEndEditing(SearchBar& /*bar*/) {}
  virtual bool searchBarShouldChangeTextInRange(SearchBar& /*bar*/, TextRange /*range*/,
                                                const String& /*replacement*/) {
    return true;
  }
  // After every edit by the user, the clear button included; not for setText.
  virtual void searchBarTextDidChange(SearchBar& /*bar*/, const String& /*text*/) {}
  virtual void searchBarSearchButtonClicked(SearchBar& /*bar*/) {}
  virtual void searchBarCancelButtonClicked(SearchBar& /*bar*/) {}
};

class SearchBar : public View, private TextFieldDelegate {
 public:
  static constexpr float kHeight = 44;

  SearchBar();
  explicit SearchBar(const Rect& frame);
  ~SearchBar() override;
  const char* className() const override { return "SearchBar"; }

  const String& text() const { return field_->text(); }
  void setText(const String& text) { field_->setText(text); }
  const String& placeholder() const { return field_->placeholder(); }
  void setPlaceholder(const String& placeholder) { field_->setPlaceholder(placeholder); }
  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle style);
  const std::optional<Color>& tintColor() const { return tintColor_; }
  void setTintColor(std::optional<Color> color);
  bool showsCancelButton() const { return showsCancel_; }
  void setShowsCancelButton(bool shows);
  KeyboardType keyboardType() const { return field_->keyboardType(); }
  void setKeyboardType(KeyboardType type) { field_->setKeyboardType(type); }

  // Not owned: the delegate clears itself before it goes.
  SearchBarDelegate* delegate() const { return delegate_; }
  void setDelegate(SearchBarDelegate* delegate) { delegate_ = delegate; }

  // The field that takes the typing and the keyboard.
  TextField& textField() const { return *field_; }
  // Whether the bar's field is first responder (the keyboard is up for it).
  bool isEditing() const { return field_->isFirstResponder(); }
  // Null while the button is not shown.
  Button* cancelButton() const { return showsCancel_ ? cancel_.get() : nullptr; }

  void layoutSubviews() override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  void setUp();
  bool textFieldShouldBeginEditing(TextField& field) override;
  void textFieldDidBeginEditing(TextField& field) override;
  bool textFieldShouldEndEditing(TextField& field) override;
  void textFieldDidEndEditing(TextField& field) override;
  bool textFieldShouldChangeCharactersInRange(TextField& field, TextRange range,
                                              const String& replacement) override;
  bool textFieldShouldReturn(TextField& field) override;

  std::shared_ptr<TextField> field_;
  std::shared_ptr<Button> cancel_;
  BarStyle barStyle_ = BarStyle::Default;
  std::optional<Color> tintColor_;
  bool showsCancel_ = false;
  SearchBarDelegate* delegate_ = nullptr;
};

}  // namespace platform
