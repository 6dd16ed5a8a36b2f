#pragma once
// The device's in-app store, stood in for here: products requests, the payment queue with its
// observers and transactions, and whether the device may pay at all. There is no store to ask:
// tests (and tools) install the catalogue the requests answer from, see the payments that were
// added, and deliver transactions in any state. Every answer and update reaches its delegate
// or observers on the main run loop, as the device delivers them.
//
// Threads: main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/String.h"

namespace platform {

struct Product {
  String productIdentifier;
  String localizedTitle;
  String localizedDescription;
  double price = 0;
  String priceLocale;  // a locale identifier ("en_US", "de_DE")
};

struct ProductsResponse {
  std::vector<Product> products;
  std::vector<String> invalidProductIdentifiers;
};

class ProductsRequest;

class ProductsRequestDelegate {
 public:
  virtual ~ProductsRequestDelegate() = default;
  virtual void productsRequestDidReceiveResponse(ProductsRequest& request,
                                                 const ProductsResponse& response) = 0;
};

class ProductsRequest : public std::enable_shared_from_this<ProductsRequest> {
 public:
  explicit ProductsRequest(std::set<String> productIdentifiers)
      : identifiers_(std::move(productIdentifiers)) {}
  const std::set<String>& productIdentifiers() const { return identifiers_; }
  void setDelegate(ProductsRequestDelegate* delegate) { delegate_ = delegate; }  // not owned
  // Answers from the catalogue on the main loop (the request keeps itself until then).
  void start();
  void cancel() { delegate_ = nullptr; }

 private:
  std::set<String> identifiers_;
  ProductsRequestDelegate* delegate_ = nullptr;
};

enum class PaymentTransactionState : int32_t {
  Purchasing = 0,
  Purchased = 1,
  Failed = 2,
  Restored = 3,
};

// The error code of a payment the user cancelled.
inline constexpr int32_t kPaymentCancelledErrorCode = 2;

struct Payment {
  String productIdentifier;
  int32_t quantity = 1;
};

class PaymentTransaction {
 public:
  PaymentTransaction(Payment payment, PaymentTransactionState state, Data receipt = {},
                     std::optional<Error> error = std::nullopt)
      : payment_(std::move(payment)),
        state_(state),
        receipt_(std::move(receipt)),
        error_(std::move(error)) {}
  const Payment& payment() const { return payment_; }
  PaymentTransactionState transactionState() const { return state_; }
  const Data& transactionReceipt() const { return receipt_; }
  const std::optional<Error>& error() const { return error_; }
  bool isFinished() const { return finished_; }

 private:
  friend class PaymentQueue;
  Payment payment_;
  PaymentTransactionState state_;
  Data receipt_;
  std::optional<Error> error_;
  bool finished_ = false;
};

using TransactionPtr = std::shared_ptr<PaymentTransaction>;

class PaymentQueue;

class PaymentTransactionObserver {
 public:
  virtual ~PaymentTransactionObserver() = default;
  virtual void paymentQueueUpdatedTransactions(PaymentQueue& queue,
                                               const std::vector<TransactionPtr>& transactions) = 0;
  virtual void paymentQueueRemovedTransactions(
      PaymentQueue& /*queue*/, const std::vector<TransactionPtr>& /*transactions*/) {}
};

class PaymentQueue {
 public:
  static PaymentQueue& defaultQueue();
  static bool canMakePayments();

  void addPayment(Payment payment);
  // The observer is told (on the main loop) of the unfinished transactions already there.
  void addTransactionObserver(PaymentTransactionObserver* observer);
  void removeTransactionObserver(PaymentTransactionObserver* observer);
  // Takes the transaction out of the queue (observers hear of it as removed).
  void finishTransaction(const TransactionPtr& transaction);
  // The unfinished transactions.
  const std::vector<TransactionPtr>& transactions() const { return transactions_; }

  // The store's side (tests, tools).
  static void setCanMakePayments(bool can);
  static void setCatalogue(std::vector<Product> products);
  static const std::vector<Product>& catalogue();
  // The payments added so far, in order.
  const std::vector<Payment>& addedPayments() const { return added_; }
  // Puts the transactions into the queue and tells the observers on the main loop.
  void deliver(std::vector<TransactionPtr> transactions);
  // Forgets catalogue, payments, transactions and observers.
  static void resetForTesting();

 private:
  std::vector<PaymentTransactionObserver*> observers_;
  std::vector<TransactionPtr> transactions_;
  std::vector<Payment> added_;
};

// The amount as the locale writes a price in its currency ("$0.99", "0,99 €"); absent when the
// locale is not known.
std::optional<String> formatCurrency(double amount, const String& localeIdentifier);

}  // namespace platform
