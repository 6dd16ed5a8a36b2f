// Feeds arbitrary bytes to the banner networks' answer readers: as the house-ad reply (reply →
// model → Base64 image → banner), as Zorvo's XML answer (→ its ad model) and as Zorvo's banner
// image. Nothing may crash; an answer reaches the controller exactly once.
#include <cstdlib>
#include <memory>

#include "Ads/ITDRezizaAdvertisement.h"
#include "Ads/RezizaAdInterface.h"
#include "Ads/ZorvoAds.h"
#include "VazavuDeruded/Utility/UtilXML/RUVParser.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/TextMeasurer.h"

namespace {

struct FuzzHost : ombrix::RUVAdAdapterHost {
  std::shared_ptr<ombrix::RUVAdNetwork> getCurrentAdNetwork() const override { return nullptr; }
  platform::Dictionary rezizaParameters() const override { return {}; }
  void loadNextAdInLine() override { ++answers; }
  void ardentAdReady(std::shared_ptr<platform::View>) override {}
  void kestrelProviderAdReady(std::shared_ptr<platform::View>) override {}
  void rezizaAdReady(std::shared_ptr<ombrix::RUVRezizaAd> received) override {
    ++answers;
    ad = std::move(received);
  }
  void plexaAdReady(std::optional<platform::String>) override {}
  void calyxAdReady(std::shared_ptr<platform::View>) override {}
  void zorvoAdReady(std::shared_ptr<platform::View>) override {}
  void customAdReady(std::shared_ptr<platform::View>) override {}
  void kestrelAdReady(const platform::String&, const platform::String&, platform::Size) override {}

  int answers = 0;
  std::shared_ptr<ombrix::RUVRezizaAd> ad;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::RunLoop::setMainThisThread();
  platform::TextMeasurer::setShared(std::make_shared<platform::FixedTextMeasurer>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data body(data, data + size);

  auto fetcher = ombrix::VDGWebServiceFetcher::create();
  fetcher->setFinishedForTesting(200, body);
  auto host = std::make_shared<FuzzHost>();
  ombrix::RezizaAdInterface::sharedInstance().rezizaRequestDidReceiveData(*fetcher, host);
  if (host->answers != 1) std::abort();
  if (host->ad) {
    auto banner = ombrix::ITDRezizaAdvertisement::makeLoaded(host->ad);
    if (!banner || banner->subviews().empty()) std::abort();
  }

  const ombrix::RUVReplyDictionary tree =
      ombrix::RUVParser::sharedParserInstance().parseXMLData(&body);
  const platform::Value& response = tree.get(platform::Value(u"response"));
  if (response.isDictionary()) (void)ombrix::ZorvoAdsModel::initWithInfo(response.dictionary());
  auto zorvo = ombrix::ZorvoAdsFetcher::create();
  if (zorvo->parseZorvoActualAdResponse(body) == body.empty()) std::abort();
  // Layouts and completions posted for the next turn run now, so nothing outlives the input.
  while (platform::RunLoop::main().runFor(0)) {
  }
  return 0;
}
