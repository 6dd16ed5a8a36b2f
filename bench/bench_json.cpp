// Parsing and writing JSON documents with SJJSON, beside RapidJSON doing the same work on
// the same bytes: strings kept as UTF-16 and numbers read exactly (full precision), the
// document freed on every turn. After the runs a table gives SJJSON's time over RapidJSON's.
//
// The documents are the JSON files of $OMBRIX_JSON_BENCH_DATA (default: the shared bench
// data folder) and one generated document of page-like records.
#include <benchmark/benchmark.h>

#include "bench/BenchCommandLine.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/JsonBenchDocuments.h"
#include "core/SJJSON.h"

namespace {

// Deterministic pseudo-random numbers, so every run measures the same document.
struct Lcg {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

std::string word(Lcg& rng) {
  static const char* const kWords[] = {"alpha", "bravo",    "charlie", "delta",  "echo", "foxtrot",
                                       "golf",  "hotel",    "india",   "juliet", "kilo", "lima",
                                       "mike",  "november", "oscar",   "papa"};
  return kWords[rng.below(16)];
}

// Records like the ones pages and servers exchange: ids, names, scores, flags, short
// lists, a nested object, and now and then text with escapes and non-ASCII characters.
std::string makeRecords(size_t targetBytes) {
  Lcg rng;
  std::string out = "{\"version\":3,\"generated\":\"2013-05-01T12:00:00Z\",\"records\":[";
  char buf[64];
  for (int i = 0; out.size() < targetBytes; ++i) {
    if (i > 0) out += ',';
    out += "{\"id\":";
    out += std::to_string(100000 + i);
    out += ",\"name\":\"" + word(rng) + "_" + word(rng) + "\"";
    std::snprintf(buf, sizeof buf, ",\"score\":%u.%02u", rng.below(100000), rng.below(100));
    out += buf;
    out += ",\"online\":";
    out += rng.below(2) ? "true" : "false";
    out += ",\"avatar\":";
    out += rng.below(4) ? "\"http://img.example.com/a/" + std::to_string(rng.next()) + ".png\""
                        : "null";
    out += ",\"tags\":[";
    for (uint32_t t = 0, n = rng.below(5); t < n; ++t) out += (t ? ",\"" : "\"") + word(rng) + "\"";
    out += "],\"stats\":{\"games\":" + std::to_string(rng.below(5000)) +
           ",\"wins\":" + std::to_string(rng.below(2500));
    std::snprintf(buf, sizeof buf, ",\"ratio\":%.6f,\"rank\":%d}", rng.below(1000000) / 1e6,
                  -int(rng.below(1000)));
    out += buf;
    if (rng.below(4) == 0)
      out +=
          ",\"motto\":\"Caf\xC3\xA9 \\\"au lait\\\"\\n\xE2\x98\x95 \\u00e9t\xC3\xA9 "
          "\\uD83C\\uDFB2\"";
    out += ",\"history\":[";
    for (uint32_t h = 0, n = rng.below(8); h < n; ++h)
      out += (h ? "," : "") + std::to_string(rng.next() % 100000);
    out += "]}";
  }
  out += "]}";
  return out;
}

using benchjson::Document;

std::vector<Document> loadDocuments() {
  std::vector<Document> documents = benchjson::loadJsonBenchDocuments();
  documents.push_back({"records", makeRecords(1 << 20)});
  return documents;
}

// RapidJSON holding UTF-16 strings in 16-bit units (as ours), reading UTF-8 text, doubles
// correctly rounded.
using RapidDocument = rapidjson::GenericDocument<rapidjson::UTF16<char16_t>>;
constexpr unsigned kRapidFlags = rapidjson::kParseFullPrecisionFlag;

void setBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void sjjsonParse(benchmark::State& state, const std::string& text) {
  ombrix::SJJSON json;
  for (auto _ : state) {
    platform::Value v = json.objectWithUTF8(text);
    if (v.isAbsent()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(v);
  }
  setBytes(state, text.size());
}

void rapidParse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    RapidDocument doc;
    doc.Parse<kRapidFlags, rapidjson::UTF8<>>(text.data(), text.size());
    if (doc.HasParseError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
  setBytes(state, text.size());
}

void sjjsonWrite(benchmark::State& state, const std::string& text) {
  ombrix::SJJSON json;
  const platform::Value v = json.objectWithUTF8(text);
  size_t bytes = 0;
  for (auto _ : state) {
    std::optional<std::string> out = json.utf8WithObject(v);
    bytes = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  setBytes(state, bytes);
}

void rapidWrite(benchmark::State& state, const std::string& text) {
  RapidDocument doc;
  doc.Parse<kRapidFlags, rapidjson::UTF8<>>(text.data(), text.size());
  size_t bytes = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer out;  // UTF-8, like utf8WithObject
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF16<char16_t>, rapidjson::UTF8<>>
        writer(out);
    doc.Accept(writer);
    bytes = out.GetSize();
    benchmark::DoNotOptimize(out.GetString());
  }
  setBytes(state, bytes);
}

// Collects each run's CPU time per iteration for the table of ratios (the fastest of the
// repetitions, when --benchmark_repetitions asks for several: on a busy machine it is the
// steadiest figure).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        const std::string name = run.run_name.str();
        const double time = run.GetAdjustedCPUTime();
        const auto [it, added] = times_.emplace(name, time);
        if (!added) it->second = std::min(it->second, time);
      }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatios(const std::vector<Document>& documents) const {
    std::printf("\nSJJSON time / RapidJSON time (below 1: SJJSON faster)\n");
    std::printf("%-16s %8s %8s\n", "document", "parse", "write");
    for (const Document& d : documents)
      std::printf("%-16s %8s %8s\n", d.name.c_str(), ratio("Parse/" + d.name).c_str(),
                  ratio("Write/" + d.name).c_str());
  }

 private:
  std::string ratio(const std::string& what) const {
    const auto ours = times_.find("SJJSON_" + what);
    const auto theirs = times_.find("RapidJSON_" + what);
    if (ours == times_.end() || theirs == times_.end() || theirs->second <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ours->second / theirs->second);
    return text;
  }

  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> status = benchcommandline::initialize(&argc, argv)) return *status;
  static const std::vector<Document> documents = loadDocuments();
  for (const Document& d : documents) {
    const std::string* text = &d.text;
    benchmark::RegisterBenchmark(("SJJSON_Parse/" + d.name).c_str(), [text](benchmark::State& s) {
      sjjsonParse(s, *text);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("RapidJSON_Parse/" + d.name).c_str(), [text](
                                                                            benchmark::State& s) {
      rapidParse(s, *text);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("SJJSON_Write/" + d.name).c_str(), [text](benchmark::State& s) {
      sjjsonWrite(s, *text);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("RapidJSON_Write/" + d.name).c_str(), [text](
                                                                            benchmark::State& s) {
      rapidWrite(s, *text);
    })->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios(documents);
  benchmark::Shutdown();
  return 0;
}
