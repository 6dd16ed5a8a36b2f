// The shell family of page operations: who and where the page is, sign-in, the page history
// and URL, the navigation bar, the progress box and the shell's notices. The application's side
// goes through BridgeServices.
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>

#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "core/Tracer.h"
#include "core/Utilities.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/WeakFactory.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PSplashView.h"
#include "web/BridgeServices.h"
#include "web/OMXWebUIHelper.h"
#include "web/OmbrixWebScript.h"
#include "web/OmbrixWebScriptOperations.h"
#include "web/OmbrixWebView.h"
#include "web/WebViewPageController.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

// The client model code that sign-in sends.
constexpr int32_t kShellClientModel = 4;

// --- Identity

Value shellVersion(OmbrixWebScript&, const BridgeArguments&) {
  return Value(ClientAccount::kClientVersion);
}
Value shellModel(OmbrixWebScript&, const BridgeArguments&) {
  return Value(kShellClientModel);
}
Value shellIsDebug(OmbrixWebScript&, const BridgeArguments&) {
  // Reports 0 whatever the build, so a page's debug-only branches stay off in this client.
  return Value(0);
}
Value shellDuid(OmbrixWebScript&, const BridgeArguments&) {
  return Value(BridgeServices::current()->deviceId());
}
Value shellIdentifier(OmbrixWebScript&, const BridgeArguments&) {
  return Value(BridgeServices::current()->bundleIdentifier());
}
Value shellLanguage(OmbrixWebScript&, const BridgeArguments&) {
  return Value(PLS(u"ombrix_app_language"));
}
Value shellOrientation(OmbrixWebScript&, const BridgeArguments&) {
  return Value(BridgeServices::current()->orientation());
}
Value shellBaseUrl(OmbrixWebScript&, const BridgeArguments&) {
  // The host is set between the scheme and a fixed path, and the closing slash lets a page append
  // a relative path directly.
  return Value(platform::format(u"http://%@/iphone/", BridgeServices::current()->webHost()));
}
Value shellTabName(OmbrixWebScript& script, const BridgeArguments&) {
  return Value(BridgeServices::current()->tabName(bridgePageController(script)));
}
Value shellIsVisible(OmbrixWebScript& script, const BridgeArguments&) {
  OmbrixWebView* view = script.webView();
  WebViewPageController* controller = bridgePageController(script);
  // A controller may be showing another view by now, so having one is not enough: it must show
  // this script's own view. The null checks come first because a missing view would otherwise
  // compare equal to a controller that has none.
  return Value(view != nullptr && controller != nullptr && controller->webView() == view ? 1 : 0);
}
Value shellRequestQuery(OmbrixWebScript& script, const BridgeArguments&) {
  const std::optional<String> json = script.requestJson();
  // Both a missing request and an empty one become an empty object, so a page can parse the answer
  // without testing it first.
  return Value(json && !json->empty() ? *json : String(u"{}"));
}
Value shellSessionId(OmbrixWebScript&, const BridgeArguments&) {
  return Value(BridgeServices::current()->sessionKey());
}
Value shellUserId(OmbrixWebScript&, const BridgeArguments&) {
  return Value(BridgeServices::current()->userId());
}
Value shellUserNickname(OmbrixWebScript&, const BridgeArguments&) {
  return Value(BridgeServices::current()->dispname());
}
Value shellSetUserNickname(OmbrixWebScript&, const BridgeArguments& args) {
  // A missing argument leaves the stored name as it is, while an empty string that was really
  // passed goes through and replaces it.
  if (std::optional<String> name = args.stringAt(0)) BridgeServices::current()->setDispname(*name);
  return {};
}
// Accepts the page's call and drops the text; d: is the operation that writes to the console.
Value shellLog(OmbrixWebScript&, const BridgeArguments&) {
  return {};
}
Value shellD(OmbrixWebScript&, const BridgeArguments& args) {
  platform::consoleLog(platform::format(u"js d: %@", args.textAt(0)));
  return {};
}

// --- Sign-in

