// The avatar manager on a manual clock, with a recording client and its cache folder in a
// temporary directory: wishes and the 1.0 s sender, replies and notices, grey heads, the
// folder read at start, and packets routed from another thread.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "BuildPaths.h"
#include "messaging/OmbrixAvatarManager.h"
#include "platform/foundation/FileSystem.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"
#include "uikit/OmbrixWidget.h"

namespace {

using ombrix::AvatarRequest;
using ombrix::OmbrixAvatarManager;
using platform::Value;

// Records what is sent; the rest of the client is not needed.
class RecordingClient : public ombrix::OmbrixClient {
 public:
  // The lock lets a packet be recorded from any thread while the test's thread empties the list in
  // take().
  void send(const Value& packet) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(packet);
  }
  void sendPacket(const ombrix::OmbrixPacket& packet) override { send(packet.array()); }
  // The command hooks do nothing, so no reply reaches the manager through this client; each test
  // hands its packets to handleServerResponse itself.
  void addCmdDelegate(int32_t, std::shared_ptr<ombrix::OmbrixCmdDelegate>) override {}
  void removeCmdDelegate(int32_t, const ombrix::OmbrixCmdDelegate*) override {}
  void removeCmdDelegate(const ombrix::OmbrixCmdDelegate*) override {}
  void addConnectionDelegate(ombrix::OmbrixConnectionStateDelegate* observer) override {
    observers.push_back(observer);
  }
  void removeConnectionDelegate(ombrix::OmbrixConnectionStateDelegate* observer) override {
    // The list holds plain pointers it does not own, so an observer has to take itself out before
    // it is destroyed.
    std::erase(observers, observer);
  }
  platform::String sessionKey() const override { return u"key"; }
  platform::String ombrixHost() const override { return u"127.0.0.1"; }
  platform::String ombrixWebHost() const override { return u"127.0.0.1:80"; }
  platform::String ombrixWebPrefix() const override { return u"http://127.0.0.1:80/"; }

  platform::Array take() {
    std::lock_guard lock(mutex_);
    // The exchange leaves the list empty, so each call answers just the packets sent since the one
    // before, and an empty answer after a tick means that tick sent nothing.
    return std::exchange(sent_, {});
  }

  std::vector<ombrix::OmbrixConnectionStateDelegate*> observers;  // main thread

 private:
  std::mutex mutex_;
  platform::Array sent_;
};

// Each answer is kept, repeats included, so a listener told twice shows up as a second entry in
// the comparison.
struct CountingListener : ombrix::AvatarUpdateDelegate {
  void avatarUpdated(int32_t u, int32_t t, int32_t v) override { calls.push_back({u, t, v}); }
  std::vector<AvatarRequest> calls;
};

// The packet expected for one wish: 71, then user, picture type and the version already held,
// which is -1 when none is known.
Value request(int u, int t, int v) {
  return Value::array({Value(71), Value(u), Value(t), Value(v)});
}

platform::Data pngOf(uint8_t red) {
  std::vector<uint8_t> rgba(4 * 4 * 4, 255);
  // The buffer starts at 255 throughout; green and blue are cleared and red is set in every pixel,
  // which leaves alpha at 255. The picture is therefore opaque and its red value can be read back
  // to tell which file an image came from.
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i + 1] = rgba[i + 2] = 0, rgba[i] = red;
  return *platform::Image::fromRGBA(4, 4, rgba.data())->pngData();
}

// The manager works on the client, the folder and the loop declared before it, and the listener is
// registered by plain pointer. Members are destroyed in reverse order, so the manager must stay
// declared last.
class AvatarManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ombrix::OmbrixWidget::setResourceDirectory(OMBRIX_RESOURCE_DIR);
    manager = std::make_shared<OmbrixAvatarManager>(client, dir.path() / "avatar_cache");
    // A fatal failure here keeps the test body from running. The folder must exist before the
    // tests write picture files into it.
    ASSERT_TRUE(manager->initCache());
    manager->addDelegate(&listener);
  }
  void TearDown() override {
    // The manager goes first, while the widget resources and the client it uses are still in
    // place.
    manager.reset();
    ombrix::OmbrixWidget::resetForTesting();
  }

  std::filesystem::path file(const char* name) const { return dir.path() / "avatar_cache" / name; }
  // One period of the sender: each tick gives it one chance to fill its free request slots.
  void tick() { ui.advance(1.0); }

  testsupport::UiTestEnvironment ui;
  testsupport::TempDir dir;
  RecordingClient client;
  CountingListener listener;
  std::shared_ptr<OmbrixAvatarManager> manager;
};

