#include "messaging/baseCard.h"

#include "core/LocalizedStrings.h"

namespace ombrix {

platform::String baseCard::getname() const {
  return PLS(u"None");
}

}  // namespace ombrix
