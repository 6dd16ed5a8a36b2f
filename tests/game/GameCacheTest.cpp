// The game resource cache in a temporary sandbox with a manual clock, its packets recorded.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/NetworkingSupport/StorageFiles.h"
#include "core/Utilities.h"
#include "game/cache/OMXGameVersion.h"
#include "game/cache/OmbrixGameCache.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

using namespace ombrix;
using platform::String;
using platform::Value;

namespace cachetest {

// Stands in for the client. send and sendPacket both end in one list, so a test sees the packets
// in the order they went out, whichever call the cache used. The delegate calls do nothing, so
// answers reach the cache only when a test passes them to handleServerResponse itself.
class PacketRecorder : public OmbrixClient {
 public:
  void send(const Value& packet) override {
    // AnswersAndAsksOnTwoThreads drives the cache from two threads, so packets may arrive here
    // from either one.
    std::lock_guard lock(mutex_);
    sent_.push_back(packet);
  }
  void sendPacket(const OmbrixPacket& packet) override { send(packet.array()); }
  void addCmdDelegate(int32_t, std::shared_ptr<OmbrixCmdDelegate>) override {}
  void removeCmdDelegate(int32_t, const OmbrixCmdDelegate*) override {}
  void removeCmdDelegate(const OmbrixCmdDelegate*) override {}
  void addConnectionDelegate(OmbrixConnectionStateDelegate*) override {}
  void removeConnectionDelegate(OmbrixConnectionStateDelegate*) override {}
  String sessionKey() const override { return u"key"; }
  String ombrixHost() const override { return u"127.0.0.1"; }
  String ombrixWebHost() const override { return u"127.0.0.1"; }
  String ombrixWebPrefix() const override { return u"http://127.0.0.1/"; }

  // The packets sent since the last call.
  platform::Array take() {
    std::lock_guard lock(mutex_);
    // Reading and emptying happen under one lock, so a packet sent meanwhile lands in this result
    // or the next one, never in neither.
    return std::exchange(sent_, {});
  }

 private:
  std::mutex mutex_;
  platform::Array sent_;
};

// Builds the flat packet the cache is expected to send: the command, then key and size in turn.
// request({{u"k6", -1}}) gives [command, "k6", -1]. The size is that of the local file in bytes,
// or -1 when there is none.
Value request(std::initializer_list<std::pair<const char16_t*, int>> pairs) {
  platform::Array a{Value(GameCacheCmd::kCmdGameCacheRequest)};
  for (auto [key, size] : pairs) {
    a.emplace_back(String(key));
    a.emplace_back(size);
  }
  return Value(std::move(a));
}

// An answer with no third element carries no content: the cache then falls back on a local file or
// asks for the key again.
Value answer(const String& key) {
  return Value::array({Value(GameCacheCmd::kCmdGameCacheData), key});
}

// An answer with content, whose bytes the cache writes to its own file for the key.
Value answer(const String& key, std::string_view bytes) {
  return Value::array(
      {Value(GameCacheCmd::kCmdGameCacheData), key, Value(platform::dataFromBytes(bytes))});
}

std::string contents(const String& path) {
  std::optional<platform::Data> d = platform::readFileContents(platform::pathFromString(path));
  return d ? std::string(platform::bytesOf(*d)) : "<none>";
}

// Gives each test a fresh home, bundle folder, clock, recorder and cache. Time moves only when a
// test advances the clock.
class GameCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    // The clock and the bundle folder are set before the cache is created, so it never sees the
    // real ones.
    platform::Clock::setShared(clock_);
    platform::Bundle::setResourceDirectory(bundle_.path());
    cache_ = OmbrixGameCache::create(client_);
    ASSERT_TRUE(cache_);
  }
  void TearDown() override {
    // The cache goes first, while the clock and bundle folder it was made with are still in place.
    cache_.reset();
    platform::Bundle::setResourceDirectory({});
    platform::Clock::setShared(nullptr);
  }
  void bundleFile(const std::string& name, std::string_view bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // cache looks for them.
    std::ofstream(bundle_.path() / name) << bytes;
  }

  // Declared first, so the sandbox exists before the other members are built and outlasts them.
  testsupport::SandboxHome home_;
  testsupport::TempDir bundle_;
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  PacketRecorder client_;
  std::shared_ptr<OmbrixGameCache> cache_;
};

}  // namespace cachetest

