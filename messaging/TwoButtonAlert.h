#pragma once
// The messenger's yes/no question in the kit's box: a text, an icon, the button that lets it
// go and the one that acts (index 1), a tag the delegate may read, and the colour that dims
// what lies behind it. The messenger's own questions and the chat window's are this one box.
//
// Main thread.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/gfx/Color.h"
#include "platform/ui/View.h"
#include "uikit/PSimpleAlertView.h"

namespace ombrix {

struct TwoButtonAlert {
  platform::String text;
  int32_t icon = kAlertIconWarning;
  platform::String cancel, confirm;
  int32_t tag = 0;
  // Behind the box; none keeps the kit's own.
  std::optional<platform::Color> dim = std::nullopt;

  // The answering button's index.
  static constexpr int32_t kConfirmIndex = 1;
};

// Builds the box, hands its answer to the delegate (may be null: set it later) and shows it
// in the host.
std::shared_ptr<PSimpleAlertView> showTwoButtonAlert(const TwoButtonAlert& alert,
                                                     PSimpleAlertViewDelegate* delegate,
                                                     platform::View* host);

}  // namespace ombrix
