/*
 * Ties the native screens a page can open to the page controller behind them. Each constructor
 * fills its screen from the page's request and makes the screen its own delegate; each delegate
 * call then locks the weak page pointer and forwards the result, to the controller's replies or,
 * for images, to its action sheets. The screens don't keep the controller alive, so a result that
 * arrives after it has gone is dropped. While a call is being forwarded, the locked pointer holds
 * the controller in place.
 */
#include "web/pages/PageScreens.h"

#include "web/WebLayer.h"
#include "web/pages/PAdvancedWebViewController.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {
// A title that is missing or is not text gives an empty title, not a description of the value.
platform::String pageScreenTitle(const Value& ctx) {
  const Value& title = ctx[Value(u"title")];
  return title.isString() ? title.string() : String();
}
}  // namespace

PageSelectScreen::PageSelectScreen(const Value& ctx, const platform::URL& baseURL,
                                   PageControllerWeak page)
    : PWebSelectController(WebLayer::cache()), page_(std::move(page)) {
  setTitle(pageScreenTitle(ctx));
  refreshOptionsWithCtx(ctx, baseURL);
  setOptionSelectDelegate(this);
}

// Only the option is passed on; the names of the variables to fill come from the selector JSON
// that the replies object stored when the page asked.
void PageSelectScreen::optionSelected(const Value& option, PWebSelectController&) {
  if (auto page = page_.lock()) page->replies().optionSelected(option);
}

PagePictureScreen::PagePictureScreen(const Value& ctx, const platform::URL& baseURL,
                                     PageControllerWeak page)
    : PWebPictureController(WebLayer::cache()), page_(std::move(page)) {
  setPictureDelegate(this);
  refreshWithCtx(ctx, baseURL);
}

// Unlike the selector, this screen hands its own context back with the choice, and the reply takes
// the "action" name from there.
void PagePictureScreen::pictureSelected(PWebPictureController&, int32_t index, const String& url,
                                        const Value& ctx) {
  if (auto page = page_.lock()) page->replies().pictureSelected(index, url, ctx);
}

PageDatePickerScreen::PageDatePickerScreen(int32_t year, int32_t month, int32_t day,
                                           const String& title, PageControllerWeak page)
    : PWebDatePickerController(year, month, day), page_(std::move(page)) {
  setTitle(title);
  setDatePickerDelegate(this);
}

// The numbers and the formatted text are both read from the same controller in this call, so they
// describe the same date.
void PageDatePickerScreen::dateSelected(PWebDatePickerController& controller) {
  const platform::DateComponents date = controller.dateComponents();
  if (auto page = page_.lock())
    page->replies().dateSelected(date.year, date.month, date.day, controller.formattedDateString());
}

PageCountryPicker::PageCountryPicker(const String& callback, PageControllerWeak page)
    : page_(std::move(page)) {
  // The callback name travels in the picker's data and is read back in didSelectCountry, so the
  // screen needs no field for it.
  setData(Value(callback));
  setCountryCodeDelegate(this);
}

void PageCountryPicker::didSelectCountry(const std::optional<String>& country,
                                         const std::optional<String>& code,
                                         CountryCodeController& controller) {
  const Value& callback = controller.data();
  // An absent name or code is passed as an empty string. The reply then sends no script but still
  // dismisses the picker, so the user is not left on it.
  if (auto page = page_.lock())
    page->replies().didSelectCountry(country.value_or(String()), code.value_or(String()),
                                     callback.isString() ? callback.string() : String());
}

PageImagePicker::PageImagePicker(platform::ImagePickerSourceType source, PageControllerWeak page)
    : ImagePickerController(source), page_(std::move(page)) {
  setAllowsImageEditing(true);
  setDelegate(this);
}

// The picture goes to the action sheets instead of the replies, since it is not yet an answer that
// can be written as script.
void PageImagePicker::imagePickerControllerDidFinishPickingImage(platform::ImagePickerController&,
                                                                 const platform::ImagePtr& image) {
  if (auto page = page_.lock()) page->actions().sheets().imagePicked(image);
}

void PageImagePicker::imagePickerControllerDidCancel(platform::ImagePickerController&) {
  if (auto page = page_.lock()) page->actions().sheets().imagePickerCancelled();
}

PagePeoplePicker::PagePeoplePicker(const platform::AddressBook& book, PageControllerWeak page)
    : page_(std::move(page)) {
  setAddressBook(book);
  setPeoplePickerDelegate(this);
}

bool PagePeoplePicker::peoplePickerShouldContinueAfterSelectingPerson(
    platform::PeoplePickerNavigationController&, const platform::PersonPtr& person) {
  std::vector<String> numbers;
  for (const platform::LabeledValue& phone :
       person->multiValue(platform::PersonMultiProperty::Phone))
    numbers.push_back(phone.value);
  auto page = page_.lock();
  // The result is the reverse of personSelected, which returns true when it is done. One number or
  // none gives false and the picker stops; two give true, and it goes on until
  // peoplePickerDidSelectPhone reports the chosen one. With the controller gone the answer is also
  // false.
  return page && !page->replies().personSelected(numbers);
}

void PagePeoplePicker::peoplePickerDidSelectPhone(platform::PeoplePickerNavigationController&,
                                                  const platform::PersonPtr&, const String& phone) {
  if (auto page = page_.lock()) page->replies().phoneSelected(phone);
}

void PagePeoplePicker::peoplePickerDidCancel(platform::PeoplePickerNavigationController&) {
  if (auto page = page_.lock()) page->replies().peoplePickerCancelled();
}

PageInputView::PageInputView(const PageInputRequest& request, PageControllerWeak page)
    : page_(std::move(page)) {
  refreshWithCtx(request.data);
  // The request's JSON is kept on the view as well as used to set it up, because inputEnded reads
  // the "callback" and "id" from view.data() when the text is sent.
  setData(request.data);
  setDelegate(this);
}

void PageInputView::inputEnded(PSimpleInputView& view) {
  if (auto page = page_.lock()) page->replies().inputEnded(view.data(), view.textField().text());
}

PageMultipleLineInputView::PageMultipleLineInputView(const PageInputRequest& request,
                                                     PageControllerWeak page)
    : page_(std::move(page)) {
  refreshWithCtx(request.data);
  setData(request.data);
  setDelegate(this);
}

// Differs from the single-line view only in reading a text view; the reply is built from the same
// data keys and goes to the same waiting page.
void PageMultipleLineInputView::multipleLineInputEnded(PSimpleMultipleLineInputView& view) {
  if (auto page = page_.lock())
    page->replies().multipleLineInputEnded(view.data(), view.textView().text());
}

}  // namespace ombrix
