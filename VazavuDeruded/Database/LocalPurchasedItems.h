#pragma once
// The bought items as the host application sees them, and the check that offers the user the
// items the server lists but the device does not hold yet (after a purchased-items reply).
// Threads: main thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "VazavuDeruded/Models/RUVStoreModels.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"

namespace ombrix {

class LocalPurchasedItems final : public platform::AlertViewDelegate {
 public:
  static LocalPurchasedItems& sharedInstance();
  static void resetSharedInstanceForTesting();

  LocalPurchasedItems() = default;
  ~LocalPurchasedItems() override;
  LocalPurchasedItems(const LocalPurchasedItems&) = delete;
  LocalPurchasedItems& operator=(const LocalPurchasedItems&) = delete;

  // Observes the purchased-items request's three outcomes.
  void addLocalDataUpdateObservers();
  void removeLocalDataUpdateObservers();
  void localDataUpdateErrorSelector();
  // The update check: an alert when the server lists more items than the device holds.
  void localDataUpdateReceievedSelector();
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;

  std::vector<std::shared_ptr<StoreItem>> getPurchasedVGStoreItemsArray();

 private:
  std::weak_ptr<platform::AlertView> alert_;
  platform::ObserverGroup observers_;  // the purchased-items request's outcomes
};

}  // namespace ombrix
