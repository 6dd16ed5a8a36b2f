// Fetches through the web cache against plain HttpClient fetches of the same files from the
// same loopback server, in the same binary: 50 uncached resources (two in flight, as the
// cache's two HTTP slots run them) and 200 cached ones (answered from their files without a
// slot). Counters give the time per resource; compare BM_CacheMiss50/0 (scheduling and
// delivery only) and BM_CacheMiss50/1 (each body also stored) with BM_PlainHttp50.
// BM_MissesSideBySide runs the three kinds of round in turn, so that a shared machine's
// changing load falls on all alike, and gives the medians' ratios to the plain round
// (stored_ratio: until every requester is told; stored_written_ratio: until the files the
// writer thread holds back are written too).
#include <benchmark/benchmark.h>

#include "bench/BenchCommandLine.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/SilentClient.h"
#include "web/OmbrixWebCache.h"

namespace {

constexpr int kMisses = 50;
constexpr int kHits = 200;

testsupport::HttpTestServer& server() {
  static testsupport::HttpTestServer* s = [] {
    auto* created = new testsupport::HttpTestServer();
    created->route("/r", testsupport::HttpReply::ok(std::string(1024, 'r'), "image/png"));
    return created;
  }();
  return *s;
}

struct Counter : ombrix::OmbrixURLConnectionDelegate {
  int done = 0;
  int failed = 0;
  unsigned implementedOperations() const override { return kDidFinish | kDidFail; }
  void connectionDidFinish(ombrix::OmbrixURLConnection&) override { ++done; }
  void connectionDidFail(ombrix::OmbrixURLConnection&) override { ++done, ++failed; }
};

struct Bench {
  testsupport::SilentClient client;
  std::filesystem::path root = std::filesystem::temp_directory_path() / "ombrix-bench-webcache";
  std::shared_ptr<ombrix::OmbrixWebCache> cache;
  Bench() {
    std::filesystem::remove_all(root);
    ombrix::OmbrixWebCache::Options options;
    options.storageFolder = platform::stringFromPath(root);
    cache = std::make_shared<ombrix::OmbrixWebCache>(client, options);
    cache->initCache();
  }
  // The cache goes first: its writer thread finishes the files it holds before the folder
  // is removed (removing it under the writer's feet failed those writes, or the removal).
  ~Bench() {
    cache.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  std::shared_ptr<ombrix::OmbrixURLRequest> request(const std::string& url,
                                                    const std::shared_ptr<Counter>& counter,
                                                    bool cacheable = true) {
    auto r =
        std::make_shared<ombrix::OmbrixURLRequest>(*platform::URL::parse(platform::fromUtf8(url)));
    r->setCacheable(cacheable);
    r->setRequireSid(false);
    r->setDelegate(counter);
    return r;
  }
};

// One round of 50 misses through the cache: the same 50 resources each round, their files
// removed before it, so every fetch is a miss (stored when `store`) in a folder that does
// not grow. False when a fetch failed.
bool cacheMissRound(Bench& bench, bool store) {
  platform::RunLoop& loop = platform::RunLoop::current();
  auto counter = std::make_shared<Counter>();
  for (int i = 0; i < kMisses; ++i)
    bench.cache->appendURLRequest(
        bench.request(server().url("/r?miss" + std::to_string(i)), counter, store));
  while (counter->done < kMisses) {
    bench.cache->startNewCacheConnectionIfPossible();
    loop.runFor(1.0);
  }
  return counter->failed == 0;
}

struct PlainCounter : platform::HttpTaskDelegate {
  int done = 0;
  int failed = 0;
  void httpTaskDidFinish(platform::HttpTask&) override { ++done; }
  void httpTaskDidFail(platform::HttpTask&, const platform::HttpError&) override {
    ++done, ++failed;
  }
};

// The same 50 fetches with the HTTP client alone, two at a time.
bool plainRound(platform::HttpClient& client) {
  platform::RunLoop& loop = platform::RunLoop::current();
  PlainCounter counter;
  std::vector<std::unique_ptr<platform::HttpTask>> tasks;
  int started = 0;
  while (counter.done < kMisses) {
    while (started < kMisses && started - counter.done < 2) {
      platform::HttpRequest request;
      request.url = server().url("/r?miss" + std::to_string(started++));
      request.acceptGzip = true;
      tasks.push_back(client.start(std::move(request), counter));
    }
    loop.runFor(1.0);
  }
  return counter.failed == 0;
}

// state.range(0): 1 stores each body (a cacheable miss), 0 only schedules and delivers.
void BM_CacheMiss50(benchmark::State& state) {
  const bool store = state.range(0) != 0;
  Bench bench;
  for (auto _ : state) {
    state.PauseTiming();
    bench.cache->clearCache();
    state.ResumeTiming();
    if (!cacheMissRound(bench, store)) state.SkipWithError("fetch failed");
  }
  state.counters["per_resource"] = benchmark::Counter(
      state.iterations() * kMisses, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlainHttp50(benchmark::State& state) {
  platform::HttpClient client(platform::RunLoop::current());
  for (auto _ : state)
    if (!plainRound(client)) state.SkipWithError("fetch failed");
  state.counters["per_resource"] = benchmark::Counter(
      state.iterations() * kMisses, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Wall time of plain, stored-miss and unstored-miss rounds taken in turn; counters: each
// kind's median round in ms and the ratios of the cache's medians to the plain one.
void BM_MissesSideBySide(benchmark::State& state) {
  Bench bench;
  platform::HttpClient client(platform::RunLoop::current());
  std::vector<double> plain, stored, flushed, unstored;
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  // A cache round on an emptied folder: its time until every requester is told, and (when
  // storing) until the files left to the writer thread are written too.
  const auto cacheRound = [&](bool store, std::vector<double>& told, std::vector<double>* written) {
    state.PauseTiming();
    bench.cache->clearCache();
    state.ResumeTiming();
    const auto start = Clock::now();
    const bool ok = cacheMissRound(bench, store);
    told.push_back(ms(Clock::now() - start));
    if (written) {
      bench.cache->waitForStoredFiles();
      written->push_back(ms(Clock::now() - start));
    }
    return ok;
  };
  for (auto _ : state) {
    // Every round starts after the same untimed preparation: emptying the folder leaves the
    // caches and the file system as cold for the plain round as for the cache's.
    state.PauseTiming();
    bench.cache->clearCache();
    state.ResumeTiming();
    const auto start = Clock::now();
    bool ok = plainRound(client);
    plain.push_back(ms(Clock::now() - start));
    ok = cacheRound(true, stored, &flushed) && ok;
    ok = cacheRound(false, unstored, nullptr) && ok;
    if (!ok) state.SkipWithError("fetch failed");
  }
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  if (plain.empty()) return;
  const double p = median(plain), s = median(stored), f = median(flushed), u = median(unstored);
  state.counters["plain_ms"] = p;
  state.counters["stored_ms"] = s;
  state.counters["unstored_ms"] = u;
  state.counters["stored_ratio"] = s / p;
  state.counters["unstored_ratio"] = u / p;
  state.counters["stored_written_ratio"] = f / p;
}

void BM_CacheHit200(benchmark::State& state) {
  Bench bench;
  for (int i = 0; i < kHits; ++i)
    bench.cache->saveCacheWebFile(platform::fromUtf8(server().url("/r?hit" + std::to_string(i))),
                                  platform::Data(1024, 'r'));
  for (auto _ : state) {
    auto counter = std::make_shared<Counter>();
    for (int i = 0; i < kHits; ++i)
      bench.cache->appendURLRequest(
          bench.request(server().url("/r?hit" + std::to_string(i)), counter));
    bench.cache->startNewCacheConnectionIfPossible();
    if (counter->done != kHits || counter->failed) state.SkipWithError("hit not answered");
  }
  state.counters["per_resource"] = benchmark::Counter(
      state.iterations() * kHits, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_PlainHttp50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheMiss50)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheHit200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MissesSideBySide)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
