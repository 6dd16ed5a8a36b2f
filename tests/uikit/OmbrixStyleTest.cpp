// The theme's values and its font table.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "tests/uikit/WidgetTestSupport.h"

namespace {

using ombrix::OmbrixStyle;
using ombrix::OmbrixWidget;
using platform::Color;
using platform::String;

using OmbrixStyleTest = uikittest::WidgetTest;

// Each row names one theme colour and its expected value. A negative rgb means the colour is
// compared with the row's grey member instead of a web value, so rows with a web value leave that
// member empty.
TEST_F(OmbrixStyleTest, ColoursAndFonts) {
  const OmbrixStyle& style = OmbrixStyle::sharedInstance();
  struct Case {
    const char* name;
    Color got;
    int32_t rgb;  // -1: a grey colour
    Color grey;
  };
  const Case cases[] = {
      {"viewBackground", style.viewBackgroundColor(), 0xecdfff, {}},
      {"tableViewBackground", style.tableViewBackgroundColor(), 0xecdfff, {}},
      {"tableViewSeparator", style.tableViewSeparatorColor(), 0xcac3bc, {}},
      {"tableViewSectionText", style.tableViewSectionTextColor(), 0xddd8d3, {}},
      {"labelText", style.labelTextColor(), 0x432823, {}},
      {"navigationBarTint", style.navigationBarTintColor(), 0x4b3623, {}},
      {"imCellBackground", style.imCellBackgroundColor(), 0xecdfff, {}},
      {"systemMessageBackground", style.systemMessageBackgroundColor(), 0xe1e1e1, {}},
      {"systemHighlightMessage", style.systemHighlightMessageColor(), 0x431e51, {}},
      {"avatarBorder", style.avatarBorderColor(), 0x62cdd0, {}},
      {"chatMessage", style.chatMessageColor(), 0x431e51, {}},
      {"chatMessageBackground", style.chatMessageBackgroundColor(), -1, Color::white()},
      {"systemMessage", style.systemMessageColor(), -1, Color::greyColor()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rgb < 0) {
      EXPECT_EQ(c.got, c.grey);
    } else {
      // The expected value goes through colorFromWeb with alpha 1, so the components can be
      // compared exactly, without a tolerance.
      EXPECT_EQ(c.got, OmbrixWidget::colorFromWeb(c.rgb, 1));
    }
    EXPECT_EQ(c.got.alpha(), 1);
  }
  for (const auto& font : {style.tableCellFont(), style.tableViewSectionHeaderFont()}) {
    ASSERT_TRUE(font);
    // These two fonts report the name Arial, while id 6 in the font table reports ArialMT; the
    // comparison is on the exact name, so the two must not be swapped.
    EXPECT_EQ(font->fontName(), u"Arial");
    EXPECT_EQ(font->pointSize(), 18);
  }
}

// Ids 1 to 15 each give a font. Several ids repeat a name and size, and those must return the very
// same object, so the later checks compare the pointers and not the fonts' properties.
TEST_F(OmbrixStyleTest, FontTable) {
  const OmbrixStyle& style = OmbrixStyle::sharedInstance();
  struct Case {
    int32_t id;
    const char16_t* name;
    float size;
  };
  const Case cases[] = {
      {1, u"Helvetica-Bold", 16},  {2, u"Helvetica", 14},       {3, u"Helvetica-Bold", 12},
      {4, u"Helvetica-Bold", 14},  {5, u"Helvetica-Bold", 12},  {6, u"ArialMT", 16},
      {7, u"Helvetica-Bold", 14},  {8, u"Helvetica-Bold", 12},  {9, u"Helvetica-Bold", 20},
      {10, u"Helvetica-Bold", 16}, {11, u"Helvetica-Bold", 14}, {12, u"Helvetica-Bold", 12},
      {13, u"Helvetica", 12},      {14, u"Helvetica", 14},      {15, u"Helvetica", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto font = style.font(c.id);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->fontName(), String(c.name));
    EXPECT_EQ(font->pointSize(), c.size);
  }
  // The ids just outside each end of the table, 0 and 16, and a negative one give null, so a
  // caller with an id from elsewhere has to check the result.
  for (int32_t id : {0, 16, -1}) EXPECT_EQ(style.font(id), nullptr) << id;
  // Ids of the same font and size share one font object.
  for (int32_t id : {5, 8, 12}) EXPECT_EQ(style.font(id), style.font(3)) << id;
  EXPECT_EQ(style.font(4), style.font(7));
  EXPECT_EQ(style.font(4), style.font(11));
  EXPECT_EQ(style.font(1), style.font(10));
  EXPECT_EQ(style.font(2), style.font(14));
  EXPECT_NE(style.font(3), style.font(13));  // same size, another face
}

// A change made through one reference is seen by everyone who asks for the theme, because there is
// a single instance.
TEST_F(OmbrixStyleTest, OneThemePerProcess) {
  OmbrixStyle& first = OmbrixStyle::sharedInstance();
  EXPECT_EQ(&OmbrixStyle::sharedInstance(), &first);
  first.setLabelTextColor(Color::red());
  EXPECT_EQ(OmbrixStyle::sharedInstance().labelTextColor(), Color::red());
  // The reset brings back the default label colour and keeps the red from reaching later tests.
  // The theme is fetched again afterwards, and the reference taken before the reset is not used
  // any more.
  OmbrixStyle::resetSharedInstanceForTesting();
  EXPECT_EQ(OmbrixStyle::sharedInstance().labelTextColor(),
            OmbrixWidget::colorFromWeb(0x432823, 1));
}

}  // namespace
