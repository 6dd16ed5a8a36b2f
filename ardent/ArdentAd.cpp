/*
 * Takes one ad from request to click as a state machine on the main thread, where state_ tells
 * each finished download which step it belongs to. The browser icons come first, then the ad
 * server's answer, which a worker thread parses and posts back. ArdentAdAnswer::read checks it,
 * and it leads either to a rich ad in flexAd_ or to image downloads. adDelegate_ hears whether the
 * ad loaded or failed. Only a ready ad can be clicked, and a click's outcome makes it ready again.
 * delegate_ supplies request parameters, the endpoint and colours.
 */
#include "ardent/ArdentAd.h"

#include <map>

#include "ardent/ArdentAppData.h"
#include "ardent/ArdentImageCache.h"
#include "ardent/ArdentLocalizer.h"
#include "ardent/ArdentLocationManager.h"
#include "ardent/ArdentSettings.h"
#include "ardent/JSON/MJSONDeserializer.h"
#include "ardent/JSON/MJSONSerializer.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/LocalTime.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/ThreadGroup.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

namespace {

// Atomic because the last holder of a count may let go on a parsing thread or on the loop's
// thread.
std::atomic<int> gParsesInFlight{0};

// Counts one parse while it lives.
struct ArdentParseInFlight {
  ArdentParseInFlight() { ++gParsesInFlight; }
  ~ArdentParseInFlight() { --gParsesInFlight; }
  // A copy would count down in its destructor without having counted up.
  ArdentParseInFlight(const ArdentParseInFlight&) = delete;
  ArdentParseInFlight& operator=(const ArdentParseInFlight&) = delete;
};

// Guarded because the parsing threads read the hook while another thread may set it.
platform::Guarded<std::function<void()>>& parseHook() {
  static platform::Guarded<std::function<void()>> hook;
  return hook;
}

// The answers' parsing threads. Lives for the process; the SDK's end (ArdentAd::endParsing)
// joins them and drops the answers they had not delivered.
platform::ThreadGroup& ardentParsers() {
  // Made with new and never deleted, so no static destructor ends the group at process exit.
  static auto* group = new platform::ThreadGroup();
  return *group;
}

std::optional<platform::String> answerText(const platform::Dictionary& answer,
                                           const char16_t* key) {
  // A value of another type counts as absent: the number 5 under "21" gives nullopt, not "5".
  const platform::Value& value = answer.get(platform::Value(key));
  if (!value.isString()) return std::nullopt;
  return value.string();
}

// A text value that is an http or https address.
std::optional<platform::String> answerAddress(const platform::Dictionary& answer,
                                              const char16_t* key) {
  std::optional<platform::String> text = answerText(answer, key);
  if (!text || !ArdentSettings::isWebAddress(*text)) return std::nullopt;
  return text;
}

// The impression pixels outlive their ad: each fetch holds itself until it ends.
class ArdentPixelFetches : public ArdentURLDownloadDelegate {
 public:
  static ArdentPixelFetches& shared() {
    static ArdentPixelFetches fetches;
    return fetches;
  }
  void fetch(const platform::String& address, const platform::String& identifier) {
    auto download = std::make_unique<ArdentURLDownload>(this, identifier);
    ArdentURLDownload& started = *download;
    // Stored before it starts, so that an end reported during the load finds its entry. Moving the
    // unique_ptr leaves the object where it is, so `started` stays valid.
    running_[&started] = std::move(download);
    started.loadContentsOfURLAtString(address);
  }
  void downloadDidSucceed(ArdentURLDownload& download) override { end(download); }
  void downloadDidFail(ArdentURLDownload& download) override { end(download); }

 private:
  void end(ArdentURLDownload& download) {
    download.cancel();
    // Destroys the download whose callback is running, so `download` must not be used after this
    // line.
    running_.erase(&download);
  }
  std::map<ArdentURLDownload*, std::unique_ptr<ArdentURLDownload>> running_;
};

}  // namespace