using namespace cachetest;

TEST_F(GameCacheTest, SixMissingKeysGoOutFiveAtATime) {
  cache_->requestDataWithKeys({u"k1", u"k2", u"k3", u"k4", u"k5", u"k6"});
  EXPECT_EQ(client_.take(),
            (platform::Array{
                request({{u"k1", -1}, {u"k2", -1}, {u"k3", -1}, {u"k4", -1}, {u"k5", -1}})}));
  // The answers come out of order on purpose: what matters is that k4 is still pending, not which
  // key was answered last.
  for (const char16_t* key : {u"k3", u"k1", u"k5", u"k2"})
    cache_->handleServerResponse(answer(key, "x"));
  EXPECT_TRUE(client_.take().empty());  // a new batch only after every answer
  cache_->handleServerResponse(answer(u"k4", "x"));
  EXPECT_EQ(client_.take(), (platform::Array{request({{u"k6", -1}})}));
}

// Follows the order of the waiting list. After the second request g and f wait while a to e are
// pending. Each empty answer puts its key at the back, giving g, f, a, b, c, d, e, and the fifth
// answer releases the first five of these.
TEST_F(GameCacheTest, AWaitingKeyAskedAgainMovesToTheFront) {
  cache_->requestDataWithKeys({u"a", u"b", u"c", u"d", u"e", u"f", u"g"});
  client_.take();
  cache_->requestDataWithKeys({u"g", u"a"});  // g waits: to the front; a is pending: kept
  // findRequest gives the position in the waiting list, findPending that among the keys already
  // sent. A key asked again while pending must not enter both.
  EXPECT_EQ(cache_->findRequest(u"g"), 0);
  EXPECT_EQ(cache_->findPending(u"a"), 0);
  EXPECT_EQ(cache_->findRequest(u"a"), OmbrixGameCache::kNotFound);
  for (const char16_t* key : {u"a", u"b", u"c", u"d", u"e"})
    cache_->handleServerResponse(answer(key));
  const platform::Array sent = client_.take();
  // Keys answered without a file are asked again, behind the waiting ones.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], request({{u"g", -1}, {u"f", -1}, {u"a", -1}, {u"b", -1}, {u"c", -1}}));
}

TEST_F(GameCacheTest, DataAnswersAreStoredUnderTheNamesHashAndReadyOnce) {
  cache_->requestDataWithKeys({u"/img/../sprites.zad"});
  client_.take();
  cache_->handleServerResponse(answer(u"/img/../sprites.zad", "pixels"));
  // The file name is the MD5 of the cleaned name, so "/img/../sprites.zad" and "img/sprites.zad"
  // share one file.
  const String expected = cache_->cachePath() + u"/" + newMD5String(u"img/sprites.zad");
  EXPECT_EQ(cache_->newDataWithKey(u"/img/../sprites.zad"), expected);
  // Taking a ready key uses it up; a new answer or request has to make it ready again.
  EXPECT_EQ(cache_->newDataWithKey(u"/img/../sprites.zad"), std::nullopt);
  EXPECT_EQ(contents(expected), "pixels");
  EXPECT_EQ(cache_->newFileData(expected), platform::dataFromBytes("pixels"));
  EXPECT_EQ(cache_->newDataWithFilename(u"img/sprites.zad"), platform::dataFromBytes("pixels"));

  // A new answer replaces the file whole; nothing else is left in the folder.
  cache_->handleServerResponse(answer(u"img/sprites.zad", "new"));
  EXPECT_EQ(contents(expected), "new");
  EXPECT_EQ(std::distance(
                std::filesystem::directory_iterator(platform::pathFromString(cache_->cachePath())),
                std::filesystem::directory_iterator()),
            1);
  // Asked again, the stored file is ready at once and nothing is sent.
  cache_->requestDataWithKeys({u"img/sprites.zad"});
  EXPECT_TRUE(client_.take().empty());
  EXPECT_EQ(cache_->newDataWithKey(u"img/sprites.zad"), expected);
}

