// Row icons fetched over loopback on a thread of their own and finished on the main thread,
// and the rounded-corner pictures they are made into.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/GenericViews/customUI/ImageManipulator.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericCellImageFetcher.h"
#include "VazavuDeruded/Utility/GlobalUtil/Base64DataExtensions.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "tests/VazavuDeruded/KitFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/ViewRender.h"

namespace ombrix {
namespace {

using platform::Rect;
using testsupport::HttpReply;

std::string pngOf(int width, int height, uint32_t rgb) {
  const auto data = kittest::solidImage(width, height, rgb)->pngData();
  return std::string(data->begin(), data->end());
}

std::string iconReply(const std::string& png) {
  const platform::Data bytes(png.begin(), png.end());
  return "<?xml version=\"1.0\"?><VazavuDerudedReturnObject><Icon>" +
         platform::toUtf8(base64EncodingWithLineLength(bytes, 76)) +
         "</Icon></VazavuDerudedReturnObject>";
}

class CellIconTest : public kittest::KitTest {
 protected:
  CellIconTest() {
    server.route("/Service1.asmx/GetAppIcon",
                 HttpReply::ok(iconReply(pngOf(100, 100, 0xFF0000)), "text/xml"));
    server.route("/files/kit2.png", HttpReply::ok(pngOf(40, 20, 0x0000FF), "image/png"));
    server.route("/junk", HttpReply::ok("<<<not an image or a reply"));
  }
  ~CellIconTest() override {
    // Reads under way end (their completions run) before the next test, then the SDK's end
    // joins their threads.
    testsupport::pumpUntil(
        ui.loop(), [] { return RUVCellIcon::runningCount() == 0; }, 10, 0);
    RUVCellIcon::endReads();
  }

  std::shared_ptr<platform::TableViewCell> cell() {
    auto c = std::make_shared<platform::TableViewCell>();
    c->setFrame(Rect{0, 0, 320, 70});
    return c;
  }
  // Starts the fetch and runs the main loop until one of the two reports came.
  void fetch(const std::shared_ptr<RUVGenericCellImageFetcher>& fetcher, const std::string& url,
             const std::shared_ptr<platform::TableViewCell>& row, int32_t type) {
    fetcher->setActionTarget(target);
    fetcher->setOnLoadSuccess([this] {
      ++successes;
      onMain = platform::RunLoop::isMainThread();
    });
    fetcher->setOnLoadFailure([this] { ++failures; });
    fetcher->loadStringURL(platform::fromUtf8(url), row, type);
    ASSERT_TRUE(testsupport::pumpUntil(
        ui.loop(), [&] { return successes + failures > 0; }, 10, 0));
  }
  static platform::ImageView* iconView(platform::View& row) {
    return dynamic_cast<platform::ImageView*>(row.viewWithTag(RUVCellIcon::kViewTag));
  }

