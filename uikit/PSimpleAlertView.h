#pragma once
// The client's own modal message box: a rounded translucent box with the logo band at its
// top, an optional icon hanging over its top-left corner, the message on a darker panel and
// one row of buttons. A plain view that the caller shows in a view of its choice. At a keyboard
// (KeyboardDialog), Escape presses the cancel button (the first unless set: the client's alerts
// put "No" or "Cancel" first) and Return the last other button (the only one when there is one).
//
// Threads: showInView and hide may be called from any thread and hand the work to the main
// thread without waiting; everything else belongs to the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/KeyboardDialog.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "uikit/PRoundedCornerView.h"
#include "uikit/PageWidget.h"

namespace ombrix {

class PSimpleAlertView;

// Alert icon ids.
enum AlertIcon : int32_t {
  kAlertIconNone = -1,
  kAlertIconCheck = 0,
  kAlertIconWarning = 1,
  kAlertIconHelp = 2,
};

class PSimpleAlertViewDelegate {
 public:
  virtual ~PSimpleAlertViewDelegate() = default;
  // The alert has already left the screen: a delegate may show it (or another) again.
  virtual void buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String& buttonTitle,
                                      int32_t buttonIndex) = 0;
};

class PSimpleAlertView : public platform::View, public PageWidget, public platform::KeyboardDialog {
 public:
  PSimpleAlertView();
  ~PSimpleAlertView() override;
  const char* className() const override { return "PSimpleAlertView"; }

  // A dorv button of width max(measured, 60) and height 26; its tag is its 1-based place.
  void addButtonWithTitle(const platform::String& title);
  void removeAllButton();
  const std::vector<platform::ButtonPtr>& buttons() const { return buttons_; }
  // The button that Escape presses; 0 (the first) unless set.
  int32_t cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(int32_t index) { cancelIndex_ = index; }

  // Keeps the context; "text", "icon" and "buttons" (each element's "text") replace the
  // current values only where present.
  void refreshWithCtx(const platform::Value& ctx);
  void configureFromPage(const platform::Value& ctx,
                         const std::optional<platform::URL>& /*pageURL*/) override {
    refreshWithCtx(ctx);
  }
  const platform::Value& ctx() const { return ctx_; }

  platform::String text() const { return label_->text(); }
  void setText(const platform::String& text) { label_->setText(text); }
  int32_t icon() const { return icon_; }
  void setIcon(int32_t icon) { icon_ = icon; }
  // The owner's tag for its alerts (a page's view id for page-created alerts).
  const platform::Value& alertId() const { return alertId_; }
  void setAlertId(platform::Value alertId) { alertId_ = std::move(alertId); }
  // Not owned: the delegate clears itself before it goes.
  PSimpleAlertViewDelegate* delegate() const { return delegate_; }
  void setDelegate(PSimpleAlertViewDelegate* delegate) { delegate_ = delegate; }
  // The alert covers the whole view it is shown in (taking every touch outside the box).
  bool maskParent() const { return maskParent_; }
  void setMaskParent(bool mask) { maskParent_ = mask; }
  // The box is centred on the window's centre rather than the view's.
  bool centerGlobal() const { return centerGlobal_; }
  void setCenterGlobal(bool global) { centerGlobal_ = global; }

  platform::Label& label() const { return *label_; }
  // Reserved: never laid out, and an alert whose title label holds text is never shown.
  platform::Label& titleLabel() const { return *titleLabel_; }
  PRoundedCornerView& box() const { return *box_; }
  platform::View& contentView() const { return *contentView_; }
  PRoundedCornerView& textBackground() const { return *textBackground_; }
  platform::ImageView& iconView() const { return *iconView_; }
  platform::ImageView& logoView() const { return *logoView_; }

  void showInView(platform::View* view) { showInView(view, true); }
  // The view must outlive the hand-over to the main thread (callers pass a window or a
  // screen's view, which do).
  void showInView(platform::View* view, bool animated);
  void showInViewInMainThread(platform::View* view, bool animated);
  void hide();
  bool showOverPage(platform::View& parent, bool animated) override {
    showInView(&parent, animated);
    return true;
  }
  bool hideFromPage(bool /*animated*/) override {
    hide();
    return true;
  }
  void hideInMainThread();

  // The buttons' action.
  void buttonClicked(platform::Button& button);

  // The box's message, fonts and colours.
  static constexpr float kMessageFontSize = 14;
  static constexpr float kTitleFontSize = 18;
  static constexpr float kButtonFontSize = 14;
  static constexpr uint32_t kButtonTitleColor = 0x53483e;
  static constexpr float kButtonHeight = 26;
  static constexpr float kButtonMinWidth = 60;
  static constexpr float kButtonSpacing = 5;
  static constexpr float kMinContentWidth = 150;
  // The box ends at least this far above the keyboard's top (window y).
  static constexpr float kKeyboardTop = 270;

 protected:
  std::vector<platform::Button*> dialogButtons() const override;
  int32_t dialogDefaultIndex() const override;
  int32_t dialogCancelIndex() const override;
  void pressDialogButton(int32_t index) override;

 private:
  // The steps of showInViewInMainThread, in their order.
  // Buttons unpressed, and the icon out of the box until it is placed again.
  void resetForShow();
  // The icon in the box's top-left corner, hidden when there is none.
  void placeIcon();
  // The message's size, within a width that depends on its length and the view's width.
  void measureMessage(const platform::Rect& viewBounds);
  // The row of buttons under the message, and both centred over the content, whose size
  // comes back.
  platform::Size layOutContent();
  // The box around the content, its logo band and the icon's place.
  void sizeBox(platform::Size content);
  // The alert over the view (or just the box's size), centred on the key window's centre or
  // the view's.
  void placeInView(platform::View& view);
  void liftAboveKeyboard();
  // The darker panel under the message.
  void placeTextBackground();
  // Into the view (once) with the entrance animation when asked.
  void present(platform::View& view, bool animated);
  void bounce1AnimationStopped();

  std::shared_ptr<PRoundedCornerView> box_;
  std::shared_ptr<PRoundedCornerView> textBackground_;
  std::shared_ptr<platform::View> contentView_;
  std::shared_ptr<platform::ImageView> iconView_;
  std::shared_ptr<platform::ImageView> logoView_;
  std::shared_ptr<platform::Label> label_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::vector<platform::ButtonPtr> buttons_;
  platform::Value alertId_;
  platform::Value ctx_;
  PSimpleAlertViewDelegate* delegate_ = nullptr;
  int32_t icon_ = kAlertIconNone;
  int32_t cancelIndex_ = 0;
  bool maskParent_ = true;
  bool centerGlobal_ = true;
};

// The delegate of an alert that a page created: a tap runs the tapped element's "action"
// script of the context's "buttons" when it has one, else calls the context's "action"
// function (or "onAlertViewButtonTapped") with the alert id and the button index.
class PageAlertDelegate : public PSimpleAlertViewDelegate {
 public:
  // Evaluates script in the page.
  using Evaluate = std::function<void(const platform::String& script)>;
  explicit PageAlertDelegate(Evaluate evaluate) : evaluate_(std::move(evaluate)) {}
  void buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String& buttonTitle,
                              int32_t buttonIndex) override;
  // The script a tap on the button runs.
  static platform::String scriptForButton(const PSimpleAlertView& alert, int32_t buttonIndex);

 private:
  Evaluate evaluate_;
};

}  // namespace ombrix
