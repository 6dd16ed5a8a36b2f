// The click actions that end outside the browser (a call, a new contact) and the full-screen ad,
// against the fake Ardent server, the address book stand-in and the system's URL recorder.
#include "tests/support/TestPrelude.h"

#include <chrono>

#include "BuildPaths.h"
#include "ardent/ArdentClickAlerts.h"
#include "ardent/ArdentContact.h"
#include "ardent/ArdentFullScreenAd.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewRenderer.h"
#include "tests/ardent/ArdentFixture.h"
#include "tests/support/ChildProcess.h"

namespace ardenttest {
namespace {

using ombrix::ArdentClickToCallAlert;
using ombrix::ArdentClickToContactsAlert;
using testsupport::HttpReply;

// Drives the click alerts, the contact card and the full-screen ad inside the test process, then
// runs the render tool as a child process against the same fake server. A test sets up the
// server's answers first, starts the action, and pumps the run loop until the effect shows in the
// opened URLs, the address book, the server's requests or the console. Opened URLs and requests
// add up within a test, so later steps expect running totals. This address is the acquisition
// report handed to the alerts, seen by the server under /acq.
constexpr const char16_t* kAcquisition = u"http://ads.ardent.invalid/acq?e=1";

class ArdentActionsTest : public ArdentTest {
 protected:
  // The device's address book is shared by the whole process, so it is reset both before and after
  // a test; cards left by one test would otherwise change the counts of another.
  ArdentActionsTest() { platform::AddressBook::resetDeviceBookForTesting(); }
  ~ArdentActionsTest() override { platform::AddressBook::resetDeviceBookForTesting(); }

  // Changes the version alone and keeps the rest of the current identity. The change is
  // process-wide, and the call test makes it before it creates the alert that is to follow it.
  void setSystemVersion(const char16_t* version) {
    platform::DeviceIdentity device = platform::DeviceIdentity::current();
    device.systemVersion = version;
    platform::DeviceIdentity::setCurrent(device);
  }
  const std::vector<platform::String>& opened() {
    return platform::Application::shared().openedURLs();
  }
  static std::optional<platform::URL> url(const char16_t* text) {
    return platform::URL::parse(text);
  }
  // Matches on the kind as well as the name, so a person who merely works for the organization is
  // not counted. It asks for the device's book anew at each call and therefore sees the cards as
  // they are at that moment.
  std::vector<platform::PersonPtr> cards(const char16_t* organization) {
    std::vector<platform::PersonPtr> found;
    for (const platform::PersonPtr& person :
         platform::AddressBook::deviceBook()->copyArrayOfAllPeople())
      if (person->kind() == platform::PersonKind::Organization &&
          person->value(platform::PersonProperty::Organization) == platform::String(organization))
        found.push_back(person);
    return found;
  }
};

TEST_F(ArdentActionsTest, ACallDialsAtOnceFromVersionThreeAndAsksBeforeIt) {
  server.http().route("/acq", HttpReply::withStatus(500));
  // 3.1: no alert; the acquisition is reported (even when it fails), then the number dialled.
  setSystemVersion(u"3.1");
  auto call = ArdentClickToCallAlert::create(url(u"tel://5551234"), kAcquisition);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->phoneNumber(), u"5551234");
  call->showOrCall();
  // The weak pointer tells when the alert lets go of itself: it must still be alive to dial after
  // the reset below, and be gone once the number has been opened.
  std::weak_ptr<ArdentClickToCallAlert> watch = call;
  call.reset();  // the alert keeps itself until it has dialled
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  // Nothing is opened yet because the report goes first and its answer needs the run loop, which
  // has not been pumped since the call.
  EXPECT_TRUE(opened().empty());
  ASSERT_TRUE(pumpUntil([&] { return !opened().empty(); }));
  EXPECT_EQ(opened(), std::vector<platform::String>{u"tel://5551234"});
  EXPECT_EQ(server.requestsFor("/acq").size(), 1u);
  EXPECT_TRUE(console.contains("Failed to record click-to-call acquisition."));
  EXPECT_TRUE(watch.expired());

