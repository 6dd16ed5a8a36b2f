#include "platform/gfx/GraphicsContext.h"

#include "platform/gfx/VectorPath.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>
#include <utility>

namespace platform {

// ---------------------------------------------------------------------------------------
// Path operation log

bool PathOp::operator==(const PathOp& o) const {
  if (kind != o.kind) return false;
  for (int i = 0; i < 6; ++i)
    if (std::fabs(a[i] - o.a[i]) > 1e-4f) return false;
  return true;
}

std::string PathOp::describe() const {
  std::ostringstream os;
  auto args = [&](int n) {
    os << '(';
    for (int i = 0; i < n; ++i) os << (i ? ", " : "") << a[i];
    os << ')';
  };
  switch (kind) {
    case Kind::BeginPath:
      os << "beginPath()";
      break;
    case Kind::MoveTo:
      os << "moveTo";
      args(2);
      break;
    case Kind::LineTo:
      os << "lineTo";
      args(2);
      break;
    case Kind::CurveTo:
      os << "curveTo";
      args(6);
      break;
    case Kind::QuadCurveTo:
      os << "quadCurveTo";
      args(4);
      break;
    case Kind::ArcToPoint:
      os << "arcToPoint";
      args(5);
      break;
    case Kind::Arc:
      os << "arc";
      args(6);
      break;
    case Kind::Rect:
      os << "rect";
      args(4);
      break;
    case Kind::Close:
      os << "close()";
      break;
  }
  return os.str();
}

void PrintTo(const PathOp& op, std::ostream* os) {
  *os << op.describe();
}

// ---------------------------------------------------------------------------------------
// State

namespace {

// cairo_save in the constructor, cairo_restore in the destructor.
class CairoStateSaver {
 public:
  explicit CairoStateSaver(cairo_t* cr) : cr_(cr) { cairo_save(cr_); }
  ~CairoStateSaver() { cairo_restore(cr_); }
  CairoStateSaver(const CairoStateSaver&) = delete;
  CairoStateSaver& operator=(const CairoStateSaver&) = delete;

 private:
  cairo_t* cr_;
};

cairo_operator_t toCairo(BlendMode mode) {
  switch (mode) {
    case BlendMode::Normal:
      return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply:
      return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen:
      return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay:
      return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken:
      return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten:
      return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge:
      return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn:
      return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::SoftLight:
      return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::HardLight:
      return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::Difference:
      return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion:
      return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue:
      return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation:
      return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color:
      return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity:
      return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::Clear:
      return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy:
      return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SourceIn:
      return CAIRO_OPERATOR_IN;
    case BlendMode::SourceOut:
      return CAIRO_OPERATOR_OUT;
    case BlendMode::SourceAtop:
      return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationOver:
      return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::DestinationIn:
      return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut:
      return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::DestinationAtop:
      return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::XOR:
      return CAIRO_OPERATOR_XOR;
    case BlendMode::PlusDarker:
      return CAIRO_OPERATOR_DARKEN;  // nearest cairo has
    case BlendMode::PlusLighter:
      return CAIRO_OPERATOR_ADD;
  }
  return CAIRO_OPERATOR_OVER;
}

bool finite(float v) {
  return std::isfinite(v);
}

void setSource(cairo_t* cr, const Color& color) {
  if (color.isPattern()) {
    const auto& image = color.patternImage();
    if (!image) {
      cairo_set_source_rgba(cr, 0, 0, 0, 0);
      return;
    }
    CairoPatternPtr p(cairo_pattern_create_for_surface(image->surface()));
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_REPEAT);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, image->scale(), image->scale());
    cairo_pattern_set_matrix(p.get(), &m);
    cairo_set_source(cr, p.get());
    return;
  }
  cairo_set_source_rgba(cr, color.redComponent(), color.greenComponent(), color.blueComponent(),
                        color.alpha());
}

// Paints one part of an image (source rectangle in pixels) into a destination rectangle in
// user space, edges padded so that stretched slices do not fade at their borders; an alpha
// below 1 brings it down on the way.
void paintSlice(cairo_t* cr, cairo_surface_t* surface, double sx, double sy, double sw, double sh,
                double dx, double dy, double dw, double dh, double alpha = 1) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  CairoSurfacePtr sub(cairo_surface_create_for_rectangle(surface, sx, sy, sw, sh));
  CairoPatternPtr p(cairo_pattern_create_for_surface(sub.get()));
  cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(p.get(), CAIRO_FILTER_GOOD);
  cairo_matrix_t m;  // user space -> slice pixels
  cairo_matrix_init_scale(&m, sw / dw, sh / dh);
  cairo_matrix_translate(&m, -dx, -dy);
  cairo_pattern_set_matrix(p.get(), &m);
  cairo_set_source(cr, p.get());
  cairo_new_path(cr);
  cairo_rectangle(cr, dx, dy, dw, dh);
  if (alpha >= 1) {
    cairo_fill(cr);
    return;
  }
  CairoStateSaver save(cr);
  cairo_clip(cr);
  cairo_paint_with_alpha(cr, alpha);
}

// The three slices of one axis of a stretchable image: source start and length (pixels)
// and destination length (points), for an image of `pixels` at `scale` with cap `cap`
// (points) drawn `dest` points long.
struct Slice {
  double src, srcLen, destLen;
};
int axisSlices(int pixels, float scale, int cap, double dest, Slice out[3]) {
  const double capPx = double(cap) * scale;
  if (cap <= 0 || capPx + 1 > pixels) {
    out[0] = {0, double(pixels), dest};
    return 1;
  }
  const double rightPx = pixels - capPx - 1;
  const double left = capPx / scale, right = rightPx / scale;
  double l = left, r = right, mid = dest - left - right;
  if (mid < 0) {  // too small for both caps: the caps shrink alike
    const double f = (left + right) > 0 ? dest / (left + right) : 0;
    l = left * f, r = right * f, mid = 0;
  }
  out[0] = {0, capPx, l};
  out[1] = {capPx, 1, mid};
  out[2] = {capPx + 1, rightPx, r};
  return 3;
}

