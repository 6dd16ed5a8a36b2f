/*
 * Small value types for layout and drawing; their methods change nothing in place and return new
 * values. The edge getters of a rectangle read it through standardized(), and containment,
 * intersection and union build on those getters, so there a negative size acts like the same area
 * written with a positive one. An infinite origin marks the null rectangle, which the set
 * operations test for before doing arithmetic. Transforms treat points as row vectors, so
 * concatenation reads left to right, and they map a rectangle through its four corners.
 */
#pragma once
// Geometry in float, as the device computed it: points, sizes, rectangles (origin at the
// top left, y growing downwards, as views see them) and affine transforms.
#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  float width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct EdgeInsets {
  float top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(float x, float y, float w, float h) : origin{x, y}, size{w, h} {}
  constexpr Rect(Point o, Size s) : origin(o), size(s) {}
  // Compares the stored fields, so (10, 0, -4, 2) and (6, 0, 4, 2) differ although they cover the
  // same area.
  bool operator==(const Rect&) const = default;

  // The null rectangle: what an empty intersection gives.
  static Rect null() {
    const float inf = std::numeric_limits<float>::infinity();
    return Rect(inf, inf, 0, 0);
  }
  // One infinite origin coordinate is enough; the size is not looked at.
  bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
  bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

  // A rectangle with a negative width or height is read through its standardised form.
  Rect standardized() const {
    Rect r = *this;
    // The origin moves before the sign flips: x 10 with width -4 becomes x 6 with width 4.
    if (r.size.width < 0) r.origin.x += r.size.width, r.size.width = -r.size.width;
    if (r.size.height < 0) r.origin.y += r.size.height, r.size.height = -r.size.height;
    return r;
  }
  float minX() const { return standardized().origin.x; }
  float minY() const { return standardized().origin.y; }
  float maxX() const {
    const Rect r = standardized();
    return r.origin.x + r.size.width;
  }
  float maxY() const {
    const Rect r = standardized();
    return r.origin.y + r.size.height;
  }
  float midX() const { return (minX() + maxX()) / 2; }
  float midY() const { return (minY() + maxY()) / 2; }
  float width() const { return std::fabs(size.width); }
  float height() const { return std::fabs(size.height); }
  Point center() const { return {midX(), midY()}; }

  // Keeps the sign of the size. A null rectangle stays null, since infinity plus a finite offset
  // is still infinity.
  Rect offsetBy(float dx, float dy) const {
    return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
  }
  Rect insetBy(float dx, float dy) const {
    Rect r = standardized();
    r.origin.x += dx, r.origin.y += dy, r.size.width -= 2 * dx, r.size.height -= 2 * dy;
    // Width 10 with dx 6 would leave -2 and gives null; dx 5 leaves width 0, which is empty but
    // not null. Negative insets grow the rectangle.
    return (r.size.width < 0 || r.size.height < 0) ? null() : r;
  }
  Rect insetBy(const EdgeInsets& e) const {
    // Works on the stored fields without standardising, and insets larger than the size leave a
    // negative size here, not the null rectangle.
    return Rect(origin.x + e.left, origin.y + e.top, size.width - e.left - e.right,
                size.height - e.top - e.bottom);
  }
  // Smallest rectangle of whole numbers that contains this one.
  Rect integral() const {
    // Infinity minus infinity below would give NaN.
    if (isNull()) return *this;
    const Rect r = standardized();
    const float x = std::floor(r.minX()), y = std::floor(r.minY());
    // The far edge is rounded, not the width: x 1.2 with width 2.5 ends at 3.7, so the result runs
    // from 1 to 4 with width 3.
    return Rect(x, y, std::ceil(r.maxX()) - x, std::ceil(r.maxY()) - y);
  }
  bool contains(Point p) const {
    // The right and bottom edges are outside, so a point on the border of two adjoining rectangles
    // belongs to just one of them.
    return !isNull() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }
  bool contains(const Rect& other) const {
    // Edges count as inside here, so a non-null rectangle contains itself.
    return !isNull() && !other.isNull() && other.minX() >= minX() && other.maxX() <= maxX() &&
           other.minY() >= minY() && other.maxY() <= maxY();
  }
  Rect intersection(const Rect& other) const {
    if (isNull() || other.isNull()) return null();
    const float x0 = std::max(minX(), other.minX()), y0 = std::max(minY(), other.minY());
    const float x1 = std::min(maxX(), other.maxX()), y1 = std::min(maxY(), other.maxY());
    // Touching is not a miss: spans 0 to 10 and 10 to 20 give x 10 with width 0. intersects()
    // therefore checks the size as well.
    if (x1 < x0 || y1 < y0) return null();
    return Rect(x0, y0, x1 - x0, y1 - y0);
  }
  bool intersects(const Rect& other) const {
    const Rect i = intersection(other);
    return !i.isNull() && i.size.width > 0 && i.size.height > 0;
  }
  Rect unionWith(const Rect& other) const {
    // Only null is neutral; an empty rectangle with a finite origin still stretches the union to
    // reach it.
    if (isNull()) return other;
    if (other.isNull()) return *this;
    const float x0 = std::min(minX(), other.minX()), y0 = std::min(minY(), other.minY());
    return Rect(x0, y0, std::max(maxX(), other.maxX()) - x0, std::max(maxY(), other.maxY()) - y0);
  }
};

