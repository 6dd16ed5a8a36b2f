// A bought item's data file as it arrived: arbitrary bytes saved as "dataFile.zip" in a fresh
// item folder, taken as a gateway page (odd first byte) or as the archive, then unpacked.
// Nothing may crash; afterwards the documents folder holds only the item folder, which holds
// at most the unpacked data directory.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/VirtualGood/VGFileDownloading/RUVVGItemDownloder.h"
#include "fuzz/FuzzHome.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path home = [] {
    const fs::path path = fuzzhome::make("item");
    platform::RunLoop::setMainThisThread();
    ombrix::RUVLog::setLogThreshold(0);  // every refused archive logs an error
    return path;
  }();
  std::error_code ec;
  fs::remove_all(home, ec);
  ombrix::RUVAllVGStoreItemClass item;
  item.VGStoreItemID = u"item";
  // Nothing listens there: a gateway re-post fails at once and leaves the page in place.
  item.DatafileURL = u"http://127.0.0.1:1/d";
  {
    auto downloader = ombrix::RUVVGItemDownloder::initWithObject(item);
    if (!downloader) std::abort();
    platform::writeFileAtomically(platform::pathFromString(downloader->itemDir()) / "dataFile.zip",
                                  platform::Data(data, data + size));
    downloader->setMimeType(size > 0 && (data[0] & 1) ? "text/html" : "application/zip");
    (void)downloader->dataFileDownloaded();
  }
  const fs::path documents = platform::documentsDirectory();
  for (const auto& entry : fs::directory_iterator(documents))
    if (entry.path().filename() != "item") std::abort();
  for (const auto& entry : fs::directory_iterator(documents / "item"))
    if (entry.path().filename() != "DataFileDirectory") std::abort();
  fs::remove_all(home, ec);
  // What the downloader posted for the next turn runs now, so nothing outlives the input.
  while (platform::RunLoop::main().runFor(0)) {
  }
  return 0;
}