// The stored form of the password: a digest the page already made, or the digest of the text.
platform::Data shellDigest(const String& password, int32_t md5Flag) {
  // With a flag above 0 the characters are taken as UTF-8 bytes with no hex decoding, so a digest
  // written as 32 characters gives 32 bytes. A flag of 0 or below hashes the text.
  return md5Flag > 0 ? platform::dataFromBytes(platform::toUtf8(password)) : md5(password);
}

Value shellLoginMd5(OmbrixWebScript&, const BridgeArguments& args) {
  const String phone = args.textAt(0);
  const platform::Data digest = shellDigest(args.textAt(1), args.intAt(2));
  const std::shared_ptr<BridgeServices> services = BridgeServices::current();
  // The credentials are stored before the sign-in starts and do not depend on its result. Both
  // calls get the same digest through one held services pointer, so what is stored is what was
  // sent.
  services->saveCredentials(phone, digest);
  services->signIn(phone, digest);
  return {};
}
Value shellLogin(OmbrixWebScript&, const BridgeArguments& args) {
  const String phone = args.textAt(0);
  // The fixed flag of 0 means the text is hashed on this path. A page that already holds a digest
  // must call the form with the md5 argument, or its digest would be hashed a second time.
  const platform::Data digest = shellDigest(args.textAt(1), 0);
  const std::shared_ptr<BridgeServices> services = BridgeServices::current();
  services->saveCredentials(phone, digest);
  services->signIn(phone, digest);
  return {};
}
Value shellSaveUser(OmbrixWebScript&, const BridgeArguments& args) {
  const String phone = args.textAt(0);
  const String password = args.textAt(1);
  // Blank input must not replace a stored pair. The password is tested before hashing, because the
  // digest of an empty text is not itself empty and would pass the test.
  if (phone.empty() || password.empty()) return {};
  BridgeServices::current()->saveCredentials(phone, shellDigest(password, args.intAt(2)));
  return {};
}
// Passes both texts on as the page gave them: unlike the phone sign-in, nothing is hashed or saved
// here.
Value shellLoginLattice(OmbrixWebScript&, const BridgeArguments& args) {
  BridgeServices::current()->latticeSignIn(args.textAt(0), args.textAt(1));
  return {};
}

// --- Page history and URL

Value shellHistoryClear(OmbrixWebScript& script, const BridgeArguments& args) {
  if (WebViewPageController* controller = bridgePageController(script))
    controller->clearHistory(args.intAt(0), script.webView());
  return {};
}
Value shellHistoryIndex(OmbrixWebScript& script, const BridgeArguments&) {
  WebViewPageController* controller = bridgePageController(script);
  // -1 stands for no controller, which keeps it apart from index 0, the first entry.
  return Value(controller ? controller->historyIndex(script.webView()) : -1);
}
Value shellHistoryCount(OmbrixWebScript& script, const BridgeArguments&) {
  WebViewPageController* controller = bridgePageController(script);
  // Counts entries with no URL too, so the number matches the length of the array that
  // shellHistories answers.
  return Value(controller ? static_cast<int32_t>(controller->historyURLs().size()) : 0);
}
Value shellHistories(OmbrixWebScript& script, const BridgeArguments&) {
  platform::Array urls;
  if (WebViewPageController* controller = bridgePageController(script)) {
    // An entry without a URL is written as an empty string and not skipped, which keeps positions
    // aligned with the controller's list: three entries with the middle one missing give three
    // strings, the second empty.
    for (const std::optional<platform::URL>& url : controller->historyURLs())
      urls.emplace_back(url ? url->absoluteString() : String());
  }
  // The page receives JSON text, not an array value. If the text cannot be made, an empty array
  // stands in, so parsing still works.
  return Value(OmbrixWidget::jsonString(Value(std::move(urls))).value_or(String(u"[]")));
}
Value shellSetUrl(OmbrixWebScript& script, const BridgeArguments& args) {
  OmbrixWebView* view = script.webView();
  if (view == nullptr) return {};
  const String text = args.textAt(0);
  // There are three outcomes: empty text clears the view's URL, text the view can turn into a URL
  // replaces it, and text it cannot leaves the current one in place.
  if (text.empty()) {
    view->setOmbrixURL(std::nullopt);
  } else if (std::optional<platform::URL> url = view->newURL(text)) {
    view->setOmbrixURL(std::move(url));
  }
  return {};
}
Value shellSwitchReusable(OmbrixWebScript& script, const BridgeArguments& args) {
  // Only a number above 0 switches this on; 0 and negative numbers switch it off. The recyclable
  // switch below reads its argument the same way.
  if (OmbrixWebView* view = script.webView()) view->setReusable(args.intAt(0) > 0);
  return {};
}
Value shellSwitchRecyclable(OmbrixWebScript& script, const BridgeArguments& args) {
  if (OmbrixWebView* view = script.webView()) view->setRecyclable(args.intAt(0) > 0);
  return {};
}
// Answers the call without touching any history; historyClear: is the operation that reaches the
// controller's list.
Value shellClearBrowserHistory(OmbrixWebScript&, const BridgeArguments&) {
  return {};
}

