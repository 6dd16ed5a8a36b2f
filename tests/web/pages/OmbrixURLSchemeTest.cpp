// Splitting action URLs and the name tables of their arguments.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/MainTab.h"
#include "web/pages/OmbrixURLScheme.h"

namespace {

using ombrix::OmbrixUrlAction;
using platform::String;

// The first "?" cuts off the relative address, and the first "~" before it cuts the action from
// the variable. So "savetoalbum~p7?pic.png" gives "savetoalbum", "p7" and "pic.png", while any
// further "?" or "~" stays inside its part.
TEST(OmbrixURLSchemeTest, SplitsActionJsonVarAndRelativeUrl) {
  struct Case {
    const char16_t* text;
    const char16_t* action;
    std::optional<String> jsonVar;
    std::optional<String> relativeUrl;
  };
  // An empty variable or address counts as absent, as in "showalert~?x", where nothing stands
  // between the separators. The action is different: it is always present and may be an empty
  // string, as for "~v".
  const Case cases[] = {
      {u"slideback", u"slideback", std::nullopt, std::nullopt},
      {u"slidenewpage?next.html?a=1&b=2", u"slidenewpage", std::nullopt, u"next.html?a=1&b=2"},
      {u"startchat~42", u"startchat", u"42", std::nullopt},
      {u"savetoalbum~p7?pic.png", u"savetoalbum", u"p7", u"pic.png"},
      // a "~" after the "?" belongs to the address
      {u"slideno?a~b.html", u"slideno", std::nullopt, u"a~b.html"},
      // a separator that is the last character leaves its part absent
      {u"slidenewpage?", u"slidenewpage", std::nullopt, std::nullopt},
      {u"showalert~", u"showalert", std::nullopt, std::nullopt},
      {u"showalert~?x", u"showalert", std::nullopt, u"x"},
      {u"cachepath~cb~x?r", u"cachepath", u"cb~x", u"r"},
      {u"", u"", std::nullopt, std::nullopt},
      {u"~v", u"", u"v", std::nullopt},
  };
  for (const Case& c : cases) {
    const OmbrixUrlAction parts = ombrix::splitOmbrixUrl(c.text);
    SCOPED_TRACE(platform::toUtf8(c.text));
    EXPECT_EQ(parts.action, c.action);
    EXPECT_EQ(parts.jsonVar, c.jsonVar);
    EXPECT_EQ(parts.relativeUrl, c.relativeUrl);
  }
}

TEST(OmbrixURLSchemeTest, TextAfterTheSchemeSeparator) {
  EXPECT_EQ(ombrix::textAfterScheme(u"ombrix://slideback"), u"slideback");
  EXPECT_EQ(ombrix::textAfterScheme(u"ombrix://a?x=http://b"), u"a?x=http://b");
  // With nothing after the separator the whole text comes back unchanged, just as it does for a
  // text without "://". Only the first separator counts, so the one inside the address above
  // survives.
  EXPECT_EQ(ombrix::textAfterScheme(u"ombrix://"), u"ombrix://");
  EXPECT_EQ(ombrix::textAfterScheme(u"about:blank"), u"about:blank");
}

TEST(OmbrixURLSchemeTest, SlideActionsAndTheirTransitions) {
  using namespace ombrix;
  struct Case {
    const char16_t* action;
    int32_t code;
    const char16_t* type;  // nullptr: no transition
    const char16_t* subtype;
    // The default lets the rows leave this out; only the two refresh rows set it to false.
    bool reusesWebView = true;  // false: the refreshes load into a fresh view
  };
  // Three names share the code for no animation. The reverse does not hold for transitions:
  // "slidetoright" and "slidenewpage" move alike, as do "slidetoleft" and "slideback", yet each
  // keeps its own code. Vertical moves name the side they come from, so "slidetobottom" is
  // "fromTop".
  const Case cases[] = {
      {u"slideno", kPageAnimationNone, nullptr, nullptr},
      {u"slide", kPageAnimationNone, nullptr, nullptr},
      {u"slidesideways", kPageAnimationNone, nullptr, nullptr},
      {u"slidetoright", kPageAnimationToRight, platform::kTransitionPush, u"fromRight"},
      {u"slidetoleft", kPageAnimationToLeft, platform::kTransitionPush, u"fromLeft"},
      {u"slidetobottom", kPageAnimationToBottom, platform::kTransitionPush, u"fromTop"},
      {u"slidetotop", kPageAnimationToTop, platform::kTransitionPush, u"fromBottom"},
      {u"slidenewpage", kPageAnimationNewPage, platform::kTransitionPush, u"fromRight"},
      {u"slideback", kPageAnimationBack, platform::kTransitionPush, u"fromLeft"},
      {u"sliderefresh", kPageAnimationRefresh, nullptr, nullptr, false},
      {u"sliderefreshanimated", kPageAnimationRefreshFade, platform::kTransitionFade, u"", false},
      {u"slidenoanimated", kPageAnimationNoneFade, platform::kTransitionFade, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.action));
    const int32_t code = pageAnimationForAction(c.action);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(pageAnimationReusesWebView(code), c.reusesWebView);
    const auto transition = pageTransition(code);
    // Must stop the test on a mismatch, because the lines below dereference the transition. Rows
    // without one skip those checks; the fades do have one, with an empty subtype.
    ASSERT_EQ(transition.has_value(), c.type != nullptr);
    if (!transition) continue;
    EXPECT_EQ(transition->type, c.type);
    EXPECT_EQ(transition->subtype, c.subtype);
    EXPECT_DOUBLE_EQ(transition->duration, 0.35);
    EXPECT_EQ(transition->timingFunction, platform::kTimingFunctionEaseInEaseOut);
  }
}

