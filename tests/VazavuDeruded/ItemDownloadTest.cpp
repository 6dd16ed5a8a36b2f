// Bought store items fetched into their folders against a loopback server: the files, the
// unpacked data, the database row and the one outcome posted; the percentages; the queue's
// looks, retry and pruning; runs that restart in the same home.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>

#include "BuildPaths.h"
#include "VazavuDeruded/Database/SqliteController.h"
#include "VazavuDeruded/Utility/ZipArchive/ZipArchive.h"
#include "VazavuDeruded/VirtualGood/VGFileDownloading/RUVFileDownloadHandler.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/FileSystem.h"
#include "platform/sql/Database.h"
#include "tests/VazavuDeruded/OfferSdkServer.h"
#include "tests/support/ConsoleCapture.h"

namespace {

using ombrix::RUVFileDownloadConnection;
using ombrix::RUVFileDownloadHandler;
using ombrix::RUVVGItemDownloder;
using platform::String;
using testsupport::HttpReply;
namespace fs = std::filesystem;

// Drives real downloader objects through the platform's run loop against a local server, then
// checks what reached the disk, the database, the notification list and the server's request log.
// The base fixture supplies the server, loop, clock and recorded names. A run goes from item()
// through initWithObject and startItemDataDownload to the first success or error name. The queue
// tests build on the same helpers and add the handler, which owns the downloaders by item id.
// Recorded names pile up within a test, so a second download() needs them cleared first.
constexpr const char* kThumb = "\x89PNG thumb";
constexpr const char* kFull = "\xFF\xD8 full";

// A zip archive of the given entries (name, content), as bytes.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  testsupport::TempDir dir;
  ombrix::ZipArchive zip;
  const fs::path archive = dir.path() / "a.zip";
  EXPECT_TRUE(zip.CreateZipFile2(platform::stringFromPath(archive)));
  int n = 0;
  for (const auto& [name, content] : entries) {
    // Sources get plain names such as s0 and s1, so an entry name like "../escaped" exists only
    // inside the archive and is never used as a path here.
    const fs::path source = dir.path() / ("s" + std::to_string(n++));
    platform::writeFileAtomically(source, platform::dataFromBytes(content));
    EXPECT_TRUE(zip.addFileToZip(platform::stringFromPath(source), platform::fromUtf8(name)));
  }
  // A zip keeps its directory of entries at its end, so the archive has to be closed before its
  // bytes are read.
  EXPECT_TRUE(zip.CloseZipFile2());
  return std::string(platform::bytesOf(*platform::readFileContents(archive)));
}

class ItemDownloadTest : public offersdktest::OfferSdkServerTest {
 protected:
  // The resource directory is static state shared by the whole process, so the destructor sets it
  // back to empty for the tests that follow.
  ItemDownloadTest() { platform::Bundle::setResourceDirectory(OMBRIX_RESOURCE_DIR); }
  ~ItemDownloadTest() override { platform::Bundle::setResourceDirectory({}); }

