/*
 * Opens one surfaceless EGL display per process, makes OpenGL ES 1 contexts on it and copies what
 * they draw into images. The display and the extension's entry points are set up on first use and
 * stay fixed from then on. A thread makes a context current, gives its bound renderbuffer storage
 * of the drawable's size, draws, then presents. A thread-local pointer mirrors EGL's own current
 * context, and the storage and present calls refuse to run for a context that is not current.
 */
#include "platform/gl/GL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <mutex>
#include <vector>

namespace platform::gl {

namespace {

struct GlDisplay {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  bool hasConfig = false;
  FramebufferFunctions functions;
};

template <class F>
void glLoad(F& slot, const char* name) {
  slot = reinterpret_cast<F>(eglGetProcAddress(name));
}

// An early return leaves the defaults, which read as no display, and call_once does not try again.
// The display is stored only after eglInitialize succeeds, so a stored one is ready for use.
const GlDisplay& glDisplay() {
  static GlDisplay shared;
  static std::once_flag once;
  std::call_once(once, [] {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return;
    EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return;
    // The surface type is given as 0 because EGL otherwise asks for window support, and these
    // contexts use no EGL surface.
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_SURFACE_TYPE, 0,
                                 EGL_NONE};
    EGLint count = 0;
    if (eglChooseConfig(display, attributes, &shared.config, 1, &count) && count > 0)
      shared.hasConfig = true;
    shared.display = display;
    FramebufferFunctions& f = shared.functions;
    glLoad(f.genFramebuffers, "glGenFramebuffersOES");
    glLoad(f.deleteFramebuffers, "glDeleteFramebuffersOES");
    glLoad(f.bindFramebuffer, "glBindFramebufferOES");
    glLoad(f.genRenderbuffers, "glGenRenderbuffersOES");
    glLoad(f.deleteRenderbuffers, "glDeleteRenderbuffersOES");
    glLoad(f.bindRenderbuffer, "glBindRenderbufferOES");
    glLoad(f.renderbufferStorage, "glRenderbufferStorageOES");
    glLoad(f.framebufferRenderbuffer, "glFramebufferRenderbufferOES");
    glLoad(f.checkFramebufferStatus, "glCheckFramebufferStatusOES");
    glLoad(f.getRenderbufferParameteriv, "glGetRenderbufferParameterivOES");
    // These eight are kept together or not at all, which lets displayAvailable test one of them
    // for the group. The status and parameter queries are not required and can be null while the
    // rest are set.
    if (!f.genFramebuffers || !f.bindFramebuffer || !f.genRenderbuffers || !f.bindRenderbuffer ||
        !f.renderbufferStorage || !f.framebufferRenderbuffer || !f.deleteFramebuffers ||
        !f.deleteRenderbuffers)
      f = FramebufferFunctions{};
  });
  return shared;
}

thread_local Context* glCurrentContext = nullptr;

}  // namespace

const FramebufferFunctions& oes() {
  return glDisplay().functions;
}

bool displayAvailable() {
  return glDisplay().display != EGL_NO_DISPLAY && oes().genFramebuffers != nullptr;
}

std::shared_ptr<Context> Context::create() {
  if (!displayAvailable()) return nullptr;
  const GlDisplay& d = glDisplay();
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return nullptr;
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  // Without a matching config the context is made with none, since its drawing goes to framebuffer
  // objects.
  EGLContext egl = eglCreateContext(d.display, d.hasConfig ? d.config : EGL_NO_CONFIG_KHR,
                                    EGL_NO_CONTEXT, attributes);
  if (egl == EGL_NO_CONTEXT) return nullptr;
  std::shared_ptr<Context> context(new Context());
  context->context_ = egl;
  return context;
}

Context::~Context() {
  // Letting go first keeps the thread's pointer from dangling, and EGL puts off destroying a
  // context while it is current. Only this thread's pointer is cleared, so another thread using
  // the context must release it beforehand.
  if (glCurrentContext == this) setCurrent(nullptr);
  if (context_) eglDestroyContext(glDisplay().display, static_cast<EGLContext>(context_));
}

Context* Context::current() {
  return glCurrentContext;
}

bool Context::setCurrent(Context* context) {
  const GlDisplay& d = glDisplay();
  // Without a display nothing can be current, so asking for none succeeds.
  if (d.display == EGL_NO_DISPLAY) return context == nullptr;
  EGLContext egl = context ? static_cast<EGLContext>(context->context_) : EGL_NO_CONTEXT;
  if (!eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl)) return false;
  // Set only once EGL has agreed; after a failure the pointer still names the earlier context.
  glCurrentContext = context;
  return true;
}

bool Context::renderbufferStorageFromDrawable(Drawable& drawable) {
  if (glCurrentContext != this || drawable.width() <= 0 || drawable.height() <= 0) return false;
  // Errors left by earlier calls are emptied out, so the check below speaks for the storage call
  // alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  oes().renderbufferStorage(GL_RENDERBUFFER_OES, GL_RGB565_OES, drawable.width(),
                            drawable.height());
  return glGetError() == GL_NO_ERROR;
}

// The drawable's size must still be that of the bound framebuffer; pixels read from outside it are
// undefined.
bool Context::presentRenderbuffer(Drawable& drawable) {
  const int w = drawable.width(), h = drawable.height();
  if (glCurrentContext != this || w <= 0 || h <= 0) return false;
  std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
  // Rows of four-byte pixels then have no padding. An alignment of 8 would stretch a row of 3
  // pixels from 12 bytes to 16 and overrun the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  if (glGetError() != GL_NO_ERROR) return false;
  // The framebuffer's first row is the bottom one.
  std::vector<uint8_t> topDown(pixels.size());
  const size_t row = size_t(w) * 4;
  for (int y = 0; y < h; ++y) {
    // With a height of 3, output row 0 comes from row 2, row 1 from itself and row 2 from row 0.
    const uint8_t* from = pixels.data() + size_t(h - 1 - y) * row;
    uint8_t* to = topDown.data() + size_t(y) * row;
    for (size_t i = 0; i < row; i += 4) {
      to[i] = from[i];
      to[i + 1] = from[i + 1];
      to[i + 2] = from[i + 2];
      to[i + 3] = 255;
    }
  }
  auto image = Image::fromRGBA(w, h, topDown.data());
  // On failure the drawable keeps its last image and count; the count goes up only with a new
  // image in place.
  if (!image) return false;
  drawable.setPresentedImage(std::move(image));
  drawable.countPresent();
  return true;
}

}  // namespace platform::gl
