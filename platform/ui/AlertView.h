#pragma once
// The platform's alert box: a title, a message and buttons (the cancel button first, then the
// others in order), shown over the key window with a dimmed background, turned with the status
// bar's orientation (a landscape game's alert stands upright in it). A button tap tells the
// delegate, then the alert goes away (will-dismiss, removal, did-dismiss). Tests press buttons
// with clickButtonAtIndex or by tapping the button views in the window. At a keyboard, Return
// presses the first other button (the cancel button when it is the only one) and Escape the
// cancel button (the only button when there is no cancel button); see KeyboardDialog.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/ui/KeyboardDialog.h"
#include "platform/ui/View.h"

namespace platform {

class AlertView;
class Button;
class Label;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView& alert, int32_t buttonIndex) {
    (void)alert;
    (void)buttonIndex;
  }
  virtual void willPresentAlertView(AlertView& alert) { (void)alert; }
  virtual void didPresentAlertView(AlertView& alert) { (void)alert; }
  virtual void alertViewWillDismissWithButtonIndex(AlertView& alert, int32_t buttonIndex) {
    (void)alert;
    (void)buttonIndex;
  }
  virtual void alertViewDidDismissWithButtonIndex(AlertView& alert, int32_t buttonIndex) {
    (void)alert;
    (void)buttonIndex;
  }
};

class AlertView : public View, public KeyboardDialog {
 public:
  AlertView(String title, String message, AlertViewDelegate* delegate, String cancelButtonTitle,
            std::vector<String> otherButtonTitles = {});
  AlertView() : AlertView({}, {}, nullptr, {}) {}
  const char* className() const override { return "AlertView"; }

  const String& title() const { return title_; }
  void setTitle(String title);
  const String& message() const { return message_; }
  void setMessage(String message);
  // Not owned: the delegate clears itself before it goes.
  AlertViewDelegate* delegate() const { return delegate_; }
  void setDelegate(AlertViewDelegate* delegate) { delegate_ = delegate; }

  // Returns the new button's index.
  int32_t addButtonWithTitle(const String& title);
  int32_t numberOfButtons() const { return int32_t(titles_.size()); }
  // Empty for an index out of range.
  String buttonTitleAtIndex(int32_t index) const;
  // -1 when there is none.
  int32_t cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(int32_t index) { cancelIndex_ = index; }
  int32_t firstOtherButtonIndex() const;

  bool isVisible() const { return visible_; }
  // Over the key window (when there is one), topmost.
  void show();
  // The delegate gets will-dismiss and did-dismiss with the index, not a click.
  void dismissWithClickedButtonIndex(int32_t buttonIndex, bool animated);
  // A tap on the button: the delegate's click, then the dismissal. Ignored while not visible
  // or for an index out of range.
  void clickButtonAtIndex(int32_t buttonIndex);

  // The alerts showing now, oldest first.
  static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

  // The button views while shown (null otherwise or out of range).
  Button* buttonAtIndex(int32_t index) const;
  void layoutSubviews() override;

 protected:
  std::vector<Button*> dialogButtons() const override;
  int32_t dialogDefaultIndex() const override;
  int32_t dialogCancelIndex() const override;
  void pressDialogButton(int32_t index) override { clickButtonAtIndex(index); }

 private:
  void build();
  String title_, message_;
  AlertViewDelegate* delegate_;
  std::vector<String> titles_;
  int32_t cancelIndex_ = -1;
  bool visible_ = false;
  std::shared_ptr<View> box_;
  std::shared_ptr<Label> titleLabel_, messageLabel_;
  std::vector<std::shared_ptr<Button>> buttons_;
};

}  // namespace platform
