#pragma once
// The JSON documents the JSON benchmarks read: the .json files of $OMBRIX_JSON_BENCH_DATA
// (default: the shared bench data folder), sorted by name.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace benchjson {

struct Document {
  std::string name;
  std::string text;
};

inline std::vector<Document> loadJsonBenchDocuments() {
  const char* env = std::getenv("OMBRIX_JSON_BENCH_DATA");
  const std::filesystem::path folder = env ? env : "/work/shared/bench-data/json";
  std::vector<Document> documents;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    documents.push_back({entry.path().stem().string(), text.str()});
  }
  std::sort(documents.begin(), documents.end(),
            [](const Document& a, const Document& b) { return a.name < b.name; });
  if (documents.empty()) std::fprintf(stderr, "no JSON documents in %s\n", folder.c_str());
  return documents;
}

}  // namespace benchjson
