// The page actions' table and their handlers, which work on the controller that got the
// action through its action host (its askers, screens, sheets and alerts).
#include "web/pages/PageActions.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "core/MainTab.h"
#include "core/StringCategories.h"
#include "core/Tracer.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "web/OmbrixWebCache.h"
#include "web/OmbrixWebView.h"
#include "web/WebLayer.h"
#include "web/pages/OmbrixURLScheme.h"
#include "web/pages/PAdvancedWebViewController.h"
#include "web/pages/PageReplyScripts.h"
#include "web/pages/PageScreens.h"

namespace ombrix {

using platform::format;
using platform::String;
using platform::StringView;
using platform::URL;
using platform::Value;

Value PageActionCall::json(PageActionHost& host) const {
  // The value is read from the page anew on every call, in the view that asked, so a handler calls
  // this once and works on that result.
  return jsonVar ? host.newJsonObjectFromWebView(webView, *jsonVar) : Value();
}

namespace {

// Stateless functions with the signature of PageAction::run, so that the table can hold their
// addresses; input is the exception, shared by two entries through small wrappers. A handler that
// expects an answer records the question with ask before it opens the screen. The screens get a
// weak pointer to the controller, so a page closed in the meantime is not kept alive by them.
struct PageActionHandlers {
  using Self = PageActionHost;
  using Controller = PAdvancedWebViewController;
  using Call = PageActionCall;
  using Asker = PageReplies::Asker;

  // For names that are recognised but need no work: findPageAction still returns an entry for
  // them, unlike for an unknown name.
  static void nothing(Self&, const Call&) {}

  static void createSelector(Self& self, const Call& c) {
    const Value ctx = c.json(self);
    // Returns before ask, so a value without options opens nothing and leaves an earlier selector
    // question as it was.
    if (!ctx.isDictionary() || !ctx[Value(u"options")]) return;
    self.replies().ask(Asker::kSelector, c.webView, ctx);
    self.pushController(std::make_shared<PageSelectScreen>(ctx, c.baseURL, self.weakSelf()));
  }

  static void showPictures(Self& self, const Call& c) {
    // A value that gives no JSON still opens the grid, empty.
    if (c.var.empty()) return;
    const Value ctx = c.json(self);
    self.replies().ask(Asker::kPictures, c.webView);
    self.pushController(std::make_shared<PagePictureScreen>(ctx, c.baseURL, self.weakSelf()));
  }

  static void createDatePicker(Self& self, const Call& c) {
    const Value ctx = c.json(self);
    if (!ctx.isDictionary()) {
      // Unlike the selector, a value that is no dictionary also drops the date question asked
      // before.
      self.replies().forget(Asker::kDatePicker);
      return;
    }
    self.replies().ask(Asker::kDatePicker, c.webView, ctx);
    // Each part is a script expression run in the asking page, not a finished number. If the entry
    // for "year" is the text "2000+12", the script gives "2012" and the result is 2012. A missing
    // or non-text entry gives 0 without running any script.
    auto part = [&](const char16_t* key) {
      const String expression = pageTextFor(ctx, key);
      return expression.empty() ? 0 : pageScriptInt(self.evaluate(c.webView, expression));
    };
    self.pushController(std::make_shared<PageDatePickerScreen>(
        part(u"year"), part(u"month"), part(u"day"), pageTextFor(ctx, u"title"), self.weakSelf()));
  }

  static void showAddressBook(Self& self, const Call& c) {
    self.replies().ask(Asker::kPhone, c.webView);
    self.presentModally(self.services().newPeoplePicker(self.weakSelf()));
  }

  static void changeHP(Self& self, const Call&) { self.showChangeHP(); }
  static void uploadPhoto(Self& self, const Call&) { self.showUploadPhoto(); }
  static void syncContacts(Self& self, const Call&) { self.showSyncContacts(); }
  static void syncContactsMerge(Self& self, const Call&) {
    self.services().syncContacts(kContactSyncMerge, false);
  }
  // Import and export replace contacts (export deletes the device's own): the user is asked
  // first, even when a page starts them.
  static void syncContactsImport(Self& self, const Call&) {
    self.services().syncContacts(kContactSyncImport, true);
  }
  static void syncContactsExport(Self& self, const Call&) {
    self.services().syncContacts(kContactSyncExport, true);
  }
  static void logout(Self& self, const Call&) { self.services().logout(); }
  static void clearCache(Self& self, const Call&) { self.services().clearCache(); }

  static void showAlert(Self& self, const Call& c) {
    if (!c.jsonVar) return;
    // The JSON is stored along with the question and then read back, so the alert is built from
    // the context the replies hold.
    self.replies().ask(Asker::kAlert, c.webView, c.json(self));
    const Value ctx = self.replies().context(Asker::kAlert);
    if (!ctx.isDictionary()) return;
    self.showPageAlert(ctx);
  }