void paintImage(cairo_t* cr, const Rect& rect, const Image& image, double alpha = 1) {
  const Rect r = rect.standardized();
  if (r.isNull() || r.size.width <= 0 || r.size.height <= 0) return;
  Slice xs[3], ys[3];
  const int nx =
      axisSlices(image.pixelWidth(), image.scale(), image.leftCapWidth(), r.size.width, xs);
  const int ny =
      axisSlices(image.pixelHeight(), image.scale(), image.topCapHeight(), r.size.height, ys);
  double y = r.origin.y;
  for (int j = 0; j < ny; ++j) {
    double x = r.origin.x;
    for (int i = 0; i < nx; ++i) {
      paintSlice(cr, image.surface(), xs[i].src, ys[j].src, xs[i].srcLen, ys[j].srcLen, x, y,
                 xs[i].destLen, ys[j].destLen, alpha);
      x += xs[i].destLen;
    }
    y += ys[j].destLen;
  }
}

// Keeps the caller's current path across an operation that needs a path of its own.
class PathKeeper {
 public:
  explicit PathKeeper(cairo_t* cr) : cr_(cr), path_(cairo_copy_path(cr)) {}
  ~PathKeeper() {
    cairo_new_path(cr_);
    if (path_->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr_, path_.get());
  }
  PathKeeper(const PathKeeper&) = delete;
  PathKeeper& operator=(const PathKeeper&) = delete;

 private:
  cairo_t* cr_;
  CairoPathPtr path_;
};

// A rectangle of whole device pixels, x0..x1 and y0..y1 exclusive of the ends.
struct PixelBox {
  int x0, y0, x1, y1;
  int width() const { return std::max(0, x1 - x0); }
  int height() const { return std::max(0, y1 - y0); }
  bool isEmpty() const { return width() == 0 || height() == 0; }
  int64_t pixelCount() const { return int64_t(width()) * height(); }
  PixelBox intersected(const PixelBox& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

// Rounded division by a box's width, as a multiply and shift: exact for every sum of up to
// 256 * width (a width below 65536 keeps the error of the reciprocal under one unit).
class BoxDivider {
 public:
  explicit BoxDivider(int span)
      : half_(uint32_t(span / 2)), multiplier_(((uint64_t(1) << 40) + span - 1) / span) {}
  uint8_t operator()(uint32_t sum) const {
    return uint8_t((uint64_t(sum + half_) * multiplier_) >> 40);
  }

 private:
  uint32_t half_;
  uint64_t multiplier_;
};

// One box pass along each row of `src` into `dst`; pixels outside count as 0. Each row is
// copied between zeros first, so that the running sum needs no tests at the ends.
void boxBlurRows(const uint8_t* src, uint8_t* dst, int w, int h, int radius,
                 std::vector<uint8_t>& padded) {
  const BoxDivider divide(2 * radius + 1);
  padded.assign(size_t(w) + 2 * size_t(radius) + 1, 0);
  uint8_t* p = padded.data();
  for (int y = 0; y < h; ++y) {
    std::memcpy(p + radius, src + size_t(y) * w, size_t(w));
    uint8_t* out = dst + size_t(y) * w;
    uint32_t sum = 0;
    for (int k = 0; k < 2 * radius + 1; ++k) sum += p[k];
    for (int x = 0; x < w; ++x) {
      out[x] = divide(sum);
      sum += uint32_t(p[x + 2 * radius + 1]) - p[x];
    }
  }
}

// The same down each column, a row at a time (one running sum per column) so that memory is
// read in order.
void boxBlurColumns(const uint8_t* src, uint8_t* dst, int w, int h, int radius,
                    std::vector<uint32_t>& sums) {
  const BoxDivider divide(2 * radius + 1);
  sums.assign(size_t(w), 0);
  for (int k = 0; k <= radius && k < h; ++k) {
    const uint8_t* row = src + size_t(k) * w;
    for (int x = 0; x < w; ++x) sums[x] += row[x];
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* out = dst + size_t(y) * w;
    for (int x = 0; x < w; ++x) out[x] = divide(sums[x]);
    if (y - radius >= 0) {
      const uint8_t* row = src + size_t(y - radius) * w;
      for (int x = 0; x < w; ++x) sums[x] -= row[x];
    }
    if (y + radius + 1 < h) {
      const uint8_t* row = src + size_t(y + radius + 1) * w;
      for (int x = 0; x < w; ++x) sums[x] += row[x];
    }
  }
}

// Gaussian blur (three box passes per axis) of an alpha plane of w x h bytes in place.
void blurAlpha(std::vector<uint8_t>& a, int w, int h, double sigma) {
  if (sigma < 0.5) return;
  // Three box passes of this radius approximate a Gaussian of that sigma.
  const int radius = std::max(1, int(std::lround(std::sqrt(4 * sigma * sigma / 3.0 + 1) / 2)));
  std::vector<uint8_t> tmp(a.size());
  std::vector<uint8_t> padded;
  std::vector<uint32_t> sums;
  for (int pass = 0; pass < 3; ++pass) {
    boxBlurRows(a.data(), tmp.data(), w, h, radius, padded);
    boxBlurColumns(tmp.data(), a.data(), w, h, radius, sums);
  }
}

// Whether an operator leaves the destination as it is where the source is clear: drawn
// through a temporary, such an operator changes only what the drawing covers.
bool boundedBySource(cairo_operator_t op) {
  switch (op) {
    case CAIRO_OPERATOR_CLEAR:
    case CAIRO_OPERATOR_SOURCE:
    case CAIRO_OPERATOR_IN:
    case CAIRO_OPERATOR_OUT:
    case CAIRO_OPERATOR_DEST_IN:
    case CAIRO_OPERATOR_DEST_ATOP:
      return false;
    default:
      return true;
  }
}

// Either reach, where both are known; nothing means anywhere.
std::optional<Rect> narrowed(std::optional<Rect> a, const std::optional<Rect>& b) {
  if (!a) return b;
  if (!b) return a;
  return a->intersection(*b);
}

// Narrows the clip to a box of device space; the current path stays as it was.
void clipToDeviceRect(cairo_t* cr, const Rect& box) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_identity_matrix(cr);
  // Taken in device space, the path comes back exactly as it was.
  CairoPathPtr path(cairo_copy_path(cr));
  cairo_new_path(cr);
  cairo_rectangle(cr, box.origin.x, box.origin.y, box.size.width, box.size.height);
  cairo_clip(cr);
  if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path.get());
  cairo_set_matrix(cr, &m);
}

thread_local std::vector<GraphicsContext*> tContextStack;
thread_local std::vector<std::unique_ptr<BitmapContext>> tImageContexts;

}  // namespace