  // 2.2: the alert asks; Cancel does nothing, Call reports and dials.
  setSystemVersion(u"2.2");
  // The report now succeeds, which covers the other outcome of the same request. The earlier call
  // stays in both records, so the totals below are 2 and not 1.
  server.http().route("/acq", HttpReply::ok(""));
  auto asking = ArdentClickToCallAlert::create(url(u"tel:5550000"), kAcquisition);
  asking->showOrCall();
  ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
  platform::AlertView& alert = *platform::AlertView::visibleAlerts()[0];
  EXPECT_EQ(alert.title(), u"Call 5550000?");
  EXPECT_EQ(alert.buttonTitleAtIndex(alert.cancelButtonIndex()), u"Cancel");
  EXPECT_EQ(alert.buttonTitleAtIndex(alert.firstOtherButtonIndex()), u"Call");
  alert.clickButtonAtIndex(alert.firstOtherButtonIndex());
  ASSERT_TRUE(pumpUntil([&] { return opened().size() == 2; }));
  EXPECT_EQ(opened().back(), u"tel:5550000");
  EXPECT_EQ(server.requestsFor("/acq").size(), 2u);

  // Made without an acquisition address, so this alert has nothing to report.
  auto cancelled = ArdentClickToCallAlert::create(url(u"tel:5551111"), std::nullopt);
  cancelled->showOrCall();
  platform::AlertView& second = *platform::AlertView::visibleAlerts().back();
  second.clickButtonAtIndex(second.cancelButtonIndex());
  // Gives a call that was wrongly started time to show up; checking straight after the click could
  // miss it. The total stays at the 2 calls made above.
  settle();
  EXPECT_EQ(opened().size(), 2u);
}

TEST_F(ArdentActionsTest, ClickAnswersWithoutANumberOrOrganizationGiveNoAlert) {
  EXPECT_FALSE(ArdentClickToCallAlert::create(std::nullopt, std::nullopt));
  EXPECT_TRUE(console.contains("No phone number in click response."));
  EXPECT_FALSE(ArdentClickToCallAlert::create(url(u"tel://"), std::nullopt));
  EXPECT_TRUE(console.contains("Empty phone number in click response."));
  EXPECT_FALSE(ArdentClickToContactsAlert::create(std::nullopt, std::nullopt));
  EXPECT_TRUE(console.contains("No contact information in click response."));
  // The contact information is present here and has a note, but no organization, the one entry
  // whose absence is tested.
  EXPECT_FALSE(ArdentClickToContactsAlert::create(
      platform::Dictionary{{platform::Value(u"note"), platform::Value(u"x")}}, std::nullopt));
  EXPECT_TRUE(
      console.contains("No organization name in the contact information in click response."));
}

TEST_F(ArdentActionsTest, AddingAContactReplacesTheOldCardAndAddsTheLogoInASecondSave) {
  server.serveImage("/logo.png");
  server.http().route("/acq", HttpReply::ok(""));
  std::shared_ptr<platform::AddressBook> book = platform::AddressBook::deviceBook();
  // This card has the kind and name that the new contact will have, so it is the one to be
  // replaced. The namesake below shares the name but not the kind, which shows that the
  // replacement looks at both.
  platform::PersonPtr old = platform::AddressBook::createPerson();
  old->setKind(platform::PersonKind::Organization);
  old->setValue(platform::PersonProperty::Organization, u"Acme");
  book->addRecord(old);
  platform::PersonPtr namesake = platform::AddressBook::createPerson();  // a person, kept
  namesake->setValue(platform::PersonProperty::Organization, u"Acme");
  book->addRecord(namesake);

  // The fax number is the number 7 and not a string. It is expected to be left out, so the card
  // ends with the single phone entry main, 555.
  const platform::Dictionary contact{
      {platform::Value(u"organization"), platform::Value(u"Acme")},
      {platform::Value(u"phonenums"),
       platform::Value(platform::Dictionary{{platform::Value(u"main"), platform::Value(u"555")},
                                            {platform::Value(u"fax"), platform::Value(7)}})},
      {platform::Value(u"emails"),
       platform::Value(platform::Dictionary{{platform::Value(u"work"), platform::Value(u"a@b")}})},
      {platform::Value(u"addresses"),
       platform::Value(platform::Dictionary{
           {platform::Value(u"work"), platform::Value(platform::Dictionary{
                                          {platform::Value(u"City"), platform::Value(u"X")}})}})},
      {platform::Value(u"links"), platform::Value(platform::Dictionary{
                                      {platform::Value(u"home"), platform::Value(u"http://a")}})},
      {platform::Value(u"note"), platform::Value(u"Best")},
      {platform::Value(u"image"), platform::Value(u"http://media.ardent.invalid/logo.png")}};
  auto alert = ArdentClickToContactsAlert::create(contact, kAcquisition);
  ASSERT_TRUE(alert);
  alert->show();
  alert.reset();
  platform::AlertView& shown = *platform::AlertView::visibleAlerts().at(0);
  EXPECT_EQ(shown.title(), u"Add Acme to your Address Book?");
  EXPECT_EQ(shown.buttonTitleAtIndex(shown.firstOtherButtonIndex()), u"Add");
  shown.clickButtonAtIndex(shown.firstOtherButtonIndex());

  // Checked without pumping the run loop: the first save happens within the click itself. The card
  // is already the new one, and it has no picture because the logo has still to be fetched.
  ASSERT_EQ(cards(u"Acme").size(), 1u);
  EXPECT_NE(cards(u"Acme")[0], old);
  EXPECT_FALSE(cards(u"Acme")[0]->imageData());
  // The cards are looked up afresh on every pass, and the count is checked along with the picture,
  // so a second save that left a duplicate card would not pass.
  ASSERT_TRUE(pumpUntil([&] {
    auto found = cards(u"Acme");
    return found.size() == 1 && found[0]->imageData().has_value();
  }));
  // The report and the logo are separate requests that may finish in either order, so having the
  // picture does not mean that the report has arrived.
  ASSERT_TRUE(pumpUntil([&] { return server.requestsFor("/acq").size() == 1; }));
  const platform::PersonPtr card = cards(u"Acme").at(0);
  EXPECT_EQ(*card->imageData(), platform::dataFromBytes(testsupport::ArdentServer::pngBytes()));
  EXPECT_EQ(card->multiValue(platform::PersonMultiProperty::Phone),
            (std::vector<platform::LabeledValue>{{u"main", u"555"}}));
  EXPECT_EQ(card->addresses().at(0).value.get(platform::Value(u"City")), platform::Value(u"X"));
  EXPECT_EQ(card->value(platform::PersonProperty::Note), platform::String(u"Best"));
  EXPECT_EQ(book->copyArrayOfAllPeople().size(), 2u);  // the namesake person stays
  EXPECT_TRUE(console.contains("Added contact Acme to the address book."));
  EXPECT_EQ(server.requestsFor("/logo.png").size(), 1u);

  // Reads the saved card back into a contact, which checks the opposite direction: the e-mail
  // address must return under its label, and an unknown organization must give no contact.
  auto back = ombrix::ArdentContact::initWithAddressBookEntryForOrganization(u"Acme");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->emailAddresses().get(platform::Value(u"work")), platform::Value(u"a@b"));
  EXPECT_FALSE(ombrix::ArdentContact::initWithAddressBookEntryForOrganization(u"None"));

