/*
 * Drives one ad event's banner from choice to display. A preload or a rotation picks a name from
 * the ring of networks and starts its adapter under a new host; the answer comes back through that
 * host to a ready method, which ends in the display step or in noAdFromNetwork. Failures, timeouts
 * and names without an adapter go through moveOn, which picks again until one circle has failed.
 * The ring position, last step and last ring end are shared: the picker moves the position past
 * its choice, and getCurrentAdNetwork steps back to find it. The request flag lets one start run
 * at a time, while the shown state is shared by all controllers of the process.
 */
#include "Ads/RUVAdController.h"

#include <algorithm>
#include <utility>

#include "Ads/AdLinkSources.h"
#include "Ads/ITDAdvertisement.h"
#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Models/RUVModelRules.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Animation.h"

namespace ombrix {

namespace {

constexpr const char16_t* kNoAd = u"noAd";
constexpr const char16_t* kRezizaName = u"rezizaads";
constexpr const char16_t* kCustomName = u"custom_ad";
// The direct Kestrel route's banner: the size its page draws the image at.
constexpr double kFlipDuration = 1.0;

// Shared by all controllers: a banner displayed by one of them opens the report gate in
// invokeAdShown for the others too.
std::atomic<int32_t> gAdShownState{-1};

// Non-negative remainder: ring positions wrap in both directions.
int32_t ringMod(int64_t value, int32_t size) {
  // In C++ the remainder takes the sign of the dividend, so -1 % 3 is -1 and gets 3 added to
  // become 2. The size must be above zero; the 64-bit value lets callers add a step without
  // overflowing.
  const int64_t r = value % size;
  return static_cast<int32_t>(r < 0 ? r + size : r);
}

platform::String adCounterKey(int32_t eventID) {
  return platform::format(RUVAdController::kEventCounterKey, eventID);
}

std::optional<platform::String> textOf(const platform::Value& value) {
  if (value.isString()) return value.string();
  return std::nullopt;
}

}  // namespace

// One start's line back to the controller: live only while it is the controller's current
// start, dropping everything afterwards.
class RUVAdController::Host final : public RUVAdAdapterHost {
 public:
  // The reference is weak because the controller owns its adapters and an adapter may keep its
  // host; a strong one could close a cycle.
  explicit Host(std::weak_ptr<RUVAdController> controller) : controller_(std::move(controller)) {}

  std::shared_ptr<RUVAdNetwork> getCurrentAdNetwork() const override {
    auto c = live();
    return c ? c->getCurrentAdNetwork() : nullptr;
  }
  platform::Dictionary rezizaParameters() const override {
    auto c = live();
    // Forwards to the request variant, so an adapter gets the real event id and show count and not
    // the fixed 1s of the public rezizaParameters.
    return c ? c->rezizaRequestParameters() : platform::Dictionary();
  }
  void loadNextAdInLine() override {
    if (auto c = live()) c->loadNextAdInLine();
  }
  void ardentAdReady(std::shared_ptr<platform::View> view) override {
    if (auto c = live()) c->ardentAdReady(std::move(view));
  }
  void kestrelProviderAdReady(std::shared_ptr<platform::View> view) override {
    if (auto c = live()) c->kestrelProviderAdReady(std::move(view));
  }
  void rezizaAdReady(std::shared_ptr<RUVRezizaAd> ad) override {
    if (auto c = live()) c->rezizaAdReady(std::move(ad));
  }
  void plexaAdReady(std::optional<platform::String> html) override {
    if (auto c = live()) c->plexaAdReady(std::move(html));
  }
  void calyxAdReady(std::shared_ptr<platform::View> view) override {
    if (auto c = live()) c->calyxAdReady(std::move(view));
  }
  void zorvoAdReady(std::shared_ptr<platform::View> view) override {
    if (auto c = live()) c->zorvoAdReady(std::move(view));
  }
  void customAdReady(std::shared_ptr<platform::View> placeholder) override {
    if (auto c = live()) c->customAdReady(std::move(placeholder));
  }
  void kestrelAdReady(const platform::String& bannerURL, const platform::String& clickURL,
                      platform::Size adSize) override {
    if (auto c = live()) c->kestrelAdReady(bannerURL, clickURL, adSize);
  }

 private:
  // Returns an owning pointer, so the controller lives through the forwarded call even if that
  // call makes it drop its last other owner. A stale host gets null, and the callers then do
  // nothing or answer empty.
  std::shared_ptr<RUVAdController> live() const {
    auto c = controller_.lock();
    return c && c->isCurrent(this) ? c : nullptr;
  }