struct GraphicsContext::State {
  Color fill = Color::black();
  Color stroke = Color::black();
  float alpha = 1;
  BlendMode blend = BlendMode::Normal;
  bool shadow = false;
  Size shadowOffset;
  float shadowBlur = 0;
  Color shadowColor;
  // The alpha-only clip that clipToMask builds (one byte per device pixel), shared by the
  // saved states that have it.
  std::shared_ptr<cairo_surface_t> mask;
  // Where the mask lets anything through, in device space (nothing: unknown).
  std::optional<Rect> maskReach;
};

struct GraphicsContext::OpenLayer {
  size_t stateCount;  // states_.size() inside the layer: its own state is the last
  float alpha;
};

GraphicsContext::GraphicsContext(cairo_surface_t* surface, float scale)
    : surface_(retained(surface)),
      cr_(cairo_create(surface_.get())),
      scale_((std::isfinite(scale) && scale > 0) ? scale : 1.0f) {
  cairo_scale(cr_.get(), scale_, scale_);
  cairo_set_line_width(cr_.get(), 1);
  cairo_set_miter_limit(cr_.get(), 10);
  states_.emplace_back();
}

GraphicsContext::~GraphicsContext() {
  // Layers left open are dropped: their groups belong to the context.
  while (!layers_.empty()) endTransparencyLayer();
}

Size GraphicsContext::size() const {
  return {cairo_image_surface_get_width(surface_.get()) / scale_,
          cairo_image_surface_get_height(surface_.get()) / scale_};
}

void GraphicsContext::saveGState() {
  states_.push_back(states_.back());
  cairo_save(cr_.get());
}

void GraphicsContext::restoreGState() {
  // The state a transparency layer began with is restored only by ending the layer.
  const size_t floor = layers_.empty() ? 1 : layers_.back().stateCount;
  if (states_.size() <= floor) return;
  states_.pop_back();
  cairo_restore(cr_.get());
}

void GraphicsContext::beginTransparencyLayer(float alpha) {
  saveGState();
  State& s = states_.back();
  s.alpha = 1;
  s.blend = BlendMode::Normal;
  s.shadow = false;
  s.mask.reset();
  s.maskReach.reset();
  cairo_push_group(cr_.get());
  layers_.push_back({states_.size(), std::isnan(alpha) ? 1.0f : std::clamp(alpha, 0.0f, 1.0f)});
}

void GraphicsContext::endTransparencyLayer() {
  if (layers_.empty()) return;
  const OpenLayer layer = layers_.back();
  while (states_.size() > layer.stateCount) {  // states saved inside and left open
    states_.pop_back();
    cairo_restore(cr_.get());
  }
  CairoPatternPtr group(cairo_pop_group(cr_.get()));
  layers_.pop_back();
  states_.pop_back();
  cairo_restore(cr_.get());
  paintWith([&](cairo_t* c) {
    cairo_set_source(c, group.get());
    cairo_paint_with_alpha(c, layer.alpha);
  });
}

int GraphicsContext::gStateDepth() const {
  return int(states_.size()) - 1;
}

void GraphicsContext::setFillColor(const Color& color) {
  states_.back().fill = color;
}
void GraphicsContext::setStrokeColor(const Color& color) {
  states_.back().stroke = color;
}
Color GraphicsContext::fillColor() const {
  return states_.back().fill;
}
Color GraphicsContext::strokeColor() const {
  return states_.back().stroke;
}

void GraphicsContext::setLineWidth(float width) {
  if (finite(width) && width >= 0) cairo_set_line_width(cr_.get(), width);
}
float GraphicsContext::lineWidth() const {
  return float(cairo_get_line_width(cr_.get()));
}

void GraphicsContext::setLineCap(LineCap cap) {
  cairo_set_line_cap(cr_.get(), cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                                : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_BUTT);
}

void GraphicsContext::setLineJoin(LineJoin join) {
  cairo_set_line_join(cr_.get(), join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                                 : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                           : CAIRO_LINE_JOIN_MITER);
}

void GraphicsContext::setMiterLimit(float limit) {
  if (finite(limit) && limit > 0) cairo_set_miter_limit(cr_.get(), limit);
}

void GraphicsContext::setLineDash(float phase, const std::vector<float>& lengths) {
  std::vector<double> d;
  for (float l : lengths)
    if (finite(l) && l >= 0) d.push_back(l);
  bool allZero = std::all_of(d.begin(), d.end(), [](double v) { return v == 0; });
  if (d.empty() || allZero || !finite(phase)) {
    cairo_set_dash(cr_.get(), nullptr, 0, 0);
    return;
  }
  cairo_set_dash(cr_.get(), d.data(), int(d.size()), phase);
}

