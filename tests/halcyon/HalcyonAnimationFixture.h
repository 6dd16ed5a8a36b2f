#pragma once
// An animation view on Mesa's software rasteriser in a sandbox, with libraries written as
// property lists: rectangles and free outlines of commands, solid, image and gradient fills.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "halcyon/HCAnimationView.h"
#include "halcyon/HCController.h"
#include "platform/foundation/FileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"
#include "tests/support/ViewRender.h"

namespace ombrix::testing_halcyon {

// GL stays on the software rasteriser in tests; set before the display opens.
inline const bool kHCSoftwareGL = [] {
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  return true;
}();

// One path command: its action and numbers.
inline std::string plCommand(const std::string& action,
                             std::vector<std::pair<std::string, float>> numbers = {}) {
  std::string out = "<dict><key>action</key><string>" + action + "</string>";
  for (const auto& [key, value] : numbers)
    out += "<key>" + key + "</key><real>" + std::to_string(value) + "</real>";
  return out + "</dict>";
}

// One outline: commands, fill, optional stroke.
inline std::string plPath(const std::string& commands, const std::string& fill,
                          const std::string& stroke = "", float strokeWidth = 0) {
  std::string out = "<dict><key>path</key><array>" + commands + "</array>";
  if (!fill.empty()) out += "<key>fillId</key><string>" + fill + "</string>";
  if (!stroke.empty()) out += "<key>strokeId</key><string>" + stroke + "</string>";
  if (strokeWidth != 0)
    out += "<key>strokeWidth</key><real>" + std::to_string(strokeWidth) + "</real>";
  return out + "</dict>";
}

inline std::string plRectCommands(float x, float y, float w, float h) {
  return plCommand("m", {{"x", x}, {"y", y}}) + plCommand("l", {{"x", w}, {"y", 0}}) +
         plCommand("l", {{"x", 0}, {"y", h}}) + plCommand("l", {{"x", -w}, {"y", 0}}) +
         plCommand("z");
}

// A shape entry of outlines; `box` adds explicit bounds.
inline std::string plShape(const std::string& key, const std::string& paths,
                           const std::string& box = "") {
  return "<key>" + key + "</key><dict><key>paths</key><array>" + paths + "</array>" + box +
         "</dict>";
}

inline std::string plRect(const std::string& key, float x, float y, float w, float h,
                          const std::string& fill) {
  return plShape(key, plPath(plRectCommands(x, y, w, h), fill));
}

inline std::string plList(const std::string& patterns, const std::string& shapes) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
         "<key>patterns</key><dict>" +
         patterns + "</dict><key>shapes</key><dict>" + shapes + "</dict></dict></plist>";
}

class HalcyonAnimationTest : public ::testing::Test {
 protected:
  // Writes the list into the documents folder and loads it into the view.
  void load(const std::string& list, const char* name = "anim.plist") {
    std::filesystem::create_directories(HCController::localFileBasePath());
    ASSERT_TRUE(platform::writeFileAtomically(HCController::localFileBasePath() / name,
                                              platform::Data(list.begin(), list.end())));
    view->loadPropertiesFromFile(platform::fromUtf8(name));
  }
  std::shared_ptr<HCAnimationView> makeView(float w, float h) {
    auto made = HCAnimationView::create(platform::Rect(0, 0, w, h));
    EXPECT_TRUE(made) << "no OpenGL ES 1 context on the surfaceless display";
    return made;
  }
  // Draws a frame and answers it.
  const platform::Image& frame() {
    view->renderScene();
    static const auto empty = platform::Image::create(1, 1);
    const auto& image = view->layer().presentedImage();
    return image ? *image : *empty;
  }
  std::shared_ptr<HCCharacter> shape(const char16_t* key, const char16_t* entry) {
    return view->shapeInstanceWithKey(key, entry, true);
  }
  HCSprite& sprite(const char16_t* key) {
    return *view->spriteInstanceWithKey(key, true)->asSprite();
  }
  // A new sprite on layer 1 of the root.
  HCSprite& placedSprite(const char16_t* key) {
    auto made = view->spriteInstanceWithKey(key, true);
    view->root()->placeObj(made, 1);
    return *made->asSprite();
  }

  testsupport::SandboxHome home;
  testsupport::UiTestEnvironment env;
  std::shared_ptr<HCAnimationView> view = makeView(64, 64);
};

}  // namespace ombrix::testing_halcyon
