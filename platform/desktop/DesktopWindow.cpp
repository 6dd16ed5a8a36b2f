#include "platform/desktop/DesktopWindow.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/desktop/DisplayConnection.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardDialog.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewRenderer.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "platform/webkit/GlibLoop.h"
#include "platform/webkit/WebKitEngine.h"

namespace platform {

namespace {

// What openWithDesktopHandler starts a handler with (set before the run's threads start).
std::vector<std::pair<std::string, std::optional<std::string>>> gHandlerEnvironment;

// Repeated taps count as one gesture within this time (ms) and distance (points).
constexpr uint32_t kMultiTapMilliseconds = 350;
constexpr float kMultiTapDistance = 10;
// A finger that moves this far (points) inside a scroll view drags its content.
constexpr float kScrollSlop = 8;

DesktopWindow* gOpen = nullptr;  // the one window that follows the views

// Told when the display's connection breaks (main thread).
std::function<void()> gDisplayLostHandler;

// From the portrait screen's points to the drawing's pixels.
cairo_matrix_t screenToPixels(float scale, InterfaceOrientation orientation) {
  const double w = Screen::kWidth, h = Screen::kHeight;
  cairo_matrix_t m;
  switch (orientation) {
    case InterfaceOrientation::LandscapeRight:
      // Turned a quarter anticlockwise: the screen's top edge runs down the left side.
      cairo_matrix_init(&m, 0, -1, 1, 0, 0, w);
      break;
    case InterfaceOrientation::LandscapeLeft:
      cairo_matrix_init(&m, 0, 1, -1, 0, h, 0);
      break;
    case InterfaceOrientation::PortraitUpsideDown:
      cairo_matrix_init(&m, -1, 0, 0, -1, w, h);
      break;
    case InterfaceOrientation::Portrait:
    default:
      cairo_matrix_init_identity(&m);
      break;
  }
  cairo_matrix_t scaled;
  cairo_matrix_init_scale(&scaled, scale, scale);
  cairo_matrix_multiply(&m, &m, &scaled);
  return m;
}

// What a paste takes of the selection: a person's text, not a file.
constexpr size_t kMaxPastedBytes = 256 * 1024;

// The key, when it is one a dialog answers.
std::optional<DialogKey> dialogKeyOf(const GdkEventKey& key) {
  if (key.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return std::nullopt;
  switch (key.keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return DialogKey::Return;
    case GDK_KEY_Escape:
      return DialogKey::Escape;
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
      return key.state & GDK_SHIFT_MASK ? DialogKey::BackTab : DialogKey::Tab;
    case GDK_KEY_ISO_Left_Tab:
      return DialogKey::BackTab;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      return DialogKey::Space;
    default:
      return std::nullopt;
  }
}

// The key, when it is one the keyboard's focus moves or acts with: F6 and Ctrl+Tab switch
// between the content and the tab bar.
std::optional<FocusKey> focusKeyOf(const GdkEventKey& key) {
  const bool tab = key.keyval == GDK_KEY_Tab || key.keyval == GDK_KEY_KP_Tab ||
                   key.keyval == GDK_KEY_ISO_Left_Tab;
  if (key.keyval == GDK_KEY_F6 || (tab && (key.state & GDK_CONTROL_MASK))) return FocusKey::Switch;
  if (key.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return std::nullopt;
  switch (key.keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return FocusKey::Left;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return FocusKey::Right;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return FocusKey::Up;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return FocusKey::Down;
    default:
      break;
  }
  const std::optional<DialogKey> dialogKey = dialogKeyOf(key);
  if (!dialogKey) return std::nullopt;
  switch (*dialogKey) {
    case DialogKey::Return:
      return FocusKey::Return;
    case DialogKey::Escape:
      return FocusKey::Escape;
    case DialogKey::Tab:
      return FocusKey::Tab;
    case DialogKey::BackTab:
      return FocusKey::BackTab;
    case DialogKey::Space:
      return FocusKey::Space;
  }
  return std::nullopt;
}

// A paste on its way from the selection's owner: the field being edited when it was asked
// for, which takes it only if it still is when the text arrives.
struct PendingPaste {
  std::weak_ptr<View> target;
};

void pastedTextArrived(GtkClipboard* /*clipboard*/, const gchar* utf8, gpointer data) {
  const std::unique_ptr<PendingPaste> paste(static_cast<PendingPaste*>(data));
  const std::shared_ptr<View> target = paste->target.lock();
  if (!utf8 || !target || !target->isFirstResponder()) return;
  std::string_view bytes(utf8, strnlen(utf8, kMaxPastedBytes + 1));
  if (bytes.size() > kMaxPastedBytes) {
    // Cut before the character the limit falls in.
    bytes = bytes.substr(0, kMaxPastedBytes);
    while (!bytes.empty() && (static_cast<unsigned char>(bytes.back()) & 0xC0) == 0x80)
      bytes.remove_suffix(1);
    if (!bytes.empty() && static_cast<unsigned char>(bytes.back()) >= 0xC0) bytes.remove_suffix(1);
  }
  String text = fromUtf8(bytes);
  if (text.empty()) return;
  if (auto* field = dynamic_cast<TextField*>(target.get())) {
    // A field holds one line: the pasted line breaks become spaces.
    String line;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
      line += text[i] == u'\r' || text[i] == u'\n' ? u' ' : text[i];
    }
    field->insertText(line);
  } else if (auto* view = dynamic_cast<TextView*>(target.get())) {
    view->insertText(text);
  }
}

// The grey activity sign (twelve spokes, the leading one darkest), 20 points across, at the
// centre of a rectangle of the drawing.
void drawLoadingSign(cairo_t* cr, const Rect& pixels, float scale) {
  if (pixels.size.width < 1 || pixels.size.height < 1) return;
  cairo_save(cr);
  cairo_translate(cr, pixels.midX(), pixels.midY());
  cairo_scale(cr, scale, scale);
  cairo_set_line_width(cr, 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  constexpr int kSpokes = 12;
  for (int i = 0; i < kSpokes; ++i) {
    const double angle = 2 * M_PI * i / kSpokes;
    cairo_set_source_rgba(cr, 0.45, 0.45, 0.45, 1.0 - 0.7 * i / kSpokes);
    cairo_move_to(cr, 5 * std::sin(angle), -5 * std::cos(angle));
    cairo_line_to(cr, 9 * std::sin(angle), -9 * std::cos(angle));
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// The visible windows, back to front.
std::vector<Window*> visibleWindows() {
  std::vector<Window*> windows;
  for (Window* w : Application::shared().windows())
    if (!w->isHidden()) windows.push_back(w);
  std::stable_sort(windows.begin(), windows.end(), [](const Window* a, const Window* b) {
    return a->windowLevel() < b->windowLevel();
  });
  return windows;
}

// The box that holds the drawing and the pages' widgets: a GtkFixed that asks for the size it
// is given (the screen's) whatever its children reach. A widget that reaches past the screen (a
// page sliding in, a dialog bouncing past its size) is cut at the window's edge; a plain
// GtkFixed asks for the union of its children, and the window, which the person cannot resize,
// would grow to it and stay so.
struct ScreenFixed {
  GtkFixed fixed;
};
struct ScreenFixedClass {
  GtkFixedClass base;
};
G_DEFINE_TYPE(ScreenFixed, screen_fixed, GTK_TYPE_FIXED)

void screenFixedSize(GtkWidget* widget, GtkOrientation orientation, gint* minimum, gint* natural) {
  int width = 0, height = 0;
  gtk_widget_get_size_request(widget, &width, &height);
  *minimum = *natural = std::max(0, orientation == GTK_ORIENTATION_HORIZONTAL ? width : height);
}

void screen_fixed_class_init(ScreenFixedClass* type) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(type);
  widget->get_preferred_width = [](GtkWidget* w, gint* minimum, gint* natural) {
    screenFixedSize(w, GTK_ORIENTATION_HORIZONTAL, minimum, natural);
  };
  widget->get_preferred_height = [](GtkWidget* w, gint* minimum, gint* natural) {
    screenFixedSize(w, GTK_ORIENTATION_VERTICAL, minimum, natural);
  };
}

void screen_fixed_init(ScreenFixed*) {}

bool shownInWindow(const View& view) {
  for (const View* v = &view; v; v = v->superview())
    if (v->isHidden() || v->alpha() < 0.01f) return false;
  return true;
}

void collectWebViews(View& view, std::vector<WebView*>& out) {
  if (auto* web = dynamic_cast<WebView*>(&view)) out.push_back(web);
  for (const auto& s : view.subviews()) collectWebViews(*s, out);
}

// Whether a view painted after `view` (a later sibling of it or of an ancestor, in the same
// window) shows over the view's centre: the page is then hidden, since the engine's widget
// would cover what is drawn over it (an alert over a page, say).
bool coveredAtCentre(const View& view) {
  const Rect own = view.convertRectToView(view.bounds(), nullptr);
  const Point centre{own.midX(), own.midY()};
  for (const View* v = &view; v->superview(); v = v->superview()) {
    const auto& siblings = v->superview()->subviews();
    bool after = false;
    for (const auto& s : siblings) {
      if (s.get() == v) {
        after = true;
        continue;
      }
      if (!after || s->isHidden() || s->alpha() < 0.01f) continue;
      if (s->convertRectToView(s->bounds(), nullptr).contains(centre)) return true;
    }
  }
  return false;
}

// Whether a view's own axes run along the drawing's (right and down, unturned) once its
// ancestors' transforms and the window's turn are applied.
bool standsUpright(const View& view, const cairo_matrix_t& toPixels) {
  const Point o = view.convertPointToView({0, 0}, nullptr);
  const Point x = view.convertPointToView({1, 0}, nullptr);
  const Point y = view.convertPointToView({0, 1}, nullptr);
  double pts[3][2] = {{o.x, o.y}, {x.x, x.y}, {y.x, y.y}};
  for (auto& p : pts) cairo_matrix_transform_point(&toPixels, &p[0], &p[1]);
  const double xx = pts[1][0] - pts[0][0], xy = pts[1][1] - pts[0][1];
  const double yx = pts[2][0] - pts[0][0], yy = pts[2][1] - pts[0][1];
  constexpr double kSlack = 1e-3;
  return xx > kSlack && yy > kSlack && std::abs(xy) < kSlack * xx && std::abs(yx) < kSlack * yy;
}

// A point of the screen in a window's own coordinates, and the point mirrored about the
// screen's centre (the second finger of a pinch).
Point inWindow(const Window& window, Point screenPoint) {
  const Rect frame = window.frame(), bounds = window.bounds();
  return {screenPoint.x - frame.origin.x + bounds.origin.x,
          screenPoint.y - frame.origin.y + bounds.origin.y};
}
Point mirrored(Point screenPoint) {
  return {Screen::kWidth - screenPoint.x, Screen::kHeight - screenPoint.y};
}

String textOfKey(guint keyval) {
  const gunichar c = gdk_keyval_to_unicode(keyval);
  if (c == 0 || g_unichar_iscntrl(c)) return {};
  String text;
  if (c >= 0x10000) {
    text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else {
    text.push_back(static_cast<char16_t>(c));
  }
  return text;
}

}  // namespace

void paintScreen(cairo_t* cr, float scale, InterfaceOrientation orientation) {
  OMBRIX_CHECK_MAIN_THREAD();
  const std::vector<Window*> windows = visibleWindows();
  auto bitmap =
      BitmapContext::create(Size{Screen::kWidth, Screen::kHeight}, std::clamp(scale, 1.0f, 4.0f));
  if (!bitmap) return;
  for (Window* w : windows) {
    auto keep = w->weak_from_this().lock();
    w->layoutIfNeeded();
    GraphicsStateSaver save(*bitmap);
    const Rect frame = w->frame();
    bitmap->translateCTM(frame.origin.x, frame.origin.y);
    renderView(*w, *bitmap);
  }
  const std::shared_ptr<Image> picture = bitmap->makeImage();
  cairo_save(cr);
  cairo_matrix_t m = screenToPixels(bitmap->scale(), orientation);
  cairo_transform(cr, &m);
  // The bitmap is in pixels: its points are 1/scale of them.
  cairo_set_source_surface(cr, picture->surface(), 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_matrix_t toBitmap;
  cairo_matrix_init_scale(&toBitmap, bitmap->scale(), bitmap->scale());
  cairo_pattern_set_matrix(pattern, &toBitmap);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_FAST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, 0, 0, Screen::kWidth, Screen::kHeight);
  cairo_fill(cr);
  cairo_restore(cr);
}

Size screenPixelSize(float scale, InterfaceOrientation orientation) {
  scale = std::clamp(scale, 1.0f, 4.0f);
  const Size portrait{std::ceil(Screen::kWidth * scale), std::ceil(Screen::kHeight * scale)};
  return isLandscape(orientation) ? Size{portrait.height, portrait.width} : portrait;
}

// ---------------------------------------------------------------------------------------------

struct DesktopWindow::HeldTouch {
  std::shared_ptr<Touch> touch;
  std::weak_ptr<View> window;
  guint button;
  bool mirrored;
  Point start;  // on the screen
  // Once the finger has moved past the slop inside a scroll view, the touch is cancelled and
  // the drag scrolls that view instead.
  std::weak_ptr<View> scroller;
  Point startOffset;
};

struct DesktopWindow::HostedView {
  std::weak_ptr<View> view;
  WebView* raw;
  Rect pixels;  // where its widget lies in the drawing
  bool shown;
};

bool DesktopWindow::openWithDesktopHandler(const String& url, std::string& error) {
  OMBRIX_CHECK_MAIN_THREAD();
  GError* failure = nullptr;
  const std::string uri = toUtf8(url);
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& [name, value] : gHandlerEnvironment) {
    if (value) {
      g_app_launch_context_setenv(context, name.c_str(), value->c_str());
    } else {
      g_app_launch_context_unsetenv(context, name.c_str());
    }
  }
  const bool opened = g_app_info_launch_default_for_uri(uri.c_str(), context, &failure);
  g_object_unref(context);
  if (failure) {
    error = failure->message ? failure->message : "unknown";
    g_error_free(failure);
  }
  return opened;
}

void DesktopWindow::setHandlerEnvironment(
    std::vector<std::pair<std::string, std::optional<std::string>>> variables) {
  gHandlerEnvironment = std::move(variables);
}

bool DesktopWindow::canOpenDisplay() {
  return gtk_init_check(nullptr, nullptr);
}

std::unique_ptr<DesktopWindow> DesktopWindow::open(const DesktopWindowOptions& options) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (gOpen || !gtk_init_check(nullptr, nullptr)) return nullptr;
  // GTK's text keeps the font library's caches until the process ends.
  keepFontLibraryAtExit();
  // GTK's sources run in the main run loop's turns.
  RunLoop& loop = RunLoop::main();
  if (loop.pollParticipant() != &GlibLoop::main()) loop.setPollParticipant(&GlibLoop::main());
  watchDisplayConnection([] {
    if (gDisplayLostHandler) gDisplayLostHandler();
  });
  return std::unique_ptr<DesktopWindow>(new DesktopWindow(options));
}

void DesktopWindow::setDisplayLostHandler(std::function<void()> handler) {
  OMBRIX_CHECK_MAIN_THREAD();
  gDisplayLostHandler = std::move(handler);
}

bool DesktopWindow::displayLost() {
  return displayConnectionLost();
}

DesktopWindow::DesktopWindow(const DesktopWindowOptions& options)
    : scale_(std::clamp(std::isfinite(options.scale) ? options.scale : 1.0f, 1.0f, 4.0f)),
      orientation_(Application::shared().statusBarOrientation()) {
  gOpen = this;
  // The person types on the computer's keyboard: none comes up over the window's views.
  Keyboard::setHeight(0);
  toplevel_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(toplevel_), options.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(toplevel_), FALSE);
  if (!options.icon.empty()) {
    GError* failure = nullptr;
    if (!gtk_window_set_icon_from_file(GTK_WINDOW(toplevel_), options.icon.c_str(), &failure)) {
      consoleLogf("window icon %s: %s", options.icon.string().c_str(),
                  failure && failure->message ? failure->message : "unreadable");
      if (failure) g_error_free(failure);
    }
  }
  fixed_ = GTK_WIDGET(g_object_new(screen_fixed_get_type(), nullptr));
  area_ = gtk_drawing_area_new();
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_BUTTON_MOTION_MASK | GDK_KEY_PRESS_MASK);
  gtk_widget_set_can_focus(area_, TRUE);
  gtk_fixed_put(GTK_FIXED(fixed_), area_, 0, 0);
  gtk_container_add(GTK_CONTAINER(toplevel_), fixed_);
  fitToOrientation();