void GraphicsContext::setShouldAntialias(bool antialias) {
  cairo_set_antialias(cr_.get(), antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void GraphicsContext::setAlpha(float alpha) {
  if (!std::isnan(alpha)) states_.back().alpha = std::clamp(alpha, 0.0f, 1.0f);
}
float GraphicsContext::alpha() const {
  return states_.back().alpha;
}

void GraphicsContext::setBlendMode(BlendMode mode) {
  states_.back().blend = mode;
}
BlendMode GraphicsContext::blendMode() const {
  return states_.back().blend;
}

void GraphicsContext::setShadow(Size offset, float blur, std::optional<Color> color) {
  State& s = states_.back();
  s.shadow = true;
  s.shadowOffset = {finite(offset.width) ? offset.width : 0,
                    finite(offset.height) ? offset.height : 0};
  s.shadowBlur = (finite(blur) && blur > 0) ? std::min(blur, 1000.0f) : 0;
  s.shadowColor = color ? *color : Color::grey(0, 1.0f / 3);
}

void GraphicsContext::clearShadow() {
  states_.back().shadow = false;
}

// ---------------------------------------------------------------------------------------
// Transform

void GraphicsContext::translateCTM(float tx, float ty) {
  if (finite(tx) && finite(ty)) cairo_translate(cr_.get(), tx, ty);
}

void GraphicsContext::scaleCTM(float sx, float sy) {
  if (finite(sx) && finite(sy) && sx != 0 && sy != 0) cairo_scale(cr_.get(), sx, sy);
}

void GraphicsContext::rotateCTM(float radians) {
  if (finite(radians)) cairo_rotate(cr_.get(), radians);
}

void GraphicsContext::concatCTM(const AffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  // A singular or non-finite matrix would put cairo into an error state for good.
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(cr_.get(), &m);
}

AffineTransform GraphicsContext::getCTM() const {
  cairo_matrix_t m;
  cairo_get_matrix(cr_.get(), &m);
  return {float(m.xx), float(m.yx), float(m.xy), float(m.yy), float(m.x0), float(m.y0)};
}

// ---------------------------------------------------------------------------------------
// Path

void GraphicsContext::beginPath() {
  record(PathOp::beginPath());
  cairo_new_path(cr_.get());
}

void GraphicsContext::moveToPoint(float x, float y) {
  record(PathOp::moveTo(x, y));
  if (finite(x) && finite(y)) cairo_move_to(cr_.get(), x, y);
}

void GraphicsContext::addLineToPoint(float x, float y) {
  record(PathOp::lineTo(x, y));
  if (finite(x) && finite(y)) cairo_line_to(cr_.get(), x, y);
}

void GraphicsContext::addCurveToPoint(float cp1x, float cp1y, float cp2x, float cp2y, float x,
                                      float y) {
  record({PathOp::Kind::CurveTo, {cp1x, cp1y, cp2x, cp2y, x, y}});
  if (!cairo_has_current_point(cr_.get())) cairo_move_to(cr_.get(), cp1x, cp1y);
  cairo_curve_to(cr_.get(), cp1x, cp1y, cp2x, cp2y, x, y);
}

void GraphicsContext::addQuadCurveToPoint(float cpx, float cpy, float x, float y) {
  record({PathOp::Kind::QuadCurveTo, {cpx, cpy, x, y}});
  double x0, y0;
  if (!cairo_has_current_point(cr_.get())) cairo_move_to(cr_.get(), cpx, cpy);
  cairo_get_current_point(cr_.get(), &x0, &y0);
  cairo_curve_to(cr_.get(), x0 + 2.0 / 3 * (cpx - x0), y0 + 2.0 / 3 * (cpy - y0),
                 x + 2.0 / 3 * (cpx - x), y + 2.0 / 3 * (cpy - y), x, y);
}

void GraphicsContext::addArcToPoint(float x1, float y1, float x2, float y2, float radius) {
  record(PathOp::arcToPoint(x1, y1, x2, y2, radius));
  if (!finite(x1) || !finite(y1) || !finite(x2) || !finite(y2) || !finite(radius)) return;
  if (!cairo_has_current_point(cr_.get())) {
    cairo_move_to(cr_.get(), x1, y1);
    return;
  }
  double x0, y0;
  cairo_get_current_point(cr_.get(), &x0, &y0);
  // Unit vectors from the corner p1 back to p0 and on to p2.
  double ux = x0 - x1, uy = y0 - y1, vx = x2 - x1, vy = y2 - y1;
  const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  const double cross = ux * vy - uy * vx;
  if (radius <= 0 || lu == 0 || lv == 0 || std::fabs(cross) < 1e-9 * lu * lv) {
    cairo_line_to(cr_.get(), x1, y1);
    return;
  }
  ux /= lu, uy /= lu, vx /= lv, vy /= lv;
  const double cosTheta = std::clamp(ux * vx + uy * vy, -1.0, 1.0);
  const double half = std::acos(cosTheta) / 2;  // half the angle at the corner
  const double tangent = radius / std::tan(half);
  const double t1x = x1 + ux * tangent, t1y = y1 + uy * tangent;
  const double t2x = x1 + vx * tangent, t2y = y1 + vy * tangent;
  double bx = ux + vx, by = uy + vy;
  const double lb = std::hypot(bx, by);
  bx /= lb, by /= lb;
  const double centre = radius / std::sin(half);
  const double cx = x1 + bx * centre, cy = y1 + by * centre;
  const double a1 = std::atan2(t1y - cy, t1x - cx), a2 = std::atan2(t2y - cy, t2x - cx);
  cairo_line_to(cr_.get(), t1x, t1y);
  // The path turns one way or the other at the corner; the arc follows it.
  const double turn = (x1 - x0) * (y2 - y1) - (y1 - y0) * (x2 - x1);
  if (turn > 0)
    cairo_arc(cr_.get(), cx, cy, radius, a1, a2);
  else
    cairo_arc_negative(cr_.get(), cx, cy, radius, a1, a2);
}

void GraphicsContext::addArc(float x, float y, float radius, float startAngle, float endAngle,
                             bool clockwise) {
  record(PathOp::arc(x, y, radius, startAngle, endAngle, clockwise));
  if (!finite(x) || !finite(y) || !finite(radius) || !finite(startAngle) || !finite(endAngle) ||
      radius < 0)
    return;
  if (clockwise)
    cairo_arc_negative(cr_.get(), x, y, radius, startAngle, endAngle);
  else
    cairo_arc(cr_.get(), x, y, radius, startAngle, endAngle);
}

void GraphicsContext::addRect(const Rect& rect) {
  record(PathOp::rect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height));
  if (rect.isNull() || !finite(rect.size.width) || !finite(rect.size.height)) return;
  cairo_rectangle(cr_.get(), rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

void GraphicsContext::addEllipseInRect(const Rect& rect) {
  const Rect r = rect.standardized();
  if (r.isNull() || r.size.width <= 0 || r.size.height <= 0 || !finite(r.size.width) ||
      !finite(r.size.height))
    return;
  cairo_matrix_t saved;
  cairo_get_matrix(cr_.get(), &saved);
  cairo_new_sub_path(cr_.get());
  cairo_translate(cr_.get(), r.midX(), r.midY());
  cairo_scale(cr_.get(), r.size.width / 2, r.size.height / 2);
  cairo_arc(cr_.get(), 0, 0, 1, 0, 2 * M_PI);
  cairo_set_matrix(cr_.get(), &saved);
  cairo_close_path(cr_.get());
}

void GraphicsContext::closePath() {
  record(PathOp::close());
  cairo_close_path(cr_.get());
}

bool GraphicsContext::isPathEmpty() const {
  CairoPathPtr p(cairo_copy_path(cr_.get()));
  return p->num_data == 0;
}

std::optional<Point> GraphicsContext::currentPoint() const {
  if (!cairo_has_current_point(cr_.get())) return std::nullopt;
  double x, y;
  cairo_get_current_point(cr_.get(), &x, &y);
  return Point{float(x), float(y)};
}

void GraphicsContext::addPath(const VectorPath& path) {
  for (const PathOp& op : path.ops()) {
    switch (op.kind) {
      case PathOp::Kind::MoveTo:
        moveToPoint(op.a[0], op.a[1]);
        break;
      case PathOp::Kind::LineTo:
        addLineToPoint(op.a[0], op.a[1]);
        break;
      case PathOp::Kind::QuadCurveTo:
        addQuadCurveToPoint(op.a[0], op.a[1], op.a[2], op.a[3]);
        break;
      case PathOp::Kind::Close:
        closePath();
        break;
      default:
        break;
    }
  }
}

Rect GraphicsContext::pathBoundingBox() const {
  if (isPathEmpty()) return Rect::null();
  double x0, y0, x1, y1;
  cairo_path_extents(cr_.get(), &x0, &y0, &x1, &y1);
  return Rect(float(x0), float(y0), float(x1 - x0), float(y1 - y0));
}

// ---------------------------------------------------------------------------------------
// Painting

void GraphicsContext::drawShadow(const std::function<void(cairo_t*)>& op) {
  const State& s = states_.back();
  const int w = cairo_image_surface_get_width(surface_.get()),
            h = cairo_image_surface_get_height(surface_.get());
  if (w <= 0 || h <= 0) return;
  const double sigma = double(s.shadowBlur) * scale_ / 2;
  const int reach = int(std::ceil(3 * sigma)) + 2;
  const double dx = double(s.shadowOffset.width) * scale_;
  const double dy = double(s.shadowOffset.height) * scale_;

  // The shape alone, drawn with the same transform, path and line settings on a clear
  // surface `t` whose device space is the context's.
  auto prepare = [&](cairo_t* t) {
    cairo_matrix_t m;
    cairo_get_matrix(cr_.get(), &m);
    cairo_set_matrix(t, &m);
    CairoPathPtr path(cairo_copy_path(cr_.get()));
    if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(t, path.get());
    cairo_set_line_width(t, cairo_get_line_width(cr_.get()));
    cairo_set_line_cap(t, cairo_get_line_cap(cr_.get()));
    cairo_set_line_join(t, cairo_get_line_join(cr_.get()));
    cairo_set_miter_limit(t, cairo_get_miter_limit(cr_.get()));
    cairo_set_antialias(t, cairo_get_antialias(cr_.get()));
    const int dashes = cairo_get_dash_count(cr_.get());
    if (dashes > 0) {
      std::vector<double> d(static_cast<size_t>(dashes));
      double offset = 0;
      cairo_get_dash(cr_.get(), d.data(), &offset);
      cairo_set_dash(t, d.data(), dashes, offset);
    }
    op(t);
  };

  // Only the shape's pixels whose shadow can reach the device matter: the device moved back
  // by the offset, widened by the blur's reach (kept in a range where pixel counts fit).
  auto pixel = [](double v) { return int(std::clamp(v, -double(1 << 24), double(1 << 24))); };
  const PixelBox reachable{pixel(std::floor(-dx) - reach), pixel(std::floor(-dy) - reach),
                           pixel(std::ceil(w - dx) + reach), pixel(std::ceil(h - dy) + reach)};
  // Where the shape has ink, from a recording of it: no device-size surface to scan.
  CairoSurfacePtr recording;
  {
    const cairo_rectangle_t bounds{double(reachable.x0), double(reachable.y0),
                                   double(reachable.width()), double(reachable.height())};
    recording.reset(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &bounds));
    CairoContextPtr t(cairo_create(recording.get()));
    prepare(t.get());
  }
  double ix, iy, iw, ih;
  cairo_recording_surface_ink_extents(recording.get(), &ix, &iy, &iw, &ih);
  if (!(iw > 0 && ih > 0)) return;
  // The ink widened by the blur's reach, so that the blur runs off to nothing inside.
  PixelBox box = PixelBox{pixel(std::floor(ix) - reach), pixel(std::floor(iy) - reach),
                          pixel(std::ceil(ix + iw) + reach), pixel(std::ceil(iy + ih) + reach)}
                     .intersected(reachable);
  // A blur far larger than the device keeps to the device, so that its cost stays that of
  // a few device-size passes.
  if (box.pixelCount() > 4 * int64_t(w) * h || box.width() > kMaxImageDimension ||
      box.height() > kMaxImageDimension)
    box = box.intersected({0, 0, w, h});
  if (box.isEmpty()) return;
  const int bw = box.width(), bh = box.height();

  // Its alpha, blurred.
  CairoSurfacePtr shape(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bw, bh));
  if (cairo_surface_status(shape.get()) != CAIRO_STATUS_SUCCESS) return;
  cairo_surface_set_device_offset(shape.get(), -box.x0, -box.y0);
  {
    CairoContextPtr t(cairo_create(shape.get()));
    prepare(t.get());
  }
  cairo_surface_flush(shape.get());
  const unsigned char* data = cairo_image_surface_get_data(shape.get());
  const int stride = cairo_image_surface_get_stride(shape.get());
  std::vector<uint8_t> alpha(size_t(bw) * bh);
  for (int y = 0; y < bh; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
    for (int x = 0; x < bw; ++x) alpha[size_t(y) * bw + x] = uint8_t(row[x] >> 24);
  }
  shape.reset();
  blurAlpha(alpha, bw, bh, sigma);

  CairoSurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
  cairo_surface_flush(mask.get());
  unsigned char* md = cairo_image_surface_get_data(mask.get());
  const int mstride = cairo_image_surface_get_stride(mask.get());
  for (int y = 0; y < bh; ++y)
    std::memcpy(md + size_t(y) * mstride, &alpha[size_t(y) * bw], size_t(bw));
  cairo_surface_mark_dirty(mask.get());

  const Color colour = s.shadowColor;
  composite(
      [&](cairo_t* c) {
        CairoStateSaver save(c);
        cairo_identity_matrix(c);
        setSource(c, colour);
        cairo_mask_surface(c, mask.get(), dx + box.x0, dy + box.y0);
      },
      Rect(float(dx + box.x0), float(dy + box.y0), float(bw), float(bh))
          .integral()
          .insetBy(-1, -1));
}

void GraphicsContext::composite(const std::function<void(cairo_t*)>& op,
                                std::optional<Rect> reach) {
  const State& s = states_.back();
  if (s.alpha <= 0) return;
  const cairo_operator_t blend = toCairo(s.blend);
  if (s.alpha >= 1 && !s.mask) {
    cairo_set_operator(cr_.get(), blend);
    op(cr_.get());
    cairo_set_operator(cr_.get(), CAIRO_OPERATOR_OVER);
    return;
  }
  // Drawn alone first, then brought down through the global alpha and the mask, on a
  // temporary that covers what the drawing reaches inside the clip: one the size of the whole
  // clip cost some 16 MiB of new memory, touched page by page, for a few pixels drawn under
  // an alpha over a 2048 x 2048 bitmap. An operator that changes the destination where the
  // drawing left nothing works over the whole clip (inside the mask). A drawing's own reach
  // holds all it draws, so cairo draws it as it would unclipped; the mask's reach bounds a
  // drawing that covers the clip (one it cut through would have its edges drawn a few steps
  // of 255 otherwise).
  if (!boundedBySource(blend)) reach.reset();
  if (s.mask && !reach) reach = s.maskReach;
  if (reach && (reach->isNull() || reach->size.width <= 0 || reach->size.height <= 0)) return;
  cairo_t* cr = cr_.get();
  CairoStateSaver narrowedClip(cr);
  if (reach) clipToDeviceRect(cr, *reach);
  cairo_push_group(cr);
  {
    // The group is closed even when `op` throws, or cairo would stay redirected into it.
    struct GroupCloser {
      cairo_t* cr;
      ~GroupCloser() { cairo_pop_group_to_source(cr); }
    } closer{cr};
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    op(cr);
    if (s.alpha < 1) {
      cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
      cairo_set_source_rgba(cr, 0, 0, 0, s.alpha);
      cairo_paint(cr);
    }
  }
  cairo_set_operator(cr, blend);
  if (s.mask) {
    CairoStateSaver save(cr);
    cairo_identity_matrix(cr);
    cairo_mask_surface(cr, s.mask.get(), 0, 0);
  } else {
    cairo_paint(cr);
  }
}

void GraphicsContext::paintWithin(const std::function<void(cairo_t*)>& op,
                                  std::optional<Rect> reach) {
  const State& s = states_.back();
  if (s.shadow && s.shadowColor.alpha() > 0) drawShadow(op);
  composite(op, reach);
}

void GraphicsContext::paintWith(const std::function<void(cairo_t*)>& op) {
  paintWithin(op, std::nullopt);
}

void GraphicsContext::paintWith(const std::function<void(cairo_t*)>& op, const Rect& bounds) {
  const Rect r = bounds.standardized();
  if (r.isNull()) return;
  paintWithin(op, deviceBounds(r.minX(), r.minY(), r.maxX(), r.maxY()));
}

std::optional<Rect> GraphicsContext::deviceBounds(double x0, double y0, double x1,
                                                  double y1) const {
  // Kept where a float holds whole pixels and well beyond any device; a box that is not
  // finite bounds nothing.
  constexpr double kFar = double(1 << 22);
  double lo[2] = {kFar, kFar}, hi[2] = {-kFar, -kFar};
  for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
    double dx = x, dy = y;
    cairo_user_to_device(cr_.get(), &dx, &dy);
    if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
    lo[0] = std::min(lo[0], dx), lo[1] = std::min(lo[1], dy);
    hi[0] = std::max(hi[0], dx), hi[1] = std::max(hi[1], dy);
  }
  // Whole pixels, one more on each side for what antialiasing and filtering touch.
  auto edge = [&](double v) { return float(std::clamp(v, -kFar, kFar)); };
  const float left = edge(std::floor(lo[0]) - 1), top = edge(std::floor(lo[1]) - 1);
  return Rect(left, top, edge(std::ceil(hi[0]) + 1) - left, edge(std::ceil(hi[1]) + 1) - top);
}

