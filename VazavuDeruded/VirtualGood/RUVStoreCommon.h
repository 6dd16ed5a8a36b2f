#pragma once
// What the store's screens share: the user's currency name and the user's offer wall opened
// from them to earn more. Threads: main thread.
#include <memory>

#include "platform/foundation/String.h"

namespace ombrix {

class GetOffersView;

// The cached account's currency name ("" without an account).
platform::String ruvStoreCurrencyName();
// The wall of the user's currency, laid out and sliding in from the right (it slides out to
// the left); `internallyOpened`: closing it does not signal the host.
std::shared_ptr<GetOffersView> ruvStoreOfferWall(bool internallyOpened);

}  // namespace ombrix