  // An empty path gives an empty address, which the downloader takes as a file to skip. The
  // defaults match the routes of serveImages; "/d" must be routed by each test that expects a data
  // file.
  ombrix::RUVAllVGStoreItemClass item(const std::string& id, const std::string& thumb = "/t",
                                      const std::string& full = "/f",
                                      const std::string& data = "/d") {
    ombrix::RUVAllVGStoreItemClass it;
    it.VGStoreItemID = platform::fromUtf8(id);
    it.Name = u"Sword";
    it.Price = 1500;
    auto at = [&](const std::string& path) {
      return path.empty() ? String() : platform::fromUtf8(server.url(path));
    };
    it.ThumbImageURL = at(thumb);
    it.FullImageURL = at(full);
    it.DatafileURL = at(data);
    return it;
  }
  void serveImages() {
    server.route("/t", HttpReply::ok(kThumb, "image/png"));
    server.route("/f", HttpReply::ok(kFull, "image/jpeg"));
  }
  size_t count(const std::string& name) const {
    // Whole names are compared, so the success name ending in _FOR_PANEL does not add to the count
    // of plain successes.
    return size_t(std::count(names.names.begin(), names.names.end(), name));
  }
  size_t outcomes() const { return count("ITEM_DOWNLOAD_SUCCESS_NOTIFICATION") + errors(); }
  size_t errors() const { return count("ITEM_DOWNLOAD_ERROR_NOTIFICATION"); }
  // Runs one downloader of the item to its outcome.
  std::shared_ptr<RUVVGItemDownloder> download(const ombrix::RUVAllVGStoreItemClass& it) {
    auto downloader = RUVVGItemDownloder::initWithObject(it);
    EXPECT_TRUE(downloader);
    // EXPECT_TRUE records a failure but lets the function go on, so a null downloader has to be
    // caught before it is used.
    if (!downloader) return nullptr;
    downloader->startItemDataDownload();
    // This waits for a count above zero, not for a new outcome. A name left over from an earlier
    // download in the same test would end the wait at once.
    EXPECT_TRUE(testsupport::pumpUntil(loop, [&] { return outcomes() > 0; }));
    return downloader;
  }
  static fs::path folder(const std::string& id) { return platform::documentsDirectory() / id; }
  static std::vector<std::string> filesUnder(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // A missing folder gives an empty list; without this check the directory iterator would throw.
    if (!fs::exists(dir, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      out.push_back(fs::relative(e.path(), dir).string());
    // Directory iteration has no fixed order, so the list is sorted to be comparable. Folders are
    // listed as well as files.
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<ombrix::RUVLocalVGStoreItem> rows() {
    return ombrix::SqliteController::sharedInstance().getAllPurchasedItems();
  }
};

TEST_F(ItemDownloadTest, ThreeFilesLandUnpackedAndTheItemIsRecordedOnce) {
  serveImages();
  server.route("/d", HttpReply::ok(zipOf({{"lvl/a.txt", "level"}}), "application/zip"));
  download(item("i1"));
  EXPECT_EQ(count("ITEM_DOWNLOAD_SUCCESS_NOTIFICATION"), 1u);
  EXPECT_EQ(errors(), 0u);
  // The list must match exactly, so it also shows that dataFile.zip is gone once it has been
  // unpacked.
  EXPECT_EQ(
      filesUnder(folder("i1")),
      (std::vector<std::string>{"DataFileDirectory", "DataFileDirectory/lvl",
                                "DataFileDirectory/lvl/a.txt", "fullImageFile", "thumbImageFile"}));
  EXPECT_EQ(platform::bytesOf(*platform::readFileContents(folder("i1") / "thumbImageFile")),
            kThumb);
  // The controller hands back full paths although the table holds short ones: "/i1/thumbImageFile"
  // in the row comes back with the documents folder in front of it.
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  const String base = platform::stringFromPath(folder("i1"));
  EXPECT_EQ(stored[0].thumbImageFilePath, base + u"/thumbImageFile");
  EXPECT_EQ(stored[0].fullImageFilePath, base + u"/fullImageFile");
  EXPECT_EQ(stored[0].dataFileDirPath, base + u"/DataFileDirectory");
  // On disk the paths are kept without the documents folder.
  auto db = platform::sql::Database::open(platform::documentsDirectory() / "RezizaLocalDB.sql");
  auto row = db->prepare(std::string_view(
      "select ThumbImageName, FullImageName, DataFileName from reziza_VGStoreItems"));
  ASSERT_EQ(row->step(), platform::sql::Statement::Step::Row);
  EXPECT_EQ(row->columnUtf8(0), "/i1/thumbImageFile");
  EXPECT_EQ(row->columnUtf8(1), "/i1/fullImageFile");
  EXPECT_EQ(row->columnUtf8(2), "/i1/DataFileDirectory");
  // Three GETs, each once, each with the browser's name for itself.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The order matters: the files are fetched one after another, thumbnail, full image, data file.
  const char* paths[] = {"/t", "/f", "/d"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].path, paths[i]);
    EXPECT_EQ(requests[i].headers.get("User-Agent").value_or(""),
              "Mozilla/5.0 (iPhone; U; CPU like Mac OS X; en) AppleWebKit/420+ (KHTML, like "
              "Gecko) Version/3.1.3 Mobile/1A543a Safari/419.3");
  }
}

TEST_F(ItemDownloadTest, AnItemWithNothingToFetchIsRecordedAtOnceWithEmptyPaths) {
  auto downloader = download(item("bare", "", "", ""));
  EXPECT_EQ(count("ITEM_DOWNLOAD_SUCCESS_NOTIFICATION"), 1u);
  EXPECT_EQ(downloader->percentTitle()->text(), u"100%");
  EXPECT_TRUE(filesUnder(folder("bare")).empty());
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  // An absent file must stay an empty path. Putting the documents folder in front of an empty
  // value would make it look like a stored file.
  EXPECT_TRUE(stored[0].thumbImageFilePath.empty() && stored[0].fullImageFilePath.empty() &&
              stored[0].dataFileDirPath.empty());
  EXPECT_EQ(server.requestCount(), 0u);
}

// Every way the data file can go wrong: one error, no zip left, nothing outside, no row.
TEST_F(ItemDownloadTest, ABadDataFileFailsOnceAndLeavesNoZipNoRowNothingOutside) {
  struct Case {
    const char* name;
    HttpReply reply;
  };
  // This archive is sound, so in the cases that use it only the status or the early close can be
  // the cause of the error.
  const std::string zip = zipOf({{"ok.txt", "x"}});
  // The last two cases are HTML answers, which the downloader treats as gateway pages. It needs an
  // address between two quotes; one quote or none gives it nothing to post, and the item must
  // fail.
  const Case cases[] = {
      {"not a zip", HttpReply::ok("PK but not really", "application/zip")},
      {"climbing entry", HttpReply::ok(zipOf({{"../escaped", "x"}}), "application/zip")},
      {"absolute entry", HttpReply::ok(zipOf({{"/tmp/ombrix-escaped", "x"}}), "application/zip")},
      {"404", HttpReply::withStatus(404, "<html>missing</html>")},
      {"500 with a zip body", HttpReply::withStatus(500, zip)},
      {"cut mid-body", HttpReply::ok(zip, "application/zip").closeAfter(zip.size() / 2 + 60)},
      {"page with one quote", HttpReply::ok("<a href=\"x>", "text/html")},
      {"page without quotes", HttpReply::ok("<html></html>", "text/html")},
  };
  // Both images succeed in each case, so the chain reaches the data file and the error can only
  // come from there.
  serveImages();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    names.clear();
    // A fresh id gives each case its own folder, so nothing left by one case can affect the checks
    // of the next.
    const std::string id = "bad" + std::to_string(n++);
    server.route("/d", c.reply);
    download(item(id));
    EXPECT_EQ(errors(), 1u);
    EXPECT_EQ(count("ITEM_DOWNLOAD_SUCCESS_NOTIFICATION"), 0u);
    EXPECT_FALSE(fs::exists(folder(id) / "dataFile.zip"));
    // Where "../escaped" would land depends on the folder it is unpacked from: the item's folder
    // leads here, its DataFileDirectory leads to the path checked next.
    EXPECT_FALSE(fs::exists(platform::documentsDirectory() / "escaped"));
    EXPECT_FALSE(fs::exists(folder(id) / "escaped"));
    EXPECT_FALSE(fs::exists("/tmp/ombrix-escaped"));
  }
  EXPECT_TRUE(rows().empty());
}

