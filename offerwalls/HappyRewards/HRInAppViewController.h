#pragma once
// The in-app store tab: the currency packs the API server lists, priced by the device's store,
// one button each; a purchased or restored transaction's receipt is verified by the server
// before the currency is credited, and only an answer ("1" valid, "2" invalid) or the store's
// own failure finishes a transaction.
//
// Each request keeps its own reply; verifications run one at a time, in the order the store
// delivered the transactions. A request that fails in transport ends the loading overlay (the
// inventory shows its error text, a verification offers to try again).
//
// Threads: main thread.
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"
#include "platform/store/StoreKit.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class HRInAppViewController : public platform::ViewController,
                              public platform::HttpTaskDelegate,
                              public platform::ProductsRequestDelegate,
                              public platform::PaymentTransactionObserver,
                              public platform::AlertViewDelegate {
 public:
  ~HRInAppViewController() override;
  const char* className() const override { return "HRInAppViewController"; }
  void viewDidLoad() override;

  void loadInventory();
  void createButtons();
  void displayNoInventoryError();
  void purchaseProduct(platform::Button& button);
  void verifyReceipt(const platform::TransactionPtr& transaction);
  void validReceipt(const platform::TransactionPtr& transaction);
  void invalidReceipt(const platform::TransactionPtr& transaction);
  void retryValidation(const platform::TransactionPtr& transaction);
  void completeTransaction(const platform::TransactionPtr& transaction);
  void restoreTransaction(const platform::TransactionPtr& transaction);
  void failedTransaction(const platform::TransactionPtr& transaction);
  void showLoading(const platform::String& text);
  void hideLoading();
  // The verification request's form body for the transaction.
  static platform::String verificationBody(const platform::PaymentTransaction& transaction);

  void httpTaskDidReceiveData(platform::HttpTask& task, std::span<const uint8_t> bytes) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;
  void productsRequestDidReceiveResponse(platform::ProductsRequest& request,
                                         const platform::ProductsResponse& response) override;
  void paymentQueueUpdatedTransactions(
      platform::PaymentQueue& queue,
      const std::vector<platform::TransactionPtr>& transactions) override;
  void paymentQueueRemovedTransactions(
      platform::PaymentQueue& queue,
      const std::vector<platform::TransactionPtr>& transactions) override;
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;

  platform::ScrollView* scrollView() const { return scrollView_.get(); }
  const std::vector<std::shared_ptr<platform::Button>>& buttons() const { return buttons_; }
  platform::Label* bottomLabel() const { return bottomLabel_.get(); }
  bool isShowingLoading() const;
  const platform::String& loadingText() const;
  const std::vector<platform::Product>& storeKitProducts() const { return storeKitProducts_; }

 private:
  enum class RequestKind { kInventory, kVerify };
  struct Request {
    RequestKind kind;
    std::unique_ptr<platform::HttpTask> task;
    platform::Data data;
    platform::TransactionPtr transaction;
  };
  void startVerification(const platform::TransactionPtr& transaction);
  void verificationEnded();
  void inventoryArrived(const platform::Value& reply);
  void verificationArrived(const platform::TransactionPtr& transaction,
                           const platform::Value& reply);
  std::unique_ptr<Request> takeRequest(platform::HttpTask& task);

  platform::Value products_;
  std::vector<platform::Product> storeKitProducts_;
  std::map<platform::String, platform::Product> idenitfiersToProducts_;
  std::optional<platform::Product> selectedProduct_;
  platform::TransactionPtr latestTransaction_;
  platform::TransactionPtr retryTransaction_;
  std::shared_ptr<platform::AlertView> retryAlert_;
  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<platform::Label> bottomLabel_;
  std::vector<std::shared_ptr<platform::Button>> buttons_;
  std::shared_ptr<platform::View> loadingView_;
  std::shared_ptr<platform::ActivityIndicatorView> loadingIndicator_;
  std::shared_ptr<platform::Label> loadingLabel_;
  std::unique_ptr<platform::HttpClient> client_;
  std::vector<std::unique_ptr<Request>> requests_;
  std::shared_ptr<platform::ProductsRequest> productsRequest_;
  bool observing_ = false;
  bool verifying_ = false;
  std::deque<platform::TransactionPtr> verifications_;
};

}  // namespace ombrix
