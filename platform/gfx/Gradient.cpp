/*
 * Paints linear and radial gradients through cairo, and makes copies of images faded by a grey
 * mask. Both gradient functions reject degenerate geometry, build a padded pattern and pass it to
 * one shared painter, with a callback that clips away the sides not extended. That painter works
 * inside the context's paintWith, so the global alpha, blend mode and shadow apply. Masking is
 * separate: it works on the pixels of two temporary surfaces of the image's size.
 */
#include "platform/gfx/Gradient.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace platform {

namespace {

// Far beyond any canvas, so that a band of this length covers it in every direction.
constexpr double kGradientReach = 1e6;

// The gradient with its stops, padded at both ends (callers clip what is not extended).
CairoPatternPtr paddedGradient(cairo_pattern_t* created, const std::vector<GradientStop>& stops) {
  CairoPatternPtr pattern(created);
  for (const GradientStop& stop : stops)
    cairo_pattern_add_color_stop_rgba(pattern.get(), std::clamp(stop.location, 0.f, 1.f),
                                      stop.color.redComponent(), stop.color.greenComponent(),
                                      stop.color.blueComponent(), stop.color.alpha());
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
  return pattern;
}

// Paints the pattern over the clip, inside whatever clip `limit` adds; the context's current
// path is kept.
void paintGradient(GraphicsContext& context, cairo_pattern_t* pattern,
                   const std::function<void(cairo_t*)>& limit) {
  // With a shadow set, paintWith runs this callback several times, also on other cairo contexts,
  // so all drawing must go through the given cr.
  context.paintWith([&](cairo_t* cr) {
    // cairo_save does not cover the path and `limit` may replace it, so it is copied first and put
    // back after the restore, under the matrix it was read with.
    CairoPathPtr path(cairo_copy_path(cr));
    cairo_save(cr);
    limit(cr);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_new_path(cr);
    if (path && path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path.get());
  });
}

}  // namespace

void drawLinearGradient(GraphicsContext& context, Point start, Point end,
                        const std::vector<GradientStop>& stops, bool extendStart, bool extendEnd) {
  if (stops.empty()) return;
  const double dx = double(end.x) - start.x, dy = double(end.y) - start.y;
  const double length = std::hypot(dx, dy);
  // The negated test also catches NaN. Coinciding points paint nothing, whatever the extend flags.
  if (!(length > 0) || !std::isfinite(length)) return;
  CairoPatternPtr pattern =
      paddedGradient(cairo_pattern_create_linear(start.x, start.y, end.x, end.y), stops);
  paintGradient(context, pattern.get(), [&](cairo_t* cr) {
    if (!extendStart || !extendEnd) {
      // The painted band, in a space whose x axis runs from the start point to the end one.
      cairo_translate(cr, start.x, start.y);
      // From (10, 10) to (10, 110) this is a quarter turn with length 100, so x from 0 to 100 here
      // covers user y from 10 to 110.
      cairo_rotate(cr, std::atan2(dy, dx));
      const double from = extendStart ? -kGradientReach : 0;
      const double to = extendEnd ? kGradientReach : length;
      cairo_new_path(cr);
      cairo_rectangle(cr, from, -kGradientReach, to - from, 2 * kGradientReach);
      // The restore drops the rotation but not the path, so the pattern is later set in plain user
      // space. The new save pairs with the restore in paintGradient.
      cairo_restore(cr);
      cairo_save(cr);
      cairo_clip(cr);
    }
  });
}

void drawRadialGradient(GraphicsContext& context, Point c0, float r0, Point c1, float r1,
                        const std::vector<GradientStop>& stops, bool extendStart, bool extendEnd) {
  if (stops.empty() || !(r0 >= 0) || !(r1 >= 0) || (r0 == 0 && r1 == 0) || !std::isfinite(r1))
    return;
  CairoPatternPtr pattern =
      paddedGradient(cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1), stops);
  paintGradient(context, pattern.get(), [&](cairo_t* cr) {
    if (!extendEnd || (!extendStart && r0 > 0)) {
      // The painted ring: inside the outer circle, outside the inner one.
      cairo_new_path(cr);
      if (extendEnd) {
        cairo_rectangle(cr, -kGradientReach, -kGradientReach, 2 * kGradientReach,
                        2 * kGradientReach);
      } else {
        cairo_arc(cr, c1.x, c1.y, r1, 0, 2 * M_PI);
      }
      if (!extendStart && r0 > 0) {
        // Without a new subpath, cairo would join the outer arc's end to the inner arc's start
        // with a line.
        cairo_new_sub_path(cr);
        cairo_arc_negative(cr, c0.x, c0.y, r0, 2 * M_PI, 0);
      }
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_clip(cr);
    }
  });
}

std::shared_ptr<Image> imageMaskedByGrey(const Image& image, const Image& greyMask) {
  const int width = image.pixelWidth(), height = image.pixelHeight();
  CairoSurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  CairoSurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(out.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS)
    return nullptr;
  {
    CairoContextPtr cr(cairo_create(out.get()));
    cairo_set_source_surface(cr.get(), image.surface(), 0, 0);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr.get());
  }
  // An empty mask would mean dividing by zero. Skipping it leaves the mask surface clear, which
  // hides the whole image.
  if (greyMask.pixelWidth() > 0 && greyMask.pixelHeight() > 0) {
    CairoContextPtr cr(cairo_create(mask.get()));
    cairo_scale(cr.get(), double(width) / greyMask.pixelWidth(),
                double(height) / greyMask.pixelHeight());
    cairo_set_source_surface(cr.get(), greyMask.surface(), 0, 0);
    // Without padding, filtering at the borders would mix in transparent pixels and fade the
    // image's edges.
    cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
    cairo_paint(cr.get());
  }
  cairo_surface_flush(out.get());
  cairo_surface_flush(mask.get());
  uint8_t* pixels = cairo_image_surface_get_data(out.get());
  const uint8_t* levels = cairo_image_surface_get_data(mask.get());
  const int stride = cairo_image_surface_get_stride(out.get());
  const int maskStride = cairo_image_surface_get_stride(mask.get());
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * stride);
    const auto* maskRow = reinterpret_cast<const uint32_t*>(levels + size_t(y) * maskStride);
    for (int x = 0; x < width; ++x) {
      // Premultiplied mask: its luminance already carries its alpha.
      const uint32_t m = maskRow[x];
      // The weights add up to 1000, so the level stays within 0 to 255. Opaque red gives (255 *
      // 299 + 500) / 1000 = 76.
      const uint32_t grey =
          (((m >> 16) & 0xFF) * 299 + ((m >> 8) & 0xFF) * 587 + (m & 0xFF) * 114 + 500) / 1000;
      const uint32_t p = row[x];
      uint32_t result = 0;
      // Scaling alpha along with the colours keeps the pixel premultiplied. A channel of 200 at
      // grey 128 becomes (25600 + 127) / 255 = 100.
      for (int shift = 0; shift < 32; shift += 8)
        result |= ((((p >> shift) & 0xFF) * grey + 127) / 255) << shift;
      row[x] = result;
    }
  }
  cairo_surface_mark_dirty(out.get());
  auto masked = Image::adoptSurface(std::move(out), image.scale());
  if (masked && image.isStretchable())
    return masked->stretchableImage(image.leftCapWidth(), image.topCapHeight());
  return masked;
}

}  // namespace platform
