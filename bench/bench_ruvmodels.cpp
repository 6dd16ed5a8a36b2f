// A 100-item page of the offer SDK's virtual-goods store from bytes to a cached
// RUVVGStoreArray, beside the bare parse of the same bytes: what the reply models add.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include "bench/BenchCommandLine.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Utility/UtilXML/RUVParser.h"
#include "platform/foundation/DeviceIdentity.h"

namespace {

std::string benchStoreItem(int i) {
  const std::string n = std::to_string(i);
  return "<VGStoreItemReturnClass><VGStoreItemID>item-" + n + "</VGStoreItemID><Name>Item " + n +
         "</Name><Description>A fine thing, number " + n +
         ", for the store.</Description><AppleProductID>com.example.item" + n +
         "</AppleProductID><Price>" + std::to_string(i * 10) +
         "</Price><NumbersOwned>1</NumbersOwned><VGStoreItemTypeName>hat</VGStoreItemTypeName>"
         "<DatafileURL>http://127.0.0.1/data/" +
         n +
         ".zip</DatafileURL><ThumbImageURL>"
         "http://127.0.0.1/thumb/" +
         n + ".png</ThumbImageURL><FullImageURL>http://127.0.0.1/full/" + n +
         ".png</FullImageURL><AttributeValues><VGStoreItemAttributeValueReturnClass>"
         "<AttributeType>color</AttributeType><AttributeValue>red</AttributeValue>"
         "</VGStoreItemAttributeValueReturnClass><VGStoreItemAttributeValueReturnClass>"
         "<AttributeType>size</AttributeType><AttributeValue>L</AttributeValue>"
         "</VGStoreItemAttributeValueReturnClass></AttributeValues></VGStoreItemReturnClass>\n";
}

platform::Data benchStorePage() {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<GetAllVGStoreItemsReturn>"
      "<UserAccountObject><TokenPoints>120</TokenPoints><PointsID>p</PointsID>"
      "<CurrencyName>Gems</CurrencyName></UserAccountObject><AllVGStoreItemsArray>\n";
  for (int i = 0; i < 100; ++i) xml += benchStoreItem(i);
  xml += "</AllVGStoreItemsArray></GetAllVGStoreItemsReturn>\n";
  return platform::Data(xml.begin(), xml.end());
}

// The models keep the account in the user defaults: a scratch sandbox.
struct BenchSandbox {
  BenchSandbox() {
    path = std::filesystem::temp_directory_path() /
           ("ombrix-bench-ruvmodels-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    ::setenv("OMBRIX_HOME", path.c_str(), 1);
    platform::DeviceIdentity device;
    device.uniqueIdentifier = u"bench";
    platform::DeviceIdentity::setCurrent(device);
  }
  ~BenchSandbox() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

void BM_StorePageParse(benchmark::State& state) {
  const platform::Data page = benchStorePage();
  // The last page stays until the next replaces it, as in the cache: otherwise the allocator
  // hands the whole heap back after each page and faults it in again, which costs this loop
  // more than the models cost the other.
  platform::Dictionary kept;
  for (auto _ : state) {
    kept = ombrix::RUVParser::sharedParserInstance().parseXMLData(&page);
    benchmark::DoNotOptimize(kept);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_StorePageParse);

void BM_StorePageCached(benchmark::State& state) {
  static BenchSandbox sandbox;
  const platform::Data page = benchStorePage();
  ombrix::RUVModelController models;
  for (auto _ : state) {
    const platform::Dictionary top = ombrix::RUVParser::sharedParserInstance().parseXMLData(&page);
    models.cacheAllVGStoreArray(&top.entries().at(0).second.dictionary());
    benchmark::DoNotOptimize(models.getAllVGStoreItemsArray());
  }
  if (models.getAllVGStoreItemsArray()->RUVAllVGStoreItemClassObject.size() != 100)
    state.SkipWithError("the page lost items");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_StorePageCached);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
