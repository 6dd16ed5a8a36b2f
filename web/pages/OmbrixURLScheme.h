#pragma once
// The program's own URL scheme, by which pages drive the client: "ombrix://" + action, an
// optional "~" + jsonVar and an optional "?" + relativeUrl. This file holds the pure parts:
// the splitting, the page transitions of the "slide" actions, and the name tables of the
// actions' arguments. The page controller carries the actions out.
#include <cstdint>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TextInputTraits.h"

namespace ombrix {

inline constexpr const char16_t* kOmbrixScheme = u"ombrix";

// One action URL, cut at its first "?" and then at the first "~" before it. A part whose
// separator is missing or is the last character is absent.
struct OmbrixUrlAction {
  platform::String action;
  std::optional<platform::String> jsonVar;
  std::optional<platform::String> relativeUrl;
};

// text: the URL after "ombrix://".
OmbrixUrlAction splitOmbrixUrl(platform::StringView text);

// What a URL's text looks like to the parser: the absolute URL cut after its first "://"
// when something follows it, else the whole text.
platform::String textAfterScheme(platform::StringView absoluteUrl);

// The transition of the navigation under way (pageAnimation), set by the "slide" actions.
enum PageAnimation : int32_t {
  kPageAnimationNone = 0,         // "slideno", "slide" and every other "slide…": replace top
  kPageAnimationToRight = 1,      // replace top, push from the right
  kPageAnimationToLeft = 2,       // replace top, push from the left
  kPageAnimationToBottom = 3,     // replace top, push from the top
  kPageAnimationToTop = 4,        // replace top, push from the bottom
  kPageAnimationNewPage = 5,      // new entry on top, push from the right
  kPageAnimationBack = 6,         // back one entry, push from the left
  kPageAnimationRefresh = 7,      // replace top in a fresh web view, no transition
  kPageAnimationRefreshFade = 8,  // replace top in a fresh web view, fade
  kPageAnimationNoneFade = 9,     // replace top, fade
};

// The code of an action that begins with "slide".
int32_t pageAnimationForAction(platform::StringView action);
// Whether the code's navigation may take a free web view that still shows the page.
inline bool pageAnimationReusesWebView(int32_t code) {
  return code != kPageAnimationRefresh && code != kPageAnimationRefreshFade;
}
// How long the page transitions take, and their timing.
inline constexpr double kPageTransitionDuration = 0.35;
// The transition a finished navigation of the code adds to the controller's layer; none for
// the codes without one (0 and 7).
std::optional<platform::Transition> pageTransition(int32_t code);

// Names of the input actions' "type" and "returnKeyType", the tab names of "switchtab", and
// the right button's "systemitem". Unknown names give nothing.
std::optional<platform::KeyboardType> keyboardTypeNamed(platform::StringView name);
std::optional<platform::ReturnKeyType> returnKeyTypeNamed(platform::StringView name);
// Unknown names give Done.
platform::BarButtonSystemItem systemItemNamed(platform::StringView name);

}  // namespace ombrix
