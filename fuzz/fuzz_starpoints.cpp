// Feeds arbitrary bytes to the StarPoints offer-page reader. Nothing may crash; a page read
// whole holds offers whose type is one of the three known.
#include <cstdlib>

#include "offerwalls/StarPoints/SPDataSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ombrix::SPOfferPage page =
      ombrix::SPDataSource::parsePage(platform::Data(data, data + size));
  for (const ombrix::SPOffer& offer : page.offers)
    if (offer.type < 0 || offer.type > 2) std::abort();
  return 0;
}
