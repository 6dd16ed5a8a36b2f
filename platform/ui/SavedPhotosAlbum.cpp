/*
 * Stores images as numbered PNG files and finds the next number by scanning the folder, so no
 * counter is kept between calls. savedPhotoNumber decides which files count, for both listing and
 * saving.
 */
#include "platform/ui/SavedPhotosAlbum.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/FileSystem.h"

namespace platform {

namespace {

// The number of "IMG_<n>.png", or 0 for any other name.
long savedPhotoNumber(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // Nine characters is the shortest match: "IMG_", one digit and ".png".
  if (name.size() < 9 || name.rfind("IMG_", 0) != 0 || path.extension() != ".png") return 0;
  const std::string digits = name.substr(4, name.size() - 8);
  // At most nine digits, so the value fits even a 32-bit long.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
      digits.size() > 9) {
    return 0;
  }
  return std::strtol(digits.c_str(), nullptr, 10);
}

}  // namespace

std::filesystem::path SavedPhotosAlbum::directory() {
  return sandboxRoot() / "Media" / "SavedPhotos";
}

std::vector<std::filesystem::path> SavedPhotosAlbum::photos() {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  // A folder that cannot be opened yields no entries, hence an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(directory(), ec)) {
    if (savedPhotoNumber(entry.path()) > 0) out.push_back(entry.path());
  }
  // Sorted by number, since as text IMG_10000 would precede IMG_9999.
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return savedPhotoNumber(a) < savedPhotoNumber(b); });
  return out;
}

std::optional<std::filesystem::path> SavedPhotosAlbum::saveImage(const Image& image) {
  const std::optional<Data> png = image.pngData();
  if (!png || !createDirectories(directory())) return std::nullopt;
  long next = 1;
  // Gaps are not refilled: with 1 and 7 present the next is 8.
  for (const auto& photo : photos()) next = std::max(next, savedPhotoNumber(photo) + 1);
  char name[32];
  std::snprintf(name, sizeof name, "IMG_%04ld.png", next);
  const std::filesystem::path path = directory() / name;
  if (!writeFileAtomically(path, *png)) return std::nullopt;
  return path;
}

}  // namespace platform
