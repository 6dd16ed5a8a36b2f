#pragma once
// The device's screen, finger and keyboard as a window, a mouse and a keyboard on a desktop
// (GTK 3 on the display). The window shows the application's visible windows, painted from
// their view trees by the view renderer, 320 x 480 points at a chosen scale, turned for the
// landscape orientations the screens ask for (the status bar's orientation).
//
// Redraws follow the views: any change of a view (see View::setChangeObserver) asks for one
// repaint at the next frame of GTK's frame clock, so many changes cost one paint.
//
// Input: the left button pressed, moved and released is a touch through its phases, given to
// the window under it by the window's own hit testing (Window::touchDown and friends), its tap
// count kept as the device counts repeated taps at one spot. A second button pressed while
// another is held begins a second touch (the pointer moves the touch begun last); with Ctrl
// held, a press also begins a second touch mirrored about the screen's centre (a pinch). A
// finger that moves past a few points inside a scroll view with room to scroll is cancelled
// and drags that view's content instead, as the device's scroll views take drags over. Keys
// go to the key window's first responder when it is a text field or text view; the keyboard's
// notifications are those of the window's own first-responder handling. Ctrl+V and Shift+Insert
// paste the clipboard there, a middle click (no other button held) the primary selection. An
// alert on screen (KeyboardDialog) takes Return, Escape, Tab and Space first. Then the keyboard's
// focus (KeyboardFocusRouter) takes the arrows, Tab, Return, Space and Escape when an area holds
// it (the game's board, or the tab bar once F6 or Ctrl+Tab brought the focus there), and leaves
// the field being edited the keys the area does not take; Tab with no field either goes to the
// page shown in front (the engine's widget takes the keyboard's focus). A key grants no link
// (Application::noteTap): typing is no request to leave the client.
//
// Web views running on the real engine are shown by the engine's own widgets, placed over the
// drawing at their frames and kept there as the views move, hide or leave. A click in such a
// widget (pressed and released at one spot) is a tap of its web view too (the engine notes it). The
// widgets stand upright: a page inside a landscape screen is placed so while the window is turned
// with it; one that would show turned is drawn by the renderer instead.
//
// GTK runs on GLib's default context, which the main run loop drives (GlibLoop): no loop of
// its own and no thread.
//
// Threads: main thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/CairoHandles.h"
#include "platform/gfx/Geometry.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyboardFocus.h"

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;
typedef struct _GdkAtom* GdkAtom;

namespace platform {

class View;
class WebView;
class Window;

struct DesktopWindowOptions {
  // Pixels per point, for screens of high density (clamped to 1..4).
  float scale = 1;
  std::string title = "Ombrix";
  // The window's icon (a PNG); none when empty or unreadable.
  std::filesystem::path icon;
};

// Paints the application's visible windows (by level, then the order they showed in) as the
// screen in the orientation, `scale` pixels a point, from the context's origin: the repaint
// path of the desktop window, open to the benchmark.
void paintScreen(cairo_t* cr, float scale, InterfaceOrientation orientation);
// The size in pixels of the screen so painted.
Size screenPixelSize(float scale, InterfaceOrientation orientation);

class DesktopWindow {
 public:
  // Opens GTK on the display and shows the window; null when no display can be opened or
  // a desktop window is open already (there is one screen).
  static std::unique_ptr<DesktopWindow> open(const DesktopWindowOptions& options = {});
  // Whether GTK can open the display that $DISPLAY names (it stays open for the process).
  static bool canOpenDisplay();
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // Hands a URL that leaves the client to the desktop's own handler for its scheme (the
  // browser, the mail program): false, with GIO's reason in `error`, when none takes it.
  static bool openWithDesktopHandler(const String& url, std::string& error);
  // The environment variables the handler is started with where they differ from the
  // process's (a value, or none: taken away): the desktop user's own folders where the client
  // moved its libraries' ones into its home. Before the run's threads start.
  static void setHandlerEnvironment(
      std::vector<std::pair<std::string, std::optional<std::string>>> variables);

  // Called when the person closes the window (the window stays until destroyed).
  void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }
  // Called once, on a later turn of the main loop, when the connection to the display breaks
  // (the X server went away): the run can then end in order instead of the process ending
  // inside the display library. Nothing reaches the display after; destroying the window
  // then leaves its widgets to the process's end.
  void setDisplayLostHandler(std::function<void()> handler);
  static bool displayLost();

  float scale() const { return scale_; }
  InterfaceOrientation orientation() const { return orientation_; }
  // How often the screen was painted, and whether a repaint waits for the next frame.
  uint64_t paintCount() const { return paints_; }
  bool repaintPending() const { return tickPending_ || drawQueued_; }
  // Asks for a repaint at the next frame.
  void setNeedsRepaint();

  // The screen point (the portrait screen's points) under a pixel of the drawing, and back.
  Point screenPointAt(double x, double y) const;
  Point pixelAt(Point screenPoint) const;

  // The web views shown by the engine's widgets now.
  std::vector<std::shared_ptr<WebView>> hostedWebViews() const;

  // For tests that send events to the window: the toplevel and its drawing area.
  GtkWidget* toplevel() const { return toplevel_; }
  GtkWidget* drawingArea() const { return area_; }

 private:
  explicit DesktopWindow(const DesktopWindowOptions& options);

  struct HeldTouch;
  struct HostedView;

  void viewChanged(View& view);
  void frameTick();
  void draw(cairo_t* cr);
  void fitToOrientation();
  void placeWebViews();
  bool buttonPressed(const GdkEvent& event);
  bool buttonReleased(const GdkEvent& event);
  bool pointerMoved(const GdkEvent& event);
  bool dragScrolls(HeldTouch& held, Point point);
  bool keyPressed(const GdkEvent& event);
  // Gives the keyboard's focus to the page shown in front, unless a page has it.
  void focusPage();
  // The text field or text view being edited (the key window's first responder, else another
  // visible window's), or null.
  View* editedField() const;
  // Asks for the selection's text for the field (it arrives on a later turn of the loop).
  bool pasteInto(View& field, GdkAtom selection);
  Window* windowForTouchAt(Point screenPoint) const;

  float scale_ = 1;
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
  GtkWidget* toplevel_ = nullptr;
  GtkWidget* fixed_ = nullptr;
  GtkWidget* area_ = nullptr;
  std::function<void()> closeHandler_;
  uint64_t paints_ = 0;
  bool tickPending_ = false;
  bool drawQueued_ = false;
  bool busy_ = false;  // in our own layout or paint: changes there are part of it
  std::vector<HeldTouch> touches_;
  std::vector<HostedView> hosted_;
  // The last tap, for the tap count of the next.
  uint32_t lastTapTime_ = 0;
  Point lastTapPoint_;
  int32_t lastTapCount_ = 0;
  KeyboardFocusRouter keyboardFocus_;
};

}  // namespace platform
