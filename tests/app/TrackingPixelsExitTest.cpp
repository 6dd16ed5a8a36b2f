// The client's exit does not wait on an ad network's tracking pixels: a SIGTERM while a shown
// Kestrel banner's pixels wait on a host that never answers ends the process at once.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Image.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/KestrelServer.h"
#include "tests/support/TempDir.h"
#include "tools/gamepeer/GamePeer.h"

namespace {

using ombrix::gamepeer::GamePeer;
using platform::Value;
using testsupport::HttpReply;
using testsupport::KestrelServer;

// Runs the real client as a child process against a game peer and an HTTP server that live in the
// test, and times how it ends. The server first answers the ad order, the banner and its image, so
// that the client shows the banner and goes on to ask for the pixels. The signal is sent after a
// pixel request has been seen, which makes the requests truly pending when the client has to stop.
TEST(TrackingPixelsExitTest, SigtermWithPixelsPendingExitsAtOnce) {
  GamePeer peer;
  ASSERT_TRUE(peer.listening());
  // One server for the offer SDK and Kestrel; the pixels go to it too, and it never answers
  // them.
  testsupport::HttpTestServer sdk;
  sdk.route("/Service1.asmx/GetAdOrder",
            HttpReply::ok("<?xml version=\"1.0\"?><VazavuDerudedReturnObject><AdNetworkArray>"
                          "<AdNetworkClass><AdLibraryName>kestrel</AdLibraryName>"
                          "<AdNetworkGameID1>pub7</AdNetworkGameID1>"
                          "<AdNetworkGameID2>site9</AdNetworkGameID2>"
                          "<MaxTimesToShowAdOnDevice>-1</MaxTimesToShowAdOnDevice>"
                          "<EventInterval1>1</EventInterval1></AdNetworkClass></AdNetworkArray>"
                          "<AdOrderData><LastNetwork>0</LastNetwork></AdOrderData>"
                          "</VazavuDerudedReturnObject>",
                          "text/xml"));
  // 320 x 48 pixels at four bytes each make 61,440 bytes; with every byte 0xff the image is opaque
  // white.
  std::vector<uint8_t> green(320 * 48 * 4, 0xff);
  const auto png = platform::Image::fromRGBA(320, 48, green.data())->pngData();
  ASSERT_TRUE(png);
  sdk.route("/images/a.png", HttpReply::ok(std::string(png->begin(), png->end()), "image/png"));
  sdk.route("/adserver/logAction", HttpReply::ok("ok"));
  std::vector<std::string> pixels;
  // The addresses differ in their query, n=0 to n=4, yet share the path /pixel, so one route
  // serves them and pixelAsked can compare the path alone.
  for (int i = 0; i < 5; ++i) pixels.push_back(sdk.url("/pixel") + "?n=" + std::to_string(i));
  sdk.route("/pixel", HttpReply::silence());
  sdk.route(
      "/adserver/render",
      HttpReply::ok(KestrelServer::batchAnswer(
                        {{"A",
                          "2030-01-01 00:00 GMT",
                          {KestrelServer::bannerAd("1", 3, sdk.url("/images/a.png"), pixels)}}}),
                    "text/xml"));
  testsupport::TempDir home;
  testsupport::ChildProcess client(
      OMBRIX_EXECUTABLE,
      {"--server", "127.0.0.1:" + std::to_string(peer.port()), "--sdk-server",
       "127.0.0.1:" + std::to_string(sdk.port()), "--home", home.path().string()});
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(peer.waitForConnection(10)) << client.output();
  ASSERT_TRUE(peer.sendPacket(Value::array({Value(87), Value(u"reziza")})));
  const auto pixelAsked = [&] {
    for (const auto& r : sdk.requests())
      if (r.path == "/pixel") return true;
    return false;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The wait for a further request is kept to 0.2 seconds so that the 20 second limit is looked at
  // again even when no request comes.
  while (!pixelAsked() && std::chrono::steady_clock::now() < end)
    sdk.waitForRequests(sdk.requestCount() + 1, 0.2);
  // Without a pixel request under way, a quick exit below would prove nothing.
  ASSERT_TRUE(pixelAsked()) << client.output();

  const auto stopping = std::chrono::steady_clock::now();
  // The status must be 0: a client killed for overrunning the two seconds would not give it.
  EXPECT_EQ(client.stop(SIGTERM, 2), 0) << client.output();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(2));
}

}  // namespace