  g_signal_connect(area_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) {
                     static_cast<DesktopWindow*>(self)->draw(cr);
                     return gboolean(TRUE);
                   }),
                   this);
  g_signal_connect(area_, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) {
                     return gboolean(static_cast<DesktopWindow*>(self)->buttonPressed(*event));
                   }),
                   this);
  g_signal_connect(area_, "button-release-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) {
                     return gboolean(static_cast<DesktopWindow*>(self)->buttonReleased(*event));
                   }),
                   this);
  g_signal_connect(area_, "motion-notify-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) {
                     return gboolean(static_cast<DesktopWindow*>(self)->pointerMoved(*event));
                   }),
                   this);
  g_signal_connect(toplevel_, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) {
                     return gboolean(static_cast<DesktopWindow*>(self)->keyPressed(*event));
                   }),
                   this);
  // Closing does not destroy the window: the handler ends the run, and the owner destroys it.
  g_signal_connect(toplevel_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                     auto* desktop = static_cast<DesktopWindow*>(self);
                     if (desktop->closeHandler_) desktop->closeHandler_();
                     return gboolean(TRUE);
                   }),
                   this);

  View::setChangeObserver([](View& view) {
    if (gOpen) gOpen->viewChanged(view);
  });
  gtk_widget_show_all(toplevel_);
  gtk_widget_grab_focus(area_);
  setNeedsRepaint();
}

