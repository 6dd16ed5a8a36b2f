#pragma once
// The image picker: its sources, whether this device has them, and the picker screen.
//
// There is no camera here. The photo library and the saved-photos album are both the
// saved-photos album's files (SavedPhotosAlbum): they are available while it holds a picture.
// A picture folder of the person's own may be set (ombrix --pictures): the photo library then
// offers its pictures after the album's, and is available while either holds one. Tests may
// also switch any source on or off.
//
// The picker screen lists the album's pictures (read when it is made) as buttons; a tap, or
// pickPhotoAtIndex, decodes that picture and hands it to the delegate, which dismisses the
// picker. Main thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/gfx/Image.h"
#include "platform/ui/ViewController.h"

namespace platform {

enum class ImagePickerSourceType : int32_t { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

class ImagePickerController;

class ImagePickerControllerDelegate {
 public:
  virtual ~ImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingImage(ImagePickerController& picker,
                                                          const ImagePtr& image) = 0;
  virtual void imagePickerControllerDidCancel(ImagePickerController& picker) = 0;
};

class ImagePickerController : public ViewController {
 public:
  // A source switched on for testing is available whatever the album holds; one switched off
  // follows the album again.
  static bool isSourceTypeAvailable(ImagePickerSourceType type);
  static void setSourceTypeAvailableForTesting(ImagePickerSourceType type, bool available);
  static void resetForTesting();
  // The folder whose pictures the photo library offers too (an empty path: none). Its files
  // are read through the image loading, by name; a file that does not decode is left out
  // with a log line. Any thread.
  static void setPictureFolder(std::filesystem::path folder);
  static std::filesystem::path pictureFolder();
  // The folder's pictures as the photo library offers them.
  static std::vector<std::filesystem::path> folderPictures();

  static constexpr float kThumbnailSize = 75, kThumbnailGap = 4;

  explicit ImagePickerController(ImagePickerSourceType source);
  const char* className() const override { return "ImagePickerController"; }

  ImagePickerSourceType sourceType() const { return source_; }
  bool allowsImageEditing() const { return allowsImageEditing_; }
  void setAllowsImageEditing(bool allows) { allowsImageEditing_ = allows; }
  // Not owned: the delegate clears itself before it goes.
  ImagePickerControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(ImagePickerControllerDelegate* delegate) { delegate_ = delegate; }

  // The pictures offered, in album order (none for the camera).
  const std::vector<std::filesystem::path>& photos() const { return photos_; }
  // Hands the decoded picture to the delegate; false (nothing told) out of range or for a
  // file that does not decode.
  bool pickPhotoAtIndex(size_t index);
  void cancel();

  void loadView() override;

 private:
  ImagePickerSourceType source_;
  bool allowsImageEditing_ = false;
  ImagePickerControllerDelegate* delegate_ = nullptr;
  std::vector<std::filesystem::path> photos_;
};

}  // namespace platform
