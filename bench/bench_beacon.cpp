// The beacon on the caller's thread: one sub-beacon start (an insert into the WAL store), and
// the upload text of a 1 000-beacon store (read, JSON document, form body).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include "BuildPaths.h"
#include "bench/BenchCommandLine.h"

#include <filesystem>
#include <string>

#include "analytics/TallyMedia/Beacon.h"
#include "analytics/TallyMedia/BeaconDatabase.h"
#include "platform/bundle/Bundle.h"
#include "platform/net/Reachability.h"

namespace {

using ombrix::Beacon;
using ombrix::BeaconDatabase;

constexpr char16_t kCode[] = u"0123456789abcdef0123456789abcdef";

// A fresh sandbox per benchmark, offline so that nothing is uploaded.
struct Sandbox {
  std::filesystem::path path;
  Sandbox() {
    // mkdtemp replaces the six X's in this buffer with a unique suffix, hence the writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-beacon-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    ::setenv("OMBRIX_HOME", path.c_str(), 1);
    platform::setReachabilityQuery(
        [](const platform::String&) { return std::optional<uint32_t>(0); });
    platform::Bundle::setResourceDirectory(OMBRIX_RESOURCE_DIR);
    // Beacon's state outlives a single benchmark, so it is reset here as well as in the
    // destructor.
    Beacon::resetForTesting();
  }
  ~Sandbox() {
    Beacon::resetForTesting();
    std::filesystem::remove_all(path);
  }
};

void BM_StartSubBeaconWithName(benchmark::State& state) {
  // Declared before the beacon so that it is destroyed after it: the folder is removed only once
  // this function's pointer has been released. The same order holds for the store below.
  Sandbox sandbox;
  // Started outside the loop, so only the sub-beacon starts are timed; they all go to this one
  // beacon.
  auto beacon = Beacon::initAndStartBeaconWithApplicationCode(kCode, false, false);
  for (auto _ : state) beacon->startSubBeaconWithName(u"offer_wall", state.iterations() % 2 == 0);
}
BENCHMARK(BM_StartSubBeaconWithName)->Unit(benchmark::kMicrosecond);

void BM_UploadTextOf1000Beacons(benchmark::State& state) {
  Sandbox sandbox;
  auto store = BeaconDatabase::initWithApplicationCode(kCode);
  // Filled before timing starts: each of the 1000 beacons gets a location and two sub-beacons,
  // 2000 in all, and is ended before the next one starts.
  for (int i = 0; i < 1000; ++i) {
    store->startNewBeacon();
    store->updateLocationWithLatitude(48.8566, 2.3522);
    store->startNewSubBeaconWithName(u"offer_wall", true);
    store->startNewSubBeaconWithName(u"tap", false);
    store->endBeacon();
  }
  size_t bytes = 0;
  for (auto _ : state) {
    // The read, the document and the form body are all redone in each iteration, so the time is
    // their sum.
    const platform::Array beacons = store->getBeaconsToSendWithBeaconRunning(false);
    const std::string body =
        Beacon::formBody(Beacon::beaconDocument(beacons, store->userData(), kCode));
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  // The size of the last body built, shown beside the time because the cost depends on how much
  // text is made.
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_UploadTextOf1000Beacons)->Unit(benchmark::kMillisecond);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
