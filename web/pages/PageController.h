#pragma once
// What the tab pages, the welcome screen and the web dialog need of the page controller (a
// web view controller with its page history, bridge and tab item). The page controller
// implements it; tests use a recording one. Main thread.
#include <cstdint>
#include <memory>

#include "core/GameServices.h"
#include "platform/foundation/String.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/ui/View.h"

namespace ombrix {

// What a screen built on a page controller (a tab page, the welcome screen, the web dialog,
// the games tab) adds to the controller's own behaviour. The controller calls each operation
// at its place; the defaults add nothing. Not owned: a screen removes itself before it goes.
class PageControllerExtension {
 public:
  virtual ~PageControllerExtension() = default;
  // After the controller's title changed (and its tab title with it).
  virtual void titleChanged(const platform::String& /*title*/) {}
  // After the controller's own steps that follow a page load (webViewPostProcess).
  virtual void pageLoaded(bool /*loadWeb*/) {}
  // After the controller's view appeared on screen (true) or left it (false).
  virtual void appearanceChanged(bool /*shown*/) {}
  // The view in which input views are shown; none: the controller's own choice.
  virtual platform::View* contentView() { return nullptr; }
  // Takes an action of the program's URL scheme before the controller does; true when it
  // handled it. jsonVar and relativeUrl may be absent (nullptr).
  virtual bool handleOmbrixUrl(const platform::String& /*action*/,
                               const platform::String* /*jsonVar*/,
                               const platform::String* /*relativeUrl*/) {
    return false;
  }
};

// What opened a web dialog: a page controller, or a screen of a later layer (a game screen).
// The bridge hands the page calls made inside the dialog that need their opener to it; an
// opener that has no part for a call ignores it.
class WebDialogParent {
 public:
  virtual ~WebDialogParent() = default;
  // Script in the opener's page.
  virtual void evaluateScript(const platform::String& /*script*/) {}
  // The game the opener runs, while it runs one.
  virtual std::shared_ptr<PlayingGame> runningGame() { return nullptr; }
};

class PageController : public WebDialogParent {
 public:
  // The controller's view (made on first use).
  virtual platform::View& pageView() = 0;
  virtual void setTitle(const platform::String& title) = 0;
  virtual void setTabTitle(const platform::String& title) = 0;
  virtual void setTabImage(platform::ImagePtr image) = 0;
  // The page opened when the view first appears (a page name or an address).
  virtual void setStartPage(const platform::String& page) = 0;
  // Opens the page (a page name or an address) on top of the history.
  virtual void openUrl(const platform::String& /*page*/) {}
  virtual void setRequireSid(bool requireSid) = 0;
  virtual bool requireSid() const = 0;
  virtual void setSupportReload(bool supportReload) = 0;
  // Only the portrait orientation.
  virtual void setPortraitOnly(bool portraitOnly) = 0;
  virtual void setNavigationBarHidden(bool hidden, bool animated) = 0;
  // Entries in the page history.
  virtual int32_t historyCount() const = 0;
  // The page controller's own steps after a page has loaded.
  virtual void webViewPostProcess(bool loadWeb) = 0;
  // Script in the top page; the second returns its result as text.
  void evaluateScript(const platform::String& script) override = 0;
  virtual platform::String stringByEvaluatingScript(const platform::String& script) = 0;
  // Hides the top page bridge's progress dialog.
  virtual void progressDlgHide() = 0;
  virtual void resizeWithFrame(const platform::Rect& frame, bool bounces) = 0;
  virtual void viewWillAppear(bool animated) = 0;
  virtual void viewDidAppear(bool animated) = 0;
  virtual void viewWillDisappear(bool animated) = 0;
  virtual void viewDidDisappear(bool animated) = 0;
  // Every history entry gives its web view back to the pool; the history is emptied.
  virtual void hideWebViews() = 0;
  // The screen built on this controller; nullptr removes it.
  virtual void setExtension(PageControllerExtension* /*extension*/) {}
};

using PageControllerPtr = std::shared_ptr<PageController>;

}  // namespace ombrix
