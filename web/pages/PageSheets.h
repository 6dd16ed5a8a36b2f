#pragma once
// The action sheets a page asks for and what they start: the home-picture and photo-upload
// sheets open the image picker, whose picture goes to the server as JPEG and whose upload
// reply (71) runs the page's script; the contact-sync sheet hands its choice to the
// messenger. Part of the page controller's action host (PageActionFlows), which owns it; it
// never outlives its controller.
//
// Main thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ImagePicker.h"

namespace ombrix {

class PAdvancedWebViewController;
class PageActionHost;

class PageSheets final : private platform::ActionSheetDelegate {
 public:
  // Tags of the action sheets and picker purposes (pickerType).
  enum : int32_t { kPickerNone = 0, kPickerHomePicture = 1, kPickerPhotoUpload = 2 };
  enum : int32_t { kSheetChangeHP = 1, kSheetUploadPhoto = 2, kSheetSyncContacts = 3 };
  // Upload tags: "<uniqueId>-<number>"; the reply (71) names the number.
  static constexpr int32_t kHomePictureUploadTag = 1193040;
  static constexpr int32_t kPhotoUploadTag = 1193041;
  // Picked pictures go out as JPEG of this quality (home pictures within 128 x 128,
  // uploads within 320 x 320 when wide, else 320 x 480).
  static constexpr float kUploadJpegQuality = 0.4f;

  // The controller whose pages asked, and its action host (services, screens presented).
  PageSheets(PAdvancedWebViewController& owner, PageActionHost& host);
  ~PageSheets() override;
  PageSheets(const PageSheets&) = delete;
  PageSheets& operator=(const PageSheets&) = delete;

  // The sheets ("changehp", "uploadphoto" without a camera: the library picker at once,
  // "synccontacts"), shown over the tab bar when there is one.
  void showChangeHP();
  void showUploadPhoto();
  void showSyncContacts();
  // What the image picker answers: the picture is fitted, encoded and sent, the picker goes.
  void imagePicked(const platform::ImagePtr& image);
  void imagePickerCancelled();
  // The reply to an upload (71): the tag's number and the picture id.
  void imageUploaded(int32_t tagNumber, int32_t pictureId);
  // What the open picker was opened for.
  int32_t pickerType() const { return pickerType_; }

 private:
  void actionSheetClickedButtonAtIndex(platform::ActionSheet& sheet, int32_t buttonIndex) override;
  void showSheet(const platform::String& title, const std::vector<platform::String>& buttons,
                 int32_t tag);
  void openImagePicker(platform::ImagePickerSourceType source, int32_t pickerType);

  PAdvancedWebViewController& owner_;
  PageActionHost& host_;
  std::shared_ptr<platform::ActionSheet> sheet_;
  int32_t pickerType_ = kPickerNone;
};

}  // namespace ombrix
