#pragma once
// Orbis's web pages in a popup: OBDialog loads a page in a web view and ends at an
// "obconnect:" address, the close button or a failed load; OBLoginDialog exchanges the login
// page's auth token for a session ("orbis.auth.getSession", or the session proxy); OBFeedDialog
// posts the feed-story prompt. OBLoginButton shows the log-in or log-out image of a session
// and opens the login dialog or logs out when pressed.
//
// Pages are on the Orbis web host (OBSession::loginHost). The dialog draws its own frame,
// opens with its bounce animation, and lays itself out again (full window less a 10-point
// margin) when the device turns or, in landscape, when the keyboard comes and goes.
// Threads: main thread only. Ownership: a shown dialog is kept by its window until dismissed.
#include <memory>
#include <optional>
#include <string>

#include "core/orbis/OBSession.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class OBDialog;

class OBDialogDelegate {
 public:
  virtual ~OBDialogDelegate() = default;
  virtual void dialogDidSucceed(OBDialog& /*dialog*/) {}
  virtual void dialogDidCancel(OBDialog& /*dialog*/) {}
  virtual void dialogDidFailWithError(OBDialog& /*dialog*/, const platform::Error& /*e*/) {}
  // False keeps a clicked link from going to the system's browser.
  virtual bool dialogShouldOpenURLInExternalBrowser(OBDialog& /*dialog*/,
                                                    const platform::URL& /*url*/) {
    return true;
  }
};

class OBDialog : public platform::View, public platform::WebViewDelegate {
 public:
  static constexpr char16_t kDefaultTitle[] = u"Connect to Orbis";
  static constexpr float kBorderGray[4] = {0.3f, 0.3f, 0.3f, 0.8f};
  static constexpr float kOrbisBlue[4] = {0.42578125f, 0.515625f, 0.703125f, 1};
  static constexpr float kBorderBlue[4] = {0.23f, 0.35f, 0.6f, 1};
  static constexpr float kBorderBlack[4] = {0.3f, 0.3f, 0.3f, 1};
  static constexpr double kBounceDurations[3] = {0.2, 0.15, 0.15};
  static constexpr double kFadeDuration = 0.3;
  // How long the status bar takes to turn: the dialog turns with it.
  static constexpr double kRotationDuration = 0.3;

  // The shared session when null.
  explicit OBDialog(std::shared_ptr<OBSession> session = nullptr);
  ~OBDialog() override;
  const char* className() const override { return "OBDialog"; }

  void show();
  void cancel() { dismissWithSuccess(false, true); }
  void dismissWithSuccess(bool success, bool animated);
  void dismissWithError(const platform::Error& error, bool animated);
  void setTitle(const platform::String& title) { titleLabel_->setText(title); }
  platform::String title() const { return titleLabel_->text(); }

  // Loads the URL with the query parameters (percent-escaped) and, for a POST, the body
  // parameters as multipart form data.
  void loadURL(const std::string& url, const std::string& method, const platform::Dictionary& get,
               const platform::Dictionary& post);

  // The frame (application frame less 10 points, its sides swapped in landscape) and centre
  // for the status bar's orientation; with `transform`, turned to that orientation too.
  void sizeToFitOrientation(bool transform);
  // The rotation of the interface orientation: none in portrait.
  static platform::AffineTransform transformForOrientation(platform::InterfaceOrientation o);
  platform::InterfaceOrientation orientation() const { return orientation_; }
  bool showingKeyboard() const { return showingKeyboard_; }

  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

  void setDelegate(OBDialogDelegate* delegate) { delegate_ = delegate; }
  OBSession& session() const { return *session_; }
  const std::shared_ptr<OBSession>& sharedSession() const { return session_; }
  platform::WebView& webView() const { return *webView_; }
  platform::Label& titleLabel() const { return *titleLabel_; }
  platform::Button& closeButton() const { return *closeButton_; }
  platform::ImageView& iconView() const { return *iconView_; }
  platform::ActivityIndicatorView& spinner() const { return *spinner_; }
  const std::optional<platform::URL>& loadingURL() const { return loadingURL_; }

  // The value of the query parameter of the URL, when it has one.
  static std::optional<platform::String> queryParameter(const platform::URL& url,
                                                        platform::StringView name);

  // WebViewDelegate
  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;

 protected:
  // An "obconnect:" address other than "obconnect:cancel".
  virtual void dialogDidSucceed(const platform::URL& url);
  virtual void dialogWillDisappear() {}
  virtual void dialogWillAppear() {}
  virtual void load() {}