DesktopWindow::~DesktopWindow() {
  View::setChangeObserver({});
  gOpen = nullptr;
  gDisplayLostHandler = nullptr;
  Keyboard::setHeight(Keyboard::kHeight);
  // With the display gone, the widgets stay as they are until the process ends.
  if (displayConnectionLost()) return;
  for (HostedView& h : hosted_)
    if (auto view = h.view.lock()) hostWebView(*h.raw, nullptr, {}, 1, true);
  hosted_.clear();
  gtk_widget_destroy(toplevel_);
}

void DesktopWindow::viewChanged(View& view) {
  if (busy_) return;
  // A view outside every window shows nowhere (yet): adding it to one is a change too.
  if (!view.window() && !dynamic_cast<Window*>(&view)) return;
  setNeedsRepaint();
}

void DesktopWindow::setNeedsRepaint() {
  if (tickPending_) return;
  tickPending_ = true;
  gtk_widget_add_tick_callback(
      area_,
      [](GtkWidget*, GdkFrameClock*, gpointer self) {
        static_cast<DesktopWindow*>(self)->frameTick();
        return gboolean(G_SOURCE_REMOVE);
      },
      this, nullptr);
}

void DesktopWindow::frameTick() {
  tickPending_ = false;
  busy_ = true;
  for (Window* w : visibleWindows()) w->layoutIfNeeded();
  busy_ = false;
  fitToOrientation();
  placeWebViews();
  drawQueued_ = true;
  gtk_widget_queue_draw(area_);
}