// The navigation bar from the page's JSON. The controller's update has no answer, so the
// loading view is never put up here: a title the page got wrong must not cover the page.
// Runs `task` with the page's controller once no page waits on a call (a page is about to read
// from, or run script in, a page), unless the page or its controller has gone by then.
void withControllerOutsidePageCall(
    OmbrixWebScript& script, std::function<void(WebViewPageController&, OmbrixWebView*)> task) {
  // The closure holds the script as a plain pointer, which is usable only because whileAlive ties
  // the run to the script's lifetime. Keep that wrapper around anything that captures the pointer.
  OmbrixWebScript::runOutsidePageCall(
      platform::whileAlive(&script, [page = &script, task = std::move(task)] {
        // The controller is looked up when the task runs, not when it was queued, so the task gets
        // the one the page has at that moment. Tasks receive it by reference, but the view is
        // passed as found and can be null.
        if (WebViewPageController* controller = bridgePageController(*page))
          task(*controller, page->webView());
      }));
}

// The JSON is parsed during the call and captured by value, because the arguments are only
// borrowed for the call and the update may run after it has returned.
Value shellSetTitleJson(OmbrixWebScript& script, const BridgeArguments& args) {
  // Without an object the title is the page's own; with one the update is deferred all the
  // same, so that the page's updates land in the order it made them.
  withControllerOutsidePageCall(
      script, [ctx = args.jsonAt(0)](WebViewPageController& controller, OmbrixWebView* view) {
        controller.updateNavigationBarWithCtx(ctx, view);
      });
  return {};
}

// --- The progress box: the bridge's until the next page load

Value shellProgressDlgShow(OmbrixWebScript& script, const BridgeArguments& args) {
  const String title = args.textAt(0);
  const String message = args.textAt(1);
  PSplashView* dialog = script.progressDialog();
  // A script has one box at a time. The first call creates it, hands it to the script to own and
  // reads the pointer back; later calls only change its texts. Both paths go on to showInView, so
  // a box hidden earlier comes back with the new title and message.
  if (dialog == nullptr) {
    script.setProgressDialog(PSplashView::create(title, message));
    dialog = script.progressDialog();
  } else {
    dialog->setTitle(title);
    dialog->setContent(message);
  }
  WebViewPageController* controller = bridgePageController(script);
  // The parent is asked for on each show, since the page's controller may have changed since the
  // box was made. Without a controller the parent passed is null.
  dialog->showInView(controller != nullptr ? controller->pageParentView(kParentViewContent)
                                           : nullptr);
  return {};
}
// Hides the box but leaves it with the script, so the next show reuses it. Without a box the call
// does nothing.
Value shellProgressDlgHide(OmbrixWebScript& script, const BridgeArguments&) {
  if (PSplashView* dialog = script.progressDialog()) dialog->hide();
  return {};
}

// --- Notices

Value shellInfo(OmbrixWebScript&, const BridgeArguments& args) {
  const String text = args.textAt(0);
  if (text.empty()) return {};
  using Notice = BridgeServices::Notice;
  // Starts as the plain kind, which a type of 0 or an unlisted number keeps: -1 shows no icon, 1
  // is an alert, 2 is help, and 7 would still be an info notice.
  Notice kind = Notice::kInfo;
  switch (args.intAt(1)) {
    case -1:
      kind = Notice::kNoIcon;
      break;
    case 1:
      kind = Notice::kAlert;
      break;
    case 2:
      kind = Notice::kHelp;
      break;
    default:
      break;
  }
  BridgeServices::current()->showNotice(kind, text);
  return {};
}

