#pragma once
// A drawing context on cairo, with the device's drawing model: a graphics state stack (fill
// and stroke colours, line settings, alpha, blend mode, shadow, clip, transform), a current
// path, and drawing of paths, images and text.
//
// Orientation: user space starts with its origin at the top left and y growing downwards,
// as views see it. Images and text are drawn upright in the current user space (an image's
// top row at the rectangle's minimum y); code that flipped the device's context to get
// upright images must not flip here.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/gfx/CairoHandles.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

namespace platform {

enum class LineCap : int32_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : int32_t { Miter = 0, Round = 1, Bevel = 2 };
enum class FillRule { NonZero, EvenOdd };

// The device's blend mode numbers.
enum class BlendMode : int32_t {
  Normal = 0,
  Multiply = 1,
  Screen = 2,
  Overlay = 3,
  Darken = 4,
  Lighten = 5,
  ColorDodge = 6,
  ColorBurn = 7,
  SoftLight = 8,
  HardLight = 9,
  Difference = 10,
  Exclusion = 11,
  Hue = 12,
  Saturation = 13,
  Color = 14,
  Luminosity = 15,
  Clear = 16,
  Copy = 17,
  SourceIn = 18,
  SourceOut = 19,
  SourceAtop = 20,
  DestinationOver = 21,
  DestinationIn = 22,
  DestinationOut = 23,
  DestinationAtop = 24,
  XOR = 25,
  PlusDarker = 26,
  PlusLighter = 27,
};

// One path operation as the caller issued it (user-space values), for tests that check
// which path a drawing routine built.
struct PathOp {
  enum class Kind { BeginPath, MoveTo, LineTo, CurveTo, QuadCurveTo, ArcToPoint, Arc, Rect, Close };
  Kind kind = Kind::BeginPath;
  // MoveTo/LineTo: a0 a1 = x y. CurveTo: a0..a5 = cp1, cp2, end. QuadCurveTo: a0..a3.
  // ArcToPoint: a0..a3 = x1 y1 x2 y2, a4 = radius. Arc: a0 a1 = centre, a2 radius,
  // a3 a4 = start and end angle, a5 = 1 when clockwise. Rect: a0..a3 = x y w h.
  float a[6] = {0, 0, 0, 0, 0, 0};

  static PathOp beginPath() { return {Kind::BeginPath, {}}; }
  static PathOp moveTo(float x, float y) { return {Kind::MoveTo, {x, y}}; }
  static PathOp lineTo(float x, float y) { return {Kind::LineTo, {x, y}}; }
  static PathOp arcToPoint(float x1, float y1, float x2, float y2, float r) {
    return {Kind::ArcToPoint, {x1, y1, x2, y2, r}};
  }
  static PathOp arc(float cx, float cy, float r, float start, float end, bool clockwise) {
    return {Kind::Arc, {cx, cy, r, start, end, clockwise ? 1.f : 0.f}};
  }
  static PathOp rect(float x, float y, float w, float h) { return {Kind::Rect, {x, y, w, h}}; }
  static PathOp close() { return {Kind::Close, {}}; }
  bool operator==(const PathOp& o) const;
  std::string describe() const;  // "lineTo(3, 4)"
};
void PrintTo(const PathOp& op, std::ostream* os);

class VectorPath;

class GraphicsContext {
 public:
  // Draws onto an ARGB32 cairo image surface (a reference is taken). `scale` is the number
  // of pixels per point: the starting transform scales by it.
  GraphicsContext(cairo_surface_t* surface, float scale = 1);
  virtual ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  // The drawable area in points, and its scale.
  Size size() const;
  float scale() const { return scale_; }

  // Graphics state. Prefer GraphicsStateSaver to hand-matched pairs.
  void saveGState();
  // Unbalanced restores are ignored, as is a restore of the state a transparency layer
  // began with (only ending the layer restores that).
  void restoreGState();
  int gStateDepth() const;

  // Transparency layers (prefer TransparencyLayer to hand-matched pairs): what is drawn
  // between begin and end goes into a layer of its own, started clear with the alpha,
  // blend mode, shadow and image mask at their defaults (the clip and transform stay). The
  // end restores the graphics state of the begin and composites the layer as one picture,
  // faded by `alpha`, with that state's alpha, blend mode, shadow and clip. An end without
  // a begin is ignored; states saved inside the layer and left open are restored by its end.
  void beginTransparencyLayer(float alpha = 1);
  void endTransparencyLayer();