  testsupport::HttpTestServer server;
  std::shared_ptr<int> target = std::make_shared<int>(0);
  int successes = 0, failures = 0;
  bool onMain = false;
};

TEST_F(CellIconTest, ServiceIconIsScaledRoundedAndFadedIn) {
  auto fetcher = RUVGenericCellImageFetcher::create();
  auto row = cell();
  fetcher->setActionTarget(target);
  fetcher->loadStringURL(platform::fromUtf8(server.url("/Service1.asmx/GetAppIcon?AppID=kit1")),
                         row, RUVCellIcon::kTypeServiceIcon);
  fetcher->loadStringURL(u"http://127.0.0.1:1/other", row, 0);  // under way: ignored
  EXPECT_TRUE(fetcher->isLoading());
  EXPECT_EQ(fetcher->myType(), RUVCellIcon::kTypeServiceIcon);
  std::weak_ptr<RUVGenericCellImageFetcher> weak = fetcher;
  fetcher->setOnLoadSuccess([this] {
    ++successes;
    onMain = platform::RunLoop::isMainThread();
  });
  fetcher.reset();  // the request keeps it alive
  ASSERT_TRUE(testsupport::pumpUntil(
      ui.loop(), [&] { return successes > 0; }, 10, 0));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/Service1.asmx/GetAppIcon?AppID=kit1");

  platform::ImageView* view = iconView(*row);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->superview(), row.get());  // on the cell itself, on top
  EXPECT_EQ(row->subviews().back().get(), view);
  EXPECT_EQ(view->frame(), (Rect{2, 6.5f, 57, 57}));
  ASSERT_TRUE(view->image());
  EXPECT_EQ(view->image()->pixelWidth(), 80);
  EXPECT_EQ(view->image()->pixelHeight(), 80);
  EXPECT_EQ(view->image()->pixelAt(0, 0).a, 0);  // a cut corner
  EXPECT_TRUE(testsupport::pixelIs(*view->image(), 40, 40, {255, 0, 0, 255}));
  EXPECT_TRUE(testsupport::pixelIs(*view->image(), 0, 40, {255, 0, 0, 255}));  // an edge
  ui.advance(0.25);
  EXPECT_GT(view->alpha(), 0);
  ui.advance(0.25);
  EXPECT_EQ(view->alpha(), 1);
  // Done with the request: the fetcher goes once nothing holds it.
  ui.runUntilIdle();
  EXPECT_TRUE(weak.expired());
}

TEST_F(CellIconTest, PlainImageFilesTakeTheSameWay) {
  auto fetcher = RUVGenericCellImageFetcher::create();
  auto row = cell();
  fetch(fetcher, server.url("/files/kit2.png"), row, RUVCellIcon::kTypeImageFile);
  EXPECT_EQ(successes, 1);
  EXPECT_FALSE(fetcher->isLoading());
  EXPECT_FALSE(fetcher->urlString());
  ASSERT_TRUE(fetcher->bgImage());
  EXPECT_EQ(fetcher->bgImage()->size(), (platform::Size{80, 80}));  // aspect not kept
  platform::ImageView* view = iconView(*row);
  ASSERT_TRUE(view);
  EXPECT_TRUE(testsupport::pixelIs(*view->image(), 40, 5, {0, 0, 255, 255}));
}

TEST_F(CellIconTest, NothingReadLeavesTheCellAndReportsFailure) {
  auto fetcher = RUVGenericCellImageFetcher::create();
  auto row = cell();
  const size_t before = row->subviews().size();
  fetch(fetcher, "http://127.0.0.1:1/refused.png", row, RUVCellIcon::kTypeImageFile);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(successes, 0);
  EXPECT_EQ(row->subviews().size(), before);
  EXPECT_FALSE(fetcher->isLoading());
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  // A status other than 200 is nothing read too.
  failures = 0;
  fetch(fetcher, server.url("/missing.png"), row, RUVCellIcon::kTypeImageFile);
  EXPECT_EQ(failures, 1);
}

// The SDK's end stops the reads under way: their threads are done when it returns, and no
// report follows, even once the main loop runs again.
TEST_F(CellIconTest, CancelledReadsEndAtOnceAndReportNothing) {
  server.route("/held.png", HttpReply::silence());
  std::vector<std::shared_ptr<RUVGenericCellImageFetcher>> fetchers;
  for (int i = 0; i < 3; ++i) {
    auto fetcher = RUVGenericCellImageFetcher::create();
    fetcher->setActionTarget(target);
    fetcher->setOnLoadSuccess([this] { ++successes; });
    fetcher->setOnLoadFailure([this] { ++failures; });
    fetcher->loadStringURL(platform::fromUtf8(server.url("/held.png")), cell(),
                           RUVCellIcon::kTypeImageFile);
    fetchers.push_back(fetcher);
  }
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_EQ(RUVCellIcon::runningCount(), 3);
  ombrix::VazavuDeruded::cancelRequests();
  EXPECT_EQ(RUVCellIcon::runningCount(), 0);
  ui.runUntilIdle();
  EXPECT_EQ(successes + failures, 0);
  // Reads started afterwards go on as before.
  auto row = cell();
  fetch(fetchers[0] = RUVGenericCellImageFetcher::create(), server.url("/files/kit2.png"), row,
        RUVCellIcon::kTypeImageFile);
  EXPECT_EQ(successes, 1);
}

TEST_F(CellIconTest, JunkRepliesGiveAnEmptyIcon) {
  for (int32_t type : {RUVCellIcon::kTypeServiceIcon, RUVCellIcon::kTypeImageFile}) {
    successes = failures = 0;
    auto fetcher = RUVGenericCellImageFetcher::create();
    auto row = cell();
    fetch(fetcher, server.url("/junk"), row, type);
    EXPECT_EQ(successes, 1);
    platform::ImageView* view = iconView(*row);
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->pixelAt(40, 40).a, 0);
  }
  // A reply without "Icon", and an "Icon" that is no picture.
  for (const char* body :
       {"<VazavuDerudedReturnObject><Name>x</Name></VazavuDerudedReturnObject>",
        "<VazavuDerudedReturnObject><Icon>QUJD</Icon></VazavuDerudedReturnObject>"}) {
    const platform::Data bytes(body, body + std::strlen(body));
    EXPECT_FALSE(RUVCellIcon::pictureFromData(bytes, RUVCellIcon::kTypeServiceIcon));
  }
}

TEST_F(CellIconTest, ReportsNeedALiveTargetAndAnAction) {
  auto fetcher = RUVGenericCellImageFetcher::create();
  auto row = cell();
  fetcher->setOnLoadSuccess([this] { ++successes; });  // no target
  fetcher->loadStringURL(platform::fromUtf8(server.url("/files/kit2.png")), row, 0);
  ASSERT_TRUE(testsupport::pumpUntil(
      ui.loop(), [&] { return iconView(*row) != nullptr; }, 10, 0));
  EXPECT_EQ(successes, 0);

  auto gone = std::make_shared<int>(1);
  auto second = RUVGenericCellImageFetcher::create();
  auto other = cell();
  second->setActionTarget(gone);
  second->setOnLoadSuccess([this] { ++successes; });
  gone.reset();  // the target went before the reply
  second->loadStringURL(platform::fromUtf8(server.url("/files/kit2.png")), other, 0);
  ASSERT_TRUE(testsupport::pumpUntil(
      ui.loop(), [&] { return iconView(*other) != nullptr; }, 10, 0));
  EXPECT_EQ(successes, 0);
}