// [ a  b  0 ]
// [ c  d  0 ]   a point (x, y) maps to (a x + c y + tx, b x + d y + ty)
// [ tx ty 1 ]
struct AffineTransform {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const AffineTransform&) const = default;

  static AffineTransform identity() { return {}; }
  static AffineTransform translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  // With y growing downwards a positive angle turns clockwise on screen: a quarter turn takes (1,
  // 0) to (0, 1), apart from rounding.
  static AffineTransform rotation(float radians) {
    const float s = std::sin(radians), k = std::cos(radians);
    return {k, s, -s, k, 0, 0};
  }
  bool isIdentity() const { return *this == AffineTransform(); }

  // this, then next.
  AffineTransform concat(const AffineTransform& n) const {
    return {a * n.a + b * n.c, a * n.b + b * n.d,          c * n.a + d * n.c,
            c * n.b + d * n.d, tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
  }
  // The new step comes before this transform: scale(2, 2).translatedBy(5, 0) takes the origin to
  // (10, 0), whereas concat with the same translation takes it to (5, 0). scaledBy and rotatedBy
  // follow the same order.
  AffineTransform translatedBy(float x, float y) const { return translation(x, y).concat(*this); }
  AffineTransform scaledBy(float sx, float sy) const { return scale(sx, sy).concat(*this); }
  AffineTransform rotatedBy(float radians) const { return rotation(radians).concat(*this); }
  // The inverse, or the transform unchanged when it cannot be inverted.
  AffineTransform inverted() const {
    const float det = a * d - b * c;
    if (det == 0) return *this;
    // For scale 2 with tx 10, det is 4 and the inverse has a = 0.5 and tx = -20 / 4 = -5, so 12
    // goes back to 1.
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
  }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // A size has no position, so the translation is left out; the result can be negative, as after a
  // half turn.
  Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
  // The bounding box of the transformed rectangle.
  Rect apply(const Rect& r) const {
    // Infinity times a zero coefficient would turn the corners into NaN.
    if (r.isNull()) return r;
    // Rotation can make any corner the extreme one, so all four are mapped: a quarter turn takes
    // (0, 0, 4, 2) to (-2, 0, 2, 4), apart from rounding.
    const Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                        apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p)
      x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y),
      y1 = std::max(y1, q.y);
    return Rect(x0, y0, x1 - x0, y1 - y0);
  }
};

}  // namespace platform
