// Rewrites arbitrary page and stylesheet text. Nothing may crash; text that holds no
// reference comes back unchanged; every queued request is a well-formed URL.
#include <cstdlib>
#include <filesystem>

#include "platform/foundation/FileSystem.h"
#include "tests/support/SilentClient.h"
#include "web/OmbrixWebCache.h"

namespace {

ombrix::OmbrixWebCache& cache() {
  static testsupport::SilentClient client;
  // Built on the first call and kept for the whole run, so whatever one input leaves in the cache
  // is there for the next.
  static std::shared_ptr<ombrix::OmbrixWebCache> instance = [] {
    const auto root = std::filesystem::temp_directory_path() / "ombrix-fuzz-webrewrite";
    std::filesystem::create_directories(root / "resources");
    ombrix::OmbrixWebCache::Options options;
    options.storageFolder = platform::stringFromPath(root);
    options.resourceDirectory = platform::stringFromPath(root / "resources");
    auto made = std::make_shared<ombrix::OmbrixWebCache>(client, options);
    made->initCache();
    // Stored beside the base page, so a relative reference to cached.png resolves to an address
    // already saved, while other names do not.
    made->saveCacheWebFile(u"http://127.0.0.1:1/a/cached.png", platform::dataFromBytes("x"));
    return made;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte is the mode; without this return, size - 1 would wrap round.
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const platform::String text =
      platform::fromUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  const platform::URL base = *platform::URL::parse(u"http://127.0.0.1:1/a/page.html");
  ombrix::OmbrixWebCache& c = cache();
  // Bits 0 and 1 choose independently: mode 3 rewrites as CSS with useAbsolute, mode 2 as HTML
  // with it.
  const bool css = mode & 1;
  const bool useAbsolute = mode & 2;
  const platform::String out =
      css ? c.newLocalReferenceCSSContent(text, base, useAbsolute, nullptr)
          : c.newLocalReferenceHtmlContent(text, base, useAbsolute, nullptr);
  const bool hasReference =
      text.find(css ? u"url(\"" : u"\"ombrix_cache") != platform::String::npos;
  // Checked one way only: text holding the marker may also come back unchanged.
  if (!hasReference && out != text) std::abort();
  for (const auto& request : c.queuedRequests()) {
    if (!request->url().isAbsolute()) std::abort();
    // Empties the queue so requests don't pile up across inputs.
    c.removeURLRequest(request);
  }
  return 0;
}