  // A save that fails is logged and nothing more.
  book->setSaveFailure(platform::Error(u"ABAddressBookErrorDomain", 0, u"disk full"));
  // The deletion still answers true and the card is gone from what cards() reads, although the
  // save failed; the log line is the sign of the failure.
  EXPECT_TRUE(ombrix::ArdentContact::deleteContact(u"Acme", *book));
  EXPECT_TRUE(console.contains("Error removing old contact Acme from the address book:  "));
  EXPECT_TRUE(cards(u"Acme").empty());
}

TEST_F(ArdentActionsTest, CancellingTheContactsAlertAddsNothing) {
  auto alert = ArdentClickToContactsAlert::create(
      platform::Dictionary{{platform::Value(u"organization"), platform::Value(u"Acme")}},
      kAcquisition);
  // Cancelling must release the alert within the click, which is why the weak pointer is checked
  // before the run loop gets any time.
  std::weak_ptr<ArdentClickToContactsAlert> watch = alert;
  alert->show();
  alert.reset();
  platform::AlertView& shown = *platform::AlertView::visibleAlerts().at(0);
  shown.clickButtonAtIndex(shown.cancelButtonIndex());
  EXPECT_TRUE(cards(u"Acme").empty());
  EXPECT_TRUE(watch.expired());
  settle();
  // The alert was given an acquisition address, so a count of zero also shows that cancelling
  // reports nothing.
  EXPECT_EQ(server.http().requestCount(), 0u);
}

