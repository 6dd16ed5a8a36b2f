// Parsing and writing a ~1 MB JSON document of mixed objects and arrays, beside
// nlohmann-json on the same bytes as the yardstick.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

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
std::string makeDocument(size_t targetBytes) {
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

const std::string& document() {
  static const std::string doc = makeDocument(1 << 20);
  return doc;
}

void BM_SJJSON_ParseUTF8(benchmark::State& state) {
  const std::string& doc = document();
  ombrix::SJJSON json;
  for (auto _ : state) {
    platform::Value v = json.objectWithUTF8(doc);
    if (v.isAbsent()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_SJJSON_ParseUTF8)->Unit(benchmark::kMillisecond);

// The entry point that takes the platform's text (UTF-16), as the widget factory calls it.
void BM_SJJSON_ParseString(benchmark::State& state) {
  const platform::String text = platform::fromUtf8(document());
  ombrix::SJJSON json;
  for (auto _ : state) {
    platform::Value v = json.objectWithString(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document().size()));
}
BENCHMARK(BM_SJJSON_ParseString)->Unit(benchmark::kMillisecond);

void BM_Nlohmann_Parse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    nlohmann::json v = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_Nlohmann_Parse)->Unit(benchmark::kMillisecond);

void BM_SJJSON_WriteUTF8(benchmark::State& state) {
  ombrix::SJJSON json;
  const platform::Value v = json.objectWithUTF8(document());
  size_t bytes = 0;
  for (auto _ : state) {
    std::optional<std::string> text = json.utf8WithObject(v);
    bytes = text ? text->size() : 0;
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SJJSON_WriteUTF8)->Unit(benchmark::kMillisecond);

void BM_SJJSON_WriteString(benchmark::State& state) {
  ombrix::SJJSON json;
  const platform::Value v = json.objectWithUTF8(document());
  for (auto _ : state) {
    std::optional<platform::String> text = json.stringWithObject(v);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document().size()));
}
BENCHMARK(BM_SJJSON_WriteString)->Unit(benchmark::kMillisecond);

void BM_Nlohmann_Write(benchmark::State& state) {
  const nlohmann::json v = nlohmann::json::parse(document());
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = v.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Nlohmann_Write)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
