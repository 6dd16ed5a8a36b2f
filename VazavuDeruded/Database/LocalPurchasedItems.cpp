/*
 * Compares the server's list of bought goods with the local database after a purchased-items
 * reply, and asks the user before opening the goods view. The observers work once: whichever
 * outcome arrives first removes them all, so addLocalDataUpdateObservers has to be called again
 * for the next request. On success the counts from RUVModelController and SqliteController decide
 * whether an alert appears, and its answer comes back through alertViewClickedButtonAtIndex.
 */
#include "VazavuDeruded/Database/LocalPurchasedItems.h"

#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/Database/SqliteController.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace ombrix {

namespace names = RUVServiceNotificationNames;

namespace {

// Never destroyed: its destructor reaches the notification centre.
std::unique_ptr<LocalPurchasedItems>& localSharedSlot() {
  static auto* shared = new std::unique_ptr<LocalPurchasedItems>();
  return *shared;
}

}  // namespace

LocalPurchasedItems& LocalPurchasedItems::sharedInstance() {
  auto& slot = localSharedSlot();
  if (!slot) slot = std::make_unique<LocalPurchasedItems>();
  return *slot;
}

void LocalPurchasedItems::resetSharedInstanceForTesting() {
  localSharedSlot().reset();
}

LocalPurchasedItems::~LocalPurchasedItems() {
  // The alert may outlive this object, so it must not keep it as delegate. An alert that is
  // already gone, or that has been given another delegate since, is left alone.
  if (auto alert = alert_.lock(); alert && alert->delegate() == this) alert->setDelegate(nullptr);
}

void LocalPurchasedItems::addLocalDataUpdateObservers() {
  // Clearing first keeps a repeated call from stacking a second set of handlers.
  removeLocalDataUpdateObservers();
  for (const char16_t* failed :
       {names::kPurchasedVGStoreItemsNoData, names::kPurchasedVGStoreItemsError})
    observers_.add(failed,
                   [this](const platform::Notification&) { localDataUpdateErrorSelector(); });
  observers_.add(names::kPurchasedVGStoreItemsOk,
                 [this](const platform::Notification&) { localDataUpdateReceievedSelector(); });
}

void LocalPurchasedItems::removeLocalDataUpdateObservers() {
  observers_.clear();
}

void LocalPurchasedItems::localDataUpdateErrorSelector() {
  removeLocalDataUpdateObservers();
}

void LocalPurchasedItems::localDataUpdateReceievedSelector() {
  removeLocalDataUpdateObservers();
  const auto& reply = RUVModelController::sharedInstance().getPurchasedVGStoreItemsArray();
  // An absent reply counts as 0 items and so can never raise the alert.
  const size_t server = reply ? reply->RUVAllVGStoreItemClassObject.size() : 0;
  // purchasedItemsCount clamps to 0 or more, so the cast cannot wrap to a huge number.
  const size_t local =
      static_cast<size_t>(SqliteController::sharedInstance().purchasedItemsCount());
  // Counts decide, not ids: 3 stored against 5 listed raises the alert, 5 against 5 does nothing.
  if (local < server) {
    auto alert = std::make_shared<platform::AlertView>(
        platform::String(), u"New purchased item update available\nDo you want to update ?", this,
        u"NO", std::vector<platform::String>{u"YES"});
    // Held weakly, just so that the destructor can find the alert and detach from it.
    alert_ = alert;
    alert->show();
  } else if (local > server) {
    RUVLog::logWithLevel(4, "Insane scenario. Local purchased item exceded remote server.");
  }
}

void LocalPurchasedItems::alertViewClickedButtonAtIndex(platform::AlertView& /*alert*/,
                                                        int32_t buttonIndex) {
  // Index 0 is the NO button, index 1 the single YES title.
  if (buttonIndex == 0) {
    RUVLog::logWithLevel(4, "User refused to get purchased item updates.");
    RUVModelController::sharedInstance().releaseCachePurchasedVGStoreArray();
  } else if (buttonIndex == 1) {
    VazavuDeruded* facade = VazavuDeruded::sharedVazavuDeruded();
    // Without a facade or a window there is nowhere to show the goods view, and the YES is
    // dropped.
    const auto windows = platform::Application::shared().windows();
    if (facade && !windows.empty()) windows.front()->addSubview(facade->GetVirtualGoodsWithTab(2));
  }
}

std::vector<std::shared_ptr<StoreItem>> LocalPurchasedItems::getPurchasedVGStoreItemsArray() {
  std::vector<std::shared_ptr<StoreItem>> items;
  for (const RUVLocalVGStoreItem& item : SqliteController::sharedInstance().getAllPurchasedItems())
    items.push_back(std::make_shared<StoreItem>(item));
  return items;
}

}  // namespace ombrix
