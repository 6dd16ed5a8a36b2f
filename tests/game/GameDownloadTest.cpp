// A game's resource download against the real client: packets leave through the application
// delegate (signed in), replies are routed to the session, files land in the game cache and
// the web cache of a sandbox home, the lobby page's scripts are recorded.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixAppDelegate.h"
#include "game/cache/OMXGameDownloadView.h"
#include "game/cache/OMXGameVersion.h"
#include "game/cache/OmbrixGameCache.h"
#include "game/room/GameRoomWebController.h"
#include "platform/foundation/FileSystem.h"
#include "tests/core/RoutingFakes.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"
#include "web/OmbrixWebCache.h"

using namespace ombrix;
using platform::Array;
using platform::String;
using platform::Value;

namespace gamedownloadtest {

struct Lobby {
  Lobby() {
    platform::Clock::setShared(env.clock);
    resetOmbrixForTesting();
    GameRoomHost host;
    host.callJS = [this](const String& s) { scripts.push_back(s); };
    host.pageView = [this] { return page.get(); };
    rooms = std::make_shared<GameRoomWebController>(std::move(host));
    ombrix::ombrix().services().setNewgamerooms(rooms);
    GameRoomWebController::kept().keep(rooms);
    ombrix::ombrix().endpoints().setOmbrixWebHost(u"web.invalid");
    ombrix::ombrix().services().setGameCacheFactory([]() -> std::shared_ptr<GameCacheService> {
      std::shared_ptr<OmbrixGameCache> cache = OmbrixGameCache::create(ombrixClient());
      OmbrixGameCache::kept().keep(cache);
      return cache;
    });
    const String storage = platform::stringFromPath(home.path() / "web");
    ombrix::ombrix().services().setWebCacheFactory([storage]() -> std::shared_ptr<WebCacheService> {
      OmbrixWebCache::Options options;
      options.storageFolder = storage;
      auto cache = std::make_shared<OmbrixWebCache>(ombrixClient(), options);
      if (!cache->initCache()) return nullptr;
      OmbrixWebCache::kept().keep(cache);
      return cache;
    });
    // Made before the routing table, whose first use would otherwise make it under the
    // routing lock (the web cache registers as a connection observer).
    ombrix::ombrix().services().ombrixWebCache();
    ombrix::ombrix().setSessionKey(u"key");
  }
  ~Lobby() {
    rooms.reset();
    resetOmbrixForTesting();
    platform::Clock::setShared(nullptr);
  }