  std::weak_ptr<RUVAdController> controller_;
};

// Construction has two steps because weak_from_this is empty until a shared_ptr owns the object,
// and init hands that weak pointer to the container.
std::shared_ptr<RUVAdController> RUVAdController::create(const RUVAdAdapterTable& table) {
  std::shared_ptr<RUVAdController> controller(new RUVAdController(table));
  controller->init();
  return controller;
}

// The loop current at construction is kept, so every later timer is added to and cancelled on that
// same loop.
RUVAdController::RUVAdController(const RUVAdAdapterTable& table)
    : table_(table), loop_(platform::RunLoop::current().shared_from_this()) {}

void RUVAdController::init() {
  RUVLog::logWithLevel(4, "Creating Ad Controller OBJ");
  setAdView(std::make_shared<RUVAdView>());
  adOrderObserver_ = platform::ObserverRegistration(
      platform::NotificationCenter::defaultCenter(), kAdOrderNotification,
      platform::whileAlive(this,
                           [this](const platform::Notification&) { updateAdProviderList(); }));
}

RUVAdController::~RUVAdController() {
  if (watchdog_) loop_->cancelTimer(watchdog_);
  if (rotationTimer_) loop_->cancelTimer(rotationTimer_);
}

std::shared_ptr<RUVAdView> RUVAdController::container() const {
  return std::dynamic_pointer_cast<RUVAdView>(iRUVAdView());
}

// The base class stores the view first, so after a null view isCurrent is already false for every
// host. A rotation timer may still fire later; moveOn then stops at its container check.
void RUVAdController::setAdView(std::shared_ptr<RUVBannerView> view) {
  OMBRIX_CHECK_MAIN_THREAD();
  RUVBannerController::setAdView(view);
  if (auto box = std::dynamic_pointer_cast<RUVAdView>(view)) box->setAdController(weak_from_this());
  // Without a container the controller was replaced: what it started comes to nothing.
  if (!view) retireStart();
}

std::shared_ptr<AdOrderData> RUVAdController::adOrder() const {
  return RUVModelController::sharedInstance().getAdOrderDataObj();
}

bool RUVAdController::areAdsRotating() const {
  auto order = adOrder();
  return order && order->rotationTime >= 1;
}

// ---- The ad order and the ring.

namespace {
// The networks of an order that are walked: its first kMaxAdNetworks.
RUVAdNetworkList walkableOrder(const RUVAdNetworkList& order) {
  if (order.size() <= RUVAdController::kMaxAdNetworks) return order;
  return RUVAdNetworkList(
      order.begin(), order.begin() + static_cast<std::ptrdiff_t>(RUVAdController::kMaxAdNetworks));
}
}  // namespace

void RUVAdController::updateAdProviderList() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Dropping the observer makes this a one-time update: later order notifications do not swap the
  // list under a position that is already moving through it. An empty order leaves the present
  // list alone, and rotationNextAd fills it when needed.
  adOrderObserver_.reset();
  const RUVAdNetworkList& list = RUVModelController::sharedInstance().adNetworkArray();
  if (!list.empty()) sequenceOfAdProviders_ = walkableOrder(list);
}

const RUVAdNetworkList& RUVAdController::walkedList() const {
  return sequenceOfAdProviders_;
}

int32_t RUVAdController::ringSize() const {
  const auto size = static_cast<int32_t>(walkedList().size());
  // Bounds the failure count in moveOn with the same clamp the picker uses. A last ring end of 2
  // over 5 networks gives 3; an empty list or an end of 0 or less gives 1.
  const int32_t end = std::min(lastRingEnd_, size - 1);
  return end > 0 ? end + 1 : 1;
}

std::optional<int64_t> RUVAdController::eventCounter(int32_t eventID) {
  const platform::Value value =
      platform::UserDefaults::standardUserDefaults().objectForKey(adCounterKey(eventID));
  // A stored value of another type counts as missing, so preLoadAd replaces it with 1.
  if (!value.isInteger()) return std::nullopt;
  return value.longLongValue();
}

