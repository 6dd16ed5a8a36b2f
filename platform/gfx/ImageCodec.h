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
// A PNG without interlacing of width x height pixels (as its header says) read a row at a
// time, each row added into the box of the smaller picture's pixel it falls in (the mean,
// weighed by alpha): toWidth * toHeight * 4 bytes, not premultiplied. nullopt when the file is
// broken, is not that picture, or is interlaced.
std::optional<std::vector<uint8_t>> decodePngScaled(const uint8_t* bytes, size_t size, int width,
                                                    int height, int toWidth, int toHeight);
// Baseline JPEG of RGB rows (width * 3 bytes each); quality 1..100.
std::optional<std::vector<uint8_t>> encodeJpeg(int width, int height, const uint8_t* rgb,
                                               int quality);

}  // namespace platform::codec
