/*
 * Keeps the native views a page creates, finds them again by type code and id, and carries their
 * events back into the page as JavaScript. Bridge calls enter through OMXPageViews, where route()
 * reads the id's prefix and picks a registry; that registry then looks in its map for the type.
 * Events take the other way: a view calls its delegate, which builds a script and passes it to
 * evaluate(). Since shared registries can hold a view longer than its page lives, links set by
 * resetDelegate() must be cut by detach() before the page object goes.
 */
#include "web/OMXWebUIHelper.h"

#include <vector>

#include "core/Tracer.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "uikit/OMXDialog.h"
#include "uikit/OmbrixWidget.h"
#include "web/OmbrixWebView.h"
#include "web/WebViewPageController.h"

namespace ombrix {

using platform::String;
using platform::StringView;
using platform::Value;
using platform::View;

namespace {

// Matches the marker at any position, so both "menu__p" and "___a__p1" count as persistent.
bool pageViewIsPersistent(StringView id) {
  return id.find(u"__p") != StringView::npos;
}

// Guards the index into views_: 0 and 12 pass, -1 and 13 do not. Unchecked, the cast to size_t
// would turn -1 into a huge index.
bool pageViewTypeInRange(int32_t type) {
  return type >= 0 && type < kPageViewTypeCount;
}

}  // namespace

void takePageViewOffScreen(View& view) {
  // A dialog is a View too, so its test has to come first; otherwise it would get the plain
  // removal.
  if (auto* dialog = dynamic_cast<OMXDialog*>(&view))
    dialog->hide(false);
  else
    view.removeFromSuperview();
}

// ---------------------------------------------------------------------------------------------
// Registry

OMXWebUIHelper& OMXWebUIHelper::application() {
  static OMXWebUIHelper* registry = new OMXWebUIHelper();  // for the process; never destroyed
  return *registry;
}

std::shared_ptr<OMXWebUIHelper> OMXWebUIHelper::sharedApplication() {
  // Aliasing constructor with an empty owner: the pointer is non-null but its use count is 0. A
  // weak_ptr made from it counts as expired at once, so its lock() gives null.
  return std::shared_ptr<OMXWebUIHelper>(std::shared_ptr<void>(), &application());
}

void OMXWebUIHelper::addView(int32_t type, const String& id, std::shared_ptr<View> view) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Refusing null here lets the sweeps and forEach() dereference entries without a test of their
  // own.
  if (!pageViewTypeInRange(type) || !view) return;
  auto& views = views_[static_cast<size_t>(type)];
  // The log line needs the old view, so it runs before the assignment below. The replaced view
  // just loses the registry's reference; nothing here takes it off the screen.
  if (const auto it = views.find(id); it != views.end()) {
    OMX_LOG_WARN("view id already exists, type %d, id %@, view %s", type, id,
                 it->second->className());
  }
  views[id] = std::move(view);
}

std::shared_ptr<View> OMXWebUIHelper::findView(int32_t type, StringView id) const {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!pageViewTypeInRange(type)) return nullptr;
  const auto& views = views_[static_cast<size_t>(type)];
  // The map compares with std::less<>, so the StringView is looked up without building a String.
  const auto it = views.find(id);
  return it == views.end() ? nullptr : it->second;
}

void OMXWebUIHelper::removeView(int32_t type, StringView id) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!pageViewTypeInRange(type)) return;
  auto& views = views_[static_cast<size_t>(type)];
  if (const auto it = views.find(id); it != views.end()) views.erase(it);
}

void OMXWebUIHelper::clear() {
  OMBRIX_CHECK_MAIN_THREAD();
  for (auto& views : views_) {
    // The map is emptied before any view is touched. Should hiding a view lead back into this
    // registry, the change lands in the live map and not in the one being walked, and `taken`
    // keeps the views alive until the loop is done. The clear() is needed because a moved-from map
    // has no guaranteed content.
    const auto taken = std::move(views);
    views.clear();
    for (const auto& [id, view] : taken) takePageViewOffScreen(*view);
  }
}

