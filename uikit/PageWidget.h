#pragma once
// A view that a page makes and drives through the bridge by (id, type): the page operations
// ask the view itself how it takes the page's settings and how it shows over and leaves the
// page, so a new kind of widget is one class and not an edit in every operation.
#include <optional>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace platform {
class View;
}

namespace ombrix {

class PageWidget {
 public:
  // The page's settings (its JSON); `pageURL` is the page's address, for widgets that load
  // pictures named relative to it.
  virtual void configureFromPage(const platform::Value& /*ctx*/,
                                 const std::optional<platform::URL>& /*pageURL*/) {}
  // Widgets that show themselves (boxes, dialogs, inputs) do so and answer true; the others
  // answer false and the page adds them to `parent` as plain subviews.
  virtual bool showOverPage(platform::View& /*parent*/, bool /*animated*/) { return false; }
  // Likewise for leaving the page.
  virtual bool hideFromPage(bool /*animated*/) { return false; }

 protected:
  PageWidget() = default;
  PageWidget(const PageWidget&) = default;
  PageWidget& operator=(const PageWidget&) = default;
  ~PageWidget() = default;
};

}  // namespace ombrix