// Decides by the show counter of the current event, each of the events 1 to 5 having its own
// interval; any other id makes every network ineligible. Reading the counter changes nothing, so
// asking again gives the same answer until broadcastAd counts a show.
bool RUVAdController::isEligible(const RUVAdNetwork& network) const {
  int64_t interval = 0;
  switch (currentEventID_) {
    case 1:
      interval = network.eventInterval1;
      break;
    case 2:
      interval = network.eventInterval2;
      break;
    case 3:
      interval = network.eventInterval3;
      break;
    case 4:
      interval = network.eventInterval4;
      break;
    case 5:
      interval = network.eventInterval5;
      break;
    default:
      return false;
  }
  const int64_t count = eventCounter(currentEventID_).value_or(0);
  const int64_t cap = network.maxTimesToShowAdOnDevice;
  // A negative cap means no upper limit: with interval 3 the network passes at counts 3, 6, 9 and
  // so on.
  if (cap < 0 && interval >= 1 && count % interval == 0) return true;
  // The cap counts intervals, not raw shows: interval 3 and cap 2 pass at count 3 but not at 6,
  // since 6 < 6 is false. A cap of 0 never passes for a count of 0 or more. The zero test must
  // stay ahead of the remainder, which would otherwise divide by zero.
  return count < cap * interval && interval != 0 && count % interval == 0;
}

// Walks the ring from the current position and returns the first eligible name, leaving the
// position one step beyond it. With no eligible network the position is set to the list size, a
// mark for "exhausted" that makes later calls return "noAd" at once until preLoadAd or moveOn puts
// it back to 0.
platform::String RUVAdController::rotationNextAd(int32_t step, int32_t lastNetwork) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (sequenceOfAdProviders_.empty())
    sequenceOfAdProviders_ = walkableOrder(RUVModelController::sharedInstance().adNetworkArray());
  // A null first entry discards the whole order in favour of the default list; null entries
  // further back are just skipped in the walk.
  if (sequenceOfAdProviders_.empty() || !sequenceOfAdProviders_.front())
    sequenceOfAdProviders_ = RUVModelController::defaultAdProvidersInfo();
  const auto size = static_cast<int32_t>(sequenceOfAdProviders_.size());
  // The ring never reaches past the list it walks.
  const int32_t end = std::min(lastNetwork, size - 1);
  // Both values are stored before any return because getCurrentAdNetwork needs exactly the step
  // and end of this walk to undo the move.
  lastStep_ = step;
  lastRingEnd_ = end;
  if (currentAdProviderIndex_ == size) return kNoAd;
  // The index can be set from outside, and the ring can be shorter than on the last call, so a
  // position out of range starts over at 0. Without this the list access below could run past its
  // end.
  if (currentAdProviderIndex_ < 0 || currentAdProviderIndex_ > size ||
      (end > 0 && currentAdProviderIndex_ > end))
    currentAdProviderIndex_ = 0;
  const int32_t ring = end > 0 ? end + 1 : 1;
  int32_t e = currentAdProviderIndex_;
  // Tries each ring place at most once. With end 2, step -1 and position 0 the order is 0, 2, 1.
  for (int32_t tried = 0; tried < ring; ++tried) {
    const auto& network = sequenceOfAdProviders_[static_cast<size_t>(e)];
    if (network && isEligible(*network)) {
      // Moves on from the chosen place: choosing 0 with step -1 in a ring of 3 stores 2. A ring of
      // one place keeps its position.
      if (end > 0) currentAdProviderIndex_ = ringMod(int64_t{e} + step, ring);
      return ruvDescribePlain(network->adLibraryName);
    }
    if (end > 0) e = ringMod(int64_t{e} + step, ring);
  }
  currentAdProviderIndex_ = size;
  return kNoAd;
}

std::shared_ptr<RUVAdNetwork> RUVAdController::getCurrentAdNetwork() const {
  const RUVAdNetworkList& list = walkedList();
  if (list.empty()) return nullptr;
  const int32_t end = std::min(lastRingEnd_, static_cast<int32_t>(list.size()) - 1);
  // Undoes the picker's last move: a stored position of 2 with step -1 in a ring of 3 gives 2 + 1
  // = 3, which wraps to 0, the place that was chosen. The result is the latest choice, which may
  // still be loading; the network on display is in lastNetwork_.
  const int32_t index =
      end > 0 ? ringMod(int64_t{currentAdProviderIndex_} - lastStep_, end + 1) : 0;
  return list[static_cast<size_t>(index)];
}

