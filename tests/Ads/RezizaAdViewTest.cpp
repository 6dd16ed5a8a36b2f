// The offer SDK's ad box as an application ad view: started by the application with its own
// identity, against a loopback web service.
#include "tests/support/TestPrelude.h"

#include "Ads/OMXAdWrapperView.h"
#include "Ads/RUVAdController.h"
#include "Ads/RUVAdModel.h"
#include "Ads/VazavuDerudedInterface.h"
#include "VazavuDeruded/Utility/GlobalUtil/Base64DataExtensions.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/VazavuDeruded/OfferSdkFixture.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"
#include "tests/support/ViewRender.h"

namespace adstest {
namespace {

using ombrix::OMXAdRezizaView;

class RezizaAdViewTest : public offersdktest::OfferSdkTest {
 protected:
  RezizaAdViewTest() {
    OMXAdRezizaView::resetForTesting();
    ombrix::RUV_WSCentralObj::setServiceHost(
        platform::fromUtf8("127.0.0.1:" + std::to_string(service.port())));
  }
  ~RezizaAdViewTest() override { OMXAdRezizaView::resetForTesting(); }
  size_t requestsFor(const std::string& path) const {
    size_t count = 0;
    for (const auto& request : service.requests()) count += request.path == path;
    return count;
  }

  testsupport::HttpTestServer service;
};

// Each start (each ad-networks command naming the SDK) asks for the ad order again: after a
// failed one (the service has no such page here), a second start fetches it anew.
// The application's own answers to the offer SDK: its identity (two lower-case GUIDs),
// version "1.0", a Tally Media code answered as none (an answer, unlike a delegate that says
// nothing), and nothing about colours or location.
TEST(VazavuDerudedInterfaceTest, AnswersWithTheApplicationsOwnValues) {
  ombrix::VazavuDerudedInterface app;
  for (const auto& answer : {app.appID(), app.appPassword()}) {
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 36u);
    for (const char16_t c : *answer)
      EXPECT_TRUE(c == u'-' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'));
  }
  EXPECT_NE(app.appID(), app.appPassword());
  EXPECT_EQ(app.appVersion(), std::optional<platform::String>(u"1.0"));
  const auto tally = app.tallyMediaAppId();
  ASSERT_TRUE(tally);
  EXPECT_FALSE(*tally);
  EXPECT_FALSE(ombrix::VazavuDerudedDelegate().tallyMediaAppId());
  EXPECT_FALSE(app.adsBackGroundColor());
  EXPECT_FALSE(app.coreLocation());
}

TEST_F(RezizaAdViewTest, EveryStartAsksForTheAdOrderWithTheApplicationsIdentity) {
  EXPECT_EQ(OMXAdRezizaView::create(), nullptr);
  OMXAdRezizaView::initializeReziza();
  EXPECT_TRUE(OMXAdRezizaView::started());
  EXPECT_EQ(ombrix::RUVShadow::sharedInstance().appID(),
            platform::String(ombrix::VazavuDerudedInterface::kAppID));
  // A start while the order is still being fetched asks nothing more: the second start waits
  // for the first fetch's failure.
  int failures = 0;
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto observer =
      center.addObserver(nullptr, ombrix::RUVServiceNotificationNames::kAdOrderError,
                         [&](const platform::Notification&) { ++failures; });
  ASSERT_TRUE(testsupport::pumpUntil(platform::RunLoop::current(), [&] { return failures > 0; }));
  center.removeObserver(observer);
  EXPECT_EQ(requestsFor("/Service1.asmx/GetAdOrder"), 1u);
  OMXAdRezizaView::initializeReziza();
  ASSERT_TRUE(testsupport::pumpUntil(platform::RunLoop::current(),
                                     [&] { return requestsFor("/Service1.asmx/GetAdOrder") > 1; }));

  auto box = OMXAdRezizaView::create();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->contentType(), 1);
  EXPECT_TRUE(box->isAdViewAvailable());
  ASSERT_TRUE(box->rezizaView());
  EXPECT_EQ(box->rezizaView()->superview(), box.get());
  EXPECT_EQ(box->rezizaView()->frame(), platform::Rect(0, 0, 320, 50));
}

// Every start makes a new application interface and keeps it, the earlier ones too: none is
// ever let go.
TEST_F(RezizaAdViewTest, EveryStartsInterfaceIsKept) {
  testsupport::ConsoleCapture console;
  for (int i = 0; i < 4; ++i) OMXAdRezizaView::initializeReziza();
  EXPECT_TRUE(OMXAdRezizaView::started());
  EXPECT_FALSE(console.contains("myapp dealloc"));
}

// The ad box docked at the bottom of the screen, filled by the mediation with a house ad.
TEST_F(RezizaAdViewTest, TheDockedBoxShowsTheHouseAdAtTheBottomOfTheScreen) {
  constexpr platform::RGBA kRed{200, 30, 40, 255};
  auto mediation = ombrix::RUVAdModel::install();
  ombrix::RUVAdController::resetAdShownStateForTesting();
  const auto xml = [](const std::string& inner) {
    return "<?xml version=\"1.0\"?><VazavuDerudedReturnObject>" + inner +
           "</VazavuDerudedReturnObject>";
  };
  service.route("/Service1.asmx/GetAdOrder",
                testsupport::HttpReply::ok(
                    xml("<AdNetworkArray><AdNetworkClass><AdLibraryName>rezizaads</AdLibraryName>"
                        "<MaxTimesToShowAdOnDevice>-1</MaxTimesToShowAdOnDevice>"
                        "<EventInterval1>1</EventInterval1></AdNetworkClass></AdNetworkArray>"
                        "<AdOrderData><LastNetwork>0</LastNetwork></AdOrderData>"),
                    "text/xml"));
  std::vector<uint8_t> rgba(320 * 50 * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = kRed.r;
    rgba[i + 1] = kRed.g;
    rgba[i + 2] = kRed.b;
    rgba[i + 3] = kRed.a;
  }
  const auto png = platform::Image::fromRGBA(320, 50, rgba.data())->pngData();
  ASSERT_TRUE(png);
  service.route("/Service1.asmx/GetRezizaAd",
                testsupport::HttpReply::ok(
                    xml("<RezizaAdObject><Image>" + platform::toUtf8(ombrix::base64Encoding(*png)) +
                        "</Image></RezizaAdObject>"),
                    "text/xml"));
  OMXAdRezizaView::initializeReziza();

  auto screen = std::make_shared<platform::View>(platform::Rect(0, 0, 320, 480));
  screen->setBackgroundColor(platform::Color::white());
  auto box = OMXAdRezizaView::create();
  ASSERT_NE(box, nullptr);
  box->setDisplayMode(ombrix::AdWrapperView::kDisplayFloat);
  screen->addSubview(box);
  ASSERT_TRUE(testsupport::pumpUntil(platform::RunLoop::current(), [&] {
    auto container = box->rezizaView();
    return container && !container->subviews().empty();
  }));
  EXPECT_EQ(box->frame().origin.y + box->frame().size.height, 480);
  auto image = testsupport::renderView(*screen);
  ASSERT_TRUE(image);
  testsupport::TempDir out;
  EXPECT_TRUE(testsupport::renderViewToPNG(*screen, out.path() / "docked-ad-box.png"));
  EXPECT_TRUE(testsupport::pixelIs(*image, 160, 455, kRed));
  EXPECT_TRUE(testsupport::pixelIs(*image, 160, 200, platform::RGBA{255, 255, 255, 255}));
  ombrix::RUVAdMediation::install(nullptr);
}

}  // namespace
}  // namespace adstest
