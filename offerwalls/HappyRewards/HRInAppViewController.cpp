/*
 * Runs a purchase screen from the inventory to the verified payment. The inventory comes over
 * HTTP, its product ids go to the store, and the store's response yields the buttons and starts
 * the payment queue observer. Purchased and restored transactions are then posted for verification
 * one at a time; the answer finishes the transaction or leaves it open behind a Try Again alert.
 * Both kinds of HTTP request share requests_, where the kind selects the handler, and a single
 * loading overlay covers the waits.
 */
#include "offerwalls/HappyRewards/HRInAppViewController.h"

#include <cmath>

#include "offerwalls/HappyRewards/HRLinkSource.h"
#include "offerwalls/HappyRewards/HRMJSON.h"
#include "offerwalls/HappyRewards/HRResources.h"
#include "offerwalls/HappyRewards/HappyRewards.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

// With a null delegate nobody is told of the tap on OK, so this suits messages that need no
// answer; retryValidation builds its own alert because it needs one.
void hrStoreAlert(const String& title, const String& message) {
  std::make_shared<platform::AlertView>(title, message, nullptr, u"OK")->show();
}

constexpr char16_t kHRCannotPay[] = u"Your device is not able to make purchases through iTunes.";
constexpr char16_t kHRNoInventory[] = u"We couldn't load the payments. Please try again.";

// Accepts a number or a text: 25, "25" and "25 coins" all give 25, while "coins" and values of
// other types give 0.
int32_t hrIntegerOf(const Value& value) {
  if (value.isNumber()) return value.intValue();
  if (!value.isString()) return 0;
  // A text's leading integer, as the device reads one.
  const std::string text = platform::toUtf8(value.string());
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Callers add the transition just before they change the view's subviews, so that the change fades
// instead of jumping.
void hrFade(platform::View& view) {
  platform::Transition fade;
  fade.type = platform::kTransitionFade;
  fade.duration = 0.5;
  view.layer().addAnimation(fade);
}

}  // namespace

// The payment queue, the products request and the retry alert were all given a bare pointer to
// this controller, so each is detached before it goes. The HTTP requests also report to it and are
// dropped here, while the members their callbacks use still exist.
HRInAppViewController::~HRInAppViewController() {
  if (observing_) platform::PaymentQueue::defaultQueue().removeTransactionObserver(this);
  if (productsRequest_) productsRequest_->cancel();
  if (retryAlert_) retryAlert_->setDelegate(nullptr);
  requests_.clear();
}

void HRInAppViewController::viewDidLoad() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::Rect frame = view()->bounds();
  frame.size.height -= 93;
  scrollView_ = std::make_shared<platform::ScrollView>(frame);
  // This size is provisional; createButtons replaces it once the height of the content is known.
  scrollView_->setContentSize(platform::Size{320, 480});
  if (auto pattern = hrImageNamed("HRInAppBackground.png")) {
    scrollView_->setBackgroundColor(platform::Color::pattern(pattern));
  }
  view()->addSubview(scrollView_);
  HRLoadingOverlay overlay = hrLoadingOverlay(frame);
  loadingView_ = std::move(overlay.view);
  loadingIndicator_ = std::move(overlay.indicator);
  loadingLabel_ = std::make_shared<platform::Label>(
      platform::Rect(frame.origin.x, frame.size.height / 2, frame.size.width, 50));
  loadingLabel_->setBackgroundColor(platform::Color::clear());
  loadingLabel_->setTextColor(platform::Color::white());
  loadingLabel_->setFont(platform::Font::fontWithName(u"Verdana-Bold", 14));
  loadingLabel_->setTextAlignment(platform::TextAlignment::Center);
  loadingLabel_->setText(u"Loading...");
  // This comes last because it shows the overlay at once and so needs the views created above.
  loadInventory();
}

// The overlay's place in the view tree is the state, so no separate flag can drift from it. Before
// viewDidLoad there is no overlay and the answer is false.
bool HRInAppViewController::isShowingLoading() const {
  return loadingView_ && loadingView_->superview() != nullptr;
}

