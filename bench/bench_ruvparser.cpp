// The offer SDK's XML reply parser against libxml2's own parse and walk of the same text (a
// store reply of 100 items, and documents of 256 KB to 4 MB to show it stays linear), and
// the HTML unescaping of 1 MB holding 100 000 references.
#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include "bench/BenchCommandLine.h"

#include <string>

#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/Utility/UtilXML/RUVParser.h"

namespace {

std::string storeItem(int i) {
  const std::string n = std::to_string(i);
  return "<StoreItem id=\"" + n + "\" type=\"1\"><ItemName>Item " + n +
         " &amp; more</ItemName><ItemDescription>A fine thing, number " + n +
         ", for the store.</ItemDescription><Price>" + std::to_string(i * 10) +
         "</Price><ImageURL>http://127.0.0.1/images/" + n +
         ".png</ImageURL><Attributes><Attribute name=\"color\">red</Attribute>"
         "<Attribute name=\"size\">L</Attribute></Attributes></StoreItem>\n";
}

// A reply of whole items, about `bytes` long.
platform::Data storeReply(size_t bytes, int items = 0) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<VazavuDerudedReturnObject>"
      "<Status>1</Status><StoreItems>\n";
  for (int i = 0; items ? i < items : xml.size() < bytes; ++i) xml += storeItem(i);
  xml += "</StoreItems></VazavuDerudedReturnObject>\n";
  return platform::Data(xml.begin(), xml.end());
}

// libxml2's own cost for the same work: parse into its tree, visit every node, free it.
size_t libxml2Walk(const xmlNode* node) {
  size_t seen = 0;
  for (; node; node = node->next) {
    ++seen;
    if (node->type == XML_ELEMENT_NODE) {
      for (const xmlAttr* a = node->properties; a; a = a->next) seen += a->children != nullptr;
      seen += libxml2Walk(node->children);
    } else if (node->content) {
      seen += node->content[0] != 0;
    }
  }
  return seen;
}

void runParser(benchmark::State& state, const platform::Data& reply) {
  for (auto _ : state) {
    auto dict = ombrix::RUVParser::sharedParserInstance().parseXMLData(&reply);
    benchmark::DoNotOptimize(dict);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.size()));
}

void runLibxml2(benchmark::State& state, const platform::Data& reply) {
  for (auto _ : state) {
    xmlDoc* doc = xmlReadMemory(reinterpret_cast<const char*>(reply.data()), int(reply.size()),
                                nullptr, nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(libxml2Walk(xmlDocGetRootElement(doc)));
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.size()));
}

void BM_RUVParserStoreReply(benchmark::State& state) {
  runParser(state, storeReply(0, 100));
}
BENCHMARK(BM_RUVParserStoreReply);

void BM_Libxml2StoreReply(benchmark::State& state) {
  runLibxml2(state, storeReply(0, 100));
}
BENCHMARK(BM_Libxml2StoreReply);

void BM_RUVParserBytes(benchmark::State& state) {
  runParser(state, storeReply(size_t(state.range(0))));
}
BENCHMARK(BM_RUVParserBytes)
    ->RangeMultiplier(4)
    ->Range(256 << 10, 4 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_Libxml2Bytes(benchmark::State& state) {
  runLibxml2(state, storeReply(size_t(state.range(0))));
}
BENCHMARK(BM_Libxml2Bytes)
    ->RangeMultiplier(4)
    ->Range(256 << 10, 4 << 20)
    ->Unit(benchmark::kMillisecond);

// 1 MB of text with 100 000 references of every kind.
void BM_UnEscapeHTML1MB(benchmark::State& state) {
  const char16_t* references[] = {u"&amp;", u"&lt;", u"&eacute;", u"&#233;", u"&#x41;"};
  platform::String text;
  for (int i = 0; text.size() < (1 << 20); ++i) {
    text += u"plain words ";
    if (i < 100'000) text += references[i % 5];
  }
  const platform::Value value(text);
  for (auto _ : state) benchmark::DoNotOptimize(ombrix::RUVUtil::unEscapeHTMLStr(value));
}
BENCHMARK(BM_UnEscapeHTML1MB)->Unit(benchmark::kMillisecond);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