platform::Dictionary RUVAdController::rezizaParameters() const {
  platform::Dictionary parameters = RUVShadow::sharedInstance().genericParameters();
  parameters.set(platform::Value(u"EventID"), platform::Value(int64_t{1}));
  parameters.set(platform::Value(u"EventSequenceNumber"), platform::Value(int64_t{1}));
  if (auto network = getCurrentAdNetwork()) {
    if (auto campaign = textOf(network->adCampaignId); campaign && !campaign->empty())
      parameters.set(platform::Value(u"AdCampaignID"), platform::Value(*campaign));
  }
  parameters.set(platform::Value(u"AdType"), platform::Value(u" "));
  return parameters;
}

// Starts from the general parameters and overwrites their placeholder event id and sequence
// number. Without a readable counter the sequence number stays 1.
platform::Dictionary RUVAdController::rezizaRequestParameters() const {
  platform::Dictionary parameters = rezizaParameters();
  parameters.set(platform::Value(u"EventID"), platform::Value(int64_t{currentEventID_}));
  if (auto count = eventCounter(currentEventID_))
    parameters.set(platform::Value(u"EventSequenceNumber"), platform::Value(*count));
  return parameters;
}

// ---- Requests.

int32_t RUVAdController::requestFlag() const {
  platform::MutexLock lock(flagMutex_);
  return anyPreloadActive_;
}

void RUVAdController::setRequestFlag(int32_t value) {
  platform::MutexLock lock(flagMutex_);
  anyPreloadActive_ = value;
}

// Test and set happen under one lock, so two callers cannot both take the request. Only kInFlight
// blocks; kMovedOn is as free as kIdle.
bool RUVAdController::takeRequestFlag() {
  platform::MutexLock lock(flagMutex_);
  if (anyPreloadActive_ == kInFlight) return false;
  anyPreloadActive_ = kInFlight;
  return true;
}

bool RUVAdController::isCurrent(const Host* host) const {
  return host && currentHost_.get() == host && iRUVAdView() != nullptr;
}

// Ends the line of the current start but leaves the request flag alone; moveOn sets that itself so
// the next start can take it.
void RUVAdController::retireStart() {
  currentHost_.reset();
  if (watchdog_) loop().cancelTimer(watchdog_);
  watchdog_ = 0;
}

std::shared_ptr<RUVAdAdapter> RUVAdController::adapterFor(const platform::String& name) const {
  auto it = adapters_.find(name);
  return it == adapters_.end() ? nullptr : it->second;
}

// Begins a new circle at the head of the list. The counter is seeded with 1 when missing, before
// rotationNextAd reads it for eligibility.
void RUVAdController::preLoadAd(int32_t eventID) {
  OMBRIX_CHECK_MAIN_THREAD();
  currentAdProviderIndex_ = 0;
  currentEventID_ = eventID;
  failuresInCircle_ = 0;
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  if (!eventCounter(eventID)) defaults.setInteger(1, adCounterKey(eventID));
  auto order = adOrder();
  // Rotation direction 1, or no order at all, walks backwards from 0 to the ring's end; any other
  // direction walks forwards. Without an order the last network is 0, so only the first entry is
  // tried.
  const int32_t step = !order || order->rotationDirection == 1 ? -1 : 1;
  const platform::String name = rotationNextAd(step, order ? order->lastNetwork : 0);
  if (name != kNoAd) startDownloadingAdFor(name);
}

void RUVAdController::startDownloadingAdFor(const platform::String& rawName) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A call from inside a running start only leaves its name here. The loop below picks it up after
  // startOne returns; a second nested call would replace the first.
  if (starting_) {
    nextStart_ = rawName;
    return;
  }
  starting_ = true;
  std::optional<platform::String> name = rawName;
  while (name) {
    nextStart_.reset();
    startOne(*name);
    // Takes the waiting name and clears it in one go, so the loop ends as soon as a start leaves
    // no successor.
    name = std::exchange(nextStart_, std::nullopt);
  }
  starting_ = false;
}