// Fills the fields even when the answer turns out unusable; the caller must look at `failure`
// first, which is empty for a usable answer. Without a failure, action and jsonpUrl are set, and
// either markup is a dictionary or imageAddress and actionImageName are set too.
ArdentAdAnswer ArdentAdAnswer::read(const platform::Value& value) {
  ArdentAdAnswer out;
  if (!value.isDictionary()) {
    out.failure = u"The ad answer is not a JSON object.";
    return out;
  }
  const platform::Dictionary& answer = value.dictionary();
  out.text = answerText(answer, u"text");
  out.action = answerText(answer, u"6");
  out.actionImageName = answerText(answer, u"18");
  // The action doubles as the icon's name: "6" = "web" without an "18" asks for the icon "web".
  if (!out.actionImageName) out.actionImageName = out.action;
  out.userString = answerText(answer, u"8");
  out.jsonpUrl = answerAddress(answer, u"jsonp_url");
  out.suggestionUrl = answerText(answer, u"suggestion_url");
  out.searchPlaceholder = answerText(answer, u"21");
  out.searchHelpURL = answerText(answer, u"22");

  // A banner that is not a web address is treated as missing, so "204" gets its chance.
  if (std::optional<platform::String> banner = answerAddress(answer, u"banner")) {
    out.imageAddress = banner;
    out.medium = kArdentMediumBannerImage;
  } else if (std::optional<platform::String> path = answerText(answer, u"204")) {
    // A path on the media host: it must not lead anywhere else.
    if (!path->empty() && path->front() == u'/') {
      const platform::String address = ArdentSettings::mediaURL(*path);
      std::optional<platform::URL> url = platform::URL::parse(address);
      // The assembled address is parsed again and its authority compared, because a leading slash
      // alone does not prove which host the result names. A mismatch leaves imageAddress empty,
      // which fails the answer below unless it carries markup.
      if (url && url->authority() == ArdentSettings::mediaHost()) out.imageAddress = address;
    }
    out.medium = kArdentMediumTextWithIcon;
  }
  // The key's presence is enough, whatever its value. This comes after the image choice and
  // overrides it, so a banner answer with "20" keeps its image address but becomes a search ad and
  // loses both pixels below.
  if (answer.contains(platform::Value(u"20"))) out.medium = kArdentMediumSearch;
  if (out.medium == kArdentMediumBannerImage) {
    out.accountingPixelUrl = answerAddress(answer, u"cpm_url");
    out.trackingPixelUrl = answerAddress(answer, u"tracking_pixel");
  }

  // Checked before the markup, so a rich ad needs an action and a click address too.
  if (!out.action || !out.jsonpUrl) {
    out.failure = u"The ad answer has no action or no click address.";
    return out;
  }
  const platform::Value& markup = answer.get(platform::Value(u"markup"));
  // A rich ad is complete here: the icon, image and text checks below do not apply to it.
  if (markup.isDictionary()) {
    out.markup = markup;
    return out;
  }
  // The name serves as a key in the image cache and as part of the icon's address, so it has to be
  // a plain one. Only the first failing check of this chain is reported.
  if (!out.actionImageName || !ArdentImageCache::isPlainName(*out.actionImageName)) {
    out.failure = u"The ad answer has no usable action icon name.";
  } else if (!out.imageAddress) {
    out.failure = u"The ad answer has no image address.";
  } else if (!out.text && out.medium == kArdentMediumTextWithIcon) {
    out.failure = u"The ad answer has no text.";
  }
  return out;
}

// Each name is both the icon's cache key and its file name on the media host: "back" is loaded
// from /static/iphone/browser/back.png.
const std::vector<platform::String>& ArdentAd::browserIconNames() {
  static const std::vector<platform::String> names = {u"back", u"back_disable", u"forward",
                                                      u"forward_disable"};
  return names;
}

ArdentAd::ArdentAd(int32_t format) : format_(format) {}

ArdentAd::~ArdentAd() {
  // The downloads hold a bare pointer to this ad as their delegate, so they must not outlast it. A
  // parse still running needs no such step, as its answer goes through whileAlive.
  for (auto& download : downloads_) download->cancel();
  downloads_.clear();
}

int ArdentAd::parsesInFlight() {
  return gParsesInFlight.load();
}

void ArdentAd::endParsing() {
  OMBRIX_CHECK_MAIN_THREAD();
  ardentParsers().stopAll();
}

