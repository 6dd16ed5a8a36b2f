#pragma once
// What an ad tells its owner (the banner controller or the full-screen ad): its loading outcome,
// exactly once per request, and the outcome of each click. Calls come on the main thread; the
// owner may destroy the ad from inside any of them.
#include "platform/foundation/Value.h"
#include "platform/gfx/Geometry.h"

namespace ombrix {

class ArdentAd;

class ArdentAdDelegate {
 public:
  virtual ~ArdentAdDelegate() = default;
  virtual platform::Size adSize() = 0;
  virtual void adDidFailToLoad(ArdentAd& ad) = 0;
  virtual void adDidLoad(ArdentAd& ad) = 0;
  // The click answer's dictionary, absent when it did not parse.
  virtual void clickDidSucceed(ArdentAd& ad, const platform::Value& response) = 0;
  virtual void clickDidFail(ArdentAd& ad) = 0;
  virtual void displaySearchWithAd(ArdentAd& /*ad*/, const platform::String& /*placeholderText*/,
                                   const platform::String& /*webpageURL*/) {}
};

}  // namespace ombrix
