#pragma once
// A multi-line, scrolling text editor as a state holder: text, font, colour, editable flag,
// selection, delegate hooks, first responder and keyboard, notifications. Typing is driven by
// calls; the return key inserts a line break through the same delegate check as any text.
#include "platform/foundation/String.h"
#include "platform/gfx/Font.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInputTraits.h"

namespace platform {

class TextView;

// Posted with the text view as object (objectAs<View>() or objectAs<TextView>()).
inline constexpr const char16_t* kTextViewTextDidBeginEditingNotification =
    u"TextViewTextDidBeginEditingNotification";
inline constexpr const char16_t* kTextViewTextDidEndEditingNotification =
    u"TextViewTextDidEndEditingNotification";
inline constexpr const char16_t* kTextViewTextDidChangeNotification =
    u"TextViewTextDidChangeNotification";

class TextViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool textViewShouldBeginEditing(TextView& view) {
    (void)view;
    return true;
  }
  virtual void textViewDidBeginEditing(TextView& view) { (void)view; }
  virtual bool textViewShouldEndEditing(TextView& view) {
    (void)view;
    return true;
  }
  virtual void textViewDidEndEditing(TextView& view) { (void)view; }
  virtual bool textViewShouldChangeTextInRange(TextView& view, TextRange range,
                                               const String& replacement) {
    (void)view;
    (void)range;
    (void)replacement;
    return true;
  }
  virtual void textViewDidChange(TextView& view) { (void)view; }
  virtual void textViewDidChangeSelection(TextView& view) { (void)view; }
};

class TextView : public ScrollView {
 public:
  TextView();
  explicit TextView(const Rect& frame);
  const char* className() const override { return "TextView"; }

  const String& text() const { return text_; }
  // Sets the text without asking the delegate; the selection moves to the end.
  void setText(const String& text);
  const FontPtr& font() const { return font_; }
  void setFont(FontPtr font);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  bool isEditable() const { return editable_; }
  void setEditable(bool editable);
  TextRange selectedRange() const { return selected_; }
  // Clamped to the text.
  void setSelectedRange(TextRange range);

  TextInputTraits& traits() { return traits_; }
  const TextInputTraits& traits() const { return traits_; }
  ReturnKeyType returnKeyType() const { return traits_.returnKeyType; }
  void setReturnKeyType(ReturnKeyType t) { traits_.returnKeyType = t; }
  KeyboardAppearance keyboardAppearance() const { return traits_.keyboardAppearance; }
  void setKeyboardAppearance(KeyboardAppearance a) { traits_.keyboardAppearance = a; }
  KeyboardType keyboardType() const { return traits_.keyboardType; }
  void setKeyboardType(KeyboardType t) { traits_.keyboardType = t; }

  // Also the scroll view's delegate. Not owned.
  TextViewDelegate* delegate() const { return delegate_; }
  void setDelegate(TextViewDelegate* delegate);

  bool isEditing() const { return editing_; }

  // Typing at the selection (or a given range): asks the delegate, changes the text, moves
  // the selection after the new text, tells the delegate and posts the change notification.
  bool replaceTextInRange(TextRange range, const String& replacement);
  bool insertText(const String& text);
  bool deleteBackward();
  // Inserts a line break.
  bool returnKey() { return insertText(u"\n"); }

  Size sizeThatFits(Size size) const override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

  bool canBecomeFirstResponder() const override { return editable_; }
  // A tap on an editable view begins editing, as on the device.
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  bool isTextInput() const override { return true; }

  static constexpr float kTextInset = 8;

 protected:
  bool shouldBecomeFirstResponder() override;
  bool shouldResignFirstResponder() override;
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  void post(const char16_t* name);
  void updateContentSize();

  String text_;
  FontPtr font_;
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  bool editable_ = true, editing_ = false;
  TextRange selected_;
  TextInputTraits traits_;
  TextViewDelegate* delegate_ = nullptr;
};

}  // namespace platform