TEST(OmbrixURLSchemeTest, ArgumentNameTables) {
  using platform::BarButtonSystemItem;
  using platform::KeyboardType;
  using platform::ReturnKeyType;
  EXPECT_EQ(ombrix::keyboardTypeNamed(u"EmailAddress"), KeyboardType::EmailAddress);
  EXPECT_EQ(ombrix::keyboardTypeNamed(u"NumberPad"), KeyboardType::NumberPad);
  // Names are matched with their case, so "numberpad" is not "NumberPad". Unknown names give no
  // value here and for return keys and tabs.
  EXPECT_EQ(ombrix::keyboardTypeNamed(u"numberpad"), std::nullopt);
  EXPECT_EQ(ombrix::returnKeyTypeNamed(u"EmergencyCall"), ReturnKeyType::EmergencyCall);
  EXPECT_EQ(ombrix::returnKeyTypeNamed(u"Go"), ReturnKeyType::Go);
  EXPECT_EQ(ombrix::returnKeyTypeNamed(u"Return"), std::nullopt);
  EXPECT_EQ(ombrix::tabIndexNamed(u"games"), 0);
  EXPECT_EQ(ombrix::tabIndexNamed(u"home"), 1);
  EXPECT_EQ(ombrix::tabIndexNamed(u"im"), 2);
  EXPECT_EQ(ombrix::tabIndexNamed(u"circle"), 3);
  // Two names lead to tab 4, but the way back gives only "more", so "invite" does not survive a
  // round trip.
  EXPECT_EQ(ombrix::tabIndexNamed(u"invite"), 4);
  EXPECT_EQ(ombrix::tabIndexNamed(u"more"), 4);
  EXPECT_EQ(ombrix::tabIndexNamed(u"chat"), std::nullopt);
  EXPECT_EQ(ombrix::tabNameOf(ombrix::kTabMore), u"more");
  EXPECT_EQ(ombrix::tabNameOf(ombrix::kTabMessenger), u"im");
  // The count is one past the last tab and has no name; the result is an empty string, not an
  // error.
  EXPECT_EQ(ombrix::tabNameOf(ombrix::kTabCount), u"");
  EXPECT_EQ(ombrix::systemItemNamed(u"Cancel"), BarButtonSystemItem::Cancel);
  EXPECT_EQ(ombrix::systemItemNamed(u"FastForward"), BarButtonSystemItem::FastForward);
  EXPECT_EQ(ombrix::systemItemNamed(u"Trash"), BarButtonSystemItem::Trash);
  // Unlike the other tables, this one falls back to Done for an unknown name, so a caller cannot
  // tell a misspelt name from a real "Done".
  EXPECT_EQ(ombrix::systemItemNamed(u"Nothing"), BarButtonSystemItem::Done);
}

}  // namespace