// An empty function switches the hook off again. It runs on the parsing thread, before the parse.
void ArdentAd::setParseHookForTesting(std::function<void()> hook) {
  parseHook().with([&](std::function<void()>& slot) { slot = std::move(hook); });
}

void ArdentAd::request() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Nothing sets kCreated again, so an ad makes one request in its life; after a failure the owner
  // needs a new ad.
  if (state_ != ArdentAdState::kCreated) return;
  ArdentLocalizer::sharedLocalizer().downloadResourcesIfNecessary();
  loadBrowserIcons();
}

void ArdentAd::loadBrowserIcons() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Set before the first download, because the download callbacks choose their step by state_.
  state_ = ArdentAdState::kLoadingBrowserIcons;
  for (const platform::String& name : browserIconNames()) {
    if (ArdentImageCache::sharedCache().imageIsInCache(name)) continue;
    addDownload(ArdentSettings::mediaURL(u"/static/iphone/browser/" + name + u".png"), name,
                std::nullopt);
  }
  // With all four icons cached no callback would come to move the ad on, so it goes on here. With
  // two missing, the second one to arrive empties downloads_ and takes the same step.
  if (downloads_.empty()) browserIconsDidFinishLoading();
}

void ArdentAd::browserIconsDidFinishLoading() {
  OMBRIX_CHECK_MAIN_THREAD();
  // requestAdFromServer refuses to run in any other state.
  state_ = ArdentAdState::kIconsPresent;
  requestAdFromServer();
}

void ArdentAd::requestAdFromServer() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (state_ != ArdentAdState::kIconsPresent) return;
  platform::String query;
  // The query is best effort: without a publisher id, or when building it throws, it stays empty
  // and the request still goes out, its address ending in "?".
  try {
    if (std::optional<platform::Dictionary> params = buildParams())
      query = queryStringFromDictionary(*params);
  } catch (const std::exception&) {
    query.clear();
  }
  // The delegate's endpoint replaces the whole default address, host and path, and only the query
  // is added to it.
  std::optional<platform::String> endpoint =
      delegate_ ? delegate_->adserverEndpoint() : std::nullopt;
  if (!endpoint) endpoint = u"http://" + ArdentSettings::adRequestHost() + u"/ad_source.php";
  state_ = ArdentAdState::kRequestSent;
  addDownload(*endpoint + u"?" + query, std::nullopt, std::nullopt);
}

// Starts a download that reports to this ad. The identifier tells icons and images apart; the ad
// request and the click go without one, since state_ already says which of them is running.
void ArdentAd::addDownload(const platform::String& address,
                           const std::optional<platform::String>& identifier,
                           const std::optional<platform::Data>& body) {
  auto download = std::make_unique<ArdentURLDownload>(static_cast<ArdentURLDownloadDelegate*>(this),
                                                      identifier);
  ArdentURLDownload& started = *download;
  // The list owns the download before it starts, since the callbacks look it up there and ignore
  // one they cannot find.
  downloads_.push_back(std::move(download));
  started.loadContentsOfURLAtString(address, body);
}

std::unique_ptr<ArdentURLDownload> ArdentAd::takeDownload(ArdentURLDownload& download) {
  // The qualified name reaches the free function; a bare one would find this method instead.
  return ombrix::takeDownload(downloads_, download);
}