void OMXWebUIHelper::removeAllFromSuperview() {
  // Entries stay in the registry, so findView() still returns these views afterwards.
  forEach([](int32_t, View& view) { takePageViewOffScreen(view); });
}

void OMXWebUIHelper::removeNonPersistFromSuperview(const std::set<String, std::less<>>* only) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Views are gathered first and hidden afterwards, so a hide that changes the registry cannot
  // invalidate the iterators; the shared pointers keep them alive meanwhile.
  std::vector<std::shared_ptr<View>> leaving;
  for (const auto& views : views_) {
    for (const auto& [id, view] : views) {
      if (pageViewIsPersistent(id)) continue;
      // A null set means no restriction, while an empty set lets nothing leave. With the set
      // {"___a1"}, "___a1" goes and "___a2" stays.
      if (only != nullptr && !only->contains(id)) continue;
      leaving.push_back(view);
    }
  }
  for (const auto& view : leaving) takePageViewOffScreen(*view);
}

void OMXWebUIHelper::forEach(const std::function<void(int32_t, View&)>& visit) const {
  OMBRIX_CHECK_MAIN_THREAD();
  // A copy: a visit may change the registry.
  std::vector<std::pair<int32_t, std::shared_ptr<View>>> all;
  for (int32_t type = 0; type < kPageViewTypeCount; ++type) {
    for (const auto& [id, view] : views_[static_cast<size_t>(type)]) all.emplace_back(type, view);
  }
  // The walk follows the state at the call: a view removed by an earlier visit is still visited,
  // kept alive by the copy, and one added meanwhile is not.
  for (const auto& [type, view] : all) visit(type, *view);
}

// ---------------------------------------------------------------------------------------------
// The page's side

namespace {

// The page as menus and avatar bars see it; it goes quiet once the page's side is detached.
class PageViewsWidgetPage final : public WidgetPage {
 public:
  explicit PageViewsWidgetPage(OmbrixWebScript* script) : script(script) {}
  void evaluateScript(const String& text) override {
    if (script != nullptr && script->webView() != nullptr)
      script->webView()->stringByEvaluatingJavaScriptFromString(text);
  }
  // Not owned. Holders of the shared page object may outlast the bridge, so detach() sets this to
  // null and evaluateScript() then does nothing.
  OmbrixWebScript* script;
};

}  // namespace

// Works after an earlier detach() as well: own_ is then empty, and dropDelegate() clears only
// links that still point here.
OMXPageViews::~OMXPageViews() {
  detach();
}

// Made on first use and then shared, so detach() has a single script pointer to silence. A call
// after detach() returns the silenced object if one was made before.
std::shared_ptr<WidgetPage> OMXPageViews::widgetPage() {
  if (!widgetPage_) widgetPage_ = std::make_shared<PageViewsWidgetPage>(&script_);
  return widgetPage_;
}

OMXPageViews& OMXPageViews::of(OmbrixWebScript& script) {
  // The cast relies on this slot of the bridge holding nothing but an OMXPageViews.
  auto* views = static_cast<OMXPageViews*>(script.part(OmbrixWebScript::Part::kViewRegistries));
  if (views == nullptr) {
    auto made = std::make_unique<OMXPageViews>(script);
    // The raw pointer is taken before the move, which leaves `made` empty; from then on the bridge
    // owns the object.
    views = made.get();
    script.setPart(OmbrixWebScript::Part::kViewRegistries, std::move(made));
  }
  return *views;
}

// Examples: "menu1" gives the page's own registry, "___c1" the controller's, "___a1" the
// application's; "___x1" and a bare "___" give null with a log line. "___c1" also gives null,
// without a log line, while the page has no web view or controller.
OMXWebUIHelper* OMXPageViews::route(StringView id) {
  if (!id.starts_with(u"___")) return &own_;
  // Must precede the switch, which reads id[3].
  if (id.size() <= 3) {
    OMX_LOG_WARN("invalid viewId %@", String(id));
    return nullptr;
  }
  switch (id[3]) {
    case u'c': {
      OmbrixWebView* view = script_.webView();
      std::shared_ptr<OMXWebUIHelper> registry = view != nullptr && view->controller() != nullptr
                                                     ? view->controller()->uiHelper()
                                                     : nullptr;
      // Remembered so that detach() can reach this registry even when the web view no longer has
      // its controller. Being weak, it does not prolong the registry's life.
      if (registry) controllerRegistry_ = registry;
      return registry.get();
    }
    case u'a':
      return &OMXWebUIHelper::application();
    default:
      OMX_LOG_WARN("invalid ___ viewId %@", String(id));
      return nullptr;
  }
}

