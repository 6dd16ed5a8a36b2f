// The offer video player over the movie-player stand-in: the queue of videos, the buttons it
// lays over the key window (and takes away when each video ends) and the shared side-bar count.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "VazavuDeruded/Video/RUVVideoPlayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/VazavuDeruded/KitFixture.h"
#include "tests/support/ViewRender.h"

namespace ombrix {
namespace {

using platform::Rect;
using platform::String;

class VideoPlayerTest : public kittest::KitTest {
 protected:
  VideoPlayerTest() {
    window->makeKeyAndVisible();
    host = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
    window->addSubview(host);
    RUVVideoPlayer::resetForTesting();
  }
  ~VideoPlayerTest() override { RUVVideoPlayer::resetForTesting(); }

  // The address of the movie now playing ("" when none).
  static String playing(const RUVVideoPlayer& player) {
    return player.moviePlayer() ? player.moviePlayer()->contentURL().absoluteString() : String();
  }
  static void press(const std::shared_ptr<platform::Button>& button) {
    button->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  }

  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(Rect{0, 0, 320, 480});
  std::shared_ptr<platform::View> host;
};

TEST_F(VideoPlayerTest, OneVideoPlaysOnceWithItsButtonsOverTheWindow) {
  RUVVideoPlayer player;
  player.playVideo(*platform::URL::parse(u"http://videos.invalid/1.mp4"));
  ASSERT_TRUE(player.moviePlayer());
  EXPECT_TRUE(player.moviePlayer()->isPlaying());
  EXPECT_EQ(player.moviePlayer()->movieControlMode(), platform::MovieControlMode::Default);
  EXPECT_TRUE(player.isFullyWatched());
  EXPECT_EQ(player.totalNumOfVideos(), 1);

  // Blocker, blocker, side bar, Done: on top of the window, in that order.
  const auto& views = window->subviews();
  ASSERT_EQ(views.size(), 5u);
  EXPECT_EQ(views[1]->frame(), (Rect{60, 140, 40, 40}));
  EXPECT_EQ(views[2]->frame(), (Rect{60, 300, 40, 40}));
  EXPECT_EQ(views[3], player.btnTopBar());
  EXPECT_EQ(views[4], player.btnDone());
  EXPECT_EQ(player.btnTopBar()->frame(), (Rect{380, 0, 45, 480}));
  EXPECT_EQ(player.btnDone()->center(), (platform::Point{395, 37}));  // (380, 13, 30, 48)
  EXPECT_EQ(player.btnDone()->bounds().size, (platform::Size{30, 48}));
  EXPECT_EQ(player.btnDone()->backgroundColor(), platform::Color::rgb(1, 0, 0));
  EXPECT_FALSE(player.btnDone()->backgroundImage());  // the fixture bundle has no such image
  EXPECT_FALSE(player.btnFullScreen()->superview());
  EXPECT_EQ(player.btnFullScreen()->frame(), (Rect{0, 0, 320, 420}));

  // A touch at a blocker does not reach the host while the video runs...
  EXPECT_NE(window->tap({80, 160}), host.get());
  player.moviePlayer()->seekTo(12);
  player.moviePlayer()->preloadFinished();
  EXPECT_TRUE(console.contains("Last time was 0"));
  EXPECT_TRUE(console.contains("Pre Load Did Finish"));
  player.moviePlayer()->playbackEnded();
  EXPECT_FALSE(player.moviePlayer());
  // ...and nothing is left over the host once it ended.
  EXPECT_EQ(window->subviews().size(), 1u);
  EXPECT_EQ(window->tap({80, 160}), host.get());
}

TEST_F(VideoPlayerTest, ListPlaysInOrderAndDoneSkipsToTheNext) {
  RUVVideoPlayer player(std::make_shared<int>(3));
  player.playMultipleVideos(
      {u"http://videos.invalid/0", u"http://videos.invalid/1", u"http://videos.invalid/2"});
  EXPECT_EQ(playing(player), u"http://videos.invalid/0");
  player.moviePlayer()->playbackEnded();
  EXPECT_EQ(playing(player), u"http://videos.invalid/1");
  EXPECT_EQ(window->subviews().size(), 5u);  // one set of buttons at a time
  press(player.btnDone());
  EXPECT_EQ(playing(player), u"http://videos.invalid/2");
  EXPECT_TRUE(player.isFullyWatched());  // each video starts watched
  press(player.btnDone());               // the last one: Done ends the run
  EXPECT_FALSE(player.isFullyWatched());
  EXPECT_FALSE(player.moviePlayer());
  EXPECT_EQ(player.videoIndex(), 3);
  EXPECT_EQ(window->subviews().size(), 1u);

  // One link plays once; an empty list starts nothing.
  RUVVideoPlayer single;
  single.playMultipleVideos({u"http://videos.invalid/only"});
  single.moviePlayer()->playbackEnded();
  EXPECT_FALSE(single.moviePlayer());
  RUVVideoPlayer none;
  none.playMultipleVideos({});
  EXPECT_FALSE(none.moviePlayer());
  EXPECT_EQ(window->subviews().size(), 1u);
}

TEST_F(VideoPlayerTest, FullScreenPressesSlideTheSideBarCountedForEveryPlayer) {
  RUVVideoPlayer first, second;
  first.playVideo(*platform::URL::parse(u"http://videos.invalid/a"));
  second.playVideo(*platform::URL::parse(u"http://videos.invalid/b"));
  first.moviePlayer()->setCurrentPlaybackTime(3);
  press(first.btnFullScreen());  // 1: odd shows the bar
  EXPECT_FALSE(first.moviePlayer()->isPlaying());
  EXPECT_EQ(first.moviePlayer()->currentPlaybackTime(), 10);
  ui.advance(1.0);
  EXPECT_EQ(first.btnTopBar()->frame(), (Rect{253, 0, 45, 480}));
  EXPECT_EQ(first.btnDone()->center(), (platform::Point{273, 34}));  // (258, 10, 30, 48)
  const auto shown = testsupport::renderView(*window);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(testsupport::pixelIs(*shown, 290, 300, {128, 128, 128, 255}, 3));  // the side bar
  EXPECT_TRUE(testsupport::pixelIs(*shown, 273, 34, {255, 0, 0, 255}));          // Done
  press(second.btnFullScreen());  // 2: the count is shared, so even hides
  ui.advance(1.0);
  EXPECT_EQ(second.btnTopBar()->frame(), (Rect{380, 0, 45, 480}));
  EXPECT_EQ(RUVVideoPlayer::numOfClicks(), 2);
  press(first.btnFullScreen());
  ui.advance(1.0);
  EXPECT_EQ(first.btnTopBar()->frame(), (Rect{253, 0, 45, 480}));
}

TEST_F(VideoPlayerTest, APlayerThatGoesTakesItsButtonsAlong) {
  std::shared_ptr<platform::MoviePlayerController> movie;
  {
    RUVVideoPlayer player;
    player.playVideo(*platform::URL::parse(u"http://videos.invalid/a"));
    movie = player.moviePlayer();
  }
  EXPECT_EQ(window->subviews().size(), 1u);
  movie->stop();  // nobody listens any more
  EXPECT_TRUE(movie->isFinished());
}

}  // namespace
}  // namespace ombrix
