#pragma once
// The client's theme: the named colours and fonts of screens, tables, chat text and bars, and
// a table of fonts by number (style font ids 1-15). One instance per process, made on first
// use; nothing changes its values after they are set up.
#include <cstdint>
#include <memory>

#include "core/PIntNSObjectMap.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Font.h"

namespace ombrix {

class OmbrixStyle {
 public:
  // The process's theme, made by the first call (the application delegate's `style`).
  static OmbrixStyle& sharedInstance();
  // Tests: the next sharedInstance() makes a new theme.
  static void resetSharedInstanceForTesting();

  OmbrixStyle();
  OmbrixStyle(const OmbrixStyle&) = delete;
  OmbrixStyle& operator=(const OmbrixStyle&) = delete;

  // The font of the style font id; nullptr for an id that is not in the table.
  platform::FontPtr font(int32_t styleFontId) const;

#define OMBRIX_STYLE_PROPERTY(Type, name, Name) \
  const Type& name() const {                    \
    return name##_;                             \
  }                                             \
  void set##Name(Type value) {                  \
    name##_ = std::move(value);                 \
  }

  OMBRIX_STYLE_PROPERTY(platform::Color, viewBackgroundColor, ViewBackgroundColor)
  OMBRIX_STYLE_PROPERTY(platform::Color, tableViewBackgroundColor, TableViewBackgroundColor)
  OMBRIX_STYLE_PROPERTY(platform::Color, tableViewSeparatorColor, TableViewSeparatorColor)
  OMBRIX_STYLE_PROPERTY(platform::Color, tableViewSectionTextColor, TableViewSectionTextColor)
  OMBRIX_STYLE_PROPERTY(platform::Color, labelTextColor, LabelTextColor)
  OMBRIX_STYLE_PROPERTY(platform::Color, navigationBarTintColor, NavigationBarTintColor)
  OMBRIX_STYLE_PROPERTY(platform::Color, imCellBackgroundColor, ImCellBackgroundColor)
  OMBRIX_STYLE_PROPERTY(platform::Color, chatMessageColor, ChatMessageColor)
  OMBRIX_STYLE_PROPERTY(platform::Color, chatMessageBackgroundColor, ChatMessageBackgroundColor)
  OMBRIX_STYLE_PROPERTY(platform::Color, systemMessageColor, SystemMessageColor)
  OMBRIX_STYLE_PROPERTY(platform::Color, systemMessageBackgroundColor, SystemMessageBackgroundColor)
  OMBRIX_STYLE_PROPERTY(platform::Color, systemHighlightMessageColor, SystemHighlightMessageColor)
  OMBRIX_STYLE_PROPERTY(platform::Color, avatarBorderColor, AvatarBorderColor)
  OMBRIX_STYLE_PROPERTY(platform::FontPtr, tableCellFont, TableCellFont)
  OMBRIX_STYLE_PROPERTY(platform::FontPtr, tableViewSectionHeaderFont, TableViewSectionHeaderFont)
#undef OMBRIX_STYLE_PROPERTY

 private:
  platform::Color viewBackgroundColor_, tableViewBackgroundColor_, tableViewSeparatorColor_,
      tableViewSectionTextColor_, labelTextColor_, navigationBarTintColor_, imCellBackgroundColor_,
      chatMessageColor_, chatMessageBackgroundColor_, systemMessageColor_,
      systemMessageBackgroundColor_, systemHighlightMessageColor_, avatarBorderColor_;
  platform::FontPtr tableCellFont_, tableViewSectionHeaderFont_;
  PIntObjectMap<const platform::Font> fonts_;
};

}  // namespace ombrix