// The label is created in viewDidLoad, which must have run before this is called.
const String& HRInAppViewController::loadingText() const {
  return loadingLabel_->text();
}

// Calls are not counted: loadInventory and inventoryArrived both show the overlay in turn, and one
// hideLoading removes it. The indicator and the label are added after the backdrop so that they
// lie on top of it.
void HRInAppViewController::showLoading(const String& text) {
  loadingLabel_->setText(text);
  hrFade(*view());
  view()->addSubview(loadingView_);
  view()->addSubview(loadingIndicator_);
  view()->addSubview(loadingLabel_);
  loadingIndicator_->startAnimating();
}

void HRInAppViewController::hideLoading() {
  hrFade(*view());
  loadingIndicator_->stopAnimating();
  loadingView_->removeFromSuperview();
  loadingIndicator_->removeFromSuperview();
  loadingLabel_->removeFromSuperview();
}

void HRInAppViewController::loadInventory() {
  OMBRIX_CHECK_MAIN_THREAD();
  showLoading(u"Loading inventory...");
  const String url = HappyRewards::shared().inAppURL();
  platform::consoleLog(platform::format(u"HappyRewards: GET request: %@", url));
  // The client is made on first use and shared with startVerification. It is given the main run
  // loop, as the callbacks touch views and members without a lock.
  if (!client_) client_ = std::make_unique<platform::HttpClient>(platform::RunLoop::main());
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = happyRewardsSource().allowance();
  request.url = platform::toUtf8(url);
  auto entry = std::make_unique<Request>();
  entry->kind = RequestKind::kInventory;
  // The entry is held by pointer, so the reference stays good even if requests_ moves its
  // elements. The task is filled in only when start returns; until then a callback could not be
  // matched to the entry.
  Request& added = *requests_.emplace_back(std::move(entry));
  added.task = client_->start(std::move(request), *this);
}

// Hands the entry over to the caller and removes it from the list, so a handler can add new
// requests while it still uses the old one. Null means the task is not listed, and the callers
// then ignore the event.
std::unique_ptr<HRInAppViewController::Request> HRInAppViewController::takeRequest(
    platform::HttpTask& task) {
  for (auto it = requests_.begin(); it != requests_.end(); ++it) {
    if ((*it)->task.get() == &task) {
      std::unique_ptr<Request> request = std::move(*it);
      requests_.erase(it);
      return request;
    }
  }
  return nullptr;
}

void HRInAppViewController::httpTaskDidReceiveData(platform::HttpTask& task,
                                                   std::span<const uint8_t> bytes) {
  platform::Application::shared().setNetworkActivityIndicatorVisible(true);
  for (auto& request : requests_) {
    if (request->task.get() != &task) continue;
    // A body may come in several pieces, which are joined here and parsed only at the end. The
    // reservation for the first piece saves early regrowth and is not a limit.
    if (request->data.empty()) request->data.reserve(2048);
    request->data.insert(request->data.end(), bytes.begin(), bytes.end());
  }
}

void HRInAppViewController::httpTaskDidFinish(platform::HttpTask& task) {
  platform::Application::shared().setNetworkActivityIndicatorVisible(false);
  std::unique_ptr<Request> request = takeRequest(task);
  if (!request) return;
  const Value reply = HRMJSONDeserializer::deserializer().deserialize(request->data);
  if (request->kind == RequestKind::kInventory) {
    inventoryArrived(reply);
  } else {
    verificationArrived(request->transaction, reply);
  }
}

void HRInAppViewController::httpTaskDidFail(platform::HttpTask& task, const platform::HttpError&) {
  platform::Application::shared().setNetworkActivityIndicatorVisible(false);
  std::unique_ptr<Request> request = takeRequest(task);
  if (!request) return;
  if (request->kind == RequestKind::kInventory) {
    hideLoading();
    displayNoInventoryError();
  } else {
    // An empty value has no succ text, so a lost connection takes the same retry path as an
    // unclear answer and the transaction stays unfinished.
    verificationArrived(request->transaction, Value());
  }
}