void DesktopWindow::fitToOrientation() {
  orientation_ = Application::shared().statusBarOrientation();
  const Size size = screenPixelSize(scale_, orientation_);
  const int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
  gtk_widget_set_size_request(area_, width, height);
  gtk_widget_set_size_request(fixed_, width, height);
}

void DesktopWindow::draw(cairo_t* cr) {
  drawQueued_ = false;
  busy_ = true;
  paintScreen(cr, scale_, orientation_);
  // Under each page on screen, a loading sign: the engine's widget shows nothing until its
  // first frame in the window (a second or more the first time a page shows, the engine
  // setting up its drawing there), and then covers the sign (the engine fills a page's
  // background). So the person sees the page is coming rather than an empty body.
  for (const HostedView& h : hosted_)
    if (h.shown && !h.view.expired()) drawLoadingSign(cr, h.pixels, scale_);
  busy_ = false;
  ++paints_;
}

Point DesktopWindow::screenPointAt(double x, double y) const {
  cairo_matrix_t m = screenToPixels(scale_, orientation_);
  cairo_matrix_invert(&m);
  cairo_matrix_transform_point(&m, &x, &y);
  return {static_cast<float>(x), static_cast<float>(y)};
}

Point DesktopWindow::pixelAt(Point screenPoint) const {
  const cairo_matrix_t m = screenToPixels(scale_, orientation_);
  double x = screenPoint.x, y = screenPoint.y;
  cairo_matrix_transform_point(&m, &x, &y);
  return {static_cast<float>(x), static_cast<float>(y)};
}

