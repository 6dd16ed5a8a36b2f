#pragma once
// The image picker's sources and whether this device has them. There is no camera here and no
// photo library; tests switch either on to take the other road.
#include <cstdint>

namespace platform {

enum class ImagePickerSourceType : int32_t { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

class ImagePickerController {
 public:
  static bool isSourceTypeAvailable(ImagePickerSourceType type);
  static void setSourceTypeAvailableForTesting(ImagePickerSourceType type, bool available);
  static void resetForTesting();
};

}  // namespace platform
