/*
 * Paints by two functions that call each other: drawSubview moves from a parent's coordinates into
 * a view's own, and drawTree paints the view there and hands its children back to drawSubview.
 * renderView enters at drawTree, which is why the root's own placement and alpha take no part.
 * Saved graphics states nest with the recursion, so a clip or transform ends with the view that
 * set it. The image and PNG functions wrap renderView.
 */
#include "platform/ui/ViewRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/View.h"

namespace platform {

namespace {

// Appends to the current path, so callers begin one first. The cap keeps opposite arcs from
// overlapping: radius 30 on a 100 by 40 rectangle becomes 20.
void addRoundedRect(GraphicsContext& c, const Rect& r, float radius) {
  radius = std::min(radius, std::min(r.size.width, r.size.height) / 2);
  if (radius <= 0) {
    c.addRect(r);
    return;
  }
  const float x = r.minX(), y = r.minY(), X = r.maxX(), Y = r.maxY();
  c.moveToPoint(x, y + radius);
  c.addArcToPoint(x, y, x + radius, y, radius);
  c.addLineToPoint(X - radius, y);
  c.addArcToPoint(X, y, X, y + radius, radius);
  c.addLineToPoint(X, Y - radius);
  c.addArcToPoint(X, Y, X - radius, Y, radius);
  c.addLineToPoint(x + radius, Y);
  c.addArcToPoint(x, Y, x, Y - radius, radius);
  c.closePath();
}

void drawTree(View& view, GraphicsContext& c);

// Draws a subview: moves into its bounds coordinates, then draws it as one layer when it is
// translucent.
void drawSubview(View& v, GraphicsContext& c) {
  if (v.isHidden() || v.alpha() <= 0) return;
  GraphicsStateSaver save(c);
  const Rect b = v.bounds();
  // An ended animation that holds its final value shows that value.
  const AffineTransform t = v.layer().heldTransform().value_or(v.transform());
  if (t.isIdentity()) {
    const Rect f = v.frame();
    c.translateCTM(f.origin.x, f.origin.y);
  } else {
    // The transform acts about the centre, and the call made last acts first on a point. With
    // centre (50, 50), size 20 by 10 and a scale of 2, corner (0, 0) goes to (-10, -5), (-20,
    // -10), then (30, 40).
    const Point center = v.center();
    c.translateCTM(center.x, center.y);
    c.concatCTM(t);
    c.translateCTM(-b.size.width / 2, -b.size.height / 2);
  }
  // With a bounds origin of (0, 100), as in a scrolled view, content at y = 100 lands on the top
  // edge.
  c.translateCTM(-b.origin.x, -b.origin.y);
  const float alpha = std::clamp(v.layer().heldOpacity().value_or(v.alpha()), 0.0f, 1.0f);
  if (alpha < 1) {
    TransparencyLayer layer(c, alpha);
    drawTree(v, c);
  } else {
    drawTree(v, c);
  }
}

// Draws the view's content and subviews in its own bounds coordinates.
void drawTree(View& view, GraphicsContext& c) {
  const Rect b = view.bounds();
  const Layer& layer = view.layer();
  const float radius = layer.cornerRadius();
  GraphicsStateSaver save(c);
  // This clip stays until the function returns, so it also cuts the subviews and the border.
  if (view.clipsToBounds()) {
    c.beginPath();
    addRoundedRect(c, b, radius);
    c.clip();
  }
  if (const auto& bg = view.backgroundColor(); bg && bg->alpha() > 0) {
    GraphicsStateSaver saveBackground(c);
    c.setFillColor(*bg);
    if (radius > 0) {
      c.beginPath();
      addRoundedRect(c, b, radius);
      c.fillPath();
    } else {
      c.fillRect(b);
    }
  }
  {
    GraphicsStateSaver saveContent(c);
    view.drawRect(c, b);
  }
  for (const Layer::ImageSublayer& sublayer : layer.sublayers())
    if (sublayer.contents) c.drawImage(sublayer.frame, *sublayer.contents);
  view.clearNeedsDisplay();
  const auto subs = view.subviews();
  for (const auto& s : subs) drawSubview(*s, c);
  if (layer.borderWidth() > 0) {
    const float w = layer.borderWidth();
    // A stroke straddles its path, so the path moves in by half the width: width 4 and radius 10
    // give an inset of 2 and radius 8, with the outer edge on the bounds.
    const Rect r = b.insetBy(w / 2, w / 2);
    if (!r.isNull()) {
      GraphicsStateSaver saveBorder(c);
      c.setLineWidth(w);
      c.setStrokeColor(layer.borderColor());
      c.beginPath();
      addRoundedRect(c, r, std::max(0.0f, radius - w / 2));
      c.strokePath();
    }
  }
}

}  // namespace

void renderView(View& view, GraphicsContext& context) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto keep = view.weak_from_this().lock();
  GraphicsStateSaver save(context);
  const Rect b = view.bounds();
  context.translateCTM(-b.origin.x, -b.origin.y);
  drawTree(view, context);
}

std::shared_ptr<Image> renderViewToImage(View& view, float scale) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto keep = view.weak_from_this().lock();
  view.layoutIfNeeded();
  auto context = BitmapContext::create(view.bounds().size, scale);
  if (!context) return nullptr;
  renderView(view, *context);
  return context->makeImage();
}

bool renderToPNG(View& view, const std::filesystem::path& path, float scale) {
  auto image = renderViewToImage(view, scale);
  return image && image->writePNG(path);
}

}  // namespace platform
