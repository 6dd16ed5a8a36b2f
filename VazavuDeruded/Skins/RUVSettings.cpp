/*
 * Loads the skin's images and fonts into one static state object and hands them out by reference.
 * The RUV_SKIN_IMAGES list is expanded here into slot numbers, a file table and getter bodies, so
 * an entry's position links its getter to its file. loadDefaultSettings picks the skin and colour
 * and then runs loadCurrentSetting, which fills the slots; before that the getters give null
 * pointers. releaseMemory empties the slots marked for release, and they stay empty until
 * loadCurrentSetting runs again.
 */
#include "VazavuDeruded/Skins/RUVSettings.h"

#include <filesystem>

#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

namespace {

enum RUVSkinSlot : size_t {
#define RUV_SKIN_SLOT(getter, file, released) kRUVSkin_##getter,
  RUV_SKIN_IMAGES(RUV_SKIN_SLOT)
#undef RUV_SKIN_SLOT
      kRUVSkinSlotCount
};

struct RUVSkinFile {
  const char* name;
  bool released;
};

constexpr RUVSkinFile kRUVSkinFiles[] = {
#define RUV_SKIN_FILE(getter, file, released) {file, released},
    RUV_SKIN_IMAGES(RUV_SKIN_FILE)
#undef RUV_SKIN_FILE
};
// The load loop and releaseMemory index the table by slot number, so the two must have equal
// length.
static_assert(std::size(kRUVSkinFiles) == kRUVSkinSlotCount);

struct RUVSkinState {
  platform::String currentSkin = RUVSettings::kDefaultSkin;
  platform::String globalImagePath;
  // Null when not loaded, missing, unreadable or released; callers cannot tell these apart.
  platform::ImagePtr images[kRUVSkinSlotCount];
  platform::ImagePtr panelTop;
  platform::FontPtr promptFont, labelFont, tableHeaderFont, navBarFont, navBarButtonFont;
};

RUVSkinState& ruvSkin() {
  // The skin state is reached only through here, so this one check covers each function that
  // touches it.
  OMBRIX_CHECK_MAIN_THREAD();
  static RUVSkinState state;
  return state;
}

// Gives the getters of unfilled slots something to return by reference; a temporary would dangle.
const platform::ImagePtr& ruvNoImage() {
  static const platform::ImagePtr none;
  return none;
}

platform::ImagePtr ruvMainResourceImage(platform::StringView name) {
  const std::filesystem::path folder = platform::Bundle::resourceDirectory();
  const std::filesystem::path file = platform::pathFromString(name);
  // The resource folder itself wins over its "images" subfolder, and a file that fails to load
  // there moves the search on to the second.
  for (const auto& candidate : {folder / file, folder / "images" / file})
    if (platform::ImagePtr image = platform::Image::fromFile(candidate)) return image;
  return nullptr;
}

}  // namespace

void RUVSettings::loadDefaultSettings() {
  ruvSkin().currentSkin = kDefaultSkin;
  RUVUtil::setUserDefinedColorWithRed();
  loadCurrentSetting();
}

void RUVSettings::loadCurrentSetting() {
  RUVSkinState& s = ruvSkin();
  // Set before the image loop, since initWithImageName builds its paths from it.
  s.globalImagePath =
      platform::stringFromPath(platform::Bundle::resourceDirectory()) + u"/RUV_Images/skins/";
  RUVLog::logWithLevel(4, "the original Path %@ ", s.globalImagePath);
  s.promptFont = platform::Font::fontWithName(u"Arial-ItalicMT", 15);
  s.labelFont = platform::Font::boldSystemFont(15);
  s.tableHeaderFont = platform::Font::boldSystemFont(11.5f);
  s.navBarFont = platform::Font::fontWithName(u"Helvetica-Bold", 20);
  s.navBarButtonFont = platform::Font::fontWithName(u"Arial-BoldMT", 13);
  // Each slot is overwritten, even with null, so an image from an earlier load does not survive a
  // file that is now missing.
  for (size_t slot = 0; slot < kRUVSkinSlotCount; ++slot)
    s.images[slot] = initWithImageName(platform::fromAscii(kRUVSkinFiles[slot].name));
  s.panelTop = ruvMainResourceImage(kPanelTopImageName);
}

platform::ImagePtr RUVSettings::getApplicationImage(platform::StringView name) {
  return ruvMainResourceImage(name);
}

platform::ImagePtr RUVSettings::initWithImageName(platform::StringView name) {
  const RUVSkinState& s = ruvSkin();
  // Before the first load the path is still empty, so the same folder is worked out here and
  // single images can be fetched early. With the default skin, "starfull.png" resolves to
  // "<resources>/RUV_Images/skins/standard/starfull.png".
  const platform::String folder =
      s.globalImagePath.empty()
          ? platform::stringFromPath(platform::Bundle::resourceDirectory()) + u"/RUV_Images/skins/"
          : s.globalImagePath;
  return platform::Image::fromFile(
      platform::pathFromString(folder + s.currentSkin + u"/" + platform::String(name)));
}

platform::ImagePtr RUVSettings::initWithUserDefinedColoredImageName(platform::StringView name) {
  return RUVUtil::colorizeImage(initWithImageName(name), RUVUtil::getUserDefinedColor());
}

platform::ImagePtr RUVSettings::initWithImageNameAndColor(platform::StringView name,
                                                          const platform::Color& color) {
  return RUVUtil::colorizeImage(initWithImageName(name), color);
}

void RUVSettings::releaseMemory() {
  RUVSkinState& s = ruvSkin();
  for (size_t slot = 0; slot < kRUVSkinSlotCount; ++slot)
    if (kRUVSkinFiles[slot].released) s.images[slot].reset();
}

const platform::String& RUVSettings::currentSkin() {
  return ruvSkin().currentSkin;
}

const platform::String& RUVSettings::globalImagePath() {
  return ruvSkin().globalImagePath;
}

const platform::FontPtr& RUVSettings::getPromptFont() {
  return ruvSkin().promptFont;
}
const platform::FontPtr& RUVSettings::getLabelFont() {
  return ruvSkin().labelFont;
}
const platform::FontPtr& RUVSettings::getTableHeaderFont() {
  return ruvSkin().tableHeaderFont;
}
const platform::FontPtr& RUVSettings::getNavBarFont() {
  return ruvSkin().navBarFont;
}
const platform::FontPtr& RUVSettings::getNavBarBtnFont() {
  return ruvSkin().navBarButtonFont;
}

#define RUV_SKIN_GETTER_BODY(getter, file, released) \
  const platform::ImagePtr& RUVSettings::getter() {  \
    return ruvSkin().images[kRUVSkin_##getter];      \
  }
RUV_SKIN_IMAGES(RUV_SKIN_GETTER_BODY)
#undef RUV_SKIN_GETTER_BODY

const platform::ImagePtr& RUVSettings::getPanelTopNormalImg() {
  return ruvSkin().panelTop;
}

#define RUV_SKIN_EMPTY_BODY(getter)                 \
  const platform::ImagePtr& RUVSettings::getter() { \
    return ruvNoImage();                            \
  }
RUV_SKIN_EMPTY_SLOTS(RUV_SKIN_EMPTY_BODY)
#undef RUV_SKIN_EMPTY_BODY

void RUVSettings::resetForTesting() {
  // Assigns over the same object, so references already handed out stay valid but now see the
  // empty state.
  ruvSkin() = RUVSkinState();
}

}  // namespace ombrix
