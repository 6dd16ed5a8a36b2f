#pragma once
// What the web layer's views need of the page controller that shows them: attaching a web
// view, and the size a new one gets. The page controller implements it (and is each of its
// web views' delegate); tests use a small fake. Main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Geometry.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class OMXDatabase;
class OMXWebUIHelper;
class OmbrixWebView;

class WebViewPageController : public platform::WebViewDelegate {
 public:
  // Takes the web view on: in the controller's view, sized to it, with this controller as
  // its controller and delegate.
  virtual void configWebView(OmbrixWebView& webView) = 0;
  // The bounds of the controller's view, which a new web view takes.
  virtual platform::Rect webViewBounds() = 0;
  // The controller's own page database of the name (pages open it with scope 2); none when
  // it cannot be opened.
  virtual std::shared_ptr<OMXDatabase> openDatabase(const platform::String& /*databaseId*/) {
    return nullptr;
  }
  // The page history as pages see it: each entry's URL (none for an entry without one).
  virtual std::vector<std::optional<platform::URL>> historyURLs() const { return {}; }
  // The index of the entry holding the web view; -1 for none.
  virtual int32_t historyIndex(const OmbrixWebView* /*webView*/) const { return -1; }
  // Drops history entries as the mode says, relative to the web view's entry.
  virtual void clearHistory(int32_t /*mode*/, const OmbrixWebView* /*webView*/) {}
  // The registry of page-created views that its pages share ("___c" ids); none by default.
  virtual std::shared_ptr<OMXWebUIHelper> uiHelper() { return nullptr; }
  // The view a page-created view is shown in for parent codes 2 (the controller's view),
  // 3 (navigation), 4 (tab bar) and 6 (content); none by default.
  virtual platform::View* pageParentView(int32_t /*code*/) { return nullptr; }
  // The view of its navigation controller (where a page's activity view goes); none by
  // default.
  virtual platform::View* navigationView() { return nullptr; }
  // The web view it shows on top; none by default.
  virtual OmbrixWebView* webView() const { return nullptr; }
  // The navigation bar as a page describes it (a JSON object; anything else: the page's
  // title and no buttons).
  virtual void updateNavigationBarWithCtx(const platform::Value& /*ctx*/,
                                          OmbrixWebView* /*webView*/) {}
  // Places, shows or hides the ad view for the page's ad element.
  virtual void detectAds(OmbrixWebView& /*webView*/) {}
  // The results of an exchange panel that a page placed (showExchangeChipsx:y:ombrix:).
  virtual void cancelExchange() {}
  virtual void exchangeOmbrix(int32_t /*amount*/) {}
};

}  // namespace ombrix
