#pragma once
// The offer wall's service requests: the queue that starts them one at a time (the outcome of
// the applications, offers or status request starts the next), and the observers of each
// request's outcomes. A handler lets its own observers go (the videos' success keeps them),
// moves the queue on, then tells the wall, which takes the reply into its tab and shows it.
//
// Requests go through the SDK core (RUVShadow) for the publisher's user or, in store-item
// mode, for the offers that earn the item; replies come back as the core's notifications and
// are read from its model cache by the tabs.
// Ownership: the wall owns the queue and its host and outlives both; each observer group is
// let go with the queue, so a late reply reaches nothing.
// Threads: main thread only (the notifications and the core's requests); checked where a
// notification enters.
#include <memory>
#include <vector>

#include "VazavuDeruded/Models/RUVStoreModels.h"
#include "VazavuDeruded/Offers/OfferWallTabs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/String.h"

namespace ombrix {

// What the queue tells the wall that holds it, once the outcome's observers went and the
// queue moved on.
class OfferWallRequestsHost {
 public:
  virtual ~OfferWallRequestsHost() = default;
  // The list's reply is in the core's model cache.
  virtual void listArrived(OfferWallTab::Kind kind) = 0;
  // The list's request failed (a service error or no data).
  virtual void listFailed(OfferWallTab::Kind kind) = 0;
  // An icon of the video list arrived.
  virtual void videoIconArrived() = 0;
  // The App Store click was reported: the last App Store link opens.
  virtual void appStoreClickReported() = 0;
};

class OfferWallRequests {
 public:
  // The queue's request names.
  static constexpr const char16_t* kAppData = u"getAppData";
  static constexpr const char16_t* kOffersData = u"getOffersData";
  static constexpr const char16_t* kStatusData = u"getUserDataStatus";
  static constexpr const char16_t* kVideoData = u"getVideoData";

  explicit OfferWallRequests(OfferWallRequestsHost& host) : host_(host) {}
  OfferWallRequests(const OfferWallRequests&) = delete;
  OfferWallRequests& operator=(const OfferWallRequests&) = delete;

  // Whose lists are asked for: the publisher's user's, or the offers that earn the store item.
  void setPublisherUserId(const platform::String& publisherUserId);
  void setStoreItem(std::shared_ptr<RUVAllVGStoreItemClass> storeItem);
  // The requests still to start, in order; an unknown name starts nothing.
  void setWebServiceCallsArray(std::vector<platform::String> calls) { calls_ = std::move(calls); }
  const std::vector<platform::String>& webServiceCallsArray() const { return calls_; }
  // Starts the head of the queue and removes it; nothing when the queue is empty.
  void makeNextWebserviceCall();
  // Asks for the list of that kind again (its next page once the core's counter moved) and
  // waits for the outcome.
  void requestList(OfferWallTab::Kind kind);
  // A Retry without a row to repeat: the publisher's offers, waited for as the offers list.
  void requestPublisherOffers();

  void addObserversForOffers();
  void removeObserversForOffers();
  void addObserversForUserApps();
  void RemoveObserversForUserApps();
  void addObserversForUserStatus();
  void removeObserversForUserStatus();
  void addObserversForVideoItems();
  void removeObserverForVideoItems();
  // Counts the icon replies down (the video tab's pending icons); no flow of the wall
  // registers it.
  void addObserversForVideoIcon();
  void removeObserversForVideoIcon();
  void addAppStoreClickObservers();
  void RemoveAppStoreClickObservers();
  // Every request's observers go (closing, and the wall's end).
  void dropObservers();

 private:
  void startRequest(const platform::String& name);
  // Observes `name` in `group` with one of the handlers below.
  void observe(platform::ObserverGroup& group, const char16_t* name,
               void (OfferWallRequests::*handler)());
  // A list's outcome: its observers go and the queue moves on (the videos' success keeps its
  // observers and the videos never move the queue), then the wall hears.
  void listOutcome(OfferWallTab::Kind kind, bool arrived);

  void getAvailableAppsSelector();
  void getAvailableOffersSelector();
  void getAvailableUserOffersSelector();
  void getAllVideoItemSelector();
  void getVideoIconSelector();
  // Does nothing.
  void getAppIconSelector() {}
  void getAvailableAppsSelectorInternetError();
  void getAvailableOffersSelectorInternetError();
  void getAvailableUserOffersSelectorInternetError();
  void getAllVideoInternetError();
  void getAppStoreResponse();
  void getAppStoreErrorResponse();
  void getAppStoreInternetErrorResponse();

  OfferWallRequestsHost& host_;
  bool publisher_ = true;
  platform::String publisherUserId_;
  std::shared_ptr<RUVAllVGStoreItemClass> storeItem_;
  std::vector<platform::String> calls_;
  // Last: let go first, so no handler runs on a queue being taken apart.
  platform::ObserverGroup offersGroup_, appsGroup_, statusGroup_, videosGroup_, videoIconGroup_,
      clickGroup_;
};

}  // namespace ombrix