void GraphicsContext::paintPath(const Color& colour, std::optional<Rect> reach,
                                const std::function<void(cairo_t*)>& draw) {
  const State& s = states_.back();
  // A path is filled or stroked in one pass, each pixel once: under a global alpha alone its
  // colour takes the alpha, as drawn through a temporary and brought down it would be.
  if (s.alpha > 0 && s.alpha < 1 && !s.mask && s.blend == BlendMode::Normal &&
      !colour.isPattern()) {
    if (s.shadow && s.shadowColor.alpha() > 0)
      drawShadow([&](cairo_t* c) {
        setSource(c, colour);
        draw(c);
      });
    cairo_set_source_rgba(cr_.get(), colour.redComponent(), colour.greenComponent(),
                          colour.blueComponent(), colour.alpha() * s.alpha);
    draw(cr_.get());
    return;
  }
  paintWithin(
      [&](cairo_t* c) {
        setSource(c, colour);
        draw(c);
      },
      reach);
}

void GraphicsContext::fillPath(FillRule rule) {
  const cairo_fill_rule_t r =
      rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
  double x0, y0, x1, y1;
  cairo_path_extents(cr_.get(), &x0, &y0, &x1, &y1);
  paintPath(states_.back().fill, deviceBounds(x0, y0, x1, y1), [&](cairo_t* c) {
    cairo_set_fill_rule(c, r);
    cairo_fill_preserve(c);
  });
  cairo_new_path(cr_.get());
}