void RUVAdController::startOne(const platform::String& rawName) {
  if (!takeRequestFlag()) return;  // a request is in flight
  // The picker has already advanced, so this is the network about to start. If it is a custom ad,
  // the previous custom ad is ended now, because the display step skips that call for custom
  // networks.
  if (auto network = getCurrentAdNetwork(); network && network->customAd) {
    auto box = container();
    handleCustomAdEndSelector(box ? box->getDelegate() : nullptr);
  }
  const platform::String name(platform::trimWhitespaceAndNewlines(rawName));
  RUVLog::logWithLevel(4, "Current Ad provider = <%@> for EventID=<%d> and for NsOrder", name,
                       currentEventID_);
  // For a custom ad the name of the earlier network is kept, so later log lines that print it may
  // show that one.
  if (name != kCustomName) adProviderName_ = name;
  const RUVAdAdapterStarter* starter = table_.find(name);
  if (!starter) {
    loadNextAdInLine();  // no adapter for the network: skip it
    return;
  }
  if (name == kCustomName) RUVLog::logWithLevel(4, "send the request of CUSTOM ADS");
  retireStart();
  auto host = std::make_shared<Host>(weak_from_this());
  // The host must be current before the starter runs, since an adapter may answer from within that
  // call and would otherwise be ignored.
  currentHost_ = host;
  std::weak_ptr<Host> ticket = host;
  // The timer holds the host weakly, so it does not prolong a finished start; a host that an
  // adapter still keeps is rejected by isCurrent in watchdogFired.
  watchdog_ = loop().addTimer(kStartTimeout, platform::whileAlive(this, [this, ticket] {
                                if (auto start = ticket.lock()) watchdogFired(start.get());
                              }));
  std::shared_ptr<RUVAdAdapter> adapter = (*starter)(host);
  // An adapter that failed at once has been moved past already.
  if (adapter && isCurrent(host.get())) adapters_[name] = std::move(adapter);
}

void RUVAdController::watchdogFired(const Host* host) {
  if (!isCurrent(host)) return;
  // The timer is now firing, so its id is cleared before retireStart could try to cancel it.
  watchdog_ = 0;
  if (requestFlag() != kInFlight) return;
  RUVLog::logWithLevel(3, "No answer from %@ in %d seconds: trying the next network",
                       adProviderName_, static_cast<int32_t>(kStartTimeout));
  loadNextAdInLine();
}

void RUVAdController::loadNextAdInLine() {
  OMBRIX_CHECK_MAIN_THREAD();
  moveOn(true);
}

void RUVAdController::rotateToNextAd() {
  OMBRIX_CHECK_MAIN_THREAD();
  failuresInCircle_ = 0;
  moveOn(false);
}

// Shared by failure and rotation, which differ only in whether the circle's count grows. The flag
// must leave kInFlight first, or the next startOne would return without starting; retiring the
// host then silences late answers from the old network.
void RUVAdController::moveOn(bool failure) {
  setRequestFlag(kMovedOn);
  retireStart();
  if (!container()) return;  // replaced: nothing more happens here
  // With a ring of 3, the first and second failure go on to another network and the third stops
  // here. The count is raised only for failures, thanks to the short circuit.
  if (failure && ++failuresInCircle_ >= ringSize()) {
    // Every network of the ring failed or was skipped once: wait for the next preload.
    RUVLog::logWithLevel(3, "No network of the ad order delivered an ad; waiting");
    setRequestFlag(kIdle);
    return;
  }
  // Clears the picker's "exhausted" mark; otherwise rotationNextAd would return "noAd" without
  // looking at the counters, which may have changed since.
  if (!sequenceOfAdProviders_.empty() &&
      currentAdProviderIndex_ == static_cast<int32_t>(sequenceOfAdProviders_.size())) {
    RUVLog::logWithLevel(4, "restart ad");
    currentAdProviderIndex_ = 0;
  }
  auto order = adOrder();
  const int32_t step = !order || order->rotationDirection == 1 ? -1 : 1;
  const platform::String name = rotationNextAd(step, order ? order->lastNetwork : 0);
  if (name != kNoAd) startDownloadingAdFor(name);
}

void RUVAdController::scheduleRotation(double delay) {
  // Keeps at most one rotation pending: a new banner restarts the wait instead of adding a second
  // timer.
  if (rotationTimer_) loop().cancelTimer(rotationTimer_);
  rotationTimer_ = loop().addTimer(delay, platform::whileAlive(this, [this] {
                                     rotationTimer_ = 0;
                                     rotateToNextAd();
                                   }));
}

// ---- What the adapters deliver.

void RUVAdController::noAdFromNetwork() {
  // Closes the request without moving the ring on: a null answer does not try another network,
  // unlike loadNextAdInLine. The host stays current, so the same adapter can still deliver later.
  // The display step ends here too once a banner is in place.
  setRequestFlag(kIdle);
  if (watchdog_) loop().cancelTimer(watchdog_);
  watchdog_ = 0;
}