  void setFillColor(const Color& color);
  void setStrokeColor(const Color& color);
  Color fillColor() const;
  Color strokeColor() const;
  void setFillColorRGBA(float r, float g, float b, float a) {
    setFillColor(Color::rgb(r, g, b, a));
  }
  void setStrokeColorRGBA(float r, float g, float b, float a) {
    setStrokeColor(Color::rgb(r, g, b, a));
  }
  void setLineWidth(float width);
  float lineWidth() const;
  void setLineCap(LineCap cap);
  void setLineJoin(LineJoin join);
  void setMiterLimit(float limit);
  void setLineDash(float phase, const std::vector<float>& lengths);  // empty: solid
  void setShouldAntialias(bool antialias);
  void setAlpha(float alpha);  // global alpha, 0..1
  float alpha() const;
  void setBlendMode(BlendMode mode);
  BlendMode blendMode() const;
  // Shadow of everything drawn afterwards: offset (device points, y downwards, not changed
  // by the transform), blur radius and colour. No colour: the default, black at 1/3 alpha.
  void setShadow(Size offset, float blur, std::optional<Color> color = std::nullopt);
  void clearShadow();

  // Transform (the current transform maps user space to points of the drawable area).
  void translateCTM(float tx, float ty);
  void scaleCTM(float sx, float sy);
  void rotateCTM(float radians);
  void concatCTM(const AffineTransform& transform);
  AffineTransform getCTM() const;

  // Path.
  void beginPath();
  void moveToPoint(float x, float y);
  void addLineToPoint(float x, float y);
  void addCurveToPoint(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y);
  void addQuadCurveToPoint(float cpx, float cpy, float x, float y);
  // Tangent arc: a line from the current point towards (x1, y1), then an arc of the radius
  // tangent to both (current point -> p1) and (p1 -> p2). Straight line to p1 when the three
  // points are on a line or the radius is 0; a move to p1 when there is no current point.
  void addArcToPoint(float x1, float y1, float x2, float y2, float radius);
  // Angles in radians; clockwise false goes towards increasing angles, which in this y-down
  // space turns clockwise on the screen (as on the device's flipped view contexts).
  void addArc(float x, float y, float radius, float startAngle, float endAngle, bool clockwise);
  void addRect(const Rect& rect);
  void addEllipseInRect(const Rect& rect);
  // Appends the outline's operations (VectorPath.h).
  void addPath(const VectorPath& path);
  void closePath();
  bool isPathEmpty() const;
  std::optional<Point> currentPoint() const;
  Rect pathBoundingBox() const;

  // Painting. Each consumes the current path.
  void fillPath(FillRule rule = FillRule::NonZero);
  void eoFillPath() { fillPath(FillRule::EvenOdd); }
  void strokePath();
  void fillRect(const Rect& rect);  // leaves the current path alone
  void strokeRect(const Rect& rect);
  void clearRect(const Rect& rect);  // to transparent, no blend, alpha or shadow
  void fillEllipseInRect(const Rect& rect);
  void strokeLineSegments(const std::vector<Point>& points);  // pairs

  // Clipping (kept in the graphics state).
  void clip(FillRule rule = FillRule::NonZero);  // to the current path, which is consumed
  void clipToRect(const Rect& rect);
  // Only where the image (placed in the rectangle) is opaque is drawn afterwards, in
  // proportion to its alpha.
  void clipToMask(const Rect& rect, const Image& mask);
  // Only where the outline (moved by `offset`) covers, inside `limit`, is drawn afterwards, in
  // proportion to the coverage: filled by the non-zero rule, or stroked with the width and
  // cap. The coverage is an alpha-only mask, drawn straight from the outline.
  void clipToPathCoverage(const VectorPath& path, Point offset, bool stroke, float lineWidth,
                          LineCap cap, const Rect& limit);
  Rect clipBoundingBox() const;

  // Draws the image in the rectangle (stretching stretchable images by their caps) with the
  // current alpha, blend mode, shadow and clip.
  void drawImage(const Rect& rect, const Image& image);
  // Tiles the image from the user-space origin over the clip.
  void drawTiledImage(const Rect& tileRect, const Image& image);

  // Path operation log for tests: while on, every path call above is appended.
  void setRecordsPath(bool on);
  const std::vector<PathOp>& recordedPath() const { return recorded_; }
  void clearRecordedPath() { recorded_.clear(); }

  // Paints whatever `op` draws on the cairo context it is handed (same transform and path)
  // with the current alpha, blend mode, shadow and clip: the common road of every drawing
  // call, open to this library's text drawing. Code outside platform/gfx draws through the
  // operations above and never reaches cairo.
  void paintWith(const std::function<void(cairo_t*)>& op);
  // The same for an operation that puts no ink outside `bounds` (user space): a global alpha,
  // a mask or a blend is then worked on that much of the clip only, not the whole of it.
  void paintWith(const std::function<void(cairo_t*)>& op, const Rect& bounds);

 protected:
  cairo_surface_t* surface() const { return surface_.get(); }