// --- Orbis, web dialogs and the action sheet

Value shellShowOrbisLoginDialog(OmbrixWebScript&, const BridgeArguments&) {
  BridgeServices::current()->showOrbisLoginDialog();
  return {};
}
Value shellShowOrbisButton(OmbrixWebScript& script, const BridgeArguments& args) {
  // The button is placed on the page's own view, so without a view there is nothing to do. The
  // arguments are x, y and the icon switch, where any number but 0 turns the icon on.
  if (OmbrixWebView* view = script.webView()) {
    BridgeServices::current()->placeOrbisLoginButton(*view, args.intAt(0), args.intAt(1),
                                                     args.intAt(2) != 0);
  }
  return {};
}
Value shellShowOrbisFeedDialog(OmbrixWebScript&, const BridgeArguments& args) {
  const std::string id = platform::toUtf8(args.textAt(0));
  char* end = nullptr;
  // The id is read from text because intAt yields only 32 bits. Parsing stops at the first
  // character that is not a digit: "12ab" gives 12, and text with no leading number gives 0.
  // Values too large for the type are clamped to its limits.
  const long long templateId = std::strtoll(id.c_str(), &end, 10);
  BridgeServices::current()->showOrbisFeedDialog(templateId, args.textAt(1));
  return {};
}
Value shellWebDlgShow(OmbrixWebScript& script, const BridgeArguments& args) {
  BridgeServices::current()->showWebDialog(args.textAt(0), bridgePageController(script));
  return {};
}
// The dialog is named by the page's controller, the same one shellWebDlgShow passes, so without a
// controller there is none to hide.
Value shellWebDlgHide(OmbrixWebScript& script, const BridgeArguments&) {
  if (WebViewPageController* controller = bridgePageController(script))
    BridgeServices::current()->hideWebDialog(controller);
  return {};
}
Value shellWebDlgParentCall(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> text = args.stringAt(0);
  // Only a missing argument ends the call; an empty string is still delivered to the parent.
  if (!text) return {};
  withControllerOutsidePageCall(script,
                                [text = *text](WebViewPageController& controller, OmbrixWebView*) {
                                  // The text was copied into the task, since the arguments do not
                                  // outlast the call, and the services are fetched when the task
                                  // runs.
                                  BridgeServices::current()->callWebDialogParent(&controller, text);
                                });
  return {};
}
Value shellActionSheetShow(OmbrixWebScript& script, const BridgeArguments& args) {
  const Value ctx = args.jsonAt(0);
  // The lookups by key below need a dictionary, so any other JSON, or text that did not parse as
  // an object, is logged and shows no sheet.
  if (!ctx.isDictionary()) {
    OMX_LOG_WARN("actionSheetShow: not a JSON object");
    return {};
  }
  const Value title = ctx[Value(u"title")];
  std::vector<String> buttons;
  // Entries that are not strings are dropped and the rest close up: "Mail", 3, "Copy" becomes two
  // buttons, with "Copy" at position 1 and not 2. A page that mixes types must count positions in
  // the shortened list.
  for (const Value& b : ctx[Value(u"buttons")].arrayValue()) {
    if (b.isString()) buttons.push_back(b.string());
  }
  BridgeServices::current()->showActionSheet(
      title.isString() ? title.string() : String(), buttons,
      platform::whileAlive(&script, [page = &script](int32_t index) {
        // The script can outlive its view, so the view is tested again at answer time. An index of
        // 1 runs actionSheetCallback(1) in the page.
        if (page->webView()) page->webView()->callJSFunc(u"actionSheetCallback(%d)", index);
      }));
  return {};
}

