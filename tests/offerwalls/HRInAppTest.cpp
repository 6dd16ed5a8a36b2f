// The in-app store tab against a loopback API server and the stand-in store: inventory and
// prices, buying, verification outcomes, restored purchases and failed requests.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "offerwalls/HappyRewards/HRInAppViewController.h"
#include "offerwalls/HappyRewards/HRMJSON.h"
#include "tests/offerwalls/HRTestSupport.h"
#include "tests/support/Drain.h"

namespace ombrix {
namespace {

using platform::PaymentTransactionState;
using platform::String;
using platform::Value;
using testsupport::HttpReply;

// Keeps the amounts in the order they were credited. Tests compare the whole vector, so a credit
// that is missing, doubled or out of order fails as surely as a wrong amount.
class RecordingCurrency : public HappyRewardsDelegate {
 public:
  void didReceiveCurrency(int32_t amount) override { amounts.push_back(amount); }
  std::vector<int32_t> amounts;
};

// Points the rewards singleton at the loopback server and at a recording delegate. A test opens
// the store, delivers transactions to the payment queue by hand and pumps the loop until the
// outcome shows. The inventory load is itself a recorded request, so after one openStore() the
// verifications start at index 1 of server.requests().
class HRInAppTest : public HRTest {
 protected:
  void SetUp() override {
    HRTest::SetUp();
    // Each raw string piece ends or begins with the quote that encloses a URL, so the joined text
    // reads {"inapp_url":"<server>/inventory","inapp_verify_url":"<server>/verify",...}.
    const std::string config = R"({"inapp_url":")" + server.url("/inventory") +
                               R"(","inapp_verify_url":")" + server.url("/verify") +
                               R"(","inapp_footer":"Prices include tax."})";
    HappyRewards::shared().applyConfiguration(
        HRMJSONDeserializer::deserializer().deserialize(config).dictionary());
    // gtest builds a new fixture for each test, so every test starts with an empty list of
    // credits.
    HappyRewards::shared().setDelegate(&currency);
    server.route("/inventory",
                 HttpReply::ok(R"([{"itunes_product_id":"p1"},{"itunes_product_id":"p2"},)"
                               R"({"itunes_product_id":"p3"}])"));
    // The catalogue lacks p2 and lists p3 before p1, while the server answers p1, p2, p3. A store
    // that showed unknown products, or kept the catalogue's order, would therefore fail the button
    // tests.
    platform::PaymentQueue::setCatalogue(
        {{u"p3", u"Big Pack", u"", 4.99, u"en_US"}, {u"p1", u"Small Pack", u"", 0.99, u"en_US"}});
  }

  // Asking for the view starts the load. The wait ends on a button or on the bottom label, because
  // a failed inventory gives only the label. The checks here are EXPECTs, so the store is returned
  // even after a timeout and callers still assert what they need.
  std::shared_ptr<HRInAppViewController> openStore() {
    auto store = std::make_shared<HRInAppViewController>();
    store->view();
    EXPECT_TRUE(store->isShowingLoading());
    EXPECT_TRUE(pumpUntil([&] { return !store->buttons().empty() || store->bottomLabel(); }));
    return store;
  }

  // Builds a transaction for one unit without going through a button. Nothing happens to it until
  // the test hands it to the queue's deliver().
  platform::TransactionPtr purchased(
      const char16_t* product, const char* receipt,
      PaymentTransactionState state = PaymentTransactionState::Purchased) {
    return std::make_shared<platform::PaymentTransaction>(platform::Payment{product, 1}, state,
                                                          platform::dataFromBytes(receipt));
  }

  RecordingCurrency currency;
};