// --- Web views

void DesktopWindow::placeWebViews() {
  std::vector<WebView*> found;
  const std::vector<Window*> windows = visibleWindows();
  for (Window* w : windows) collectWebViews(*w, found);
  const cairo_matrix_t m = screenToPixels(scale_, orientation_);
  std::vector<HostedView> now;
  for (WebView* web : found) {
    const std::shared_ptr<View> held = web->weak_from_this().lock();
    Window* window = web->window();
    if (!held || !window) continue;
    // Its frame on the screen, then in pixels (the bounding box when turned).
    const Rect inWindow = web->convertRectToView(web->bounds(), nullptr);
    const Rect onScreen = inWindow.offsetBy(window->frame().origin.x, window->frame().origin.y);
    double xs[2] = {onScreen.minX(), onScreen.maxX()}, ys[2] = {onScreen.minY(), onScreen.maxY()};
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (double x : xs)
      for (double y : ys) {
        double px = x, py = y;
        cairo_matrix_transform_point(&m, &px, &py);
        x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
      }
    const Rect pixels(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                      static_cast<float>(y1 - y0));
    // The engine's widget stands upright: a page that shows turned in the window (inside a
    // landscape screen while the window is upright, say) goes back off-screen, and the
    // renderer draws it turned with the views around it.
    if (!standsUpright(*web, m)) continue;
    const bool topWindow = window == windows.back();
    const bool shown = topWindow && shownInWindow(*web) && !coveredAtCentre(*web) &&
                       pixels.size.width >= 1 && pixels.size.height >= 1;
    if (!hostWebView(*web, fixed_, pixels, scale_, shown)) continue;
    now.push_back({held, web, pixels, shown});
  }
  // Pages that left every window go back off-screen.
  for (HostedView& h : hosted_) {
    auto view = h.view.lock();
    if (!view) continue;
    const bool still =
        std::any_of(now.begin(), now.end(), [&](const HostedView& n) { return n.raw == h.raw; });
    if (!still) hostWebView(*h.raw, nullptr, {}, 1, true);
  }
  hosted_ = std::move(now);
}

