/*
 * Lets a test compare a whole sequence of SDK calls with a list of strings. RecordingMediation and
 * RecordingScreens act as factories: what they create writes into the factory's own log by
 * reference, so creation and later calls appear in one list in the order they happened. The
 * factory must therefore outlive the objects it hands out. Mediation, beacon and screens keep
 * separate logs, so the order between those three is not recorded.
 */
#pragma once
// Recording stand-ins for what the offer SDK's core reaches: the ad mediation, the beacon and
// the screens. Each notes the calls it gets, in order, as text.
#include <string>
#include <vector>

#include "VazavuDeruded/Controller/RUVAdMediation.h"
#include "VazavuDeruded/Controller/RUVBeaconService.h"
#include "VazavuDeruded/Controller/RUVScreenServices.h"
#include "platform/foundation/String.h"

namespace offersdktest {

using CallLog = std::vector<std::string>;

// Borrows the log of the mediation that made it. Several controllers may share that log, and the
// entries do not say which one wrote them.
class RecordingBannerController : public ombrix::RUVBannerController {
 public:
  explicit RecordingBannerController(CallLog& log) : log_(log) {}
  void setCurrentEventID(int32_t e) override { log_.push_back("event " + std::to_string(e)); }
  void setCurrentAdProviderIndex(int32_t i) override {
    log_.push_back("provider " + std::to_string(i));
  }
  void preLoadAd(int32_t e) override { log_.push_back("preLoadAd " + std::to_string(e)); }

 private:
  CallLog& log_;
};

class RecordingFullPageAds : public ombrix::RUVFullPageAds {
 public:
  explicit RecordingFullPageAds(CallLog& log) : log_(log) {}
  void initFullScreenAdNetworks() override { log_.push_back("initFullScreenAdNetworks"); }
  void showFullScreenAd() override { log_.push_back("showFullScreenAd"); }
  // The angle is cut to a whole number, so 90.5 is logged as "orientation 90".
  void setFullPagenNetworkOrientation(float a) override {
    log_.push_back("orientation " + std::to_string(int(a)));
  }

 private:
  CallLog& log_;
};

class RecordingMediation : public ombrix::RUVAdMediation {
 public:
  // Logged before the base class runs, so anything the real reset causes on a recording controller
  // comes after the "reset" entry.
  void resetAdController(int32_t e) override {
    log.push_back("reset " + std::to_string(e));
    RUVAdMediation::resetAdController(e);
  }
  std::shared_ptr<ombrix::RUVFullPageAds> makeFullPageAdsController() override {
    log.push_back("makeFullPage");
    return std::make_shared<RecordingFullPageAds>(log);
  }
  CallLog log;

 protected:
  std::shared_ptr<ombrix::RUVBannerController> newAdController() override {
    return std::make_shared<RecordingBannerController>(log);
  }
};

class RecordingBeacon : public ombrix::RUVBeaconService {
 public:
  // The attempt is logged whatever the result; a code of 31 characters still gives a "start" entry
  // but returns false.
  bool initAndStartBeaconWithApplicationCode(const platform::String& code) override {
    log.push_back("start " + platform::toUtf8(code));
    return code.size() == 32;  // the beacon raises for any other length
  }
  // A timed sub-beacon named "level" is logged as "sub level timed", an untimed one as "sub
  // level".
  void startSubBeaconWithName(const platform::String& name, bool timed) override {
    log.push_back("sub " + platform::toUtf8(name) + (timed ? " timed" : ""));
  }
  void endSubBeaconWithName(const platform::String& name) override {
    log.push_back("endSub " + platform::toUtf8(name));
  }
  void endBeacon() override { log.push_back("end"); }
  CallLog log;
};

class RecordingOfferWall : public ombrix::RUVOfferWallScreen {
 public:
  RecordingOfferWall(const platform::Rect& frame, CallLog& log)
      : RUVOfferWallScreen(frame), log_(log) {}
  void myLoadView() override { log_.push_back("wall myLoadView"); }
  void setAnimationMode(int32_t t) override {
    log_.push_back("wall setAnimationMode " + std::to_string(t));
  }
  // The transition moves the view to where it comes in from: the animation has started.
  void setFrame(const platform::Rect& frame) override {
    // The base call really moves the view, so code that reads the frame afterwards sees the new
    // place. The log keeps just y, cut to a whole number.
    RUVOfferWallScreen::setFrame(frame);
    log_.push_back("wall frame y " + std::to_string(int(frame.origin.y)));
  }

 private:
  CallLog& log_;
};

// Frame changes are not logged here, unlike on the offer wall.
class RecordingStore : public ombrix::RUVStoreScreen {
 public:
  RecordingStore(const platform::Rect& frame, CallLog& log) : RUVStoreScreen(frame), log_(log) {}
  void setTabIndex(int32_t t) override { log_.push_back("store tab " + std::to_string(t)); }
  void setScrollToRow(int32_t r) override { log_.push_back("store row " + std::to_string(r)); }
  void myLoadView() override { log_.push_back("store myLoadView"); }

 private:
  CallLog& log_;
};

class RecordingScreens : public ombrix::RUVScreenServices {
 public:
  // The user id is logged but the frame is not; the frame goes to the new screen, whose later
  // calls follow this entry in the same log.
  std::shared_ptr<ombrix::RUVOfferWallScreen> initWithPublisherUserId(
      const platform::String& user, const platform::Rect& frame) override {
    log.push_back("wall " + platform::toUtf8(user));
    return std::make_shared<RecordingOfferWall>(frame, log);
  }
  std::shared_ptr<ombrix::RUVStoreScreen> makeVirtualGoods(const platform::Rect& frame) override {
    log.push_back("store");
    return std::make_shared<RecordingStore>(frame, log);
  }
  CallLog log;
};

}  // namespace offersdktest