TEST_F(HRInAppTest, KnownPacksBecomeButtonsInTheServersOrder) {
  auto store = openStore();
  ASSERT_EQ(store->buttons().size(), 2u);
  // Buttons are 50 high with a gap of 20: the first spans 20 to 70, the second starts at 90 and
  // ends at 140, and the footer follows at 160.
  EXPECT_EQ(store->buttons()[0]->frame(), platform::Rect(20, 20, 280, 50));
  EXPECT_EQ(store->buttons()[1]->frame(), platform::Rect(20, 90, 280, 50));
  EXPECT_EQ(store->buttons()[0]->title(), u"Get Small Pack for $0.99");
  EXPECT_EQ(store->buttons()[1]->title(), u"Get Big Pack for $4.99");
  ASSERT_NE(store->bottomLabel(), nullptr);
  EXPECT_EQ(store->bottomLabel()->frame().origin.y, 160);
  EXPECT_EQ(store->bottomLabel()->text(), u"Prices include tax.");
  EXPECT_FALSE(store->isShowingLoading());
}

TEST_F(HRInAppTest, PricesFollowTheProductsLocale) {
  // The catalogue has to be replaced before openStore(), which returns only once the titles with
  // their prices are built.
  platform::PaymentQueue::setCatalogue(
      {{u"p3", u"Big Pack", u"", 4.99, u"de_DE"}, {u"p1", u"Small Pack", u"", 0.99, u"en_US"}});
  auto store = openStore();
  ASSERT_EQ(store->buttons().size(), 2u);
  EXPECT_EQ(store->buttons()[0]->title(), u"Get Small Pack for $0.99");
  const String euro = store->buttons()[1]->title();
  // rfind with position 0 can match only at the start, so this is a prefix check. The euro sign is
  // looked for separately, which leaves open what kind of space the formatter puts before it.
  EXPECT_EQ(euro.rfind(u"Get Big Pack for 4,99", 0), 0u) << platform::toUtf8(euro);
  EXPECT_NE(euro.find(u"\u20ac"), String::npos) << platform::toUtf8(euro);
}