void HRInAppViewController::inventoryArrived(const Value& reply) {
  // The reply is kept because its order later decides the order of the buttons.
  products_ = reply;
  // The set asks the store once for each id, even if several records name the same product.
  std::set<String> identifiers;
  for (const Value& record : reply.arrayValue()) {
    const Value& identifier = record[Value(u"itunes_product_id")];
    if (identifier.isString()) identifiers.insert(identifier.string());
  }
  if (!reply.isArray()) {
    hideLoading();
    displayNoInventoryError();
    return;
  }
  // This is asked before the prices are requested, since a device that cannot pay has no use for
  // them.
  if (!platform::PaymentQueue::canMakePayments()) {
    hideLoading();
    hrStoreAlert(u"Error", kHRCannotPay);
    return;
  }
  showLoading(u"Loading prices from iTunes...");
  productsRequest_ = std::make_shared<platform::ProductsRequest>(std::move(identifiers));
  // The delegate is set before start so that no response can be missed.
  productsRequest_->setDelegate(this);
  productsRequest_->start();
}

void HRInAppViewController::productsRequestDidReceiveResponse(
    platform::ProductsRequest&, const platform::ProductsResponse& response) {
  hideLoading();
  for (const String& invalid : response.invalidProductIdentifiers) {
    platform::consoleLog(platform::format(u"HappyRewards: Invalid iTunes product ID: %@", invalid));
  }
  if (response.products.empty()) {
    platform::consoleLog(u"HappyRewards: No Valid Products!");
    displayNoInventoryError();
    return;
  }
  for (const platform::Product& product : response.products) {
    platform::consoleLog(
        platform::format(u"HappyRewards: Valid iTunes product ID: %@", product.productIdentifier));
    // The map outlives this response: completeTransaction and validReceipt look products up in it
    // by id.
    idenitfiersToProducts_[product.productIdentifier] = product;
  }
  // The inventory is walked, not the response, so the buttons keep the inventory's order. With an
  // inventory of A, B, C and a response of C, A, the list becomes A, C; records unknown to the
  // store drop out.
  storeKitProducts_.clear();
  for (const Value& record : products_.arrayValue()) {
    const Value& identifier = record[Value(u"itunes_product_id")];
    if (!identifier.isString()) continue;
    auto it = idenitfiersToProducts_.find(identifier.string());
    if (it != idenitfiersToProducts_.end()) storeKitProducts_.push_back(it->second);
  }
  if (storeKitProducts_.empty()) {
    displayNoInventoryError();
    return;
  }
  createButtons();
  // Observing starts after the product map is filled, because the transaction handlers take titles
  // from it. observing_ tells the destructor that there is an observer to remove.
  platform::PaymentQueue::defaultQueue().addTransactionObserver(this);
  observing_ = true;
}