void GraphicsContext::strokePath() {
  cairo_t* cr = cr_.get();
  // The path's box widened by the farthest a stroke reaches from it: half the width, times
  // the miter limit at a miter join and the diagonal at a square cap.
  double x0, y0, x1, y1;
  cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  double factor = 1;
  if (cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER)
    factor = std::max(factor, cairo_get_miter_limit(cr));
  if (cairo_get_line_cap(cr) == CAIRO_LINE_CAP_SQUARE) factor = std::max(factor, M_SQRT2);
  const double pad = cairo_get_line_width(cr) / 2 * factor;
  paintPath(states_.back().stroke, deviceBounds(x0 - pad, y0 - pad, x1 + pad, y1 + pad),
            [](cairo_t* c) { cairo_stroke_preserve(c); });
  cairo_new_path(cr);
}

void GraphicsContext::fillRect(const Rect& rect) {
  if (rect.isNull()) return;
  PathKeeper keep(cr_.get());
  cairo_new_path(cr_.get());
  cairo_rectangle(cr_.get(), rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  fillPath();
}

void GraphicsContext::strokeRect(const Rect& rect) {
  if (rect.isNull()) return;
  PathKeeper keep(cr_.get());
  cairo_new_path(cr_.get());
  cairo_rectangle(cr_.get(), rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  strokePath();
}

void GraphicsContext::clearRect(const Rect& rect) {
  if (rect.isNull()) return;
  PathKeeper keep(cr_.get());
  CairoStateSaver save(cr_.get());
  cairo_new_path(cr_.get());
  cairo_rectangle(cr_.get(), rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_set_operator(cr_.get(), CAIRO_OPERATOR_CLEAR);
  cairo_fill(cr_.get());
}

void GraphicsContext::fillEllipseInRect(const Rect& rect) {
  PathKeeper keep(cr_.get());
  cairo_new_path(cr_.get());
  addEllipseInRect(rect);
  fillPath();
}

void GraphicsContext::strokeLineSegments(const std::vector<Point>& points) {
  PathKeeper keep(cr_.get());
  cairo_new_path(cr_.get());
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    cairo_move_to(cr_.get(), points[i].x, points[i].y);
    cairo_line_to(cr_.get(), points[i + 1].x, points[i + 1].y);
  }
  strokePath();
}

void GraphicsContext::clip(FillRule rule) {
  cairo_set_fill_rule(
      cr_.get(), rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr_.get());
}

void GraphicsContext::clipToRect(const Rect& rect) {
  PathKeeper keep(cr_.get());
  cairo_new_path(cr_.get());
  if (rect.isNull())
    cairo_rectangle(cr_.get(), 0, 0, 0, 0);  // clips everything away
  else
    cairo_rectangle(cr_.get(), rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_set_fill_rule(cr_.get(), CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr_.get());
}

void GraphicsContext::installMask(const std::function<void(cairo_t*)>& paint,
                                  std::optional<Rect> reach) {
  State& s = states_.back();
  const int w = cairo_image_surface_get_width(surface_.get()),
            h = cairo_image_surface_get_height(surface_.get());
  CairoSurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(w, 1), std::max(h, 1)));
  {
    CairoContextPtr t(cairo_create(mask.get()));
    cairo_matrix_t m;
    cairo_get_matrix(cr_.get(), &m);
    cairo_set_matrix(t.get(), &m);
    cairo_save(t.get());
    paint(t.get());
    cairo_restore(t.get());
    if (s.mask) {  // inside the earlier mask as well
      cairo_identity_matrix(t.get());
      cairo_set_operator(t.get(), CAIRO_OPERATOR_DEST_IN);
      cairo_set_source_surface(t.get(), s.mask.get(), 0, 0);
      cairo_paint(t.get());
    }
  }
  s.mask = std::move(mask);
  s.maskReach = narrowed(reach, s.maskReach);
}

void GraphicsContext::clipToMask(const Rect& rect, const Image& image) {
  const Rect r = rect.standardized();
  installMask([&](cairo_t* t) { paintImage(t, rect, image); },
              r.isNull() ? std::nullopt : deviceBounds(r.minX(), r.minY(), r.maxX(), r.maxY()));
}

void GraphicsContext::clipToPathCoverage(const VectorPath& path, Point offset, bool stroke,
                                         float lineWidth, LineCap cap, const Rect& limit) {
  // The coverage reaches the outline's box (its control points hold its curves), widened by
  // as far as a stroke reaches from it: half its width times the miter limit of the fresh
  // context it is stroked on. No further than the limit.
  std::optional<Rect> reach;
  const Rect box = path.boundingBox();
  if (!box.isNull()) {
    constexpr double kFreshMiterLimit = 10;
    const double pad =
        stroke && std::isfinite(lineWidth) ? std::fabs(lineWidth) / 2 * kFreshMiterLimit : 0;
    reach = deviceBounds(double(box.minX()) + offset.x - pad, double(box.minY()) + offset.y - pad,
                         double(box.maxX()) + offset.x + pad, double(box.maxY()) + offset.y + pad);
  }
  const Rect bound = limit.standardized();
  if (!bound.isNull())
    reach = narrowed(reach, deviceBounds(bound.minX(), bound.minY(), bound.maxX(), bound.maxY()));
  installMask(
      [&](cairo_t* t) {
        const Rect r = limit.standardized();
        if (!r.isNull()) {
          cairo_rectangle(t, r.origin.x, r.origin.y, r.size.width, r.size.height);
          cairo_clip(t);
        }
        path.appendTo(t, offset);
        cairo_set_source_rgba(t, 0, 0, 0, 1);
        if (stroke) {
          cairo_set_line_width(t, lineWidth);
          cairo_set_line_cap(t, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                                : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_BUTT);
          cairo_stroke(t);
        } else {
          cairo_set_fill_rule(t, CAIRO_FILL_RULE_WINDING);
          cairo_fill(t);
        }
      },
      reach);
}

Rect GraphicsContext::clipBoundingBox() const {
  double x0, y0, x1, y1;
  cairo_clip_extents(cr_.get(), &x0, &y0, &x1, &y1);
  return Rect(float(x0), float(y0), float(x1 - x0), float(y1 - y0));
}

void GraphicsContext::drawImage(const Rect& rect, const Image& image) {
  PathKeeper keep(cr_.get());
  // A picture of one piece under a global alpha alone is painted straight through that alpha:
  // the way through a group paints a temporary picture as large as the whole clip (some
  // 16 MiB of new memory, touched page by page, for a sprite over a 2048 x 2048 bitmap).
  const State& s = states_.back();
  if (s.alpha > 0 && s.alpha < 1 && !s.mask && s.blend == BlendMode::Normal &&
      !(s.shadow && s.shadowColor.alpha() > 0) && image.leftCapWidth() <= 0 &&
      image.topCapHeight() <= 0) {
    paintImage(cr_.get(), rect, image, s.alpha);
    return;
  }
  const Rect r = rect.standardized();
  paintWithin([&](cairo_t* c) { paintImage(c, rect, image); },
              r.isNull() ? std::nullopt : deviceBounds(r.minX(), r.minY(), r.maxX(), r.maxY()));
}

void GraphicsContext::drawTiledImage(const Rect& tileRect, const Image& image) {
  const Rect r = tileRect.standardized();
  if (r.isNull() || r.size.width <= 0 || r.size.height <= 0) return;
  PathKeeper keep(cr_.get());
  paintWith([&](cairo_t* c) {
    CairoPatternPtr p(cairo_pattern_create_for_surface(image.surface()));
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_REPEAT);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, image.pixelWidth() / double(r.size.width),
                            image.pixelHeight() / double(r.size.height));
    cairo_matrix_translate(&m, -r.origin.x, -r.origin.y);
    cairo_pattern_set_matrix(p.get(), &m);
    cairo_set_source(c, p.get());
    cairo_paint(c);
  });
}