std::shared_ptr<View> OMXPageViews::findView(int32_t type, StringView id) {
  OMBRIX_CHECK_MAIN_THREAD();
  // For this type an id without the "___" prefix is not looked up: whatever it says, the page's
  // own web view is returned, sharing ownership with its present holders.
  if (type == kViewTypeWebView && !id.starts_with(u"___")) {
    OmbrixWebView* view = script_.webView();
    return view != nullptr ? view->shared_from_this() : nullptr;
  }
  OMXWebUIHelper* registry = route(id);
  return registry != nullptr ? registry->findView(type, id) : nullptr;
}

void OMXPageViews::addView(int32_t type, const String& id, std::shared_ptr<View> view) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Noted before route() can refuse the id. clearSessionState() uses the set to pick this page's
  // entries out of the application's registry, which other pages fill too.
  if (id.starts_with(u"___") && id.size() > 3) sharedIds_.insert(id);
  if (OMXWebUIHelper* registry = route(id)) registry->addView(type, id, std::move(view));
}

void OMXPageViews::removeView(int32_t type, StringView id) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (id.starts_with(u"___")) {
    if (const auto it = sharedIds_.find(id); it != sharedIds_.end()) sharedIds_.erase(it);
  }
  if (OMXWebUIHelper* registry = route(id)) registry->removeView(type, id);
}

// The result is borrowed, and null is an ordinary answer: callers must expect it whenever the web
// view or its controller is absent.
View* OMXPageViews::parentView(int32_t code) {
  OmbrixWebView* web = script_.webView();
  switch (code) {
    case kParentViewScroller:
      return web != nullptr ? &web->scrollView() : nullptr;
    case kParentViewWebView:
      return web;
    case kParentViewController:
    case kParentViewNavigation:
    case kParentViewTabBar:
    case kParentViewContent:
      return web != nullptr && web->controller() != nullptr
                 ? web->controller()->pageParentView(code)
                 : nullptr;
    case kParentViewWindow:
      // The application's window; a page not on screen yet still reaches it.
      if (platform::Window* window = platform::Application::shared().keyWindow()) return window;
      // Reached only when the application has no key window.
      return web != nullptr ? web->window() : nullptr;
    default:
      OMX_LOG_WARN("Unknown parent view type %d", code);
      return nullptr;
  }
}

bool OMXPageViews::applyAnimation(View& view) {
  const int32_t type = script_.animationType();
  const int32_t duration = script_.animationDuration();
  // Type 0 or a duration of zero or less means no transition, and the view's layer is left alone.
  if (type == 0 || duration <= 0) return false;
  platform::Transition transition;
  switch (type) {
    case 1:
      transition.type = platform::kTransitionFade;
      break;
    case 2:
      transition.type = platform::kTransitionMoveIn;
      break;
    case 3:
      transition.type = platform::kTransitionPush;
      break;
    case 4:
      transition.type = platform::kTransitionReveal;
      break;
    // An unknown type is logged but does not stop the call: the transition keeps its default type,
    // is still added, and the result is true. An unknown timing code is handled the same way, and
    // an unknown subtype is passed over without a log line.
    default:
      OMX_LOG_WARN("unknown animation type %d", type);
      break;
  }
  switch (script_.animationSubType()) {
    case 1:
      transition.subtype = platform::kTransitionFromLeft;
      break;
    case 2:
      transition.subtype = platform::kTransitionFromRight;
      break;
    case 3:
      transition.subtype = platform::kTransitionFromTop;
      break;
    case 4:
      transition.subtype = platform::kTransitionFromBottom;
      break;
    default:
      break;
  }
  // Dividing by 1000.0 rather than 1000 keeps the fraction: 250 becomes 0.25.
  transition.duration = duration / 1000.0;
  const int32_t timing = script_.animationTiming();
  switch (timing) {
    case 0:
      transition.timingFunction = platform::kTimingFunctionEaseInEaseOut;
      break;
    case 1:
      transition.timingFunction = platform::kTimingFunctionEaseIn;
      break;
    case 2:
      transition.timingFunction = platform::kTimingFunctionEaseOut;
      break;
    case 3:
      transition.timingFunction = platform::kTimingFunctionLinear;
      break;
    default:
      OMX_LOG_WARN("unknown timing function %d", timing);
      break;
  }
  view.layer().addAnimation(transition);
  return true;
}