  OBDialogDelegate* delegate_ = nullptr;

 private:
  void layoutDialog();
  void bounce(size_t step);
  void beginDismissal(bool animated);
  void postDismissCleanup();
  void observeNotifications();
  void stopObservingNotifications();
  void deviceOrientationDidChange();
  void keyboardWillShow();
  void keyboardWillHide();
  void updateWebOrientation();

  std::shared_ptr<OBSession> session_;
  std::optional<platform::URL> loadingURL_;
  std::shared_ptr<platform::ImageView> iconView_;
  std::shared_ptr<platform::Button> closeButton_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<platform::ActivityIndicatorView> spinner_;
  platform::InterfaceOrientation orientation_ = platform::InterfaceOrientation::Portrait;
  bool showingKeyboard_ = false;
  bool dismissing_ = false;        // the outcome is told once
  bool grownForKeyboard_ = false;  // the web view took the title bar: give it back on hide
  bool observing_ = false;
  platform::ObserverGroup observers_;  // while observing_
};

class OBLoginDialog : public OBDialog, public OBRequestDelegate {
 public:
  using OBDialog::OBDialog;
  const char* className() const override { return "OBLoginDialog"; }
  const OBRequest* getSessionRequest() const { return getSessionRequest_.get(); }

  // OBRequestDelegate
  void requestDidLoad(OBRequest& request, const platform::Value& result) override;
  void requestDidFailWithError(OBRequest& request, const platform::Error& error) override;

 protected:
  void load() override;
  void dialogDidSucceed(const platform::URL& url) override;
  void dialogWillDisappear() override;

 private:
  std::unique_ptr<OBRequest> getSessionRequest_;
};

// The extended-permission prompt. For "offline_access" the prompt's success leads to the
// login page, whose token (exchanged as by OBLoginDialog) ends the dialog; any other
// permission ends it at the prompt's success.
class OBPermissionDialog : public OBLoginDialog {
 public:
  static constexpr double kRedirectDelay = 0.01;

  using OBLoginDialog::OBLoginDialog;
  ~OBPermissionDialog() override;
  const char* className() const override { return "OBPermissionDialog"; }
  void setPermission(const platform::String& permission) { permission_ = permission; }
  const platform::String& permission() const { return permission_; }

  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;

 protected:
  void load() override;
  void dialogDidSucceed(const platform::URL& url) override;
  void dialogWillDisappear() override;

 private:
  void redirectToLogin();

  platform::String permission_;
  platform::RunLoop::TimerId redirectTimer_ = 0;
};

class OBFeedDialog : public OBDialog {
 public:
  using OBDialog::OBDialog;
  const char* className() const override { return "OBFeedDialog"; }
  void setTemplateBundleId(int64_t id) { templateBundleId_ = id; }
  // JSON text, inserted as it is.
  void setTemplateData(const platform::String& data) { templateData_ = data; }
  void setBodyGeneral(const platform::String& body) { bodyGeneral_ = body; }
  // The "feed_info" object text of the entries that are set.
  platform::String feedInfo() const;

 protected:
  void load() override;

 private:
  int64_t templateBundleId_ = 0;
  std::optional<platform::String> templateData_;
  std::optional<platform::String> bodyGeneral_;
};

class OBLoginButton : public platform::Control, public OBSessionDelegate {
 public:
  explicit OBLoginButton(const platform::Rect& frame = {});
  ~OBLoginButton() override;
  const char* className() const override { return "OBLoginButton"; }

  int style() const { return style_; }
  void setStyle(int style);
  // The session is held weakly: one replaced or gone while the button shows is never
  // reached again (its delegate list included).
  void setSession(OBSession* session);
  OBSession* session() const { return session_.lock().get(); }
  // The resource name of the image for the session's state, style and highlighting; empty
  // for an unknown style.
  std::string imageName() const;
  // Logs out when connected; else shows a login dialog on the session.
  void touchUpInside();
  void setHighlighted(bool highlighted) override;
  platform::Size sizeThatFits(platform::Size size) const override;
  void layoutSubviews() override;
  platform::ImageView& imageView() const { return *imageView_; }

  // OBSessionDelegate: both only change the image.
  void sessionDidLogin(OBSession& session, uint64_t uid) override;
  void sessionDidLogout(OBSession& session) override;

 private:
  void updateImage();

  int style_ = 0;
  std::weak_ptr<OBSession> session_;
  std::shared_ptr<platform::ImageView> imageView_;
};

}  // namespace ombrix
