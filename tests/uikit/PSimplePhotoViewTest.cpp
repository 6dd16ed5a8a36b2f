// The photo view: scaling to the largest size, a cached picture, a fetch that fails on the
// fetcher's thread, and showing twice.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/ViewRender.h"
#include "tests/uikit/FakeKitFetcher.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/PSimplePhotoView.h"

namespace {

using ombrix::PSimplePhotoView;
using platform::Size;
using uikittest::pngOfSize;
using uikittest::screen;

using PSimplePhotoViewTest = uikittest::WidgetTest;

// Each test makes a photo view from an address, puts it into a host view and controls the
// picture's arrival through a fake fetcher. The fetch starts in createWithUrl, before the view is
// shown, so a request is already waiting when showInView is called. A test then finishes or fails
// that request by hand and runs the event loop, since the outcome only reaches the view on the
// main thread. A cached picture skips both steps.
TEST_F(PSimplePhotoViewTest, FetchedPicturesAreScaledDownToFitKeepingTheirCentre) {
  uikittest::ScopedFakeKitFetcher fetcher;
  struct Case {
    Size picture, shown;
  };
  // The results fit a box of 240 by 180: 480 x 360 is halved, 100 x 400 is scaled by 180 / 400 =
  // 0.45 to 45 x 180, and 200 x 100 already fits, so it keeps its size.
  const Case cases[] = {
      {{480, 360}, {240, 180}}, {{100, 400}, {45, 180}}, {{200, 100}, {200, 100}}};
  for (const Case& c : cases) {
    auto view = screen(320, 460);
    auto photo = PSimplePhotoView::createWithUrl(u"http://pics.test/p.png");
    ASSERT_EQ(fetcher->pending.size(), 1u);
    photo->showInView(*view);
    EXPECT_TRUE(photo->spinner().isAnimating());
    // Taken before the picture arrives, to show later that resizing happens around the centre.
    const platform::Point centre = photo->imageView().center();
    EXPECT_EQ(photo->closeButton().frame().minY(), photo->imageView().frame().maxY() + 2);
    uikittest::FakeKitFetcher::finish(fetcher->pending[0],
                                      pngOfSize(int(c.picture.width), int(c.picture.height)));
    env.runUntilIdle();
    EXPECT_EQ(photo->imageView().bounds().size, c.shown);
    EXPECT_EQ(photo->imageView().center(), centre);
    EXPECT_FALSE(photo->spinner().isAnimating());
    // Emptied so that the next round again finds exactly one request, at index 0.
    fetcher->pending.clear();
  }
}

TEST_F(PSimplePhotoViewTest, CachedPictureShowsAtOnceWithoutAFetch) {
  uikittest::ScopedFakeKitFetcher fetcher;
  fetcher->cached[u"http://pics.test/c.png"] = pngOfSize(480, 360);
  auto view = screen(320, 460);
  auto photo = PSimplePhotoView::createWithUrl(u"http://pics.test/c.png");
  EXPECT_TRUE(fetcher->pending.empty());
  EXPECT_FALSE(photo->hasPendingFetch());
  photo->showInView(*view);
  // The event loop has not run since creation, so the cached picture was scaled and placed
  // synchronously.
  EXPECT_EQ(photo->imageView().bounds().size, (Size{240, 180}));
  EXPECT_FALSE(photo->spinner().isAnimating());
  testsupport::saveRenderForInspection(*view, "photo_view");
  auto image = testsupport::renderView(*view);
  // The render uses the host's coordinates, so the middle of the picture is converted before its
  // pixel is read.
  const platform::Point mid = photo->imageView().convertPointToView(
      {photo->imageView().bounds().midX(), photo->imageView().bounds().midY()}, view.get());
  EXPECT_TRUE(testsupport::pixelIs(*image, int(mid.x), int(mid.y), {30, 90, 200, 255}, 2));
  EXPECT_TRUE(testsupport::pixelIs(*image, 2, 2, {179, 179, 179, 255}, 3));  // dimmed

  // Shown twice: nothing moves.
  const platform::Rect frame = photo->imageView().frame();
  // The second host is a temporary that dies with this statement; the photo must stay with the
  // first.
  photo->showInView(*screen(100, 100));
  EXPECT_EQ(photo->superview(), view.get());
  EXPECT_EQ(photo->imageView().frame(), frame);
  photo->closeButton().simulateTap();
  EXPECT_EQ(photo->superview(), nullptr);
}

TEST_F(PSimplePhotoViewTest, FailureOnTheFetchersThreadStopsTheSpinnerOnTheMainThread) {
  uikittest::ScopedFakeKitFetcher fetcher;
  auto view = screen(320, 460);
  auto photo = PSimplePhotoView::createWithUrl(u"http://pics.test/gone.png");
  photo->showInView(*view);
  // Joining first makes the next check reliable: the failure has been reported, but the main
  // thread has not yet run its queue.
  std::thread([pending = fetcher->pending[0]] { uikittest::FakeKitFetcher::fail(pending); }).join();
  EXPECT_TRUE(photo->spinner().isAnimating());  // not yet: handed to the main thread
  env.runUntilIdle();
  EXPECT_FALSE(photo->spinner().isAnimating());
  EXPECT_EQ(photo->imageView().image(), nullptr);
  EXPECT_EQ(photo->superview(), view.get());

  // A completion for a view that has gone reaches nobody: the fetch does not keep the view,
  // and the picture lands on no other view.
  auto other = PSimplePhotoView::createWithUrl(u"http://pics.test/late.png");
  auto pending = fetcher->pending.back();
  const std::weak_ptr<PSimplePhotoView> gone = other;
  // This was the only strong reference, so the view dies while its request is still pending.
  other.reset();
  EXPECT_TRUE(gone.expired());
  uikittest::FakeKitFetcher::finish(pending, pngOfSize(10, 10));
  env.runUntilIdle();
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(photo->imageView().image(), nullptr);
}

}  // namespace
