#pragma once
// Decoders and encoders behind Image (internal to this library).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::codec {

struct Decoded {
  int width = 0, height = 0;
  // width * height * 4, not premultiplied: the decoder's own buffer, released as it says (a
  // copy of a large picture cost as much as decoding it).
  std::unique_ptr<uint8_t, void (*)(void*)> rgba{nullptr, nullptr};
};

// JPEG through libjpeg-turbo; nullopt on anything wrong or too large.
std::optional<Decoded> decodeJpeg(const uint8_t* bytes, size_t size, int maxDimension,
                                  int64_t maxPixels);
// GIF (first frame) through stb_image; nullopt on anything wrong or too large.
std::optional<Decoded> decodeGif(const uint8_t* bytes, size_t size, int maxDimension,
                                 int64_t maxPixels);
// Baseline JPEG of RGB rows (width * 3 bytes each); quality 1..100.
std::optional<std::vector<uint8_t>> encodeJpeg(int width, int height, const uint8_t* rgb,
                                               int quality);

}  // namespace platform::codec
