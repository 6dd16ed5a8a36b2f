#pragma once
// The screens a page opens (pickers, input boxes), each answering the page controller that
// asked for it. The controller is held weakly: a screen whose page
// is gone answers nobody. Main thread.
#include <memory>

#include "platform/addressbookui/PeoplePickerNavigationController.h"
#include "platform/ui/ImagePicker.h"
#include "uikit/CountryCodeController.h"
#include "uikit/PSimpleInputView.h"
#include "web/pages/PageServices.h"
#include "web/widgets/OMXWebSelectorView.h"
#include "web/widgets/PWebPictureView.h"

namespace ombrix {

// "createselector": the full-screen selector, filled from the page's JSON.
class PageSelectScreen final : public PWebSelectController, private PWebSelectControllerDelegate {
 public:
  PageSelectScreen(const platform::Value& ctx, const platform::URL& baseURL,
                   PageControllerWeak page);

 private:
  void optionSelected(const platform::Value& option, PWebSelectController&) override;
  PageControllerWeak page_;
};

// "showpictures": the picture grid.
class PagePictureScreen final : public PWebPictureController,
                                private PWebPictureControllerDelegate {
 public:
  PagePictureScreen(const platform::Value& ctx, const platform::URL& baseURL,
                    PageControllerWeak page);

 private:
  void pictureSelected(PWebPictureController&, int32_t index, const platform::String& url,
                       const platform::Value& ctx) override;
  PageControllerWeak page_;
};

// "createdatepicker": the date picker.
class PageDatePickerScreen final : public PWebDatePickerController,
                                   private PWebDatePickerControllerDelegate {
 public:
  PageDatePickerScreen(int32_t year, int32_t month, int32_t day, const platform::String& title,
                       PageControllerWeak page);

 private:
  void dateSelected(PWebDatePickerController& controller) override;
  PageControllerWeak page_;
};

// "showcountry": the calling-code picker; its data is the page's callback name.
class PageCountryPicker final : public CountryCodeController,
                                private CountryCodeControllerDelegate {
 public:
  PageCountryPicker(const platform::String& callback, PageControllerWeak page);

 private:
  void didSelectCountry(const std::optional<platform::String>& country,
                        const std::optional<platform::String>& code,
                        CountryCodeController& controller) override;
  PageControllerWeak page_;
};

// "uploadphoto", "changehp": the image picker (with image editing).
class PageImagePicker final : public platform::ImagePickerController,
                              private platform::ImagePickerControllerDelegate {
 public:
  PageImagePicker(platform::ImagePickerSourceType source, PageControllerWeak page);

 private:
  void imagePickerControllerDidFinishPickingImage(platform::ImagePickerController&,
                                                  const platform::ImagePtr& image) override;
  void imagePickerControllerDidCancel(platform::ImagePickerController&) override;
  PageControllerWeak page_;
};

// "showaddressbook": the people picker over the messenger's address book. A person with one
// number answers at once; with several the picker goes on to the numbers.
class PagePeoplePicker final : public platform::PeoplePickerNavigationController,
                               private platform::PeoplePickerNavigationControllerDelegate {
 public:
  PagePeoplePicker(const platform::AddressBook& book, PageControllerWeak page);

 private:
  bool peoplePickerShouldContinueAfterSelectingPerson(platform::PeoplePickerNavigationController&,
                                                      const platform::PersonPtr& person) override;
  void peoplePickerDidSelectPhone(platform::PeoplePickerNavigationController&,
                                  const platform::PersonPtr&,
                                  const platform::String& phone) override;
  void peoplePickerDidCancel(platform::PeoplePickerNavigationController&) override;
  PageControllerWeak page_;
};

// "showkeyboard" and "showmultiplelineinput": the input boxes, shown in the parent.
class PageInputView final : public PSimpleInputView, private PSimpleInputViewDelegate {
 public:
  PageInputView(const PageInputRequest& request, PageControllerWeak page);

 private:
  void inputEnded(PSimpleInputView& view) override;
  PageControllerWeak page_;
};

class PageMultipleLineInputView final : public PSimpleMultipleLineInputView,
                                        private PSimpleMultipleLineInputViewDelegate {
 public:
  PageMultipleLineInputView(const PageInputRequest& request, PageControllerWeak page);

 private:
  void multipleLineInputEnded(PSimpleMultipleLineInputView& view) override;
  PageControllerWeak page_;
};

}  // namespace ombrix
