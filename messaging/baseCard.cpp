/*
 * Supplies the fallback name and refuses texts to offline cards, with the tip built from the
 * overridable name.
 */
#include "messaging/baseCard.h"

#include "core/LocalizedStrings.h"
#include "platform/foundation/Format.h"

namespace ombrix {

platform::String baseCard::getname() const {
  return PLS(u"None");
}

std::optional<platform::String> baseCard::sendRefusal() const {
  if (state() != kPresenceOffline) return std::nullopt;
  return platform::format(PLS(u"userOfflineTip"), getname());
}

}  // namespace ombrix
