#pragma once
// Views that pages place over themselves (indicators, alerts, selector dialogs, input boxes,
// tab bars, ...), addressed by (type code, view id) through the bridge.
//
// Three kinds of registry hold them: the page's own (cleared at every page load), the page
// controller's (ids beginning "___c", shared by the controller's pages) and the application's
// (ids beginning "___a", for the process). Any other id beginning "___" finds nothing. A view
// whose id contains "__p" stays on screen through page loads.
//
// Pages set and read view properties by name only from a per-class whitelist
// (pageViewProperty): the device let them reach any property of any native view.
//
// Threads: main thread only.
// Ownership: registries own their views (a removed view is not taken off the screen). The
// views' delegates (input, alert, selector, tab bar, exchange panel) are the page's OMXPageViews,
// which clears every link back to itself when its bridge goes, shared registries included.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "core/WebServices.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Font.h"
#include "platform/ui/View.h"
#include "uikit/ExchangeChipsView.h"
#include "uikit/PSimpleAlertView.h"
#include "uikit/PSimpleInputView.h"
#include "uikit/PTabBar.h"
#include "web/OmbrixWebScript.h"
#include "web/widgets/OMXWebSelectorView.h"
#include "web/widgets/WidgetPage.h"

namespace ombrix {

// Type codes of page-created views.
enum PageViewType : int32_t {
  kViewTypeMenu = 1,
  kViewTypeAvatarBar = 2,
  kViewTypeIndicator = 3,
  kViewTypeActivity = 4,
  kViewTypeExchangeChips = 5,
  kViewTypeHoribar = 6,
  kViewTypeSelector = 7,
  kViewTypeAlert = 8,
  kViewTypeFbLogin = 9,
  kViewTypeWebView = 10,
  kViewTypeInput = 11,
  kViewTypeMultiInput = 12,
};
inline constexpr int32_t kPageViewTypeCount = 13;  // codes 0...12

// Parent codes of viewShow.
enum ParentViewCode : int32_t {
  kParentViewScroller = 0,
  kParentViewWebView = 1,
  kParentViewController = 2,
  kParentViewNavigation = 3,
  kParentViewTabBar = 4,
  kParentViewWindow = 5,
  kParentViewContent = 6,
};

// Takes a page view off the screen: a dialog with the mask it sits on, any other view from its
// superview.
void takePageViewOffScreen(platform::View& view);

class OMXWebUIHelper : public PageViewRegistry {
 public:
  // The application's registry ("___a" ids).
  static OMXWebUIHelper& application();
  // The same, as the application delegate's uiHelper hands it out (the registry lives for the
  // process; the pointer owns nothing).
  static std::shared_ptr<OMXWebUIHelper> sharedApplication();

  // Replaces an earlier view under the id (with a WARN line). Types outside 0...12 are
  // refused: no sweep would ever reach them.
  void addView(int32_t type, const platform::String& id, std::shared_ptr<platform::View> view);
  std::shared_ptr<platform::View> findView(int32_t type, platform::StringView id) const;
  void removeView(int32_t type, platform::StringView id);
  // Every view off the screen and out of the registry.
  void clear() override;
  void removeAllFromSuperview() override;
  // Views whose ids lack "__p" leave the screen; the entries stay. With a set, only its ids.
  void removeNonPersistFromSuperview(const std::set<platform::String, std::less<>>* only = nullptr);
  void forEach(const std::function<void(int32_t type, platform::View& view)>& visit) const;

 private:
  std::array<std::map<platform::String, std::shared_ptr<platform::View>, std::less<>>,
             kPageViewTypeCount>
      views_;
};

// The page's side of its created views: its own registry, the routing of view ids, the
// transition of shows and hides, and the delegate of the views that call back into the page.
class OMXPageViews final : public OmbrixWebScriptPart,
                           public PSimpleInputViewDelegate,
                           public PSimpleMultipleLineInputViewDelegate,
                           public PSimpleAlertViewDelegate,
                           public OMXWebSelectorViewDelegate,
                           public PTabBarDelegate,
                           public ExchangeChipsViewDelegate {
 public:
  explicit OMXPageViews(OmbrixWebScript& script) : script_(script) {}
  ~OMXPageViews() override;
  // The bridge's part, installed on first use.
  static OMXPageViews& of(OmbrixWebScript& script);

  // Routed registry access (see the id rules above).
  std::shared_ptr<platform::View> findView(int32_t type, platform::StringView id);
  void addView(int32_t type, const platform::String& id, std::shared_ptr<platform::View> view);
  void removeView(int32_t type, platform::StringView id);
  OMXWebUIHelper& ownRegistry() { return own_; }
  const std::set<platform::String, std::less<>>& sharedIds() const { return sharedIds_; }

  // The page as the menus and avatar bars call into it.
  std::shared_ptr<WidgetPage> widgetPage();
  // The view a parent code names; none (WARN) for an unknown code.
  platform::View* parentView(int32_t code);
  // Adds the bridge's transition to the view; false when there is none to add.
  bool applyAnimation(platform::View& view);
  // Gives the view the delegate its type takes from the page.
  void resetDelegate(int32_t type, platform::View& view);

  // OmbrixWebScriptPart: the controller's registry hides its non-persistent views, the
  // application's the page's non-persistent shared ids; the page's own is cleared.
  void clearSessionState() override;
  void detach() override;

  // Callbacks into the page.
  void inputEnded(PSimpleInputView& view) override;
  void multipleLineInputEnded(PSimpleMultipleLineInputView& view) override;
  void buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String& buttonTitle,
                              int32_t buttonIndex) override;
  void webSelectorViewOptionSelectedIndex(OMXWebSelectorView& view, const platform::Value& option,
                                          int32_t index) override;
  void tabBarButtonClicked(PTabBar& bar, const platform::Value& ctx, int32_t index) override;
  // Exchange panels made by exchangeChipsViewCreate: "cancelExchange()", "exchangeOmbrix(%d)".
  void cancelExchange() override;
  void exchangeOmbrix(int32_t amount) override;

  // The script a selector choice runs; absent for an option value of another kind.
  static std::optional<platform::String> selectorScript(const platform::Value& ctx,
                                                        const platform::String& viewId,
                                                        const platform::Value& option,
                                                        int32_t index);

 private:
  // The registry an id routes to; null for a refused id.
  OMXWebUIHelper* route(platform::StringView id);
  void evaluate(const platform::String& script);
  // Clears delegate links to this object in the view.
  void dropDelegate(platform::View& view);

  OmbrixWebScript& script_;
  OMXWebUIHelper own_;
  std::set<platform::String, std::less<>> sharedIds_;
  std::weak_ptr<OMXWebUIHelper> controllerRegistry_;  // the last one routed to
  std::shared_ptr<WidgetPage> widgetPage_;
};

// A page-settable or -readable property of a view class. Pages reach only these.
// Each setter answers false for a value of the wrong kind; a null function is not allowed.
struct PageViewProperty {
  std::u16string_view key;
  bool (*set)(platform::View& view, const platform::Value& value);
  platform::Value (*get)(const platform::View& view);
  bool (*setColor)(platform::View& view, const platform::Color& color);
  bool (*setFont)(platform::View& view, platform::FontPtr font);
};
// The whitelisted property of the view's class (or of View, for every view); null otherwise.
const PageViewProperty* pageViewProperty(const platform::View& view, platform::StringView key);

}  // namespace ombrix
