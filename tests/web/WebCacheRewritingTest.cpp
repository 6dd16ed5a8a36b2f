// Page and stylesheet rewriting, reference resolution, the page cache and web data.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "core/Utilities.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/LocalFolders.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/web/WebCacheTestSupport.h"

namespace webtest {
namespace {

using platform::String;

struct ConvertRecorder : ombrix::OmbrixCacheConvertDelegate {
  void cacheHit(const platform::URL& u) override {
    log += "hit " + platform::toUtf8(u.absoluteString()) + "\n";
  }
  void cacheMissed(const platform::URL& u) override {
    log += "miss " + platform::toUtf8(u.absoluteString()) + "\n";
  }
  std::string log;
};

class WebCacheRewritingTest : public WebCacheFixture {
 protected:
  void SetUp() override {
    WebCacheFixture::SetUp();
    ASSERT_TRUE(cache_->saveCacheWebFile(u"http://web.example.invalid/pages/cached.js",
                                         platform::dataFromBytes("js")));
    cachedPath_ =
        platform::toUtf8(*cache_->cacheFilePath(u"http://web.example.invalid/pages/cached.js"));
  }
  std::string html(std::string_view text, bool useAbsolute = true) {
    return platform::toUtf8(cache_->newLocalReferenceHtmlContent(platform::fromUtf8(text), base_,
                                                                 useAbsolute, &convert_));
  }
  std::string cachedAddress() const {
    return "ombrix-local://web-cache/" + std::filesystem::path(cachedPath_).filename().string();
  }
  std::vector<std::string> queued() {
    std::vector<std::string> urls;
    for (const auto& r : cache_->queuedRequests())
      urls.push_back(platform::toUtf8(r->url().absoluteString()) + (r->type() == 1 ? " css" : ""));
    return urls;
  }

  platform::URL base_ = url("http://web.example.invalid/pages/home.html");
  ConvertRecorder convert_;
  std::string cachedPath_;
};

TEST_F(WebCacheRewritingTest, PageReferencesBecomeLocalFilesOrQueuedFetches) {
  testsupport::ConsoleCapture console;
  const std::string resources = resources_.string();
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"<p>plain</p>", "<p>plain</p>"},
      // Pages name local files by the folder that serves them, never by a file: address.
      {"<script src=\"ombrix_cache_file://cached.js\"></script>",
       "<script src=\"" + cachedAddress() + "\"></script>"},
      {"<img src=\"ombrix_cache_bundle:///img/./logo.png\">",
       "<img src=\"ombrix-local://web-bundle/img/logo.png\">"},
      // Found in the application's resources when not cached.
      {"<img src=\"ombrix_cache_file://img/logo.png\">",
       "<img src=\"ombrix-local://web-bundle/img/logo.png\">"},
      {"<img src=\"ombrix_cache_file://a.png\"><img src=\"ombrix_cache_file://b.png\">",
       "<img src=\"http://web.example.invalid/pages/a.png\"><img "
       "src=\"http://web.example.invalid/pages/b.png\">"},
      {"<link href=\"ombrix_cache_css://s.css\">x",
       "<link href=\"http://web.example.invalid/pages/s.css\">x"},
      {"a\"ombrix_cache_nope://x\"b", "ab"},
      {"a\"ombrix_cachex\"b", "a\"ombrix_cachex\"b"},
      {"a\"ombrix_cache_file://bad path\"rest", "arest"},
      {"a\"ombrix_cache_file://open", "a\"ombrix_cache_file://open"},
  };
  for (const Case& c : cases) EXPECT_EQ(html(c.in), c.out) << c.in;
  EXPECT_EQ(html("<img src=\"ombrix_cache_file://c.png\">", false), "<img src=\"c.png\">");
  EXPECT_TRUE(console.contains("unknown ombrix_cache scheme ombrix_cache_nope"));
  EXPECT_TRUE(console.contains("malformed url string [ombrix_cache_file://bad path]"));
  EXPECT_TRUE(console.contains("can't find the matched '\"', index 1, length 26"));
  // Each page's misses go to the head of the queue in their order; stylesheets at the tail.
  EXPECT_EQ(queued(), (std::vector<std::string>{
                          "http://web.example.invalid/pages/c.png",
                          "http://web.example.invalid/pages/a.png",
                          "http://web.example.invalid/pages/b.png",
                          "http://web.example.invalid/pages/s.css css",
                      }));
  EXPECT_EQ(convert_.log,
            "hit http://web.example.invalid/pages/cached.js\n"
            "hit http://web.example.invalid/img/logo.png\n"
            "hit http://web.example.invalid/pages/img/logo.png\n"
            "miss http://web.example.invalid/pages/a.png\n"
            "miss http://web.example.invalid/pages/b.png\n"
            "miss http://web.example.invalid/pages/s.css\n"
            "miss http://web.example.invalid/pages/c.png\n");
}

