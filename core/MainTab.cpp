#include "core/MainTab.h"

#include <array>
#include <utility>

namespace ombrix {

namespace {

// The first name of each tab is its own; "invite" is a second name of the more tab.
constexpr std::array<std::pair<std::u16string_view, int32_t>, 6> kTabNames{{
    {u"games", kTabGames},
    {u"home", kTabHome},
    {u"im", kTabMessenger},
    {u"circle", kTabCircle},
    {u"more", kTabMore},
    {u"invite", kTabMore},
}};

}  // namespace

std::optional<int32_t> tabIndexNamed(platform::StringView name) {
  for (const auto& [tabName, tab] : kTabNames)
    if (name == tabName) return tab;
  return std::nullopt;
}

platform::String tabNameOf(int32_t tab) {
  for (const auto& [tabName, index] : kTabNames)
    if (index == tab) return platform::String(tabName);
  return {};
}

}  // namespace ombrix
