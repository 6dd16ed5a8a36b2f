/*
 * Runs the action sheets and the picture upload of a page controller. A show method puts up a
 * sheet, the click handler tells the buttons apart by title, and the choice leads to a page
 * address, a contact job or the image picker. The picker's purpose waits in pickerType_ until the
 * answer, because the answer brings only an image. The picture is fitted, encoded and sent with a
 * tag, and the reply carrying that tag's number ends the loading display and runs the page's
 * script.
 */
#include "web/pages/PageSheets.h"

#include <optional>

#include "core/LocalizedStrings.h"
#include "core/OmbrixClient.h"
#include "core/OmbrixCmd.h"
#include "core/Tracer.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/Value.h"
#include "uikit/ViewCategories.h"
#include "web/pages/PAdvancedWebViewController.h"
#include "web/pages/PageActions.h"
#include "web/pages/PageScreens.h"
#include "web/pages/PageServices.h"

namespace ombrix {

using platform::format;
using platform::String;
using platform::Value;

namespace {
// These titles are also the keys of the click handler, so a button must be added with the same
// constant that is compared there; a translated caption would match no branch.
constexpr const char16_t* kCameraButton = u"Picture from Camera";
constexpr const char16_t* kLibraryButton = u"Photo Library";
constexpr const char16_t* kOmbrixPhotosButton = u"Ombrix Photos";
constexpr const char16_t* kMergeButton = u"Merge contacts";
constexpr const char16_t* kImportButton = u"Phone to Ombrix";
constexpr const char16_t* kExportButton = u"Ombrix to Phone";

bool hasCamera() {
  return platform::ImagePickerController::isSourceTypeAvailable(
      platform::ImagePickerSourceType::Camera);
}
bool hasLibrary() {
  return platform::ImagePickerController::isSourceTypeAvailable(
      platform::ImagePickerSourceType::PhotoLibrary);
}
}  // namespace

PageSheets::PageSheets(PAdvancedWebViewController& owner, PageActionHost& host)
    : owner_(owner), host_(host) {}

PageSheets::~PageSheets() {
  // The sheet is shared and may outlive this object, so it must not keep the pointer.
  if (sheet_) sheet_->setDelegate(nullptr);
}

void PageSheets::showSheet(const String& title, const std::vector<String>& buttons, int32_t tag) {
  // A sheet still open from an earlier request stops answering here; only the newest one does.
  if (sheet_) sheet_->setDelegate(nullptr);
  platform::ActionSheetDelegate* answers = this;
  sheet_ =
      std::make_shared<platform::ActionSheet>(title, answers, PLS(u"Cancel"), String(), buttons);
  sheet_->setTag(tag);
  platform::View* host = host_.services().tabBarView();
  sheet_->showInView(host ? host : owner_.view().get());
}

void PageSheets::showChangeHP() {
  std::vector<String> buttons;
  // Without a camera the library button moves from second to first place, so a click is matched by
  // title and not by index.
  if (hasCamera()) buttons.push_back(kCameraButton);
  if (hasLibrary()) buttons.push_back(kLibraryButton);
  buttons.push_back(kOmbrixPhotosButton);
  showSheet(PLS(u"changeHomepagePic"), buttons, kSheetChangeHP);
}

void PageSheets::showUploadPhoto() {
  if (!hasCamera()) {
    openImagePicker(platform::ImagePickerSourceType::PhotoLibrary, kPickerPhotoUpload);
    return;
  }
  showSheet(PLS(u"uploadPhoto"), {kCameraButton, kLibraryButton}, kSheetUploadPhoto);
}

void PageSheets::showSyncContacts() {
  showSheet(PLS(u"syncContacts"), {kMergeButton, kImportButton, kExportButton}, kSheetSyncContacts);
}

void PageSheets::actionSheetClickedButtonAtIndex(platform::ActionSheet& sheet,
                                                 int32_t buttonIndex) {
  const String title = sheet.buttonTitleAtIndex(buttonIndex);
  // For the two picture sheets the tag doubles as the picker purpose: kSheetChangeHP and
  // kPickerHomePicture are both 1, kSheetUploadPhoto and kPickerPhotoUpload both 2. Changing one
  // enum alone would give pictures the wrong purpose. Cancel matches no branch and does nothing.
  if (title == kCameraButton) {
    openImagePicker(platform::ImagePickerSourceType::Camera, sheet.tag());
  } else if (title == kLibraryButton) {
    openImagePicker(platform::ImagePickerSourceType::PhotoLibrary, sheet.tag());
  } else if (title == kOmbrixPhotosButton) {
    owner_.openUrl(format(u"ombrix://slidetobottom?%@?pub=1&hpmode=1", PLS(u"static_photos")));
  } else if (title == kMergeButton) {
    host_.services().syncContacts(kContactSyncMerge, true);
  } else if (title == kImportButton) {
    host_.services().syncContacts(kContactSyncImport, true);
  } else if (title == kExportButton) {
    host_.services().syncContacts(kContactSyncExport, true);
  }
}

void PageSheets::openImagePicker(platform::ImagePickerSourceType source, int32_t pickerType) {
  pickerType_ = pickerType;
  if (!platform::ImagePickerController::isSourceTypeAvailable(source)) return;
  host_.presentModally(std::make_shared<PageImagePicker>(source, host_.weakSelf()));
}

void PageSheets::imagePicked(const platform::ImagePtr& image) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Taken and cleared at once, so a second answer from the same picker finds kPickerNone and
  // uploads nothing.
  const int32_t type = pickerType_;
  pickerType_ = kPickerNone;
  if (image && (type == kPickerHomePicture || type == kPickerPhotoUpload)) {
    const platform::Size size = image->size();
    // Square pictures count as wide: 600 x 600 gets the 320 x 320 box, 600 x 800 the 320 x 480
    // one.
    const platform::Size box = type == kPickerHomePicture  ? platform::Size{128, 128}
                               : size.width >= size.height ? platform::Size{320, 320}
                                                           : platform::Size{320, 480};
    const platform::ImagePtr picture = fitted(image, box, false);
    std::optional<platform::Data> jpeg =
        picture ? picture->jpegData(kUploadJpegQuality) : std::nullopt;
    if (jpeg) {
      const bool home = type == kPickerHomePicture;
      const int32_t cmd = home ? ClientCmd::kCmdHomePictureUpload : ClientCmd::kCmdPhotoUpload;
      const String tag =
          format(u"%@-%d", owner_.uniqueId(), home ? kHomePictureUploadTag : kPhotoUploadTag);
      if (OmbrixClient* client = owner_.client())
        client->send(
            Value::array({Value(cmd), Value(std::move(*jpeg)), Value(u"jpg"), Value(tag)}));
      owner_.showLoading();
    } else {
      OMX_LOG_WARN("picked image could not be encoded");
    }
  }
  // Reached on every path, so the picker also goes when there was no image or the encoding failed.
  owner_.dismissModal();
}

void PageSheets::imagePickerCancelled() {
  pickerType_ = kPickerNone;
  owner_.dismissModal();
}

void PageSheets::imageUploaded(int32_t tagNumber, int32_t pictureId) {
  // Other numbers are ignored. Only a photo upload hands the picture id on: id 42 runs
  // photouploaded(42).
  if (tagNumber == kHomePictureUploadTag) {
    owner_.hideLoading();
    owner_.callJS(u"changehp()");
  } else if (tagNumber == kPhotoUploadTag) {
    owner_.hideLoading();
    owner_.callJS(format(u"photouploaded(%d)", pictureId));
  }
}

}  // namespace ombrix