std::vector<std::shared_ptr<WebView>> DesktopWindow::hostedWebViews() const {
  std::vector<std::shared_ptr<WebView>> views;
  for (const HostedView& h : hosted_)
    if (auto view = h.view.lock()) views.push_back(std::static_pointer_cast<WebView>(view));
  return views;
}

// --- Input

Window* DesktopWindow::windowForTouchAt(Point screenPoint) const {
  const std::vector<Window*> windows = visibleWindows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    Window* w = *it;
    if (w->hitTest(inWindow(*w, screenPoint), nullptr)) return w;
  }
  Window* key = Application::shared().keyWindow();
  return key && !key->isHidden() ? key : nullptr;
}

bool DesktopWindow::buttonPressed(const GdkEvent& event) {
  if (event.type != GDK_BUTTON_PRESS) return true;  // double presses: counted here instead
  const GdkEventButton& press = event.button;
  gtk_widget_grab_focus(area_);
  // The middle button alone pastes the primary selection into the field being edited, as
  // X11's programs do; with another button held it is a second finger.
  if (press.button == 2 && touches_.empty() && !(press.state & GDK_CONTROL_MASK)) {
    if (View* field = editedField()) return pasteInto(*field, GDK_SELECTION_PRIMARY);
  }
  for (const HeldTouch& held : touches_)
    if (held.button == press.button) return true;
  const Point point = screenPointAt(press.x, press.y);
  Window* window = windowForTouchAt(point);
  if (!window) return true;
  const uint32_t time = press.time;
  const float dx = point.x - lastTapPoint_.x, dy = point.y - lastTapPoint_.y;
  const bool again = lastTapCount_ > 0 && time - lastTapTime_ <= kMultiTapMilliseconds &&
                     dx * dx + dy * dy <= kMultiTapDistance * kMultiTapDistance;
  const int32_t taps = again ? lastTapCount_ + 1 : 1;
  auto keep = window->weak_from_this().lock();
  touches_.push_back({window->touchDown(inWindow(*window, point), taps),
                      keep,
                      press.button,
                      false,
                      point,
                      {},
                      {}});
  if (touches_.size() == 1 && (press.state & GDK_CONTROL_MASK)) {
    const Point other = mirrored(point);
    touches_.push_back({window->touchDown(inWindow(*window, other), taps),
                        keep,
                        press.button,
                        true,
                        other,
                        {},
                        {}});
  }
  return true;
}

