// The offer SDK's skin, loaded from a copy of the application's resources.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BuildPaths.h"
#include "VazavuDeruded/Skins/RUVSettings.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ui/Button.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary resource folder holding copies of the skin files, so a test can
// delete or cut files without touching the originals. The settings and utility classes are used
// through static calls, so whatever they keep would pass from one test to the next; the fixture
// therefore resets them both before and after.
class RUVSettingsTest : public ::testing::Test {
 protected:
  RUVSettingsTest() {
    const fs::path resources = OMBRIX_RESOURCE_DIR;
    fs::copy(resources / "RUV_Images", bundle.path() / "RUV_Images", fs::copy_options::recursive);
    // Copying a single file does not create its parent folder, so "images" has to exist first.
    fs::create_directories(bundle.path() / "images");
    fs::copy(resources / "images" / "cell-back.png", bundle.path() / "images" / "cell-back.png");
    platform::Bundle::setResourceDirectory(bundle.path());
    platform::UserDefaults::resetStandardUserDefaults();
    RUVSettings::resetForTesting();
    RUVUtil::resetForTesting();
  }
  // The body runs before the members are destroyed, so the resource directory is unset while the
  // temporary folder still exists.
  ~RUVSettingsTest() override {
    RUVSettings::resetForTesting();
    RUVUtil::resetForTesting();
    platform::Bundle::setResourceDirectory({});
    platform::UserDefaults::resetStandardUserDefaults();
  }
  fs::path skin() const { return bundle.path() / "RUV_Images" / "skins" / "standard"; }

  // Members are built in this order before the constructor body, which relies on bundle.path(),
  // and are destroyed in reverse, so ui outlives the others.
  testsupport::UiTestEnvironment ui;  // the skin belongs to the main thread
  testsupport::SandboxHome home;
  testsupport::TempDir bundle;
  testsupport::ConsoleCapture console;
};

TEST_F(RUVSettingsTest, LoadsEveryImageAndFont) {
  EXPECT_FALSE(RUVSettings::getTabBarImg());  // unloaded
  RUVSettings::loadDefaultSettings();
  EXPECT_EQ(RUVSettings::currentSkin(), u"standard");
// The list macro expands this once per image entry; only the getter is used here, and its name is
// printed when the check fails.
#define RUV_EXPECT_LOADED(getter, file, released) EXPECT_TRUE(RUVSettings::getter()) << #getter;
  RUV_SKIN_IMAGES(RUV_EXPECT_LOADED)
#undef RUV_EXPECT_LOADED
#define RUV_EXPECT_EMPTY(getter) EXPECT_FALSE(RUVSettings::getter()) << #getter;
  RUV_SKIN_EMPTY_SLOTS(RUV_EXPECT_EMPTY)
#undef RUV_EXPECT_EMPTY
  ASSERT_TRUE(RUVSettings::getPanelTopNormalImg());
  EXPECT_EQ(RUVSettings::getPanelTopNormalImg()->pixelWidth(), 320);
  EXPECT_EQ(RUVSettings::getNavBarFont()->pointSize(), 20);
  EXPECT_EQ(RUVSettings::getTableHeaderFont()->pointSize(), 11.5f);
  // Taking addresses works only because these getters return references to stored fonts, not
  // temporaries.
  for (const auto* font : {&RUVSettings::getPromptFont(), &RUVSettings::getLabelFont(),
                           &RUVSettings::getNavBarBtnFont()})
    EXPECT_TRUE(*font);
}

TEST_F(RUVSettingsTest, AMissingOrTruncatedFileEmptiesOnlyItsGetter) {
  fs::remove(skin() / "tick-img.png");
  const auto size = fs::file_size(skin() / "starhalf.png");
  // Half the bytes remain, so this file is still found but ends early, unlike the removed one
  // above.
  fs::resize_file(skin() / "starhalf.png", size / 2);
  // A file of the panel's name in the skin folder does not replace the main resource.
  std::ofstream(skin() / "cell-back.png") << "not a picture";
  RUVSettings::loadDefaultSettings();
  EXPECT_FALSE(RUVSettings::getTickImg());
  EXPECT_FALSE(RUVSettings::getStarHalfImg());
  EXPECT_TRUE(RUVSettings::getStarFullImg());
  EXPECT_TRUE(RUVSettings::getCheckBoxImg());
  EXPECT_TRUE(RUVSettings::getPanelTopNormalImg());
}

TEST_F(RUVSettingsTest, ReleaseMemoryLetsTheLargeImagesGo) {
  RUVSettings::loadDefaultSettings();
  RUVSettings::releaseMemory();
  EXPECT_FALSE(RUVSettings::getStarFullImg());
  EXPECT_FALSE(RUVSettings::getBackPanelImage280_300());
  EXPECT_FALSE(RUVSettings::getAppDetailBackgroundImg());
  EXPECT_TRUE(RUVSettings::getTabBarImg());
  EXPECT_TRUE(RUVSettings::getPanelTopNormalImg());
  EXPECT_TRUE(RUVSettings::getNavBarFont());
  // Reloading brings a released image back without another call to loadDefaultSettings().
  RUVSettings::loadCurrentSetting();
  EXPECT_TRUE(RUVSettings::getStarFullImg());
}

TEST_F(RUVSettingsTest, TintedImagesAndTheBlackButton) {
  // The colour is stored as a decimal string: 255 is 0x0000FF, so red and green are 0 and only
  // blue is set, as the centre pixel shows.
  platform::UserDefaults::standardUserDefaults().setObject(platform::Value(u"255"),
                                                           RUVUtil::kPrimaryColorKey);
  RUVSettings::loadDefaultSettings();
  const auto tinted = RUVSettings::initWithUserDefinedColoredImageName(u"starfull.png");
  ASSERT_TRUE(tinted);
  const platform::RGBA centre = tinted->pixelAt(8, 8);
  EXPECT_EQ(centre.r, 0);
  EXPECT_EQ(centre.g, 0);
  EXPECT_GT(centre.b, 0);
  // Tinting leaves the transparent corner outside the star transparent.
  EXPECT_EQ(tinted->pixelAt(0, 0).a, 0);
  EXPECT_FALSE(RUVSettings::initWithImageNameAndColor(u"missing.png", platform::Color::red()));
  const auto button = RUVUtil::getCustomBlackButton({0, 0, 90, 30});
  // Stops the test here if the image is null, since the next line dereferences it.
  ASSERT_TRUE(button->backgroundImage(platform::ControlState::Normal));
  EXPECT_EQ(button->backgroundImage(platform::ControlState::Normal)->leftCapWidth(), 10);
  EXPECT_TRUE(button->backgroundImage(platform::ControlState::Highlighted));
}

}  // namespace
}  // namespace ombrix
