#pragma once
// An outline kept apart from any context: moves, lines, quadratic curves and closes, with
// its bounding box (control points included) and point containment. A context draws it
// with GraphicsContext::addPath.
// Threads: a plain value.
#include <optional>
#include <vector>

#include "platform/gfx/Geometry.h"
#include "platform/gfx/GraphicsContext.h"

namespace platform {

class VectorPath {
 public:
  // A move right after another replaces it.
  void moveTo(Point p);
  // Without a current point, each starts with a move to its first point.
  void lineTo(Point p);
  void quadTo(Point control, Point end);
  // Closes the subpath; the current point goes back to its start.
  void close();

  bool empty() const { return ops_.empty(); }
  std::optional<Point> currentPoint() const { return current_; }
  // Every point and control point; the null rectangle for an empty path.
  Rect boundingBox() const;
  bool contains(Point p, FillRule rule = FillRule::NonZero) const;
  // The operations with absolute points (QuadCurveTo: control, then end).
  const std::vector<PathOp>& ops() const { return ops_; }
  // Appends the outline, moved by the offset, to a cairo context's path (this library's use).
  void appendTo(cairo_t* cr, Point offset = {0, 0}) const;

 private:
  std::vector<PathOp> ops_;
  std::optional<Point> current_, subpathStart_;
};

}  // namespace platform