bool DesktopWindow::pointerMoved(const GdkEvent& event) {
  if (touches_.empty()) return true;
  const Point point = screenPointAt(event.motion.x, event.motion.y);
  const guint button = touches_.back().button;
  if (touches_.size() == 1 && dragScrolls(touches_.front(), point)) return true;
  for (HeldTouch& held : touches_) {
    if (held.button != button) continue;
    auto window = held.window.lock();
    if (!window) continue;
    auto& w = static_cast<Window&>(*window);
    w.touchMove(held.touch, inWindow(w, held.mirrored ? mirrored(point) : point));
  }
  return true;
}

bool DesktopWindow::dragScrolls(HeldTouch& held, Point point) {
  const Point moved{point.x - held.start.x, point.y - held.start.y};
  auto scroller = held.scroller.lock();
  if (!scroller) {
    if (moved.x * moved.x + moved.y * moved.y < kScrollSlop * kScrollSlop) return false;
    ScrollView* found = nullptr;
    for (View* v = held.touch->view(); v && !found; v = v->superview()) {
      auto* scroll = dynamic_cast<ScrollView*>(v);
      if (!scroll || !scroll->isScrollEnabled()) continue;
      const Point lo = scroll->minimumContentOffset(), hi = scroll->maximumContentOffset();
      if (hi.x > lo.x || hi.y > lo.y) found = scroll;
    }
    if (!found) return false;
    scroller = found->weak_from_this().lock();
    held.scroller = scroller;
    held.startOffset = found->contentOffset();
    if (auto window = held.window.lock()) static_cast<Window&>(*window).touchCancel(held.touch);
    found->beginDragging();
  }
  auto& scroll = static_cast<ScrollView&>(*scroller);
  const Point lo = scroll.minimumContentOffset(), hi = scroll.maximumContentOffset();
  // The content follows the finger: moving up shows what lies further down.
  scroll.setContentOffset({std::clamp(held.startOffset.x - moved.x, lo.x, std::max(lo.x, hi.x)),
                           std::clamp(held.startOffset.y - moved.y, lo.y, std::max(lo.y, hi.y))});
  return true;
}

bool DesktopWindow::buttonReleased(const GdkEvent& event) {
  const GdkEventButton& release = event.button;
  const Point point = screenPointAt(release.x, release.y);
  std::vector<HeldTouch> ending;
  auto split = std::stable_partition(touches_.begin(), touches_.end(), [&](const HeldTouch& h) {
    return h.button != release.button;
  });
  ending.assign(split, touches_.end());
  touches_.erase(split, touches_.end());
  for (HeldTouch& held : ending) {
    if (auto scroller = held.scroller.lock()) {
      static_cast<ScrollView&>(*scroller).endDragging(false);
      continue;
    }
    auto window = held.window.lock();
    if (!window) continue;
    if (!held.mirrored) {
      lastTapTime_ = release.time;
      lastTapPoint_ = point;
      lastTapCount_ = held.touch->tapCount();
    }
    auto& w = static_cast<Window&>(*window);
    w.touchUp(held.touch, inWindow(w, held.mirrored ? mirrored(point) : point));
  }
  return true;
}