  OmbrixGameCache& cache() {
    return *std::dynamic_pointer_cast<OmbrixGameCache>(ombrix::ombrix().services().gameCache());
  }
  OMXGameVersion& versions() { return cache().getVersion(); }
  platform::Array sent() {
    routingtest::RecordingOutlet outlet;
    ombrix::ombrix().sendQueue().drainInto(outlet);
    return outlet.packets;
  }
  // A reply routed as the network thread would, then handled on the main thread.
  void reply(Value packet) {
    ombrix::ombrix().routePacket(packet);
    env.runUntilIdle();
  }
  // A game resource stored with the given bytes.
  void storeResource(const String& path, const std::string& bytes) {
    const std::filesystem::path file =
        platform::pathFromString(cache().cacheFilePath(OmbrixGameCache::resourceFileName(path)));
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static Value files(std::initializer_list<std::tuple<const char16_t*, int, int>> list) {
    Array a;
    for (const auto& [path, type, size] : list) {
      a.emplace_back(String(path));
      a.emplace_back(type);
      a.emplace_back(size);
    }
    return Value(std::move(a));
  }

  testsupport::SandboxHome home;
  testsupport::UiTestEnvironment env;
  std::shared_ptr<platform::View> page =
      std::make_shared<platform::View>(platform::Rect(0, 0, 320, 480));
  std::shared_ptr<GameRoomWebController> rooms;
  std::vector<String> scripts;
};

platform::Data bytes(size_t n) {
  return platform::Data(n, 0x5A);
}

}  // namespace gamedownloadtest

using gamedownloadtest::bytes;
using gamedownloadtest::Lobby;

TEST(GameDownloadTest, FilesComeInBatchesAndTheVersionIsStored) {
  Lobby l;
  l.storeResource(u"img/current.png", std::string(700, 'c'));
  ASSERT_TRUE(l.versions().startDownload(42, u"en", u"Demo"));
  platform::Array sent = l.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], Value(Array{406, 42, u"en", -1}));

  // A second start is refused while this one runs.
  {
    testsupport::ConsoleCapture console;
    EXPECT_FALSE(l.versions().startDownload(43, u"en", u"Other"));
    EXPECT_TRUE(console.contains("Won't start new download session, a session in processing..."));
  }
  EXPECT_TRUE(l.versions().hasDownloadView());
  l.versions().showDownloadView();
  auto session = l.versions().download();
  EXPECT_EQ(session->progressView().superview(), l.page.get());

  // 100,000 goes alone; 20,000 + 15,000 pass 30,719 after the second; 5,000 starts the
  // last batch; the file already current is not asked for.
  l.reply(Value(Array{406, 0, 0, 7,
                      Lobby::files({{u"big.dat", 0, 100000},
                                    {u"img/a.png", 0, 20000},
                                    {u"img/b.png", 0, 15000},
                                    {u"img/current.png", 0, 700},
                                    {u"img/c.png", 0, 5000},
                                    {u"pages/lobby.css", 1, 10}})}));
  sent = l.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], Value(Array{410, u"big.dat", 0}));
  EXPECT_EQ(session->downloadSize(), 140010);
  l.reply(Value(Array{410, u"big.dat", 0, bytes(100000)}));
  EXPECT_EQ(l.sent(), (platform::Array{Value(Array{410, u"img/a.png", 0, u"img/b.png", 0})}));

  l.reply(Value(Array{410, u"img/a.png", 0, bytes(20000)}));
  EXPECT_TRUE(l.sent().empty());  // the batch is not complete yet
  l.reply(Value(Array{410, u"img/b.png", 0, bytes(15000)}));
  EXPECT_EQ(l.sent(), (platform::Array{Value(Array{410, u"img/c.png", 0, u"pages/lobby.css", 1})}));
  l.reply(Value(Array{410, u"img/c.png", 0, bytes(5000)}));
  EXPECT_FLOAT_EQ(session->progressView().progress(), 140000.0f / 140010.0f);
  EXPECT_TRUE(l.scripts.empty());
  l.reply(Value(Array{410, u"pages/lobby.css", 1, platform::dataFromBytes("body{}")}));

  // Done: the page is told, the bar goes, the version is stored and survives a reload.
  ASSERT_EQ(l.scripts.size(), 1u);
  EXPECT_EQ(l.scripts[0], u"gameDownloaded(42,'en','Demo');");
  EXPECT_FALSE(session->progressView().superview());
  EXPECT_FALSE(l.versions().hasDownloadView());
  EXPECT_EQ(l.versions().getLocaleVersion(42, u"en"), 7);
  EXPECT_EQ(l.versions().getLocaleVersion(42, u"fr"), -1);
  EXPECT_EQ(OMXGameVersion().getLocaleVersion(42, u"en"), 7);

  // Game files are where the game cache reads its keys; web files where the web cache does.
  EXPECT_EQ(OmbrixGameCache::fileSize(
                l.cache().cacheFilePath(OmbrixGameCache::resourceFileName(u"img/c.png"))),
            5000);
  auto web =
      std::dynamic_pointer_cast<OmbrixWebCache>(ombrix::ombrix().services().ombrixWebCache());
  EXPECT_EQ(web->fileSize(u"http://web.invalid/pages/lobby.css"), 6);

  // A later session asks against the stored version; everything current ends it at once.
  ASSERT_TRUE(l.versions().startDownload(42, u"en", u"Demo"));
  EXPECT_EQ(l.sent()[0], Value(Array{406, 42, u"en", 7}));
  l.reply(Value(Array{406, 0, 0, 8, Lobby::files({{u"img/c.png", 0, 5000}})}));
  EXPECT_TRUE(l.sent().empty());
  EXPECT_FALSE(l.versions().hasDownloadView());
  EXPECT_EQ(l.versions().getLocaleVersion(42, u"en"), 8);
  EXPECT_EQ(l.scripts.size(), 2u);
}

TEST(GameDownloadTest, AFailedFileEndsTheSessionAndKeepsTheVersion) {
  Lobby l;
  l.versions().setLocaleVersion(42, u"en", 3);
  ASSERT_TRUE(l.versions().startDownload(42, u"en", u"Demo"));
  l.reply(Value(Array{406, 0, 0, 9, Lobby::files({{u"a", 0, 10}, {u"b", 0, 10}})}));
  ASSERT_EQ(l.sent().size(), 2u);
  testsupport::ConsoleCapture console;
  l.reply(Value(Array{410, u"a", 0, platform::kNull}));
  EXPECT_TRUE(console.contains("Download http://web.invalid/iphone/getgameresource?path=a failed"));
  EXPECT_TRUE(l.versions().hasDownloadView());  // b is still pending
  l.reply(Value(Array{410, u"b", 0, bytes(10)}));
  EXPECT_TRUE(console.contains("******************** failed download"));
  EXPECT_FALSE(l.versions().hasDownloadView());
  EXPECT_EQ(l.versions().getLocaleVersion(42, u"en"), 3);
  EXPECT_TRUE(l.scripts.empty());
  // The session is gone from the routes: a late reply reaches nobody.
  EXPECT_FALSE(ombrix::ombrix().router().cmdDelegate(406));
  EXPECT_FALSE(ombrix::ombrix().router().cmdDelegate(410));
}

