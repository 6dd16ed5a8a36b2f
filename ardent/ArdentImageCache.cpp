/*
 * Stores icons as PNG files in one folder and tells whether a stored one is still fresh. Storing,
 * the age test and reading pass the name through the same check before joining it to the folder's
 * path, so a refused name touches no file. Storing stamps the file from the clock that the age
 * test later reads. Callers test freshness separately, because reading ignores age.
 */
#include "ardent/ArdentImageCache.h"

#include "ardent/ArdentLinkSource.h"
#include "platform/foundation/ChargedFolder.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

namespace {

// The icons come from ad answers: every byte of the folder is Ardent's disk.
platform::ChargedFolder& ardentIconFolder() {
  // Allocated once and not destroyed, so it stays usable while other statics are torn down at
  // exit.
  static auto* folder =
      new platform::ChargedFolder(ardentSource().allowance(), &ArdentImageCache::cacheDirectory);
  return *folder;
}

}  // namespace

ArdentImageCache& ArdentImageCache::sharedCache() {
  static ArdentImageCache cache;  // no state: the folder is worked out from the sandbox
  return cache;
}

std::filesystem::path ArdentImageCache::cacheDirectory() {
  return platform::documentsDirectory() / "ardent" / "image_cache";
}

// The limit counts UTF-16 units: 64 pass, 65 do not. "a.b" passes, "a..b" does not.
bool ArdentImageCache::isPlainName(platform::StringView name) {
  return !name.empty() && name.size() <= 64 && name.find(u'/') == platform::StringView::npos &&
         name.find(u"..") == platform::StringView::npos &&
         name.find(u'\0') == platform::StringView::npos;
}

bool ArdentImageCache::storeImage(const platform::Image& image, platform::StringView name) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!isPlainName(name)) return false;
  std::optional<platform::Data> png = image.pngData();
  if (!png) return false;
  const std::filesystem::path file = cacheDirectory() / platform::toUtf8(name);
  if (!ardentIconFolder().writeFile(file, *png)) return false;
  // The age is measured on the SDK's clock.
  platform::setFileModificationTime(file, platform::Clock::shared().now());
  return true;
}

bool ArdentImageCache::imageIsInCache(platform::StringView name) const {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!isPlainName(name)) return false;
  const std::optional<double> modified =
      platform::fileModificationTime(cacheDirectory() / platform::toUtf8(name));
  // Exactly kFreshSeconds old still counts, and so does a time ahead of the clock, whose age is
  // negative.
  return modified && platform::Clock::shared().now() - *modified <= kFreshSeconds;
}

platform::ImagePtr ArdentImageCache::fetchImageNamed(platform::StringView name) const {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!isPlainName(name)) return nullptr;
  return platform::Image::fromFile(cacheDirectory() / platform::toUtf8(name));
}

}  // namespace ombrix