// The offer SDK's end: a read under way stops at once, its thread is joined and its
// completion never runs, though its fetcher is still held; a later load reads anew.
TEST_F(CellIconTest, TheSdksEndStopsAReadAndDropsItsCompletion) {
  server.route("/held", HttpReply::silence());
  auto held = RUVGenericCellImageFetcher::create();
  held->setActionTarget(target);
  held->setOnLoadSuccess([this] { ++successes; });
  held->setOnLoadFailure([this] { ++failures; });
  held->loadStringURL(platform::fromUtf8(server.url("/held")), cell(), 0);
  ASSERT_TRUE(testsupport::pumpUntil(
      ui.loop(), [&] { return server.requests().size() == 1; }, 10, 0));
  RUVCellIcon::endReads();
  EXPECT_EQ(RUVCellIcon::runningCount(), 0);
  for (int turn = 0; turn < 5; ++turn) ui.loop().runFor(0);
  EXPECT_EQ(successes + failures, 0);

  auto row = cell();
  fetch(RUVGenericCellImageFetcher::create(), server.url("/files/kit2.png"), row, 0);
  EXPECT_EQ(successes, 1);
  EXPECT_TRUE(iconView(*row));
}

TEST_F(CellIconTest, GenericCellShowsItsPictureUnscaled) {
  auto row = std::make_shared<RUVGenericCell>(u"cell");
  auto holder = std::make_shared<platform::View>(Rect{0, 0, 100, 100});
  holder->setTag(RUVGenericCell::kImageHolderTag);
  row->addSubview(holder);
  row->setActionTarget(target);
  row->setOnLoadSuccess([this] { ++successes; });
  row->loadStringURL(platform::fromUtf8(server.url("/files/kit2.png")));
  EXPECT_TRUE(row->isLoading());
  ASSERT_TRUE(testsupport::pumpUntil(
      ui.loop(), [&] { return successes > 0; }, 10, 0));
  ASSERT_EQ(holder->subviews().size(), 1u);
  auto* view = dynamic_cast<platform::ImageView*>(holder->subviews()[0].get());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->frame(), (Rect{5, 35, 50, 55}));
  EXPECT_EQ(view->image()->size(), (platform::Size{40, 20}));
  EXPECT_EQ(row->bgImage(), view->image());
}

TEST(RoundCornerImage, CutsTheWholePointSizeByTheUncutOutline) {
  const auto square = kittest::solidImage(80, 80, 0x00FF00);
  const auto rounded = ImageManipulator::makeRoundCornerImage(square, 10, 10);
  ASSERT_TRUE(rounded);
  EXPECT_EQ(rounded->pixelAt(0, 0).a, 0);
  EXPECT_EQ(rounded->pixelAt(79, 79).a, 0);
  EXPECT_EQ(rounded->pixelAt(40, 0).a, 255);
  EXPECT_EQ(rounded->pixelAt(40, 40).a, 255);
  // The core's operation rounds alike.
  const auto core = RUVUtil::makeRoundCornerImage(square, 10, 10);
  for (int p : {0, 1, 2, 3, 5, 8}) EXPECT_EQ(core->pixelAt(p, p).a, rounded->pixelAt(p, p).a) << p;

  // An oval of 0 keeps every pixel.
  for (const auto& [w, h] : {std::pair{0, 10}, std::pair{10, 0}}) {
    const auto plain = ImageManipulator::makeRoundCornerImage(square, w, h);
    EXPECT_TRUE(testsupport::pixelIs(*plain, 0, 0, {0, 255, 0, 255}));
    EXPECT_TRUE(testsupport::pixelIs(*plain, 79, 79, {0, 255, 0, 255}));
  }
  // 57.6 points wide: a bitmap 57 points wide.
  auto wide = kittest::solidImage(576, 100, 0x00FF00)->withScale(10);
  const auto cut = ImageManipulator::makeRoundCornerImage(wide, 10, 10);
  EXPECT_EQ(cut->size().width, 57);
  EXPECT_EQ(cut->size().height, 10);
  // Its outline is 57.6 wide: in a 57.6 x 57 image the corners of a row lie symmetric about
  // the middle of 576 pixels, not of the 570 the bitmap keeps.
  const auto tall = ImageManipulator::makeRoundCornerImage(
      kittest::solidImage(576, 570, 0x00FF00)->withScale(10), 10, 10);
  ASSERT_EQ(tall->pixelWidth(), 570);
  const int y = 20;
  int left = 0, right = tall->pixelWidth() - 1;
  while (left < right && tall->pixelAt(left, y).a < 128) ++left;
  while (right > left && tall->pixelAt(right, y).a < 128) --right;
  EXPECT_GT(left, 10);  // a corner was cut on this row
  EXPECT_NEAR(left + right, 575, 1);
  EXPECT_FALSE(ImageManipulator::makeRoundCornerImage(nullptr, 10, 10));
}

}  // namespace
}  // namespace ombrix
