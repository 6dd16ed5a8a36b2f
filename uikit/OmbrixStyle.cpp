/*
 * Builds the default theme and hands out its one shared instance. The constructor sets the named
 * colours and two fonts from constants, then turns a table of numbered fonts into font objects
 * that font() looks up by id. Some colours come from OmbrixWidget::newColorFromWeb, which reads
 * none of that class's tables, so the theme can be made before or after initResources.
 */
#include "uikit/OmbrixStyle.h"

#include <map>
#include <utility>

#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::Color;
using platform::Font;
using platform::FontPtr;

namespace {
// Holds a pointer rather than the theme itself, so that the test reset can empty it.
std::unique_ptr<OmbrixStyle>& sharedStyle() {
  static std::unique_ptr<OmbrixStyle> style;
  return style;
}

// Takes components of 0 to 255 and gives an opaque colour; 236 becomes about 0.925.
Color bytes(int red, int green, int blue) {
  return Color::rgb(red / 255.0f, green / 255.0f, blue / 255.0f, 1);
}

struct FontEntry {
  int32_t id;
  const char16_t* name;
  float size;
};
constexpr FontEntry kFontTable[] = {
    {1, u"Helvetica-Bold", 16},  {2, u"Helvetica", 14},       {3, u"Helvetica-Bold", 12},
    {4, u"Helvetica-Bold", 14},  {5, u"Helvetica-Bold", 12},  {6, u"ArialMT", 16},
    {7, u"Helvetica-Bold", 14},  {8, u"Helvetica-Bold", 12},  {9, u"Helvetica-Bold", 20},
    {10, u"Helvetica-Bold", 16}, {11, u"Helvetica-Bold", 14}, {12, u"Helvetica-Bold", 12},
    {13, u"Helvetica", 12},      {14, u"Helvetica", 14},      {15, u"Helvetica", 16},
};
}  // namespace

OmbrixStyle& OmbrixStyle::sharedInstance() {
  auto& style = sharedStyle();
  if (!style) style = std::make_unique<OmbrixStyle>();
  return *style;
}

// References taken from sharedInstance() before this call are left dangling.
void OmbrixStyle::resetSharedInstanceForTesting() {
  sharedStyle().reset();
}

OmbrixStyle::OmbrixStyle()
    : viewBackgroundColor_(bytes(236, 223, 255)),
      tableViewBackgroundColor_(bytes(236, 223, 255)),
      tableViewSeparatorColor_(bytes(202, 195, 188)),
      tableViewSectionTextColor_(bytes(221, 216, 211)),
      labelTextColor_(bytes(67, 40, 35)),
      navigationBarTintColor_(bytes(75, 54, 35)),
      imCellBackgroundColor_(bytes(236, 223, 255)),
      // The theme's dark purple, not white: the bubbles are pale colours drawn at 0.4 alpha
      // over the pale background, on which white text cannot be read.
      chatMessageColor_(OmbrixWidget::newColorFromWeb(0x431e51, 1)),
      chatMessageBackgroundColor_(Color::white()),
      systemMessageColor_(Color::greyColor()),
      systemMessageBackgroundColor_(OmbrixWidget::newColorFromWeb(0xe1e1e1, 1)),
      systemHighlightMessageColor_(OmbrixWidget::newColorFromWeb(0x431e51, 1)),
      avatarBorderColor_(OmbrixWidget::newColorFromWeb(0x62cdd0, 1)),
      tableCellFont_(Font::fontWithName(u"Arial", 18)),
      tableViewSectionHeaderFont_(Font::fontWithName(u"Arial", 18)) {
  // Ids of the same font and size share one font object.
  std::map<std::pair<platform::String, float>, FontPtr> made;
  for (const FontEntry& entry : kFontTable) {
    // A new pair gets an empty slot here, which the next line fills; ids 3, 5, 8 and 12 all end on
    // the Helvetica-Bold 12 slot.
    FontPtr& font = made[{entry.name, entry.size}];
    if (!font) font = Font::fontWithName(entry.name, entry.size);
    fonts_.setObject(font, entry.id);
  }
}

FontPtr OmbrixStyle::font(int32_t styleFontId) const {
  return fonts_.objectForKey(styleFontId);
}

}  // namespace ombrix