// Each row ties the name a page calls to its pattern and handler. A name has one colon per
// argument, in the order the handler reads them: login:pwd:md5: supplies indexes 0, 1 and 2.
// Colons are part of the name, which is how login:pwd: and login:lattice: stay separate
// operations. When adding a row, keep the colons and the indexes in step.
constexpr std::array kBridgeShellOperations{
    BridgeOperation{u"version", BridgePattern::kDirect, &shellVersion},
    BridgeOperation{u"model", BridgePattern::kDirect, &shellModel},
    BridgeOperation{u"isDebug", BridgePattern::kDirect, &shellIsDebug},
    BridgeOperation{u"DUID", BridgePattern::kDirect, &shellDuid},
    BridgeOperation{u"identifier", BridgePattern::kDirect, &shellIdentifier},
    BridgeOperation{u"language", BridgePattern::kDirect, &shellLanguage},
    BridgeOperation{u"orientation", BridgePattern::kDirect, &shellOrientation},
    BridgeOperation{u"baseURL", BridgePattern::kDirect, &shellBaseUrl},
    BridgeOperation{u"tabName", BridgePattern::kDirect, &shellTabName},
    // Direct on the device; here it waits for the main thread, which owns the history.
    BridgeOperation{u"isVisible", BridgePattern::kWait, &shellIsVisible},
    BridgeOperation{u"requestQuery", BridgePattern::kDirect, &shellRequestQuery},
    BridgeOperation{u"sessionId", BridgePattern::kDirect, &shellSessionId},
    BridgeOperation{u"userId", BridgePattern::kDirect, &shellUserId},
    BridgeOperation{u"userNickname", BridgePattern::kDirect, &shellUserNickname},
    BridgeOperation{u"setUserNickname:", BridgePattern::kDirect, &shellSetUserNickname},
    BridgeOperation{u"log:", BridgePattern::kDirect, &shellLog},
    BridgeOperation{u"d:", BridgePattern::kDirect, &shellD},
    BridgeOperation{u"login:pwd:md5:", BridgePattern::kDirect, &shellLoginMd5},
    BridgeOperation{u"login:pwd:", BridgePattern::kDirect, &shellLogin},
    BridgeOperation{u"saveUser:pwd:md5:", BridgePattern::kDirect, &shellSaveUser},
    BridgeOperation{u"login:lattice:", BridgePattern::kDirect, &shellLoginLattice},
    BridgeOperation{u"historyClear:", BridgePattern::kPost, &shellHistoryClear},
    BridgeOperation{u"historyIndex", BridgePattern::kWait, &shellHistoryIndex},
    BridgeOperation{u"historyCount", BridgePattern::kDirect, &shellHistoryCount},
    BridgeOperation{u"histories", BridgePattern::kDirect, &shellHistories},
    BridgeOperation{u"setUrl:", BridgePattern::kDirect, &shellSetUrl},
    BridgeOperation{u"switchReusable:", BridgePattern::kDirect, &shellSwitchReusable},
    BridgeOperation{u"switchRecyclable:", BridgePattern::kDirect, &shellSwitchRecyclable},
    BridgeOperation{u"clearBrowserHistory", BridgePattern::kDirect, &shellClearBrowserHistory},
    BridgeOperation{u"setTitleJson:", BridgePattern::kPost, &shellSetTitleJson},
    BridgeOperation{u"progressDlgShow:msg:", BridgePattern::kPost, &shellProgressDlgShow},
    BridgeOperation{u"progressDlgHide", BridgePattern::kPost, &shellProgressDlgHide},
    BridgeOperation{u"info:type:", BridgePattern::kDirect, &shellInfo},
    BridgeOperation{u"showOBConnectLoginDialog", BridgePattern::kPost, &shellShowOrbisLoginDialog},
    BridgeOperation{u"showOBConnectx:y:icon:", BridgePattern::kPost, &shellShowOrbisButton},
    BridgeOperation{u"showOBFeedDialogBid:json:", BridgePattern::kDirect,
                    &shellShowOrbisFeedDialog},
    BridgeOperation{u"webDlgShow:", BridgePattern::kPost, &shellWebDlgShow},
    BridgeOperation{u"webDlgHide", BridgePattern::kPost, &shellWebDlgHide},
    BridgeOperation{u"webDlgParentCall:", BridgePattern::kDirect, &shellWebDlgParentCall},
    BridgeOperation{u"actionSheetShow:", BridgePattern::kPost, &shellActionSheetShow},
};

}  // namespace

// The span views a constant table with static storage, so callers may keep it for as long as the
// program runs and have nothing to free.
std::span<const BridgeOperation> bridgeShellOperations() {
  return kBridgeShellOperations;
}

}  // namespace ombrix