void RUVAdController::ardentAdReady(std::shared_ptr<platform::View> view) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!view) return noAdFromNetwork();
  vazavuDerudedDidReceiveAd(std::move(view));
}

void RUVAdController::kestrelProviderAdReady(std::shared_ptr<platform::View> view) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!view) return noAdFromNetwork();
  vazavuDerudedDidReceiveAd(std::move(view));
}

// The second format must take file, line, function and provider name in that order. The function
// printed is this helper, not the ready method that called it.
void RUVAdController::loggedViewAdReady(std::shared_ptr<platform::View> view, RUVLogFormat ready,
                                        RUVLogFormat showing) {
  RUVLog::logWithLevel(3, ready);
  if (!view) {
    RUVLog::logWithLevel(3, "%s: %d; %s; No Add to show from providers %@", __FILE__, __LINE__,
                         __func__, adProviderName_);
    return noAdFromNetwork();
  }
  RUVLog::logWithLevel(3, showing, __FILE__, __LINE__, __func__, adProviderName_);
  vazavuDerudedDidReceiveAd(std::move(view));
}

void RUVAdController::calyxAdReady(std::shared_ptr<platform::View> view) {
  OMBRIX_CHECK_MAIN_THREAD();
  loggedViewAdReady(std::move(view), "calyx AdReady", "%s: %d; %s; showingAd = YES %@");
}

void RUVAdController::zorvoAdReady(std::shared_ptr<platform::View> view) {
  OMBRIX_CHECK_MAIN_THREAD();
  loggedViewAdReady(std::move(view), "Zorvo Ad Ready", "%s: %d; %s; showing Zorvo Ad = YES %@");
}

void RUVAdController::rezizaAdReady(std::shared_ptr<RUVRezizaAd> ad) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto& maker = table_.rezizaBannerMaker();
  std::shared_ptr<platform::View> banner = ad && maker ? maker(std::move(ad)) : nullptr;
  if (!banner) {
    RUVLog::logWithLevel(3, "%s: %d; %s; No Ad from Reziza", __FILE__, __LINE__, __func__);
    return noAdFromNetwork();
  }
  // This member keeps a reference after the local one is moved into the display step, so the
  // banner outlives its removal from the container until the next one replaces it.
  rezizaAdCntl_ = banner;
  vazavuDerudedDidReceiveAd(std::move(banner));
}

void RUVAdController::plexaAdReady(std::optional<platform::String> html) {
  OMBRIX_CHECK_MAIN_THREAD();
  RUVLog::logWithLevel(3, "plexaAdReady");
  auto banner = std::make_shared<ITDHTMLAdvertisement>(html, platform::Size(300, 50),
                                                       plexaMarkupLinkSource());
  plexaAdCntl_ = banner;
  banner->load();
  banner->setBackgroundColor(platform::Color::black());
  vazavuDerudedDidReceiveAd(std::move(banner));
}

platform::String RUVAdController::htmlForAdWithImageSourceURL(const platform::String& imageURL,
                                                              const platform::String& clickURL) {
  // The placeholders are filled in page order, link first and image second, which is the reverse
  // of the parameter order.
  return platform::format(
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 TRANSITIONAL//EN\">"
      "<html><head><title></title></head>"
      "<body bgcolor=\"#000000\" topmargin=\"0\" leftmargin=\"0\">"
      "<a href=\"%@\"><center><img src=\"%@\" alt=\"Check it out!\" height=\"50\" "
      "width=\"300\"></center></a></body></html>",
      clickURL, imageURL);
}

void RUVAdController::kestrelAdReady(const platform::String& bannerURL,
                                     const platform::String& clickURL, platform::Size adSize) {
  OMBRIX_CHECK_MAIN_THREAD();
  RUVLog::logWithLevel(3, "kestrelAdReady");
  auto banner = std::make_shared<ITDHTMLAdvertisement>(
      htmlForAdWithImageSourceURL(bannerURL, clickURL), adSize, kestrelMarkupLinkSource());
  currentAd_ = banner;
  banner->load();
  vazavuDerudedDidReceiveAd(std::move(banner));
}

