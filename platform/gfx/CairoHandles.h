#pragma once
// Owning handles for cairo objects: std::unique_ptr with the library's release function as
// deleter, so that every way out of a scope drops what was made there. The deleters are
// defined out of line, so this header needs no cairo header. A handle owns one reference;
// `retained` takes an extra reference for a handle of its own.
#include <memory>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;
typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_font_options cairo_font_options_t;
typedef struct cairo_path cairo_path_t;

namespace platform {

struct CairoDeleter {
  void operator()(cairo_t* cr) const noexcept;
  void operator()(cairo_surface_t* surface) const noexcept;
  void operator()(cairo_pattern_t* pattern) const noexcept;
  void operator()(cairo_path_t* path) const noexcept;
  void operator()(cairo_font_face_t* face) const noexcept;
  void operator()(cairo_font_options_t* options) const noexcept;
};

using CairoContextPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;
using CairoPatternPtr = std::unique_ptr<cairo_pattern_t, CairoDeleter>;
using CairoPathPtr = std::unique_ptr<cairo_path_t, CairoDeleter>;
using CairoFontFacePtr = std::unique_ptr<cairo_font_face_t, CairoDeleter>;
using CairoFontOptionsPtr = std::unique_ptr<cairo_font_options_t, CairoDeleter>;

// A handle of its own on an object someone else holds (null stays null).
CairoSurfacePtr retained(cairo_surface_t* surface);

}  // namespace platform