TEST_F(WebCacheRewritingTest, StylesheetReferences) {
  auto css = [&](std::string_view text, bool useAbsolute = true) {
    return platform::toUtf8(cache_->newLocalReferenceCSSContent(platform::fromUtf8(text), base_,
                                                                useAbsolute, &convert_));
  };
  const std::string cachedName = std::filesystem::path(cachedPath_).filename().string();
  EXPECT_EQ(css(""), "");
  EXPECT_EQ(css("a{b:url(\"x.png\")}"), "a{b:url(\"http://web.example.invalid/pages/x.png\")}");
  EXPECT_EQ(css("a{b:url(\"x.png\")", false), "a{b:url(\"x.png\")");
  EXPECT_EQ(css("a{b:url(\"ombrix_cache_file://cached.js\")}"), "a{b:url(\"" + cachedName + "\")}");
  EXPECT_EQ(css("url(\"y.png\")"), "url(\"http://web.example.invalid/pages/y.png\")");
  EXPECT_EQ(css("a url(\"bad path\") b"), "a ) b");
  EXPECT_EQ(css("a url(\"open"), "a url(\"open");
  EXPECT_EQ(queued(), (std::vector<std::string>{"http://web.example.invalid/pages/x.png",
                                                "http://web.example.invalid/pages/x.png",
                                                "http://web.example.invalid/pages/y.png"}));
}