// Every branch that tells the owner returns at once: the owner may have destroyed this ad.
void ArdentAd::downloadDidSucceed(ArdentURLDownload& finished) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Taking the download off the list makes downloads_.empty() below mean that nothing else is
  // pending, and keeps the object alive until this method returns. Null means the ad had already
  // let go of it, for instance in requestDidFail.
  std::unique_ptr<ArdentURLDownload> download = takeDownload(finished);
  if (!download) return;
  // Data and identifier are copied out first, so the steps below do not depend on the download
  // after its cancel.
  platform::Data data = download->data();
  const platform::String identifier = download->identifier();
  download->cancel();
  switch (state_) {
    case ArdentAdState::kLoadingBrowserIcons: {
      platform::ImagePtr image = platform::Image::decode(data);
      if (!image) {
        platform::consoleLogf("Ardent: browser icon %@ is no image.", identifier);
        requestDidFail();
        return;
      }
      ArdentImageCache::sharedCache().storeImage(*image, identifier);
      // Only the last icon moves the ad on; the earlier ones are just cached.
      if (downloads_.empty()) browserIconsDidFinishLoading();
      return;
    }
    case ArdentAdState::kRequestSent:
      loadAdWithData(std::move(data));
      return;
    case ArdentAdState::kLoadingImages: {
      platform::ImagePtr image = platform::Image::decode(data);
      if (!image) {
        platform::consoleLogf("Ardent: image %@ of the ad is no image.", identifier);
        requestDidFail();
        return;
      }
      if (identifier == u"userImage") {
        userImage_ = image;
      } else if (identifier == u"actionIcon") {
        actionImage_ = image;
        // The name is set here: this state is reached only with an answer that read() accepted as
        // having one. Caching the icon spares the next ad with the same action its download.
        ArdentImageCache::sharedCache().storeImage(*image, *actionImageName_);
      }
      // One or two downloads lead here: the user image is loaded every time, the action icon only
      // when the cache had none.
      if (downloads_.empty()) requestDidSucceed();
      return;
    }
    case ArdentAdState::kClickSent:
      performClickWithData(data);
      return;
    default:
      return;
  }
}

void ArdentAd::downloadDidFail(ArdentURLDownload& failed) {
  OMBRIX_CHECK_MAIN_THREAD();
  std::unique_ptr<ArdentURLDownload> download = takeDownload(failed);
  if (!download) return;
  download->cancel();
  // One missing icon or image fails the whole ad, while a failed click only returns it to kReady,
  // where it can be clicked again.
  switch (state_) {
    case ArdentAdState::kLoadingBrowserIcons:
    case ArdentAdState::kRequestSent:
    case ArdentAdState::kLoadingImages:
      requestDidFail();
      return;
    case ArdentAdState::kClickSent:
      clickDidFailNow();
      return;
    default:
      return;
  }
}

// Parses the answer away from the main thread. The worker owns the data, parses it and posts the
// result to the loop this was called on, where didFinishParsingAdData takes over. An empty answer
// fails the ad without a thread.
void ArdentAd::loadAdWithData(platform::Data data) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (data.empty()) {
    requestDidFail();
    return;
  }
  // A shared reference, so that the loop still exists when the worker posts to it.
  std::shared_ptr<platform::RunLoop> loop = platform::RunLoop::current().shared_from_this();
  // Two guards around one call: whileAlive drops the answer when the ad is gone, whileRunning when
  // the parsers have been stopped.
  auto deliver = ardentParsers().whileRunning(platform::whileAlive(
      this, [this](const platform::Value& answer) { didFinishParsingAdData(answer); }));
  // A parse is in flight until its answer has been handed over on this loop (or dropped with
  // the loop's tasks): the count goes down with the last holder of this token, which the
  // answer's task is.
  auto inFlight = std::make_shared<ArdentParseInFlight>();
  ardentParsers().spawn(
      "ardent-parse", [data = std::move(data), loop = std::move(loop), deliver = std::move(deliver),
                       inFlight = std::move(inFlight)]() mutable {
        {
          // The hook is copied out under the lock and called outside it, so a hook that blocks
          // does not hold up setParseHookForTesting. The braces end the copy before the parse
          // begins.
          const std::function<void()> hook =
              parseHook().with([](const std::function<void()>& slot) { return slot; });
          if (hook) hook();
        }
        // No error is asked for: ArdentAdAnswer::read refuses whatever is not a dictionary, and
        // that becomes the failure message.
        platform::Value answer = MJSONDeserializer().deserializeAsDictionary(data, nullptr);
        loop->post([deliver = std::move(deliver), answer = std::move(answer),
                    inFlight = std::move(inFlight)]() mutable {
          deliver(answer);
          inFlight.reset();
        });
        loop.reset();  // never the last owner of the loop: that would end it on this thread
      });
}

