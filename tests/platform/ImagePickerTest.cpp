// The image picker over the saved-photos album: which sources exist, what the screen offers
// and what reaches its delegate.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/ui/Button.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/SavedPhotosAlbum.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"

namespace {

using platform::ImagePickerController;
using platform::ImagePickerSourceType;

// Keeps each picture in the order it was handed over and counts cancels apart from picks, so a
// test can show that a refused pick told the delegate nothing.
struct RecordingPickerDelegate : platform::ImagePickerControllerDelegate {
  void imagePickerControllerDidFinishPickingImage(ImagePickerController&,
                                                  const platform::ImagePtr& image) override {
    picked.push_back(image);
  }
  void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancelled; }
  std::vector<platform::ImagePtr> picked;
  int cancelled = 0;
};

// The pictures are one flat colour and differ in size alone, which is how a test knows which one
// it got back.
platform::ImagePtr solid(int width, int height) {
  std::vector<uint8_t> rgba(size_t(width * height * 4), 200);
  return platform::Image::fromRGBA(width, height, rgba.data());
}

// Each test gets its own home directory, so the album starts empty. The picker's source switches
// are static and would leak into the next test without the reset.
class ImagePickerTest : public ::testing::Test {
 protected:
  void TearDown() override { ImagePickerController::resetForTesting(); }
  testsupport::SandboxHome home;
  testsupport::UiTestEnvironment ui;
};

TEST_F(ImagePickerTest, TheAlbumIsTheLibraryAndThereIsNoCamera) {
  // The library counts as available only once the album holds a picture; one save flips the
  // answer.
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
  ASSERT_TRUE(platform::SavedPhotosAlbum::saveImage(*solid(8, 6)));
  EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
  EXPECT_TRUE(
      ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::SavedPhotosAlbum));
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
  // A value outside the enum is answered with false, like a source that doesn't exist.
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType(7)));
  // Tests may switch a source either way.
  ImagePickerController::setSourceTypeAvailableForTesting(ImagePickerSourceType::Camera, true);
  ImagePickerController::setSourceTypeAvailableForTesting(ImagePickerSourceType::PhotoLibrary,
                                                          false);
  EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
  // The switch wins over the album, which still holds the saved picture.
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
}

TEST_F(ImagePickerTest, APickedPictureReachesTheDelegateDecoded) {
  ASSERT_TRUE(platform::SavedPhotosAlbum::saveImage(*solid(8, 6)));
  ASSERT_TRUE(platform::SavedPhotosAlbum::saveImage(*solid(5, 9)));
  // A file in the album that is no picture is offered but never handed over.
  { std::ofstream(platform::SavedPhotosAlbum::directory() / "IMG_0003.png") << "not a png"; }
  // The picker is made after the three files are in place; the count of 3 includes the one that
  // can't be decoded, since listing does not decode.
  auto picker = std::make_shared<ImagePickerController>(ImagePickerSourceType::PhotoLibrary);
  RecordingPickerDelegate delegate;
  picker->setDelegate(&delegate);
  ASSERT_EQ(picker->photos().size(), 3u);

  // The screen has one button per picture; a tap picks it.
  auto& buttons = picker->view()->subviews();
  ASSERT_EQ(buttons.size(), 3u);
  // Button 1 is the second picture saved, so the 5 by 9 size below proves that button order
  // follows album order.
  static_cast<platform::Button&>(*buttons[1])
      .sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  ASSERT_EQ(delegate.picked.size(), 1u);
  EXPECT_EQ(delegate.picked[0]->size().width, 5);
  EXPECT_EQ(delegate.picked[0]->size().height, 9);

  // Index 2 is the file that is no picture and index 3 is past the end: both return false and
  // leave the delegate's list at one.
  EXPECT_FALSE(picker->pickPhotoAtIndex(2));
  EXPECT_FALSE(picker->pickPhotoAtIndex(3));
  EXPECT_EQ(delegate.picked.size(), 1u);
  picker->cancel();
  EXPECT_EQ(delegate.cancelled, 1);

  // The camera offers nothing.
  EXPECT_TRUE(ImagePickerController(ImagePickerSourceType::Camera).photos().empty());
}

}  // namespace
