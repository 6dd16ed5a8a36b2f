#pragma once
// Colours as the device's drawing knew them: a grey colour (white level + alpha, two
// components), an RGB colour (four components) or a pattern colour that tiles an image.
// Components are floats in 0..1. A Color is a small value; "no colour" is std::optional<Color>.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/String.h"

namespace platform {

class Image;

class Color {
 public:
  enum class Kind { Grey, RGB, Pattern };

  // The clear colour (grey 0, alpha 0).
  Color() = default;

  static Color rgb(float red, float green, float blue, float alpha = 1);
  // A colour of the grey colour space.
  static Color grey(float white, float alpha = 1);
  // 0xRRGGBB; alpha separately.
  static Color fromRGB24(uint32_t rgb, float alpha = 1);
  // Tiles the image (at its scale) from the origin of the space it is drawn in.
  static Color pattern(std::shared_ptr<const Image> image);

  // The device's named colours: clear is grey 0 alpha 0, black grey 0, white grey 1,
  // grey (grayColor) grey 0.5, lightGrey 2/3, darkGrey 1/3; the rest are RGB.
  static Color clear() { return grey(0, 0); }
  static Color black() { return grey(0); }
  static Color white() { return grey(1); }
  static Color greyColor() { return grey(0.5f); }
  static Color lightGrey() { return grey(2.0f / 3); }
  static Color darkGrey() { return grey(1.0f / 3); }
  static Color red() { return rgb(1, 0, 0); }
  static Color green() { return rgb(0, 1, 0); }
  static Color blue() { return rgb(0, 0, 1); }
  static Color yellow() { return rgb(1, 1, 0); }
  static Color orange() { return rgb(1, 0.5f, 0); }

  Kind kind() const { return kind_; }
  bool isGrey() const { return kind_ == Kind::Grey; }
  bool isPattern() const { return kind_ == Kind::Pattern; }
  // Components including alpha, as the device counts them: grey 2, RGB 4, pattern 1.
  int numberOfComponents() const;

  // Read as RGB: a grey colour answers its white level for each; a pattern answers 0.
  float redComponent() const;
  float greenComponent() const;
  float blueComponent() const;
  float alpha() const { return a_; }
  // The white level of a grey colour; RGB and pattern colours give 0 (the device answers it
  // only for grey colours).
  float whiteComponent() const;
  const std::shared_ptr<const Image>& patternImage() const { return pattern_; }

  Color withAlpha(float alpha) const;

  // Same kind and components (pattern colours: the same image object).
  bool operator==(const Color& other) const;
  bool operator!=(const Color& other) const { return !(*this == other); }

  // "UIDeviceRGBColorSpace 1 0 0 1" / "UIDeviceWhiteColorSpace 0.5 1" / "UIPatternColor".
  String description() const;

 private:
  Kind kind_ = Kind::Grey;
  float c0_ = 0, c1_ = 0, c2_ = 0, a_ = 0;
  std::shared_ptr<const Image> pattern_;
};

}  // namespace platform