// Content that is not data (null, text, a number) is stored as an empty file, ready all the
// same.
TEST_F(GameCacheTest, ContentOfAnotherKindIsStoredEmpty) {
  const struct {
    Value packet;
    const char16_t* key;
    const char* stored;
  } cases[] = {
      {Value::array({Value(23), Value(u"k1"), Value(platform::kNull)}), u"k1", ""},
      {Value::array({Value(23), Value(u"k2"), Value(u"text")}), u"k2", ""},
      {Value::array({Value(23), Value(u"k3"), Value(5), Value(u"extra")}), u"k3", ""},
      {Value::array({Value(23), Value(u"k4"), Value(platform::dataFromBytes("x"))}), u"k4", "x"},
  };
  for (const auto& c : cases) {
    // No key was requested beforehand. The extra element after k3's content makes no difference.
    cache_->handleServerResponse(c.packet);
    const std::optional<String> path = cache_->newDataWithKey(c.key);
    ASSERT_TRUE(path) << platform::toUtf8(c.key);
    EXPECT_EQ(contents(*path), c.stored) << platform::toUtf8(c.key);
  }
}

TEST_F(GameCacheTest, ResourceNamesDropPathTricks) {
  // Empty, "." and ".." parts are dropped, not resolved: "/a/../b" becomes "a/b", not "b". A name
  // that is only ".." stays as it is, and the next test checks that it leads to no file.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"x", u"x"},   {u"../x", u"x"}, {u"/a/../b", u"a/b"}, {u"a//b/./c", u"a/b/c"},
      {u"..", u".."}, {u"/", u""},
  };
  for (auto [key, name] : cases) EXPECT_EQ(OmbrixGameCache::resourceFileName(key), name);
  EXPECT_EQ(cache_->cacheFilePath(OmbrixGameCache::resourceFileName(u"../x")),
            cache_->cacheFilePath(u"x"));
}

TEST_F(GameCacheTest, EmptyAnswerReadsTheLocalFileOrAsksAgain) {
  bundleFile("font.vf", "glyphs");
  cache_->requestDataWithKeys({u"face1.png"});
  EXPECT_EQ(client_.take(), (platform::Array{request({{u"face1.png", -1}})}));
  cache_->handleServerResponse(answer(u"face1.png"));
  EXPECT_EQ(client_.take(), (platform::Array{request({{u"face1.png", -1}})}));

  // The bundle's file serves when the cache has none; ".." never reaches outside it.
  cache_->requestDataWithKeys({u"font.vf", u".."});
  // Ready without any answer, even though face1.png is still pending.
  EXPECT_EQ(cache_->newDataWithKey(u"font.vf"),
            platform::stringFromPath(bundle_.path() / "font.vf"));
  EXPECT_EQ(cache_->fileSize(*cache_->fileFullPath(u"font.vf")), 6);
  EXPECT_EQ(cache_->newDataWithKey(u".."), std::nullopt);
  EXPECT_EQ(cache_->fileFullPath(u".."), std::nullopt);
}

// A face key is sent to the server even when a local file exists, with that file's size: "old
// face" is 8 bytes. An empty answer then makes the local file ready.
TEST_F(GameCacheTest, FaceKeysAreCheckedAgainAfterTenMinutes) {
  bundleFile("face_7.png", "old face");
  cache_->requestDataWithKeys({u"face_7.png"});
  EXPECT_EQ(client_.take(), (platform::Array{request({{u"face_7.png", 8}})}));
  cache_->handleServerResponse(answer(u"face_7.png"));
  EXPECT_TRUE(cache_->newDataWithKey(u"face_7.png"));

  // At exactly 600 seconds the earlier check still counts, so the local file is ready with nothing
  // sent.
  clock_->advance(600);
  cache_->expireRequested();
  cache_->requestDataWithKeys({u"face_7.png"});
  EXPECT_TRUE(client_.take().empty());
  EXPECT_TRUE(cache_->newDataWithKey(u"face_7.png"));

  // Now 661 seconds have passed, so the key is asked again and is not ready until an answer comes,
  // though the file is still there.
  clock_->advance(61);
  cache_->expireRequested();
  cache_->requestDataWithKeys({u"face_7.png"});
  EXPECT_EQ(client_.take(), (platform::Array{request({{u"face_7.png", 8}})}));
  EXPECT_FALSE(cache_->newDataWithKey(u"face_7.png"));
}

