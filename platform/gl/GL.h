#pragma once
// OpenGL ES 1.1 for drawing code above the platform layer: the core entry points of the
// system's GLES 1 library, the framebuffer-object extension through the context's loaded
// entry points (the library exports the core ones only), and contexts whose drawable is an
// offscreen renderbuffer read back into an image.
//
// Contexts live on Mesa's surfaceless display: no window system, made current without a
// surface; what they draw goes to framebuffer objects. Set LIBGL_ALWAYS_SOFTWARE=1 to stay on
// the software rasteriser.
//
// Threads: a context is current on one thread at a time; the display is shared and made
// once per process.
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <memory>

#include "platform/gfx/Image.h"

namespace platform::gl {

// The framebuffer-object extension's entry points (null members while unavailable).
struct FramebufferFunctions {
  PFNGLGENFRAMEBUFFERSOESPROC genFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSOESPROC deleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFEROESPROC bindFramebuffer = nullptr;
  PFNGLGENRENDERBUFFERSOESPROC genRenderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSOESPROC deleteRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFEROESPROC bindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEOESPROC renderbufferStorage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFEROESPROC framebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSOESPROC checkFramebufferStatus = nullptr;
  PFNGLGETRENDERBUFFERPARAMETERIVOESPROC getRenderbufferParameteriv = nullptr;
};
// Loaded with the display; all null when there is no display.
const FramebufferFunctions& oes();

// Whether the surfaceless display could be opened.
bool displayAvailable();

// A drawable an OpenGL ES 1 context can render to: the layer of a view, whose storage is a
// 16-bit colour renderbuffer of the layer's size and whose presented frames become an image.
class Drawable {
 public:
  void setSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  int width() const { return width_; }
  int height() const { return height_; }
  // The last frame presented, top row first; null before the first.
  const std::shared_ptr<Image>& presentedImage() const { return presented_; }
  void setPresentedImage(std::shared_ptr<Image> image) { presented_ = std::move(image); }
  // How many frames were presented.
  int presentCount() const { return presentCount_; }
  void countPresent() { ++presentCount_; }

 private:
  int width_ = 0, height_ = 0;
  std::shared_ptr<Image> presented_;
  int presentCount_ = 0;
};

class Context {
 public:
  // An OpenGL ES 1 context; null when the display or the context cannot be made.
  static std::shared_ptr<Context> create();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The context current on this thread (one of ours), or null.
  static Context* current();
  // Makes the context (null: none) current on this thread; false on failure.
  static bool setCurrent(Context* context);

  // Gives the bound renderbuffer RGB565 storage of the drawable's size; false (and no
  // storage) when a side is 0 or the storage cannot be made. The context must be current.
  bool renderbufferStorageFromDrawable(Drawable& drawable);
  // Reads the bound framebuffer back into the drawable's image (top row first, opaque);
  // false when nothing could be read. The context must be current.
  bool presentRenderbuffer(Drawable& drawable);

 private:
  Context() = default;
  void* context_ = nullptr;  // EGLContext
};

}  // namespace platform::gl
