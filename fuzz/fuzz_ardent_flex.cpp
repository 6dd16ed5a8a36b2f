// Builds a rich Ardent ad from arbitrary JSON (its asset table taken out, so nothing is
// fetched), starts its animations and gathers its interaction history; and reads the bytes as
// a canvas command's query. Nothing may crash, and the build always reports exactly once.
#include <cstdlib>

#include "ardent/ArdentFlexAd.h"
#include "ardent/ArdentLandingScreens.h"
#include "ardent/JSON/MJSONDeserializer.h"
#include "platform/foundation/RunLoop.h"

namespace {

struct Outcome : ombrix::ArdentFlexAdDelegate {
  void flexAdDidLoad(ombrix::ArdentFlexAd& /*flexAd*/) override { ++reports; }
  void flexAdDidFailLoadWithError(ombrix::ArdentFlexAd& /*flexAd*/,
                                  const platform::Error& /*error*/) override {
    ++reports;
  }
  int reports = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    platform::RunLoop::setMainThisThread();
    return true;
  }();
  (void)ready;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ombrix::ArdentCanvasWebView::dictionaryWithQueryString(platform::fromUtf8(text));

  const platform::Data bytes(data, data + size);
  platform::Error error;
  platform::Value markup = ombrix::MJSONDeserializer().deserialize(bytes, &error);
  if (!markup.isDictionary()) return 0;
  platform::Dictionary dictionary = markup.dictionary();
  dictionary.remove(platform::Value(u"$"));
  Outcome outcome;
  ombrix::ArdentFlexAd ad(dictionary, &outcome, nullptr, {0, 0, 320, 48});
  ad.start();
  if (outcome.reports != 1) std::abort();
  auto container = ad.containerView();
  ombrix::ArdentFlexAdContainerView::recursivelySendViewDidAppearToView(*container);
  platform::Dictionary gathered;
  ombrix::ArdentFlexAdContainerView::recursivelyGatherUserInteractionHistoryFromView(*container,
                                                                                     gathered);
  return 0;
}
