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

}  // namespace
