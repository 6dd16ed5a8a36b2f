// ombrix-sdk-host run as a process against a loopback service: the kit scenario fetches both
// row icons, prints what happened and writes its picture.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "BuildPaths.h"
#include "VazavuDeruded/Utility/GlobalUtil/Base64DataExtensions.h"
#include "platform/gfx/Image.h"
#include "tests/VazavuDeruded/KitFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/ViewRender.h"

namespace {

using testsupport::HttpReply;

// Returns the tool's exit status and printed text. The tests judge a scenario by these, by the
// pictures it writes and by the requests the server recorded.
testsupport::ProcessOutcome runHost(const std::string& arguments) {
  return testsupport::runProgram(OMBRIX_SDK_HOST_EXECUTABLE, arguments);
}

// Builds a solid picture as PNG bytes in a string. The iterator pair keeps zero bytes, which PNG
// data contains and at which a C string would end.
std::string png(int width, int height, uint32_t rgb) {
  const auto data = kittest::solidImage(width, height, rgb)->pngData();
  return std::string(data->begin(), data->end());
}

// Runs the kit scenario against a complete service, one without routes and one that answers kit1
// in the wrong form, then calls the tool without its options.
TEST(SdkHostToolTest, KitScenarioShowsBothRowIcons) {
  testsupport::HttpTestServer server;
  const std::string icon = png(60, 60, 0xFF0000);
  const platform::Data bytes(icon.begin(), icon.end());
  // The two icons travel in different ways: kit1 as base64 text inside an XML reply, kit2 as a
  // plain PNG file. Red and blue tell them apart in the finished picture.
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
  // The line end is part of the searched text, so a longer line that merely begins alike does not
  // match.
  EXPECT_NE(outcome.out.find("icon kit1 ok\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("icon kit2 ok\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("notification "), std::string::npos);  // the SDK's start-up
  EXPECT_NE(outcome.out.find("png " + (dir.path() / "out" / "kit.png").string() + "\n"),
            std::string::npos);
  EXPECT_NE(outcome.out.find("done kit\n"), std::string::npos);
  // The whole target is compared, so the request must carry AppID=kit1 and no further parameter.
  // Other requests in the list are ignored.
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
  // x 30 is about the middle of an icon (2 + 57 / 2 = 30.5). The sampled heights 375 and 445 are
  // 70 apart, exactly one row, so kit1's red and kit2's blue must sit in neighbouring rows.
  EXPECT_TRUE(testsupport::pixelIs(*picture, 30, 445, {0, 0, 255, 255}));

  // Nothing to fetch from: both rows fail, and the scenario still ends.
  testsupport::HttpTestServer empty;
  // A home and an output directory of its own keep the first run's files out of this one, so no
  // icon stored earlier can stand in for a failed fetch.
  const testsupport::ProcessOutcome failed = runHost(
      "--sdk-server 127.0.0.1:" + std::to_string(empty.port()) + " --home " +
      (dir.path() / "home2").string() + " --out " + (dir.path() / "out2").string() + " kit");
  // A failed icon is reported as a printed line and does not make the scenario fail, so the status
  // stays 0.
  EXPECT_EQ(failed.status, 0);
  EXPECT_NE(failed.out.find("icon kit1 failed\n"), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("icon kit2 failed\n"), std::string::npos) << failed.out;
  // The service answers the picture itself, not its reply: read, but no icon is drawn.
  testsupport::HttpTestServer raw;
  // kit1 needs base64 inside an XML reply and gets bare PNG bytes, whereas a bare PNG is the right
  // form for kit2. One row must fail without pulling the other down.
  raw.route("/Service1.asmx/GetAppIcon", HttpReply::ok(icon, "image/png"));
  raw.route("/files/kit2.png", HttpReply::ok(png(30, 30, 0x0000FF), "image/png"));
  const testsupport::ProcessOutcome undrawn = runHost(
      "--sdk-server 127.0.0.1:" + std::to_string(raw.port()) + " --home " +
      (dir.path() / "home3").string() + " --out " + (dir.path() / "out3").string() + " kit");
  EXPECT_NE(undrawn.out.find("icon kit1 failed\n"), std::string::npos) << undrawn.out;
  EXPECT_NE(undrawn.out.find("icon kit2 ok\n"), std::string::npos) << undrawn.out;
  // A scenario name without a server, home or output directory is refused with status 2, which
  // sets it apart from the 0 of a run whose icons failed.
  EXPECT_EQ(runHost("kit").status, 2);  // usage
}

// The high-score scenarios against one loopback service: the submit box, the board, its
// dialog and a score's detail; the quote, the picture and the drop-down list.
TEST(SdkHostToolTest, HighScoreScenariosWalkTheScreens) {
  testsupport::HttpTestServer server;
  const auto wrap = [](const std::string& inner) {
    return HttpReply::ok("<VazavuDerudedReturnObject>" + inner + "</VazavuDerudedReturnObject>",
                         "text/xml");
  };
  server.route(
      "/Service1.asmx/SubmitHighScore",
      wrap("<SubmitHighScoreReturnObject><DayRank>1</DayRank></SubmitHighScoreReturnObject>"));
  // UsersBestScore repeats the second row of the board: both are Host with rank 2 and 700 points.
  // The row ids h1 and h2 appear only in the board's own rows.
  server.route("/Service1.asmx/GetHighScoresByFilter",
               wrap("<MoreDataAvailable>0</MoreDataAvailable><UsersBestScore><Rank>2</Rank>"
                    "<PlayerName>Host</PlayerName><Score1>700</Score1><Score2>75</Score2>"
                    "</UsersBestScore><HighScoresArray><HighScoreClass><Rank>1</Rank>"
                    "<PlayerName>Ann</PlayerName><Score1>1200</Score1><Score2>3725</Score2>"
                    "<HighScoreID>h1</HighScoreID></HighScoreClass><HighScoreClass><Rank>2"
                    "</Rank><PlayerName>Host</PlayerName><Score1>700</Score1><Score2>75</Score2>"
                    "<HighScoreID>h2</HighScoreID></HighScoreClass></HighScoresArray>"));
  // The image element is empty, so the score's detail page has to be drawn without a picture.
  server.route("/Service1.asmx/GetHighScoreImage", wrap("<HighScoreImage></HighScoreImage>"));
  server.route("/Service1.asmx/GetQuote",
               wrap("<QuoteObject><Text>Small steps, every day.</Text><Author>Anon</Author>"
                    "</QuoteObject>"));
  const std::string picture = png(20, 20, 0xFF0000);
  server.route("/Service1.asmx/GetPicture",
               wrap("<PictureObject><Picture>" +
                    platform::toUtf8(
                        ombrix::base64Encoding(platform::Data(picture.begin(), picture.end()))) +
                    "</Picture><Name>red</Name></PictureObject>"));
  testsupport::TempDir dir;
  // All scenarios share one home and one server, so what one run stores reaches the next, and the
  // request list covers every run so far. The "scores -" run below depends on both.
  const auto run = [&](const std::string& scenario) {
    return runHost("--sdk-server 127.0.0.1:" + std::to_string(server.port()) + " --home " +
                   (dir.path() / "home").string() + " --out " + (dir.path() / "out").string() +
                   " " + scenario);
  };
  const auto picture_at = [&](const char* file) {
    return platform::Image::fromFile(dir.path() / "out" / file);
  };

  const testsupport::ProcessOutcome scores = run("scores Pat");
  EXPECT_EQ(scores.status, 0) << scores.out;
  for (const char* line : {"notification RUV_SUCCESS\n", "done scores\n",
                           "notification RUV_MAIN_MENU_EVENT_NOTIFICATION\n"})
    EXPECT_NE(scores.out.find(line), std::string::npos) << line << scores.out;
  // The board was opened from the box: closing it tells the host nothing.
  EXPECT_EQ(scores.out.find("notification RUV_SHOW_BOX_NOTIFICATION"), std::string::npos);
  // The closing & is part of the search because it ends the value: a longer name that begins with
  // Pat would not count.
  bool named = false;
  for (const auto& request : server.requests())
    named = named || request.target.find("playername=Pat&") != std::string::npos;
  EXPECT_TRUE(named);
  const auto board = picture_at("board.png");
  const auto dialog = picture_at("game-type.png");
  const auto detail = picture_at("score-detail.png");
  // ASSERT and not EXPECT, since the three pointers are dereferenced below.
  ASSERT_TRUE(board && dialog && detail);
  EXPECT_EQ(board->pixelWidth(), 320);
  // The detail page is black where it has no lines.
  EXPECT_TRUE(testsupport::pixelIs(*detail, 5, 400, {0, 0, 0, 255}));
  // The dialog darkens the board behind it.
  const auto boardPixel = board->pixelAt(5, 400), dialogPixel = dialog->pixelAt(5, 400);
  // Compares the summed channels of the same pixel in both pictures, so the check needs no exact
  // shade, only that the dialog's picture is darker there.
  EXPECT_LT(int(dialogPixel.r) + dialogPixel.g + dialogPixel.b,
            int(boardPixel.r) + boardPixel.g + boardPixel.b);

  // "-" keeps the name the last submission stored.
  const testsupport::ProcessOutcome again = run("scores -");
  EXPECT_EQ(again.status, 0) << again.out;
  // The server has recorded both runs, so one submission from "scores Pat" and one from "scores -"
  // add up to 2. Had the second run sent another name, the sum would stay at 1.
  int submittedAsPat = 0;
  for (const auto& request : server.requests())
    submittedAsPat += request.path == "/Service1.asmx/SubmitHighScore" &&
                      request.target.find("playername=Pat&") != std::string::npos;
  EXPECT_EQ(submittedAsPat, 2);

  const testsupport::ProcessOutcome quote = run("quote");
  EXPECT_EQ(quote.status, 0) << quote.out;
  EXPECT_NE(quote.out.find("done quote\n"), std::string::npos);
  const auto quoteImage = picture_at("quote.png");
  ASSERT_TRUE(quoteImage);
  EXPECT_TRUE(testsupport::pixelIs(*quoteImage, 5, 5, {0x20, 0x30, 0x40, 255}));

  const testsupport::ProcessOutcome pictureRun = run("picture");
  EXPECT_EQ(pictureRun.status, 0) << pictureRun.out;
  const auto pictureImage = picture_at("picture.png");
  ASSERT_TRUE(pictureImage);
  // Red at x 160 and the backdrop colour at x 30 on the same line: the picture is drawn in the
  // middle and does not reach the left side.
  EXPECT_TRUE(testsupport::pixelIs(*pictureImage, 160, 240, {255, 0, 0, 255}));
  EXPECT_TRUE(testsupport::pixelIs(*pictureImage, 30, 240, {0x20, 0x30, 0x40, 255}));

  const testsupport::ProcessOutcome dropdown = run("dropdown");
  EXPECT_EQ(dropdown.status, 0) << dropdown.out;
  // The third row is called Entry 2, so the entries count from 0.
  EXPECT_NE(dropdown.out.find("chosen Entry 2\n"), std::string::npos) << dropdown.out;
  const auto list = picture_at("dropdown.png");
  ASSERT_TRUE(list);
  // Unfolded again: the field, then three rows of 30, the chosen third one highlighted.
  EXPECT_TRUE(testsupport::pixelIs(*list, 150, 125, {0x30, 0x60, 0xC0, 255}));
  // 125 - 2 * 30 = 65, so this line runs through the first row. It must not have the highlight
  // colour: it is black at x 150 and grey at x 250.
  EXPECT_TRUE(testsupport::pixelIs(*list, 150, 65, {0, 0, 0, 255}));
  EXPECT_TRUE(testsupport::pixelIs(*list, 250, 65, {0xD0, 0xD0, 0xD0, 255}));
}

// A service with one of everything the wall asks for.
void routeWall(testsupport::HttpTestServer& server) {
  const std::string root = "<?xml version=\"1.0\"?><VazavuDerudedReturnObject>";
  const std::string end = "</VazavuDerudedReturnObject>";
  // Captures root and end by value, because the server calls this handler after routeWall() has
  // returned and its locals are gone.
  auto list = [=](const testsupport::RecordedRequest& request) {
    // One handler answers both lists and lets the query decide: a target with type=1 gets the app,
    // any other target the offer. This is what makes the two tabs look different.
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
  // Both spellings lead to the same handler, since the core asks for apps under "/Service1.asmx"
  // and for offers under "/service1.asmx".
  server.route("/Service1.asmx/GetOffersForPublisherCurrencyByType", list);
  server.route("/service1.asmx/GetOffersForPublisherCurrencyByType", list);
  // The status-help scenario reads these values back: the support address and the offer number 77
  // must appear in its mail link, so a change here has to be made there too.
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
  // The envelope is empty, without a Success element, and the app-details scenario is still
  // expected to print notification 26 for this click.
  server.route("/Service1.asmx/SubmitAppStoreClick", HttpReply::ok(root + end, "text/xml"));
}

// Each scenario is a separate run of the tool against the same service and home. The wall is
// judged mainly by its three tab pictures, the others mainly by the address they open, which is
// built from values in routeWall().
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
  // The order matters, because tabs is indexed below as applications, offers and status. A missing
  // picture ends the whole test at the ASSERT, so all three entries exist by then.
  for (const char* name : {"wall-applications.png", "wall-offers.png", "wall-status.png"}) {
    SCOPED_TRACE(name);
    auto picture = platform::Image::fromFile(dir.path() / "out" / name);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 320);
    EXPECT_EQ(picture->pixelHeight(), 480);
    EXPECT_TRUE(testsupport::pixelIs(*picture, 160, 470, {173, 173, 176, 255}));
    tabs.push_back(picture);
  }
  // Samples every third pixel from y 113 to 248, which makes 46 lines of 107 points, and stops at
  // the first that differs in colour. Areas above and below this band do not count, so a change
  // there alone would not pass as different rows.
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
  // Both lines are in one search string, so the notification has to follow the link directly. 26
  // is also the name ScreensContractTest expects after an accepted store click.
  EXPECT_TRUE(has(details, "store-link\nnotification 26\n")) << details.out;
  EXPECT_TRUE(has(details, "openURL http://apps.invalid/tower\n")) << details.out;
  auto detailsPicture = platform::Image::fromFile(dir.path() / "out" / "app-details.png");
  ASSERT_TRUE(detailsPicture);
  EXPECT_TRUE(testsupport::pixelIs(*detailsPicture, 300, 300, {255, 255, 255, 255}));

  const auto mail = run("offer-mail");
  EXPECT_EQ(mail.status, 0) << mail.out;
  // The offer in routeWall() supplies the parts: its Name is the subject, and Amount 250, Currency
  // Gems and TimeDelay "in 2 days" go into the body. Spaces are escaped as %20 and the line break
  // as %0A.
  EXPECT_TRUE(
      has(mail,
          "openURL mailto:?subject=Quiz%20Night&body=Earn%20your%20250%20Gems%20in%202%20days%0A"))
      << mail.out;
  EXPECT_TRUE(platform::Image::fromFile(dir.path() / "out" / "offer-details.png"));

  const auto help = run("status-help");
  EXPECT_EQ(help.status, 0) << help.out;
  EXPECT_TRUE(has(help, "alert According to our records this offer has not yet been completed."))
      << help.out;
  // 77 is the PrizmoOfferID of the served status. The search text stops at body=, so whatever the
  // mail says after it is left open.
  EXPECT_TRUE(has(help, "openURL mailto://help@offers.invalid?subject=Reziza%20offer:%2077&body="))
      << help.out;
}

}  // namespace

