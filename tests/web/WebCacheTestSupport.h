/*
 * Builds a real OmbrixWebCache inside a sandboxed home, with a small resource folder and a page
 * database manager beside it, and gives tests the means to drive and watch it. A request made by
 * the fixture carries a Requester as its delegate, so whatever the cache decides about that fetch
 * ends up in the Requester's outcomes. Nothing moves unless the test makes it move: it queues a
 * request, then runs the scheduler itself or lets pumpUntil do so, and afterwards reads the
 * outcomes or the stored file.
 */
#pragma once
// A web cache in a temporary sandbox with a recording client, a recording requester and a
// pump that runs the scheduler and the test thread's loop (real time, bounded).
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"
#include "tests/web/WebFakes.h"
#include "web/OMXWebDatabaseManager.h"
#include "web/OmbrixWebCache.h"

namespace webtest {

struct Outcome {
  bool finished;
  std::string url;
  std::string body;
  std::string redirect;  // empty when none
};

class Requester : public ombrix::OmbrixURLConnectionDelegate {
 public:
  // Announces the plain finish and fail callbacks unless told otherwise. The main-thread pair is
  // implemented too, but a test that wants it has to pass the matching bits here.
  explicit Requester(unsigned ops = kDidFinish | kDidFail) : ops_(ops) {}
  unsigned implementedOperations() const override { return ops_; }
  void connectionDidFinish(ombrix::OmbrixURLConnection& c) override { record(true, c); }
  void connectionDidFail(ombrix::OmbrixURLConnection& c) override { record(false, c); }
  void connectionDidFinishInMainThread(ombrix::OmbrixURLConnection& c) override { record(true, c); }
  void connectionDidFailInMainThread(ombrix::OmbrixURLConnection& c) override { record(false, c); }
  std::vector<Outcome> outcomes;

 private:
  // Copies what it needs out of the connection at the moment of the callback, so an outcome stays
  // readable after the connection is gone. The address is that of the request; a redirect target
  // is kept apart from it.
  void record(bool finished, ombrix::OmbrixURLConnection& c) {
    outcomes.push_back(
        {finished, platform::toUtf8(c.ombrixRequest()->url().absoluteString()),
         std::string(platform::bytesOf(c.data())),
         c.redirectURL() ? platform::toUtf8(c.redirectURL()->absoluteString()) : std::string()});
  }
  unsigned ops_;
};

class WebCacheFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's thread takes the role of the main thread before the databases and the cache are
    // built.
    platform::RunLoop::setMainThisThread();
    resources_ = home_.path() / "resources";
    std::filesystem::create_directories(resources_ / "img");
    writeText(resources_ / "img" / "logo.png", "bundled logo");
    databases_ = std::make_shared<ombrix::OMXWebDatabaseManager>(client_, [] { return 5; });
    ombrix::OmbrixWebCache::Options options;
    options.storageFolder = platform::stringFromPath(
        platform::documentsDirectory() / platform::toUtf8(platform::bundleIdentifier()));
    options.resourceDirectory = platform::stringFromPath(resources_);
    options.databases = databases_;
    cache_ = std::make_shared<ombrix::OmbrixWebCache>(client_, options);
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a cache
    // that did not start.
    ASSERT_TRUE(cache_->initCache());
  }

  static void writeText(const std::filesystem::path& path, std::string_view text) {
    ASSERT_TRUE(platform::writeFileAtomically(path, platform::dataFromBytes(text)));
  }
  // The parse result is dereferenced unchecked: pass only text that parses as an address.
  static platform::URL url(std::string_view text) {
    return *platform::URL::parse(platform::fromUtf8(text));
  }
  std::shared_ptr<ombrix::OmbrixURLRequest> request(std::string_view text,
                                                    const std::shared_ptr<Requester>& requester,
                                                    int32_t connectionType = 0,
                                                    bool cacheable = false) {
    auto r = std::make_shared<ombrix::OmbrixURLRequest>(url(text));
    r->setConnectionType(connectionType);
    r->setCacheable(cacheable);
    r->setDelegate(requester);
    return r;
  }
  // Runs the scheduler and this thread's loop until `done`, or until a cap that only a failing
  // test meets (generous, for a busy machine or a sanitizer).
  bool pumpUntil(const std::function<bool()>& done) {
    return testsupport::pumpUntil(
        platform::RunLoop::current(),
        [&] {
          if (done()) return true;
          // Reached only while the condition is still false, so no further fetch is started once
          // the test has what it waited for.
          cache_->startNewCacheConnectionIfPossible();
          return false;
        },
        30, 0.01);
  }
  // Gives a different marker for an address without a cached file and for a file that cannot be
  // read, so a failed comparison shows which of the two happened.
  std::string cachedText(std::string_view absoluteUrl) {
    auto path = cache_->cacheFilePath(platform::fromUtf8(absoluteUrl));
    if (!path) return "<missing>";
    auto bytes = platform::readFileContents(platform::pathFromString(*path));
    return bytes ? std::string(platform::bytesOf(*bytes)) : "<unreadable>";
  }

  // Members are destroyed from the last to the first: the cache goes before the databases, both
  // before the client they were built on, and the sandbox folder last.
  testsupport::SandboxHome home_;
  std::filesystem::path resources_;
  RecordingClient client_;
  std::shared_ptr<ombrix::OMXWebDatabaseManager> databases_;
  std::shared_ptr<ombrix::OmbrixWebCache> cache_;
};

}  // namespace webtest