// Supplies the publisher id for the ad requests. The ad is given a plain pointer to it, so the
// tests declare the host before the ad: locals are destroyed in reverse order, and the host
// outlives the test's own hold on the ad.
struct FullScreenHost : ombrix::ArdentDelegate {
  std::optional<platform::String> publisherId() override { return u"ombrix-render"; }
};

TEST_F(ArdentActionsTest, AFullScreenAdIsShownOnlyOnceLoadedAsAScreenWithItsText) {
  server.serveBrowserIcons();
  server.serveActionIcon("url");
  server.serveImage("/img/i.png");
  server.answerAd(
      "{\"6\":\"url\",\"jsonp_url\":\"http://ads.ardent.invalid/click\",\"204\":\"/img/i.png\","
      "\"text\":\"Play Ombrix today\"}");
  FullScreenHost host;
  auto root = std::make_shared<platform::ViewController>();
  auto navigation = platform::NavigationController::create(root);

  std::shared_ptr<ombrix::ArdentFullScreenAd> ad =
      ombrix::ArdentFullScreenAd::requestAdWithDelegate(&host);
  EXPECT_FALSE(ad->readyForDisplay());
  // Showing the ad too early must leave the stack at its root screen. The same call after loading
  // makes it two.
  ad->showFromNavigationController(*navigation);
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return ad->readyForDisplay(); }));
  EXPECT_EQ(
      testsupport::ArdentServer::queryOf(server.requestsFor("/ad_source.php").at(0))["ad_type"],
      "full_screen");

  ad->showFromNavigationController(*navigation);
  ASSERT_EQ(navigation->viewControllers().size(), 2u);
  // A borrowed pointer: the navigation controller owns the screen, which stays on its stack for
  // the rest of the test.
  auto* screen =
      dynamic_cast<ombrix::ArdentFullScreenAdViewController*>(navigation->topViewController());
  ASSERT_TRUE(screen);
  std::shared_ptr<platform::View> view = screen->view();
  ASSERT_EQ(view->subviews().size(), 1u);
  auto* label = dynamic_cast<platform::Label*>(view->subviews()[0].get());
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), u"Play Ombrix today");
  // The label runs from x = 10 to 310, leaving 10 points on either side of a 320 point wide
  // screen, and from y = 200 to 300.
  EXPECT_EQ(label->frame(), platform::Rect(10, 200, 300, 100));
  EXPECT_TRUE(platform::renderViewToImage(*view));

  // The same loaded ad is shown a second time, now as a modal screen over the root instead of on
  // the navigation stack.
  ad->showFromViewController(*root);
  EXPECT_TRUE(
      dynamic_cast<ombrix::ArdentFullScreenAdViewController*>(root->modalViewController().get()));
}

TEST_F(ArdentActionsTest, AFullScreenAdMadeDirectlyOnlyLogsTheMisuse) {
  ombrix::ArdentFullScreenAd direct;
  auto navigation =
      platform::NavigationController::create(std::make_shared<platform::ViewController>());
  EXPECT_FALSE(direct.readyForDisplay());
  direct.showFromNavigationController(*navigation);
  direct.showFromView(*navigation->view());
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
  size_t misuse = 0;
  for (const std::string& line : console.lines())
    misuse += line.find(
                  "Ardent: Use +requestAdWithDelegate: to create an ArdentFullScreenAd. Do "
                  "not alloc/init directly.") != std::string::npos;
  EXPECT_EQ(misuse, 3u);

  // A failed request leaves the ad not ready for good.
  server.answerAd("{}");
  FullScreenHost host;
  auto failing = ombrix::ArdentFullScreenAd::requestAdWithDelegate(&host);
  // Readiness is false both while loading and after a failure, so it cannot tell when the request
  // has ended. The inner ad's state can, and the final check is made once that state is kFailed.
  auto* internal = dynamic_cast<ombrix::ArdentFullScreenAdInternal*>(failing.get());
  ASSERT_TRUE(internal);
  ASSERT_TRUE(pumpUntil([&] { return internal->ad()->state() == ombrix::ArdentAdState::kFailed; }));
  EXPECT_FALSE(failing->readyForDisplay());
}

}  // namespace
}  // namespace ardenttest

