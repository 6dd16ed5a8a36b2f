#pragma once
// A folder of PNG files under the documents folder ("ardent/image_cache"): the browser's and
// the actions' icons, kept across runs. A file counts while its modification time lies at most
// kFreshSeconds in the past. Names come from ad answers, so only plain names are taken: no
// "/", no "..", no zero character, at most 64 characters; any other name stores nothing and is
// never in the cache. Every byte of the folder is Ardent's disk (the "ardent" allowance's,
// 256 MiB): an icon past it is not kept.
// Threads: the main thread.
#include <filesystem>
#include <memory>

#include "platform/foundation/String.h"
#include "platform/gfx/Image.h"

namespace ombrix {

class ArdentImageCache {
 public:
  static constexpr double kFreshSeconds = 3141592;

  static ArdentImageCache& sharedCache();

  // Writes the image's PNG form under the name (atomically), replacing any file of that name.
  bool storeImage(const platform::Image& image, platform::StringView name);
  bool imageIsInCache(platform::StringView name) const;
  // The image read from the file; null when it is missing or does not decode.
  platform::ImagePtr fetchImageNamed(platform::StringView name) const;

  static std::filesystem::path cacheDirectory();
  static bool isPlainName(platform::StringView name);
};

}  // namespace ombrix