void HRInAppViewController::createButtons() {
  float y = 20;
  for (size_t i = 0; i < storeKitProducts_.size(); ++i) {
    const platform::Product& product = storeKitProducts_[i];
    // If the currency cannot be formatted, the bare amount is shown with two decimals, as in 0.99.
    const String price = platform::formatCurrency(product.price, product.priceLocale)
                             .value_or(platform::format(u"%.2f", product.price));
    auto button = platform::Button::create(platform::ButtonType::Custom);
    button->setFrame(platform::Rect(20, y, 280, 50));
    button->setTitle(platform::format(u"Get %@ for %@", product.localizedTitle, price));
    button->setFont(platform::Font::fontWithName(u"Helvetica-Bold", 16));
    button->setTitleColor(platform::Color::rgb(44 / 255.0f, 78 / 255.0f, 137 / 255.0f));
    button->setTitleColor(platform::Color::white(), platform::ControlState::Highlighted);
    if (auto normal = hrImageNamed("HRInAppButtonNormal.png")) {
      button->setBackgroundImage(normal->stretchableImage(12, 12));
    }
    if (auto pressed = hrImageNamed("HRInAppButtonPressed.png")) {
      button->setBackgroundImage(pressed->stretchableImage(12, 12),
                                 platform::ControlState::Highlighted);
    }
    // The tag is the index into storeKitProducts_, so that list must keep its order while the
    // buttons are in use.
    button->setTag(static_cast<int32_t>(i));
    // The handler captures a plain pointer, because a shared one stored inside the button would
    // keep the button alive for good.
    platform::Button* raw = button.get();
    button->addTarget(
        this, [this, raw](platform::Control&) { purchaseProduct(*raw); },
        platform::ControlEvents::TouchUpInside);
    scrollView_->addSubview(button);
    buttons_.push_back(std::move(button));
    // A button is 50 high with a gap of 20 below it, so the tops fall at 20, 90 and 160; after two
    // buttons the footer starts at 160.
    y += 70;
  }
  bottomLabel_ = std::make_shared<platform::Label>(platform::Rect(20, y, 280, 10));
  bottomLabel_->setBackgroundColor(platform::Color::clear());
  bottomLabel_->setText(HappyRewards::shared().inAppFooter());
  bottomLabel_->setFont(platform::Font::fontWithName(u"Helvetica-Oblique", 12));
  bottomLabel_->setTextAlignment(platform::TextAlignment::Center);
  bottomLabel_->setNumberOfLines(0);
  // The height is measured from the label, so its text, font and line count are set first and the
  // frame is corrected afterwards.
  const float footer = hrTextHeight(*bottomLabel_, 280);
  bottomLabel_->setFrame(platform::Rect(20, y, 280, footer));
  scrollView_->addSubview(bottomLabel_);
  const float height = std::floor(y + footer + 20);
  // The content is kept at least 2 points taller than the frame, so that there is always something
  // to scroll. With y at 160, a footer of 30 and a frame of 387, the content needs 210 but gets
  // 389.
  scrollView_->setContentSize(
      platform::Size{320, std::max(height, scrollView_->frame().size.height + 2)});
}

// The callers hide the overlay first, as this only adds the message to the scroll view beneath it.
void HRInAppViewController::displayNoInventoryError() {
  bottomLabel_ = std::make_shared<platform::Label>(platform::Rect(20, 20, 280, 20));
  bottomLabel_->setBackgroundColor(platform::Color::clear());
  bottomLabel_->setText(kHRNoInventory);
  bottomLabel_->setFont(platform::Font::fontWithName(u"Helvetica-Oblique", 12));
  bottomLabel_->setTextAlignment(platform::TextAlignment::Center);
  bottomLabel_->setNumberOfLines(0);
  scrollView_->addSubview(bottomLabel_);
}

void HRInAppViewController::purchaseProduct(platform::Button& button) {
  OMBRIX_CHECK_MAIN_THREAD();
  showLoading(u"Connecting to iTunes...");
  // A negative tag becomes a huge size_t, so the single comparison below rejects it as well.
  const auto index = static_cast<size_t>(button.tag());
  if (index >= storeKitProducts_.size()) return;
  selectedProduct_ = storeKitProducts_[index];
  if (platform::PaymentQueue::canMakePayments()) {
    // The overlay stays up after this call; the transaction's outcome removes it, in
    // completeTransaction or failedTransaction.
    platform::PaymentQueue::defaultQueue().addPayment(
        platform::Payment{selectedProduct_->productIdentifier, 1});
  } else {
    hideLoading();
    hrStoreAlert(u"Error", kHRCannotPay);
  }
}

void HRInAppViewController::paymentQueueUpdatedTransactions(
    platform::PaymentQueue&, const std::vector<platform::TransactionPtr>& transactions) {
  OMBRIX_CHECK_MAIN_THREAD();
  for (const platform::TransactionPtr& transaction : transactions) {
    switch (transaction->transactionState()) {
      case platform::PaymentTransactionState::Purchased:
        completeTransaction(transaction);
        break;
      case platform::PaymentTransactionState::Restored:
        restoreTransaction(transaction);
        break;
      case platform::PaymentTransactionState::Failed:
        failedTransaction(transaction);
        break;
      // Nothing is decided yet, so the overlay is left alone until a later update brings the
      // outcome.
      case platform::PaymentTransactionState::Purchasing:
        break;
    }
  }
}