namespace ardenttest {
namespace {

// Runs the program with the arguments; its exit status, or -1 when it did not end within the
// time (it is killed then).
int runProcess(const std::vector<std::string>& args, double capSeconds) {
  testsupport::ChildProcess child(args.front(), {args.begin() + 1, args.end()});
  return child.started() ? child.stop(0, capSeconds) : -1;
}

// A text ad for the render tool; answers the tool's --sdk-server value.
std::string serveTextAdForRenderTool(testsupport::ArdentServer& server) {
  server.serveBrowserIcons();
  server.serveActionIcon("url");
  server.serveImage("/img/i.png");
  server.answerAd(
      "{\"6\":\"url\",\"jsonp_url\":\"http://127.0.0.1/click\",\"204\":\"/img/i.png\","
      "\"text\":\"Play Ombrix today\"}");
  return "127.0.0.1:" + std::to_string(server.http().port());
}

TEST_F(ArdentActionsTest, TheRenderToolWritesAFullScreenAdOrExitsOneWithoutIt) {
  const std::string sdkServer = serveTextAdForRenderTool(server);
  const std::filesystem::path out = home.path() / "fullscreen.png";
  ASSERT_EQ(runProcess({OMBRIX_RENDER_VIEW_EXECUTABLE, out.string(), "ardent-fullscreen",
                        "--sdk-server", sdkServer},
                       30),
            0);
  platform::ImagePtr image = platform::Image::fromFile(out);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 320);
  EXPECT_EQ(image->pixelHeight(), 480);
  EXPECT_EQ(testsupport::ArdentServer::queryOf(server.requestsFor("/ad_source.php").at(0))["s"],
            "ombrix-render");

  server.answerAd("{}");
  // The picture of the first run has to go, or the last check would find it and could not tell
  // whether the failed run wrote a file.
  platform::removeFile(out);
  EXPECT_EQ(runProcess({OMBRIX_RENDER_VIEW_EXECUTABLE, out.string(), "ardent-fullscreen",
                        "--sdk-server", sdkServer},
                       30),
            1);
  EXPECT_FALSE(platform::fileExists(out));
}

TEST_F(ArdentActionsTest, TheRenderToolWritesABannerOrExitsOneAtOnceWhenItsAdFails) {
  const std::string sdkServer = serveTextAdForRenderTool(server);
  const std::filesystem::path out = home.path() / "banner.png";
  ASSERT_EQ(
      runProcess({OMBRIX_RENDER_VIEW_EXECUTABLE, out.string(), "ardent", "--sdk-server", sdkServer},
                 30),
      0);
  platform::ImagePtr image = platform::Image::fromFile(out);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 320);
  EXPECT_EQ(image->pixelHeight(), 48);
  // A point near the foot of the 48 pixel high banner must be fully opaque, so a picture of the
  // right size that was left transparent there does not pass.
  EXPECT_EQ(image->pixelAt(160, 40).a, 255);

  server.answerAd("{}");
  platform::removeFile(out);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(
      runProcess({OMBRIX_RENDER_VIEW_EXECUTABLE, out.string(), "ardent", "--sdk-server", sdkServer},
                 30),
      1);
  // The limit lies well under the 30 seconds the process is allowed: a tool that noticed the
  // failure but sat out a long wait would still exit with 1, and this check catches it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  EXPECT_FALSE(platform::fileExists(out));
}

}  // namespace
}  // namespace ardenttest
