#pragma once
// The input boxes that pages and the page controller open: a one-line bar (title, field,
// Done) over a dimmed screen just above the keyboard, and a multi-line editor with Cancel and
// Done; both are filled from a page's JSON context. Also the styled text fields of the
// one-line bar and of the chat window.
//
// Threads: main thread only. Delegates are not owned: each clears itself before it goes.
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "uikit/PageWidget.h"

namespace ombrix {

class PRoundedCornerView;
class PSimpleInputView;
class PSimpleMultipleLineInputView;

class PSimpleInputField : public platform::TextField {
 public:
  // Background "input-border" stretched with a left cap of 15.
  PSimpleInputField();
  // The same with a left cap of 10.
  explicit PSimpleInputField(const platform::Rect& frame);
  const char* className() const override { return "PSimpleInputField"; }

  platform::Rect leftViewRectForBounds(const platform::Rect& bounds) const override;
  platform::Rect textRectForBounds(const platform::Rect& bounds) const override;
  platform::Rect editingRectForBounds(const platform::Rect& bounds) const override;
  platform::Rect placeholderRectForBounds(const platform::Rect& bounds) const override;
  platform::Rect borderRectForBounds(const platform::Rect& bounds) const override;
};

class PSimpleChatInputField : public platform::TextField {
 public:
  PSimpleChatInputField();
  explicit PSimpleChatInputField(const platform::Rect& frame);
  const char* className() const override { return "PSimpleChatInputField"; }
  static float preferredHeight() { return 28; }

  platform::Rect textRectForBounds(const platform::Rect& bounds) const override;
  platform::Rect editingRectForBounds(const platform::Rect& bounds) const override;
  platform::Rect borderRectForBounds(const platform::Rect& bounds) const override;
  platform::Rect clearButtonRectForBounds(const platform::Rect& bounds) const override;
};

class PSimpleInputViewDelegate {
 public:
  virtual ~PSimpleInputViewDelegate() = default;
  virtual void inputEnded(PSimpleInputView& view) = 0;
};

class PSimpleMultipleLineInputViewDelegate {
 public:
  virtual ~PSimpleMultipleLineInputViewDelegate() = default;
  virtual void multipleLineInputEnded(PSimpleMultipleLineInputView& view) = 0;
};

class PSimpleInputView : public platform::Control,
                         public PageWidget,
                         private platform::TextFieldDelegate {
 public:
  PSimpleInputView();
  ~PSimpleInputView() override;
  const char* className() const override { return "PSimpleInputView"; }

  // Keeps a copy of the context and applies its keys; anything but a dictionary does nothing.
  void refreshWithCtx(const platform::Value& ctx);
  void configureFromPage(const platform::Value& ctx,
                         const std::optional<platform::URL>& /*pageURL*/) override {
    refreshWithCtx(ctx);
  }
  // Nothing while shown. Lays out over `view`, focuses the field and fades in.
  void showInView(platform::View& view);
  void hide();
  bool showOverPage(platform::View& parent, bool /*animated*/) override {
    showInView(parent);
    return true;
  }
  bool hideFromPage(bool /*animated*/) override {
    hide();
    return true;
  }
  // Done: tells the delegate, then hides.
  void buttonClicked();

  PSimpleInputField& textField() const { return *textField_; }
  platform::Label& titleLabel() const { return *titleLabel_; }
  platform::ImageView& barView() const { return *barView_; }
  platform::Button& doneButton() const { return *doneButton_; }
  const platform::Value& data() const { return data_; }
  void setData(platform::Value data) { data_ = std::move(data); }
  PSimpleInputViewDelegate* delegate() const { return delegate_; }
  void setDelegate(PSimpleInputViewDelegate* delegate) { delegate_ = delegate; }
  const platform::Value& ctx() const { return ctx_; }

  // The bar's bottom lies this far above the keyboard's top edge (window y kKeyboardTop).
  static constexpr float kKeyboardTop = 270;
  static constexpr float kKeyboardGap = 5;
  static constexpr double kFadeDuration = 0.3;

 private:
  bool textFieldShouldReturn(platform::TextField& field) override;
  bool textFieldShouldEndEditing(platform::TextField& field) override;

  std::shared_ptr<PSimpleInputField> textField_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<platform::ImageView> barView_;
  std::shared_ptr<platform::Button> doneButton_;
  platform::Value data_;
  PSimpleInputViewDelegate* delegate_ = nullptr;
  platform::Value ctx_;
};

class PSimpleMultipleLineInputView : public platform::Control,
                                     public PageWidget,
                                     private platform::TextViewDelegate {
 public:
  PSimpleMultipleLineInputView();
  ~PSimpleMultipleLineInputView() override;
  const char* className() const override { return "PSimpleMultipleLineInputView"; }

  void refreshWithCtx(const platform::Value& ctx);
  void configureFromPage(const platform::Value& ctx,
                         const std::optional<platform::URL>& /*pageURL*/) override {
    refreshWithCtx(ctx);
  }
  void showInView(platform::View& view);
  void hide();
  bool showOverPage(platform::View& parent, bool /*animated*/) override {
    showInView(parent);
    return true;
  }
  bool hideFromPage(bool /*animated*/) override {
    hide();
    return true;
  }
  // Done tells the delegate; either button then hides the box.
  void buttonClicked(platform::Button& button);

  platform::TextView& textView() const { return *textView_; }
  platform::Button& doneBtn() const { return *doneBtn_; }
  platform::Button& cancelButton() const { return *cancelButton_; }
  platform::ImageView& barView() const { return *barView_; }
  PRoundedCornerView& backgroundView() const { return *background_; }
  const platform::Value& data() const { return data_; }
  void setData(platform::Value data) { data_ = std::move(data); }
  PSimpleMultipleLineInputViewDelegate* delegate() const { return delegate_; }
  void setDelegate(PSimpleMultipleLineInputViewDelegate* delegate) { delegate_ = delegate; }
  const platform::Value& ctx() const { return ctx_; }

 private:
  std::shared_ptr<PRoundedCornerView> background_;
  std::shared_ptr<platform::TextView> textView_;
  std::shared_ptr<platform::ImageView> barView_;
  std::shared_ptr<platform::Button> doneBtn_, cancelButton_;
  platform::Value data_;
  PSimpleMultipleLineInputViewDelegate* delegate_ = nullptr;
  platform::Value ctx_;
};

// The script a page's bridge runs when an input box ends: the context's "action" function,
// or "onInputView" ("onMultiInputView"), with the view id and the text escaped for a
// single-quoted script string.
platform::String inputViewPageScript(const platform::Value& ctx, const platform::Value& viewId,
                                     platform::StringView text, bool multipleLine);

}  // namespace ombrix
