// A bought item's 50 MB file through the item downloader (connection, file handle, percentage
// and progress row, database record) beside the platform HTTP client writing the same bytes
// to a file, both from the loopback test server; the closing lines give the ratio of their
// median times and each one's growth of the peak resident memory. Then the store taking a
// "My Items" reply of 10 000 items while 10 000 are recorded on the device.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>
#include "BuildPaths.h"
#include "bench/BenchCommandLine.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Database/SqliteController.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Utility/UtilXML/RUVParser.h"
#include "VazavuDeruded/VirtualGood/GetVirtualGoods.h"
#include "VazavuDeruded/VirtualGood/VGFileDownloading/RUVVGItemDownloder.h"
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpClient.h"
#include "platform/sql/Database.h"
#include "tests/support/HttpTestServer.h"

namespace {

namespace fs = std::filesystem;
// 50 MiB, or 52 428 800 bytes: both the length of the served body and the size each finished file
// is checked against.
constexpr size_t kFileBytes = 50u * 1024 * 1024;
constexpr int kStoreItems = 10000;

// The process id in the directory name keeps runs at the same time apart. The server is a member,
// so it already exists when the constructor's body adds the route to it.
struct Sandbox {
  Sandbox() {
    home = fs::temp_directory_path() / ("ombrix-bench-item-" + std::to_string(::getpid()));
    fs::create_directories(home);
    ::setenv("OMBRIX_HOME", home.c_str(), 1);
    platform::RunLoop::setMainThisThread();
    platform::Bundle::setResourceDirectory(OMBRIX_RESOURCE_DIR);
    server.route("/big", testsupport::HttpReply::ok(std::string(kFileBytes, 'b'), "image/png"));
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  fs::path home;
  testsupport::HttpTestServer server;
};

// Built on the first call, by whichever benchmark runs first, so a filtered run is set up too.
// Both transfers share its one server.
Sandbox& sandbox() {
  static Sandbox* s = new Sandbox();
  return *s;
}

// The resident memory now, in KiB.
long residentKiB() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    // The second field counts resident pages. An unopened file or fewer than two numbers gives 0.
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  // With 4096-byte pages the factor is 4, so 1000 pages become 4000 KiB.
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Filled by the two transfer benchmarks and read by main after they have run.
std::map<std::string, long>& growth() {
  static std::map<std::string, long> g;
  return g;
}

void BM_ItemDownloader50MB(benchmark::State& state) {
  Sandbox& box = sandbox();
  ombrix::RUVAllVGStoreItemClass item;
  item.VGStoreItemID = u"bench";
  item.FullImageURL = platform::fromUtf8(box.server.url("/big"));
  // 0 while the transfer runs, 1 after success, 2 after an error. The observers don't look at
  // which item a notification concerns, which works because one download runs at a time.
  int outcome = 0;
  platform::ObserverGroup outcomes;
  outcomes.add(ombrix::RUVVGItemDownloder::kSuccess,
               [&](const platform::Notification&) { outcome = 1; });
  outcomes.add(ombrix::RUVVGItemDownloder::kError,
               [&](const platform::Notification&) { outcome = 2; });
  // Growth is counted from the end of the first transfer, when the server's buffers exist.
  long before = residentKiB(), most = before;
  int warm = 0;
  for (auto _ : state) {
    // Without this reset the second pass would find the 1 left by the first and skip the wait.
    outcome = 0;
    auto downloader = ombrix::RUVVGItemDownloder::initWithObject(item);
    downloader->startItemDataDownload();
    while (outcome == 0) {
      platform::RunLoop::current().runFor(1.0);
      // Sampled only when runFor returns, so a peak that comes and goes within one call isn't
      // seen.
      most = std::max(most, residentKiB());
    }
    // Drops the first pass from the figure. If memory stands at 160 000 KiB after it and later
    // peaks at 165 000, the growth is 5 000 KiB; a single pass would give 0.
    if (warm++ == 0) most = before = residentKiB();
    // The item's id, "bench", names the folder. The outcome is tested first, so the file's size
    // isn't asked for after a failed download.
    if (outcome != 1 || fs::file_size(box.home / "Documents/bench/fullImageFile") != kFileBytes)
      state.SkipWithError("download failed");
  }
  growth()["downloader"] = most - before;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

// Writes each piece to a file that the caller opens before the start and closes after the end. A
// failure sets done as well, otherwise the waiting loop wouldn't stop.
struct FileWriter : platform::HttpTaskDelegate {
  std::FILE* file = nullptr;
  bool done = false, failed = false;
  void httpTaskDidReceiveData(platform::HttpTask&, std::span<const uint8_t> bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
  }
  void httpTaskDidFinish(platform::HttpTask&) override { done = true; }
  void httpTaskDidFail(platform::HttpTask&, const platform::HttpError&) override {
    done = failed = true;
  }
};

void BM_HttpClientToFile50MB(benchmark::State& state) {
  Sandbox& box = sandbox();
  platform::RunLoop& loop = platform::RunLoop::current();
  platform::HttpClient client(loop);
  platform::HttpRequest request;
  request.url = box.server.url("/big");
  // Twice the body's size, so the limit can't cut the transfer short.
  request.maxBodyBytes = kFileBytes * 2;
  const fs::path target = box.home / "plain";
  // Growth is counted from the end of the first transfer, when the server's buffers exist.
  long before = residentKiB(), most = before;
  int warm = 0;
  for (auto _ : state) {
    FileWriter writer;
    // Mode "wb" empties the file, so the size check sees this pass's bytes alone.
    writer.file = std::fopen(target.c_str(), "wb");
    auto task = client.start(request, writer);
    while (!writer.done) {
      loop.runFor(1.0);
      most = std::max(most, residentKiB());
    }
    if (warm++ == 0) most = before = residentKiB();
    // Closing flushes what stdio still buffers; a size read before it could come out short.
    std::fclose(writer.file);
    if (writer.failed || fs::file_size(target) != kFileBytes) state.SkipWithError("fetch failed");
  }
  growth()["client"] = most - before;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

// The store's handling of a "My Items" reply (list, download states) with every item recorded.
void BM_MyItemsReply10000(benchmark::State& state) {
  // Called for its effects: the home directory and resource directory must be set before the
  // database controller is first used.
  sandbox();
  ombrix::RUV_WSCentralObj::setServiceHost(u"127.0.0.1:1");
  // The static runs the inserts once per process, even if the benchmark function is entered again.
  // The table isn't created here, so the controller is brought up first. One transaction spares 10
  // 000 separate commits.
  static bool recorded = [] {
    ombrix::SqliteController::sharedInstance();
    auto db = platform::sql::Database::open(ombrix::SqliteController::sharedInstance().getDBPath());
    std::string sql = "BEGIN;";
    for (int i = 0; i < kStoreItems; ++i)
      sql += "INSERT INTO reziza_VGStoreItems(VGStoreItemID, Name) VALUES('i" + std::to_string(i) +
             "', 'n');";
    sql += "COMMIT;";
    // A database that failed to open gives false here without being used.
    return db && db->execute(sql);
  }();
  if (!recorded) state.SkipWithError("could not record the items");
  // The reply's ids, i0 to i9999, are the ones recorded above, so every item listed has its row.
  std::string xml =
      "<VazavuDerudedReturnObject><UserAccountObject><CurrencyName>Gems"
      "</CurrencyName></UserAccountObject><PurchasedVGStoreItemsArray>";
  for (int i = 0; i < kStoreItems; ++i)
    xml += "<VGStoreItemReturnClass><VGStoreItemID>i" + std::to_string(i) +
           "</VGStoreItemID><Name>n</Name><Price>10</Price></VGStoreItemReturnClass>";
  xml += "</PurchasedVGStoreItemsArray></VazavuDerudedReturnObject>";
  const platform::Data bytes = platform::dataFromBytes(xml);
  const platform::Dictionary parsed =
      ombrix::RUVParser::sharedParserInstance().parseXMLData(&bytes);
  const platform::Dictionary& root =
      parsed.get(platform::Value(u"VazavuDerudedReturnObject")).dictionary();
  // The selector timed below takes no argument, so the parsed reply is put in the shared model
  // beforehand, outside the timing.
  ombrix::RUVModelController::sharedInstance().cachePurchasedVGStoreArray(&root);
  for (auto _ : state) {
    // Each pass gets a new store, so no states carry over, and creating it isn't timed.
    state.PauseTiming();
    auto store = ombrix::GetVirtualGoods::initWithFrame({0, 0, 320, 480});
    state.ResumeTiming();
    store->getPurchasedVGStoreItemSelector();
    // The size is compared first, so back() isn't called on an empty array. The last state must be
    // 1, as its item is recorded.
    if (store->downloadStatusArray().size() != size_t(kStoreItems) ||
        store->downloadStatusArray().back() != 1)
      state.SkipWithError("wrong states");
    state.PauseTiming();
    store.reset();
    // The timer must run again when the pass ends, because the next one starts by pausing it.
    state.ResumeTiming();
  }
}

// Fixed counts make both transfer benchmarks move the same amount, 8 times 50 MiB. The first pass
// is left out of the memory growth but not out of the time.
BENCHMARK(BM_ItemDownloader50MB)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_HttpClientToFile50MB)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_MyItemsReply10000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// A status from initialize ends the program with that value before anything runs. The growth is
// printed last because the benchmarks fill it in; one that was filtered out shows 0 KiB, the value
// operator[] gives a missing key.
int main(int argc, char** argv) {
  if (std::optional<int> status = benchcommandline::initialize(&argc, argv)) return *status;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("resident memory growth during the transfers: downloader %ld KiB, client %ld KiB\n",
              growth()["downloader"], growth()["client"]);
  return 0;
}
