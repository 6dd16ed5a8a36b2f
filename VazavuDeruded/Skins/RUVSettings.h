#pragma once
// The offer SDK's skin: the images and fonts its screens draw with, loaded once from the skin
// folder "<resources>/RUV_Images/skins/<skin>/" (skin "standard") and handed out by getters.
// A missing or unreadable image leaves only its own getter empty. "cell-back.png" comes from
// the main resources. Eight getters name slots that nothing fills; they always give nothing.
// Threads: main thread (checked in Debug and sanitizer builds).
#include "platform/foundation/String.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"

namespace ombrix {

// Getter, file name, and whether releaseMemory lets the image go.
#define RUV_SKIN_IMAGES(X)                                              \
  X(getBackPanelImage280_300, "UIPanel-ShowSubmitHighScore.png", true)  \
  X(getSubmitBoxTitleImg, "submithighscore.png", true)                  \
  X(getBoxBtnNormalImg, "common-button-1.png", true)                    \
  X(getBoxBtnHighlightImg, "common-button.png", true)                   \
  X(getLowerBar, "glass1.png", false)                                   \
  X(getTabBarImg, "tap-bar.png", false)                                 \
  X(getTabBarBtnHighlightImg, "tab-bar-highlight-img.png", false)       \
  X(getStandardBlackHighlightBtn, "standard-black-button-1.png", false) \
  X(getStandardBlackNormalBtn, "standard-black-button.png", false)      \
  X(getHighScoreTableHeaderImg, "table-header.png", true)               \
  X(getGameTypeBGImage, "gameTypeBg.png", true)                         \
  X(getBestScoreBck, "best-score-bck.png", true)                        \
  X(getTickImg, "tick-img.png", false)                                  \
  X(getCheckBoxImg, "check-box.png", false)                             \
  X(getCheckBoxSelectedImg, "check-box-selected.png", false)            \
  X(getBottomBtnOff, "border1.png", false)                              \
  X(getBottomBtnON, "button1.png", false)                               \
  X(getAppDetailBackgroundImg, "background.png", true)                  \
  X(getStarFullImg, "starfull.png", true)                               \
  X(getStarBlankImg, "starblank.png", true)                             \
  X(getStarHalfImg, "starhalf.png", true)                               \
  X(getRefreshIcon, "refresh.png", false)                               \
  X(getInfoIcon, "info-icon.png", false)                                \
  X(getOfferDetailBg, "offerbg.png", false)                             \
  X(getHelpIcon, "ruv_help_icon.png", false)

// Slots no operation fills.
// clang-format off
#define RUV_SKIN_EMPTY_SLOTS(X)         \
  X(getNavBarRoundBtnNormImg)           \
  X(getNavBarRoundBtnHighlightImg)      \
  X(getNavBarImg)                       \
  X(getNavBarImag)                      \
  X(getCommandBtnNormImg)               \
  X(getCommandBtnHighlightImg)          \
  X(UIPanelShowSubmitHighScore)         \
  X(getPersonalButtonHighlightedImg)    \
  X(getPersonalButtonNormalImg)
// clang-format on

class RUVSettings {
 public:
  static constexpr const char16_t* kDefaultSkin = u"standard";
  static constexpr const char16_t* kPanelTopImageName = u"cell-back.png";

  // Skin "standard", the primary colour from the user defaults, then loadCurrentSetting.
  static void loadDefaultSettings();
  // Every image and font, replacing what was loaded.
  static void loadCurrentSetting();
  // The skin image of that file name; nothing when missing or unreadable.
  static platform::ImagePtr initWithImageName(platform::StringView name);
  // An image of the application's own resources (the folder or its "images"); nothing when
  // missing or unreadable.
  static platform::ImagePtr getApplicationImage(platform::StringView name);
  static platform::ImagePtr initWithUserDefinedColoredImageName(platform::StringView name);
  static platform::ImagePtr initWithImageNameAndColor(platform::StringView name,
                                                      const platform::Color& color);
  // Lets the large images go (the stars, panels, backgrounds); the others and the fonts stay.
  static void releaseMemory();
  static void dealloc() { releaseMemory(); }

  static const platform::String& currentSkin();
  static const platform::String& globalImagePath();

  static const platform::FontPtr& getPromptFont();
  static const platform::FontPtr& getLabelFont();
  static const platform::FontPtr& getTableHeaderFont();
  static const platform::FontPtr& getNavBarFont();
  static const platform::FontPtr& getNavBarBtnFont();

#define RUV_SKIN_GETTER(getter, file, released) static const platform::ImagePtr& getter();
  RUV_SKIN_IMAGES(RUV_SKIN_GETTER)
#undef RUV_SKIN_GETTER
  static const platform::ImagePtr& getPanelTopNormalImg();
#define RUV_SKIN_EMPTY_GETTER(getter) static const platform::ImagePtr& getter();
  RUV_SKIN_EMPTY_SLOTS(RUV_SKIN_EMPTY_GETTER)
#undef RUV_SKIN_EMPTY_GETTER

  // Back to unloaded.
  static void resetForTesting();
};

}  // namespace ombrix
