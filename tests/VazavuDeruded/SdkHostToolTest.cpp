// ombrix-sdk-host run as a process against a loopback service: the kit scenario fetches both
// row icons, prints what happened and writes its picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "VazavuDeruded/Utility/GlobalUtil/Base64DataExtensions.h"
#include "platform/gfx/Image.h"
#include "tests/VazavuDeruded/KitFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/ViewRender.h"

namespace {

using testsupport::HttpReply;

testsupport::ProcessOutcome runHost(const std::string& arguments) {
  return testsupport::runCommand(std::string(OMBRIX_SDK_HOST_EXECUTABLE) + " " + arguments +
                                 " 2>/dev/null");
}

std::string png(int width, int height, uint32_t rgb) {
  const auto data = kittest::solidImage(width, height, rgb)->pngData();
  return std::string(data->begin(), data->end());
}

TEST(SdkHostToolTest, KitScenarioShowsBothRowIcons) {
  testsupport::HttpTestServer server;
  const std::string icon = png(60, 60, 0xFF0000);
  const platform::Data bytes(icon.begin(), icon.end());
  const std::string encoded = platform::toUtf8(ombrix::base64Encoding(bytes));
  server.route("/Service1.asmx/GetAppIcon",
               HttpReply::ok("<VazavuDerudedReturnObject><Icon>" + encoded +
                                 "</Icon></VazavuDerudedReturnObject>",
                             "text/xml"));
  server.route("/files/kit2.png", HttpReply::ok(png(30, 30, 0x0000FF), "image/png"));
  testsupport::TempDir dir;
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const testsupport::ProcessOutcome outcome =
      runHost("--sdk-server " + host + " --home " + (dir.path() / "home").string() + " --out " +
              (dir.path() / "out").string() + " kit");
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_NE(outcome.out.find("icon kit1 ok\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("icon kit2 ok\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("notification "), std::string::npos);  // the SDK's start-up
  EXPECT_NE(outcome.out.find("png " + (dir.path() / "out" / "kit.png").string() + "\n"),
            std::string::npos);
  EXPECT_NE(outcome.out.find("done kit\n"), std::string::npos);
  bool askedIcon = false;
  for (const auto& request : server.requests())
    askedIcon = askedIcon || request.target == "/Service1.asmx/GetAppIcon?AppID=kit1";
  EXPECT_TRUE(askedIcon);

  const auto picture = platform::Image::fromFile(dir.path() / "out" / "kit.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelWidth(), 320);
  EXPECT_EQ(picture->pixelHeight(), 480);
  // Each icon's 57-point view: 2 points in, centred in its 70-point row.
  EXPECT_TRUE(testsupport::pixelIs(*picture, 30, 375, {255, 0, 0, 255}));
  EXPECT_TRUE(testsupport::pixelIs(*picture, 30, 445, {0, 0, 255, 255}));

  // Nothing to fetch from: both rows fail, and the scenario still ends.
  testsupport::HttpTestServer empty;
  const testsupport::ProcessOutcome failed = runHost(
      "--sdk-server 127.0.0.1:" + std::to_string(empty.port()) + " --home " +
      (dir.path() / "home2").string() + " --out " + (dir.path() / "out2").string() + " kit");
  EXPECT_EQ(failed.status, 0);
  EXPECT_NE(failed.out.find("icon kit1 failed\n"), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("icon kit2 failed\n"), std::string::npos) << failed.out;
  EXPECT_EQ(runHost("kit").status, 2);  // usage
}

// A service with one of everything the wall asks for.
void routeWall(testsupport::HttpTestServer& server) {
  const std::string root = "<?xml version=\"1.0\"?><VazavuDerudedReturnObject>";
  const std::string end = "</VazavuDerudedReturnObject>";
  auto list = [=](const testsupport::RecordedRequest& request) {
    const bool apps = request.target.find("type=1") != std::string::npos;
    const std::string item =
        apps ? "<OfferReturnClass><Name>Tower Game</Name><Type>1</Type><Amount>1500</Amount>"
               "<Cost>Free</Cost><Currency>Gems</Currency><AdvertiserAppID>app1</AdvertiserAppID>"
               "<PublisherUserRecordID>rec1</PublisherUserRecordID>"
               "<ActionURL>http://apps.invalid/tower</ActionURL></OfferReturnClass>"
             : "<OfferReturnClass><Name>Quiz Night</Name><Type>0</Type><Amount>250</Amount>"
               "<Currency>Gems</Currency><Description>Answer ten questions</Description>"
               "<Instructions>Sign up</Instructions><TimeDelay>in 2 days</TimeDelay>"
               "<EmailURL>http://offers.invalid/quiz</EmailURL></OfferReturnClass>";
    return HttpReply::ok(
        root + "<Message>Earn gems today</Message><OfferArray>" + item + "</OfferArray>" + end,
        "text/xml");
  };
  server.route("/Service1.asmx/GetOffersForPublisherCurrencyByType", list);
  server.route("/service1.asmx/GetOffersForPublisherCurrencyByType", list);
  server.route(
      "/Service1.asmx/GetUserOfferStatus",
      HttpReply::ok(root +
                        "<OfferStatusArray><OfferStatusReturnClass><Name>Quiz Night</Name>"
                        "<Status>Incomplete</Status><Type>0</Type><CanEmail>true</CanEmail>"
                        "<SupportEmailAddress>help@offers.invalid</SupportEmailAddress>"
                        "<DateInitiated>1/2/2010 10:00</DateInitiated><SNUSERID>u1</SNUSERID>"
                        "<ID>s1</ID><PrizmoOfferID>77</PrizmoOfferID>"
                        "</OfferStatusReturnClass></OfferStatusArray>" +
                        end,
                    "text/xml"));
  server.route("/Service1.asmx/GetAppDetails",
               HttpReply::ok(root + "<AppInfoObject><Company>Acme</Company></AppInfoObject>" + end,
                             "text/xml"));
  server.route("/Service1.asmx/SubmitAppStoreClick", HttpReply::ok(root + end, "text/xml"));
}

TEST(SdkHostToolTest, OfferWallScenarios) {
  testsupport::HttpTestServer server;
  routeWall(server);
  testsupport::TempDir dir;
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  auto run = [&](const std::string& scenario) {
    return runHost("--sdk-server " + host + " --home " + (dir.path() / "home").string() +
                   " --out " + (dir.path() / "out").string() + " " + scenario + " 42");
  };
  auto has = [](const testsupport::ProcessOutcome& outcome, const std::string& line) {
    return outcome.out.find(line) != std::string::npos;
  };

  const auto wall = run("wall");
  EXPECT_EQ(wall.status, 0) << wall.out;
  EXPECT_TRUE(has(wall, "notification RUV_SHOW_BOX_NOTIFICATION\n")) << wall.out;
  EXPECT_TRUE(has(wall, "done wall\n"));
  // Each tab drawn: the grey list area, and the tab's own rows differ between the pictures.
  std::vector<std::shared_ptr<platform::Image>> tabs;
  for (const char* name : {"wall-applications.png", "wall-offers.png", "wall-status.png"}) {
    SCOPED_TRACE(name);
    auto picture = platform::Image::fromFile(dir.path() / "out" / name);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 320);
    EXPECT_EQ(picture->pixelHeight(), 480);
    EXPECT_TRUE(testsupport::pixelIs(*picture, 160, 470, {173, 173, 176, 255}));
    tabs.push_back(picture);
  }
  auto differs = [](const platform::Image& a, const platform::Image& b) {
    for (int y = 113; y < 250; y += 3)
      for (int x = 0; x < 320; x += 3) {
        const auto p = a.pixelAt(x, y), q = b.pixelAt(x, y);
        if (p.r != q.r || p.g != q.g || p.b != q.b) return true;
      }
    return false;
  };
  EXPECT_TRUE(differs(*tabs[0], *tabs[1]));
  EXPECT_TRUE(differs(*tabs[1], *tabs[2]));

  const auto details = run("app-details");
  EXPECT_EQ(details.status, 0) << details.out;
  EXPECT_TRUE(has(details, "store-link\nnotification 26\n")) << details.out;
  EXPECT_TRUE(has(details, "openURL http://apps.invalid/tower\n")) << details.out;
  auto detailsPicture = platform::Image::fromFile(dir.path() / "out" / "app-details.png");
  ASSERT_TRUE(detailsPicture);
  EXPECT_TRUE(testsupport::pixelIs(*detailsPicture, 300, 300, {255, 255, 255, 255}));

  const auto mail = run("offer-mail");
  EXPECT_EQ(mail.status, 0) << mail.out;
  EXPECT_TRUE(
      has(mail,
          "openURL mailto:?subject=Quiz%20Night&body=Earn%20your%20250%20Gems%20in%202%20days%0A"))
      << mail.out;
  EXPECT_TRUE(platform::Image::fromFile(dir.path() / "out" / "offer-details.png"));

  const auto help = run("status-help");
  EXPECT_EQ(help.status, 0) << help.out;
  EXPECT_TRUE(has(help, "alert According to our records this offer has not yet been completed."))
      << help.out;
  EXPECT_TRUE(has(help, "openURL mailto://help@offers.invalid?subject=Reziza%20offer:%2077&body="))
      << help.out;
}

}  // namespace
