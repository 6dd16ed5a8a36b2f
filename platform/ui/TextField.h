#pragma once
// A one-line text field as a state holder: text, placeholder, looks, delegate hooks, first
// responder and keyboard, editing events and notifications. Typing is driven by calls
// (insertText, deleteBackward, returnKey, clear), as an input method or a test would.
#include <memory>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/TextInputTraits.h"

namespace platform {

class TextField;

// Posted with the field as object (objectAs<View>() or objectAs<TextField>()).
inline constexpr const char16_t* kTextFieldTextDidBeginEditingNotification =
    u"TextFieldTextDidBeginEditingNotification";
inline constexpr const char16_t* kTextFieldTextDidEndEditingNotification =
    u"TextFieldTextDidEndEditingNotification";
inline constexpr const char16_t* kTextFieldTextDidChangeNotification =
    u"TextFieldTextDidChangeNotification";

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField& field) {
    (void)field;
    return true;
  }
  virtual void textFieldDidBeginEditing(TextField& field) { (void)field; }
  virtual bool textFieldShouldEndEditing(TextField& field) {
    (void)field;
    return true;
  }
  virtual void textFieldDidEndEditing(TextField& field) { (void)field; }
  virtual bool textFieldShouldChangeCharactersInRange(TextField& field, TextRange range,
                                                      const String& replacement) {
    (void)field;
    (void)range;
    (void)replacement;
    return true;
  }
  virtual bool textFieldShouldClear(TextField& field) {
    (void)field;
    return true;
  }
  virtual bool textFieldShouldReturn(TextField& field) {
    (void)field;
    return true;
  }
  // An edit passed the field's maxLength and was cut: `leftOut` UTF-16 units did not go in.
  virtual void textFieldDidCutText(TextField& field, size_t leftOut) {
    (void)field;
    (void)leftOut;
  }
};

enum class TextBorderStyle : int32_t { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextFieldViewMode : int32_t {
  Never = 0,
  WhileEditing = 1,
  UnlessEditing = 2,
  Always = 3
};

class TextField : public Control {
 public:
  TextField();
  explicit TextField(const Rect& frame);
  const char* className() const override { return "TextField"; }

  const String& text() const { return text_; }
  // Sets the text without asking the delegate or sending events.
  void setText(const String& text);
  const String& placeholder() const { return placeholder_; }
  void setPlaceholder(const String& placeholder);
  const FontPtr& font() const { return font_; }
  void setFont(FontPtr font);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle style);
  const ImagePtr& background() const { return background_; }
  void setBackground(ImagePtr image);
  const ImagePtr& disabledBackground() const { return disabledBackground_; }
  void setDisabledBackground(ImagePtr image);
  TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(TextFieldViewMode mode) { clearButtonMode_ = mode; }
  const std::shared_ptr<View>& leftView() const { return leftView_; }
  void setLeftView(std::shared_ptr<View> view);
  TextFieldViewMode leftViewMode() const { return leftViewMode_; }
  void setLeftViewMode(TextFieldViewMode mode);
  const std::shared_ptr<View>& rightView() const { return rightView_; }
  void setRightView(std::shared_ptr<View> view);
  TextFieldViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(TextFieldViewMode mode);
  bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
  void setClearsOnBeginEditing(bool clears) { clearsOnBeginEditing_ = clears; }
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
  void setAdjustsFontSizeToFitWidth(bool adjusts) { adjustsFontSizeToFitWidth_ = adjusts; }
  float minimumFontSize() const { return minimumFontSize_; }
  void setMinimumFontSize(float size) { minimumFontSize_ = size; }

  // The most UTF-16 units an edit leaves in the text (0: no bound). A longer edit is cut at a
  // character's end, and the delegate is told what was left out; setText is not bounded.
  size_t maxLength() const { return maxLength_; }
  void setMaxLength(size_t units) { maxLength_ = units; }

  TextInputTraits& traits() { return traits_; }
  const TextInputTraits& traits() const { return traits_; }
  KeyboardType keyboardType() const { return traits_.keyboardType; }
  void setKeyboardType(KeyboardType t) { traits_.keyboardType = t; }
  ReturnKeyType returnKeyType() const { return traits_.returnKeyType; }
  void setReturnKeyType(ReturnKeyType t) { traits_.returnKeyType = t; }
  KeyboardAppearance keyboardAppearance() const { return traits_.keyboardAppearance; }
  void setKeyboardAppearance(KeyboardAppearance a) { traits_.keyboardAppearance = a; }
  bool isSecureTextEntry() const { return traits_.secureTextEntry; }
  void setSecureTextEntry(bool secure) { traits_.secureTextEntry = secure; }

  // Not owned: the delegate clears itself before it goes.
  TextFieldDelegate* delegate() const { return delegate_; }
  void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }

  bool isEditing() const { return editing_; }

  // Typing, while editing or not. Each edit asks the delegate first; an accepted one changes
  // the text, sends EditingChanged and posts the change notification. False when refused.
  // The caret stays at the end of the text: while editing, text wider than the field shows
  // its end.
  bool replaceCharactersInRange(TextRange range, const String& replacement);
  bool insertText(const String& text);
  bool deleteBackward();
  // The return key: asks the delegate; when it agrees, sends EditingDidEndOnExit.
  bool returnKey();
  // The clear button: asks the delegate, then empties the text.
  bool clear();

  // Geometry hooks of the device's text field (subclasses move the parts).
  virtual Rect borderRectForBounds(const Rect& bounds) const { return bounds; }
  virtual Rect textRectForBounds(const Rect& bounds) const;
  virtual Rect placeholderRectForBounds(const Rect& bounds) const {
    return textRectForBounds(bounds);
  }
  virtual Rect editingRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }
  virtual Rect clearButtonRectForBounds(const Rect& bounds) const;
  virtual Rect leftViewRectForBounds(const Rect& bounds) const;
  virtual Rect rightViewRectForBounds(const Rect& bounds) const;

  void layoutSubviews() override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  // A tap that ends inside begins editing, as on the device.
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  bool isTextInput() const override { return true; }

 protected:
  bool shouldBecomeFirstResponder() override;
  bool shouldResignFirstResponder() override;
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  bool showsView(TextFieldViewMode mode) const;
  void post(const char16_t* name);

  String text_, placeholder_;
  FontPtr font_;
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  ImagePtr background_, disabledBackground_;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
  std::shared_ptr<View> leftView_, rightView_;
  TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
  TextFieldViewMode rightViewMode_ = TextFieldViewMode::Never;
  bool clearsOnBeginEditing_ = false, adjustsFontSizeToFitWidth_ = false;
  float minimumFontSize_ = 0;
  size_t maxLength_ = 0;
  TextInputTraits traits_;
  TextFieldDelegate* delegate_ = nullptr;
  bool editing_ = false;
};

}  // namespace platform