// Both the code and the class must agree. A view whose class does not fit its type code keeps the
// delegate it had, as do types not listed here.
void OMXPageViews::resetDelegate(int32_t type, View& view) {
  switch (type) {
    case kViewTypeExchangeChips:
      if (auto* panel = dynamic_cast<ExchangeChipsView*>(&view))
        panel->setExchangeChipsViewDelegate(this);
      break;
    case kViewTypeHoribar:
      if (auto* bar = dynamic_cast<PTabBar*>(&view)) bar->setTabBarDelegate(this);
      break;
    case kViewTypeSelector:
      // The delegate belongs to the selector inside the dialog, not to the dialog; dropDelegate()
      // has to look in the same place.
      if (auto* dialog = dynamic_cast<OMXWebSelectorDialog*>(&view))
        dialog->selectorView().setSelectorDelegate(this);
      break;
    case kViewTypeAlert:
      if (auto* alert = dynamic_cast<PSimpleAlertView*>(&view)) alert->setDelegate(this);
      break;
    case kViewTypeInput:
      if (auto* input = dynamic_cast<PSimpleInputView*>(&view)) input->setDelegate(this);
      break;
    case kViewTypeMultiInput:
      if (auto* input = dynamic_cast<PSimpleMultipleLineInputView*>(&view))
        input->setDelegate(this);
      break;
    default:
      break;
  }
}

// Has no type code to go by, so it tries the classes in turn. The comparison with `this` matters
// in shared registries, where a view may report to another page's object and must keep that link.
void OMXPageViews::dropDelegate(View& view) {
  if (auto* panel = dynamic_cast<ExchangeChipsView*>(&view);
      panel && panel->exchangeChipsViewDelegate() == this)
    panel->setExchangeChipsViewDelegate(nullptr);
  if (auto* bar = dynamic_cast<PTabBar*>(&view); bar && bar->tabBarDelegate() == this)
    bar->setTabBarDelegate(nullptr);
  if (auto* dialog = dynamic_cast<OMXWebSelectorDialog*>(&view);
      dialog && dialog->selectorView().selectorDelegate() == this)
    dialog->selectorView().setSelectorDelegate(nullptr);
  if (auto* alert = dynamic_cast<PSimpleAlertView*>(&view); alert && alert->delegate() == this)
    alert->setDelegate(nullptr);
  if (auto* input = dynamic_cast<PSimpleInputView*>(&view); input && input->delegate() == this)
    input->setDelegate(nullptr);
  if (auto* input = dynamic_cast<PSimpleMultipleLineInputView*>(&view);
      input && input->delegate() == this)
    input->setDelegate(nullptr);
}

// Shared views are only hidden: their entries and their delegate links to this object remain, and
// it is detach() that cuts the links.
void OMXPageViews::clearSessionState() {
  OMBRIX_CHECK_MAIN_THREAD();
  OmbrixWebView* web = script_.webView();
  if (web != nullptr && web->controller() != nullptr) {
    // Called without an id set, so non-persistent views placed by the controller's other pages
    // leave the screen too.
    if (const std::shared_ptr<OMXWebUIHelper> registry = web->controller()->uiHelper())
      registry->removeNonPersistFromSuperview();
  }
  // Has to run before sharedIds_ is emptied; an empty set would hide nothing.
  OMXWebUIHelper::application().removeNonPersistFromSuperview(&sharedIds_);
  sharedIds_.clear();  // the next page starts with none of its own
  // Links are cut before clear() hides the views, so neither the hiding nor another holder of a
  // view can call into the page.
  own_.forEach([this](int32_t, View& view) { dropDelegate(view); });
  own_.clear();
}