TEST_F(WebCacheRewritingTest, ResolutionAndLoadingBytes) {
  const String cachedUrl = u"ombrix_cache_file://cached.js";
  EXPECT_EQ(cache_->cacheFilePathWithRelativeUrl(u"cached.js", base_), std::nullopt);
  EXPECT_EQ(cache_->cacheFilePathWithRelativeUrl(u"http://x/y", base_), std::nullopt);
  EXPECT_EQ(platform::toUtf8(*cache_->cacheFilePathWithRelativeUrl(cachedUrl, base_)), cachedPath_);
  EXPECT_EQ(platform::toUtf8(cache_->absoluteUrlStringWithRelativeUrl(cachedUrl, base_, true)),
            cachedAddress());
  EXPECT_EQ(cache_->absoluteUrlStringWithRelativeUrl(cachedUrl, base_, false),
            u"http://web.example.invalid/pages/cached.js");
  EXPECT_EQ(cache_->absoluteUrlStringWithRelativeUrl(u"../x", base_, true),
            u"http://web.example.invalid/x");

  auto requester = std::make_shared<Requester>();
  std::shared_ptr<ombrix::OmbrixURLRequest> made;
  EXPECT_FALSE(
      cache_->cacheFilePathWithRelativeUrl(u"ombrix_cache_file://lib.js", base_, requester, &made));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->connectionType(), 1);
  EXPECT_TRUE(made->cacheable());
  EXPECT_EQ(made->delegate(), requester);
  cache_->cacheFilePathWithRelativeUrl(u"ombrix_cache_file://p.png", base_, requester, &made);
  EXPECT_EQ(made->connectionType(), 0);
  cache_->cacheFilePathWithRelativeUrl(u"ombrix_cache_css://s.css", base_, requester, &made);
  EXPECT_EQ(made->connectionType(), 1);

  EXPECT_EQ(cache_->newDataFromURLString(cachedUrl, base_, requester, &made),
            platform::dataFromBytes("js"));
  EXPECT_FALSE(made);
  EXPECT_EQ(
      cache_->newDataFromURLString(u"ombrix_cache_bundle://img/logo.png", base_, requester, &made),
      platform::dataFromBytes("bundled logo"));
  EXPECT_FALSE(
      cache_->newDataFromURLString(u"ombrix_cache_bundle://none", base_, requester, &made));
  EXPECT_FALSE(
      cache_->newDataFromURLString(u"ombrix_cache_file://new.png", base_, requester, &made));
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->cacheable());
  EXPECT_FALSE(cache_->newDataFromURLString(u"other.html", base_, requester, &made));
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->cacheable());
  EXPECT_EQ(made->url().absoluteString(), u"http://web.example.invalid/pages/other.html");

  // The avatar pictures are served to pages too (by whoever keeps them).
  const std::filesystem::path avatars = home_.path() / "avatars";
  std::filesystem::create_directories(avatars);
  writeText(avatars / "5_2.png", "avatar");
  platform::LocalFolders::serve(String(ombrix::OmbrixWebCache::kAvatarFolderName), avatars);
  EXPECT_EQ(
      ombrix::OmbrixWebCache::pageAddressOfFile(platform::stringFromPath(avatars / "5_2.png")),
      u"ombrix-local://avatars/5_2.png");

  // file: references reach the application's own folders only.
  const std::string resources = platform::toUtf8(platform::stringFromPath(resources_));
  const std::pair<std::string, bool> files[] = {
      {"file://" + resources + "/img/logo.png", true},
      {"file://" + resources + "/../../../../../../etc/passwd", false},
      {"file:///etc/passwd", false},
      {"file://" + resources + "x/img/logo.png", false},
      {"file://img/logo.png", false},
      // The addresses the cache gives pages: of its own folders only.
      {cachedAddress(), true},
      {"ombrix-local://web-bundle/img/logo.png", true},
      {"ombrix-local://avatars/5_2.png", true},
      {"ombrix-local://web-bundle/%2e%2e/%2e%2e/etc/passwd", false},
      {"ombrix-local://avatars/%2e%2e/%2e%2e/etc/passwd", false},
      {"ombrix-local://elsewhere/img/logo.png", false},
  };
  for (const auto& [reference, read] : files)
    EXPECT_EQ(cache_->newDataFromURLString(platform::fromUtf8(reference), base_, requester, &made)
                  .has_value(),
              read)
        << reference;

  EXPECT_EQ(ombrix::OmbrixWebCache::bundleResourceFileName(u"/a/../b/./c"), u"a/b/c");
  EXPECT_EQ(ombrix::OmbrixWebCache::bundleResourceFileName(u".."), u"..");
  EXPECT_FALSE(cache_->bundleResourcePath(u"../../etc/passwd"));
}

TEST_F(WebCacheRewritingTest, WritesLeaveNoTemporaryFilesAndAnEmptyFileIsAMiss) {
  const String url = u"http://web.example.invalid/pages/x.png";
  ASSERT_TRUE(cache_->saveCacheWebFile(url, platform::dataFromBytes("old")));
  ASSERT_TRUE(cache_->saveCacheWebFile(url, platform::dataFromBytes("new")));
  EXPECT_EQ(cachedText("http://web.example.invalid/pages/x.png"), "new");
  for (const auto& entry :
       std::filesystem::directory_iterator(platform::pathFromString(cache_->cachePath())))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
  // What an interrupted write can leave behind is never served as a hit.
  const auto path = platform::pathFromString(*cache_->cacheFilePath(url));
  std::filesystem::resize_file(path, 0);
  EXPECT_FALSE(cache_->existInCache(url));
  EXPECT_EQ(cache_->fileSize(url), -1);
}

// The resource folder is listed once; what this cache writes afterwards, what an earlier
// run left and what clearing removes are all seen as they are.
TEST_F(WebCacheRewritingTest, LookupsAgreeWithTheFolderAcrossWritesRestartsAndClearing) {
  const String cached = u"http://web.example.invalid/pages/cached.js";
  const String later = u"http://web.example.invalid/pages/later.png";
  EXPECT_FALSE(cache_->existInCache(later));
  ASSERT_TRUE(cache_->saveCacheWebFile(later, platform::dataFromBytes("later")));
  EXPECT_TRUE(cache_->existInCache(later));

  ombrix::OmbrixWebCache::Options options;
  options.storageFolder = platform::stringFromPath(platform::documentsDirectory() /
                                                   platform::toUtf8(platform::bundleIdentifier()));
  auto next = std::make_shared<ombrix::OmbrixWebCache>(client_, options);
  ASSERT_TRUE(next->initCache());
  EXPECT_TRUE(next->existInCache(cached));
  EXPECT_EQ(next->fileSize(later), 5);

  cache_->clearCache();
  EXPECT_FALSE(cache_->existInCache(cached));
  EXPECT_FALSE(cache_->existInCache(later));
  ASSERT_TRUE(cache_->saveCacheWebFile(later, platform::dataFromBytes("again")));
  EXPECT_EQ(cachedText("http://web.example.invalid/pages/later.png"), "again");
}

