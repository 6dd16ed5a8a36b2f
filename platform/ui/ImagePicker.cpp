/*
 * Decides which picture sources are available, collects a picker's file list on construction, and
 * shows it as a scrolling grid of image buttons. A tap on a button leads to pickPhotoAtIndex,
 * which decodes the file and calls the delegate. The picture folder and the two test masks are
 * shared by the whole process, the folder behind a mutex and the masks as atomics. Each picker
 * keeps its own list, so a later folder change does not alter the indices its buttons hold.
 */
#include "platform/ui/ImagePicker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>

#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Mutex.h"

#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Button.h"
#include "platform/ui/SavedPhotosAlbum.h"
#include "platform/ui/ScrollView.h"

namespace platform {

namespace {
// One flag per source type switched on, and one per type switched off, for tests.
std::atomic<uint32_t> sourcesOn{0}, sourcesOff{0};

// The range check keeps the shift defined for a 32-bit value. SavedPhotosAlbum (2) gives bit 4; a
// type out of range gives 0, which isSourceTypeAvailable reports as unavailable.
uint32_t bitOf(ImagePickerSourceType type) {
  const int32_t n = static_cast<int32_t>(type);
  return (n >= 0 && n < 32) ? (1u << n) : 0;
}

bool isAlbumSource(ImagePickerSourceType type) {
  return type == ImagePickerSourceType::PhotoLibrary ||
         type == ImagePickerSourceType::SavedPhotosAlbum;
}

struct PictureFolder {
  Mutex mutex;
  std::filesystem::path path GUARDED_BY(mutex);
};
PictureFolder& pictureFolderSetting() {
  static PictureFolder* folder = new PictureFolder();  // lives for the process
  return *folder;
}
}  // namespace

void ImagePickerController::setPictureFolder(std::filesystem::path folder) {
  PictureFolder& setting = pictureFolderSetting();
  MutexLock lock(setting.mutex);
  setting.path = std::move(folder);
}

std::filesystem::path ImagePickerController::pictureFolder() {
  PictureFolder& setting = pictureFolderSetting();
  MutexLock lock(setting.mutex);
  // The copy is made before the lock is released, so the caller's path is independent of later
  // changes.
  return setting.path;
}

std::vector<std::filesystem::path> ImagePickerController::folderPictures() {
  const std::filesystem::path folder = pictureFolder();
  std::vector<std::filesystem::path> files, pictures;
  if (folder.empty()) return pictures;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec)) files.push_back(entry.path());
  if (ec) consoleLogf("image picker: cannot read %@", stringFromPath(folder));
  // Directory iteration has no guaranteed order; sorting keeps the pictures in a repeatable one.
  std::sort(files.begin(), files.end());
  for (auto& file : files) {
    // The decoded image is only a test and is dropped at once, so each call costs a decode for
    // every regular file in the folder.
    if (Image::fromFile(file))
      pictures.push_back(std::move(file));
    else
      consoleLogf("image picker: %@ is not a picture; left out", stringFromPath(file));
  }
  return pictures;
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
  const uint32_t bit = bitOf(type);
  if (bit == 0) return false;
  // The test switches come before the real contents, and on is checked before off. A source
  // switched off reports false even when the album holds pictures.
  if ((sourcesOn.load() & bit) != 0) return true;
  if ((sourcesOff.load() & bit) != 0) return false;
  if (!isAlbumSource(type)) return false;
  if (!SavedPhotosAlbum::photos().empty()) return true;
  // The folder is read only for the photo library and only when the album is empty, which avoids
  // decoding its files otherwise.
  return type == ImagePickerSourceType::PhotoLibrary && !folderPictures().empty();
}

void ImagePickerController::setSourceTypeAvailableForTesting(ImagePickerSourceType type,
                                                             bool available) {
  // The bit is set in one mask, then cleared in the other. Between the two steps both may hold it,
  // and sourcesOn wins.
  const uint32_t bit = bitOf(type);
  (available ? sourcesOn : sourcesOff).fetch_or(bit);
  (available ? sourcesOff : sourcesOn).fetch_and(~bit);
}

void ImagePickerController::resetForTesting() {
  sourcesOn.store(0);
  sourcesOff.store(0);
  setPictureFolder({});
}

ImagePickerController::ImagePickerController(ImagePickerSourceType source) : source_(source) {
  // A source that is not an album leaves photos_ empty. The folder's pictures are appended after
  // the album's, so album indices start at 0.
  if (isAlbumSource(source)) photos_ = SavedPhotosAlbum::photos();
  if (source == ImagePickerSourceType::PhotoLibrary) {
    std::vector<std::filesystem::path> folder = folderPictures();
    photos_.insert(photos_.end(), std::make_move_iterator(folder.begin()),
                   std::make_move_iterator(folder.end()));
  }
}

bool ImagePickerController::pickPhotoAtIndex(size_t index) {
  if (index >= photos_.size()) return false;
  // Decoded afresh, since the file may have changed or gone after the list was made.
  ImagePtr image = Image::fromFile(photos_[index]);
  if (!image) return false;
  // Without a delegate the result is still true. No member is read after this call.
  if (delegate_) delegate_->imagePickerControllerDidFinishPickingImage(*this, image);
  return true;
}

void ImagePickerController::cancel() {
  if (delegate_) delegate_->imagePickerControllerDidCancel(*this);
}

void ImagePickerController::loadView() {
  auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 460));
  scroll->setBackgroundColor(Color::white());
  const float step = kThumbnailSize + kThumbnailGap;
  // The step is 75 + 4 = 79, so (320 - 4) / 79 gives 4 per row. The minimum of 1 keeps the
  // divisions below from dividing by zero.
  const auto perRow = static_cast<size_t>(std::max(1.0f, std::floor((320 - kThumbnailGap) / step)));
  // The remainder gives the column and the quotient the row: index 5 lands in column 1, row 1, at
  // x = 83 and y = 83.
  for (size_t i = 0; i < photos_.size(); ++i) {
    auto button =
        std::make_shared<Button>(ButtonType::Custom, Rect(kThumbnailGap + step * float(i % perRow),
                                                          kThumbnailGap + step * float(i / perRow),
                                                          kThumbnailSize, kThumbnailSize));
    button->setImage(Image::fromFile(photos_[i]));
    // The index is captured by value because the tap comes long after the loop has ended.
    button->addAction(whileAlive(this, [this, i](Control&) { pickPhotoAtIndex(i); }),
                      ControlEvents::TouchUpInside);
    scroll->addSubview(button);
  }
  // Rounds up so that a partly filled row counts: 5 pictures give (5 + 3) / 4 = 2 rows and a
  // content height of 4 + 158 = 162.
  const size_t rows = (photos_.size() + perRow - 1) / perRow;
  scroll->setContentSize(Size{320, kThumbnailGap + step * float(rows)});
  setView(scroll);
}

}  // namespace platform
