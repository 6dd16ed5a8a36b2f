// The offer SDK's ad box as an application ad view: started once by the application with its
// own identity, against a loopback web service.
#include "Ads/OMXAdWrapperView.h"
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "tests/VazavuDeruded/OfferSdkFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"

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

TEST_F(RezizaAdViewTest, TheSdkStartsOnceWithTheApplicationsIdentity) {
  EXPECT_EQ(OMXAdRezizaView::create(), nullptr);
  OMXAdRezizaView::initializeReziza();
  OMXAdRezizaView::initializeReziza();
  EXPECT_TRUE(OMXAdRezizaView::started());
  EXPECT_EQ(ombrix::RUVShadow::sharedInstance().appID(),
            platform::String(ombrix::VazavuDerudedInterface::kAppID));
  ASSERT_TRUE(testsupport::pumpUntil(platform::RunLoop::current(),
                                     [&] { return requestsFor("/Service1.asmx/GetAdOrder") > 0; }));
  platform::RunLoop::current().runFor(0.05);
  EXPECT_EQ(requestsFor("/Service1.asmx/GetAdOrder"), 1u);

  auto box = OMXAdRezizaView::create();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->contentType(), 1);
  EXPECT_TRUE(box->isAdViewAvailable());
  ASSERT_TRUE(box->rezizaView());
  EXPECT_EQ(box->rezizaView()->superview(), box.get());
  EXPECT_EQ(box->rezizaView()->frame(), platform::Rect(0, 0, 320, 50));
}

}  // namespace
}  // namespace adstest
