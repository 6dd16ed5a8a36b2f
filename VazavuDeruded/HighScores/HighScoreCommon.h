#pragma once
// What the high-score screens share: the names they post to the host, the retry alert, and
// the texts of a row as they reach the detail screen (absent where the device had nil).
// Threads: main thread.
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/ui/AlertView.h"

namespace ombrix {

inline constexpr const char16_t* kRUVShowBoxNotification = u"RUV_SHOW_BOX_NOTIFICATION";
inline constexpr const char16_t* kRUVMainMenuEventNotification =
    u"RUV_MAIN_MENU_EVENT_NOTIFICATION";
inline constexpr const char16_t* kRUVPlayGameAgainEventNotification =
    u"RUV_PLAY_GAME_AGAIN_EVENT_NOTIFICATION";
inline constexpr const char16_t* kRUVSuccessNotification = u"RUV_SUCCESS";
inline constexpr const char16_t* kHighScoreRetryMessage =
    u"Service is unreachable.\nDo you want to try again?";

using HighScoreText = std::optional<platform::String>;

// "%@" of a text: "(null)" for an absent one, as the device printed nil.
inline platform::String highScoreFormat(const HighScoreText& text) {
  return text ? *text : platform::String(u"(null)");
}

// Shows an alert and returns it; the screen keeps it (and clears itself as its delegate
// when it goes), so the alert lives also where no window holds it.
inline std::shared_ptr<platform::AlertView> showHighScoreAlert(
    const platform::String& title, const platform::String& message,
    platform::AlertViewDelegate* delegate, const platform::String& cancel,
    std::vector<platform::String> others = {}) {
  auto alert =
      std::make_shared<platform::AlertView>(title, message, delegate, cancel, std::move(others));
  alert->show();
  return alert;
}

}  // namespace ombrix
