/*
 * Records an outline as a list of operations and replays it into a cairo path when it is drawn or
 * tested for a point. The building methods track the current point and the start of the subpath,
 * and put a move first when there is none, so a non-empty list begins with a move. Replaying
 * depends on that, because a curve takes its start from cairo's current point.
 */
#include "platform/gfx/VectorPath.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/gfx/CairoHandles.h"

namespace platform {

void VectorPath::moveTo(Point p) {
  // A move right after a move replaces it.
  if (!ops_.empty() && ops_.back().kind == PathOp::Kind::MoveTo) ops_.pop_back();
  ops_.push_back(PathOp::moveTo(p.x, p.y));
  // Both are set together: the start is where close() returns the current point, so a line added
  // after a close continues from there without a new move.
  current_ = subpathStart_ = p;
}

void VectorPath::lineTo(Point p) {
  if (!current_) moveTo(p);
  ops_.push_back(PathOp::lineTo(p.x, p.y));
  current_ = p;
}

void VectorPath::quadTo(Point control, Point end) {
  // With the start on the control point, the curve is a straight line from control to end.
  if (!current_) moveTo(control);
  ops_.push_back({PathOp::Kind::QuadCurveTo, {control.x, control.y, end.x, end.y}});
  current_ = end;
}

void VectorPath::close() {
  if (!current_) return;
  ops_.push_back(PathOp::close());
  current_ = subpathStart_;
}

// The first point sets all four sides, so the origin is not drawn in. Control points can make the
// box larger than the curve: from (0,0) by (5,10) to (10,0) the curve rises to 5, the box to 10.
Rect VectorPath::boundingBox() const {
  bool any = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  auto add = [&](float x, float y) {
    if (!any) {
      x0 = x1 = x, y0 = y1 = y, any = true;
      return;
    }
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  };
  for (const PathOp& op : ops_) {
    switch (op.kind) {
      case PathOp::Kind::MoveTo:
      case PathOp::Kind::LineTo:
        add(op.a[0], op.a[1]);
        break;
      case PathOp::Kind::QuadCurveTo:
        add(op.a[0], op.a[1]);
        add(op.a[2], op.a[3]);
        break;
      default:
        break;
    }
  }
  return any ? Rect(x0, y0, x1 - x0, y1 - y0) : Rect::null();
}

void VectorPath::appendTo(cairo_t* cr, Point offset) const {
  const double dx = offset.x, dy = offset.y;
  double cx = 0, cy = 0;
  for (const PathOp& op : ops_) {
    switch (op.kind) {
      case PathOp::Kind::MoveTo:
        cairo_move_to(cr, op.a[0] + dx, op.a[1] + dy);
        break;
      case PathOp::Kind::LineTo:
        cairo_line_to(cr, op.a[0] + dx, op.a[1] + dy);
        break;
      case PathOp::Kind::QuadCurveTo: {
        // The quadratic's control point raised to the cubic's two.
        cairo_get_current_point(cr, &cx, &cy);
        // The current point already includes the offset, so the control and end points get it too.
        // On one axis, start 0, control 6 and end 12 give cubic controls 4 and 8.
        const double qx = op.a[0] + dx, qy = op.a[1] + dy, ex = op.a[2] + dx, ey = op.a[3] + dy;
        cairo_curve_to(cr, cx + 2.0 / 3 * (qx - cx), cy + 2.0 / 3 * (qy - cy),
                       ex + 2.0 / 3 * (qx - ex), ey + 2.0 / 3 * (qy - ey), ex, ey);
        break;
      }
      case PathOp::Kind::Close:
        cairo_close_path(cr);
        break;
      default:
        break;
    }
  }
}

bool VectorPath::contains(Point p, FillRule rule) const {
  if (ops_.empty() || !std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  // One pixel is enough, as cairo_in_fill tests the path's geometry and ignores the surface's
  // size. Open subpaths count as closed, as in a fill.
  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
  CairoContextPtr cr(cairo_create(surface.get()));
  appendTo(cr.get());
  cairo_set_fill_rule(
      cr.get(), rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  return cairo_in_fill(cr.get(), p.x, p.y);
}

}  // namespace platform