 private:
  struct State;
  struct OpenLayer;
  // `reach` is where `op` may put ink, in device space, or nothing for anywhere in the clip.
  void composite(const std::function<void(cairo_t*)>& op, std::optional<Rect> reach);
  void paintWithin(const std::function<void(cairo_t*)>& op, std::optional<Rect> reach);
  // Fills or strokes (by `draw`) the current path in one colour.
  void paintPath(const Color& colour, std::optional<Rect> reach,
                 const std::function<void(cairo_t*)>& draw);
  // The device-space box that covers the user-space one under the current transform.
  std::optional<Rect> deviceBounds(double x0, double y0, double x1, double y1) const;
  // Makes the clip an alpha-only mask of what `paint` draws (in user space), inside the
  // mask already in force; `reach` (device space) bounds where the mask lets anything through.
  void installMask(const std::function<void(cairo_t*)>& paint, std::optional<Rect> reach);
  void drawShadow(const std::function<void(cairo_t*)>& op);
  void record(const PathOp& op) {
    if (recording_) recorded_.push_back(op);
  }

  CairoSurfacePtr surface_;
  CairoContextPtr cr_;
  float scale_ = 1;
  std::vector<State> states_;      // states_.back() is the current one
  std::vector<OpenLayer> layers_;  // open transparency layers, innermost last
  bool recording_ = false;
  std::vector<PathOp> recorded_;
};

// Saves the graphics state on construction; its destruction restores the state as it was
// then (states saved inside and left open included).
class GraphicsStateSaver {
 public:
  explicit GraphicsStateSaver(GraphicsContext& context)
      : context_(context), depth_(context.gStateDepth()) {
    context_.saveGState();
  }
  ~GraphicsStateSaver() {
    while (context_.gStateDepth() > depth_) {
      const int before = context_.gStateDepth();
      context_.restoreGState();
      if (context_.gStateDepth() == before) break;  // held by a layer begun inside
    }
  }
  GraphicsStateSaver(const GraphicsStateSaver&) = delete;
  GraphicsStateSaver& operator=(const GraphicsStateSaver&) = delete;

 private:
  GraphicsContext& context_;
  int depth_;
};

// A transparency layer for the length of a scope (see beginTransparencyLayer).
class TransparencyLayer {
 public:
  explicit TransparencyLayer(GraphicsContext& context, float alpha = 1) : context_(context) {
    context_.beginTransparencyLayer(alpha);
  }
  ~TransparencyLayer() { context_.endTransparencyLayer(); }
  TransparencyLayer(const TransparencyLayer&) = delete;
  TransparencyLayer& operator=(const TransparencyLayer&) = delete;

 private:
  GraphicsContext& context_;
};

// A context that draws into a bitmap of its own (ARGB32, transparent to start).
class BitmapContext : public GraphicsContext {
 public:
  // Size in points; pixels = ceil(points * scale). nullptr for an empty or too large size.
  static std::unique_ptr<BitmapContext> create(Size size, float scale = 1);
  static std::unique_ptr<BitmapContext> create(int width, int height, float scale = 1) {
    return create(Size{float(width), float(height)}, scale);
  }
  // A snapshot of the bitmap as it is now (later drawing does not change it).
  std::shared_ptr<Image> makeImage() const;
  // The live bitmap as an image, no copy made: for drawing it into another context at once
  // (drawing into this one while the image is held changes what it shows).
  std::shared_ptr<Image> liveImage() const;
  int pixelWidth() const;
  int pixelHeight() const;
  RGBA pixelAt(int x, int y) const;  // the live bitmap, for tests
  // The live bitmap as premultiplied RGBA bytes, top row first, no padding (texture uploads).
  void copyPremultipliedRGBA(std::vector<uint8_t>& out) const;

 private:
  using GraphicsContext::GraphicsContext;
};

// The current drawing context of this thread (the device's "current context" stack):
// text and image drawing that does not take a context draws here.
GraphicsContext* currentContext();
void pushContext(GraphicsContext* context);
void popContext();

// An image context on the current-context stack (begin ... image ... end).
void beginImageContext(Size size, bool opaque = false, float scale = 1);
std::shared_ptr<Image> imageFromCurrentImageContext();
void endImageContext();

// A rectangle with elliptic corners of the given size added to the path (a plain rectangle
// when either size is 0 or less).
void addRoundedRectToPath(GraphicsContext& context, const Rect& rect, float cornerWidth,
                          float cornerHeight);
// A copy of the image (its size cut to whole points, its scale kept) whose corners outside
// quarter ellipses of the given width and height are transparent; a corner size of 0 or less
// gives a plain copy. The icons of the offer SDKs' lists are cut with it.
std::shared_ptr<Image> roundCornerImage(const Image& image, int32_t cornerWidth,
                                        int32_t cornerHeight);

}  // namespace platform
