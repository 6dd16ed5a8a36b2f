#pragma once
// The tabs that show pages (home, circle, more) and the welcome screen: page controllers that
// differ in their title, tab image, start page and a few settings. Each wraps the page
// controller it configures. Main thread.
#include <memory>

#include "core/CmdDelegate.h"
#include "web/pages/PageController.h"

namespace ombrix {

class TabPageController : public PageControllerExtension {
 public:
  explicit TabPageController(PageControllerPtr page) : page_(std::move(page)) {
    page_->setExtension(this);
  }
  ~TabPageController() override { page_->setExtension(nullptr); }
  TabPageController(const TabPageController&) = delete;
  TabPageController& operator=(const TabPageController&) = delete;
  PageController& page() const { return *page_; }
  const PageControllerPtr& sharedPage() const { return page_; }
  virtual void setTitle(const platform::String& title) { page_->setTitle(title); }
  virtual void webViewPostProcess(bool loadWeb) { page_->webViewPostProcess(loadWeb); }

 protected:
  PageControllerPtr page_;
};

// Portrait only; its tab keeps the title "Home" whatever title the pages set.
class OmbrixHomeController : public TabPageController {
 public:
  explicit OmbrixHomeController(PageControllerPtr page);
  void setTitle(const platform::String& title) override;
  void titleChanged(const platform::String& title) override;
};

class OMXCircleWebViewController : public TabPageController {
 public:
  explicit OMXCircleWebViewController(PageControllerPtr page);
};

class MoreController : public TabPageController {
 public:
  explicit MoreController(PageControllerPtr page);
};

// The sign-in and registration pages, opened without a session key.
class WelcomeController : public TabPageController, public OmbrixCmdDelegate {
 public:
  // The string-table key that names the registration page.
  static constexpr const char16_t* kStartPageKey = u"static_welcome";

  explicit WelcomeController(PageControllerPtr page);
  // The navigation bar is hidden on the first page and shown from the second on.
  void loadView();
  void pageLoaded(bool loadWeb) override;
  // Any thread: hides the progress dialog on the main thread, without waiting.
  void stopwait();
  // Shows the text in the page's alert ("palert").
  void showerror(const platform::String& text);
  // While the page's view is on screen. Main thread.
  bool showed() const { return showed_; }
  void appearanceChanged(bool shown) override { showed_ = shown; }
  // The sign-up replies (100-102, 104, 105) end here, unused.
  void handleServerResponse(const platform::Value& packet) override;

 private:
  bool showed_ = false;
};

}  // namespace ombrix