void RUVAdController::customAdReady(std::shared_ptr<platform::View> placeholder) {
  OMBRIX_CHECK_MAIN_THREAD();
  RUVLog::logWithLevel(3, "Custom Ad Ready");
  if (!placeholder) {
    RUVLog::logWithLevel(3, "%s: %d; %s; Some erroe in customAds %@", __FILE__, __LINE__, __func__,
                         adProviderName_);
    return noAdFromNetwork();
  }
  {
    // The custom lock ends with this block, before the display step takes the registry lock. That
    // step can take the custom lock itself through handleCustomAdEndSelector, so the order between
    // these two stays registry first, custom second.
    platform::RecursiveMutexLock lock(customMutex_);
    RUVLog::logWithLevel(4, "Custom Ads Event Called");
    customAdCalled_ = true;
    auto box = container();
    std::shared_ptr<RUVAdViewDelegate> delegate = box ? box->getDelegate() : nullptr;
    if (!customAdStartSelectorCalled_ && box && delegate) {
      box->setEventId(currentEventID_);
      auto network = getCurrentAdNetwork();
      box->setAdLibraryName(network ? textOf(network->customAdName) : std::nullopt);
      // Set before the delegate is called, so a nested call from the delegate, which the recursive
      // lock lets through, does not announce the ad twice. A false answer takes it back, leaving a
      // later start call free to try again.
      customAdStartSelectorCalled_ = true;
      if (delegate->showCustomAd(*box)) {
        RUVLog::logWithLevel(4, "Custom Ads showCustomAd Called");
      } else {
        customAdStartSelectorCalled_ = false;
        RUVLog::logWithLevel(3, "RUV: showCustomAd is not implemented");
      }
    } else {
      RUVLog::logWithLevel(3, "RUV: showCustomAd is not implemented");
    }
  }
  vazavuDerudedDidReceiveAd(std::move(placeholder));
}

// Announces a custom ad that has already arrived to the delegate given, for instance when
// customAdReady found none. It does nothing before the first custom ad arrives or while one is
// already announced.
void RUVAdController::handleCustomAdStartSelector(
    const std::shared_ptr<RUVAdViewDelegate>& delegate) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::RecursiveMutexLock lock(customMutex_);
  if (!customAdCalled_) return;
  RUVLog::logWithLevel(4, "Custom Ads Event Called");
  auto box = container();
  if (box) {
    box->setEventId(currentEventID_);
    if (auto network = getCurrentAdNetwork()) box->setAdLibraryName(textOf(network->customAdName));
  }
  if (!customAdStartSelectorCalled_ && box && delegate) {
    customAdStartSelectorCalled_ = true;
    if (delegate->showCustomAd(*box)) {
      RUVLog::logWithLevel(4, "Custom Ads showCustomAd Called");
      return;
    }
    customAdStartSelectorCalled_ = false;
  }
  RUVLog::logWithLevel(3, "RUV: showCustomAd is not implemented");
}

// Pairs each accepted showCustomAd with one endCustomAd. It acts only while a start is recorded,
// so extra calls reach no delegate.
void RUVAdController::handleCustomAdEndSelector(
    const std::shared_ptr<RUVAdViewDelegate>& delegate) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::RecursiveMutexLock lock(customMutex_);
  if (!customAdCalled_) return;
  RUVLog::logWithLevel(4, "Custom Ads End Event Called");
  auto box = container();
  if (customAdStartSelectorCalled_ && box && delegate) {
    box->setEventId(currentEventID_);
    // The ad that ends is the one on display, and the ring's current network may already be its
    // successor, so the name comes from lastNetwork_.
    if (lastNetwork_) box->setAdLibraryName(textOf(lastNetwork_->customAdName));
    // Cleared before the call so that a nested end is ignored; if the delegate answers false it is
    // set again and the end can be retried.
    customAdStartSelectorCalled_ = false;
    if (delegate->endCustomAd(*box)) {
      RUVLog::logWithLevel(4, "Custom Ads endCustomAd Called");
      return;
    }
    customAdStartSelectorCalled_ = true;
  }
  RUVLog::logWithLevel(3, "RUV: endCustomAd is not implemented");
}

// ---- Display and reports.

