/*
 * Gives each kind of cairo object its release call, one overload per pointer type, so unique_ptr's
 * deleter call resolves at compile time.
 */
#include "platform/gfx/CairoHandles.h"

#include <cairo.h>

namespace platform {

void CairoDeleter::operator()(cairo_t* cr) const noexcept {
  cairo_destroy(cr);
}
void CairoDeleter::operator()(cairo_surface_t* surface) const noexcept {
  cairo_surface_destroy(surface);
}
void CairoDeleter::operator()(cairo_pattern_t* pattern) const noexcept {
  cairo_pattern_destroy(pattern);
}
void CairoDeleter::operator()(cairo_path_t* path) const noexcept {
  cairo_path_destroy(path);
}
void CairoDeleter::operator()(cairo_font_face_t* face) const noexcept {
  cairo_font_face_destroy(face);
}
void CairoDeleter::operator()(cairo_font_options_t* options) const noexcept {
  cairo_font_options_destroy(options);
}

// The added reference is the one the new handle's deleter drops later, so the holder's own
// reference stays untouched.
CairoSurfacePtr retained(cairo_surface_t* surface) {
  return CairoSurfacePtr(surface ? cairo_surface_reference(surface) : nullptr);
}

}  // namespace platform