TEST_F(AvatarManagerTest, WishesQueueOnceAndTheNewestTwoGoOutEachTick) {
  EXPECT_FALSE(manager->newImageAvatarHead(0));  // no user: nothing asked
  EXPECT_TRUE(manager->requestQueue().empty());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(manager->newImageAvatarHead(1));  // the unknown head
  manager->newImageAvatarFull(2);
  manager->newImageAvatarHead(1);  // asked again: it becomes the newest
  // The queue runs from oldest to newest. User 1's head was asked for first, but asking again
  // moved it behind user 2's full picture (type 3).
  EXPECT_EQ(manager->requestQueue(), (std::vector<AvatarRequest>{{2, 3, -1}, {1, 2, -1}}));
  for (int u = 3; u <= 5; ++u) manager->newImageHomePicure(u);

  tick();
  // Five wishes wait and the sender takes from the back: user 5, then user 4. Three stay queued,
  // which is the count checked after the second tick.
  EXPECT_EQ(client.take(), (platform::Array{request(5, 1, -1), request(4, 1, -1)}));
  tick();
  EXPECT_TRUE(client.take().empty());  // both slots busy until a reply
  manager->newImageHomePicure(5);      // pending: no second wish
  EXPECT_EQ(manager->requestQueue().size(), 3u);

  // Version 0 with no picture is still a reply: it frees one of the two slots, so the next tick
  // sends exactly one wish, user 3's, the newest left.
  manager->handleServerResponse(Value::array({Value(17), Value(5), Value(1), Value(0)}));
  tick();
  EXPECT_EQ(client.take(), (platform::Array{request(3, 1, -1)}));
  EXPECT_EQ(listener.calls, (std::vector<AvatarRequest>{{5, 1, 0}}));  // none: told too
}

TEST_F(AvatarManagerTest, ANewVersionReplacesTheFileAndTellsListenersOnce) {
  // Cache files are named user_type_version, so this is version 4 of user 7's head. The file is
  // written behind the manager's back, and updateAvatarInfo then tells it of the version.
  ASSERT_TRUE(platform::writeFileAtomically(file("7_2_4"), pngOf(10)));
  manager->updateAvatarInfo(7, 2, 4);
  const auto before = manager->newImageAvatarHead(7);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->pixelAt(0, 0).r, 10);
  EXPECT_TRUE(manager->newImageAvatarHead(7, true));
  tick();
  EXPECT_EQ(client.take(), (platform::Array{request(7, 2, 4)}));  // checked once a run

  manager->handleServerResponse(
      Value::array({Value(17), Value(7), Value(2), Value(5), Value(pngOf(200))}));
  // The old version's file is deleted once the new one arrives, so the folder does not gather
  // outdated pictures.
  EXPECT_FALSE(platform::fileExists(file("7_2_4")));
  EXPECT_TRUE(platform::fileExists(file("7_2_5")));
  EXPECT_EQ(listener.calls, (std::vector<AvatarRequest>{{7, 2, 5}}));
  EXPECT_TRUE(manager->pendingQueue().empty());
  {
    // A second registration is refused by name: still one answer each.
    testsupport::ConsoleCapture console;
    manager->addDelegate(&listener);
    EXPECT_TRUE(
        console.contains("duplicate delegate <(anonymous namespace)::CountingListener: 0x"));
  }
  const auto after = manager->newImageAvatarHead(7);  // the caches were dropped
  EXPECT_EQ(after->pixelAt(0, 0).r, 200);

  manager->handleServerResponse(Value::array({Value(24), Value(7), Value(2), Value(5)}));
  EXPECT_TRUE(manager->requestQueue().empty());  // known already
  manager->handleServerResponse(Value::array({Value(24), Value(7), Value(2), Value(6)}));
  // The notice names version 6, but the wish carries 5, the version held. It is queued even though
  // this head was already checked in this run.
  EXPECT_EQ(manager->requestQueue(), (std::vector<AvatarRequest>{{7, 2, 5}}));
}

