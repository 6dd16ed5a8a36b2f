// The image picker over the saved-photos album: which sources exist, what the screen offers
// and what reaches its delegate.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/SavedPhotosAlbum.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"

namespace {

using platform::ImagePickerController;
using platform::ImagePickerSourceType;

// Keeps what the picker reports, so a test can show both that a pick arrived and, from an
// unchanged count, that a failed one was not reported.
struct RecordingPickerDelegate : platform::ImagePickerControllerDelegate {
  void imagePickerControllerDidFinishPickingImage(ImagePickerController&,
                                                  const platform::ImagePtr& image) override {
    picked.push_back(image);
  }
  void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancelled; }
  std::vector<platform::ImagePtr> picked;
  int cancelled = 0;
};

// Every byte is 200, alpha included, so pictures differ only in size and the tests tell them apart
// by it. A picture of 8 by 6 takes 8 * 6 * 4 = 192 bytes.
platform::ImagePtr solid(int width, int height) {
  std::vector<uint8_t> rgba(size_t(width * height * 4), 200);
  return platform::Image::fromRGBA(width, height, rgba.data());
}

class ImagePickerTest : public ::testing::Test {
 protected:
  // The source switches and the picture folder are set through static calls and belong to no one
  // picker, so without the reset one test's settings would reach the next. It runs while the home
  // and the UI environment still exist, since members are destroyed after TearDown.
  void TearDown() override { ImagePickerController::resetForTesting(); }
  // Declared before the UI environment, so it is set up first and taken down last. The tests count
  // on an album that starts empty.
  testsupport::SandboxHome home;
  testsupport::UiTestEnvironment ui;
};

TEST_F(ImagePickerTest, TheAlbumIsTheLibraryAndThereIsNoCamera) {
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
  // One saved picture is enough to turn the library from unavailable to available; the line above
  // saw it empty.
  ASSERT_TRUE(platform::SavedPhotosAlbum::saveImage(*solid(8, 6)));
  EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
  EXPECT_TRUE(
      ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::SavedPhotosAlbum));
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
  // A source value cast from a bare number is answered with false, like a source that is not
  // there.
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType(7)));
  // Tests may switch a source either way.
  ImagePickerController::setSourceTypeAvailableForTesting(ImagePickerSourceType::Camera, true);
  // The album still holds its picture here, so the false expected below can come only from the
  // switch.
  ImagePickerController::setSourceTypeAvailableForTesting(ImagePickerSourceType::PhotoLibrary,
                                                          false);
  EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
}

TEST_F(ImagePickerTest, APickedPictureReachesTheDelegateDecoded) {
  ASSERT_TRUE(platform::SavedPhotosAlbum::saveImage(*solid(8, 6)));
  // A second size shows which picture comes back: 5 by 9 was saved second and is expected at index
  // 1.
  ASSERT_TRUE(platform::SavedPhotosAlbum::saveImage(*solid(5, 9)));
  // A file in the album that is no picture is offered but never handed over.
  { std::ofstream(platform::SavedPhotosAlbum::directory() / "IMG_0003.png") << "not a png"; }
  auto picker = std::make_shared<ImagePickerController>(ImagePickerSourceType::PhotoLibrary);
  RecordingPickerDelegate delegate;
  picker->setDelegate(&delegate);
  // Three counts the file that is no picture: the list for the album is made without leaving out
  // what cannot be decoded.
  ASSERT_EQ(picker->photos().size(), 3u);

  // The screen has one button per picture; a tap picks it.
  auto& buttons = picker->view()->subviews();
  ASSERT_EQ(buttons.size(), 3u);
  // The event is sent to the button itself, so no layout or hit testing is needed. Button 1 must
  // stand for photo 1, the one of 5 by 9.
  static_cast<platform::Button&>(*buttons[1])
      .sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  ASSERT_EQ(delegate.picked.size(), 1u);
  EXPECT_EQ(delegate.picked[0]->size().width, 5);
  EXPECT_EQ(delegate.picked[0]->size().height, 9);

  // Index 2 exists but does not decode, and index 3 is one past the end. Both return false and
  // tell the delegate nothing, so the count stays at the one picture from the tap.
  EXPECT_FALSE(picker->pickPhotoAtIndex(2));
  EXPECT_FALSE(picker->pickPhotoAtIndex(3));
  EXPECT_EQ(delegate.picked.size(), 1u);
  picker->cancel();
  EXPECT_EQ(delegate.cancelled, 1);

  // The camera offers nothing.
  EXPECT_TRUE(ImagePickerController(ImagePickerSourceType::Camera).photos().empty());
}

TEST_F(ImagePickerTest, ThePhotoLibraryOffersAPictureFoldersImagesAndSkipsBadFiles) {
  testsupport::TempDir folder;
  // Written before a.png, so finding a.png first later on shows an order by name and not by time
  // of writing.
  ASSERT_TRUE(platform::writeFileAtomically(folder.path() / "b.png", *solid(5, 9)->pngData()));
  ASSERT_TRUE(platform::writeFileAtomically(folder.path() / "a.png", *solid(8, 6)->pngData()));
  { std::ofstream(folder.path() / "broken.png") << "not a png"; }
  // A directory inside the folder must not be offered as a picture; the count of three below would
  // show it.
  std::filesystem::create_directory(folder.path() / "sub");
  std::vector<platform::String> lines;
  // The sink writes into a local vector by reference, so the one before it is kept and put back at
  // the end of the test.
  platform::ConsoleSink previous =
      platform::setConsoleSink([&](const platform::String& line) { lines.push_back(line); });

  // Without a folder the album alone counts; an unreadable folder offers nothing.
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
  // A folder that does not exist gives an empty list, not an error the caller has to handle.
  ImagePickerController::setPictureFolder(folder.path() / "missing");
  EXPECT_TRUE(ImagePickerController::folderPictures().empty());
  ImagePickerController::setPictureFolder(folder.path());
  EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
  // The folder feeds the photo library alone: the album is still empty, so its own source stays
  // unavailable.
  EXPECT_FALSE(
      ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::SavedPhotosAlbum));

  // The album's pictures first, then the folder's by name; the bad file is left out, and said.
  ASSERT_TRUE(platform::SavedPhotosAlbum::saveImage(*solid(3, 3)));
  // Drops whatever the calls above logged, so that the one line counted below belongs to this
  // picker.
  lines.clear();
  auto picker = std::make_shared<ImagePickerController>(ImagePickerSourceType::PhotoLibrary);
  // One picture from the album plus a.png and b.png; broken.png and the directory add nothing.
  // Unlike the album's bad file, the folder's is not even listed.
  ASSERT_EQ(picker->photos().size(), 3u);
  EXPECT_EQ(picker->photos()[1], folder.path() / "a.png");
  EXPECT_EQ(picker->photos()[2], folder.path() / "b.png");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(u"broken.png"), platform::String::npos);
  EXPECT_EQ(picker->view()->subviews().size(), 3u);
  RecordingPickerDelegate delegate;
  picker->setDelegate(&delegate);
  // Index 2 lies past the album's single picture, so this pick shows that a folder file is decoded
  // and delivered too. It is an ASSERT because the next line reads the first picked entry.
  ASSERT_TRUE(picker->pickPhotoAtIndex(2));
  EXPECT_EQ(delegate.picked[0]->size(), platform::Size(5, 9));
  // The saved-photos album stays the album's own.
  EXPECT_EQ(ImagePickerController(ImagePickerSourceType::SavedPhotosAlbum).photos().size(), 1u);
  platform::setConsoleSink(previous);
}

}  // namespace