// The store scenarios: an item bought, downloaded and shown under "My Items"; "My Items" alone.
TEST(SdkHostToolTest, StoreScenariosBuyDownloadAndShowMyItems) {
  testsupport::HttpTestServer server;
  // The item's image addresses are absolute and contain the server's port, which is known only
  // once the server exists, so the item text is built from it.
  const std::string origin = server.url("");
  const std::string item =
      "<VGStoreItemReturnClass><VGStoreItemID>s1</VGStoreItemID><Name>Shield</Name>"
      "<VGStoreItemTypeName>Armour</VGStoreItemTypeName><Price>1500</Price>"
      "<Description>Sturdy.</Description><ThumbImageURL>" +
      origin + "/files/t</ThumbImageURL><FullImageURL>" + origin +
      "/files/f</FullImageURL><DatafileURL></DatafileURL></VGStoreItemReturnClass>";
  // Adds the user's account to each store reply. Its 2000 Gems cover the item's price of 1500; a
  // balance below the price would change what the purchase scenario tests.
  const auto reply = [](const std::string& inner) {
    return HttpReply::ok(
        "<VazavuDerudedReturnObject><UserAccountObject><CurrencyName>Gems"
        "</CurrencyName><TokenPoints>2000</TokenPoints></UserAccountObject>" +
            inner + "</VazavuDerudedReturnObject>",
        "text/xml");
  };
  server.route("/Service1.asmx/GetAllVGStoreItems",
               reply("<AllVGStoreItemsArray>" + item + "</AllVGStoreItemsArray>"));
  // Keeps no state: the item is listed as bought in each reply, even before the purchase. What the
  // scenario proves is therefore the purchase reply, the download and the pictures, not a change
  // in this list.
  server.route("/Service1.asmx/GetPurchasedVGStoreItems", [reply, item](
                                                              const testsupport::RecordedRequest&) {
    return reply("<PurchasedVGStoreItemsArray>" + item + "</PurchasedVGStoreItemsArray>");
  });
  // This path begins with a lower-case "service1", unlike the two list requests, and the route has
  // to use the same spelling.
  server.route("/service1.asmx/PurchaseVGWithCurrency",
               reply("<Success>true</Success><Message>Yours now</Message>"));
  // The thumbnail and the full image have paths of their own, so that fullFetches() can count the
  // full image without the thumbnails the lists load.
  server.route("/files/t", HttpReply::ok(png(57, 57, 0x00FF00), "image/png"));
  server.route("/files/f", HttpReply::ok(png(100, 100, 0x00FF00), "image/png"));
  testsupport::TempDir dir;
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string home = (dir.path() / "home").string(), out = (dir.path() / "out").string();
  const auto bought =
      runHost("--sdk-server " + host + " --home " + home + " --out " + out + " store-buy s1");
  EXPECT_EQ(bought.status, 0) << bought.out;
  // The explicit std::string around the plain literals is needed: the loop deduces the type of the
  // braced list, and that works only if all its elements have the same type.
  for (const std::string& line :
       {"png " + out + "/item-detail.png\n", "png " + out + "/purchase-box.png\n",
        std::string("notification RUV_VG_PURCHASE_SUCCESS_NOTIFICATION\n"),
        std::string("download s1 complete\n"), "png " + out + "/store-mine.png\n",
        std::string("done store-buy\n")})
    EXPECT_NE(bought.out.find(line), std::string::npos) << line << bought.out;
  const auto picture = platform::Image::fromFile(dir.path() / "out" / "store-mine.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelWidth(), 320);

  // The same home: the item is recorded, so its full image is not fetched again (the lists
  // fetch their row thumbnails).
  const auto fullFetches = [&] {
    // Counts over all runs so far, since the server keeps its request list between them. Only the
    // full image's path is matched.
    size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == "/files/f";
    return n;
  };
  const size_t before = fullFetches();
  // Exactly one download belongs to the purchase. This also gives the last check its meaning,
  // which would hold at 0 as well if nothing had ever been fetched.
  EXPECT_EQ(before, 1u);
  // This is a new process, so its knowledge of the earlier download has to come from what the
  // first run left on disk. With another home the image would have to be fetched again.
  const auto mine =
      runHost("--sdk-server " + host + " --home " + home + " --out " + out + " store-mine");
  EXPECT_EQ(mine.status, 0) << mine.out;
  EXPECT_NE(mine.out.find("done store-mine\n"), std::string::npos) << mine.out;
  EXPECT_EQ(fullFetches(), before);
}
