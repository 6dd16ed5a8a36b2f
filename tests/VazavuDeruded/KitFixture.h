/*
 * Builds a fresh on-disk skin for each test and points the process-wide bundle, defaults, settings
 * and log state at it. The constructor turns the size and colour table into solid PNG files, sets
 * the resource directory, resets the shared state and then optionally loads the settings. The
 * destructor undoes the shared state, so a later test in the same process does not inherit it.
 */
#pragma once
// The offer SDK's widget kit on a clean main thread: a manual clock, the fixed-width text
// measurer, a sandbox home, and a skin of fixture images of chosen sizes in a temporary
// bundle (loaded unless a test asks for none).
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "VazavuDeruded/Skins/RUVSettings.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/Image.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"

namespace kittest {

struct FixtureImage {
  int width, height;
  uint32_t rgb;
};

// File name -> size and colour.
inline const std::map<std::string, FixtureImage>& fixtureSkin() {
  // Built on the first call and shared by later callers, so the references handed out stay valid
  // between tests.
  static const std::map<std::string, FixtureImage> skin = {
      {"standard-black-button.png", {100, 30, 0x202020}},
      {"standard-black-button-1.png", {100, 30, 0x404040}},
      {"button1.png", {150, 40, 0x3060C0}},
      {"tick-img.png", {20, 20, 0x00C000}},
      {"common-button-1.png", {120, 40, 0x806000}},
      {"common-button.png", {120, 40, 0xA08000}},
      {"tap-bar.png", {320, 49, 0x303030}},
      {"tab-bar-highlight-img.png", {10, 45, 0x5080FF}},
      {"icon-a.png", {25, 25, 0xFF0000}},
      {"icon-b.png", {25, 25, 0x00FF00}},
  };
  return skin;
}

inline platform::ImagePtr solidImage(int width, int height, uint32_t rgb) {
  auto context = platform::BitmapContext::create(width, height);
  context->setFillColor(platform::Color::fromRGB24(rgb));
  // The fill spans the whole bitmap, so a 20 x 20 entry gives 400 pixels of one colour. The casts
  // are explicit because braces reject narrowing an int variable to float.
  context->fillRect({0, 0, float(width), float(height)});
  return context->makeImage();
}

class KitTest : public ::testing::Test {
 protected:
  explicit KitTest(bool loadSkin = true) {
    const auto skin = bundle.path() / "RUV_Images" / "skins" / "standard";
    // The nested folders must exist before the PNG files are written into them.
    std::filesystem::create_directories(skin);
    for (const auto& [name, image] : fixtureSkin())
      solidImage(image.width, image.height, image.rgb)->writePNG(skin / name);
    platform::Bundle::setResourceDirectory(bundle.path());
    platform::UserDefaults::resetStandardUserDefaults();
    ombrix::RUVSettings::resetForTesting();
    ombrix::RUVUtil::resetForTesting();
    ombrix::RUVLog::setLogThreshold(5);
    // Loading comes last, after the resets, which would otherwise discard it. With false the files
    // and the resource directory are still in place, so a test can load them itself.
    if (loadSkin) ombrix::RUVSettings::loadDefaultSettings();
  }
  // Members are destroyed after this body, so the bundle path is dropped while the temporary
  // directory still exists.
  ~KitTest() override {
    ombrix::RUVLog::setLogThreshold(ombrix::RUVLog::kDefaultThreshold);
    ombrix::RUVSettings::resetForTesting();
    ombrix::RUVUtil::resetForTesting();
    platform::Bundle::setResourceDirectory({});
    platform::UserDefaults::resetStandardUserDefaults();
  }

  // Members are constructed in this order before the constructor body, which already needs the
  // bundle's path, and destroyed in reverse.
  testsupport::UiTestEnvironment ui;
  testsupport::SandboxHome home;
  testsupport::TempDir bundle;
  testsupport::ConsoleCapture console;
};

}  // namespace kittest
