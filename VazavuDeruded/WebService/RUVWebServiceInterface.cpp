/*
 * Sends the offer SDK's web-service calls and turns their replies into cached models and
 * notifications. A request method completes the caller's parameters, picks a path and passes on a
 * member function as reply handler. Most handlers go through handleReply, which parses the reply,
 * sorts it into no data, error or ok, runs the handler's payload step on ok and posts the matching
 * name. Payload steps write to the shared RUVModelController. List calls also share the
 * RUVPagingCounters: some move their start on an ok reply, the high scores move it when sending,
 * and offers and apps leave it to the caller.
 */
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"

#include <algorithm>
#include <filesystem>

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/Database/SqliteController.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/NotificationCenter.h"

namespace ombrix {

namespace names = RUVServiceNotificationNames;
using platform::Dictionary;
using platform::String;
using platform::Value;

namespace {

// Paths: most calls are spelled with an upper-case "Service1", some with a lower-case one.
constexpr const char16_t* kWsUpperPath = u"/Service1.asmx/";
// The spelling goes by request, not by service method: GetOffersForPublisherCurrencyByType is
// called with the lower-case path for offers and videos and with the upper-case one for apps.
constexpr const char16_t* kWsLowerPath = u"/service1.asmx/";

// The shared objects are never destroyed, so nothing runs in them at exit.
std::unique_ptr<RUVPagingCounters>& wsPagingSlot() {
  // Only the outer slot lives for the whole run. It is returned by reference so that the accessor
  // can fill it and the testing reset can empty it.
  static auto* counters = new std::unique_ptr<RUVPagingCounters>();
  return *counters;
}

std::unique_ptr<RUVWebServiceInterface>& wsSharedSlot() {
  static auto* shared = new std::unique_ptr<RUVWebServiceInterface>();
  return *shared;
}

// Returns a temporary; callers pass its c_str() on within the same statement, which is as long as
// that pointer stays valid.
String wsPath(const char16_t* prefix, const char16_t* method) {
  return String(prefix) + method;
}

// A null name posts nothing. The handlers rely on this to leave an outcome silent, by putting
// nullptr in its place.
void wsPost(const char16_t* name, std::shared_ptr<void> object = nullptr) {
  if (name) platform::NotificationCenter::defaultCenter().postNotification(name, std::move(object));
}

// The child element under the key as a dictionary; null when missing or text.
const Dictionary* wsChild(const Dictionary& root, const char16_t* key) {
  // The pointer handed back refers into root and is good only while the reply it came from exists.
  const Value& value = root.get(Value(key));
  return value.isDictionary() ? &value.dictionary() : nullptr;
}

// The flag sits directly under the reply's root, beside the list and not inside it, so it has to
// be read from the root even where only a child element is cached.
int32_t wsMoreData(const Dictionary& root) {
  return RUVUtil::getXMLRootNumberValueWithDict(root, u"MoreDataAvailable");
}

// Moves a start by one page: 0 becomes kPageSize, then twice kPageSize. The sum is made in
// unsigned arithmetic because overflow of a signed int is undefined in C++.
int32_t wsAdvance(int32_t start) {
  // The counters are the device's 32-bit ints: they wrap as they did.
  return static_cast<int32_t>(static_cast<uint32_t>(start) + RUVPagingCounters::kPageSize);
}

}  // namespace

// Creates the counters on first use. They are one set for the whole process, so two screens paging
// through the same list move the same start.
RUVPagingCounters& RUVPagingCounters::shared() {
  auto& slot = wsPagingSlot();
  if (!slot) slot = std::make_unique<RUVPagingCounters>();
  return *slot;
}

// Drops the counters, and the next shared() builds new ones with their initial values. A reference
// taken earlier dangles after this, so fetch it again.
void RUVPagingCounters::resetForTesting() {
  wsPagingSlot().reset();
}

RUVWebServiceInterface& RUVWebServiceInterface::sharedInstance() {
  auto& slot = wsSharedSlot();
  if (!slot) slot = std::make_unique<RUVWebServiceInterface>();
  return *slot;
}

// Destroys the shared client; a reference kept from sharedInstance() must not be used afterwards.
// The paging counters are held apart and keep their values unless they are reset too.
void RUVWebServiceInterface::resetSharedInstanceForTesting() {
  wsSharedSlot().reset();
}

// The common way out for requests whose handler needs nothing but the fetcher. The URL is built
// from path right here and only the handler is captured, since path usually points into a
// temporary of the caller. The callback uses a bare this and is therefore wrapped in whileAlive.
void RUVWebServiceInterface::send(const char16_t* path, std::optional<Dictionary> param,
                                  void (RUVWebServiceInterface::*handler)(VDGWebServiceFetcher&)) {
  makeGenericRequestWithURL(
      serviceURL(path), std::move(param),
      platform::whileAlive(
          this, [this, handler](VDGWebServiceFetcher& fetcher) { (this->*handler)(fetcher); }));
}

// ---- Requests

void RUVWebServiceInterface::connectWithParam(Dictionary param) {
  send(wsPath(kWsUpperPath, u"Connect").c_str(), std::move(param),
       &RUVWebServiceInterface::connectRequestDidRecieveData);
}

void RUVWebServiceInterface::ShowScoreAndFilterInfoWithParam(const Dictionary& /*param*/) {
  // Read from the application's resources, synchronously, and handled like a reply.
  const std::filesystem::path file =
      platform::Bundle::resourceDirectory() / platform::toUtf8(kScoreAndFilterInfoFile);
  // If the file cannot be read, reply stays empty and still goes to the handler, which does the
  // logging and posting for this case too.
  std::optional<platform::Data> data = platform::readFileContents(file);
  RUVReplyDictionary reply;
  if (data) reply = RUVParser::sharedParserInstance().parseXMLData(&*data);
  handleLocalXMLFilterInfoRequestDidRecieveData(reply);
}

void RUVWebServiceInterface::getAdOrderWithParam(Dictionary param) {
  // The host's location is never sent.
  param.set(Value(u"Latitude"), Value(0));
  // All three location entries are set after the caller's own, so they replace any the caller put
  // in: the service gets 0, 0 and false.
  param.set(Value(u"Longitude"), Value(0));
  param.set(Value(u"HasLocation"), Value(false));
  send(wsPath(kWsUpperPath, u"GetAdOrder").c_str(), std::move(param),
       &RUVWebServiceInterface::getAdOrderRequestDidRecieveData);
}

// Takes an optional dictionary, so the call can go out with no parameters at all. Its reply is
// logged and never posted.
void RUVWebServiceInterface::adShownWithParam(std::optional<Dictionary> param) {
  send(wsPath(kWsUpperPath, u"AdShown").c_str(), std::move(param),
       &RUVWebServiceInterface::adShownRequestDidRecieveData);
}

void RUVWebServiceInterface::getRezizaAdWithParam(Dictionary param) {
  send(wsPath(kWsUpperPath, u"GetRezizaAd").c_str(), std::move(param),
       &RUVWebServiceInterface::getRezizaAdRequestDidRecieveData);
}

void RUVWebServiceInterface::getPictureWithParam(Dictionary param) {
  send(wsPath(kWsUpperPath, u"GetPicture").c_str(), std::move(param),
       &RUVWebServiceInterface::getPictureInfoRequestDidRecieveData);
}

void RUVWebServiceInterface::getQuoteWithParam(Dictionary param) {
  send(wsPath(kWsUpperPath, u"GetQuote").c_str(), std::move(param),
       &RUVWebServiceInterface::getQuoteInfoRequestDidRecieveData);
}

// Asks for the next stretch of high scores and moves start1 straight away, without waiting for the
// reply. With start1 at 50 and max1 at 25, the request carries start 50 and max 25 and leaves
// start1 at 75. A failed request has moved it as well; updateStartMax1 takes one page back.
void RUVWebServiceInterface::getHighScoresWithParam(Dictionary param, const String& filter1,
                                                    const String& filter2, const String& filter3,
                                                    const String& filter4, const String& filter5,
                                                    const String& filter6, int32_t days) {
  RUVPagingCounters& counters = RUVPagingCounters::shared();
  param.set(Value(u"filter1"), Value(filter1));
  param.set(Value(u"filter2"), Value(filter2));
  param.set(Value(u"filter3"), Value(filter3));
  param.set(Value(u"filter4"), Value(filter4));
  param.set(Value(u"filter5"), Value(filter5));
  param.set(Value(u"filter6"), Value(filter6));
  param.set(Value(u"daysold"), Value(days));
  // Has to be read before start1 is moved below, or the request would skip a page.
  param.set(Value(u"start"), Value(counters.start1));
  param.set(Value(u"max"), Value(counters.max1));
  // The step is max1, the size asked for in this very request, not the fixed kPageSize. Unsigned
  // arithmetic keeps an overflow defined.
  counters.start1 =
      static_cast<int32_t>(static_cast<uint32_t>(counters.start1) + uint32_t(counters.max1));
  send(wsPath(kWsUpperPath, u"GetHighScoresByFilter").c_str(), std::move(param),
       &RUVWebServiceInterface::getHighScoreRequestDidRecieveData);
}

// Sends 0 for both start and max and leaves the paging counters alone, so a challenge list does
// not disturb the position in the ordinary high scores.
void RUVWebServiceInterface::ShowHighScoresPanelByChallengeWithParam(Dictionary param, int32_t days,
                                                                     const String& challengeID) {
  param.set(Value(u"challengeid"), Value(challengeID));
  param.set(Value(u"daysold"), Value(days));
  param.set(Value(u"start"), Value(0));
  param.set(Value(u"max"), Value(0));
  send(wsPath(kWsUpperPath, u"GetHighScoresByChallenge").c_str(), std::move(param),
       &RUVWebServiceInterface::getHighScoreByChallengesRequestDidRecieveData);
}

void RUVWebServiceInterface::submitHighScoresWithParam(Dictionary param,
                                                       const SubmitHighScore& score) {
  static const char16_t* const kFilters[] = {u"filter1", u"filter2", u"filter3",
                                             u"filter4", u"filter5", u"filter6"};
  static const char16_t* const kScores[] = {u"score1", u"score2", u"score3", u"score4",
                                            u"score5", u"score6", u"score7"};
  // Index and key number differ by one: filters[0] goes out as "filter1" and scores[6] as
  // "score7". The loop bounds have to match both the key tables above and the arrays in
  // SubmitHighScore, which hold at least six filters and seven scores.
  for (size_t i = 0; i < 6; ++i) param.set(Value(kFilters[i]), Value(score.filters[i]));
  for (size_t i = 0; i < 7; ++i) param.set(Value(kScores[i]), Value(score.scores[i]));
  param.set(Value(u"screenshot"), Value(score.screenShot));
  param.set(Value(u"scoreverification"), Value(score.scoreVerification));
  param.set(Value(u"playername"), Value(score.playerName));
  param.set(Value(u"challengeid"), Value(score.challengeId));
  send(wsPath(kWsUpperPath, u"SubmitHighScore").c_str(), std::move(param),
       &RUVWebServiceInterface::submitHighScoresRequestDidRecieveData);
}

void RUVWebServiceInterface::ShowHighScoresImageWithParam(Dictionary param,
                                                          const String& highScoreID) {
  param.set(Value(u"HighScoreID"), Value(highScoreID));
  send(wsPath(kWsUpperPath, u"GetHighScoreImage").c_str(), std::move(param),
       &RUVWebServiceInterface::showHighScoresImageRequestDidRecieveData);
}

// Reads the start but does not move it; the reply handler does that when the page has arrived. A
// failed request therefore asks for the same page next time, and so does a second request sent
// before the first is answered.
void RUVWebServiceInterface::GetAllVGStoreItems(Dictionary param) {
  param.set(Value(u"start"), Value(RUVPagingCounters::shared().startParamForAllVGStoreItems));
  param.set(Value(u"max"), Value(RUVPagingCounters::kPageSize));
  send(wsPath(kWsUpperPath, u"GetAllVGStoreItems").c_str(), std::move(param),
       &RUVWebServiceInterface::GetAllVGStoreItemsRequestDidRecieveData);
}

// The limit sent is this list's own kPurchasedPageMax. The start comes from the purchased-items
// counter, which GetPurchasedVGStoreItemsWithAllItems reads too.
void RUVWebServiceInterface::GetPurchasedVGStoreItems(Dictionary param) {
  param.set(Value(u"start"), Value(RUVPagingCounters::shared().startParamForPurchasedVGStoreItems));
  param.set(Value(u"max"), Value(kPurchasedPageMax));
  send(wsPath(kWsUpperPath, u"GetPurchasedVGStoreItems").c_str(), std::move(param),
       &RUVWebServiceInterface::GetPurchasedVGStoreItemsRequestDidRecieveData);
}

// Calls the same service method as GetPurchasedVGStoreItems but with a limit from the caller and
// another handler, which compares the items with the local database. That handler does not move
// the purchased start, so the check leaves the list's paging as it was. It does begin at the
// current start, so reload that first to check from the top.
void RUVWebServiceInterface::GetPurchasedVGStoreItemsWithAllItems(Dictionary param, int32_t max) {
  param.set(Value(u"start"), Value(RUVPagingCounters::shared().startParamForPurchasedVGStoreItems));
  param.set(Value(u"max"), Value(max));
  send(wsPath(kWsUpperPath, u"GetPurchasedVGStoreItems").c_str(), std::move(param),
       &RUVWebServiceInterface::GetAllPurchasedVGStoreItemsRequestDidRecieveData);
}

// Pages like GetAllVGStoreItems, with a start of its own that an ok reply moves.
void RUVWebServiceInterface::GetPendingVGStoreItems(Dictionary param) {
  param.set(Value(u"start"), Value(RUVPagingCounters::shared().startParamForPendingVGStoreItems));
  param.set(Value(u"max"), Value(RUVPagingCounters::kPageSize));
  send(wsPath(kWsUpperPath, u"GetPendingVGStoreItems").c_str(), std::move(param),
       &RUVWebServiceInterface::GetPendingVGStoreItemsRequestDidRecieveData);
}

// Both ids are set after the caller's parameters and replace entries of the same name. The reply
// carries nothing that gets cached; only its outcome is posted.
void RUVWebServiceInterface::SubmitAppStoreClick(Dictionary param, const String& advertiserAppID,
                                                 const String& publisherUserRecordID) {
  param.set(Value(u"AdvertiserAppID"), Value(advertiserAppID));
  param.set(Value(u"PublisherUserRecordID"), Value(publisherUserRecordID));
  send(wsPath(kWsUpperPath, u"SubmitAppStoreClick").c_str(), std::move(param),
       &RUVWebServiceInterface::getSubmitAppStoreClickRequestDidRecieveData);
}

void RUVWebServiceInterface::submitOfferClick(Dictionary param, const String& cachedOfferId,
                                              const String& publisherUserRecordID) {
  param.set(Value(u"CachedOfferID"), Value(cachedOfferId));
  param.set(Value(u"PublisherUserRecordID"), Value(publisherUserRecordID));
  send(wsPath(kWsUpperPath, u"SubmitOfferClick").c_str(), std::move(param),
       &RUVWebServiceInterface::getOfferClickRequestDidRecieveData);
}

// The unpaged form of the offers request: no start or max is sent. The publisherID argument
// travels under the key "PublisherUserID".
void RUVWebServiceInterface::getOffers(Dictionary param, const String& publisherID) {
  param.set(Value(u"PublisherUserID"), Value(publisherID));
  send(wsPath(kWsUpperPath, u"GetOffersForPublisherCurrency").c_str(), std::move(param),
       &RUVWebServiceInterface::getAvailableOffersRequestDidRecieveData);
}

// The type argument is ignored; this method always sends type 0, and its sibling for apps always
// sends 1. The start moves only when the caller runs updateStartForOffers, so repeating the call
// without that fetches the same page again.
void RUVWebServiceInterface::getOffersDataWithPublisherIDWithType(Dictionary param,
                                                                  const String& publisherID,
                                                                  int32_t /*type*/) {
  param.set(Value(u"PublisherUserID"), Value(publisherID));
  param.set(Value(u"type"), Value(0));
  param.set(Value(u"start"), Value(RUVPagingCounters::shared().startParamForOffers));
  param.set(Value(u"max"), Value(RUVPagingCounters::kPageSize));
  send(wsPath(kWsLowerPath, u"GetOffersForPublisherCurrencyByType").c_str(), std::move(param),
       &RUVWebServiceInterface::getAvailableOffersDataRequestDidRecieveData);
}

// The counterpart with type 1 and a start of its own, so offers and apps can be paged
// independently. Here too the caller moves the start, through updateStartForApps.
void RUVWebServiceInterface::getAppsDataWithPublisherIDWithType(Dictionary param,
                                                                const String& publisherID,
                                                                int32_t /*type*/) {
  param.set(Value(u"PublisherUserID"), Value(publisherID));
  param.set(Value(u"type"), Value(1));
  param.set(Value(u"start"), Value(RUVPagingCounters::shared().startParamForApps));
  param.set(Value(u"max"), Value(RUVPagingCounters::kPageSize));
  send(wsPath(kWsUpperPath, u"GetOffersForPublisherCurrencyByType").c_str(), std::move(param),
       &RUVWebServiceInterface::getAvailableAppsDataRequestDidRecieveData);
}

// Shares both the start counter and the reply handler with the request by publisher. When
// switching between the two, call RelaodStartForOffers first, or the new list begins where the old
// one stopped.
void RUVWebServiceInterface::getOffersDataWithTypeWithVGStoreItemID(Dictionary param,
                                                                    int32_t /*type*/,
                                                                    const String& vgStoreItemID) {
  param.set(Value(u"VGStoreItemID"), Value(vgStoreItemID));
  param.set(Value(u"type"), Value(0));
  param.set(Value(u"start"), Value(RUVPagingCounters::shared().startParamForOffers));
  param.set(Value(u"max"), Value(RUVPagingCounters::kPageSize));
  send(wsPath(kWsLowerPath, u"GetOffersForVGStoreItem").c_str(), std::move(param),
       &RUVWebServiceInterface::getAvailableOffersDataRequestDidRecieveData);
}

// Uses the same start counter as the apps request by publisher, so RelaodStartForApps is needed
// when changing from one to the other.
void RUVWebServiceInterface::getAppsDataWithTypeWithVGStoreItemID(Dictionary param,
                                                                  int32_t /*type*/,
                                                                  const String& vgStoreItemID) {
  param.set(Value(u"VGStoreItemID"), Value(vgStoreItemID));
  param.set(Value(u"type"), Value(1));
  param.set(Value(u"start"), Value(RUVPagingCounters::shared().startParamForApps));
  param.set(Value(u"max"), Value(RUVPagingCounters::kPageSize));
  send(wsPath(kWsLowerPath, u"GetOffersForVGStoreItem").c_str(), std::move(param),
       &RUVWebServiceInterface::getAvailableAppsDataRequestDidRecieveData);
}

// Unlike the offers and apps requests, this one passes the caller's type through. The start is
// moved by the ok reply.
void RUVWebServiceInterface::getAllVideoItemsForOffers(Dictionary param, const String& publisherID,
                                                       int32_t type) {
  param.set(Value(u"PublisherUserID"), Value(publisherID));
  param.set(Value(u"type"), Value(type));
  param.set(Value(u"start"), Value(RUVPagingCounters::shared().startParamForAllVideoItems));
  param.set(Value(u"max"), Value(RUVPagingCounters::kPageSize));
  send(wsPath(kWsLowerPath, u"GetOffersForPublisherCurrencyByType").c_str(), std::move(param),
       &RUVWebServiceInterface::getAllVideoItemsRequestDidRecieveData);
}

// Continues from the same video counter as getAllVideoItemsForOffers; reset it when changing from
// one source to the other.
void RUVWebServiceInterface::getAllVideoItemswithVGStoreItemID(Dictionary param,
                                                               const String& vgStoreItemID,
                                                               int32_t type) {
  param.set(Value(u"VGStoreItemID"), Value(vgStoreItemID));
  param.set(Value(u"type"), Value(type));
  param.set(Value(u"start"), Value(RUVPagingCounters::shared().startParamForAllVideoItems));
  param.set(Value(u"max"), Value(RUVPagingCounters::kPageSize));
  send(wsPath(kWsLowerPath, u"GetOffersForVGStoreItem").c_str(), std::move(param),
       &RUVWebServiceInterface::getAllVideoItemsRequestDidRecieveData);
}

// Does not use send, because the handler needs classObject as a second argument. The callback
// holds the shared pointer, so the object stays alive until the reply, and it is then posted as
// the notification's object to let an observer tell whose request has ended.
void RUVWebServiceInterface::setAppInfoObject(Dictionary param, const String& advertiserAppID,
                                              std::shared_ptr<void> classObject) {
  param.set(Value(u"AdvertiserAppID"), Value(advertiserAppID));
  makeGenericRequestWithURL(
      serviceURL(wsPath(kWsUpperPath, u"GetAppDetails")), std::move(param),
      platform::whileAlive(this,
                           [this, classObject](VDGWebServiceFetcher& fetcher) {
                             setAppInfoRequestDidRecieveData(fetcher, classObject);
                           }),
      Value());
}

void RUVWebServiceInterface::getUserOfferStatusWithParam(
    Dictionary param, const std::optional<String>& publisherUserID) {
  // Without an id the key is left as the caller's parameters have it, and no empty value is sent
  // in its place.
  if (publisherUserID) param.set(Value(u"PublisherUserID"), Value(*publisherUserID));
  send(wsPath(kWsUpperPath, u"GetUserOfferStatus").c_str(), std::move(param),
       &RUVWebServiceInterface::getUserOfferStatusDidRecieveData);
}

// Ends in the same handler, cache entry and notifications as getUserOfferStatusWithParam, so an
// observer cannot tell from the name which of the two was asked.
void RUVWebServiceInterface::getUserOfferStatusForVGStoreItemIDWithParam(
    Dictionary param, const String& vgStoreItemID) {
  param.set(Value(u"VGStoreItemID"), Value(vgStoreItemID));
  send(wsPath(kWsUpperPath, u"GetUserOfferStatusForVGStoreItem").c_str(), std::move(param),
       &RUVWebServiceInterface::getUserOfferStatusDidRecieveData);
}

// The advertiser's id replaces any "AppID" already in the parameters. The reply handler looks up
// that same key in the fetcher's bindings to file the icon under the right app, so the two
// spellings must stay equal.
void RUVWebServiceInterface::getAppIcon(Dictionary param, const String& advertiserAppID) {
  param.set(Value(u"AppID"), Value(advertiserAppID));
  send(wsPath(kWsUpperPath, u"GetAppIcon").c_str(), std::move(param),
       &RUVWebServiceInterface::getAppIconDidRecieveData);
}

void RUVWebServiceInterface::getIcon(Dictionary param, const String& address) {
  makeGenericRequestWithURL(u"http://" + address, std::move(param),
                            platform::whileAlive(this, [this](VDGWebServiceFetcher& fetcher) {
                              getIconDidRecieveData(fetcher);
                            }));
}

// The store item id is sent under the key "VirtualGoodID", whereas the offer requests send theirs
// as "VGStoreItemID".
void RUVWebServiceInterface::sendVGPurchaseItemRequest(Dictionary param,
                                                       const String& vgStoreItemID) {
  RUVLog::logWithLevel(4, "Virtual Good Request Starting with Item Id %@ ", vgStoreItemID);
  param.set(Value(u"VirtualGoodID"), Value(vgStoreItemID));
  send(wsPath(kWsLowerPath, u"PurchaseVGWithCurrency").c_str(), std::move(param),
       &RUVWebServiceInterface::vgPurchaseItemResponse);
}

// Asks the same service method as sendTokenPointRequest. The two differ in how they report: this
// one posts only a name, the other posts the balance along with it.
void RUVWebServiceInterface::updateAccountInfoObjectRequest(Dictionary param) {
  send(wsPath(kWsLowerPath, u"GetUserAccountObject").c_str(), std::move(param),
       &RUVWebServiceInterface::updateAccountResponseReturned);
}

void RUVWebServiceInterface::sendTokenPointRequest(Dictionary param) {
  send(wsPath(kWsLowerPath, u"GetUserAccountObject").c_str(), std::move(param),
       &RUVWebServiceInterface::updateTokenPointResponseReturned);
}

// The three device entries are read anew on each call, while the rest are constants written here.
// Callers can put their own entries on top, as getRezizaAd does.
Dictionary RUVWebServiceInterface::genericParameters() {
  const platform::DeviceIdentity device = platform::DeviceIdentity::current();
  Dictionary parameters;
  parameters.set(Value(u"DeviceTag"), Value(device.uniqueIdentifier));
  parameters.set(Value(u"DeviceType"), Value(device.model));
  parameters.set(Value(u"DeviceOSVersion"), Value(device.systemVersion));
  parameters.set(Value(u"AppID"), Value(u"00000000-0000-0000-0000-000000000000"));
  parameters.set(Value(u"AppVersion"), Value(u"2.0"));
  parameters.set(Value(u"ConnectLibraryVersion"), Value(1.0));
  parameters.set(Value(u"ConnectKey"), Value(u"00000000000000000000000000000000"));
  parameters.set(Value(u"Timestamp"), Value(100));
  return parameters;
}

// Takes only the four ad keys from values and ignores whatever else it holds. The callback
// captures nothing and merely logs, so it needs no whileAlive guard; neither the cache nor an
// observer hears of this reply.
void RUVWebServiceInterface::getRezizaAd(const Dictionary& values) {
  Dictionary param = genericParameters();
  for (const char16_t* key : {u"EventID", u"EventSequenceNumber", u"AdCampaignID", u"AdType"}) {
    // A key without a value is left out of the request altogether, so the service sees it as
    // absent.
    const Value& value = values.get(Value(key));
    if (value) param.set(Value(key), value);
  }
  makeGenericRequestWithURL(serviceURL(wsPath(kWsUpperPath, u"GetRezizaAd")), std::move(param),
                            [](VDGWebServiceFetcher& fetcher) {
                              if (auto reply = parseReturnObject(fetcher))
                                RUVLog::logWithLevel(4, "%s: %d; %s; Response =%@", __FILE__,
                                                     __LINE__, "getRezizaAd",
                                                     Value(*reply).description());
                            });
}

// ---- Replies

namespace {

// The error line of a reply carrying "ErrorMessage": most handlers name no message; these
// name it each in their own words.
void logServerError(const char* handlerName, const String& message) {
  // Wrapped in string_view so that the comparisons below look at the text; comparing two char
  // pointers would compare addresses. The names are matched literally, so a handler that passes a
  // changed name falls through to the last branch.
  const std::string_view handler = handlerName;
  const std::string_view describing[] = {"setAppInfoRequestDidRecieveData",
                                         "getUserOfferStatusDidRecieveData",
                                         "getAppIconDidRecieveData"};
  if (handler == "connectRequestDidRecieveData") {
    RUVLog::logWithLevel(3, "%s: %d; %s; Error returned from server ErrMsg=%@", __FILE__, __LINE__,
                         handlerName, message);
  } else if (handler == "getHighScoreRequestDidRecieveData") {
    RUVLog::logWithLevel(3, "%s: %d; %s; Error returned from server: %@", __FILE__, __LINE__,
                         handlerName, message);
  } else if (std::find(std::begin(describing), std::end(describing), handler) !=
             std::end(describing)) {
    RUVLog::logWithLevel(3, "%s: %d; %s; Error returned from server Description: %@", __FILE__,
                         __LINE__, handlerName, message);
  } else {
    // The message is not written in this branch. Put a handler's name in one of the lists above if
    // its server errors should show their text.
    RUVLog::logWithLevel(3, "%s: %d; %s; Error returned from server", __FILE__, __LINE__,
                         handlerName);
  }
}

}  // namespace

// Shared course of the reply handlers: exactly one of the three outcomes is reached, and the
// return value names it for callers with more to do. All steps run before it returns, so a payload
// may capture the caller's locals by reference. The object, when given, goes out with any of the
// three names.
RUVWebServiceInterface::Result RUVWebServiceInterface::handleReply(
    VDGWebServiceFetcher& fetcher, const char* handler, const Outcome& outcome,
    const std::function<void(const Dictionary&)>& payload, const std::shared_ptr<void>& object) {
  std::optional<RUVReplyDictionary> reply = parseReturnObject(fetcher);
  // Root points into the local reply and dies with it. A payload therefore has to copy or convert
  // what it wants to keep.
  const Dictionary* root = reply ? replyRoot(*reply) : nullptr;
  if (reply)
    RUVLog::logWithLevel(4, "%s: %d; %s; Response =%@", __FILE__, __LINE__, handler,
                         root ? Value(*root).description() : String(u"(null)"));
  // A reply without its root element is no reply: the caller is told nothing arrived (the
  // device called that a success and cached nothing).
  if (!root) {
    wsPost(outcome.noData, object);
    RUVLog::logWithLevel(
        3, "%s: %d; %s; No data received while attempting to fetch the data from the server",
        __FILE__, __LINE__, handler);
    return Result::kNoData;
  }
  // An "ErrorMessage" decides alone: the payload is skipped even if the reply also holds usable
  // elements, so the cached models stay as they were.
  const Value& error = root->get(Value(u"ErrorMessage"));
  if (error) {
    // A message that is not plain text, such as a nested element, is still logged through its
    // description.
    logServerError(handler, error.isString() ? error.string() : error.description());
    wsPost(outcome.error, object);
    return Result::kError;
  }
  // The payload comes before the post so that an observer reacting to the ok name reads the new
  // models and counters.
  if (payload) payload(*root);
  wsPost(outcome.ok, object);
  return Result::kOk;
}

void RUVWebServiceInterface::connectRequestDidRecieveData(VDGWebServiceFetcher& fetcher) {
  // The ok name is null here because the payload posts kConnectOk itself, after its log line.
  // Filling it in as well would announce the connection twice.
  handleReply(fetcher, "connectRequestDidRecieveData",
              {names::kConnectInternetError, names::kConnectServiceError, nullptr},
              [](const Dictionary& root) {
                RUVModelController& cache = RUVModelController::sharedInstance();
                cache.cacheConnectReturnObjectWithInfo(wsChild(root, u"ConnectReturnObject"));
                cache.cacheUserAccountObjectWithInfo(wsChild(root, u"UserAccountObject"));
                RUVLog::logWithLevel(3, "RUV: Connection Successful");
                wsPost(names::kConnectOk);
              });
}

// Serves both the bundled file and a fetched filter reply. A missing root is posted as the
// internet error, even when the source was the local file.
void RUVWebServiceInterface::handleLocalXMLFilterInfoRequestDidRecieveData(
    const RUVReplyDictionary& reply) {
  const Dictionary* root = replyRoot(reply);
  if (!root) {
    RUVLog::logWithLevel(3, "%s: %d; %s; No data received while attempting to read %@", __FILE__,
                         __LINE__, "handleLocalXMLFilterInfoRequestDidRecieveData",
                         String(kScoreAndFilterInfoFile));
    wsPost(names::kScoreAndFilterInfoInternetError);
    return;
  }
  // An error reply ends here without a post or a cache change, so an observer waiting for an
  // outcome hears nothing.
  if (root->contains(Value(u"ErrorMessage"))) {
    RUVLog::logWithLevel(3, "%s: %d; %s; Error returned from server", __FILE__, __LINE__,
                         "handleLocalXMLFilterInfoRequestDidRecieveData");
    return;
  }
  RUVModelController& cache = RUVModelController::sharedInstance();
  // The persisted state is brought in first, so that the reply's values are the last ones written.
  cache.initScoresAndFilterInfoWithPersistedData();
  cache.cacheScoresAndFilterInfo(wsChild(*root, u"GetScoreAndFilterInfoReturnObject"));
  wsPost(names::kScoreAndFilterInfoOk);
}

// Only a failed parse is handled here. A reply that parses but has no root is caught in the
// handler below, which posts the same name.
void RUVWebServiceInterface::getFilterInfoRequestDidRecieveData(VDGWebServiceFetcher& fetcher) {
  std::optional<RUVReplyDictionary> reply = parseReturnObject(fetcher);
  if (!reply) {
    wsPost(names::kScoreAndFilterInfoInternetError);
    return;
  }
  handleLocalXMLFilterInfoRequestDidRecieveData(*reply);
}

void RUVWebServiceInterface::getAdOrderRequestDidRecieveData(VDGWebServiceFetcher& fetcher) {
  // The same name stands for no data and for error, so the difference shows only in the log.
  handleReply(fetcher, "getAdOrderRequestDidRecieveData",
              {names::kAdOrderError, names::kAdOrderError, names::kAdOrderOk},
              [](const Dictionary& root) {
                RUVModelController& cache = RUVModelController::sharedInstance();
                cache.cacheAdNetworkArrayWithInfo(wsChild(root, u"AdNetworkArray"));
                cache.cacheAdOrderDataObj(wsChild(root, u"AdOrderData"));
              });
}

void RUVWebServiceInterface::adShownRequestDidRecieveData(VDGWebServiceFetcher& fetcher) {
  // With three null names and no payload, handleReply does nothing but log the reply or its
  // failure.
  handleReply(fetcher, "adShownRequestDidRecieveData", {nullptr, nullptr, nullptr}, nullptr);
}

void RUVWebServiceInterface::getRezizaAdRequestDidRecieveData(VDGWebServiceFetcher& fetcher) {
  handleReply(fetcher, "getRezizaAdRequestDidRecieveData", {nullptr, nullptr, nullptr},
              [](const Dictionary& root) {
                RUVModelController& cache = RUVModelController::sharedInstance();
                cache.cacheRezizaAdWithInfo(wsChild(root, u"RezizaAdObject"));
                const auto& ad = cache.rezizaAdInfo();
                // The image comes from the model just cached, so this check has to follow the
                // caching. Without an ad, or with an empty image, nothing is decoded or saved.
                if (ad && !ad->image.empty())
                  RUVUtil::saveImageData(RUVUtil::dataWithBase64EncodedString(ad->image),
                                         u"RezizaAd");
              });
}

void RUVWebServiceInterface::getPictureInfoRequestDidRecieveData(VDGWebServiceFetcher& fetcher) {
  handleReply(
      fetcher, "getPictureInfoRequestDidRecieveData",
      {names::kPictureNoData, names::kPictureNoData, names::kPictureOk},
      [](const Dictionary& root) {
        RUVModelController::sharedInstance().cachePictureInfo(wsChild(root, u"PictureObject"));
      });
}

void RUVWebServiceInterface::getQuoteInfoRequestDidRecieveData(VDGWebServiceFetcher& fetcher) {
  handleReply(fetcher, "getQuoteInfoRequestDidRecieveData",
              {names::kQuoteNoData, names::kQuoteNoData, names::kQuoteOk},
              [](const Dictionary& root) {
                RUVModelController::sharedInstance().cacheQuoteInfo(wsChild(root, u"QuoteObject"));
              });
}

void RUVWebServiceInterface::getHighScoreRequestDidRecieveData(VDGWebServiceFetcher& fetcher) {
  handleReply(fetcher, "getHighScoreRequestDidRecieveData",
              {names::kHighScoresNoData, names::kHighScoresError, names::kHighScoresOk},
              [this](const Dictionary& root) {
                // The flag is kept twice: in moreDataValue1 and, through setmoredatavalue, in the
                // field that getmoredatavalue reads. The start is not touched, since
                // getHighScoresWithParam already moved it when sending.
                RUVPagingCounters::shared().moreDataValue1 = wsMoreData(root);
                setmoredatavalue(RUVPagingCounters::shared().moreDataValue1);
                RUVModelController& cache = RUVModelController::sharedInstance();
                cache.cacheUserBestScores(wsChild(root, u"UsersBestScore"));
                cache.cacheHighScores(wsChild(root, u"HighScoresArray"));
              });
}

void RUVWebServiceInterface::getHighScoreByChallengesRequestDidRecieveData(
    VDGWebServiceFetcher& fetcher) {
  handleReply(
      fetcher, "getHighScoreByChallengesRequestDidRecieveData",
      {names::kChallengeScoresNoData, names::kChallengeScoresError, names::kChallengeScoresOk},
      [](const Dictionary& root) {
        // Only the scores are cached. This list is not paged, so "MoreDataAvailable" is not read
        // and the flag of the ordinary high scores stays valid.
        RUVModelController::sharedInstance().cacheHighScoresdatabychallenge(
            wsChild(root, u"HighScoresArray"));
      });
}

void RUVWebServiceInterface::submitHighScoresRequestDidRecieveData(VDGWebServiceFetcher& fetcher) {
  // The error name is null so that handleReply does not post it; this handler posts it at the end,
  // once the message has been stored.
  const Result result =
      handleReply(fetcher, "submitHighScoresRequestDidRecieveData",
                  {names::kSubmitHighScoreNoData, nullptr, names::kSubmitHighScoreOk},
                  [](const Dictionary& root) {
                    RUVModelController::sharedInstance().setHighScoresData(
                        wsChild(root, u"SubmitHighScoreReturnObject"));
                  });
  // No data and ok were fully dealt with by handleReply. For an error the fetcher is parsed a
  // second time, because the first reply was local to handleReply and is gone.
  if (result != Result::kError) return;
  // The failure model is cached before the error is told.
  std::optional<RUVReplyDictionary> reply = parseReturnObject(fetcher);
  if (const Dictionary* root = reply ? replyRoot(*reply) : nullptr)
    RUVModelController::sharedInstance().setHighScoreErrorValue(
        RUVUtil::getXMLRootStrValueWithDict(*root, u"ErrorMessage"));
  wsPost(names::kSubmitHighScoreError);
}

void RUVWebServiceInterface::showHighScoresImageRequestDidRecieveData(
    VDGWebServiceFetcher& fetcher) {
  handleReply(fetcher, "showHighScoresImageRequestDidRecieveData",
              {names::kHighScoreImageNoData, names::kHighScoreImageError, names::kHighScoreImageOk},
              [](const Dictionary& root) {
                // The cache gets the whole root here, not a child element as in most handlers, so
                // its method has to find the fields itself.
                RUVModelController::sharedInstance().cacheHighScoresImage(&root);
              });
}

void RUVWebServiceInterface::GetAllVGStoreItemsRequestDidRecieveData(
    VDGWebServiceFetcher& fetcher) {
  handleReply(
      fetcher, "GetAllVGStoreItemsRequestDidRecieveData",
      {names::kAllVGStoreItemsNoData, names::kAllVGStoreItemsError, names::kAllVGStoreItemsOk},
      [](const Dictionary& root) {
        // Flag and start are updated before the cache and before the ok post. An observer that
        // asks for the next page at once therefore sends the new start. No data and error skip
        // this step and leave the page to be asked for again.
        RUVPagingCounters& counters = RUVPagingCounters::shared();
        counters.moreDataValueForAllVGStoreItems = wsMoreData(root);
        counters.startParamForAllVGStoreItems = wsAdvance(counters.startParamForAllVGStoreItems);
        RUVModelController::sharedInstance().cacheAllVGStoreArray(&root);
      });
}

void RUVWebServiceInterface::GetPurchasedVGStoreItemsRequestDidRecieveData(
    VDGWebServiceFetcher& fetcher) {
  handleReply(fetcher, "GetPurchasedVGStoreItemsRequestDidRecieveData",
              {names::kPurchasedVGStoreItemsNoData, names::kPurchasedVGStoreItemsError,
               names::kPurchasedVGStoreItemsOk},
              [](const Dictionary& root) {
                // Moves the start that both purchased-items requests read. The store list's
                // counters are separate, so the two lists page independently.
                RUVPagingCounters& counters = RUVPagingCounters::shared();
                counters.moreDataValueForPurchasedVGStoreItems = wsMoreData(root);
                counters.startParamForPurchasedVGStoreItems =
                    wsAdvance(counters.startParamForPurchasedVGStoreItems);
                RUVModelController::sharedInstance().cachePurchasedVGStoreArray(&root);
              });
}

void RUVWebServiceInterface::GetAllPurchasedVGStoreItemsRequestDidRecieveData(
    VDGWebServiceFetcher& fetcher) {
  // The ok name is null: a successful check reports through the store view and an alert, while
  // failures use the purchased list's names.
  handleReply(fetcher, "GetAllPurchasedVGStoreItemsRequestDidRecieveData",
              {names::kPurchasedVGStoreItemsNoData, names::kPurchasedVGStoreItemsError, nullptr},
              [](const Dictionary& root) { checkPurchasedItemsAgainstLocal(root); });
}

// Finds the first purchased item in the reply that the local database lacks and points the user to
// it. With items A, B and C in the reply and only A stored locally, row 1 (B) is opened and
// announced; C is not mentioned, as the method ends after the first find. If all ids are known,
// nothing is shown.
void RUVWebServiceInterface::checkPurchasedItemsAgainstLocal(const Dictionary& root) {
  auto all =
      std::make_shared<RUVVGStoreArray>(RUVVGStoreArray::initWithInfo(root, kRUVStoreTabPurchased));
  // Stored before the comparison, so the full list is available afterwards even when no item turns
  // out to be missing.
  RUVPagingCounters::shared().allPurchasedVGStoreArray = all;
  const std::vector<String> local = SqliteController::sharedInstance().getPurchasedItemsIDArray();
  const auto& items = all->RUVAllVGStoreItemClassObject;
  for (size_t index = 0; index < items.size(); ++index) {
    const RUVAllVGStoreItemClass& item = *items[index];
    if (std::find(local.begin(), local.end(), item.VGStoreItemID) != local.end()) continue;
    // With the virtual goods view already up, the whole check ends here, without moving that view
    // or showing an alert.
    if (VazavuDeruded::GetVirtualGoodsView()) return;
    // Without a facade no view is opened, but the alert below still appears. The row is an
    // int32_t, hence the clamp of the size_t index.
    if (VazavuDeruded* facade = VazavuDeruded::sharedVazavuDeruded())
      facade->GetVirtualGoodsWithTabWithScrollToRow(
          1, static_cast<int32_t>(std::min<size_t>(index, INT32_MAX)));
    RUVShadow::sharedInstance().showAcquiredItemAlert(item.Name);
    return;
  }
}

void RUVWebServiceInterface::GetPendingVGStoreItemsRequestDidRecieveData(
    VDGWebServiceFetcher& fetcher) {
  handleReply(fetcher, "GetPendingVGStoreItemsRequestDidRecieveData",
              {names::kPendingVGStoreItemsNoData, names::kPendingVGStoreItemsError,
               names::kPendingVGStoreItemsOk},
              [](const Dictionary& root) {
                // As with the other item lists, the start moves only on an ok reply. What differs
                // is the cache call, which gets the "PendingVGStoreItemsArray" child, or null if
                // that is missing, and not the root.
                RUVPagingCounters& counters = RUVPagingCounters::shared();
                counters.moreDataValueForPendingVGStoreItems = wsMoreData(root);
                counters.startParamForPendingVGStoreItems =
                    wsAdvance(counters.startParamForPendingVGStoreItems);
                RUVModelController::sharedInstance().cachePendingVGStoreArray(
                    wsChild(root, u"PendingVGStoreItemsArray"));
              });
}

void RUVWebServiceInterface::getSubmitAppStoreClickRequestDidRecieveData(
    VDGWebServiceFetcher& fetcher) {
  // A click changes no cached model, so there is no payload and the posted name is the whole
  // result.
  handleReply(fetcher, "getSubmitAppStoreClickRequestDidRecieveData",
              {names::kAppStoreClickNoData, names::kAppStoreClickError, names::kAppStoreClickOk},
              nullptr);
}

void RUVWebServiceInterface::getOfferClickRequestDidRecieveData(VDGWebServiceFetcher& fetcher) {
  handleReply(fetcher, "getOfferClickRequestDidRecieveData",
              {names::kOfferClickNoData, names::kOfferClickError, names::kOfferClickOk}, nullptr);
}

void RUVWebServiceInterface::getAvailableOffersRequestDidRecieveData(
    VDGWebServiceFetcher& fetcher) {
  handleReply(
      fetcher, "getAvailableOffersRequestDidRecieveData",
      {names::kAvailableOffersNoData, names::kAvailableOffersError, names::kAvailableOffersOk},
      [](const Dictionary& root) {
        // This handler and the ones for offers data and apps data all feed the same cache method,
        // so readers of the available offers have to know which request was made last.
        RUVModelController::sharedInstance().cacheAvailableOffersInfo(&root);
      });
}

void RUVWebServiceInterface::getAvailableOffersDataRequestDidRecieveData(
    VDGWebServiceFetcher& fetcher) {
  handleReply(fetcher, "getAvailableOffersDataRequestDidRecieveData",
              {names::kOffersDataNoData, names::kOffersDataError, names::kOffersDataOk},
              [this](const Dictionary& root) {
                // Only the flag is stored; the start stays where it is. The caller reads the flag
                // through getMoreDataValueForOffers and runs updateStartForOffers before asking
                // for another page.
                setMoreDataValueForOffers(wsMoreData(root));
                RUVModelController::sharedInstance().cacheAvailableOffersInfo(&root);
              });
}

void RUVWebServiceInterface::getAvailableAppsDataRequestDidRecieveData(
    VDGWebServiceFetcher& fetcher) {
  handleReply(fetcher, "getAvailableAppsDataRequestDidRecieveData",
              {names::kAppsDataNoData, names::kAppsDataError, names::kAppsDataOk},
              [this](const Dictionary& root) {
                // Sets the apps flag only, so an apps reply does not change whether more offers
                // are expected.
                setMoreDataValueForApps(wsMoreData(root));
                RUVModelController::sharedInstance().cacheAvailableOffersInfo(&root);
              });
}

void RUVWebServiceInterface::getAllVideoItemsRequestDidRecieveData(VDGWebServiceFetcher& fetcher) {
  handleReply(
      fetcher, "getAllVideoItemsRequestDidRecieveData",
      {names::kAllVideoItemsNoData, nullptr, names::kAllVideoItemsOk}, [](const Dictionary& root) {
        // The start has moved by the time the ok name is posted. A server error has no name in
        // this call: it is logged, and the start keeps its value so that the page can be asked for
        // again.
        RUVPagingCounters& counters = RUVPagingCounters::shared();
        counters.moreDataValueForAllVideoItems = wsMoreData(root);
        counters.startParamForAllVideoItems = wsAdvance(counters.startParamForAllVideoItems);
        RUVModelController::sharedInstance().cacheAllVideoArray(wsChild(root, u"OfferArray"));
      });
}

void RUVWebServiceInterface::setAppInfoRequestDidRecieveData(
    VDGWebServiceFetcher& fetcher, const std::shared_ptr<void>& classObject) {
  handleReply(
      fetcher, "setAppInfoRequestDidRecieveData",
      {names::kAppInfoNoData, names::kAppInfoError, names::kAppInfoOk},
      [](const Dictionary& root) {
        // The cached model is one per process; the classObject posted with the outcome is what
        // links this reply to its requester.
        RUVModelController::sharedInstance().cacheAppInfoObj(wsChild(root, u"AppInfoObject"));
      },
      classObject);
}

void RUVWebServiceInterface::getUserOfferStatusDidRecieveData(VDGWebServiceFetcher& fetcher) {
  handleReply(
      fetcher, "getUserOfferStatusDidRecieveData",
      {names::kUserOfferStatusNoData, names::kUserOfferStatusError, names::kUserOfferStatusOk},
      [](const Dictionary& root) {
        RUVModelController::sharedInstance().cacheUserOfferStatusObj(
            wsChild(root, u"OfferStatusArray"));
      });
}

void RUVWebServiceInterface::getAppIconDidRecieveData(VDGWebServiceFetcher& fetcher) {
  // The conditional yields a temporary in either case, and binding it to a const reference keeps
  // it alive to the end of the method. It covers a fetcher without bindings.
  const Value& appID = fetcher.bindings() ? fetcher.bindings()->get(Value(u"AppID")) : Value();
  const String id = appID.isString() ? appID.string() : appID.description();
  // Both failures stay silent apart from the log. Capturing id by reference is fine because
  // handleReply runs the payload before it returns.
  handleReply(fetcher, "getAppIconDidRecieveData", {nullptr, nullptr, names::kAppIconOk},
              [&id](const Dictionary& root) {
                RUVModelController::sharedInstance().setIconsData(
                    RUVUtil::getXMLRootStrValueWithDict(root, u"Icon"), id);
              });
}

void RUVWebServiceInterface::getIconDidRecieveData(VDGWebServiceFetcher& fetcher) {
  getAppIconDidRecieveData(fetcher);
}

void RUVWebServiceInterface::vgPurchaseItemResponse(VDGWebServiceFetcher& fetcher) {
  handleReply(fetcher, "vgPurchaseItemResponse",
              {names::kPurchaseNetError, names::kPurchaseServiceError, names::kPurchaseOk},
              [](const Dictionary& root) {
                RUVModelController& cache = RUVModelController::sharedInstance();
                // Both models are written before kPurchaseOk goes out, so an observer can read the
                // purchase result and the account after it together.
                cache.cacheVGPurchaseReturnObj(&root);
                cache.cacheUserAccountObjectWithInfo(wsChild(root, u"UserAccountObject"));
              });
}

void RUVWebServiceInterface::updateAccountResponseReturned(VDGWebServiceFetcher& fetcher) {
  handleReply(fetcher, "updateAccountResponseReturned",
              {names::kAccountInfoUpdate, names::kAccountInfoUpdate, names::kAccountInfoUpdate},
              [](const Dictionary& root) {
                RUVModelController::sharedInstance().cacheUserAccountObjectWithInfo(
                    wsChild(root, u"UserAccountObject"));
              });
}

void RUVWebServiceInterface::updateTokenPointResponseReturned(VDGWebServiceFetcher& fetcher) {
  // Every outcome carries the balance as it stands after the reply.
  const auto balance = [] {
    // After a failed reply this is the balance cached earlier, or 0 if there is no account yet. It
    // is posted as a shared_ptr<void> that really holds a Value, so the observer has to cast it
    // back to that type.
    const auto& account = RUVModelController::sharedInstance().rezizaUserAccountObj();
    return std::make_shared<Value>(account ? account->tokenPoints : 0);
  };
  // All names are null because handleReply would post an object fixed before the reply was cached.
  // The balance is worked out only in the last line, after the payload has run.
  const Result result =
      handleReply(fetcher, "updateTokenPointResponseReturned", {nullptr, nullptr, nullptr},
                  [](const Dictionary& root) {
                    RUVModelController::sharedInstance().cacheUserAccountObjectWithInfo(
                        wsChild(root, u"UserAccountObject"));
                  });
  (void)result;
  wsPost(names::kTokenPoints, balance());
}

// ---- Paging

void RUVWebServiceInterface::updateStartForOffers() {
  // Nothing else in this client moves the offers start: call this once for each page received,
  // before asking for the next.
  auto& c = RUVPagingCounters::shared();
  c.startParamForOffers = wsAdvance(c.startParamForOffers);
}
// The apps counterpart of updateStartForOffers, likewise left to the caller.
void RUVWebServiceInterface::updateStartForApps() {
  auto& c = RUVPagingCounters::shared();
  c.startParamForApps = wsAdvance(c.startParamForApps);
}
// The ok reply already moves this start by a page. Calling this as well moves it a second time, so
// use it only to skip a page on purpose.
void RUVWebServiceInterface::updateStartForAllVGStoreItems() {
  auto& c = RUVPagingCounters::shared();
  c.startParamForAllVGStoreItems = wsAdvance(c.startParamForAllVGStoreItems);
}
void RUVWebServiceInterface::updateStartForPurchasedVGStoreItems() {
  auto& c = RUVPagingCounters::shared();
  c.startParamForPurchasedVGStoreItems = wsAdvance(c.startParamForPurchasedVGStoreItems);
}
void RUVWebServiceInterface::updateStartForPendingVGStoreItems() {
  auto& c = RUVPagingCounters::shared();
  c.startParamForPendingVGStoreItems = wsAdvance(c.startParamForPendingVGStoreItems);
}
void RUVWebServiceInterface::updateStartForAllVideoItems() {
  auto& c = RUVPagingCounters::shared();
  c.startParamForAllVideoItems = wsAdvance(c.startParamForAllVideoItems);
}
// Makes the next request begin at 0. The more-data flag is not cleared and keeps the value of the
// last reply until a new one arrives.
void RUVWebServiceInterface::RelaodStartForOffers() {
  RUVPagingCounters::shared().startParamForOffers = 0;
}
void RUVWebServiceInterface::RelaodStartForApps() {
  RUVPagingCounters::shared().startParamForApps = 0;
}
void RUVWebServiceInterface::reloadStartForAllVGStoreItems() {
  RUVPagingCounters::shared().startParamForAllVGStoreItems = 0;
}
void RUVWebServiceInterface::reloadStartForPurchasedVGStoreItems() {
  RUVPagingCounters::shared().startParamForPurchasedVGStoreItems = 0;
}
void RUVWebServiceInterface::reloadStartForPendingVGStoreItems() {
  RUVPagingCounters::shared().startParamForPendingVGStoreItems = 0;
}
// Does the same as reloadStartForAllVideoItems; both set the one counter that the two video
// requests share.
void RUVWebServiceInterface::reloadStartForVideos() {
  RUVPagingCounters::shared().startParamForAllVideoItems = 0;
}
void RUVWebServiceInterface::reloadStartForAllVideoItems() {
  RUVPagingCounters::shared().startParamForAllVideoItems = 0;
}
// Holds the "MoreDataAvailable" number of the last ok reply, unless a setter has changed it since.
// No data and error leave it as it was, so it may describe an earlier page.
int32_t RUVWebServiceInterface::getMoreDataValueForOffers() const {
  return RUVPagingCounters::shared().moreDataValueForOffers;
}
int32_t RUVWebServiceInterface::getMoreDataValueForApps() const {
  return RUVPagingCounters::shared().moreDataValueForApps;
}
int32_t RUVWebServiceInterface::getMoreDataValueForAllVideoItems() const {
  return RUVPagingCounters::shared().moreDataValueForAllVideoItems;
}
int32_t RUVWebServiceInterface::getMoreDataValueForAllItems() const {
  return RUVPagingCounters::shared().moreDataValueForAllVGStoreItems;
}
int32_t RUVWebServiceInterface::getMoreDataValueForPurchasedItems() const {
  return RUVPagingCounters::shared().moreDataValueForPurchasedVGStoreItems;
}
int32_t RUVWebServiceInterface::getMoreDataValueForPendingItems() const {
  return RUVPagingCounters::shared().moreDataValueForPendingVGStoreItems;
}
void RUVWebServiceInterface::setMoreDataValueForOffers(int32_t value) {
  RUVPagingCounters::shared().moreDataValueForOffers = value;
}
void RUVWebServiceInterface::setMoreDataValueForApps(int32_t value) {
  RUVPagingCounters::shared().moreDataValueForApps = value;
}
void RUVWebServiceInterface::setMoreDataValueForAllVGStoreItems(int32_t value) {
  RUVPagingCounters::shared().moreDataValueForAllVGStoreItems = value;
}
void RUVWebServiceInterface::setMoreDataValueForPurchasedVGStoreItems(int32_t value) {
  RUVPagingCounters::shared().moreDataValueForPurchasedVGStoreItems = value;
}
void RUVWebServiceInterface::setMoreDataValueForPendingVGStoreItems(int32_t value) {
  RUVPagingCounters::shared().moreDataValueForPendingVGStoreItems = value;
}
// Writes moreDataValue, a field apart from moreDataValue1. The high score handler fills both, and
// a call from elsewhere changes only this one.
void RUVWebServiceInterface::setmoredatavalue(int32_t value) {
  RUVPagingCounters::shared().moreDataValue = value;
}
int32_t RUVWebServiceInterface::getmoredatavalue() const {
  return RUVPagingCounters::shared().moreDataValue;
}
// Restores the page size as well as the start, since getHighScoresWithParam uses max1 both as its
// limit and as its step.
void RUVWebServiceInterface::RelaodStartMax1() {
  RUVPagingCounters::shared().start1 = 0;
  RUVPagingCounters::shared().max1 = RUVPagingCounters::kPageSize;
}
// Steps back one page, undoing the move that getHighScoresWithParam made when sending, provided
// max1 equals kPageSize. There is no stop at 0: from a start of 0 it gives minus kPageSize, so
// call it only after a request has moved the start.
void RUVWebServiceInterface::updateStartMax1() {
  auto& c = RUVPagingCounters::shared();
  c.start1 = static_cast<int32_t>(static_cast<uint32_t>(c.start1) - RUVPagingCounters::kPageSize);
}

}  // namespace ombrix
