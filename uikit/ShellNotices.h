#pragma once
// The application's notices on the UI kit's views: the splash (PSplashView), the message
// box, the retry alert and the Lattice share question (PSimpleAlertView), and the alert of
// an incoming voice call (PAlertView). They implement the shell's interfaces; app/ installs
// them. Boxes are shown over the application's key window.
#include <functional>
#include <memory>

#include "core/MessagingServices.h"
#include "core/ScreenServices.h"
#include "platform/ui/AlertView.h"
#include "uikit/PAlertView.h"
#include "uikit/PSimpleAlertView.h"
#include "uikit/PSplashView.h"

namespace ombrix {

// Any thread, as the shell's interface says.
class ShellSplashView : public SplashView {
 public:
  ShellSplashView() : view_(PSplashView::create({}, {})) {}
  void setTitle(const platform::String& title) override { view_->setTitle(title); }
  void setContent(const platform::String& content) override { view_->setContent(content); }
  bool visible() const override { return view_->visible(); }
  void show() override { view_->show(); }
  void refresh() override { view_->refresh(); }
  void hide() override { view_->hide(); }
  void setMessageBoxColorId(int32_t colorId) override;
  const std::shared_ptr<PSplashView>& view() const { return view_; }

 private:
  // The splash hides only through hide(): nothing sets a delegate on it, so a tap on a
  // dimmed splash does nothing.
  std::shared_ptr<PSplashView> view_;
};

// The message box, the retry alert and the Lattice share question, each made on first use.
// Main thread.
class ShellAlertBoxes : public ShellAlerts, public PSimpleAlertViewDelegate {
 public:
  // Where a pressed button goes: the application delegate unless given.
  using ButtonHandler =
      std::function<void(ShellAlert alert, const platform::String& title, int32_t index)>;
  explicit ShellAlertBoxes(ButtonHandler handler = {});
  ~ShellAlertBoxes() override;

  void showMessageBox(int32_t icon, const platform::String& text) override;
  void hideMessageBox() override;
  void showRetryAlert(const platform::String& text, const platform::String& button) override;
  void showPostLatticeAlert(const platform::String& text, const platform::String& no,
                            const platform::String& yes) override;
  void buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String& buttonTitle,
                              int32_t buttonIndex) override;

  // Null until first shown.
  PSimpleAlertView* info() const { return info_.get(); }
  PSimpleAlertView* retryAlert() const { return retryAlert_.get(); }
  PSimpleAlertView* postLTAlert() const { return postLTAlert_.get(); }

 private:
  std::shared_ptr<PSimpleAlertView> makeAlert();
  // Over the key window unless it is already on screen.
  static void showOnce(PSimpleAlertView& alert);

  ButtonHandler handler_;
  std::shared_ptr<PSimpleAlertView> info_, retryAlert_, postLTAlert_;
};

// The alert of an incoming voice call, handed to the application delegate, which answers the
// call on a button press. The buttons are "Reject" (index 0) and "Accept" (1).
class ShellVoipAlert : public VoipCallAlert,
                       public platform::AlertViewDelegate,
                       public std::enable_shared_from_this<ShellVoipAlert> {
 public:
  using ButtonHandler = std::function<void(const VoipCallAlert& alert, int32_t index)>;
  ShellVoipAlert(const platform::String& title, const platform::String& message,
                 const platform::String& reject, const platform::String& accept,
                 platform::Value carryData, ButtonHandler handler = {});
  ~ShellVoipAlert() override;
  platform::Value carryData() const override { return view_->carryData(); }
  // Any thread.
  void safeShow() { view_->safeShow(); }
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;
  const std::shared_ptr<PAlertView>& view() const { return view_; }

 private:
  ButtonHandler handler_;
  std::shared_ptr<PAlertView> view_;
};

}  // namespace ombrix