TEST_F(HRInAppTest, AVerifiedPurchaseIsCreditedAndFinished) {
  // The amount arrives here as the text "150" and is credited as the number 150; other tests send
  // a plain number, so both forms have to be read.
  server.route("/verify", HttpReply::ok(R"({"succ":"1","currency_amount":"150"})"));
  auto store = openStore();
  store->buttons()[0]->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_EQ(store->loadingText(), u"Connecting to iTunes...");
  platform::PaymentQueue& queue = platform::PaymentQueue::defaultQueue();
  ASSERT_EQ(queue.addedPayments().size(), 1u);
  EXPECT_EQ(queue.addedPayments()[0].productIdentifier, u"p1");

  // The receipt holds characters that matter in a form body: "+" must become %2B, since a bare
  // plus decodes to a space, and "=" becomes %3D, while "/" is left as it is.
  auto transaction = purchased(u"p1", "rcpt+1/=");
  queue.deliver({transaction});
  ASSERT_TRUE(pumpUntil([&] { return transaction->isFinished(); }));
  const auto request = server.requests().back();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.headers.get("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.body, "product_id=p1&receipt=rcpt%2B1/%3D");
  EXPECT_EQ(currency.amounts, std::vector<int32_t>{150});
  EXPECT_EQ(alerts(), std::vector<std::string>{"Payment Successful|You have bought Small Pack"});
  EXPECT_FALSE(store->isShowingLoading());
}

TEST_F(HRInAppTest, InvalidAndUnansweredVerifications) {
  auto store = openStore();
  platform::PaymentQueue& queue = platform::PaymentQueue::defaultQueue();

  server.route("/verify", HttpReply::ok(R"({"succ":"2"})"));
  auto invalid = purchased(u"p3", "bad");
  queue.deliver({invalid});
  ASSERT_TRUE(pumpUntil([&] { return invalid->isFinished(); }));
  EXPECT_EQ(alerts().back(),
            "Verification Failed|We couldn't verify with iTunes that your purchase was valid. "
            "Please contact support.");

  // An answer without "succ" settles nothing, so the transaction must stay unfinished and can be
  // verified again, unlike the clear refusal above, which finishes it.
  server.route("/verify", HttpReply::ok(R"({"other":"x"})"));
  auto unsure = purchased(u"p1", "r1");
  queue.deliver({unsure});
  // The three requests are the inventory, the refused p3 and this one. Waiting for the loading
  // view to go as well makes sure the answer was handled, not just the request received.
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 3 && !store->isShowingLoading(); }));
  EXPECT_FALSE(unsure->isFinished());
  auto retry = platform::AlertView::visibleAlerts().back();
  EXPECT_EQ(retry->title(), u"Purchase Failed");
  server.route("/verify", HttpReply::ok(R"({"succ":"1","currency_amount":7})"));
  retry->clickButtonAtIndex(1);  // "Try Again"
  ASSERT_TRUE(pumpUntil([&] { return unsure->isFinished(); }));
  const auto requests = server.requests();
  EXPECT_EQ(requests[2].body, "product_id=p1&receipt=r1");
  // Trying again must repeat the same product and receipt; index 2 is the unanswered attempt and
  // index 3 the retry.
  EXPECT_EQ(requests[3].body, requests[2].body);
  EXPECT_EQ(currency.amounts, std::vector<int32_t>{7});

  // The next visit to the store verifies what is still unfinished.
  server.route("/verify", HttpReply::ok(R"({"other":"x"})"));
  auto leftOver = purchased(u"p3", "r3");
  queue.deliver({leftOver});
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 5 && !store->isShowingLoading(); }));
  // Without this reset the old controller would live until the assignment below, and so through
  // the whole loading of the new one.
  store.reset();
  server.route("/verify", HttpReply::ok(R"({"succ":"2"})"));
  store = openStore();
  ASSERT_TRUE(pumpUntil([&] { return leftOver->isFinished(); }));
  EXPECT_EQ(server.requests().back().body, "product_id=p3&receipt=r3");

  // A verification that fails in transport also offers to try again.
  server.route("/verify", HttpReply::rawBytes(""));
  auto lost = purchased(u"p1", "r2");
  queue.deliver({lost});
  // Comparing with retry keeps the earlier alert of the same title from ending the wait too soon.
  ASSERT_TRUE(pumpUntil([&] {
    return platform::AlertView::visibleAlerts().back()->title() == u"Purchase Failed" &&
           platform::AlertView::visibleAlerts().back() != retry && !store->isShowingLoading();
  }));
  EXPECT_FALSE(lost->isFinished());
}

TEST_F(HRInAppTest, ACancelledPaymentIsSilentAndOtherFailuresAlert) {
  auto store = openStore();
  platform::PaymentQueue& queue = platform::PaymentQueue::defaultQueue();
  store->buttons()[0]->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  // Both failures share state and error domain; only the error code tells a cancelled payment from
  // a real failure. Either way the transaction must be finished.
  auto cancelled = std::make_shared<platform::PaymentTransaction>(
      platform::Payment{u"p1", 1}, PaymentTransactionState::Failed, platform::Data(),
      platform::Error(u"SKErrorDomain", platform::kPaymentCancelledErrorCode, u"cancelled"));
  queue.deliver({cancelled});
  ASSERT_TRUE(pumpUntil([&] { return cancelled->isFinished(); }));
  EXPECT_TRUE(alerts().empty());
  EXPECT_FALSE(store->isShowingLoading());

  auto failed = std::make_shared<platform::PaymentTransaction>(
      platform::Payment{u"p1", 1}, PaymentTransactionState::Failed, platform::Data(),
      platform::Error(u"SKErrorDomain", 0, u"unknown"));
  queue.deliver({failed});
  ASSERT_TRUE(pumpUntil([&] { return failed->isFinished(); }));
  // The list holds exactly one entry, which also proves that the cancelled payment added none.
  EXPECT_EQ(alerts(), std::vector<std::string>{
                          "In App Purchase Error|There was an error purchasing this item please "
                          "try again."});
  EXPECT_EQ(server.requestCount(), 1u);  // nothing verified
}