void ArdentAd::didFinishParsingAdData(const platform::Value& value) {
  OMBRIX_CHECK_MAIN_THREAD();
  // An answer that arrives after the ad has left the request step changes nothing.
  if (state_ != ArdentAdState::kRequestSent) return;
  ArdentAdAnswer answer = ArdentAdAnswer::read(value);
  // The fields are taken over before the failure check, so description() shows the text and action
  // of a refused answer too.
  text_ = answer.text;
  action_ = answer.action;
  actionImageName_ = answer.actionImageName;
  userString_ = answer.userString;
  jsonpUrl_ = answer.jsonpUrl;
  suggestionUrl_ = answer.suggestionUrl;
  searchPlaceholder_ = answer.searchPlaceholder;
  searchHelpURL_ = answer.searchHelpURL;
  medium_ = answer.medium;
  accountingPixelUrl_ = answer.accountingPixelUrl;
  trackingPixelUrl_ = answer.trackingPixelUrl;
  if (!answer.failure.empty()) {
    platform::consoleLogf("Ardent: %@", answer.failure);
    requestDidFail();
    return;
  }
  if (answer.markup.isDictionary()) {
    state_ = ArdentAdState::kLoadingFlexAd;
    // Without a delegate to ask, the rich ad gets 320 by 48.
    const platform::Size size = adDelegate_ ? adDelegate_->adSize() : platform::Size{320, 48};
    // Held before it starts, so that an outcome reported at once finds it in place.
    flexAd_ = std::make_unique<ArdentFlexAd>(answer.markup.dictionary(), this, delegate_,
                                             platform::Rect{0, 0, size.width, size.height});
    flexAd_->start();
    return;
  }
  state_ = ArdentAdState::kLoadingImages;
  // read() guarantees the address here, because an answer without one has failed and a rich ad has
  // returned above.
  addDownload(*answer.imageAddress, u"userImage", std::nullopt);
  ArdentImageCache& cache = ArdentImageCache::sharedCache();
  if (cache.imageIsInCache(*actionImageName_))
    actionImage_ = cache.fetchImageNamed(*actionImageName_);
  // Tests the image and not the cache's earlier word, so an entry that yields no image is
  // downloaded again.
  if (!actionImage_) {
    // The name is escaped so that all of it stays in the path: "a#b" becomes "a%23b", where a bare
    // "#" would start a fragment and cut off ".png".
    addDownload(
        ArdentSettings::mediaURL(
            u"/static/iphone/img/" +
            platform::fromUtf8(platform::percentEscape(*actionImageName_, "%#?")) + u".png"),
        u"actionIcon", std::nullopt);
  }
}

void ArdentAd::flexAdDidLoad(ArdentFlexAd& /*flexAd*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Counts only while the rich ad is loading, so a repeated report does not announce the ad twice.
  if (state_ == ArdentAdState::kLoadingFlexAd) requestDidSucceed();
}

void ArdentAd::flexAdDidFailLoadWithError(ArdentFlexAd& /*flexAd*/, const platform::Error& error) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::consoleLogf("Ardent: the rich ad failed: %@", error.description());
  // An error after loading is logged but leaves a ready ad as it is.
  if (state_ == ArdentAdState::kLoadingFlexAd) requestDidFail();
}

void ArdentAd::requestDidSucceed() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Set before the owner is told, so that it may click from within adDidLoad. The owner may also
  // destroy the ad there, so nothing may follow that call.
  state_ = ArdentAdState::kReady;
  if (adDelegate_) adDelegate_->adDidLoad(*this);
}

void ArdentAd::requestDidFail() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The owner hears of a failure once, however many parts fail.
  if (state_ == ArdentAdState::kFailed) return;
  // The first failure ends the other downloads: if the user image fails, the action icon is no
  // longer wanted.
  for (auto& download : downloads_) download->cancel();
  downloads_.clear();
  state_ = ArdentAdState::kFailed;
  if (adDelegate_) adDelegate_->adDidFailToLoad(*this);
}

// Sends the click to jsonpUrl_, with `data` as a JSON body in UTF-8 when there is any. While the
// answer is awaited the state is kClickSent, so a second click is refused with a log line.
void ArdentAd::clickWithData(const std::optional<platform::Dictionary>& data) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (state_ != ArdentAdState::kReady || !jsonpUrl_) {
    platform::consoleLog(u"Ardent: the ad cannot be clicked now.");
    return;
  }
  std::optional<platform::Data> body;
  if (data) {
    try {
      body =
          platform::dataFromBytes(platform::toUtf8(MJSONSerializer().serializeDictionary(*data)));
    } catch (const platform::Exception& e) {
      platform::consoleLogf("Ardent: the click data cannot be sent: %@", e.reason());
      state_ = ArdentAdState::kClickSent;
      // Posted and not called directly, so the owner hears of the failure after clickWithData has
      // returned. kClickSent keeps further clicks out until then, and whileAlive drops the task if
      // the ad goes first.
      platform::RunLoop::current().post(platform::whileAlive(this, [this] { clickDidFailNow(); }));
      return;
    }
  }
  state_ = ArdentAdState::kClickSent;
  addDownload(*jsonpUrl_, std::nullopt, body);
}

