// Saving page pictures to the album: at once from the cache (1), after a fetch (0, then the
// delegate), or refused (-1).
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "platform/gfx/Image.h"
#include "platform/ui/SavedPhotosAlbum.h"
#include "tests/support/HttpTestServer.h"
#include "tests/web/WebViewLayerSupport.h"
#include "web/AlbumPhotoManager.h"

namespace {

using ombrix::AlbumPhotoManager;
using platform::String;

// Flattens each answer into one line, the address, the photo id, then yes or no, so that answers
// arriving in varying order can be sorted and compared as text.
class RecordingAlbumDelegate : public ombrix::AlbumPhotoManagerDelegate {
 public:
  void photoSavedUrlBaseURLPhotoIdResult(AlbumPhotoManager&, const String& url,
                                         const platform::URL&, const String& photoId,
                                         bool result) override {
    results.push_back(platform::toUtf8(url) + " " + platform::toUtf8(photoId) +
                      (result ? " yes" : " no"));
  }
  std::vector<std::string> results;
};

class AlbumPhotoManagerTest : public webtest::WebViewLayerFixture {
 protected:
  void SetUp() override {
    WebViewLayerFixture::SetUp();
    manager.setDelegate(&delegate);
    // Encoded from a real 2 by 2 image, because a save succeeds only for bytes that decode as a
    // picture.
    png = std::string(platform::bytesOf(*platform::Image::create(2, 2)->pngData()));
  }

  // Declared before the manager, which is given a pointer to it, so it is destroyed after the
  // manager.
  RecordingAlbumDelegate delegate;
  AlbumPhotoManager manager;
  std::string png;
  const platform::URL page = *platform::URL::parse(u"http://127.0.0.1/iphone/p.html");
};

TEST_F(AlbumPhotoManagerTest, CachedPicturesAreSavedAtOnceAndOthersAfterTheirFetch) {
  // Stored under the full address that "a.png" resolves to against the page, which is how the
  // short form is found below.
  ASSERT_TRUE(
      cache_->saveCacheWebFile(u"http://127.0.0.1/iphone/a.png", platform::dataFromBytes(png)));
  ASSERT_TRUE(
      cache_->saveCacheWebFile(u"http://127.0.0.1/iphone/t.png", platform::dataFromBytes("text")));
  EXPECT_EQ(manager.saveToPhotoAlbum(u"ombrix_cache_file://a.png", page, u"p1"),
            AlbumPhotoManager::kSaved);
  EXPECT_EQ(platform::SavedPhotosAlbum::photos().size(), 1u);
  // Being cached is not enough: "text" is no picture, so it is refused at once.
  EXPECT_EQ(manager.saveToPhotoAlbum(u"ombrix_cache_file://t.png", page, u"p2"),
            AlbumPhotoManager::kSaveFailed);
  EXPECT_EQ(manager.saveToPhotoAlbum(u"", page, u"p3"), AlbumPhotoManager::kSaveFailed);

  testsupport::HttpTestServer server;
  server.route("/b.png", testsupport::HttpReply::ok(png, "image/png"));
  server.route("/c.png", testsupport::HttpReply::ok("not a picture"));
  const String base = platform::fromUtf8(server.url("/"));
  EXPECT_EQ(manager.saveToPhotoAlbum(base + u"b.png", page, u"p4"),
            AlbumPhotoManager::kSaveFetching);
  EXPECT_EQ(manager.saveToPhotoAlbum(base + u"c.png", page, u"p5"),
            AlbumPhotoManager::kSaveFetching);
  // The return value only says that a fetch began; that this address has no route shows later, as
  // a "no" at the delegate.
  EXPECT_EQ(manager.saveToPhotoAlbum(base + u"missing.png", page, u"p6"),
            AlbumPhotoManager::kSaveFetching);
  ASSERT_TRUE(pumpUntil([&] { return delegate.results.size() == 3; }));
  // The three fetches may finish in any order.
  std::sort(delegate.results.begin(), delegate.results.end());
  EXPECT_EQ(delegate.results,
            (std::vector<std::string>{platform::toUtf8(base) + "b.png p4 yes",
                                      platform::toUtf8(base) + "c.png p5 no",
                                      platform::toUtf8(base) + "missing.png p6 no"}));
  // Failed fetches leave the pending count just as the good one does.
  EXPECT_EQ(manager.pendingCount(), 0u);
  const auto photos = platform::SavedPhotosAlbum::photos();
  // Only a.png and b.png got in; the failed saves took no number, so b.png is the second file.
  ASSERT_EQ(photos.size(), 2u);
  EXPECT_EQ(photos[1].filename(), "IMG_0002.png");
  EXPECT_TRUE(platform::Image::fromFile(photos[1]));
}

}  // namespace
