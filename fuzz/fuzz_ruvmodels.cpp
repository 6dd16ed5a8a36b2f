// Feeds arbitrary bytes through the offer SDK's XML reply parser into every cache operation
// of its model cache (with the root element and with each element under it) and into the
// stored score-and-filter form. Nothing may crash; the cache's lists stay well formed.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Utility/UtilXML/RUVParser.h"
#include "platform/foundation/DeviceIdentity.h"

namespace {

using ombrix::RUVModelController;
using platform::Dictionary;

// Hands one dictionary to every cache operation in turn, whichever reply it was meant for, so each
// operation also meets keys and shapes that belong to another. The checks at the end read what
// those calls left in the shared models.
void feed(RUVModelController& models, const Dictionary& info) {
  models.cacheConnectReturnObjectWithInfo(&info);
  models.cacheUserAccountObjectWithInfo(&info);
  models.cacheScoresAndFilterInfo(&info);
  models.cacheRezizaAdWithInfo(&info);
  models.cacheAdNetworkArrayWithInfo(&info);
  models.cacheAdOrderDataObj(&info);
  models.cachePictureInfo(&info);
  models.cacheQuoteInfo(&info);
  models.setHighScoresData(&info);
  models.cacheUserBestScores(&info);
  // Set right before the call below, so that cacheHighScores runs with the flag on whatever
  // earlier calls left in it.
  models.setMoreHighScore(true);
  models.cacheHighScores(&info);
  models.cacheHighScoresdatabychallenge(&info);
  models.cacheHighScoresImage(&info);
  models.cacheAllVGStoreArray(&info);
  models.cachePurchasedVGStoreArray(&info);
  models.cachePendingVGStoreArray(&info);
  models.cacheAllVideoArray(&info);
  models.cacheAppInfoObj(&info);
  models.cacheAvailableOffersInfo(&info);
  models.cacheUserOfferStatusObj(&info);
  models.cacheVGPurchaseReturnObj(&info);

  ombrix::RUVscoresAndFilterInfoReturn scores;
  scores.objectFromPersistance(platform::Value(info));
  (void)scores.objectForPersistance();
  (void)ombrix::RUVConnectReturn::initWithInfo(info).description();
  (void)ombrix::RUVRezizaAd::initWithInfo(info).description();
  (void)ombrix::RUVAdNetwork::initWithInfo(info).description();
  (void)ombrix::RUVSubmitPromotionCodeReturn::initWithInfo(info);

  const auto& order = models.getAdOrderDataObj();
  // lastNetwork indexes adNetworkArray: with three networks 2 is the highest value allowed, and
  // with none it must be negative. The cast keeps the comparison signed; against the unsigned
  // size, -1 would turn into a huge number and abort.
  if (order && order->lastNetwork >= static_cast<int32_t>(models.adNetworkArray().size()))
    std::abort();
  if (const auto& offers = models.getAvailableOfferInfoObj()) {
    // The two class lists split the full one: five offers may be two apps and three others, but
    // none may be missing or counted twice.
    if (offers->OfferReturnAppClass.size() + offers->OfferReturnOfferClass.size() !=
        offers->OfferReturnClass.size())
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The models keep the account and the colour in the user defaults: a scratch sandbox.
  const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                     ("ombrix-fuzz-ruvmodels-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  ::setenv("OMBRIX_HOME", home.c_str(), 1);
  platform::DeviceIdentity device;
  device.uniqueIdentifier = u"fuzz";
  platform::DeviceIdentity::setCurrent(device);
  return 0;
}

// The model cache is a singleton that is not reset here, so an input also meets what earlier
// inputs left in it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data bytes(data, data + size);
  const Dictionary top = ombrix::RUVParser::sharedParserInstance().parseXMLData(&bytes);
  RUVModelController& models = RUVModelController::sharedInstance();
  for (const auto& [name, root] : top) {
    if (!root.isDictionary()) continue;
    feed(models, root.dictionary());
    // Counts the root's entries of any type and, within arrays, the dictionaries. If the first
    // entry is an array of 100 dictionaries, the array takes 1, its first 63 items are fed, and
    // the next entry ends the loop.
    size_t fed = 0;
    for (const auto& [key, element] : root.dictionary()) {
      if (++fed > 64) break;  // bounded per input
      if (element.isDictionary()) feed(models, element.dictionary());
      if (element.isArray())
        for (const platform::Value& item : element.arrayValue())
          if (item.isDictionary() && ++fed <= 64) feed(models, item.dictionary());
    }
  }
  return 0;
}
