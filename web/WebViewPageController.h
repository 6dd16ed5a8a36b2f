#pragma once
// What the web layer's views need of the page controller that shows them: attaching a web
// view, and the size a new one gets. The page controller implements it (and is each of its
// web views' delegate); tests use a small fake. Main thread.
#include <cstdint>
#include <memory>

#include "platform/gfx/Geometry.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class OMXWebUIHelper;
class OmbrixWebView;

class WebViewPageController : public platform::WebViewDelegate {
 public:
  // Takes the web view on: in the controller's view, sized to it, with this controller as
  // its controller and delegate.
  virtual void configWebView(OmbrixWebView& webView) = 0;
  // The bounds of the controller's view, which a new web view takes.
  virtual platform::Rect webViewBounds() = 0;
  // The registry of page-created views that its pages share ("___c" ids); none by default.
  virtual std::shared_ptr<OMXWebUIHelper> uiHelper() { return nullptr; }
  // The view a page-created view is shown in for parent codes 2 (the controller's view),
  // 3 (navigation), 4 (tab bar) and 6 (content); none by default.
  virtual platform::View* pageParentView(int32_t /*code*/) { return nullptr; }
};

}  // namespace ombrix
