#pragma once
// The page a page-created widget reports to: the widget runs its callbacks as script in it.
// The web view implements it; widgets hold it weakly (a page that went away hears nothing).
#include "platform/foundation/String.h"

namespace ombrix {

class WidgetPage {
 public:
  virtual ~WidgetPage() = default;
  // Runs the script in the page (main thread).
  virtual void evaluateScript(const platform::String& script) = 0;
};

}  // namespace ombrix