TEST_F(AvatarManagerTest, GreyPathIsWrittenOnceAndBuiltInPathsForUnknownHeads) {
  ASSERT_TRUE(platform::writeFileAtomically(file("7_2_3"), pngOf(90)));
  manager->updateAvatarInfo(7, 2, 3);
  const auto grey = manager->findAvatarPath(7, 2, true);
  ASSERT_TRUE(grey);
  EXPECT_EQ(*grey, file("7_2_3_gray"));
  ASSERT_TRUE(platform::fileExists(*grey));
  // A single byte that is no picture stands in for the grey file, so a second conversion would
  // show as changed contents.
  ASSERT_TRUE(platform::writeFileAtomically(*grey, platform::Data{'x'}));
  EXPECT_EQ(manager->findAvatarPath(7, 2, true), grey);
  EXPECT_EQ(platform::readFileContents(*grey), platform::Data{'x'});  // not written again

  EXPECT_EQ(manager->findAvatarPath(7, 2, false), file("7_2_3"));
  // Nothing is known of user 8, which gives the unknown head; version 0 for user 9 below means
  // there is no picture and gives the default head instead. Type 1 has no built-in picture, so its
  // path is absent.
  EXPECT_EQ(manager->findAvatarPath(8, 2, false)->filename(), "avatar_unknown.png");
  manager->updateAvatarInfo(9, 2, 0);
  EXPECT_EQ(manager->findAvatarPath(9, 2, true)->filename(), "avatar_default_gray.png");
  EXPECT_FALSE(manager->findAvatarPath(9, 1, false));

  // A picture whose file went (the disk budget) is the unknown one again.
  platform::removeFile(file("7_2_3"));
  // Version 3 is still on record here, so the path depends on the file being there and not on the
  // version alone.
  EXPECT_EQ(manager->findAvatarPath(7, 2, false)->filename(), "avatar_unknown.png");
}

TEST_F(AvatarManagerTest, StartUpLearnsVersionsFromTheColourFiles) {
  // The contents are one byte, not a picture, since versions are read from the names. 8_1 lacks a
  // version and x_2_3 has no numeric user; both are passed over, and the grey file does not
  // disturb version 3.
  for (const char* name : {"7_2_3", "7_2_3_gray", "8_1", "x_2_3", "9_4_2"})
    ASSERT_TRUE(platform::writeFileAtomically(file(name), platform::Data{1}));
  // The fixture's manager read the folder while it was empty, so a second one is needed to start
  // up with these files present.
  OmbrixAvatarManager fresh(client, dir.path() / "avatar_cache");
  ASSERT_TRUE(fresh.initCache());
  EXPECT_EQ(fresh.localAvatarVersion(7, 2), 3);
  EXPECT_EQ(fresh.localAvatarVersion(8, 1), -1);
  EXPECT_EQ(fresh.localAvatarVersion(9, 4), 2);
  // Versions are kept by user and type together: knowing user 7's type 2 says nothing about type
  // 0.
  EXPECT_EQ(fresh.localAvatarVersion(7, 0), -1);
}

