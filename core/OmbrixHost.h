#pragma once
// The game-server host, as the application delegate holds it. The delegate installs a
// reader when it starts; until then the built-in host is used.
#include <functional>

#include "platform/foundation/String.h"

namespace ombrix {

inline constexpr char16_t kDefaultOmbrixHost[] = u"game.ombrix.net";

platform::String ombrixHost();
void setOmbrixHostReader(std::function<platform::String()> reader);  // empty: the default

}  // namespace ombrix
