// A loopback GET through HttpClient (curl's multi interface on a RunLoop, redirects, cookies
// and delivery of our own) against a bare libcurl easy handle, on the same keep-alive server,
// side by side; the closing line gives the ratio of their median times.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include "bench/BenchCommandLine.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"
#include "tests/support/HttpTestServer.h"

namespace {

using platform::HttpClient;
using platform::HttpTask;

testsupport::HttpTestServer& server() {
  static testsupport::HttpTestServer* s = [] {
    auto* created = new testsupport::HttpTestServer();
    created->route("/page", testsupport::HttpReply::ok(std::string(1024, 'p'), "text/html"));
    return created;
  }();
  return *s;
}

struct Counter : platform::HttpTaskDelegate {
  size_t bytes = 0;
  bool done = false;
  bool failed = false;
  void httpTaskDidReceiveData(HttpTask&, std::span<const uint8_t> data) override {
    bytes += data.size();
  }
  void httpTaskDidFinish(HttpTask&) override { done = true; }
  void httpTaskDidFail(HttpTask&, const platform::HttpError&) override { done = failed = true; }
};

void BM_HttpClientGet(benchmark::State& state) {
  platform::RunLoop& loop = platform::RunLoop::current();
  HttpClient client(loop);
  platform::HttpRequest request;
  request.url = server().url("/page");
  for (auto _ : state) {
    Counter counter;
    auto task = client.start(request, counter);
    while (!counter.done) loop.runFor(1.0);
    if (counter.failed || counter.bytes != 1024) state.SkipWithError("request failed");
  }
}

size_t discard(char*, size_t size, size_t count, void* bytes) {
  *static_cast<size_t*>(bytes) += size * count;
  return size * count;
}

void BM_BareCurlEasyGet(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  const std::string url = server().url("/page");
  size_t bytes = 0;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
  for (auto _ : state) {
    bytes = 0;
    if (curl_easy_perform(easy) != CURLE_OK || bytes != 1024) state.SkipWithError("request failed");
  }
  curl_easy_cleanup(easy);
}

// Repetitions of the two are interleaved (see main) so that a noisy neighbour hits both alike.
BENCHMARK(BM_BareCurlEasyGet)->Repetitions(7)->ReportAggregatesOnly(true)->MinTime(0.3);
BENCHMARK(BM_HttpClientGet)->Repetitions(7)->ReportAggregatesOnly(true)->MinTime(0.3);

// Prints as usual and keeps each median for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.aggregate_name == "median")
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  void printRatio() const {
    auto ours = medians_.find("BM_HttpClientGet");
    auto bare = medians_.find("BM_BareCurlEasyGet");
    if (ours == medians_.end() || bare == medians_.end() || bare->second <= 0) return;
    std::printf("HttpClient / bare easy handle (median real time): %.3f (overhead %+.1f %%)\n",
                ours->second / bare->second, (ours->second / bare->second - 1) * 100);
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);  // flags given on the command line come later and win
  int count = static_cast<int>(args.size());
  if (std::optional<int> status = benchcommandline::initialize(&count, args.data())) return *status;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio();
  benchmark::Shutdown();
  return 0;
}
