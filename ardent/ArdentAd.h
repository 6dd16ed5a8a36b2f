#pragma once
// One Ardent ad from request to click. It makes sure the landing browser's icons are cached,
// asks the ad server for an ad (a GET whose query carries the publisher, the application, the
// device, the host's demographic answers and the location), parses the JSON answer on a thread
// of its own, fetches the ad's images and tells its owner the outcome exactly once. A click
// sends the interaction history to the ad's click address and hands the answer to the owner.
//
// Addresses taken from an answer must be http or https; the action icon's name must be a plain
// file name. A rich ("markup") answer builds a flex ad, which the ad holds: its container is
// the ad's view.
// Threads: the main thread, except the parse of the answer, which touches nothing of the ad and
// is dropped when the ad is gone before it ends.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ardent/ArdentAdDelegate.h"
#include "ardent/ArdentDelegate.h"
#include "ardent/ArdentFlexAd.h"
#include "ardent/ArdentURLDownload.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"

namespace ombrix {

enum ArdentAdFormat : int32_t { kArdentAdFormatBanner = 0, kArdentAdFormatFullScreen = 1 };

enum ArdentAdMedium : int32_t {
  kArdentMediumTextWithIcon = 0,
  kArdentMediumBannerImage = 1,
  kArdentMediumSearch = 2,
  kArdentMediumVideo = 5,
};

enum class ArdentAdState : int32_t {
  kCreated = 0,
  kLoadingBrowserIcons = 1,
  kIconsPresent = 2,
  kRequestSent = 3,
  kLoadingImages = 4,
  kLoadingFlexAd = 5,
  kReady = 6,
  kFailed = 7,
  kClickSent = 8,
};

// What an ad answer says, read without touching an ad.
struct ArdentAdAnswer {
  std::optional<platform::String> text, action, actionImageName, userString, jsonpUrl,
      suggestionUrl, searchPlaceholder, searchHelpURL, imageAddress, accountingPixelUrl,
      trackingPixelUrl;
  int32_t medium = kArdentMediumTextWithIcon;
  platform::Value markup;  // a dictionary, or absent
  // Why the answer cannot make an ad; empty when it can.
  platform::String failure;

  static ArdentAdAnswer read(const platform::Value& answer);
};

class ArdentAd : private ArdentURLDownloadDelegate, public ArdentFlexAdDelegate {
 public:
  static constexpr const char16_t* kRequestVersion = u"62746893-uMNN-6644ek369hmaot66";
  static const std::vector<platform::String>& browserIconNames();

  explicit ArdentAd(int32_t format);
  ~ArdentAd() override;
  ArdentAd(const ArdentAd&) = delete;
  ArdentAd& operator=(const ArdentAd&) = delete;

  ArdentDelegate* delegate() const { return delegate_; }
  void setDelegate(ArdentDelegate* delegate) { delegate_ = delegate; }
  ArdentAdDelegate* adDelegate() const { return adDelegate_; }
  void setAdDelegate(ArdentAdDelegate* adDelegate) { adDelegate_ = adDelegate; }

  // Only in state 0: fetches the strings file when needed, then the browser icons, then the ad.
  void request();
  void click() { clickWithData(std::nullopt); }
  // A POST of the dictionary as JSON, or a GET without one. Only an ad ready for display and
  // not already waiting for a click answer sends anything.
  void clickWithData(const std::optional<platform::Dictionary>& data);
  // Fetches the impression pixels, on the first call only. They are sent even when the ad goes
  // before they end.
  void loadAccountingPixel();

  ArdentAdState state() const { return state_; }
  bool readyForDisplay() const {
    return state_ == ArdentAdState::kReady || state_ == ArdentAdState::kClickSent;
  }
  int32_t format() const { return format_; }
  int32_t medium() const { return medium_; }
  const std::optional<platform::String>& text() const { return text_; }
  const std::optional<platform::String>& action() const { return action_; }
  const std::optional<platform::String>& userString() const { return userString_; }
  const std::optional<platform::String>& suggestionUrl() const { return suggestionUrl_; }
  const std::optional<platform::String>& searchPlaceholder() const { return searchPlaceholder_; }
  const std::optional<platform::String>& searchHelpURL() const { return searchHelpURL_; }
  const platform::ImagePtr& userImage() const { return userImage_; }
  const platform::ImagePtr& actionImage() const { return actionImage_; }
  bool accountingPixelLoaded() const { return accountingPixelLoaded_; }
  size_t activeDownloadCount() const { return downloads_.size(); }
  // The rich ad built from a "markup" answer, or null.
  ArdentFlexAd* flexAd() const { return flexAd_.get(); }

  platform::Color backgroundColor() const;
  platform::Color textColor() const;
  // 2 (grey) when the host asks for the grey spinner, else 1 (white).
  int32_t spinnerStyle() const;

  platform::Dictionary userDemographicInfo() const;
  // Absent when the host gives no publisher id.
  std::optional<platform::Dictionary> buildParams() const;
  // key=value pairs joined by "&", each side percent-escaped (the URL's delimiters and "+" and
  // "%" too; other text as UTF-8).
  static platform::String queryStringFromDictionary(const platform::Dictionary& dictionary);
  // "<ArdentAd %p: '%@', '%@', %@, %@, %@>"
  platform::String description() const;

  // Parses whose answer has not yet been handed over on the loop that asked for them, over
  // every ad (tests run that loop until none is left).
  static int parsesInFlight();
  // The SDK's end (and a test's): waits for the parses under way; their answers are dropped.
  // Later requests parse on new threads.
  static void endParsing();
  // Runs on the parse thread before each parse (tests hold a parse there).
  static void setParseHookForTesting(std::function<void()> hook);

 private:
  void loadBrowserIcons();
  void browserIconsDidFinishLoading();
  void requestAdFromServer();
  void addDownload(const platform::String& address,
                   const std::optional<platform::String>& identifier,
                   const std::optional<platform::Data>& body);
  std::unique_ptr<ArdentURLDownload> takeDownload(ArdentURLDownload& download);
  void downloadDidSucceed(ArdentURLDownload& download) override;
  void downloadDidFail(ArdentURLDownload& download) override;
  void loadAdWithData(platform::Data data);
  void didFinishParsingAdData(const platform::Value& answer);
  void performClickWithData(const platform::Data& data);
  void requestDidSucceed();
  void requestDidFail();
  void clickDidFailNow();
  void flexAdDidLoad(ArdentFlexAd& flexAd) override;
  void flexAdDidFailLoadWithError(ArdentFlexAd& flexAd, const platform::Error& error) override;

  ArdentDelegate* delegate_ = nullptr;
  ArdentAdDelegate* adDelegate_ = nullptr;
  ArdentAdState state_ = ArdentAdState::kCreated;
  std::vector<std::unique_ptr<ArdentURLDownload>> downloads_;
  int32_t format_;
  int32_t medium_ = kArdentMediumTextWithIcon;
  std::optional<platform::String> text_, action_, actionImageName_, jsonpUrl_, suggestionUrl_,
      searchPlaceholder_, searchHelpURL_, accountingPixelUrl_, trackingPixelUrl_, userString_;
  bool accountingPixelLoaded_ = false;
  platform::ImagePtr userImage_, actionImage_;
  std::unique_ptr<ArdentFlexAd> flexAd_;
  friend struct platform::WeakAccess;
  platform::WeakFactory<ArdentAd> weakFactory_{this};
};

}  // namespace ombrix