void GraphicsContext::setRecordsPath(bool on) {
  recording_ = on;
}

// ---------------------------------------------------------------------------------------
// Bitmap contexts

std::unique_ptr<BitmapContext> BitmapContext::create(Size size, float scale) {
  if (!(std::isfinite(scale) && scale > 0)) scale = 1;
  if (!std::isfinite(size.width) || !std::isfinite(size.height)) return nullptr;
  const double pw = std::ceil(double(size.width) * scale),
               ph = std::ceil(double(size.height) * scale);
  if (pw < 1 || ph < 1 || pw > kMaxImageDimension || ph > kMaxImageDimension ||
      pw * ph > double(kMaxImagePixels))
    return nullptr;
  CairoSurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(pw), int(ph)));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return std::unique_ptr<BitmapContext>(new BitmapContext(s.get(), scale));
}

std::shared_ptr<Image> BitmapContext::makeImage() const {
  cairo_surface_flush(surface());
  const int w = pixelWidth(), h = pixelHeight();
  CairoSurfacePtr copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(copy.get());
  const unsigned char* src = cairo_image_surface_get_data(surface());
  unsigned char* dst = cairo_image_surface_get_data(copy.get());
  const int ss = cairo_image_surface_get_stride(surface()),
            ds = cairo_image_surface_get_stride(copy.get());
  for (int y = 0; y < h; ++y)
    std::memcpy(dst + size_t(y) * ds, src + size_t(y) * ss, size_t(w) * 4);
  cairo_surface_mark_dirty(copy.get());
  return Image::adoptSurface(std::move(copy), scale());
}

