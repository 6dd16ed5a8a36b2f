// Feeds arbitrary bytes to the banner mediation's readers of network answers: the direct
// Kestrel route's answer and the Plexa ad server's body (with the first byte choosing the
// status). Nothing may crash; an accepted answer is reported exactly once.
#include <cstdlib>

#include "Ads/ITDKestrelAdvertisement.h"
#include "Ads/PlexaInterface.h"
#include "platform/foundation/RunLoop.h"

namespace {

class CountingHost : public ombrix::RUVAdAdapterHost {
 public:
  std::shared_ptr<ombrix::RUVAdNetwork> getCurrentAdNetwork() const override { return nullptr; }
  platform::Dictionary rezizaParameters() const override { return {}; }
  void loadNextAdInLine() override { ++answers; }
  void ardentAdReady(std::shared_ptr<platform::View>) override { ++answers; }
  void kestrelProviderAdReady(std::shared_ptr<platform::View>) override { ++answers; }
  void rezizaAdReady(std::shared_ptr<ombrix::RUVRezizaAd>) override { ++answers; }
  void plexaAdReady(std::optional<platform::String>) override { ++answers; }
  void calyxAdReady(std::shared_ptr<platform::View>) override { ++answers; }
  void zorvoAdReady(std::shared_ptr<platform::View>) override { ++answers; }
  void customAdReady(std::shared_ptr<platform::View>) override { ++answers; }
  void kestrelAdReady(const platform::String& banner, const platform::String& click,
                      platform::Size) override {
    if (banner.empty() || click.empty()) std::abort();
    ++answers;
  }
  int answers = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The adapters read their answers on the main thread, as in the client.
  static const bool onMain = [] {
    platform::RunLoop::setMainThisThread();
    return true;
  }();
  (void)onMain;
  if (size == 0) return 0;
  const platform::Data body(data + 1, data + size);
  auto host = std::make_shared<CountingHost>();
  const auto fetcher = ombrix::VDGWebServiceFetcher::create();
  fetcher->setFinishedForTesting(data[0] < 128 ? 200 : data[0], body);

  ombrix::KestrelInterface& kestrel = ombrix::KestrelInterface::sharedInstance();
  kestrel.reset();
  kestrel.setAdController(host);
  kestrel.processResponse(*fetcher);
  kestrel.setAdController(nullptr);

  ombrix::PlexaInterface::sharedInstance().processResponse(*fetcher, *host);
  ombrix::PlexaInterface::sharedInstance()._parseAdResponse(body);
  if (host->answers != 2) std::abort();
  return 0;
}
