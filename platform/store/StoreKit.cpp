/*
 * Keeps one process-wide store state and answers product lookups and payment updates from it
 * through tasks posted to the main run loop. A payment that is added becomes a transaction and
 * goes through deliver(), which files it in the queue before the observers hear of it; it stays
 * there until finishTransaction() takes it out. Removal is told to the observers at once, inside
 * that call. Currency text is a separate matter, formatted by ICU.
 */
#include "platform/store/StoreKit.h"

#include <unicode/unum.h>

#include <algorithm>

#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {

struct StoreState {
  bool canMakePayments = true;
  std::vector<Product> catalogue;
  std::unique_ptr<PaymentQueue> queue;
};

StoreState& storeState() {
  static StoreState state;
  return state;
}

}  // namespace

void ProductsRequest::start() {
  std::shared_ptr<ProductsRequest> self = shared_from_this();
  // Catalogue and delegate are read when the task runs, so a catalogue set after start() still
  // counts and a cancel() before then silences the answer. The request must be owned by a
  // shared_ptr, or shared_from_this() throws.
  postToMainThread([self] {
    ProductsResponse response;
    // Answers come in the set's order, not the catalogue's. With only "a" in the catalogue, a
    // request for "a" and "b" yields one product and "b" as invalid.
    for (const String& identifier : self->identifiers_) {
      const auto& catalogue = storeState().catalogue;
      auto it = std::find_if(catalogue.begin(), catalogue.end(), [&](const Product& product) {
        return product.productIdentifier == identifier;
      });
      if (it == catalogue.end()) {
        response.invalidProductIdentifiers.push_back(identifier);
      } else {
        response.products.push_back(*it);
      }
    }
    if (self->delegate_) self->delegate_->productsRequestDidReceiveResponse(*self, response);
  });
}

PaymentQueue& PaymentQueue::defaultQueue() {
  StoreState& state = storeState();
  if (!state.queue) state.queue = std::make_unique<PaymentQueue>();
  return *state.queue;
}

bool PaymentQueue::canMakePayments() {
  return storeState().canMakePayments;
}

void PaymentQueue::setCanMakePayments(bool can) {
  storeState().canMakePayments = can;
}

void PaymentQueue::setCatalogue(std::vector<Product> products) {
  storeState().catalogue = std::move(products);
}

const std::vector<Product>& PaymentQueue::catalogue() {
  return storeState().catalogue;
}

void PaymentQueue::resetForTesting() {
  StoreState& state = storeState();
  state.canMakePayments = true;
  state.catalogue.clear();
  state.queue.reset();
}

void PaymentQueue::addPayment(Payment payment) {
  // Recorded by copy first, because the next statement moves the payment away.
  added_.push_back(payment);
  deliver({std::make_shared<PaymentTransaction>(std::move(payment),
                                                PaymentTransactionState::Purchasing)});
}

void PaymentQueue::addTransactionObserver(PaymentTransactionObserver* observer) {
  if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) return;
  observers_.push_back(observer);
  // A new observer hears of the transactions still waiting to be finished.
  std::vector<TransactionPtr> waiting;
  for (const TransactionPtr& transaction : transactions_) {
    if (transaction->state_ != PaymentTransactionState::Purchasing) waiting.push_back(transaction);
  }
  if (waiting.empty()) return;
  postToMainThread([this, observer, waiting = std::move(waiting)] {
    // The observer may have been removed since the task was posted, so its pointer is looked up
    // before it is used.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) return;
    observer->paymentQueueUpdatedTransactions(*this, waiting);
  });
}

void PaymentQueue::removeTransactionObserver(PaymentTransactionObserver* observer) {
  std::erase(observers_, observer);
}

void PaymentQueue::finishTransaction(const TransactionPtr& transaction) {
  // Finishing twice is harmless: the removal is announced once per transaction.
  if (!transaction || transaction->finished_) return;
  transaction->finished_ = true;
  std::erase(transactions_, transaction);
  for (PaymentTransactionObserver* observer : std::vector(observers_)) {
    observer->paymentQueueRemovedTransactions(*this, {transaction});
  }
}

void PaymentQueue::deliver(std::vector<TransactionPtr> transactions) {
  for (const TransactionPtr& transaction : transactions) {
    // Transactions are matched by pointer, so delivering one again moves it to the end instead of
    // listing it twice: A, B becomes B, A when A returns.
    std::erase_if(transactions_, [&](const TransactionPtr& t) { return t == transaction; });
    transactions_.push_back(transaction);
  }
  postToMainThread([this, transactions = std::move(transactions)] {
    for (PaymentTransactionObserver* observer : std::vector(observers_)) {
      // An observer removed by an earlier one is not told.
      if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
      observer->paymentQueueUpdatedTransactions(*this, transactions);
    }
  });
}

std::optional<String> formatCurrency(double amount, const String& localeIdentifier) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string locale = toUtf8(localeIdentifier);
  UNumberFormat* format = unum_open(UNUM_CURRENCY, nullptr, 0, locale.c_str(), nullptr, &status);
  if (U_FAILURE(status) || !format) return std::nullopt;
  // A longer text makes ICU report an overflow, which counts as failure below. Exactly 128 units
  // fit without a terminator, which is enough since the length is passed on.
  UChar buffer[128];
  const int32_t length = unum_formatDouble(format, amount, buffer, 128, nullptr, &status);
  unum_close(format);
  if (U_FAILURE(status) || length < 0 || length > 128) return std::nullopt;
  return String(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(length));
}

}  // namespace platform