TEST_F(HRInAppTest, RestoredPurchasesAreVerifiedOneAfterTheOther) {
  // The first verification is held until the test has seen that the second waits.
  std::promise<void> release;
  // A shared_future can be copied, so the handler holds its own copy and waits on it, leaving the
  // promise with the test.
  std::shared_future<void> released = release.get_future().share();
  auto arrived = std::make_shared<std::atomic<int>>(0);
  server.route("/verify", [released, arrived](const testsupport::RecordedRequest& request) {
    ++*arrived;
    if (request.body.find("receipt=first") != std::string::npos) released.wait();
    return HttpReply::ok(R"({"succ":"1","currency_amount":10})");
  });
  auto store = openStore();
  auto first = purchased(u"p1", "first", PaymentTransactionState::Restored);
  auto second = purchased(u"p3", "second", PaymentTransactionState::Restored);
  platform::PaymentQueue::defaultQueue().deliver({first, second});
  const bool firstArrived = pumpUntil([&] { return *arrived == 1; });
  // Quiet with the first verification held: the second has not even been started.
  const bool quietWhileHeld = firstArrived && testsupport::drain(ui.loop(), server, 1);
  // Read before the release, because afterwards the second verification may arrive and raise the
  // counter to 2.
  const int whileHeld = *arrived;
  // An ASSERT leaves the test at once, so the findings above are kept in variables and checked
  // only after the held handler has been let go.
  release.set_value();
  ASSERT_TRUE(firstArrived);
  EXPECT_TRUE(quietWhileHeld);
  EXPECT_EQ(whileHeld, 1);  // the second waits for the first's answer
  ASSERT_TRUE(pumpUntil([&] { return first->isFinished() && second->isFinished(); }));
  const auto requests = server.requests();
  // One inventory load and two verifications.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].body, "product_id=p1&receipt=first");
  EXPECT_EQ(requests[2].body, "product_id=p3&receipt=second");
  EXPECT_EQ(currency.amounts, (std::vector<int32_t>{10, 10}));
}

TEST_F(HRInAppTest, InventoryFailuresEndInTheErrorText) {
  struct Case {
    HttpReply reply;
    bool canPay;
    const char* text;
  };
  // Three ways to end with nothing to sell: an empty reply, a body that is not JSON, and a product
  // the catalogue does not know.
  const Case cases[] = {
      {HttpReply::rawBytes(""), true, "We couldn't load the payments. Please try again."},
      {HttpReply::ok("oops"), true, "We couldn't load the payments. Please try again."},
      {HttpReply::ok(R"([{"itunes_product_id":"p9"}])"), true,
       "We couldn't load the payments. Please try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    server.route("/inventory", c.reply);
    auto store = openStore();
    ASSERT_NE(store->bottomLabel(), nullptr);
    EXPECT_EQ(platform::toUtf8(store->bottomLabel()->text()), c.text);
    EXPECT_TRUE(store->buttons().empty());
    EXPECT_FALSE(store->isShowingLoading());
  }

  platform::PaymentQueue::setCanMakePayments(false);
  // p1 is in the catalogue, so the alert comes from payments being switched off and not from an
  // unknown product. openStore() is not used because it waits for a button or label, while this
  // case is awaited through its alert.
  server.route("/inventory", HttpReply::ok(R"([{"itunes_product_id":"p1"}])"));
  auto store = std::make_shared<HRInAppViewController>();
  store->view();
  ASSERT_TRUE(pumpUntil([&] { return !platform::AlertView::visibleAlerts().empty(); }));
  EXPECT_EQ(alerts(), std::vector<std::string>{
                          "Error|Your device is not able to make purchases through iTunes."});
  EXPECT_FALSE(store->isShowingLoading());
}

}  // namespace
}  // namespace ombrix