TEST_F(GameCacheTest, UnsavableAnswersAndStrayPacketsChangeNothing) {
  testsupport::ConsoleCapture console;
  cache_->handleServerResponse(answer(u"late", "bytes"));  // nobody asked: still stored
  EXPECT_TRUE(console.contains("not found in pending late"));
  EXPECT_TRUE(cache_->newDataWithKey(u"late"));

  // In turn: no value, not an array, another command, no key, and a key that is not text.
  for (const Value& stray : {Value(), Value(5), Value::array({Value(24), Value(u"k")}),
                             Value::array({Value(23)}), Value::array({Value(23), Value(7)})})
    cache_->handleServerResponse(stray);

  // With its folder gone the cache cannot write, so the key must not become ready and the error is
  // kept.
  std::filesystem::remove_all(platform::pathFromString(cache_->cachePath()));
  cache_->handleServerResponse(answer(u"lost", "bytes"));
  EXPECT_TRUE(console.contains("failed to save cache file"));
  EXPECT_FALSE(cache_->newDataWithKey(u"lost"));
  EXPECT_FALSE(cache_->error().empty());

  // Sets a version so that the -1 below shows clearCache forgets versions too, besides clearing
  // the error and making the folder again.
  cache_->getVersion().setLocaleVersion(3, u"en", 9);
  cache_->clearCache();
  EXPECT_TRUE(cache_->error().empty());
  EXPECT_TRUE(std::filesystem::is_directory(platform::pathFromString(cache_->cachePath())));
  EXPECT_EQ(cache_->getVersion().getLocaleVersion(3, u"en"), -1);
}

// An answer may come before, during or after the request for its key. The packets differ from run
// to run, so only the stored files are checked, once both threads have ended.
TEST_F(GameCacheTest, AnswersAndAsksOnTwoThreads) {
  constexpr int kKeys = 60;
  auto key = [](int i) { return u"key" + platform::fromUtf8(std::to_string(i)); };
  std::thread asker([&] {
    for (int i = 0; i < kKeys; ++i) cache_->requestDataWithKeys({key(i)});
  });
  std::thread answerer([&] {
    for (int i = 0; i < kKeys; ++i) cache_->handleServerResponse(answer(key(i), "data"));
  });
  asker.join();
  answerer.join();
  for (int i = 0; i < kKeys; ++i) EXPECT_EQ(contents(cache_->cacheFilePath(key(i))), "data") << i;
}

TEST(OMXGameVersionTest, VersionsPersistByGameAndLanguage) {
  testsupport::SandboxHome home;
  // There is no cache here to prepare the storage folder, so the test makes it, after the sandbox
  // home is in place.
  std::filesystem::create_directories(storagePath(OMXGameVersion::kStorageName).parent_path());
  {
    // The inner scope ends this object before the next is made, so the values read below must come
    // from storage.
    OMXGameVersion versions;
    EXPECT_EQ(versions.getLocaleVersion(12, u"en"), -1);
    versions.setLocaleVersion(12, u"en", 4);
    versions.setLocaleVersion(12, u"de", 2);
  }
  OMXGameVersion reread;
  EXPECT_EQ(reread.getLocaleVersion(12, u"en"), 4);
  // Unknown in two ways: a known game without that language, then a game never stored.
  EXPECT_EQ(reread.getLocaleVersion(12, u"fr"), -1);
  EXPECT_EQ(reread.getLocaleVersion(13, u"en"), -1);
  reread.clear();
  // A new object reads storage again, so this shows that clear reaches the stored file and not
  // just the object's memory.
  EXPECT_EQ(OMXGameVersion().getLocaleVersion(12, u"de"), -1);

  // A stored value of the wrong shape reads as unknown and is replaced on the next change.
  writefile(OMXGameVersion::kStorageName, Value(platform::Dictionary{{Value(5), Value(u"x")}}));
  OMXGameVersion odd;
  EXPECT_EQ(odd.getLocaleVersion(5, u"en"), -1);
  // The text stored under game 5 gives way to a proper entry, which a new object can then read
  // back.
  odd.setLocaleVersion(5, u"en", 1);
  EXPECT_EQ(OMXGameVersion().getLocaleVersion(5, u"en"), 1);
}