  static void refreshAvatarBar(Self&, const Call&) {
    OMX_LOG_WARN("refreshavatarbar is abandaned");
  }
  static void hideAvatarBar(Self&, const Call&) { OMX_LOG_WARN("hideavatarbar is abandaned"); }
  static void showSearchBar(Self& self, const Call&) {
    self.services().showAlert(String(), u"showsearchbar has been deprecated");
  }

  static void startChat(Self& self, const Call& c) {
    const int32_t userId = pageScriptInt(c.var);
    // Text that doesn't start with a number parses to 0 and stops here, as does the id of someone
    // who is not a friend. Both are tested before the tab is switched, so a refused call leaves
    // the screen unchanged.
    if (userId < 1 || !self.services().hasFriend(userId)) return;
    self.services().switchTab(kTabMessenger, true);
    self.services().showChat(userId);
  }

  static void saveToAlbum(Self& self, const Call& c) {
    // Asked before saving starts, so the question is already on record whenever the photo manager
    // reports to the replies object.
    self.replies().ask(Asker::kAlbum, c.webView);
    const int32_t result = self.saveToPhotoAlbum(c.relative, c.baseURL, c.var);
    // A result of 1 is answered now as saved and -1 as not saved. With 0 nothing is sent here,
    // because the outcome arrives later through the photo manager's delegate.
    if (result != 0)
      self.replies().answer(Asker::kAlbum, pagescript::photoSaved(result == 1, c.var));
  }

  static void showCountry(Self& self, const Call& c) {
    // Tested before ask, so a value that is not a script name neither opens the picker nor
    // replaces an earlier country question.
    if (!pagescript::isScriptName(c.var)) return;
    self.replies().ask(Asker::kCountry, c.webView);
    self.presentModally(std::make_shared<PageCountryPicker>(c.var, self.weakSelf()));
  }

  static void cachePath(Self& self, const Call& c) {
    if (c.var.empty() || c.relative.empty()) return;
    const String resource = contains(c.relative, u"ombrix_")
                                ? c.relative
                                : format(u"ombrix_cache_file://%@", c.relative);
    auto cache = WebLayer::cache();
    std::optional<String> path;
    // Without a cache the path stays unset, and the reply script is still requested with that
    // unset path.
    if (cache) path = cache->cacheFilePathWithRelativeUrl(resource, c.baseURL);
    // To the page that asked, never to another one shown on top of it.
    if (auto script = pagescript::cachePath(c.var, resource, path))
      self.replies().answerPage(c.webView, *script);
  }

  // Common part of the one-line and the multiple-line input. Both read the keyboard type and the
  // initial text; the multiple-line view adds just a title for its done button, while the one-line
  // view takes title, placeholder, return key, secure entry and capitalization.
  static void input(Self& self, const Call& c, bool multipleLine) {
    if (c.var.empty()) return;
    self.replies().ask(Asker::kInput, c.webView);
    const Value json = c.json(self);
    if (!json.isDictionary()) return;
    PageInputRequest request;
    request.multipleLine = multipleLine;
    // A missing type reads as empty text, and a name that is not recognised falls back to the
    // default keyboard.
    request.keyboardType =
        keyboardTypeNamed(pageTextFor(json, u"type")).value_or(platform::KeyboardType::Default);
    request.text = pageTextFor(json, u"initValue");
    if (multipleLine) {
      request.doneTitle = pageTextFor(json, u"actionbtn");
    } else {
      request.title = pageTextFor(json, u"title");
      request.placeholder = pageTextFor(json, u"placeholder");
      request.returnKeyType = returnKeyTypeNamed(pageTextFor(json, u"returnKeyType"))
                                  .value_or(platform::ReturnKeyType::Default);
      request.secure = json[Value(u"secure")].intValue() != 0;
      request.capitalization = json[Value(u"capitalization")].intValue();
    }
    // The page's whole JSON travels with the request, beyond the fields picked out above.
    request.data = json;
    platform::View* parent = self.contentView();
    if (!parent) return;
    // The temporary shared_ptr ends with its statement, so the view stays up only if showInView
    // leads to someone else holding it.
    if (multipleLine)
      std::make_shared<PageMultipleLineInputView>(request, self.weakSelf())->showInView(*parent);
    else
      std::make_shared<PageInputView>(request, self.weakSelf())->showInView(*parent);
  }
  static void showKeyboard(Self& self, const Call& c) { input(self, c, false); }
  static void showMultipleLineInput(Self& self, const Call& c) { input(self, c, true); }

  static void ajax(Self& self, const Call&) {
    self.services().showAlert(String(), u"'ajax has been deprecated'");
  }
  static void showAds(Self& self, const Call&) {
    self.pushController(self.services().newOfferListController());
  }
  static void showChatGroupInvite(Self& self, const Call& c) {
    // Both texts are required. pushController ignores a null controller, so the services may
    // return none.
    if (!c.var.empty() && !c.relative.empty())
      self.pushController(self.services().newChatGroupInviteController(c.var, c.relative));
  }
  static void openUrlAndQuit(Self& self, const Call& c) {
    // relativeUrl comes first and jsonVar is the fallback; openExternal below reads relativeUrl
    // alone. In both, text that is not an absolute URL does nothing.
    const String text = c.relative.empty() ? c.var : c.relative;
    if (auto url = URL::parse(text); url && url->isAbsolute())
      self.services().openReferralURL(*url);
  }
  static void openExternal(Self& self, const Call& c) {
    if (auto url = URL::parse(c.relative); url && url->isAbsolute())
      self.services().openExternalURL(*url);
  }