TEST_F(ItemDownloadTest, AnAddressThatCannotBeReachedFailsAtOnceWithItsLine) {
  struct Case {
    const char* name;
    int file;  // 0 thumbnail, 1 full image, 2 data file; the files before it have no address
    const char* line;
  };
  const Case cases[] = {
      {"thumbnail", 0, "[Log Level: 3]; Could not establish connection"},
      {"full image", 1, "[Log Level: 3]; Could not establish conneciton"},
      {"data file", 2, "[Log Level: 3]; Could not establish conneciton"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    names.clear();
    testsupport::ConsoleCapture console;
    // The item starts with no addresses and then gets one bad one. The empty ones before it are
    // skipped, so case 2 goes straight to the data file step.
    auto it = item("unreachable" + std::to_string(n++), "", "", "");
    String* urls[] = {&it.ThumbImageURL, &it.FullImageURL, &it.DatafileURL};
    *urls[c.file] = u"not an address";
    auto downloader = RUVVGItemDownloder::initWithObject(it);
    ASSERT_TRUE(downloader);
    downloader->startItemDataDownload();
    // Posted before the loop runs again.
    EXPECT_EQ(errors(), 1u);
    EXPECT_EQ(outcomes(), 1u);
    EXPECT_TRUE(console.contains(c.line));
    // One more turn of the loop gives a late second outcome the chance to show up before the count
    // is checked again.
    loop.runFor(0);
    EXPECT_EQ(outcomes(), 1u);
  }
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(rows().empty());
}

TEST_F(ItemDownloadTest, AnImageThatFailsOrAnswersAnErrorPageStopsTheChain) {
  struct Case {
    const char* name;
    // The value "refused" is only a marker. The loop below replaces it with a loopback address on
    // port 1, where no listener is expected.
    std::string thumbUrl;
    HttpReply reply;
  };
  const Case cases[] = {
      {"404 thumbnail", "/t", HttpReply::withStatus(404, "<html>no</html>")},
      {"refused", "refused", HttpReply::ok("")},
      {"cut", "/t", HttpReply::ok(std::string(4000, 'p'), "image/png").closeAfter(1000)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    names.clear();
    server.route("/t", c.reply);
    auto it = item("img" + std::to_string(n++));
    if (c.thumbUrl == "refused") it.ThumbImageURL = u"http://127.0.0.1:1/t";
    const size_t before = server.requestCount();
    download(it);
    EXPECT_EQ(errors(), 1u);
    EXPECT_EQ(outcomes(), 1u);
    // Nothing after the failed file was fetched.
    EXPECT_LE(server.requestCount() - before, 1u);
  }
  EXPECT_TRUE(rows().empty());
}

TEST_F(ItemDownloadTest, AGatewayPageIsRepostedAsItsFormAndItsAnswerUnpacked) {
  serveImages();
  const std::string zip = zipOf({{"z.txt", "zz"}});
  // The same path plays both parts: the GET returns a page with a quoted address, and the form
  // posted back to that path returns the archive.
  server.route("/d", [zip](const testsupport::RecordedRequest& r) {
    if (r.method == "POST") return HttpReply::ok(zip, "application/zip");
    return HttpReply::ok("<html><a href=\"http://H/real.zip\">go</a></html>", "text/html");
  });
  const auto it = item("gw");
  download(it);
  EXPECT_EQ(count("ITEM_DOWNLOAD_SUCCESS_NOTIFICATION"), 1u);
  EXPECT_TRUE(fs::exists(folder("gw") / "DataFileDirectory/z.txt"));
  EXPECT_FALSE(fs::exists(folder("gw") / "dataFile.zip"));
  const auto requests = server.requests();
  // Two images, the page and the POST make four. The quoted address is not fetched by the client
  // itself; it only travels in the form.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3].method, "POST");
  // The form carries the address cut from between the page's quotes, then the item's own data
  // address. Both go in as they are, without percent encoding.
  EXPECT_EQ(requests[3].body,
            "GateWayXWM4X1url=http://H/real.zip&GateWayXWM4X1SaveToDisk=NO&"
            "GateWayXWM4X1Orig=" +
                platform::toUtf8(it.DatafileURL) + "&GateWayXWM4X1Cache=N");
  EXPECT_EQ(rows().size(), 1u);
}

// The gateway's answer streams in while the main loop goes on (the loop sees the POST before
// it is answered), and an HTML answer too long to be a gateway page is posted nowhere.
TEST_F(ItemDownloadTest, TheGatewayStepBlocksNothingAndReadsOnlyAShortPage) {
  serveImages();
  const std::string zip = zipOf({{"z.txt", "zz"}});
  // The server's thread writes these flags while the loop's thread reads them, hence atomics.
  std::atomic<bool> posted{false}, answeredAfterLoopSaw{false};
  // The server's thread holds the answer until the loop has seen the POST (5 s at most).
  std::promise<void> loopSaw;
  // A shared_future can be copied into the route's handler, while the promise stays here with the
  // thread that runs the loop.
  const std::shared_future<void> loopSawPost = loopSaw.get_future().share();
  server.route("/d", [&, loopSawPost](const testsupport::RecordedRequest& r) {
    if (r.method != "POST")
      return HttpReply::ok("<html><a href=\"http://H/real.zip\">go</a></html>", "text/html");
    posted = true;
    // If the POST blocked the main loop, the predicate below could not run to release the promise.
    // The wait would then time out and leave this flag false.
    answeredAfterLoopSaw =
        loopSawPost.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    return HttpReply::ok(zip, "application/zip");
  });
  auto downloader = RUVVGItemDownloder::initWithObject(item("gw"));
  ASSERT_TRUE(downloader);
  downloader->startItemDataDownload();
  bool told = false;
  EXPECT_TRUE(testsupport::pumpUntil(loop, [&] {
    // The predicate runs many times, and a second set_value on the same promise would throw, so
    // told lets it through once.
    if (posted && !told) {
      told = true;
      loopSaw.set_value();
    }
    return outcomes() > 0;
  }));
  EXPECT_TRUE(answeredAfterLoopSaw);
  EXPECT_EQ(count("ITEM_DOWNLOAD_SUCCESS_NOTIFICATION"), 1u);
  EXPECT_TRUE(fs::exists(folder("gw") / "DataFileDirectory/z.txt"));

  std::string page = "<html><a href=\"http://H/real.zip\">go</a>";
  // Padding brings the page to one byte over the limit, and the closing tag adds seven more. The
  // quoted address stays near the start, so only the length can keep the POST from being sent.
  page.resize(RUVVGItemDownloder::kMaxGatewayPageBytes + 1, ' ');
  server.route("/d", HttpReply::ok(page + "</html>", "text/html"));
  // The success of the first half is still in the list and would end the wait in download()
  // immediately.
  names.names.clear();
  const size_t before = server.requestCount();
  download(item("long"));
  EXPECT_EQ(errors(), 1u);
  EXPECT_EQ(server.requestCount() - before, 3u);  // the three GETs, no POST
  EXPECT_FALSE(fs::exists(folder("long") / "dataFile.zip"));
}

// A downloader that goes while its data file arrives (the store closed) takes the partial
// file with it.
TEST_F(ItemDownloadTest, ADownloaderGoneMidTransferLeavesNoPartialDataFile) {
  serveImages();
  // Shared with the server's thread, which may still answer after the test's body ends.
  struct Flags {
    std::atomic<bool> posted{false};
    std::promise<void> release;
    // Members are initialised in the order they are declared, so release has to stand above the
    // future taken from it.
    std::shared_future<void> released = release.get_future().share();
  };
  const auto flags = std::make_shared<Flags>();
  server.route("/d", [flags](const testsupport::RecordedRequest& r) {
    if (r.method != "POST") return HttpReply::ok("<a href=\"http://H/z.zip\">", "text/html");
    flags->posted = true;
    flags->released.wait_for(std::chrono::seconds(5));  // the answer comes after the release
    return HttpReply::ok("late", "application/zip");
  });
  auto downloader = RUVVGItemDownloder::initWithObject(item("cut"));
  ASSERT_TRUE(downloader);
  downloader->startItemDataDownload();
  EXPECT_TRUE(testsupport::pumpUntil(loop, [&] { return flags->posted.load(); }));
  // The partial file must be there at this point, otherwise its absence after the reset would
  // prove nothing.
  EXPECT_TRUE(fs::exists(folder("cut") / "dataFile.zip"));
  // The loop is not run again before the last check, so the file has to be removed during
  // destruction itself. That also requires that nothing else keeps the downloader alive during the
  // transfer.
  downloader.reset();
  flags->release.set_value();
  EXPECT_FALSE(fs::exists(folder("cut") / "dataFile.zip"));
}

TEST_F(ItemDownloadTest, TheItemIdIsOneSafeFolderInsideTheDocuments) {
  auto downloader = RUVVGItemDownloder::initWithObject(item("../../up/x"));
  ASSERT_TRUE(downloader);
  const fs::path dir = platform::pathFromString(downloader->itemDir());
  // Comparing the parent directly rules out both climbing out of the documents and nesting: the
  // slashes in the id must not create further folders.
  EXPECT_EQ(dir.parent_path(), platform::documentsDirectory());
  // The folder already exists here although no download has been started, so initWithObject is
  // what creates it.
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_FALSE(RUVVGItemDownloder::initWithObject(item("")));
}

// The expected values split the bar into 3 for the thumbnail, 6 for the full image and 91 for the
// data file, so the bases are 0, 3 and 9. For the data file, 500 of 1000 gives 9 + 45.5, cut to
// 54; for the full image, 50 of 100 gives 3 + 3 = 6.
TEST_F(ItemDownloadTest, PercentagesShareOneHundredAndNeverWrapOrDivideByZero) {
  struct Case {
    int32_t file;
    uint64_t received, total, percent;
  };
  // Sizes in megabytes test the width of the arithmetic: 60 MB times 91 is 5,725,224,960, more
  // than 32 bits can hold. The last case would overflow even 64 bits if it were multiplied first.
  const uint64_t mb = 1024 * 1024;
  const Case cases[] = {
      {RUVFileDownloadConnection::kDataFile, 500, 1000, 54},
      {RUVFileDownloadConnection::kDataFile, 60 * mb, 100 * mb, 63},
      {RUVFileDownloadConnection::kDataFile, 77, 0, 9},  // unknown or zero length: the base
      {RUVFileDownloadConnection::kThumbImage, 77, 0, 0},
      {RUVFileDownloadConnection::kFullImage, 77, 0, 3},
      {RUVFileDownloadConnection::kThumbImage, 1, 1, 3},
      {RUVFileDownloadConnection::kFullImage, 50, 100, 6},
      {RUVFileDownloadConnection::kDataFile, 2000, 1000, 100},  // more than announced
      {RUVFileDownloadConnection::kDataFile, UINT64_MAX / 2, UINT64_MAX / 2, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RUVVGItemDownloder::percentFor(c.file, c.received, c.total), c.percent)
        << c.file << " " << c.received << "/" << c.total;
}

TEST_F(ItemDownloadTest, TheRowShowsTheDataFilesPercentageWhileItArrives) {
  serveImages();
  HttpReply half = HttpReply::ok(std::string(1000, 'z'), "application/zip");
  // The reply stops 500 bytes before its end, after the headers and half of the 1000-byte body.
  // That holds the row at 9 + 45.5, shown as 54%.
  half.stopAfter(half.bytes("GET").size() - 500);
  server.route("/d", half);
  auto downloader = RUVVGItemDownloder::initWithObject(item("pc"));
  downloader->startItemDataDownload();
  EXPECT_TRUE(
      testsupport::pumpUntil(loop, [&] { return downloader->percentTitle()->text() == u"54%"; }));
  // The bar follows the whole percentage shown in the label; an unrounded 0.545 would not match.
  EXPECT_FLOAT_EQ(downloader->progressView()->progress(), 0.54f);
}

// ---- The queue

class DownloadQueueTest : public ItemDownloadTest {
 protected:
  RUVFileDownloadHandler queue;
  // The reference is good only while something owns the downloader. The queue drops an entry when
  // it succeeds or is pruned, and at() throws for an id that is not queued.
  RUVVGItemDownloder& entry(const std::string& id) {
    return *queue.itemsArray().at(platform::fromUtf8(id));
  }
  // Moving the clock does not run anything by itself; the turn of the loop afterwards lets the
  // timers that are now due fire.
  void advance(double seconds) {
    clock->advance(seconds);
    loop.runFor(0);
  }
};

TEST_F(DownloadQueueTest, AnItemIsFetchedOnceAndThenAnsweredFromTheDatabaseAfterARestart) {
  serveImages();
  server.route("/d", HttpReply::ok(zipOf({{"a", "b"}}), "application/zip"));
  queue.downloadItem(item("q1"));
  queue.downloadItem(item("q1"));  // already queued
  EXPECT_EQ(queue.itemsArray().size(), 1u);
  // This pointer is held past the end of the download, to show that the view outlives the
  // downloader that filled it.
  auto row = queue.getVGPurchasedItemDownloadProgressView(u"q1");
  ASSERT_TRUE(row);
  EXPECT_EQ(entry("q1").loadingTitle()->text(), u"Downloading ...");
  EXPECT_TRUE(testsupport::pumpUntil(loop, [&] { return queue.itemsArray().empty(); }));
  // The panel's notification must be the last one, so the queue posts it after the downloader's
  // own success.
  EXPECT_EQ(names.names.back(), "ITEM_DOWNLOAD_SUCCESS_NOTIFICATION_FOR_PANEL");
  EXPECT_EQ(server.requestCount(), 3u);
  // The row the store holds keeps the complete look after the downloader has gone.
  const auto* title = dynamic_cast<platform::Label*>(row->subviews()[0].get());
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), u"Download Complete");

  restart();
  RUVFileDownloadHandler again;
  again.downloadItem(item("q1"));
  // The database already has a row for the item, so the new handler does not queue it.
  EXPECT_TRUE(again.itemsArray().empty());
  auto complete = again.getVGPurchasedItemDownloadProgressView(u"q1");
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->frame(), (platform::Rect{55, 66, 229, 20}));
  EXPECT_EQ(dynamic_cast<platform::Label&>(*complete->subviews()[0]).text(), u"Download Complete");
  EXPECT_FALSE(again.getVGPurchasedItemDownloadProgressView(u"other"));
  // If a fetch had been started by mistake, this turn of the loop would give it a chance to run
  // before the requests are counted.
  loop.runFor(0);
  EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(DownloadQueueTest, ARunCutOffInTheDataFileIsFetchedAgainFromTheThumbnail) {
  serveImages();
  // The data file is never answered, so the third request marks a run with both images done and
  // the item not yet recorded.
  server.route("/d", HttpReply::silence());
  {
    RUVFileDownloadHandler first;
    first.downloadItem(item("k1"));
    ASSERT_TRUE(waitForRequests(3));
  }  // the run ends here
  restart();
  server.route("/d", HttpReply::ok(zipOf({{"a", "b"}}), "application/zip"));
  RUVFileDownloadHandler second;
  second.downloadItem(item("k1"));
  EXPECT_TRUE(testsupport::pumpUntil(loop, [&] { return second.itemsArray().empty(); }));
  // Requests are counted from zero, so this is the fourth, the first of the second run. The images
  // on disk are not reused. The space after "/t" rules out longer paths.
  EXPECT_EQ(requestLine(3).substr(0, 7), "GET /t ");
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(DownloadQueueTest, AnErrorShowsRetryHalfASecondLaterAndRetryStartsOver) {
  serveImages();
  server.route("/f", HttpReply::withStatus(404));
  queue.downloadItem(item("e1"));
  EXPECT_TRUE(testsupport::pumpUntil(loop, [&] { return errors() == 1; }));
  RUVVGItemDownloder& d = entry("e1");
  // The two steps stand on either side of the half second: nothing is shown at 0.49 s, and the
  // error look is there at 0.51 s.
  advance(0.49);
  EXPECT_EQ(d.retryBtn()->alpha(), 0);
  advance(0.02);
  EXPECT_EQ(d.retryBtn()->alpha(), 1);
  EXPECT_EQ(d.infoIcon()->alpha(), 1);
  EXPECT_EQ(d.loadingTitle()->text(), u"Download Error!");
  EXPECT_EQ(d.progressView()->alpha(), 0);

  const size_t before = server.requestCount();
  d.retryBtn()->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_EQ(d.percentTitle()->text(), u"0%");
  EXPECT_EQ(d.retryBtn()->alpha(), 0);
  EXPECT_EQ(d.loadingTitle()->text(), u"Downloading ...");
  ASSERT_TRUE(waitForRequests(before + 1));
  // The index equals the old count, so this is the first request after the tap. It is the
  // thumbnail again, although only the full image had failed.
  EXPECT_EQ(server.requests()[before].path, "/t");
}

TEST_F(DownloadQueueTest, ASuccessWithinHalfASecondOfAnErrorEndsComplete) {
  serveImages();
  server.route("/d", HttpReply::silence());
  queue.downloadItem(item("s1"));
  // Success removes the entry from the queue, so this pointer keeps the downloader alive for the
  // checks on its views.
  auto keep = queue.itemsArray().at(u"s1");
  auto& center = platform::NotificationCenter::defaultCenter();
  // Both outcomes are posted by hand, with the silent data file keeping the real transfer from
  // ending. The error starts the half-second delay and the success arrives before it is over.
  center.postNotification(RUVVGItemDownloder::kError, keep);
  center.postNotification(RUVVGItemDownloder::kSuccess, keep);
  // This goes past the half second, when a delayed error look that was still pending would replace
  // the complete one.
  advance(0.6);
  EXPECT_TRUE(queue.itemsArray().empty());
  EXPECT_EQ(keep->loadingTitle()->text(), u"Download Complete");
  EXPECT_EQ(keep->retryBtn()->alpha(), 0);
}

TEST_F(DownloadQueueTest, PruningDropsOnlyFailedDownloadsAndStopsHearingThem) {
  serveImages();
  server.route("/d", HttpReply::silence());
  server.route("/d404", HttpReply::withStatus(404));
  queue.downloadItem(item("run"));
  queue.downloadItem(item("bad", "/t", "/f", "/d404"));
  EXPECT_TRUE(testsupport::pumpUntil(loop, [&] { return errors() == 1; }));
  advance(0.5);
  // With this pointer the failed downloader survives the pruning, so the drop in observers must
  // come from the queue and not from its destruction.
  auto failed = queue.itemsArray().at(u"bad");
  const size_t observers = platform::NotificationCenter::defaultCenter().observerCount();
  queue.removeDownloadErrorObjects();
  EXPECT_EQ(queue.itemsArray().size(), 1u);
  EXPECT_TRUE(queue.itemsArray().count(u"run"));
  // Exactly two registrations go with the one dropped entry, so those of the running download are
  // left in place.
  EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(), observers - 2);
  // The running one is still queued: asking again fetches nothing more.
  const size_t before = server.requestCount();
  queue.downloadItem(item("run"));
  loop.runFor(0);
  EXPECT_EQ(server.requestCount(), before);
}

}  // namespace
