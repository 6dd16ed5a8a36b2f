/*
 * Builds and compares colours of three kinds that share the same fields. The factories clamp each
 * number they are given before storing it, so the readers and comparisons can use the fields as
 * they stand. Which fields mean something depends on the kind, so the readers check it first.
 */
#include "platform/gfx/Color.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Format.h"
#include "platform/gfx/Image.h"

namespace platform {

namespace {
// NaN needs its own test: std::clamp would let it through, and a colour holding it would not equal
// itself.
float clamp01(float v) {
  return std::isnan(v) ? 0 : std::clamp(v, 0.0f, 1.0f);
}
}  // namespace

Color Color::rgb(float red, float green, float blue, float alpha) {
  Color c;
  c.kind_ = Kind::RGB;
  c.c0_ = clamp01(red), c.c1_ = clamp01(green), c.c2_ = clamp01(blue), c.a_ = clamp01(alpha);
  return c;
}

Color Color::grey(float white, float alpha) {
  Color c;
  c.kind_ = Kind::Grey;
  // Filling all three lets a grey colour be read as RGB without conversion.
  c.c0_ = c.c1_ = c.c2_ = clamp01(white);
  c.a_ = clamp01(alpha);
  return c;
}

// Bits above the low 24 are ignored: 0xFF8000 gives 1, 128/255 (about 0.502) and 0.
Color Color::fromRGB24(uint32_t value, float alpha) {
  return rgb(((value >> 16) & 0xff) / 255.0f, ((value >> 8) & 0xff) / 255.0f,
             (value & 0xff) / 255.0f, alpha);
}

Color Color::pattern(std::shared_ptr<const Image> image) {
  Color c;
  c.kind_ = Kind::Pattern;
  c.a_ = 1;
  c.pattern_ = std::move(image);
  return c;
}

int Color::numberOfComponents() const {
  switch (kind_) {
    case Kind::Grey:
      return 2;
    case Kind::RGB:
      return 4;
    case Kind::Pattern:
      return 1;
  }
  return 0;
}

float Color::redComponent() const {
  return kind_ == Kind::Pattern ? 0 : c0_;
}
float Color::greenComponent() const {
  return kind_ == Kind::Pattern ? 0 : c1_;
}
float Color::blueComponent() const {
  return kind_ == Kind::Pattern ? 0 : c2_;
}
float Color::whiteComponent() const {
  return kind_ == Kind::Grey ? c0_ : 0;
}

Color Color::withAlpha(float alpha) const {
  Color c = *this;
  c.a_ = clamp01(alpha);
  return c;
}

bool Color::operator==(const Color& o) const {
  // The kind counts too, so grey(1) differs from rgb(1, 1, 1).
  if (kind_ != o.kind_ || a_ != o.a_) return false;
  if (kind_ == Kind::Pattern) return pattern_ == o.pattern_;
  return c0_ == o.c0_ && c1_ == o.c1_ && c2_ == o.c2_;
}

String Color::description() const {
  switch (kind_) {
    case Kind::Grey:
      return format(u"UIDeviceWhiteColorSpace %g %g", double(c0_), double(a_));
    case Kind::RGB:
      return format(u"UIDeviceRGBColorSpace %g %g %g %g", double(c0_), double(c1_), double(c2_),
                    double(a_));
    case Kind::Pattern:
      return u"UIPatternColor";
  }
  return {};
}

}  // namespace platform
