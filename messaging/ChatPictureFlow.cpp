/*
 * Runs the choice and sending of one picture as a chain of delegate calls: start() shows a sheet
 * or goes straight to openPicker(), and the picker's answer ends in the owner's sendPicture. The
 * last sheet and picker stay held after use and are replaced by the next ones, with the old one's
 * delegate cleared first.
 */
#include "messaging/ChatPictureFlow.h"

#include <vector>

#include "core/LocalizedStrings.h"
#include "messaging/IMChatController.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/NavigationController.h"

namespace ombrix {

using platform::ImagePickerSourceType;
using platform::String;

ChatPictureFlow::~ChatPictureFlow() {
  if (sheet_) sheet_->setDelegate(nullptr);
  if (picker_) picker_->setDelegate(nullptr);
}

void ChatPictureFlow::start() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!platform::ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera)) {
    openPicker(ImagePickerSourceType::PhotoLibrary);
    return;
  }
  if (sheet_) sheet_->setDelegate(nullptr);
  // The delegate base is private, so the conversion has to happen here, inside the class;
  // make_shared could not convert a plain this.
  platform::ActionSheetDelegate* delegate = this;
  sheet_ = std::make_shared<platform::ActionSheet>(
      PLS(u"sendPhoto"), delegate, PLS(u"Cancel"), String(),
      std::vector<String>{PLS(u"SEND_PIC_1"), PLS(u"SEND_PIC_2")});
  sheet_->showInView(owner_.view().get());
}

void ChatPictureFlow::actionSheetClickedButtonAtIndex(platform::ActionSheet& sheet,
                                                      int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Only the current sheet counts; a tap on one that start() has replaced is ignored.
  if (&sheet != sheet_.get()) return;
  // Matching by title keeps this independent of where the sheet places Cancel, which matches
  // neither branch.
  const String title = sheet.buttonTitleAtIndex(buttonIndex);
  if (title == PLS(u"SEND_PIC_1"))
    openPicker(ImagePickerSourceType::Camera);
  else if (title == PLS(u"SEND_PIC_2"))
    openPicker(ImagePickerSourceType::PhotoLibrary);
}

void ChatPictureFlow::openPicker(ImagePickerSourceType source) {
  OMBRIX_CHECK_MAIN_THREAD();
  // start() tests only the camera, so this is the one check the photo library gets.
  if (!platform::ImagePickerController::isSourceTypeAvailable(source)) return;
  if (picker_) picker_->setDelegate(nullptr);
  picker_ = std::make_shared<platform::ImagePickerController>(source);
  picker_->setAllowsImageEditing(true);
  picker_->setDelegate(this);
  platform::ViewController* presenter = owner_.navigationController();
  (presenter ? presenter : &owner_)->presentModalViewController(picker_, true);
}

void ChatPictureFlow::imagePickerControllerDidFinishPickingImage(
    platform::ImagePickerController& picker, const platform::ImagePtr& image) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The result of sending is not consulted: the picker closes either way.
  owner_.sendPicture(image);
  picker.dismissModalViewControllerAnimated(true);
}

void ChatPictureFlow::imagePickerControllerDidCancel(platform::ImagePickerController& picker) {
  OMBRIX_CHECK_MAIN_THREAD();
  picker.dismissModalViewControllerAnimated(true);
}

}  // namespace ombrix
