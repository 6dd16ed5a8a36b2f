#pragma once
// The page actions of the program's URL scheme other than the slide family: one table from
// action name to handler, matched in its order (the first match ends the handling). The
// handlers work on the page controller that received the action. Main thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class OmbrixWebView;
class PAdvancedWebViewController;

// One action's request: the asking view (or none), jsonVar and relativeUrl as given and as
// text ("" when absent), and the page URL.
struct PageActionCall {
  OmbrixWebView* webView;
  const std::optional<platform::String>& jsonVar;
  const std::optional<platform::String>& relativeUrl;
  const platform::URL& baseURL;
  platform::String var;
  platform::String relative;

  // jsonVar read as JSON from the page; nothing without one.
  platform::Value json(PAdvancedWebViewController& controller) const;
};

struct PageAction {
  std::u16string_view name;
  void (*run)(PAdvancedWebViewController& controller, const PageActionCall& call);
};

// Every action, in matching order.
std::span<const PageAction> pageActions();
// The action of that name; none for a name the table lacks.
const PageAction* findPageAction(platform::StringView name);
// The names, in matching order.
std::vector<platform::String> pageActionNames();

// What the actions and the controller read from a page's JSON: the text of a dictionary
// entry that is text (empty otherwise), and the integer at the start of a script's result
// ("12", "12px"; 0 for anything else).
platform::String pageTextFor(const platform::Value& ctx, const char16_t* key);
int32_t pageScriptInt(const platform::String& text);

}  // namespace ombrix
