/*
 * Carries the results of native pickers, input views, alerts and the album back as script into the
 * web page that asked. ask() stores a ticket for each kind of question, holding the view and its
 * load generation, plus any JSON the answer will need. A later result has its script built by
 * pagescript and goes through a fresh check of that ticket just before it runs. A stale ticket
 * means no script runs, but the picker is still closed. Asking again under the same kind replaces
 * the earlier ticket and JSON.
 */
#include "web/pages/PageReplies.h"

#include <algorithm>

#include "web/OmbrixWebView.h"
#include "web/pages/PAdvancedWebViewController.h"
#include "web/pages/PageActions.h"
#include "web/pages/PageReplyScripts.h"

namespace ombrix {

using platform::String;
using platform::URL;
using platform::Value;

PageReplies::PageTicket PageReplies::ticketFor(OmbrixWebView* webView) const {
  OmbrixWebView* page = webView ? webView : owner_.webView();
  if (!page) return {};
  return {page->weak_from_this(), page->loadGeneration(), true};
}

OmbrixWebView* PageReplies::pageOf(const PageTicket& ticket) {
  const std::shared_ptr<platform::View> view = ticket.view.lock();
  auto* page = static_cast<OmbrixWebView*>(view.get());
  // The view stays alive while it is lent to the controller or kept in the pool.
  return page && page->ownPageShown(ticket.generation) ? page : nullptr;
}

// The top page is looked up at answer time only when no ticket was recorded, because ask() never
// ran for this kind or found no view. A question asked with a null view is tied to the page on top
// at that moment.
OmbrixWebView* PageReplies::askerOf(Asker asker) const {
  const PageTicket& ticket = askers_[static_cast<size_t>(asker)];
  return pageOf(ticket.asked ? ticket : ticketFor(nullptr));
}

void PageReplies::ask(Asker asker, OmbrixWebView* webView, Value ctx) {
  askers_[static_cast<size_t>(asker)] = ticketFor(webView);
  contexts_[static_cast<size_t>(asker)] = std::move(ctx);
}

void PageReplies::answer(Asker asker, const String& script) {
  if (OmbrixWebView* page = askerOf(asker)) page->stringByEvaluatingJavaScriptFromString(script);
}

// The ticket is made and checked at once, so its generation is the current one; what remains to be
// decided is whether that load is a page of ours.
void PageReplies::answerPage(OmbrixWebView* webView, const String& script) {
  if (OmbrixWebView* page = pageOf(ticketFor(webView)))
    page->stringByEvaluatingJavaScriptFromString(script);
}

void PageReplies::pictureSelected(int32_t index, const String& url, const Value& ctx) {
  if (auto script = pagescript::pictureSelected(ctx, index, url)) answer(Asker::kPictures, *script);
  owner_.backToThisController();
}

void PageReplies::dateSelected(int32_t year, int32_t month, int32_t day, const String& formatted) {
  // Without stored JSON, as after an earlier answer, nothing runs and only the return to the
  // controller happens.
  if (const Value& ctx = context(Asker::kDatePicker)) {
    // answer() checks the ticket again for each script, so once one script makes it stale the rest
    // are dropped.
    for (const String& script : pagescript::dateSelected(ctx, year, month, day, formatted))
      answer(Asker::kDatePicker, script);
    forget(Asker::kDatePicker);
  }
  owner_.backToThisController();
}

void PageReplies::optionSelected(const Value& option) {
  if (const Value& ctx = context(Asker::kSelector)) {
    for (const String& script : pagescript::optionSelected(ctx, option))
      answer(Asker::kSelector, script);
    forget(Asker::kSelector);
  }
  owner_.backToThisController();
}

void PageReplies::inputEnded(const Value& data, const String& text) {
  if (auto script = pagescript::inputEnded(data, text)) answer(Asker::kInput, *script);
}

void PageReplies::multipleLineInputEnded(const Value& data, const String& text) {
  // Both input views share the kInput ticket, so the latest question from either one decides where
  // the text goes.
  inputEnded(data, text);
}

void PageReplies::didSelectCountry(const String& name, const String& code, const String& callback) {
  if (auto script = pagescript::countrySelected(callback, name, code))
    answer(Asker::kCountry, *script);
  owner_.dismissModal();
}

bool PageReplies::personSelected(const std::vector<String>& phoneNumbers) {
  if (phoneNumbers.size() > 1) return false;
  if (phoneNumbers.size() == 1)
    phoneSelected(phoneNumbers.front());
  else
    owner_.dismissModal();
  return true;
}

void PageReplies::phoneSelected(const String& phoneNumber) {
  if (auto script = pagescript::phoneSelected(phoneNumber, owner_.services().ownPhoneNumber()))
    answer(Asker::kPhone, *script);
  owner_.dismissModal();
}

void PageReplies::peoplePickerCancelled() {
  owner_.dismissModal();
}

void PageReplies::alertButtonTapped(int32_t buttonIndex) {
  const Value& ctx = context(Asker::kAlert);
  const Value buttons = ctx.isDictionary() ? ctx[Value(u"buttons")] : Value();
  // A negative index counts as the first button: -1 becomes 0.
  const String action = pageTextFor(buttons[size_t(std::max(buttonIndex, 0))], u"action");
  if (!action.empty()) answer(Asker::kAlert, action);
  forget(Asker::kAlert);
}

void PageReplies::photoSavedUrlBaseURLPhotoIdResult(AlbumPhotoManager&, const String&,
                                                    const URL& baseURL, const String& photoId,
                                                    bool result) {
  OmbrixWebView* asker = askerOf(Asker::kAlbum);
  // Besides the ticket check, the page's address must equal the one the picture was saved from.
  if (!asker || !asker->ombrixURL() || !(*asker->ombrixURL() == baseURL)) return;
  asker->stringByEvaluatingJavaScriptFromString(pagescript::photoSaved(result, photoId));
}

}  // namespace ombrix
