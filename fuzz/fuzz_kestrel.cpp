// Feeds arbitrary bytes to the Kestrel SDK's XML answer readers (a batch of ads, one ad) with
// creative fetches switched off, then writes the string form of whatever document parses.
// Nothing may crash or leak; only a server status error comes out through the error pointer.
// The error lines an input logged are cleared after it, as a host does once it has read them.
#include <cstdlib>
#include <filesystem>

#include "KestrelWirelessLib/KWAd.h"
#include "KestrelWirelessLib/KWCacheManager.h"
#include "KestrelWirelessLib/MXMLNode.h"
#include "fuzz/FuzzHome.h"
#include "fuzz/FuzzSetup.h"
#include "fuzz/FuzzSqlite.h"

namespace {

void kestrelFuzzSetUp() {
  static const bool done = [] {
    // Error lines are kept in the ad cache's store: give it a sandbox of its own, in memory.
    std::filesystem::create_directories(fuzzhome::make("kestrel") / "Documents");
    fuzzsqlite::setUp();        // each refused answer writes an error line
    fuzzsetup::quietConsole();  // error lines are expected
    ombrix::KWAd::setImageLoader([](const ombrix::KWAd&, const platform::Dictionary&) {
      return std::shared_ptr<platform::Image>();
    });
    return true;
  }();
  (void)done;
}

void checkError(const platform::Error& error) {
  if (error.code() != 0 && error.domain() != ombrix::KWErrorDomain) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrelFuzzSetUp();
  const platform::Data bytes(data, data + size);

  platform::Error batchError;
  const std::optional<ombrix::KWAd::List> ads = ombrix::KWAd::adsForXMLData(bytes, &batchError);
  checkError(batchError);
  if (ads && batchError.code() != 0) std::abort();
  if (ads)
    for (const ombrix::KWAd::Ptr& ad : *ads)
      if (!ad || ad->dbid.size() != 36) std::abort();

  platform::Error singleError;
  const ombrix::KWAd::Ptr ad = ombrix::KWAd::adForXMLData(bytes, &singleError);
  checkError(singleError);
  if (ad && singleError.code() != 0) std::abort();

  const std::shared_ptr<ombrix::MXMLDocument_> document =
      ombrix::MXMLDocument_::initWithData(bytes, 0, nullptr);
  if (document) {
    (void)document->XMLString();
    if (const std::shared_ptr<ombrix::MXMLElement_> root = document->rootElement()) {
      size_t walked = 0;
      for (const std::shared_ptr<ombrix::MXMLNode_>& child : root->children()) {
        if (++walked > 200) break;
        (void)child->XMLString();
        (void)child->stringValue();
      }
    }
  }
  // The store's error log would grow with every input, and its pages with it.
  ombrix::KWCacheManager::sharedKWCacheManager().clearErrorLog();
  return 0;
}