View* DesktopWindow::editedField() const {
  View* responder = nullptr;
  if (Window* keyWindow = Application::shared().keyWindow())
    responder = keyWindow->firstResponder();
  if (!responder) {
    for (Window* w : visibleWindows())
      if (w->firstResponder()) responder = w->firstResponder();
  }
  return dynamic_cast<TextField*>(responder) || dynamic_cast<TextView*>(responder) ? responder
                                                                                   : nullptr;
}

bool DesktopWindow::pasteInto(View& field, GdkAtom selection) {
  // Asked of the selection's owner (another program, or GTK itself) and answered on a later
  // turn of the loop: the loop is not run inside this call.
  GtkClipboard* clipboard =
      gtk_clipboard_get_for_display(gtk_widget_get_display(toplevel_), selection);
  gtk_clipboard_request_text(clipboard, pastedTextArrived,
                             new PendingPaste{field.weak_from_this()});
  return true;
}

void DesktopWindow::focusPage() {
  GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(toplevel_));
  if (focused && focused != area_) return;  // in a page already
  GtkWidget* page = nullptr;                // the last shown: drawn in front
  GList* children = gtk_container_get_children(GTK_CONTAINER(fixed_));
  for (GList* child = children; child; child = child->next) {
    auto* widget = static_cast<GtkWidget*>(child->data);
    if (widget != area_ && gtk_widget_get_mapped(widget)) page = widget;
  }
  g_list_free(children);
  if (page) gtk_widget_grab_focus(page);
}

bool DesktopWindow::keyPressed(const GdkEvent& event) {
  const GdkEventKey& key = event.key;
  // A dialog on screen answers its keys before any field under it sees them.
  if (const std::optional<DialogKey> answer = dialogKeyOf(key)) {
    if (KeyboardDialog* dialog = frontKeyboardDialog(visibleWindows())) {
      auto keep = dynamic_cast<View&>(*dialog).weak_from_this().lock();
      return dialog->answerKey(*answer);
    }
  }
  // Then the keyboard's focus; what its area does not take is the field's.
  if (const std::optional<FocusKey> focusKey = focusKeyOf(key))
    if (keyboardFocus_.answer(visibleWindows(), *focusKey)) return true;
  View* responder = editedField();
  if (!responder) {
    // Nothing of ours takes Tab: the page on screen does, so that its links are reached and
    // followed (Tab, Return) as in a browser; the engine's widget then has the keys we leave.
    if (key.keyval == GDK_KEY_Tab || key.keyval == GDK_KEY_ISO_Left_Tab) focusPage();
    return false;
  }
  auto keep = responder->weak_from_this().lock();
  auto* field = dynamic_cast<TextField*>(responder);
  auto* text = dynamic_cast<TextView*>(responder);
  const guint modifiers = key.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
  if (((modifiers & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK &&
       (key.keyval == GDK_KEY_v || key.keyval == GDK_KEY_V)) ||
      (modifiers == GDK_SHIFT_MASK &&
       (key.keyval == GDK_KEY_Insert || key.keyval == GDK_KEY_KP_Insert)))
    return pasteInto(*responder, GDK_SELECTION_CLIPBOARD);
  switch (key.keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      field ? field->returnKey() : text->returnKey();
      return true;
    case GDK_KEY_BackSpace:
      field ? field->deleteBackward() : text->deleteBackward();
      return true;
    default:
      break;
  }
  if (key.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return false;
  const String typed = textOfKey(key.keyval);
  if (typed.empty()) return false;
  field ? field->insertText(typed) : text->insertText(typed);
  return true;
}

}  // namespace platform

// For the leak checker of sanitizer builds: the toolkit's and the web engine's libraries
// (GLib, GTK, fontconfig, D-Bus, the engine's script library) keep allocations of their own until
// the process ends, which would be reported as leaks of any process that opened a window.
// Allocations of ours outside their callbacks are still checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n";
}
