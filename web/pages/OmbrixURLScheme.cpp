/*
 * Turns the text of the program's own URLs into values that a page controller can act on.
 * textAfterScheme takes the scheme off, splitOmbrixUrl cuts the rest into its parts, and the names
 * found there are looked up in constant tables. A slide action takes two steps: its name gives a
 * page animation code, and that code gives the transition to play. Nothing here keeps state
 * between calls, and names have to match exactly, case included.
 */
#include "web/pages/OmbrixURLScheme.h"

#include <array>
#include <utility>

namespace ombrix {

namespace {

using platform::String;
using platform::StringView;

// The part after the separator, absent when the separator is missing or last.
std::optional<String> partAfter(StringView text, size_t separator) {
  // The npos test has to come first: npos + 1 wraps to 0 and would pass the size test. For "a?"
  // the separator is at 1, 1 + 1 reaches the size of 2, and the part is absent rather than empty.
  if (separator == StringView::npos || separator + 1 >= text.size()) return std::nullopt;
  return String(text.substr(separator + 1));
}

template <class T, size_t N>
std::optional<T> lookUp(const std::array<std::pair<StringView, T>, N>& table, StringView name) {
  for (const auto& [entry, value] : table)
    if (entry == name) return value;
  return std::nullopt;
}

// An action missing from this table, such as "slideno", ends up as kPageAnimationNone in
// pageAnimationForAction.
constexpr std::array<std::pair<StringView, int32_t>, 9> kSlideActions{{
    {u"slidetoright", kPageAnimationToRight},
    {u"slidetoleft", kPageAnimationToLeft},
    {u"slidetobottom", kPageAnimationToBottom},
    {u"slidetotop", kPageAnimationToTop},
    {u"slidenewpage", kPageAnimationNewPage},
    {u"slideback", kPageAnimationBack},
    {u"sliderefresh", kPageAnimationRefresh},
    {u"sliderefreshanimated", kPageAnimationRefreshFade},
    {u"slidenoanimated", kPageAnimationNoneFade},
}};

using platform::KeyboardType;
constexpr std::array<std::pair<StringView, KeyboardType>, 8> kKeyboardTypes{{
    {u"Default", KeyboardType::Default},
    {u"ASCIICapable", KeyboardType::ASCIICapable},
    {u"NumbersAndPunctuation", KeyboardType::NumbersAndPunctuation},
    {u"URL", KeyboardType::URL},
    {u"NumberPad", KeyboardType::NumberPad},
    {u"PhonePad", KeyboardType::PhonePad},
    {u"NamePhonePad", KeyboardType::NamePhonePad},
    {u"EmailAddress", KeyboardType::EmailAddress},
}};

using platform::ReturnKeyType;
constexpr std::array<std::pair<StringView, ReturnKeyType>, 11> kReturnKeyTypes{{
    {u"Default", ReturnKeyType::Default},
    {u"Go", ReturnKeyType::Go},
    {u"Google", ReturnKeyType::Google},
    {u"Join", ReturnKeyType::Join},
    {u"Next", ReturnKeyType::Next},
    {u"Route", ReturnKeyType::Route},
    {u"Search", ReturnKeyType::Search},
    {u"Send", ReturnKeyType::Send},
    {u"Yahoo", ReturnKeyType::Yahoo},
    {u"Done", ReturnKeyType::Done},
    {u"EmergencyCall", ReturnKeyType::EmergencyCall},
}};

using platform::BarButtonSystemItem;
constexpr std::array<std::pair<StringView, BarButtonSystemItem>, 21> kSystemItems{{
    {u"Done", BarButtonSystemItem::Done},
    {u"Cancel", BarButtonSystemItem::Cancel},
    {u"Edit", BarButtonSystemItem::Edit},
    {u"Save", BarButtonSystemItem::Save},
    {u"Add", BarButtonSystemItem::Add},
    {u"FlexibleSpace", BarButtonSystemItem::FlexibleSpace},
    {u"FixedSpace", BarButtonSystemItem::FixedSpace},
    {u"Compose", BarButtonSystemItem::Compose},
    {u"Reply", BarButtonSystemItem::Reply},
    {u"Action", BarButtonSystemItem::Action},
    {u"Organize", BarButtonSystemItem::Organize},
    {u"Bookmarks", BarButtonSystemItem::Bookmarks},
    {u"Search", BarButtonSystemItem::Search},
    {u"Refresh", BarButtonSystemItem::Refresh},
    {u"Stop", BarButtonSystemItem::Stop},
    {u"Camera", BarButtonSystemItem::Camera},
    {u"Trash", BarButtonSystemItem::Trash},
    {u"Play", BarButtonSystemItem::Play},
    {u"Pause", BarButtonSystemItem::Pause},
    {u"Rewind", BarButtonSystemItem::Rewind},
    {u"FastForward", BarButtonSystemItem::FastForward},
}};

}  // namespace

OmbrixUrlAction splitOmbrixUrl(StringView text) {
  OmbrixUrlAction parts;
  // The query is cut off first, so a "~" inside it stays part of relativeUrl: "open~info?a~b"
  // gives the action "open", the jsonVar "info" and the relativeUrl "a~b".
  const size_t query = text.find(u'?');
  parts.relativeUrl = partAfter(text, query);
  // Without a "?" the position is npos, and substr(0, npos) takes the whole text. The same holds
  // for the tilde below.
  const StringView head = text.substr(0, query);
  const size_t tilde = head.find(u'~');
  parts.jsonVar = partAfter(head, tilde);
  parts.action = String(head.substr(0, tilde));
  return parts;
}

String textAfterScheme(StringView absoluteUrl) {
  const size_t separator = absoluteUrl.find(u"://");
  if (separator == StringView::npos || separator + 3 >= absoluteUrl.size())
    return String(absoluteUrl);
  return String(absoluteUrl.substr(separator + 3));
}

int32_t pageAnimationForAction(StringView action) {
  return lookUp(kSlideActions, action).value_or(kPageAnimationNone);
}

std::optional<platform::Transition> pageTransition(int32_t code) {
  platform::Transition transition;
  transition.duration = kPageTransitionDuration;
  transition.timingFunction = platform::kTimingFunctionEaseInEaseOut;
  transition.type = platform::kTransitionPush;
  switch (code) {
    case kPageAnimationRefreshFade:
    case kPageAnimationNoneFade:
      transition.type = platform::kTransitionFade;
      return transition;
    case kPageAnimationToRight:
    case kPageAnimationNewPage:
      transition.subtype = platform::kTransitionFromRight;
      return transition;
    case kPageAnimationToLeft:
    case kPageAnimationBack:
      transition.subtype = platform::kTransitionFromLeft;
      return transition;
    // The vertical codes name the edge the page moves towards, so the subtype is the opposite
    // edge. The horizontal codes above name the edge it comes from.
    case kPageAnimationToBottom:
      transition.subtype = platform::kTransitionFromTop;
      return transition;
    case kPageAnimationToTop:
      transition.subtype = platform::kTransitionFromBottom;
      return transition;
    default:
      return std::nullopt;
  }
}

std::optional<platform::KeyboardType> keyboardTypeNamed(StringView name) {
  return lookUp(kKeyboardTypes, name);
}

std::optional<platform::ReturnKeyType> returnKeyTypeNamed(StringView name) {
  return lookUp(kReturnKeyTypes, name);
}

platform::BarButtonSystemItem systemItemNamed(StringView name) {
  return lookUp(kSystemItems, name).value_or(BarButtonSystemItem::Done);
}

}  // namespace ombrix
