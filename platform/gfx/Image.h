#pragma once
// Immutable raster images: 32-bit premultiplied ARGB pixels held in a cairo image surface,
// with a scale (pixels per point) and, for stretchable images, left and top cap sizes.
// Images are shared through std::shared_ptr<Image>; nothing changes one after creation.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/gfx/CairoHandles.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/ImageHeader.h"

namespace platform {

// One pixel, not premultiplied.
struct RGBA {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const RGBA&) const = default;
};

class Image {
 public:
  // A transparent image of that many pixels; nullptr for an empty or too large size.
  static std::shared_ptr<Image> create(int pixelWidth, int pixelHeight, float scale = 1);
  // From non-premultiplied RGBA bytes, rows of `stride` bytes (0: width * 4).
  static std::shared_ptr<Image> fromRGBA(int pixelWidth, int pixelHeight, const uint8_t* rgba,
                                         size_t stride = 0, float scale = 1);
  // Decodes PNG, JPEG or GIF (its first frame) by content; nullptr for anything else,
  // corrupt or truncated data, or a picture beyond the limits above.
  static std::shared_ptr<Image> decode(const uint8_t* bytes, size_t size, float scale = 1);
  static std::shared_ptr<Image> decode(const Data& data, float scale = 1) {
    return decode(data.data(), data.size(), scale);
  }
  // The picture made at width x height (each side clamped to 1..its own), never at its own
  // size when that is larger: a PNG without interlacing is read a row at a time into the
  // smaller picture (what decoding holds is in ImageHeader::bytesToDecode); any other is
  // decoded whole and drawn down. nullptr for what decode refuses and for a file that is not
  // the picture its header says.
  static std::shared_ptr<Image> decodeScaled(const uint8_t* bytes, size_t size, int width,
                                             int height);
  static std::shared_ptr<Image> decodeScaled(const Data& data, int width, int height) {
    return decodeScaled(data.data(), data.size(), width, height);
  }
  static std::shared_ptr<Image> fromFile(const std::filesystem::path& path, float scale = 1);
  // Takes over an ARGB32 image surface (for this library's own use); nullptr for a surface
  // in an error state or of another kind.
  static std::shared_ptr<Image> adoptSurface(CairoSurfacePtr surface, float scale = 1);

  ~Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // In points: pixels / scale.
  Size size() const;
  float scale() const { return scale_; }
  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }

  // Pixel (x, y) from the top left, not premultiplied; transparent outside the image.
  RGBA pixelAt(int x, int y) const;

  // Stretchable images: the left and top caps (points) stay as they are, the one-pixel
  // column after the left cap and row after the top cap stretch; a cap of 0 scales that
  // axis as a whole. Caps of 0 on both axes mean a plain image.
  std::shared_ptr<Image> stretchableImage(int leftCapWidth, int topCapHeight) const;
  int leftCapWidth() const { return leftCap_; }
  int topCapHeight() const { return topCap_; }
  bool isStretchable() const { return leftCap_ > 0 || topCap_ > 0; }

  // The same pixels at another scale.
  std::shared_ptr<Image> withScale(float scale) const;

  std::optional<Data> pngData() const;
  // quality 0..1, as the device's JPEG representation takes it.
  std::optional<Data> jpegData(float quality) const;
  bool writePNG(const std::filesystem::path& path) const;

  // The cairo surface (borrowed; never draw into it).
  cairo_surface_t* surface() const { return surface_.get(); }

 private:
  Image(CairoSurfacePtr surface, float scale);
  CairoSurfacePtr surface_;
  int width_ = 0, height_ = 0;
  float scale_ = 1;
  int leftCap_ = 0, topCap_ = 0;
};

using ImagePtr = std::shared_ptr<Image>;

// For a person to look at: writes the image as a PNG file. False when it cannot.
bool writePNG(const Image& image, const std::filesystem::path& path);

}  // namespace platform