// File errors are kept until the next one. The folders are put under regular files, which
// stops a root user too.
TEST_F(WebCacheRewritingTest, TheLastFailedFileOperationKeepsItsError) {
  EXPECT_FALSE(cache_->error());
  // The folder's path without its trailing "/".
  const auto named = [](const String& folder) {
    std::string path = platform::toUtf8(folder);
    while (path.ends_with('/')) path.pop_back();
    return path;
  };
  const auto replaceByFile = [&](const String& folder) {
    std::filesystem::remove_all(named(folder));
    writeText(named(folder), "a file");
  };
  const auto expectError = [&](std::string_view path, int code) {
    const std::optional<platform::Error> error = cache_->error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), u"NSPOSIXErrorDomain");
    EXPECT_EQ(error->code(), code);
    EXPECT_NE(platform::toUtf8(error->localizedDescription()).find(path), std::string::npos)
        << platform::toUtf8(error->localizedDescription());
  };

  // Written at once: the web data.
  replaceByFile(cache_->webDataPath());
  EXPECT_FALSE(cache_->saveWebData(u"key", platform::dataFromBytes("blob")));
  expectError(named(cache_->webDataPath()), ENOTDIR);

  // Written by the writer thread: a fetched resource.
  replaceByFile(cache_->cachePath());
  client_.setSessionKey(u"sid");
  auto requester = std::make_shared<Requester>();
  cache_->appendURLRequest(request("http://h/picture.png", requester, 1, true));
  cache_->startNewCacheConnectionIfPossible();
  cache_->handleServerResponse(
      platform::Value::array({platform::Value(400), platform::Value(u"http://h/picture.png"),
                              platform::Value(platform::kNull), platform::Value(200),
                              platform::Value(platform::dataFromBytes("png"))}));
  ASSERT_EQ(requester->outcomes.size(), 1u);
  cache_->waitForStoredFiles();
  expectError(named(cache_->cachePath()), ENOTDIR);

  // A success leaves it; the next failure replaces it.
  ASSERT_TRUE(cache_->addHtmlCache(u"http://h/p", platform::dataFromBytes("<p>page</p>")));
  EXPECT_TRUE(cache_->error());
  EXPECT_FALSE(cache_->initCache());
  expectError(named(cache_->cachePath()), EEXIST);  // a file holds the folder's name

  // A cache whose storage folder lies under a regular file cannot start.
  ombrix::OmbrixWebCache::Options options;
  options.storageFolder = platform::stringFromPath(home_.path() / "file" / "storage");
  writeText(home_.path() / "file", "a file");
  auto blocked = std::make_shared<ombrix::OmbrixWebCache>(client_, options);
  EXPECT_FALSE(blocked->initCache());
  ASSERT_TRUE(blocked->error());
  EXPECT_EQ(blocked->error()->code(), ENOTDIR);
}

TEST_F(WebCacheRewritingTest, CacheFileNamesIgnoreTheWebPrefix) {
  // The same resource keeps its file when the web host changes.
  const String before = cache_->newCacheFilename(u"http://web.example.invalid/a/b.png");
  client_.setWebHost(u"other.example.invalid:8080");
  EXPECT_EQ(cache_->newCacheFilename(u"http://other.example.invalid:8080/a/b.png"), before);
  EXPECT_EQ(cache_->newCacheFilename(u"HTTP://Other.Example.Invalid:8080/a/b.png"), before);
  EXPECT_EQ(before.size(), 32u);
  // It is the MD5 of what follows the web prefix, as resources fetched before were stored.
  EXPECT_EQ(before, ombrix::newMD5String(u"a/b.png"));
  // The web prefix followed by another address is not that address's file.
  const char16_t* foreign[] = {u"http://127.0.0.2:9/a/b.png",
                               u"http://127.0.0.2:9/a/b.png?x=1#y",
                               u"ombrix_cache_file://a/b.png",
                               u"HTTPS://127.0.0.2/a/b.png",
                               u"file:///a/b.png",
                               u"x-y.z+1:a/b.png"};
  for (const char16_t* address : foreign) {
    EXPECT_NE(cache_->newCacheFilename(String(u"http://other.example.invalid:8080/") + address),
              cache_->newCacheFilename(address))
        << platform::toUtf8(address);
  }
}

