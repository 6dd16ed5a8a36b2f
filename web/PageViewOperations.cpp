// The page operations on page-created views: the generic ones by (id, type), and the families
// of menus, avatar bars, indicators, activity views, exchange panels and tab bars.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>

#include "core/Tracer.h"
#include "core/orbis/OBDialog.h"
#include "platform/foundation/Format.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "uikit/OMXLoadingView.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PageWidget.h"
#include "web/OMXWebUIHelper.h"
#include "web/OmbrixWebScriptOperations.h"
#include "web/OmbrixWebView.h"
#include "web/WebLayer.h"
#include "web/WebViewPageController.h"
#include "web/widgets/OmbrixWebMenuView.h"
#include "web/widgets/PAvatarItemBar.h"

namespace ombrix {

using platform::String;
using platform::Value;
using platform::View;

namespace {

// ---- Helpers

struct PageViewTarget {
  std::optional<String> id;
  std::shared_ptr<View> view;
};

// The view of the call's (id, type) arguments at `at`, `at + 1`.
PageViewTarget pvTarget(OmbrixWebScript& script, const BridgeArguments& args, int32_t type = -1,
                        size_t at = 0) {
  PageViewTarget target{args.stringAt(at), nullptr};
  if (type < 0) type = args.intAt(at + 1);
  if (target.id) target.view = OMXPageViews::of(script).findView(type, *target.id);
  return target;
}

// A frame from four numbers; NaN and infinities read as 0.
platform::Rect pvRect(const BridgeArguments& args, size_t at) {
  const auto number = [&](size_t i) {
    const Value& v = args.at(i);
    double d = v.isNumber() ? v.doubleValue() : args.intAt(i);
    // Held to what a float holds: a larger double would convert to infinity.
    constexpr double kLargest = std::numeric_limits<float>::max();
    return std::isfinite(d) ? static_cast<float>(std::clamp(d, -kLargest, kLargest)) : 0.0f;
  };
  return platform::Rect(number(at), number(at + 1), number(at + 2), number(at + 3));
}

// A frame number as a page reads it: cut toward zero and held to the 32-bit range (a view's
// frame can hold anything a page set, infinities included).
int32_t pvFrameNumber(float value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int32_t>(std::clamp<double>(value, INT32_MIN, INT32_MAX));
}

Value pvFrameArray(const View* view) {
  const platform::Rect f = view != nullptr ? view->frame() : platform::Rect();
  return Value::array({Value(pvFrameNumber(f.origin.x)), Value(pvFrameNumber(f.origin.y)),
                       Value(pvFrameNumber(f.size.width)), Value(pvFrameNumber(f.size.height))});
}

std::optional<platform::URL> pvPageURL(OmbrixWebScript& script) {
  OmbrixWebView* web = script.webView();
  return web != nullptr ? web->ombrixURL() : std::nullopt;
}

// The page widget behind a page-created view; none for plain views (indicators, buttons).
PageWidget* pvWidget(View& view) {
  return dynamic_cast<PageWidget*>(&view);
}

void pvConfigure(OmbrixWebScript& script, View& view, const Value& ctx) {
  if (PageWidget* widget = pvWidget(view)) widget->configureFromPage(ctx, pvPageURL(script));
}

// Shows in the scrolling content with the bridge's transition.
void pvAddToScroller(OmbrixWebScript& script, const std::shared_ptr<View>& view) {
  OmbrixWebView* web = script.webView();
  if (web == nullptr) return;
  web->addSubViewToScroller(view);
}

// ---- Generic operations

Value pvViewCreate(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> id = args.stringAt(0);
  const int32_t type = args.intAt(1);
  if (!id) return {};
  OMXPageViews& views = OMXPageViews::of(script);
  std::shared_ptr<View> made;
  switch (type) {
    case kViewTypeIndicator:
    case kViewTypeSelector:
    case kViewTypeAlert:
      if (views.findView(type, *id)) return {};
      if (type == kViewTypeIndicator) {
        auto indicator = std::make_shared<platform::ActivityIndicatorView>();
        indicator->setHidesWhenStopped(false);
        indicator->sizeToFit();
        made = indicator;
      } else if (type == kViewTypeSelector) {
        auto dialog = OMXDialog::create<OMXWebSelectorDialog>(WebLayer::cache());
        dialog->selectorView().setViewId(*id);
        made = dialog;
      } else {
        auto alert = std::make_shared<PSimpleAlertView>();
        alert->setAlertId(Value(*id));
        made = alert;
      }
      break;
    case kViewTypeInput: {
      auto input = std::make_shared<PSimpleInputView>();
      input->setData(Value(*id));
      made = input;
      break;
    }
    case kViewTypeMultiInput: {
      auto input = std::make_shared<PSimpleMultipleLineInputView>();
      input->setData(Value(*id));
      made = input;
      break;
    }
    case kViewTypeFbLogin:
      // On the shared session, at (0, 0) in the size that fits.
      made = std::make_shared<OBLoginButton>();
      break;
    case kViewTypeWebView:
      return {};
    case kViewTypeMenu:
      OMX_LOG_WARN("menu type should not be here");
      return {};
    case kViewTypeAvatarBar:
      OMX_LOG_WARN("avatar bar type should not be here");
      return {};
    case kViewTypeActivity:
      OMX_LOG_WARN("activity type should not be here");
      return {};
    case kViewTypeExchangeChips:
      OMX_LOG_WARN("exchangechips type should not be here");
      return {};
    case kViewTypeHoribar:
      OMX_LOG_WARN("horibar type should not be here");
      return {};
    default:
      OMX_LOG_WARN("Unknown type of view to create, %@, %d", *id, type);
      return {};
  }
  views.resetDelegate(type, *made);
  views.addView(type, *id, std::move(made));
  return {};
}

Value pvViewDestroy(OmbrixWebScript& script, const BridgeArguments& args) {
  if (const std::optional<String> id = args.stringAt(0))
    OMXPageViews::of(script).removeView(args.intAt(1), *id);
  return {};
}

Value pvViewShow(OmbrixWebScript& script, const BridgeArguments& args) {
  const PageViewTarget target = pvTarget(script, args);
  if (!target.view) return {};
  View* parent = OMXPageViews::of(script).parentView(args.intAt(2));
  if (parent == nullptr) return {};
  const bool animated = args.intAt(3) != 0;
  View& view = *target.view;
  if (PageWidget* widget = pvWidget(view);
      widget != nullptr && widget->showOverPage(*parent, animated))
    return {};
  parent->addSubview(target.view);
  if (animated) OMXPageViews::of(script).applyAnimation(view);
  return {};
}

Value pvViewHide(OmbrixWebScript& script, const BridgeArguments& args) {
  const PageViewTarget target = pvTarget(script, args);
  if (!target.view || target.view->superview() == nullptr) return {};
  View& view = *target.view;
  const bool animated = args.intAt(2) != 0;
  if (PageWidget* widget = pvWidget(view); widget != nullptr && widget->hideFromPage(animated))
    return {};
  view.removeFromSuperview();
  if (animated) OMXPageViews::of(script).applyAnimation(view);
  return {};
}

Value pvViewVisible(OmbrixWebScript& script, const BridgeArguments& args) {
  const PageViewTarget target = pvTarget(script, args);
  return Value(target.view && target.view->superview() != nullptr ? 1 : 0);
}

Value pvViewFrame(OmbrixWebScript& script, const BridgeArguments& args) {
  const PageViewTarget target = pvTarget(script, args);
  const platform::Rect f = target.view ? target.view->frame() : platform::Rect();
  return Value(platform::format(u"[%d, %d, %d, %d]", pvFrameNumber(f.origin.x),
                                pvFrameNumber(f.origin.y), pvFrameNumber(f.size.width),
                                pvFrameNumber(f.size.height)));
}

Value pvViewSetFrame(OmbrixWebScript& script, const BridgeArguments& args) {
  const PageViewTarget target = pvTarget(script, args);
  if (!target.view) return {};
  platform::Rect frame = pvRect(args, 2);
  if (frame.size.width < 0 || frame.size.height < 0) {
    const platform::Size fits = target.view->sizeThatFits(platform::Size());
    if (frame.size.width < 0) frame.size.width = fits.width;
    if (frame.size.height < 0) frame.size.height = fits.height;
  }
  target.view->setFrame(frame);
  return {};
}

Value pvViewConfig(OmbrixWebScript& script, const BridgeArguments& args) {
  const PageViewTarget target = pvTarget(script, args);
  if (target.view) pvConfigure(script, *target.view, args.jsonAt(2));
  return {};
}

Value pvViewResetDelegate(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> id = args.stringAt(0);
  const int32_t type = args.intAt(1);
  if (!id) return {};
  if (type < 1 || type > kViewTypeMultiInput) {
    OMX_LOG_WARN("unknown type of view to reset delegate, %@, %d", *id, type);
    return {};
  }
  OMXPageViews& views = OMXPageViews::of(script);
  const std::shared_ptr<View> view = views.findView(type, *id);
  if (!view) return {};
  if (auto* menu = dynamic_cast<OmbrixWebMenuView*>(view.get()))
    menu->setWebView(views.widgetPage());
  if (auto* bar = dynamic_cast<PAvatarItemBar*>(view.get())) bar->setWebView(views.widgetPage());
  views.resetDelegate(type, *view);
  return {};
}

Value pvViewSetProperty(OmbrixWebScript& script, const BridgeArguments& args) {
  const PageViewTarget target = pvTarget(script, args);
  if (!target.view) return {};
  const String key = args.stringAt(2).value_or(String());
  const String text = args.stringAt(3).value_or(String());
  const PageViewProperty* property = pageViewProperty(*target.view, key);
  if (property == nullptr || property->set == nullptr ||
      !property->set(*target.view, OmbrixWidget::jsonFragment(platform::StringView(text)))) {
    OMX_LOG_WARN("failed to set property %@,%@ for %s", key, text, target.view->className());
  }
  return {};
}

Value pvViewSetFont(OmbrixWebScript& script, const BridgeArguments& args) {
  const PageViewTarget target = pvTarget(script, args);
  if (!target.view) return {};
  const String key = args.stringAt(2).value_or(String());
  const String name = args.stringAt(3).value_or(String());
  const int32_t size = args.intAt(4);
  const platform::FontPtr font = name.empty()
                                     ? platform::Font::systemFont(static_cast<float>(size))
                                     : platform::Font::fontWithName(name, static_cast<float>(size));
  const PageViewProperty* property = pageViewProperty(*target.view, key);
  if (font == nullptr || property == nullptr || property->setFont == nullptr ||
      !property->setFont(*target.view, font)) {
    OMX_LOG_WARN("failed to set font property %@,%@-%d for %s", key, name, size,
                 target.view->className());
  }
  return {};
}

Value pvViewSetColor(OmbrixWebScript& script, const BridgeArguments& args) {
  const PageViewTarget target = pvTarget(script, args);
  if (!target.view) return {};
  const String key = args.stringAt(2).value_or(String());
  const int32_t colour = args.intAt(3);
  const int32_t alpha = args.intAt(4);
  const PageViewProperty* property = pageViewProperty(*target.view, key);
  if (property == nullptr || property->setColor == nullptr ||
      !property->setColor(
          *target.view, OmbrixWidget::newColorFromWeb(colour, static_cast<float>(alpha / 255.0)))) {
    OMX_LOG_WARN("failed to set color property %@,%d-%d for %s", key, colour, alpha,
                 target.view->className());
  }
  return {};
}

Value pvViewProperty(OmbrixWebScript& script, const BridgeArguments& args) {
  const PageViewTarget target = pvTarget(script, args);
  if (!target.view) return {};
  const String key = args.stringAt(2).value_or(String());
  const PageViewProperty* property = pageViewProperty(*target.view, key);
  std::optional<String> json;
  if (property != nullptr && property->get != nullptr) {
    json = OmbrixWidget::jsonString(property->get(*target.view));
  }
  if (!json) {
    OMX_LOG_WARN("failed to get property %@ from %s", key, target.view->className());
    return {};
  }
  return Value(std::move(*json));
}

Value pvAnimationSet(OmbrixWebScript& script, const BridgeArguments& args) {
  script.setAnimationType(args.intAt(0));
  script.setAnimationSubType(args.intAt(1));
  script.setAnimationDuration(args.intAt(2));
  script.setAnimationTiming(args.intAt(3));
  return {};
}

// ---- Menus (type 1)

std::shared_ptr<OmbrixWebMenuView> pvMenu(OmbrixWebScript& script, const BridgeArguments& args) {
  return std::dynamic_pointer_cast<OmbrixWebMenuView>(pvTarget(script, args, kViewTypeMenu).view);
}

Value pvMenuCreateWith(OmbrixWebScript& script, const BridgeArguments& args, const Value* json,
                       size_t frameAt) {
  const std::optional<String> id = args.stringAt(0);
  if (!id || id->empty()) return {};
  OMXPageViews& views = OMXPageViews::of(script);
  auto menu = std::dynamic_pointer_cast<OmbrixWebMenuView>(views.findView(kViewTypeMenu, *id));
  if (menu) {
    menu->setFrame(pvRect(args, frameAt));
  } else {
    menu = std::make_shared<OmbrixWebMenuView>(pvRect(args, frameAt), WebLayer::cache());
    menu->setMenuId(*id);
    menu->setWebView(views.widgetPage());
    views.addView(kViewTypeMenu, *id, menu);
  }
  if (json != nullptr && !json->isAbsent()) pvConfigure(script, *menu, *json);
  return {};
}
Value pvMenuCreateJson(OmbrixWebScript& script, const BridgeArguments& args) {
  const Value json = args.jsonAt(1);
  return pvMenuCreateWith(script, args, &json, 2);
}
Value pvMenuCreate(OmbrixWebScript& script, const BridgeArguments& args) {
  return pvMenuCreateWith(script, args, nullptr, 1);
}
Value pvMenuSet(OmbrixWebScript& script, const BridgeArguments& args) {
  if (auto menu = pvMenu(script, args)) {
    menu->setFrame(pvRect(args, 1));
    menu->setInitFrame(menu->frame());
  }
  return {};
}
Value pvMenuShow(OmbrixWebScript& script, const BridgeArguments& args) {
  if (auto menu = pvMenu(script, args)) {
    if (menu->superview() == nullptr) pvAddToScroller(script, menu);
    menu->flashScrollIndicators();
  }
  return {};
}
Value pvHideTyped(OmbrixWebScript& script, const BridgeArguments& args, int32_t type) {
  const PageViewTarget target = pvTarget(script, args, type);
  if (target.view && target.view->superview() != nullptr) target.view->removeFromSuperview();
  return {};
}
Value pvDisposeTyped(OmbrixWebScript& script, const BridgeArguments& args, int32_t type) {
  const PageViewTarget target = pvTarget(script, args, type);
  if (!target.view) return {};
  target.view->removeFromSuperview();
  OMXPageViews::of(script).removeView(type, *target.id);
  return {};
}
Value pvMenuHide(OmbrixWebScript& script, const BridgeArguments& args) {
  return pvHideTyped(script, args, kViewTypeMenu);
}
Value pvMenuDispose(OmbrixWebScript& script, const BridgeArguments& args) {
  return pvDisposeTyped(script, args, kViewTypeMenu);
}
Value pvMenuReloadJson(OmbrixWebScript& script, const BridgeArguments& args) {
  if (auto menu = pvMenu(script, args)) {
    pvConfigure(script, *menu, args.jsonAt(1));
    menu->flashScrollIndicators();
  }
  return {};
}
Value pvMenuReload(OmbrixWebScript& script, const BridgeArguments& args) {
  if (auto menu = pvMenu(script, args)) menu->reloadData();
  return {};
}
Value pvMenuPack(OmbrixWebScript& script, const BridgeArguments& args) {
  if (auto menu = pvMenu(script, args)) menu->pack();
  return {};
}
Value pvMenuClearSelection(OmbrixWebScript& script, const BridgeArguments& args) {
  if (auto menu = pvMenu(script, args)) menu->clearSelection();
  return {};
}
Value pvMenuSelectedIndex(OmbrixWebScript& script, const BridgeArguments& args) {
  const auto menu = pvMenu(script, args);
  return Value(menu ? menu->selectedIndex() : 0);
}
Value pvMenuSelectedIndices(OmbrixWebScript& script, const BridgeArguments& args) {
  const auto menu = pvMenu(script, args);
  if (!menu) return {};
  platform::Array indices;
  for (const int32_t index : menu->selectedIndices()) indices.emplace_back(index);
  std::optional<String> json = OmbrixWidget::jsonString(Value(std::move(indices)));
  return json ? Value(std::move(*json)) : Value();
}
Value pvVisibleTyped(OmbrixWebScript& script, const BridgeArguments& args, int32_t type) {
  const PageViewTarget target = pvTarget(script, args, type);
  return Value(target.view && target.view->superview() != nullptr ? 1 : 0);
}
Value pvMenuVisible(OmbrixWebScript& script, const BridgeArguments& args) {
  return pvVisibleTyped(script, args, kViewTypeMenu);
}
Value pvMenuFrame(OmbrixWebScript& script, const BridgeArguments& args) {
  return pvFrameArray(pvTarget(script, args, kViewTypeMenu).view.get());
}

// ---- Avatar bars (type 2)

std::shared_ptr<PAvatarItemBar> pvBar(OmbrixWebScript& script, const BridgeArguments& args) {
  return std::dynamic_pointer_cast<PAvatarItemBar>(pvTarget(script, args, kViewTypeAvatarBar).view);
}
Value pvBarCreateWith(OmbrixWebScript& script, const BridgeArguments& args, const Value* json,
                      size_t frameAt) {
  const std::optional<String> id = args.stringAt(0);
  if (!id) return {};
  OMXPageViews& views = OMXPageViews::of(script);
  auto bar = std::dynamic_pointer_cast<PAvatarItemBar>(views.findView(kViewTypeAvatarBar, *id));
  if (!bar) {
    bar = std::make_shared<PAvatarItemBar>(pvRect(args, frameAt), WebLayer::cache());
    bar->setWebView(views.widgetPage());
    views.addView(kViewTypeAvatarBar, *id, bar);
  }
  if (json != nullptr && !json->isAbsent()) pvConfigure(script, *bar, *json);
  return {};
}
Value pvBarCreateJson(OmbrixWebScript& script, const BridgeArguments& args) {
  const Value json = args.jsonAt(1);
  return pvBarCreateWith(script, args, &json, 2);
}
Value pvBarCreate(OmbrixWebScript& script, const BridgeArguments& args) {
  return pvBarCreateWith(script, args, nullptr, 1);
}
Value pvBarSetFrame(OmbrixWebScript& script, const BridgeArguments& args) {
  if (auto bar = pvBar(script, args)) bar->setFrame(pvRect(args, 1));
  return {};
}
Value pvBarShow(OmbrixWebScript& script, const BridgeArguments& args) {
  if (auto bar = pvBar(script, args); bar && bar->superview() == nullptr)
    pvAddToScroller(script, bar);
  return {};
}
Value pvBarHide(OmbrixWebScript& script, const BridgeArguments& args) {
  return pvHideTyped(script, args, kViewTypeAvatarBar);
}
Value pvBarDispose(OmbrixWebScript& script, const BridgeArguments& args) {
  return pvDisposeTyped(script, args, kViewTypeAvatarBar);
}
Value pvBarReload(OmbrixWebScript& script, const BridgeArguments& args) {
  if (auto bar = pvBar(script, args)) pvConfigure(script, *bar, args.jsonAt(1));
  return {};
}
Value pvBarScroll(OmbrixWebScript& script, const BridgeArguments& args) {
  if (auto bar = pvBar(script, args)) bar->scrollToItem(args.intAt(1), args.intAt(2) != 0);
  return {};
}
Value pvBarSelect(OmbrixWebScript& script, const BridgeArguments& args) {
  if (auto bar = pvBar(script, args)) bar->selectButton(args.intAt(1), args.intAt(2) != 0);
  return {};
}
Value pvBarSelectedIndex(OmbrixWebScript& script, const BridgeArguments& args) {
  const auto bar = pvBar(script, args);
  return Value(bar ? bar->selectedIndex() : -1);
}
Value pvBarVisible(OmbrixWebScript& script, const BridgeArguments& args) {
  return pvVisibleTyped(script, args, kViewTypeAvatarBar);
}

// ---- Indicators (type 3)

std::shared_ptr<platform::ActivityIndicatorView> pvIndicator(OmbrixWebScript& script,
                                                             const BridgeArguments& args) {
  return std::dynamic_pointer_cast<platform::ActivityIndicatorView>(
      pvTarget(script, args, kViewTypeIndicator).view);
}
Value pvIndicatorCreate(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> id = args.stringAt(0);
  if (!id) return {};
  if (auto indicator = pvIndicator(script, args)) {
    indicator->setFrame(pvRect(args, 1));
    return {};
  }
  auto indicator =
      std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorViewStyle::Gray);
  indicator->setFrame(pvRect(args, 1));
  OMXPageViews::of(script).addView(kViewTypeIndicator, *id, std::move(indicator));
  return {};
}
Value pvIndicatorSetFrame(OmbrixWebScript& script, const BridgeArguments& args) {
  if (auto indicator = pvIndicator(script, args)) indicator->setFrame(pvRect(args, 1));
  return {};
}
Value pvIndicatorAnimating(OmbrixWebScript& script, const BridgeArguments& args) {
  if (auto indicator = pvIndicator(script, args)) {
    if (args.intAt(1) != 0) {
      indicator->startAnimating();
    } else {
      indicator->stopAnimating();
    }
  }
  return {};
}
Value pvIndicatorStyle(OmbrixWebScript& script, const BridgeArguments& args) {
  const int32_t style = args.intAt(1);
  if (style < 0 || style > 2) return {};  // no such style
  if (auto indicator = pvIndicator(script, args))
    indicator->setStyle(static_cast<platform::ActivityIndicatorViewStyle>(style));
  return {};
}
Value pvIndicatorShow(OmbrixWebScript& script, const BridgeArguments& args) {
  if (auto indicator = pvIndicator(script, args); indicator && indicator->superview() == nullptr)
    pvAddToScroller(script, indicator);
  return {};
}
Value pvIndicatorHide(OmbrixWebScript& script, const BridgeArguments& args) {
  return pvHideTyped(script, args, kViewTypeIndicator);
}
Value pvIndicatorVisible(OmbrixWebScript& script, const BridgeArguments& args) {
  return pvVisibleTyped(script, args, kViewTypeIndicator);
}
Value pvIndicatorFrame(OmbrixWebScript& script, const BridgeArguments& args) {
  return pvFrameArray(pvTarget(script, args, kViewTypeIndicator).view.get());
}

// ---- Activity views (type 4) and tab bars (type 6)

Value pvActivityCreate(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> id = args.stringAt(0);
  if (!id) return {};
  OMXPageViews& views = OMXPageViews::of(script);
  if (views.findView(kViewTypeActivity, *id)) return {};
  views.addView(kViewTypeActivity, *id,
                std::make_shared<OMXActivityView>(args.intAt(1), args.intAt(2)));
  return {};
}
Value pvActivityShow(OmbrixWebScript& script, const BridgeArguments& args) {
  const auto activity =
      std::dynamic_pointer_cast<OMXActivityView>(pvTarget(script, args, kViewTypeActivity).view);
  OmbrixWebView* web = script.webView();
  if (!activity || web == nullptr) return {};
  View* parent = args.intAt(1) < 1              ? web
                 : web->controller() != nullptr ? web->controller()->navigationView()
                                                : nullptr;
  if (parent != nullptr) activity->showInView(*parent, args.intAt(2) != 0);
  return {};
}
Value pvHoribarCreate(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> id = args.stringAt(0);
  if (!id) return {};
  OMXPageViews& views = OMXPageViews::of(script);
  if (views.findView(kViewTypeHoribar, *id)) return {};
  auto bar = std::make_shared<PTabBar>(pvRect(args, 1));
  bar->setViewId(Value(*id));
  views.resetDelegate(kViewTypeHoribar, *bar);
  views.addView(kViewTypeHoribar, *id, std::move(bar));
  return {};
}
Value pvHoribarActive(OmbrixWebScript& script, const BridgeArguments& args) {
  if (auto bar = std::dynamic_pointer_cast<PTabBar>(pvTarget(script, args, kViewTypeHoribar).view))
    bar->setActiveButton(args.intAt(1));
  return {};
}

// ---- Exchange panels (type 5)

Value pvExchangeCreate(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> id = args.stringAt(0);
  if (!id) return {};
  OMXPageViews& views = OMXPageViews::of(script);
  if (views.findView(kViewTypeExchangeChips, *id)) return {};
  auto panel = std::make_shared<ExchangeChipsView>(args.intAt(1));
  views.resetDelegate(kViewTypeExchangeChips, *panel);
  views.addView(kViewTypeExchangeChips, *id, std::move(panel));
  return {};
}
Value pvExchangeSet(OmbrixWebScript& script, const BridgeArguments& args) {
  const auto panel = std::dynamic_pointer_cast<ExchangeChipsView>(
      pvTarget(script, args, kViewTypeExchangeChips).view);
  if (!panel) return {};
  panel->setMaxombrix(std::clamp(args.intAt(1), 0, ExchangeChipsView::kMaxOmbrix));
  panel->setExombrix(0);
  panel->updateLabels();
  panel->resetSlider();
  return {};
}

Value pvNothing(OmbrixWebScript&, const BridgeArguments&) {
  return {};
}

using P = BridgePattern;
constexpr std::array kBridgePageViewOperations{
    BridgeOperation{u"viewCreate:type:", P::kPost, &pvViewCreate},
    BridgeOperation{u"viewDestroy:type:", P::kPost, &pvViewDestroy},
    BridgeOperation{u"viewShow:type:parent:animated:", P::kPost, &pvViewShow},
    BridgeOperation{u"viewHide:type:animated:", P::kPost, &pvViewHide},
    BridgeOperation{u"viewVisible:type:", P::kWait, &pvViewVisible},
    BridgeOperation{u"viewFrame:type:", P::kWait, &pvViewFrame},
    BridgeOperation{u"viewSet:type:x:y:w:h:", P::kPost, &pvViewSetFrame},
    BridgeOperation{u"viewConfig:type:json:", P::kPost, &pvViewConfig},
    BridgeOperation{u"viewResetDelegate:type:", P::kPost, &pvViewResetDelegate},
    BridgeOperation{u"viewSet:type:property:value:", P::kPost, &pvViewSetProperty},
    BridgeOperation{u"viewSetFont:type:property:fontName:size:", P::kPost, &pvViewSetFont},
    BridgeOperation{u"viewSetColor:type:property:color:alpha:", P::kPost, &pvViewSetColor},
    BridgeOperation{u"view:type:property:", P::kWait, &pvViewProperty},
    BridgeOperation{u"animationSet:sub:duration:timing:", P::kDirect, &pvAnimationSet},

    BridgeOperation{u"menuCreate:json:x:y:w:h:", P::kPost, &pvMenuCreateJson},
    BridgeOperation{u"menuCreate:x:y:w:h:", P::kPost, &pvMenuCreate},
    BridgeOperation{u"menuSet:x:y:w:h:", P::kPost, &pvMenuSet},
    BridgeOperation{u"menuShow:", P::kPost, &pvMenuShow},
    BridgeOperation{u"menuHide:", P::kPost, &pvMenuHide},
    BridgeOperation{u"menuDispose:", P::kPost, &pvMenuDispose},
    BridgeOperation{u"menuReload:json:", P::kPost, &pvMenuReloadJson},
    BridgeOperation{u"menuReload:", P::kPost, &pvMenuReload},
    BridgeOperation{u"menuPack:", P::kPost, &pvMenuPack},
    BridgeOperation{u"menuClearSelection:", P::kPost, &pvMenuClearSelection},
    BridgeOperation{u"menuSelectedIndex:", P::kWait, &pvMenuSelectedIndex},
    BridgeOperation{u"menuSelectedIndices:", P::kWait, &pvMenuSelectedIndices},
    BridgeOperation{u"menuVisible:", P::kWait, &pvMenuVisible},
    BridgeOperation{u"menuFrame:", P::kWait, &pvMenuFrame},

    BridgeOperation{u"avatarBarCreate:json:x:y:w:h:", P::kPost, &pvBarCreateJson},
    BridgeOperation{u"avatarBarCreate:x:y:w:h:", P::kPost, &pvBarCreate},
    BridgeOperation{u"avatarBarSet:x:y:w:h:", P::kPost, &pvBarSetFrame},
    BridgeOperation{u"avatarBarShow:", P::kPost, &pvBarShow},
    BridgeOperation{u"avatarBarHide:", P::kPost, &pvBarHide},
    BridgeOperation{u"avatarBarDispose:", P::kPost, &pvBarDispose},
    BridgeOperation{u"avatarBarReload:json:", P::kPost, &pvBarReload},
    BridgeOperation{u"avatarBarSet:scroll:animated:", P::kPost, &pvBarScroll},
    BridgeOperation{u"avatarBarSet:index:selected:", P::kPost, &pvBarSelect},
    BridgeOperation{u"avatarBarSelectedIndex:", P::kWait, &pvBarSelectedIndex},
    BridgeOperation{u"avatarBarVisible:", P::kWait, &pvBarVisible},

    BridgeOperation{u"indicatorCreate:x:y:w:h:", P::kPost, &pvIndicatorCreate},
    BridgeOperation{u"indicatorSet:x:y:w:h:", P::kPost, &pvIndicatorSetFrame},
    BridgeOperation{u"indicatorSet:animating:", P::kPost, &pvIndicatorAnimating},
    BridgeOperation{u"indicatorSet:style:", P::kPost, &pvIndicatorStyle},
    BridgeOperation{u"indicatorShow:", P::kPost, &pvIndicatorShow},
    BridgeOperation{u"indicatorHide:", P::kPost, &pvIndicatorHide},
    BridgeOperation{u"indicatorVisible:", P::kWait, &pvIndicatorVisible},
    BridgeOperation{u"indicatorFrame:", P::kWait, &pvIndicatorFrame},

    BridgeOperation{u"activityViewCreate:style:position:", P::kPost, &pvActivityCreate},
    BridgeOperation{u"activityViewShowOMT:parent:animated:", P::kTwinOnly, &pvActivityShow},
    BridgeOperation{u"exchangeChipsViewCreate:ombrixs:", P::kPost, &pvExchangeCreate},
    BridgeOperation{u"exchangeChipsViewSet:ombrixs:", P::kPost, &pvExchangeSet},
    BridgeOperation{u"horibarCreate:x:y:w:h:", P::kPost, &pvHoribarCreate},
    BridgeOperation{u"horibarSet:active:", P::kPost, &pvHoribarActive},

    // Declared by pages but never built: they do nothing.
    BridgeOperation{u"horibarCreate:json:x:y:w:h:", P::kDirect, &pvNothing},
    BridgeOperation{u"horibarShow:", P::kDirect, &pvNothing},
    BridgeOperation{u"horibarHide:", P::kDirect, &pvNothing},
    BridgeOperation{u"horibarDispose:", P::kDirect, &pvNothing},
    BridgeOperation{u"horibarSet:x:y:w:h:", P::kDirect, &pvNothing},
    BridgeOperation{u"horibarReload:json:", P::kDirect, &pvNothing},
    BridgeOperation{u"alertShow:", P::kDirect, &pvNothing},
    BridgeOperation{u"selectorShow:", P::kDirect, &pvNothing},
    BridgeOperation{u"selectorDialogCreate:", P::kDirect, &pvNothing},
    BridgeOperation{u"datePicker:", P::kDirect, &pvNothing},
    BridgeOperation{u"maskShow:", P::kDirect, &pvNothing},
    BridgeOperation{u"maskHide", P::kDirect, &pvNothing},
};

}  // namespace

std::span<const BridgeOperation> bridgePageViewOperations() {
  return kBridgePageViewOperations;
}

}  // namespace ombrix