void ArdentAd::performClickWithData(const platform::Data& data) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (data.empty()) {
    clickDidFailNow();
    return;
  }
  const platform::Value response = MJSONDeserializer().deserializeAsDictionary(data, nullptr);
  // Ready again before the owner is told, so that it can click once more from inside the callback.
  // clickDidFailNow keeps the same order.
  state_ = ArdentAdState::kReady;
  if (adDelegate_) adDelegate_->clickDidSucceed(*this, response);
}

void ArdentAd::clickDidFailNow() {
  OMBRIX_CHECK_MAIN_THREAD();
  state_ = ArdentAdState::kReady;
  if (adDelegate_) adDelegate_->clickDidFail(*this);
}

void ArdentAd::loadAccountingPixel() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (accountingPixelLoaded_) return;
  // Set even when the ad has no pixels, so repeated calls cost nothing and no impression is
  // counted twice. The fetches belong to ArdentPixelFetches and go on if this ad is destroyed.
  accountingPixelLoaded_ = true;
  if (accountingPixelUrl_)
    ArdentPixelFetches::shared().fetch(*accountingPixelUrl_, u"accountingPixel");
  if (trackingPixelUrl_) ArdentPixelFetches::shared().fetch(*trackingPixelUrl_, u"trackingPixel");
}

platform::Color ArdentAd::backgroundColor() const {
  if (delegate_)
    if (std::optional<platform::Color> color = delegate_->adBackgroundColor()) return *color;
  // The default is a slate blue, about 113, 131, 161 on a scale of 255.
  return platform::Color::rgb(0.443f, 0.514f, 0.631f, 1);
}

platform::Color ArdentAd::textColor() const {
  if (delegate_)
    if (std::optional<platform::Color> color = delegate_->primaryTextColor()) return *color;
  return platform::Color::white();
}

int32_t ArdentAd::spinnerStyle() const {
  // Style 2 needs a delegate that asks for the gray spinner; no delegate or no answer gives 1.
  return delegate_ && delegate_->useGraySpinner().value_or(false) ? 2 : 1;
}

// Collects what the delegate tells about the user; whatever it leaves out gets no key.
platform::Dictionary ArdentAd::userDemographicInfo() const {
  platform::Dictionary info;
  if (!delegate_) return info;
  if (delegate_->mayAskForLocation().value_or(false)) {
    // A delegate that implements location() has the last word: if it returns none, the location
    // manager is not asked instead. Its position is sent without a timestamp.
    if (delegate_->implementsLocation()) {
      if (std::optional<platform::Location> location = delegate_->location())
        info.set(platform::Value(u"d[coord]"),
                 platform::Value(ArdentLocationManager::stringForLocation(*location)));
    } else {
      ArdentLocationManager& manager = ArdentLocationManager::sharedManager();
      if (manager.locationServicesEnabled()) {
        manager.updateIfAppropriate();
        const std::optional<platform::String> position = manager.locationString();
        const std::optional<double> updated = manager.lastUpdated();
        // Position and time go together or not at all.
        if (position && updated) {
          info.set(platform::Value(u"d[coord]"), platform::Value(*position));
          info.set(platform::Value(u"d[coord_timestamp]"),
                   platform::Value(platform::format(u"%f", *updated)));
        }
      }
    }
  }
  if (std::optional<platform::String> text = delegate_->postalCode())
    info.set(platform::Value(u"d[pc]"), platform::Value(*text));
  if (std::optional<platform::String> text = delegate_->areaCode())
    info.set(platform::Value(u"d[ac]"), platform::Value(*text));
  if (std::optional<platform::String> text = delegate_->gender())
    info.set(platform::Value(u"d[gender]"), platform::Value(*text));
  if (std::optional<double> birth = delegate_->dateOfBirth()) {
    // Sent as year, month and day with leading zeros: 7 March 1980 becomes "19800307". A date that
    // cannot be converted is left out.
    if (std::optional<platform::LocalDateTime> day = platform::localDateTime(*birth))
      info.set(platform::Value(u"d[dob]"),
               platform::Value(platform::format(u"%04d%02d%02d", day->year, day->month, day->day)));
  }
  return info;
}