std::shared_ptr<Image> BitmapContext::liveImage() const {
  cairo_surface_flush(surface());
  return Image::adoptSurface(retained(surface()), scale());
}

int BitmapContext::pixelWidth() const {
  return cairo_image_surface_get_width(surface());
}
int BitmapContext::pixelHeight() const {
  return cairo_image_surface_get_height(surface());
}

void BitmapContext::copyPremultipliedRGBA(std::vector<uint8_t>& out) const {
  const int w = pixelWidth(), h = pixelHeight();
  out.resize(size_t(w) * size_t(h) * 4);
  cairo_surface_flush(surface());
  const unsigned char* data = cairo_image_surface_get_data(surface());
  const int stride = cairo_image_surface_get_stride(surface());
  std::vector<uint32_t> converted(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
    uint32_t* q = converted.data();
    // 0xAARRGGBB to R, G, B, A bytes (a plain word loop, which the compiler vectorises).
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      if constexpr (std::endian::native == std::endian::little) {
        q[x] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
      } else {
        q[x] = (p << 8) | (p >> 24);
      }
    }
    std::memcpy(out.data() + size_t(y) * size_t(w) * 4, q, size_t(w) * 4);
  }
}

RGBA BitmapContext::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return {};
  cairo_surface_flush(surface());
  const unsigned char* data = cairo_image_surface_get_data(surface());
  const int stride = cairo_image_surface_get_stride(surface());
  const uint32_t p = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x];
  const uint8_t a = p >> 24;
  if (a == 0) return {};
  auto un = [a](uint32_t c) { return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
  return {un((p >> 16) & 0xff), un((p >> 8) & 0xff), un(p & 0xff), a};
}

// ---------------------------------------------------------------------------------------
// Current context

GraphicsContext* currentContext() {
  return tContextStack.empty() ? nullptr : tContextStack.back();
}

void pushContext(GraphicsContext* context) {
  tContextStack.push_back(context);
}

void popContext() {
  if (!tContextStack.empty()) tContextStack.pop_back();
}

void beginImageContext(Size size, bool /*opaque: our bitmaps always keep alpha*/, float scale) {
  auto ctx = BitmapContext::create(size, scale);
  pushContext(ctx.get());
  tImageContexts.push_back(std::move(ctx));
}

std::shared_ptr<Image> imageFromCurrentImageContext() {
  if (tImageContexts.empty() || !tImageContexts.back()) return nullptr;
  if (currentContext() != tImageContexts.back().get()) return nullptr;
  return tImageContexts.back()->makeImage();
}

void endImageContext() {
  if (tImageContexts.empty()) return;
  // Pops the image context, wherever it sits above other pushed contexts.
  GraphicsContext* ctx = tImageContexts.back().get();
  auto it = std::find(tContextStack.rbegin(), tContextStack.rend(), ctx);
  if (it != tContextStack.rend()) tContextStack.erase(std::next(it).base());
  tImageContexts.pop_back();
}

void addRoundedRectToPath(GraphicsContext& context, const Rect& rect, float cornerWidth,
                          float cornerHeight) {
  if (cornerWidth <= 0 || cornerHeight <= 0) {
    context.addRect(rect);
    return;
  }
  // In units of one corner's width and height, each corner is an arc of radius 1.
  GraphicsStateSaver saver(context);
  context.translateCTM(rect.origin.x, rect.origin.y);
  context.scaleCTM(cornerWidth, cornerHeight);
  const float fw = rect.size.width / cornerWidth, fh = rect.size.height / cornerHeight;
  context.moveToPoint(fw, fh / 2);
  context.addArcToPoint(fw, fh, fw / 2, fh, 1);
  context.addArcToPoint(0, fh, 0, fh / 2, 1);
  context.addArcToPoint(0, 0, fw / 2, 0, 1);
  context.addArcToPoint(fw, 0, fw, fh / 2, 1);
  context.closePath();
}

std::shared_ptr<Image> roundCornerImage(const Image& image, int32_t cornerWidth,
                                        int32_t cornerHeight) {
  const float width = std::floor(image.size().width), height = std::floor(image.size().height);
  auto context = BitmapContext::create(Size{width, height}, image.scale());
  if (!context) return nullptr;
  context->beginPath();
  addRoundedRectToPath(*context, {0, 0, width, height}, float(cornerWidth), float(cornerHeight));
  context->clip();
  context->drawImage({0, 0, width, height}, image);
  return context->makeImage();
}

}  // namespace platform
