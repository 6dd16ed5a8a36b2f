#pragma once
// The page actions of the program's URL scheme other than the slide family: one table from
// action name to handler, matched in its order (the first match ends the handling). The
// handlers work on the page controller that received the action, through its action host
// (PageActionHost, which the controller's PageActionFlows member implements). Main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class OmbrixWebView;
class PAdvancedWebViewController;
class PageReplies;
class PageServices;

// What the actions reach of the page controller that received them; nothing else of it. The
// controller's member PageActionFlows implements it and owns the flows the calls start.
class PageActionHost {
 public:
  // The services from outside the web layer, and the answers to the pages' questions.
  virtual PageServices& services() const = 0;
  virtual PageReplies& replies() = 0;
  // The controller, which the screens an action opens answer later.
  virtual std::weak_ptr<PAdvancedWebViewController> weakSelf() = 0;
  // Script in the asking web view (nullptr: the top one), and jsonVar read there as JSON.
  virtual platform::String evaluate(OmbrixWebView* webView, const platform::String& script) = 0;
  virtual platform::Value newJsonObjectFromWebView(OmbrixWebView* webView,
                                                   const platform::String& jsonVar) = 0;
  virtual void pushController(platform::ViewControllerPtr controller) = 0;
  virtual void presentModally(platform::ViewControllerPtr controller) = 0;
  // The view in which input views are shown; nullptr when there is none.
  virtual platform::View* contentView() = 0;
  // The page's alert (the JSON of "showalert"), in place of the one shown before.
  virtual void showPageAlert(const platform::Value& ctx) = 0;
  // Saves the page's picture to the photo album: 1 saved, -1 failed, 0 answered later.
  virtual int32_t saveToPhotoAlbum(const platform::String& picture, const platform::URL& baseURL,
                                   const platform::String& photoId) = 0;
  virtual void showChangeHP() = 0;
  virtual void showUploadPhoto() = 0;
  virtual void showSyncContacts() = 0;

 protected:
  ~PageActionHost() = default;
};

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
  platform::Value json(PageActionHost& host) const;
};

struct PageAction {
  std::u16string_view name;
  void (*run)(PageActionHost& host, const PageActionCall& call);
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