TEST(GameDownloadTest, ALostConnectionEndsTheSessionAsFailed) {
  Lobby l;
  ASSERT_TRUE(l.versions().startDownload(42, u"en", u"Demo"));
  l.reply(Value(Array{406, 0, 0, 9, Lobby::files({{u"a", 0, 10}})}));
  l.versions().showDownloadView();
  auto session = l.versions().download();
  ombrix::ombrix().fireConnectionLost();
  l.env.runUntilIdle();
  EXPECT_FALSE(l.versions().hasDownloadView());
  EXPECT_FALSE(session->progressView().superview());
  EXPECT_EQ(l.versions().getLocaleVersion(42, u"en"), -1);
  EXPECT_TRUE(l.versions().startDownload(42, u"en", u"Demo"));  // nothing blocks the next
}

TEST(GameDownloadTest, AnUnexpectedFileAndAFailedWriteKeepWhatWasStored) {
  Lobby l;
  l.storeResource(u"img/a.png", "old");
  ASSERT_TRUE(l.versions().startDownload(42, u"en", u"Demo"));
  l.reply(Value(Array{406, 0, 0, 9, Lobby::files({{u"img/a.png", 0, 10}, {u"x", 0, 1}})}));
  l.sent();
  testsupport::ConsoleCapture console;
  // A file nobody asked for is stored all the same.
  l.reply(Value(Array{410, u"stray.png", 0, bytes(4)}));
  EXPECT_TRUE(console.contains("not found in pending request stray.png, 0"));
  // The new copy cannot be written: the old one stays whole (no delete before the write).
  const std::filesystem::path target = platform::pathFromString(
      l.cache().cacheFilePath(OmbrixGameCache::resourceFileName(u"img/a.png")));
  std::filesystem::path temporary = target;
  temporary += ".download";
  std::filesystem::create_directory(temporary);  // where the new copy would be written
  l.reply(Value(Array{410, u"img/a.png", 0, bytes(10)}));
  EXPECT_TRUE(console.contains("failed to save cache file " + target.string()));
  std::ifstream old(target);
  std::string kept;
  old >> kept;
  EXPECT_EQ(kept, "old");
  // A web file that cannot be stored names where it would have gone.
  auto web =
      std::dynamic_pointer_cast<OmbrixWebCache>(ombrix::ombrix().services().ombrixWebCache());
  ASSERT_TRUE(web);
  const std::string webTarget = web->cacheFileTarget(u"http://web.invalid/pages/bad.css");
  std::filesystem::create_directories(std::filesystem::path(webTarget) / "taken");
  l.reply(Value(Array{410, u"pages/bad.css", 1, bytes(3)}));
  EXPECT_TRUE(console.contains("failed to save cache file " + webTarget));
  l.reply(Value(Array{410, u"x", 0, bytes(1)}));
  EXPECT_FALSE(l.versions().hasDownloadView());
  EXPECT_EQ(l.versions().getLocaleVersion(42, u"en"), -1);
}

// Replies of other shapes read their defaults: a version that is not a number is 0, a list
// that is not an array names no file, a triple of other kinds is skipped, and a file reply
// without a text path or a number type stands for the path "" of type 0.
TEST(GameDownloadTest, RepliesOfOtherShapesReadTheirDefaults) {
  Lobby l;
  ASSERT_TRUE(l.versions().startDownload(42, u"en", u"Demo"));
  l.sent();
  l.reply(Value(
      Array{406, 0, 0, u"9", Value(Array{u"a", u"x", 10, u"b", 0, 10, 5, 0, 10, u"c", 0, u"10"})}));
  EXPECT_EQ(l.sent(), (platform::Array{Value(Array{410, u"b", 0})}));
  l.reply(Value(Array{410, u"b", 0, bytes(10)}));
  EXPECT_FALSE(l.versions().hasDownloadView());
  EXPECT_EQ(l.versions().getLocaleVersion(42, u"en"), 0);

  ASSERT_TRUE(l.versions().startDownload(42, u"fr", u"Demo"));
  l.reply(Value(Array{406, 0, 0, 9, Lobby::files({{u"d", 0, 10}})}));
  testsupport::ConsoleCapture console;
  l.reply(Value(Array{410, 7, u"0", platform::kNull}));
  EXPECT_TRUE(console.contains("not found in pending request , 0"));
  EXPECT_TRUE(l.versions().hasDownloadView());  // d is still pending
  l.reply(Value(Array{410, u"d", 0, bytes(10)}));
  EXPECT_FALSE(l.versions().hasDownloadView());
  EXPECT_EQ(l.versions().getLocaleVersion(42, u"fr"), -1);  // the stray reply failed

  // Nothing to fetch: the session ends at once with the server's version.
  ASSERT_TRUE(l.versions().startDownload(42, u"de", u"Demo"));
  l.reply(Value(Array{406, 0, 0, 9, u"files"}));
  EXPECT_FALSE(l.versions().hasDownloadView());
  EXPECT_EQ(l.versions().getLocaleVersion(42, u"de"), 9);
}
