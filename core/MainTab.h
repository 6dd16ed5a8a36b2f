#pragma once
// The tabs of the main tab bar: their positions and the names pages give them.
#include <cstdint>
#include <optional>

#include "platform/foundation/String.h"

namespace ombrix {

// Tab positions, left to right.
enum MainTab : int32_t {
  kTabGames = 0,
  kTabHome = 1,
  kTabMessenger = 2,
  kTabCircle = 3,
  kTabMore = 4,
};
inline constexpr int32_t kTabCount = 5;

// The tab a page names: "games", "home", "im", "circle", "more" (also "invite"); nothing for
// any other name.
std::optional<int32_t> tabIndexNamed(platform::StringView name);
// The name of the tab at a position ("more" for the last); empty for a position outside the bar.
platform::String tabNameOf(int32_t tab);

}  // namespace ombrix