std::optional<platform::Dictionary> ArdentAd::buildParams() const {
  std::optional<platform::String> publisher = delegate_ ? delegate_->publisherId() : std::nullopt;
  // The publisher id can only come from the delegate, so past this line delegate_ is known to be
  // set and is used unchecked.
  if (!publisher) return std::nullopt;
  platform::Dictionary params;
  // At most 21 keys are set below: 15 here and 6 from userDemographicInfo.
  params.reserve(22);
  const auto put = [&](const char16_t* key, platform::String value) {
    params.set(platform::Value(key), platform::Value(std::move(value)));
  };
  put(u"s", *publisher);
  put(u"f", u"jsonp");
  put(u"v", kRequestVersion);
  put(u"ex", u"1");
  put(u"client_sdk", u"1");
  put(u"ad_type", format_ == kArdentAdFormatBanner ? u"bar" : u"full_screen");
  const platform::String isu = platform::DeviceIdentity::current().uniqueIdentifier;
  if (!isu.empty()) put(u"isu", isu);
  const ArdentAppData& app = ArdentAppData::sharedAppData();
  if (app.bundleDisplayName()) put(u"pub_data[display_name]", *app.bundleDisplayName());
  if (app.bundleName()) put(u"pub_data[name]", *app.bundleName());
  if (app.bundleIdentifier()) put(u"pub_data[identifier]", *app.bundleIdentifier());
  if (delegate_->useTestAd().value_or(false)) {
    put(u"m", u"test");
    if (std::optional<platform::String> action = delegate_->testAdAction())
      put(u"test_action", *action);
  }
  // These keys all begin with "d[", so they replace none of those set above.
  for (const auto& [key, value] : userDemographicInfo()) params.set(key, value);
  put(u"l", ArdentLocalizer::preferredLanguage());
  if (std::optional<platform::String> search = delegate_->searchString()) put(u"search", *search);
  if (std::optional<platform::String> keywords = delegate_->keywords()) put(u"k", *keywords);
  return params;
}

// Joins the pairs in the dictionary's own order, keys and values escaped alike. A value "a&b"
// becomes "a%26b", and "50%" becomes "50%25", so that the server reads back the same text.
platform::String ArdentAd::queryStringFromDictionary(const platform::Dictionary& dictionary) {
  // What would end or split a pair, or read as an escape or a space, is escaped as well.
  constexpr std::string_view kDelimiters = "&=?#+%";
  platform::String query;
  for (const auto& [key, value] : dictionary) {
    if (!query.empty()) query += u'&';
    query += platform::fromUtf8(platform::percentEscape(key.description(), kDelimiters));
    query += u'=';
    query += platform::fromUtf8(platform::percentEscape(value.description(), kDelimiters));
  }
  return query;
}

platform::String ArdentAd::description() const {
  const auto imageText = [](const platform::ImagePtr& image) {
    return image ? platform::format(u"<UIImage %p>", static_cast<const void*>(image.get()))
                 : platform::String(u"(null)");
  };
  // The download set as a set prints itself: one member's description a line.
  platform::String downloads = u"{(\n";
  for (size_t i = 0; i < downloads_.size(); ++i) {
    downloads += u"    " + downloads_[i]->description();
    // The last member gets no comma; with no downloads the set prints as just its two brackets on
    // separate lines.
    if (i + 1 < downloads_.size()) downloads += u',';
    downloads += u'\n';
  }
  downloads += u")}";
  return platform::format(u"<ArdentAd %p: '%@', '%@', %@, %@, %@>", static_cast<const void*>(this),
                          text_.value_or(u"(null)"), action_.value_or(u"(null)"),
                          imageText(userImage_), imageText(actionImage_), downloads);
}

}  // namespace ombrix
