#pragma once
// The screens a page opens (pickers, input boxes, the chat-group invitation), each answering
// the page controller that asked for it. The controller is held weakly: a screen whose page
// is gone answers nobody. Main thread.
#include <memory>

#include "messaging/ChatGroupConfigMemberController.h"
#include "platform/addressbookui/PeoplePickerNavigationController.h"
#include "platform/ui/ImagePicker.h"
#include "uikit/CountryCodeController.h"
#include "uikit/PSimpleInputView.h"
#include "web/pages/PageServices.h"
#include "web/widgets/OMXWebSelectorView.h"
#include "web/widgets/PWebPictureView.h"

namespace ombrixapp {

using ombrix::PageControllerWeak;

// "createselector": the full-screen selector, filled from the page's JSON.
class PageSelectScreen final : public ombrix::PWebSelectController,
                               private ombrix::PWebSelectControllerDelegate {
 public:
  PageSelectScreen(const platform::Value& ctx, const platform::URL& baseURL,
                   PageControllerWeak page);

 private:
  void optionSelected(const platform::Value& option, ombrix::PWebSelectController&) override;
  PageControllerWeak page_;
};

// "showpictures": the picture grid.
class PagePictureScreen final : public ombrix::PWebPictureController,
                                private ombrix::PWebPictureControllerDelegate {
 public:
  PagePictureScreen(const platform::Value& ctx, const platform::URL& baseURL,
                    PageControllerWeak page);

 private:
  void pictureSelected(ombrix::PWebPictureController&, int32_t index, const platform::String& url,
                       const platform::Value& ctx) override;
  PageControllerWeak page_;
};

// "createdatepicker": the date picker.
class PageDatePickerScreen final : public ombrix::PWebDatePickerController,
                                   private ombrix::PWebDatePickerControllerDelegate {
 public:
  PageDatePickerScreen(int32_t year, int32_t month, int32_t day, const platform::String& title,
                       PageControllerWeak page);

 private:
  void dateSelected(ombrix::PWebDatePickerController& controller) override;
  PageControllerWeak page_;
};

// "showcountry": the calling-code picker; its data is the page's callback name.
class PageCountryPicker final : public ombrix::CountryCodeController,
                                private ombrix::CountryCodeControllerDelegate {
 public:
  PageCountryPicker(const platform::String& callback, PageControllerWeak page);

 private:
  void didSelectCountry(const std::optional<platform::String>& country,
                        const std::optional<platform::String>& code,
                        ombrix::CountryCodeController& controller) override;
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
class PageInputView final : public ombrix::PSimpleInputView,
                            private ombrix::PSimpleInputViewDelegate {
 public:
  PageInputView(const ombrix::PageInputRequest& request, PageControllerWeak page);

 private:
  void inputEnded(ombrix::PSimpleInputView& view) override;
  PageControllerWeak page_;
};

class PageMultipleLineInputView final : public ombrix::PSimpleMultipleLineInputView,
                                        private ombrix::PSimpleMultipleLineInputViewDelegate {
 public:
  PageMultipleLineInputView(const ombrix::PageInputRequest& request, PageControllerWeak page);

 private:
  void multipleLineInputEnded(ombrix::PSimpleMultipleLineInputView& view) override;
  PageControllerWeak page_;
};

// "showchatgroupinvite": the member editor of the group the page names; it asks for the
// members once its view is made, which pushing it does.
class PageChatGroupInvite final : public ombrix::ChatGroupConfigMemberController {
 public:
  using ombrix::ChatGroupConfigMemberController::ChatGroupConfigMemberController;
  void viewDidLoad() override;
};

}  // namespace ombrixapp