TEST_F(WebCacheRewritingTest, PageCacheEntriesExpireAfterAnHourAndClearingEmptiesTheFolders) {
  // Far from the real time: an entry's age is on this clock alone.
  auto clock = std::make_shared<platform::ManualClock>(1.0e9);
  platform::Clock::setShared(clock);
  ASSERT_TRUE(cache_->addHtmlCache(u"http://h/p", platform::dataFromBytes("<p>page</p>")));
  ASSERT_TRUE(cache_->saveWebData(u"key", platform::dataFromBytes("blob")));
  clock->advance(3599);
  EXPECT_EQ(cache_->newContentFromHtmlCache(u"http://h/p"), String(u"<p>page</p>"));
  EXPECT_GE(cache_->webDataLife(u"key"), 3598);
  clock->advance(2);
  EXPECT_EQ(cache_->newContentFromHtmlCache(u"http://h/p"), std::nullopt);
  EXPECT_EQ(ombrix::OmbrixWebCache::fileLife(cache_->htmlCachePath() + u"/x"), -1);
  EXPECT_EQ(cache_->newWebData(u"key"), platform::dataFromBytes("blob"));
  cache_->clearCache();
  EXPECT_FALSE(cache_->newWebData(u"key"));
  EXPECT_FALSE(cache_->existInCache(u"http://web.example.invalid/pages/cached.js"));
  EXPECT_TRUE(std::filesystem::is_directory(platform::pathFromString(cache_->cachePath())));
  platform::Clock::setShared(nullptr);
}

// A page that saves without end fills a bounded part of the disk; its latest data stays.
TEST_F(WebCacheRewritingTest, WebDataSavedWithoutEndStaysWithinItsBudget) {
  const platform::Data megabyte(size_t{1} << 20, 'x');
  const int saves = static_cast<int>(ombrix::OmbrixWebCache::kWebDataBudgetBytes >> 20) * 2;
  for (int i = 0; i < saves; ++i)
    ASSERT_TRUE(cache_->saveWebData(u"key" + platform::fromUtf8(std::to_string(i)), megabyte));
  uintmax_t held = 0;
  for (const auto& file :
       std::filesystem::directory_iterator(platform::pathFromString(cache_->webDataPath())))
    held += file.file_size();
  EXPECT_LE(held, ombrix::OmbrixWebCache::kWebDataBudgetBytes);
  EXPECT_TRUE(cache_->newWebData(u"key" + platform::fromUtf8(std::to_string(saves - 1))));
  EXPECT_FALSE(cache_->newWebData(u"key0"));
}

TEST_F(WebCacheRewritingTest, ObserversAreAddedOnceAndToldOfFailedCacheableFetches) {
  struct Observer : ombrix::OmbrixWebCacheDelegate {
    void urlCacheUpdated(const String& u, const String* path) override {
      urls.push_back(platform::toUtf8(u));
      EXPECT_EQ(path, nullptr);
    }
    std::vector<std::string> urls;
  } observer;
  testsupport::ConsoleCapture console;
  cache_->addDelegate(&observer);
  cache_->addDelegate(&observer);
  EXPECT_TRUE(console.contains("delegate already exists"));
  client_.setSessionKey(u"sid");
  cache_->appendURLRequest(request("http://h/x", std::make_shared<Requester>(), 1, true));
  cache_->startNewCacheConnectionIfPossible();
  cache_->handleServerResponse(platform::Value::array(
      {platform::Value(400), platform::Value(u"http://h/x"), platform::Value(platform::kNull),
       platform::Value(500), platform::Value(platform::kNull)}));
  EXPECT_EQ(observer.urls, (std::vector<std::string>{"http://h/x"}));
  cache_->removeDelegate(&observer);
}

}  // namespace
}  // namespace webtest
