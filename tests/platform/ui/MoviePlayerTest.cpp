// The movie player stand-in: its state and the notifications tests and tools drive.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/MoviePlayerController.h"
#include "tests/support/UiTestEnvironment.h"

namespace {

using namespace platform;

TEST(MoviePlayerTest, PlaysEndsOnceAndPostsItsNotifications) {
  testsupport::UiTestEnvironment env;
  auto player = std::make_shared<MoviePlayerController>(*URL::parse(u"http://videos.invalid/a"));
  std::vector<std::string> posted;
  Value jumpedFrom;
  // The address of the vector serves as the observer's key and is used again to remove it. The
  // empty name lets through every notification of this player, so the full list compared at the
  // end also shows what was not posted.
  NotificationCenter::defaultCenter().addObserver(
      &posted, u"", player.get(), [&](const Notification& n) {
        posted.push_back(toUtf8(n.name));
        if (n.name == kMPAVControllerTimeDidJumpNotification)
          jumpedFrom = n.userInfo.dictionary().get(Value(kMPAVControllerTimeParameter));
      });

  player->play();
  EXPECT_TRUE(player->isPlaying());
  player->setCurrentPlaybackTime(7.5);
  // Only the seek posts a jump, though the position was also set directly just before. The
  // notification carries the position left behind, 7.5, which reads as 7 when taken as a whole
  // number.
  player->seekTo(30);
  EXPECT_EQ(jumpedFrom.intValue(), 7);
  EXPECT_EQ(player->currentPlaybackTime(), 30);
  player->pause();
  EXPECT_FALSE(player->isPlaying());
  player->setMovieControlMode(MovieControlMode::Hidden);
  EXPECT_EQ(player->movieControlMode(), MovieControlMode::Hidden);
  player->setScalingMode(MovieScalingMode::AspectFit);  // unchanged: nothing posted
  player->setScalingMode(MovieScalingMode::Fill);
  player->preloadFinished();
  // Stopping counts as the end of the movie: it posts the finish notification, and from here on
  // the player stays finished.
  player->stop();
  player->playbackEnded();  // ended already: no second finish
  player->play();           // an ended movie does not start again
  EXPECT_FALSE(player->isPlaying());
  EXPECT_TRUE(player->isFinished());
  // Four entries in this order: play, pause and the change of control mode leave none.
  EXPECT_EQ(posted, (std::vector<std::string>{"MPAVControllerTimeDidJumpNotification",
                                              "MPMoviePlayerScalingModeDidChangeNotification",
                                              "MPMoviePlayerContentPreloadDidFinishNotification",
                                              "MPMoviePlayerPlaybackDidFinishNotification"}));
  // The callback refers to locals of this test, so it must be gone from the shared center before
  // they are.
  NotificationCenter::defaultCenter().removeObserver(&posted);
}

}  // namespace
