#include "platform/ui/ImagePicker.h"

#include <atomic>

namespace platform {

namespace {
// One flag per source type, all off.
std::atomic<uint32_t> availableSources{0};

uint32_t bitOf(ImagePickerSourceType type) {
  const int32_t n = static_cast<int32_t>(type);
  return (n >= 0 && n < 32) ? (1u << n) : 0;
}
}  // namespace

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
  const uint32_t bit = bitOf(type);
  return bit != 0 && (availableSources.load() & bit) != 0;
}

void ImagePickerController::setSourceTypeAvailableForTesting(ImagePickerSourceType type,
                                                             bool available) {
  const uint32_t bit = bitOf(type);
  if (available) {
    availableSources.fetch_or(bit);
  } else {
    availableSources.fetch_and(~bit);
  }
}

void ImagePickerController::resetForTesting() {
  availableSources.store(0);
}

}  // namespace platform