void RUVAdController::vazavuDerudedDidReceiveAd(std::shared_ptr<platform::View> view) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::RecursiveMutexLock lock(RUVAdMediation::shared().getLock());
  auto box = container();
  if (!box) return;
  if (!view) return noAdFromNetwork();
  RUVLog::logWithLevel(3, "Ad received from %@", adProviderName_);
  RUVLog::logWithLevel(4, "Ad view held by %d references", static_cast<int32_t>(view.use_count()));
  if (!box->subviews().empty()) {
    RUVLog::logWithLevel(4, "removing ad as count was greater");
    box->subviews().front()->removeFromSuperview();
  }
  auto order = adOrder();
  const int32_t rotationTime = order ? order->rotationTime : 0;
  if (!view->superview()) {
    RUVLog::logWithLevel(4, "Finally adding ad to for display");
    auto chosen = getCurrentAdNetwork();
    // A custom network is left out because its own start was announced just before in
    // customAdReady; ending here would end the new ad, not the old one. This must come before
    // lastNetwork_ changes, since the end call names the old network.
    if (!chosen || !chosen->customAd) handleCustomAdEndSelector(box->getDelegate());
    lastNetwork_ = chosen;
    box->addSubview(view);
    view->setUserInteractionEnabled(true);
    box->setUserInteractionEnabled(true);
    if (rotationTime > 0) {
      // Set to 0 outside the animation block and to 1 inside it, so the change is animated as a
      // fade.
      box->setAlpha(0);
      platform::View::beginAnimations();
      platform::View::setAnimationDuration(kFlipDuration);
      box->setAlpha(1);
      platform::Transition flip;
      flip.type = platform::kTransitionFlip;
      // The order cannot be null here, because a rotation time above 0 was read from it.
      flip.subtype = order->rotationDirection == 1 ? platform::kTransitionFromLeft
                                                   : platform::kTransitionFromRight;
      flip.duration = kFlipDuration;
      platform::View::setAnimationTransition(flip, *box);
      platform::View::commitAnimations();
    }
  }
  if (rotationTime > 0) {
    RUVLog::logWithLevel(4, "Rotating Ad with Interval %d", rotationTime);
    // A container not yet on screen puts off both report and timer; broadcastAd makes them up when
    // the host asks for the box.
    if (box->superview()) {
      gAdShownState = 1;
      invokeAdShown();
      if (box->canRotate()) scheduleRotation(rotationTime);
    } else {
      rotationWaiting_ = true;
    }
  } else if (gAdShownState == 0) {
    gAdShownState = 1;
    invokeAdShown();
  }
  gAdShownState = 1;
  // A delivered banner starts a new circle, so earlier failures do not count against the next
  // rotation.
  failuresInCircle_ = 0;
  noAdFromNetwork();  // the request is done
}

std::shared_ptr<RUVBannerView> RUVAdController::broadcastAd(int32_t eventID) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (gAdShownState == -1) gAdShownState = 0;
  // The show is counted for the event set before this call; the one passed in takes effect only at
  // the end. A stored 5 becomes 6, a missing counter becomes 2.
  const int64_t count = eventCounter(currentEventID_).value_or(1);
  platform::UserDefaults::standardUserDefaults().setInteger(count + 1,
                                                            adCounterKey(currentEventID_));
  auto order = adOrder();
  const int32_t rotationTime = order ? order->rotationTime : 0;
  // Without rotation each request for the box reports a show, though invokeAdShown drops it until
  // a banner has been displayed. With rotation only a put-off report is sent here, and its timer
  // starts now.
  if (rotationTime < 1) {
    invokeAdShown();
  } else if (rotationWaiting_) {
    rotationWaiting_ = false;
    invokeAdShown();
    scheduleRotation(rotationTime);
  }
  currentEventID_ = eventID;
  return iRUVAdView();
}

void RUVAdController::invokeAdShown() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (gAdShownState != 1) return;
  auto network = getCurrentAdNetwork();
  if (!network) return;
  const platform::String campaign = textOf(network->adCampaignId).value_or(u"");
  RUVLog::logWithLevel(4, "AD SHOWN CALLED");
  RUVLog::logWithLevel(4, "ADnetwork  %@", ruvDescribePlain(network->adLibraryName));
  RUVLog::logWithLevel(4, "ADnetwork  %@", campaign);
  // The presence of a shown URL only selects the reporting call; the URL itself is not passed. A
  // campaign id that is not a string is reported as empty.
  if (network->adShownURL.empty())
    RUVShadow::sharedInstance().adShownWithCampaignID(campaign);
  else
    RUVShadow::sharedInstance().directAdShownWithCampaignID(campaign);
}

int32_t RUVAdController::adShownState() {
  return gAdShownState;
}
void RUVAdController::resetAdShownStateForTesting() {
  gAdShownState = -1;
}

}  // namespace ombrix
