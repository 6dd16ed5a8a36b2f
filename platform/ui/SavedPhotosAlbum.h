#pragma once
// The device's saved-photos album, as numbered PNG files ("IMG_0001.png", ...) in
// "<home>/Media/SavedPhotos/". Tests read the folder to see what was saved.
// Threads: main thread.
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/gfx/Image.h"

namespace platform {

class SavedPhotosAlbum {
 public:
  static std::filesystem::path directory();
  // Writes the image after the highest number in the album; the file written, or absent.
  static std::optional<std::filesystem::path> saveImage(const Image& image);
  // The album's pictures in number order.
  static std::vector<std::filesystem::path> photos();
};

}  // namespace platform