TEST_F(AvatarManagerTest, ClearingFromAnotherThreadDeletesTheFilesAndStartsAgain) {
  ASSERT_TRUE(platform::writeFileAtomically(file("7_2_3"), pngOf(90)));
  manager->updateAvatarInfo(7, 2, 3);
  std::thread job([&] { manager->clearCache(); });
  // After the join the files are already gone, deleted on the calling thread, while setting up the
  // folder again waits for the main loop to run.
  job.join();
  EXPECT_FALSE(platform::fileExists(file("7_2_3")));
  ui.runUntilIdle();  // initCache again, on the main thread
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "avatar_cache"));
  EXPECT_EQ(manager->localAvatarVersion(7, 2), 3);  // known versions stay
  EXPECT_TRUE(manager->newImageAvatarHead(7));      // the unknown head: the file is gone
  tick();
  // The head is checked once a run (version 3); the missing file adds no second wish.
  EXPECT_EQ(client.take(), (platform::Array{request(7, 2, 3)}));
}

TEST_F(AvatarManagerTest, RequestsLeftUnansweredByALostConnectionAreAskedAgain) {
  manager->newImageAvatarHead(1);
  manager->newImageAvatarHead(2);
  manager->newImageAvatarHead(3);
  tick();
  EXPECT_EQ(client.take().size(), 2u);
  // No reply will come for the two requests under way, so they must give up their slots or the
  // sender would stay blocked.
  manager->connectionLost();
  EXPECT_TRUE(manager->pendingQueue().empty());
  // The tick sent 3, then 2, leaving 1 queued. The lost requests go behind it in the order they
  // were sent, so the next tick, taking from the back, sends 2 and then 3.
  EXPECT_EQ(manager->requestQueue(),
            (std::vector<AvatarRequest>{{1, 2, -1}, {3, 2, -1}, {2, 2, -1}}));
  tick();
  EXPECT_EQ(client.take(), (platform::Array{request(2, 2, -1), request(3, 2, -1)}));
}

TEST_F(AvatarManagerTest, PacketsFromTheNetworkThreadReachTheMainThreadInOrder) {
  std::thread network([&] {
    for (int u = 1; u <= 50; ++u)
      manager->handleServerResponse(Value::array({Value(24), Value(u), Value(2), Value(1)}));
  });
  // Joining first makes the next check certain: all 50 packets have been handed over, yet none is
  // handled until the main loop runs.
  network.join();
  EXPECT_TRUE(manager->requestQueue().empty());  // nothing handled off the main thread
  ui.runUntilIdle();
  ASSERT_EQ(manager->requestQueue().size(), 50u);
  // Each notice adds its wish at the back, so user u stands at index u - 1 if the order was kept.
  for (int u = 1; u <= 50; ++u)
    EXPECT_EQ(manager->requestQueue()[static_cast<size_t>(u - 1)].userId, u);
}

}  // namespace

// A listener may take listeners out from its own answer (one taken out is not called), and
// the manager leaves the client's connection observers when it goes.
TEST_F(AvatarManagerTest, ListenersMayLeaveFromTheirAnswerAndTheManagerLeavesTheClient) {
  struct Leaving : ombrix::AvatarUpdateDelegate {
    void avatarUpdated(int32_t, int32_t, int32_t) override {
      ++calls;
      manager->removeDelegate(this);
      manager->removeDelegate(other);
    }
    OmbrixAvatarManager* manager = nullptr;
    ombrix::AvatarUpdateDelegate* other = nullptr;
    int calls = 0;
  } leaving;
  leaving.manager = manager.get();
  leaving.other = &listener;
  // SetUp registered the listener first. Taking it out and adding it after the leaving one makes
  // it next in turn when it is removed, in the middle of the round of calls.
  manager->removeDelegate(&listener);
  manager->addDelegate(&leaving);
  manager->addDelegate(&listener);
  const Value gone = Value::array({Value(17), Value(5), Value(1), Value(0)});
  manager->handleServerResponse(gone);
  // The second reply finds nobody registered, so the count stays at 1.
  manager->handleServerResponse(gone);
  EXPECT_EQ(leaving.calls, 1);
  EXPECT_TRUE(listener.calls.empty());

  client.addConnectionDelegate(manager.get());
  // The client outlives the manager here, so an entry left behind would be a dangling pointer.
  // TearDown resets the pointer again, which does nothing when it is already empty.
  manager.reset();
  EXPECT_TRUE(client.observers.empty());
}