void HRInAppViewController::paymentQueueRemovedTransactions(
    platform::PaymentQueue&, const std::vector<platform::TransactionPtr>&) {
  platform::consoleLog(u"HappyRewards: paymentQueue:removedTransaction");
}

// The transaction is not finished here. It stays in the queue until the server has judged the
// receipt, so that an interrupted verification does not lose the purchase.
void HRInAppViewController::completeTransaction(const platform::TransactionPtr& transaction) {
  platform::consoleLog(u"HappyRewards: In App Purchase Successful, now verifying...");
  // The transaction need not belong to the button tapped last, so the product is looked up by id;
  // an unknown id leaves selectedProduct_ as it was.
  auto it = idenitfiersToProducts_.find(transaction->payment().productIdentifier);
  if (it != idenitfiersToProducts_.end()) selectedProduct_ = it->second;
  hideLoading();
  verifyReceipt(transaction);
}

void HRInAppViewController::restoreTransaction(const platform::TransactionPtr& transaction) {
  platform::consoleLog(u"HappyRewards: Restoring In App Purchase...");
  // A restored transaction is verified by the server just like a new one.
  completeTransaction(transaction);
}

void HRInAppViewController::failedTransaction(const platform::TransactionPtr& transaction) {
  platform::consoleLog(u"HappyRewards: In App Purchase failed");
  hideLoading();
  // A missing error counts as code 0. A cancel by the user is passed over without an alert, but
  // the transaction is finished in either case, as there is no receipt to verify.
  const int32_t code = transaction->error() ? transaction->error()->code() : 0;
  if (code != platform::kPaymentCancelledErrorCode) {
    platform::consoleLog(
        platform::format(u"HappyRewards: In App Purchase Transaction Failed (%d), Product ID: %@",
                         code, transaction->payment().productIdentifier));
    // No delegate: the alert may outlive the store, and only "Purchase Failed" has a choice.
    hrStoreAlert(u"In App Purchase Error",
                 u"There was an error purchasing this item please try again.");
  }
  platform::PaymentQueue::defaultQueue().finishTransaction(transaction);
}

String HRInAppViewController::verificationBody(const platform::PaymentTransaction& transaction) {
  // The receipt's bytes are read as UTF-8 text. Both values pass through urlParameter because &
  // and = have a meaning of their own in a form body.
  const String receipt = platform::fromUtf8(platform::bytesOf(transaction.transactionReceipt()));
  return platform::format(u"product_id=%@&receipt=%@",
                          HappyRewards::urlParameter(transaction.payment().productIdentifier),
                          HappyRewards::urlParameter(receipt));
}

// Verifications run one after another, since they share the overlay and latestTransaction_. If A,
// B and C arrive in one update, A is sent at once while B and C wait their turn in order.
void HRInAppViewController::verifyReceipt(const platform::TransactionPtr& transaction) {
  if (verifying_) {
    verifications_.push_back(transaction);
    return;
  }
  startVerification(transaction);
}

// Call this only when no verification is running; verifyReceipt and verificationEnded see to that.
void HRInAppViewController::startVerification(const platform::TransactionPtr& transaction) {
  verifying_ = true;
  showLoading(u"Verifying purchase...");
  latestTransaction_ = transaction;
  const String url = HappyRewards::shared().inAppVerifyURL();
  const String body = verificationBody(*transaction);
  platform::consoleLog(platform::format(u"HappyRewards: POST request: %@ %@", url, body));
  if (!client_) client_ = std::make_unique<platform::HttpClient>(platform::RunLoop::main());
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = happyRewardsSource().allowance();
  request.url = platform::toUtf8(url);
  request.method = "POST";
  request.timeout = HappyRewards::kRequestTimeout;
  request.headers.set("Content-Type", "application/x-www-form-urlencoded");
  request.body = platform::dataFromBytes(platform::toUtf8(body));
  auto entry = std::make_unique<Request>();
  entry->kind = RequestKind::kVerify;
  // The entry carries its transaction, so the reply is judged against the right purchase whatever
  // latestTransaction_ holds by then.
  entry->transaction = transaction;
  Request& added = *requests_.emplace_back(std::move(entry));
  added.task = client_->start(std::move(request), *this);
}

