// The splash, the application's alerts and the main-screen entry points of the shell. Any
// thread may ask; the views are touched on the main thread by the installed screens.
#include "core/LocalizedStrings.h"
#include "core/OmbrixAppDelegate.h"
#include "core/OmbrixCmd.h"
#include "platform/foundation/Format.h"

namespace ombrix {

namespace {

// Icons of the message box.
constexpr int32_t kIconInfo = 0;
constexpr int32_t kIconAlert = 1;
constexpr int32_t kIconHelp = 2;
constexpr int32_t kIconNone = -1;

// The Lattice share question's buttons: "No", "Yes".
constexpr int32_t kPostLatticeYesButton = 1;

// The incoming voice call's alert: its buttons, and the answers sent with command 10.
constexpr int32_t kVoipAcceptButton = 1;
// Button indexes and answers are numbered differently: accepting is 1 in both, but rejecting is
// button 0 and is sent as 2, so an index must not be sent as the answer.
constexpr int32_t kVoipRejectButton = 0;
enum VoipOperation : int32_t { kVoipAccept = 1, kVoipReject = 2 };

}  // namespace

void OmbrixAppDelegate::showSplash(const platform::String& title, const platform::String& message) {
  // Keeps the logout notice from being covered; hideSplash has no such test and works after logout
  // too.
  if (account_.loggedout()) return;
  std::shared_ptr<SplashView> view = services_.splash();
  view->setTitle(title);
  view->setContent(message);
  // The new texts are already set at this point, so a visible splash only has to redraw.
  if (view->visible())
    view->refresh();
  else
    view->show();
}

void OmbrixAppDelegate::hideSplash() {
  services_.splash()->hide();
}

bool OmbrixAppDelegate::splashVisible() const {
  return services_.splash()->visible();
}

// On the main thread the box appears before this returns; from another thread the task is posted.
// The text is captured by value because a posted task outlives the call.
void OmbrixAppDelegate::showInfo(const platform::String&, const platform::String& text) {
  onMainThread(MainThreadCall::kAtOnceOnMain,
               [this, text] { services_.alerts()->showMessageBox(kIconInfo, text); });
}

void OmbrixAppDelegate::showAlert(const platform::String&, const platform::String& text) {
  onMainThread(MainThreadCall::kAtOnceOnMain,
               [this, text] { services_.alerts()->showMessageBox(kIconAlert, text); });
}

void OmbrixAppDelegate::showHelp(const platform::String&, const platform::String& text) {
  onMainThread(MainThreadCall::kAtOnceOnMain,
               [this, text] { services_.alerts()->showMessageBox(kIconHelp, text); });
}

void OmbrixAppDelegate::showEmptyIconInfo(const platform::String&, const platform::String& text) {
  onMainThread(MainThreadCall::kAtOnceOnMain,
               [this, text] { services_.alerts()->showMessageBox(kIconNone, text); });
}

void OmbrixAppDelegate::hideInfo() {
  onMainThread(MainThreadCall::kAtOnceOnMain, [this] { services_.alerts()->hideMessageBox(); });
}

// Calls the alerts directly, so the caller must already be on the main thread. The click comes
// back through buttonClickedFromAlert as ShellAlert::Retry.
void OmbrixAppDelegate::showRetryAlertInMainThread() {
  services_.alerts()->showRetryAlert(PLS(u"connectFailed"), PLS(u"Reconnect"));
}

void OmbrixAppDelegate::showPostLTAlertInMainThread(const platform::String& text) {
  // The order of the titles sets the indexes: "No" is 0 and "Yes" is 1, the value of
  // kPostLatticeYesButton.
  services_.alerts()->showPostLatticeAlert(text, PLS(u"No"), PLS(u"Yes"));
}

void OmbrixAppDelegate::alertViewClickedButtonAtIndex(const VoipCallAlert& alert,
                                                      int32_t buttonIndex) {
  // This copy keeps the alert alive to the end of the method, even after the slot is cleared
  // below.
  std::shared_ptr<VoipCallAlert> voip = voipAlertView();
  // Compares identity, not content. With no alert stored the pointer is null and cannot match, so
  // carryData is never called on null.
  if (voip.get() != &alert) return;
  const platform::Value data = voip->carryData();
  const int32_t imTargetId = data[0].intValue();
  // Refers into data, which must therefore stay in scope as long as caller and the lambda below
  // are used.
  const platform::Value& caller = data[1];
  std::shared_ptr<MessengerService> messenger = services_.im();
  const auto answer = [&](VoipOperation operation, const char16_t* tip) {
    // Sent whether or not there is a messenger. Accepting for target 12 queues the command, 12,
    // the caller and 1; rejecting ends in 2.
    send(platform::Value::array({platform::Value(ClientCmd::kCmdVoip), platform::Value(imTargetId),
                                 caller, platform::Value(static_cast<int32_t>(operation))}));
    // Without a messenger there is no chat to write to and no name to look up, so an accepted call
    // goes on with an empty username.
    if (!messenger) return platform::String();
    const platform::String name = messenger->chatUserName(imTargetId, caller);
    messenger->addSystemMessage(imTargetId, caller, platform::format(PLS(tip), name));
    return name;
  };
  if (buttonIndex == kVoipAcceptButton) {
    const platform::String name = answer(kVoipAccept, u"callSelfAcceptTip");
    std::shared_ptr<VoiceClient> voice = services_.voip();
    voice->setImId(imTargetId);
    voice->setUsername(name);
  } else if (buttonIndex == kVoipRejectButton) {
    answer(kVoipReject, u"callSelfRejectTip");
  }
  // Done for every index, even one that sent no answer. A second click on the same alert then
  // fails the identity test, so a call is answered at most once.
  voipAlertView_.set(nullptr);
}

void OmbrixAppDelegate::buttonClickedFromAlert(ShellAlert alert, const platform::String&,
                                               int32_t buttonIndex) {
  switch (alert) {
    // The index is not looked at, since this alert has a single button.
    case ShellAlert::Retry:
      // The next slice reconnects; a later wait may ask for the alert again.
      network_.endWait();
      break;
    case ShellAlert::PostLattice:
      if (buttonIndex == kPostLatticeYesButton)
        send(platform::Value::array({platform::Value(ClientCmd::kCmdShareDialog)}));
      break;
    // The information box asks nothing, so its button has no effect here.
    case ShellAlert::Info:
      break;
  }
}

void OmbrixAppDelegate::increaseTabbarInMainThread(const platform::Value& packet) {
  services_.screens()->increaseTabbar(packet);
}

// Does not switch threads itself; handleLatticeLoginReply, on the network thread, posts the call
// to the main thread.
void OmbrixAppDelegate::presentWelcomeController() {
  services_.screens()->presentWelcomeController();
}

}  // namespace ombrix
