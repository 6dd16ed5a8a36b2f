/*
 * Writes a temporary bundle of single-colour pictures, points the resource lookup at it and loads
 * the skin settings from there, so that layouts and rendered pixels have known sizes and colours.
 * The score description goes through the SDK's own XML parser into the shared model controller,
 * where the screens find it. Pictures come before settings and settings before the window, and the
 * destructor drops the window before it resets what the views rely on. Tests move time with
 * advance() and wait for replies with pumpUntil().
 */
#pragma once
// The high-score screens and list controls over a real core against a loopback service: the
// offer SDK fixture (manual clock, sandbox, fresh singletons, recorded notifications) plus
// the fixed text measurer, a skin and application images of chosen sizes, and a score-and-
// filter description with two score columns ("Points", "Time") and one filter ("Mode").
#include <filesystem>
#include <map>
#include <string>

#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Skins/RUVSettings.h"
#include "VazavuDeruded/Utility/UtilXML/RUVParser.h"
#include "platform/bundle/Bundle.h"
#include "platform/gfx/TextMeasurer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/VazavuDeruded/KitFixture.h"
#include "tests/VazavuDeruded/OfferSdkServer.h"

namespace highscoretest {

// Skin images (RUV_Images/skins/standard) and application images (images/) beyond the kit's.
inline const std::map<std::string, kittest::FixtureImage>& highScoreSkin() {
  // Sizes matter as much as colours: the 44 of the best-score strip, for one, is the distance a
  // test expects the table to move when the strip is hidden.
  static const std::map<std::string, kittest::FixtureImage> skin = {
      {"table-header.png", {320, 30, 0x402000}},
      {"best-score-bck.png", {320, 44, 0xE6E4B4}},
      {"glass1.png", {320, 30, 0x204080}},
      {"gameTypeBg.png", {280, 200, 0x606060}},
      {"UIPanel-ShowSubmitHighScore.png", {280, 300, 0x2040A0}},
      {"submithighscore.png", {200, 40, 0xC0C000}},
  };
  return skin;
}
inline const std::map<std::string, kittest::FixtureImage>& applicationImages() {
  static const std::map<std::string, kittest::FixtureImage> images = {
      {"ui_combobox_pulldownmenu.png", {120, 30, 0xF0F0F0}},
      {"ui_combobox_item.png", {120, 30, 0xD0D0D0}},
      {"ui_combobox_selecteditem.png", {120, 30, 0x80A0FF}},
      {"ui_scrollbar_top.png", {10, 10, 0x303030}},
      {"ui_scrollbar_bottom.png", {10, 10, 0x303030}},
      {"ui_scrollbar_middleslider.png", {10, 20, 0xA0A0A0}},
      {"ui_scrollbar_bar.png", {4, 10, 0x606060}},
      {"pulldownarrow.png", {21, 33, 0xFF8000}},
  };
  return images;
}

// Only filter 1 has values, so the dialog offers a single combo box. The other filters and the
// scores from 3 on have no name, which lets tests see how missing labels are treated.
inline constexpr const char* kScoreInfoXml =
    "<r><ScoreName1>Points</ScoreName1><ScoreName2>Time</ScoreName2>"
    "<FilterName1>Mode</FilterName1><FilterValues1><FilterValue><name>Easy</name></FilterValue>"
    "<FilterValue><name>Hard</name></FilterValue></FilterValues1></r>";

// The root element's dictionary of an XML text.
inline platform::Dictionary xmlDictionary(std::string_view xml) {
  const platform::Data bytes = platform::dataFromBytes(xml);
  const platform::Dictionary top = ombrix::RUVParser::sharedParserInstance().parseXMLData(&bytes);
  // Steps inside the root: for kScoreInfoXml the result has "ScoreName1" as a key, not "r".
  // Unparsable text or a root that holds no elements gives an empty dictionary instead of a
  // failure.
  if (top.empty() || !top.entries()[0].second.isDictionary()) return {};
  return top.entries()[0].second.dictionary();
}

class HighScoreTest : public offersdktest::OfferSdkServerTest {
 protected:
  HighScoreTest() {
    // The main loop takes its time from the fixture's clock, so delays and animations wait until
    // advance() moves it.
    platform::RunLoop::main().setClock(clock);
    platform::AnimationLog::resetForTesting();
    const auto skin = bundle.path() / "RUV_Images" / "skins" / "standard";
    std::filesystem::create_directories(skin);
    std::filesystem::create_directories(bundle.path() / "images");
    for (const auto* images : {&kittest::fixtureSkin(), &highScoreSkin()})
      for (const auto& [name, image] : *images)
        kittest::solidImage(image.width, image.height, image.rgb)->writePNG(skin / name);
    for (const auto& [name, image] : applicationImages())
      kittest::solidImage(image.width, image.height, image.rgb)
          ->writePNG(bundle.path() / "images" / name);
    platform::Bundle::setResourceDirectory(bundle.path());
    // The settings of an earlier test are dropped first, and the load comes after the directory is
    // set, so that this bundle is the one read.
    ombrix::RUVSettings::resetForTesting();
    ombrix::RUVSettings::loadDefaultSettings();
    setScoreInfo(kScoreInfoXml);
    window->makeKeyAndVisible();
  }
  ~HighScoreTest() override {
    // The window goes first, so that the views in it end while the application, the settings and
    // the bundle are still there.
    window.reset();
    platform::Application::resetForTesting();
    platform::AnimationLog::resetForTesting();
    ombrix::RUVSettings::resetForTesting();
    platform::Bundle::setResourceDirectory({});
  }

  // A test may call this again to describe other columns or filters; a view made before that was
  // laid out from the earlier description.
  static void setScoreInfo(std::string_view xml) {
    const platform::Dictionary info = xmlDictionary(xml);
    ombrix::RUVModelController::sharedInstance().cacheScoresAndFilterInfo(&info);
  }
  // Moves the clock and runs what became due.
  void advance(double seconds) {
    clock->advance(seconds);
    // One turn can make further work due, so the loop is turned until it reports nothing done. The
    // limit of 1000 keeps work that reschedules itself from hanging the test.
    for (int i = 0; i < 1000 && loop.runFor(0); ++i) {
    }
  }
  bool pumpUntil(const std::function<bool()>& condition) {
    return testsupport::pumpUntil(loop, condition);
  }

  // Text is measured by fixed rules for as long as the fixture lives, so label sizes don't depend
  // on the fonts of the machine.
  platform::ScopedTextMeasurer measurer{std::make_shared<platform::FixedTextMeasurer>()};
  testsupport::TempDir bundle;
  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(platform::Rect{0, 0, 320, 480});
};

}  // namespace highscoretest