void OMXPageViews::detach() {
  // Views in shared registries outlive the page: none may keep calling into it.
  const auto drop = [this](int32_t, View& view) { dropDelegate(view); };
  own_.forEach(drop);
  // The cast holds because widgetPage() is where this member gets its value, and it makes no other
  // class.
  if (widgetPage_) static_cast<PageViewsWidgetPage&>(*widgetPage_).script = nullptr;
  // Walks the views of other pages as well; dropDelegate() leaves their links alone.
  OMXWebUIHelper::application().forEach(drop);
  // A failed lock() leaves nothing to walk. The application's registry is visited separately
  // above, since a weak pointer to sharedApplication() could not be locked.
  if (const std::shared_ptr<OMXWebUIHelper> registry = controllerRegistry_.lock())
    registry->forEach(drop);
  own_.clear();
}

// ---------------------------------------------------------------------------------------------
// Callbacks into the page

void OMXPageViews::evaluate(const String& script) {
  // Without a web view the script is dropped, not queued.
  if (OmbrixWebView* web = script_.webView()) web->stringByEvaluatingJavaScriptFromString(script);
}

void OMXPageViews::inputEnded(PSimpleInputView& view) {
  evaluate(inputViewPageScript(view.ctx(), view.data(), view.textField().text(), false));
}

void OMXPageViews::multipleLineInputEnded(PSimpleMultipleLineInputView& view) {
  evaluate(inputViewPageScript(view.ctx(), view.data(), view.textView().text(), true));
}

// The title is ignored; the script is chosen by button index.
void OMXPageViews::buttonClickedFromAlert(PSimpleAlertView& alert, const String&,
                                          int32_t buttonIndex) {
  evaluate(PageAlertDelegate::scriptForButton(alert, buttonIndex));
}

// With action "pick", index 2 and value 5 the script is pick(5); without a value it is pick(2).
// With no action it is onSelectorDialogTapped('id', 2, 5), or the same call without the 5. So a
// named action gets the index only when the option has no value. The action goes in as written,
// while the view id and string values are escaped because they stand inside quotes.
std::optional<String> OMXPageViews::selectorScript(const Value& ctx, const String& pageViewId,
                                                   const Value& option, int32_t index) {
  const String viewId = OmbrixWidget::newEscapedStringForJS(pageViewId);
  const Value& action = ctx[Value(u"action")];
  const bool hasAction = action.isString() && !action.string().empty();
  const Value& value = option[Value(u"value")];
  if (value.isAbsent()) {
    return hasAction ? platform::format(u"%@(%d)", action.string(), index)
                     : platform::format(u"onSelectorDialogTapped('%@', %d)", viewId, index);
  }
  if (value.isNumber()) {
    // A JSON boolean is a number here: it is passed as 1 or 0.
    const String number =
        value.isBool() ? String(value.boolValue() ? u"1" : u"0") : value.description();
    return hasAction
               ? platform::format(u"%@(%@)", action.string(), number)
               : platform::format(u"onSelectorDialogTapped('%@', %d, %@)", viewId, index, number);
  }
  if (value.isString()) {
    const String escaped = OmbrixWidget::newEscapedStringForJS(value.string());
    return hasAction ? platform::format(u"%@('%@')", action.string(), escaped)
                     : platform::format(u"onSelectorDialogTapped('%@', %d, '%@')", viewId, index,
                                        escaped);
  }
  // Values of other kinds have no form as an argument here, so the caller runs nothing.
  return std::nullopt;
}

void OMXPageViews::webSelectorViewOptionSelectedIndex(OMXWebSelectorView& view, const Value& option,
                                                      int32_t index) {
  if (std::optional<String> script = selectorScript(view.ctx(), view.viewId(), option, index))
    evaluate(*script);
}

void OMXPageViews::tabBarButtonClicked(PTabBar& bar, const Value& ctx, int32_t index) {
  // Here the action is a complete script, run as it stands, unlike the selector's, which is a
  // function name that gets arguments appended.
  const Value& action = ctx[Value(u"action")];
  if (action.isString() && !action.string().empty()) {
    evaluate(action.string());
  } else {
    evaluate(tabBarPageScript(bar.viewId(), index));
  }
}