  // Selects a tab by name and, if relativeUrl is given, opens that page in it. An unknown tab name
  // does nothing, and a URL that can't be resolved still switches the tab.
  static void switchTab(Self& self, const Call& c) {
    const std::optional<int32_t> tab = tabIndexNamed(c.var);
    if (!tab) return;
    std::optional<String> page;
    if (!c.relative.empty())
      if (auto url = URL::resolve(c.relative, c.baseURL)) page = url->absoluteString();
    PageServices& services = self.services();
    // On the tab already shown the page opens at once, and without a page nothing happens. For
    // another tab the switch comes first and the page follows after kSwitchTabOpenDelay.
    if (services.selectedTab() == *tab) {
      if (page)
        if (auto controller = services.tabPageController(*tab)) controller->openUrl(page);
      return;
    }
    services.switchTab(*tab, true);
    if (!page) return;
    // The timer runs after this handler has returned, so it captures copies and no reference to
    // the call or its host.
    const int32_t index = *tab;
    // The tab's controller is looked up when the time comes: it may have gone meanwhile.
    platform::RunLoop::main().addTimer(Controller::kSwitchTabOpenDelay, [index, page] {
      // The services are fetched again as well; if they or the tab's controller are gone, the page
      // is not opened.
      const auto& current = Controller::environment().services;
      if (auto controller = current ? current->tabPageController(index) : nullptr)
        controller->openUrl(page);
    });
  }
};

using H = PageActionHandlers;

// Matched in this order; the first match ends the handling.
constexpr PageAction kPageActions[] = {
    {u"recreateheader", H::nothing},
    {u"refreshhoribar", H::nothing},
    {u"createselector", H::createSelector},
    {u"showpictures", H::showPictures},
    {u"createdatepicker", H::createDatePicker},
    {u"showaddressbook", H::showAddressBook},
    {u"changehp", H::changeHP},
    {u"uploadphoto", H::uploadPhoto},
    {u"uploadphotofromcamera", H::nothing},
    {u"uploadphotofromlibrary", H::nothing},
    {u"synccontacts", H::syncContacts},
    {u"synccontactsmerge", H::syncContactsMerge},
    {u"synccontactsimport", H::syncContactsImport},
    {u"synccontactsexport", H::syncContactsExport},
    {u"ombrixlogout", H::logout},
    {u"clearcache", H::clearCache},
    {u"showalert", H::showAlert},
    {u"refreshavatarbar", H::refreshAvatarBar},
    {u"hideavatarbar", H::hideAvatarBar},
    {u"showsearchbar", H::showSearchBar},
    {u"startchat", H::startChat},
    {u"savetoalbum", H::saveToAlbum},
    {u"showcountry", H::showCountry},
    {u"cachepath", H::cachePath},
    {u"showkeyboard", H::showKeyboard},
    {u"showmultiplelineinput", H::showMultipleLineInput},
    {u"ajax", H::ajax},
    {u"showads", H::showAds},
    {u"showchatgroupinvite", H::showChatGroupInvite},
    {u"openurlandquit", H::openUrlAndQuit},
    {u"openexternal", H::openExternal},
    {u"switchtab", H::switchTab},
};

}  // namespace

// The table has static storage, so this span and the pointers from findPageAction stay valid while
// the program runs.
std::span<const PageAction> pageActions() {
  return kPageActions;
}

// Names are compared exactly and the table is in lower case: "showalert" is found, "showAlert" is
// not.
const PageAction* findPageAction(StringView name) {
  for (const PageAction& action : kPageActions)
    if (name == action.name) return &action;
  return nullptr;
}

std::vector<String> pageActionNames() {
  std::vector<String> names;
  for (const PageAction& action : kPageActions) names.emplace_back(action.name);
  return names;
}

// Numbers are not converted: for {"text": 5} the result is empty, the same as for a missing key,
// so callers can't tell the two apart.
String pageTextFor(const Value& ctx, const char16_t* key) {
  if (!ctx.isDictionary()) return {};
  const Value& value = ctx[Value(key)];
  return value.isString() ? value.string() : String();
}

int32_t pageScriptInt(const String& text) {
  // The named string keeps the UTF-8 bytes alive while strtol reads them. strtol skips leading
  // blanks and accepts a sign, so " -3px" gives -3.
  const std::string utf8 = platform::toUtf8(text);
  return static_cast<int32_t>(std::strtol(utf8.c_str(), nullptr, 10));
}

}  // namespace ombrix