void HRInAppViewController::verificationArrived(const platform::TransactionPtr& transaction,
                                                const Value& reply) {
  hideLoading();
  // Only the texts "1" and "2" are final answers, for accepted and rejected. A numeric 1, a
  // missing field or a failed request leads to the retry alert.
  const Value& succ = reply[Value(u"succ")];
  const String outcome = succ.isString() ? succ.string() : String();
  if (outcome == u"1") {
    validReceipt(transaction);
    HappyRewards::shared().didReceiveCurrency(hrIntegerOf(reply[Value(u"currency_amount")]));
  } else if (outcome == u"2") {
    invalidReceipt(transaction);
  } else {
    retryValidation(transaction);
  }
  // This runs after every outcome, including a retry alert, so an unanswered alert does not hold
  // up the waiting transactions.
  verificationEnded();
}

void HRInAppViewController::verificationEnded() {
  verifying_ = false;
  if (verifications_.empty()) return;
  // The pointer is copied out before the pop, because startVerification takes a reference and the
  // queue's own element is gone by then.
  platform::TransactionPtr next = verifications_.front();
  verifications_.pop_front();
  startVerification(next);
}

void HRInAppViewController::validReceipt(const platform::TransactionPtr& transaction) {
  String title;
  auto it = idenitfiersToProducts_.find(transaction->payment().productIdentifier);
  // For a product missing from the map the title stays empty and the message ends after "bought";
  // the transaction is finished all the same.
  if (it != idenitfiersToProducts_.end()) title = it->second.localizedTitle;
  hrStoreAlert(u"Payment Successful", platform::format(u"You have bought %@", title));
  platform::PaymentQueue::defaultQueue().finishTransaction(transaction);
}

void HRInAppViewController::invalidReceipt(const platform::TransactionPtr& transaction) {
  hrStoreAlert(u"Verification Failed",
               u"We couldn't verify with iTunes that your purchase was valid. Please contact "
               u"support.");
  // A rejection is final, so the transaction leaves the queue just as an accepted one does.
  platform::PaymentQueue::defaultQueue().finishTransaction(transaction);
}

void HRInAppViewController::retryValidation(const platform::TransactionPtr& transaction) {
  // An earlier alert may still be on screen; without its delegate, a late tap on it cannot act on
  // the new transaction.
  if (retryAlert_) retryAlert_->setDelegate(nullptr);
  // The transaction is kept but not finished, so it remains in the payment queue even if the user
  // picks Cancel.
  retryTransaction_ = transaction;
  retryAlert_ = std::make_shared<platform::AlertView>(
      u"Purchase Failed", u"We couldn't verify the purchase. Please try again.", this, u"Cancel",
      std::vector<String>{u"Try Again"});
  retryAlert_->show();
}

void HRInAppViewController::alertViewClickedButtonAtIndex(platform::AlertView& alert,
                                                          int32_t buttonIndex) {
  // Index 1 is Try Again, and Cancel does nothing further here. Moving the pointer out below
  // empties retryTransaction_, so a second tap has no effect.
  if (&alert != retryAlert_.get() || buttonIndex != 1 || !retryTransaction_) return;
  platform::TransactionPtr transaction = std::move(retryTransaction_);
  // The retry goes through verifyReceipt, not startVerification, because another verification may
  // have begun while the alert was open.
  verifyReceipt(transaction);
}

}  // namespace ombrix