void OMXPageViews::cancelExchange() {
  evaluate(cancelExchangePageScript());
}

void OMXPageViews::exchangeOmbrix(int32_t amount) {
  evaluate(exchangeOmbrixPageScript(amount));
}

// ---------------------------------------------------------------------------------------------
// Whitelisted properties

namespace {

bool pvSetHidden(View& v, const Value& value) {
  // JSON booleans count as numbers, so true and 1 are both accepted; a string such as "1" is
  // refused and the view stays unchanged.
  if (!value.isNumber()) return false;
  v.setHidden(value.boolValue());
  return true;
}
Value pvHidden(const View& v) {
  return Value(v.isHidden());
}
bool pvSetAlpha(View& v, const Value& value) {
  if (!value.isNumber()) return false;
  v.setAlpha(static_cast<float>(value.doubleValue()));
  return true;
}
Value pvAlpha(const View& v) {
  return Value(static_cast<double>(v.alpha()));
}
bool pvSetTag(View& v, const Value& value) {
  if (!value.isNumber()) return false;
  v.setTag(value.intValue());
  return true;
}
Value pvTag(const View& v) {
  return Value(v.tag());
}
bool pvSetInteraction(View& v, const Value& value) {
  if (!value.isNumber()) return false;
  v.setUserInteractionEnabled(value.boolValue());
  return true;
}
Value pvInteraction(const View& v) {
  return Value(v.acceptsTouches());
}
// The colour arrives already converted, so there is no wrong kind to refuse.
bool pvSetBackgroundColor(View& v, const platform::Color& color) {
  v.setBackgroundColor(color);
  return true;
}
// The cast is unchecked. It is valid because pageViewProperty() offers the label rows for a Label
// only; calling this on another view would be undefined behaviour.
bool pvSetLabelText(View& v, const Value& value) {
  if (!value.isString()) return false;
  static_cast<platform::Label&>(v).setText(value.string());
  return true;
}
Value pvLabelText(const View& v) {
  return Value(static_cast<const platform::Label&>(v).text());
}
bool pvSetLabelColor(View& v, const platform::Color& color) {
  static_cast<platform::Label&>(v).setTextColor(color);
  return true;
}
bool pvSetLabelFont(View& v, platform::FontPtr font) {
  static_cast<platform::Label&>(v).setFont(std::move(font));
  return true;
}

// Every view.
constexpr PageViewProperty kPageViewProperties[] = {
    {u"hidden", &pvSetHidden, &pvHidden, nullptr, nullptr},
    {u"alpha", &pvSetAlpha, &pvAlpha, nullptr, nullptr},
    {u"tag", &pvSetTag, &pvTag, nullptr, nullptr},
    {u"userInteractionEnabled", &pvSetInteraction, &pvInteraction, nullptr, nullptr},
    {u"backgroundColor", nullptr, nullptr, &pvSetBackgroundColor, nullptr},
};
// Labels, besides.
constexpr PageViewProperty kPageLabelProperties[] = {
    {u"text", &pvSetLabelText, &pvLabelText, nullptr, nullptr},
    {u"textColor", nullptr, nullptr, &pvSetLabelColor, nullptr},
    {u"font", nullptr, nullptr, nullptr, &pvSetLabelFont},
};

}  // namespace

// Label rows are tried first, then the common ones: "text" on a plain View gives null, while
// "alpha" on a Label is found in the second table. The result points into a constant table, so it
// stays valid and must not be freed. Check the function pointer before calling it:
// "backgroundColor", for instance, has setColor alone.
const PageViewProperty* pageViewProperty(const View& view, StringView key) {
  if (dynamic_cast<const platform::Label*>(&view) != nullptr) {
    for (const PageViewProperty& p : kPageLabelProperties)
      if (p.key == key) return &p;
  }
  for (const PageViewProperty& p : kPageViewProperties)
    if (p.key == key) return &p;
  return nullptr;
}

}  // namespace ombrix
