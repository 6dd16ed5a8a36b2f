// The screen as a desktop window under an X server of the test's own: what it shows against
// the headless renderer, redraws coalesced by frame, mouse and keys reaching views as the
// tests' own touch and key injection do, pages of the real engine placed over the drawing,
// and closing. Events are put on GDK's queue, so they come through the main run loop.
#include "tests/support/TestPrelude.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/DesktopWindow.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardFocus.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewRenderer.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "platform/webkit/WebKitEngine.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/SourceTree.h"
#include "tests/support/XServer.h"

using platform::Color;
using platform::Point;
using platform::Rect;

namespace {

// Two sources of the test's own, as two SDKs would have.
platform::LinkSource formSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"test-form");
  return source;
}
platform::LinkSource adSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"test-ad");
  return source;
}

// Records every touch phase it is given.
struct TouchLog : platform::View {
  using View::View;
  struct Entry {
    char phase;
    Point location;
    int32_t taps;
    platform::Touch* touch;
  };
  std::vector<Entry> entries;
  void record(char phase, const platform::TouchSet& touches) {
    for (const auto& t : touches)
      entries.push_back({phase, t->locationInView(this), t->tapCount(), t.get()});
  }
  void touchesBegan(const platform::TouchSet& t, const platform::Event&) override {
    record('b', t);
  }
  void touchesMoved(const platform::TouchSet& t, const platform::Event&) override {
    record('m', t);
  }
  void touchesEnded(const platform::TouchSet& t, const platform::Event&) override {
    record('e', t);
  }
  void touchesCancelled(const platform::TouchSet& t, const platform::Event&) override {
    record('c', t);
  }
  std::string phases() const {
    std::string s;
    for (const Entry& e : entries) s += e.phase;
    return s;
  }
};

struct ReturnCounter : platform::TextFieldDelegate {
  int returns = 0;
  bool textFieldShouldReturn(platform::TextField&) override {
    ++returns;
    return true;
  }
};

class DesktopWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::RunLoop::setMainThisThread();
    ASSERT_TRUE(testsupport::ensureDisplay()) << "Xvfb did not start";
    ASSERT_TRUE(platform::WebKitEngine::start()) << "no display for the engine";
  }

  void SetUp() override {
    platform::Application::resetForTesting();
    platform::Keyboard::resetForTesting();
    window = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
    window->setBackgroundColor(Color::fromRGB24(0x204060));
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    desktop.reset();
    window.reset();
    platform::Application::resetForTesting();
    platform::Keyboard::resetForTesting();
  }

  void open(float scale = 1) {
    platform::DesktopWindowOptions options;
    options.scale = scale;
    desktop = platform::DesktopWindow::open(options);
    ASSERT_NE(desktop, nullptr);
    ASSERT_TRUE(settle());
  }
  // Runs the loop until the window is mapped and no repaint waits.
  bool settle() {
    return testsupport::pumpUntil(
        platform::RunLoop::main(),
        [this] {
          return gtk_widget_get_mapped(desktop->drawingArea()) && desktop->paintCount() > 0 &&
                 !desktop->repaintPending();
        },
        10, 0.01);
  }
  void pump(double seconds) {
    testsupport::pumpUntil(
        platform::RunLoop::main(), [] { return false; }, seconds, 0.01);
  }

  // Puts a mouse event on GDK's queue and runs the loop until it has been handled.
  void mouse(GdkEventType type, double x, double y, guint button = 1, guint state = 0) {
    GdkEvent* event = gdk_event_new(type);
    GdkWindow* target = gtk_widget_get_window(desktop->drawingArea());
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
    if (type == GDK_MOTION_NOTIFY) {
      event->motion.window = GDK_WINDOW(g_object_ref(target));
      event->motion.x = x;
      event->motion.y = y;
      event->motion.time = time_;
      event->motion.state = state | GDK_BUTTON1_MASK;
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(target));
      event->button.x = x;
      event->button.y = y;
      event->button.button = button;
      event->button.time = time_;
      event->button.state = state;
    }
    time_ += 20;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    deliver(event);
  }
  void key(guint keyval, guint state = 0) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    GdkWindow* target = gtk_widget_get_window(desktop->toplevel());
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.time = time_;
    event->key.string = g_strdup("");
    time_ += 20;
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    deliver(event);
  }
  void deliver(GdkEvent* event) {
    bool handled = false;
    gdk_event_put(event);
    gdk_event_free(event);
    // The queue is read by GDK's source in the loop's next turns.
    handled = testsupport::pumpUntil(
        platform::RunLoop::main(), [] { return !gdk_events_pending(); }, 5, 0.005);
    ASSERT_TRUE(handled);
  }
  void click(double x, double y) {
    mouse(GDK_BUTTON_PRESS, x, y);
    mouse(GDK_BUTTON_RELEASE, x, y);
  }

  // The drawing as the X server holds it.
  GdkPixbuf* captureDrawing() {
    gdk_display_sync(gdk_display_get_default());
    GtkWidget* area = desktop->drawingArea();
    return gdk_pixbuf_get_from_window(gtk_widget_get_window(area), 0, 0,
                                      gtk_widget_get_allocated_width(area),
                                      gtk_widget_get_allocated_height(area));
  }

  // How many pixels of the drawing differ from the headless rendering of the window at the
  // point each shows (so a turned drawing is compared with the rendering turned); -1 when the
  // drawing's size is not the screen's in the window's orientation.
  int pixelsUnlikeHeadless(float scale) {
    const std::shared_ptr<platform::Image> headless = platform::renderViewToImage(*window, scale);
    GdkPixbuf* shot = captureDrawing();
    if (!headless || !shot) return -1;
    const platform::Size size = platform::screenPixelSize(scale, desktop->orientation());
    int differing = -1;
    const int width = gdk_pixbuf_get_width(shot), height = gdk_pixbuf_get_height(shot);
    if (width == int(size.width) && height == int(size.height)) {
      differing = 0;
      const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const guchar* p = gdk_pixbuf_get_pixels(shot) + y * stride + x * channels;
          const Point at = desktop->screenPointAt(x + 0.5, y + 0.5);
          const platform::RGBA want =
              headless->pixelAt(int(std::floor(at.x * scale)), int(std::floor(at.y * scale)));
          if (p[0] != want.r || p[1] != want.g || p[2] != want.b) ++differing;
        }
    }
    g_object_unref(shot);
    return differing;
  }

  // A page on the real engine, red all over, loaded once the window is open.
  struct Finished : platform::WebViewDelegate {
    bool done = false;
    void webViewDidFinishLoad(platform::WebView&) override { done = true; }
  };
  std::shared_ptr<platform::WebView> enginePage(const Rect& frame) {
    platform::WebKitEngine::useForNewViews();
    auto web = std::make_shared<platform::WebView>(frame);
    platform::WebView::setBackendFactory({});
    return web;
  }
  bool loadRed(platform::WebView& web) {
    Finished finished;
    web.setDelegate(&finished);
    web.loadHTMLString(u"<html><body style='margin:0;background:#ff0000'></body></html>",
                       std::nullopt);
    const bool loaded = testsupport::pumpUntil(
        platform::RunLoop::main(), [&] { return finished.done; }, 20);
    web.setDelegate(nullptr);
    return loaded && settle();
  }
  // The engine's widget in the window (the one child of the toplevel's box that is not the
  // drawing), or null.
  GtkWidget* pageWidget() {
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(desktop->toplevel()));
    GtkWidget* page = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    for (GList* c = children; c; c = c->next)
      if (c->data != desktop->drawingArea()) page = GTK_WIDGET(c->data);
    g_list_free(children);
    return page;
  }
  bool placedAt(GtkWidget* page, int x, int y, int w, int h) {
    return testsupport::pumpUntil(platform::RunLoop::main(), [&] {
      GtkAllocation a;
      gtk_widget_get_allocation(page, &a);
      return gtk_widget_get_visible(page) && a.x == x && a.y == y && a.width == w && a.height == h;
    });
  }
  // Whether the window shows red at a pixel (soon: the engine draws in its own time).
  bool showsRedAt(int x, int y) {
    return testsupport::pumpUntil(
        platform::RunLoop::main(),
        [&] {
          gdk_display_sync(gdk_display_get_default());
          GdkPixbuf* shot =
              gdk_pixbuf_get_from_window(gtk_widget_get_window(desktop->toplevel()), x, y, 1, 1);
          if (!shot) return false;
          const guchar* p = gdk_pixbuf_get_pixels(shot);
          const bool red = p[0] == 255 && p[1] == 0 && p[2] == 0;
          g_object_unref(shot);
          return red;
        },
        10);
  }

  std::shared_ptr<platform::Window> window;
  std::unique_ptr<platform::DesktopWindow> desktop;
  guint32 time_ = 1000;
};

TEST_F(DesktopWindowTest, ShowsTheWindowAsTheHeadlessRendererPaintsIt) {
  auto label =
      std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(40, 100, 240, 44));
  label->setTitle(u"Sign in");
  label->setBackgroundColor(Color::fromRGB24(0xf0c020));
  label->layer().setCornerRadius(8);
  window->addSubview(label);
  auto half = std::make_shared<platform::View>(Rect(0, 300, 320, 100));
  half->setBackgroundColor(Color::rgb(1, 1, 1, 0.5));
  window->addSubview(half);

  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    open(scale);
    EXPECT_EQ(pixelsUnlikeHeadless(scale), 0);
    desktop.reset();
  }
}

TEST_F(DesktopWindowTest, ChangesAreRepaintedOnceAFrameAndOnlyWhenSomethingChanged) {
  auto box = std::make_shared<platform::View>(Rect(0, 0, 50, 50));
  window->addSubview(box);
  open();
  const uint64_t settled = desktop->paintCount();
  pump(0.2);
  EXPECT_EQ(desktop->paintCount(), settled) << "nothing changed";

  // Many changes in one turn of the loop: one paint, showing the last of them.
  for (int i = 0; i < 50; ++i) {
    box->setFrame(Rect(float(i), 0, 50, 50));
    box->setBackgroundColor(Color::fromRGB24(0x000100 * uint32_t(i)));
  }
  EXPECT_TRUE(desktop->repaintPending());
  ASSERT_TRUE(settle());
  EXPECT_EQ(desktop->paintCount(), settled + 1);

  // A view outside every window changes nothing on the screen; hiding one inside does.
  auto loose = std::make_shared<platform::View>(Rect(0, 0, 10, 10));
  loose->setBackgroundColor(Color::black());
  EXPECT_FALSE(desktop->repaintPending());
  box->setHidden(true);
  ASSERT_TRUE(settle());
  EXPECT_EQ(desktop->paintCount(), settled + 2);
}

TEST_F(DesktopWindowTest, LandscapeTurnsTheDrawingAndTheMouseWithIt) {
  open();
  const struct {
    platform::InterfaceOrientation orientation;
    int width, height;
    Point topLeftPixel;  // where the screen's point (0, 0) shows
  } cases[] = {
      {platform::InterfaceOrientation::Portrait, 320, 480, {0, 0}},
      {platform::InterfaceOrientation::LandscapeRight, 480, 320, {0, 320}},
      {platform::InterfaceOrientation::LandscapeLeft, 480, 320, {480, 0}},
      {platform::InterfaceOrientation::PortraitUpsideDown, 320, 480, {320, 480}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    platform::Application::shared().setStatusBarOrientation(c.orientation);
    desktop->setNeedsRepaint();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(testsupport::pumpUntil(platform::RunLoop::main(), [&] {
      return gtk_widget_get_allocated_width(desktop->drawingArea()) == c.width;
    }));
    EXPECT_EQ(gtk_widget_get_allocated_height(desktop->drawingArea()), c.height);
    EXPECT_EQ(desktop->pixelAt({0, 0}), c.topLeftPixel);
    const Point back = desktop->screenPointAt(c.topLeftPixel.x, c.topLeftPixel.y);
    EXPECT_NEAR(back.x, 0, 1e-3);
    EXPECT_NEAR(back.y, 0, 1e-3);
  }
  // A landscape screen as the device shows one: a 480 x 320 view turned a quarter about the
  // screen's centre. In the window it stands upright, its top-left corner at the top left,
  // and a click there reaches the view at that corner.
  auto landscape = std::make_shared<platform::View>(Rect(0, 0, 480, 320));
  landscape->setBackgroundColor(Color::fromRGB24(0x00ff00));
  landscape->setTransform(platform::AffineTransform::rotation(float(M_PI / 2)));
  landscape->setCenter({160, 240});
  auto corner = std::make_shared<TouchLog>(Rect(0, 0, 40, 40));
  corner->setBackgroundColor(Color::fromRGB24(0xff0000));
  landscape->addSubview(corner);
  window->addSubview(landscape);
  platform::Application::shared().setStatusBarOrientation(
      platform::InterfaceOrientation::LandscapeRight);
  desktop->setNeedsRepaint();
  ASSERT_TRUE(settle());
  gdk_display_sync(gdk_display_get_default());
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(gtk_widget_get_window(desktop->drawingArea()), 0, 0, 480, 320);
  ASSERT_NE(shot, nullptr);
  const auto rgb = [&](int x, int y) {
    const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                      x * gdk_pixbuf_get_n_channels(shot);
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  EXPECT_EQ(rgb(5, 5), 0xff0000);
  EXPECT_EQ(rgb(35, 35), 0xff0000);
  EXPECT_EQ(rgb(45, 5), 0x00ff00);
  EXPECT_EQ(rgb(475, 315), 0x00ff00);
  g_object_unref(shot);
  click(10, 20);
  ASSERT_EQ(corner->phases(), "be");
  EXPECT_NEAR(corner->entries[0].location.x, 10, 0.5);
  EXPECT_NEAR(corner->entries[0].location.y, 20, 0.5);
}

TEST_F(DesktopWindowTest, ALandscapeScreenShowsAsTheHeadlessRenderingTurnedAndTakesTaps) {
  // A game's screen as the shell shows a landscape one: 480 x 320, turned about the centre.
  auto screen = std::make_shared<platform::View>(Rect(0, 0, 480, 320));
  screen->setBackgroundColor(Color::fromRGB24(0x208040));
  auto button =
      std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(300, 200, 120, 60));
  button->setTitle(u"Deal");
  button->setBackgroundColor(Color::fromRGB24(0xf0c020));
  button->layer().setCornerRadius(6);
  int pressed = 0;
  button->addAction([&](platform::Control&) { ++pressed; }, platform::ControlEvents::TouchUpInside);
  screen->addSubview(button);
  auto corner = std::make_shared<TouchLog>(Rect(0, 0, 40, 30));
  corner->setBackgroundColor(Color::rgb(1, 0, 0, 0.5));
  screen->addSubview(corner);
  platform::turnScreenView(*screen, platform::InterfaceOrientation::LandscapeRight);
  window->addSubview(screen);
  EXPECT_EQ(platform::Application::shared().statusBarOrientation(),
            platform::InterfaceOrientation::LandscapeRight);

  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    open(scale);
    // The drawing is the headless rendering turned: 480 x 320 points, the game upright.
    EXPECT_EQ(pixelsUnlikeHeadless(scale), 0);
    EXPECT_EQ(desktop->orientation(), platform::InterfaceOrientation::LandscapeRight);

    // Taps land on the landscape screen's own points.
    click(360 * scale, 230 * scale);
    EXPECT_EQ(pressed, 1);
    click(10 * scale, 20 * scale);
    ASSERT_EQ(corner->phases(), "be");
    EXPECT_NEAR(corner->entries[0].location.x, 10, 0.5);
    EXPECT_NEAR(corner->entries[0].location.y, 20, 0.5);
    pressed = 0;
    corner->entries.clear();
    desktop.reset();
  }
}

TEST_F(DesktopWindowTest, MouseButtonsAreTouchesWithPhasesTapCountsAndASecondFinger) {
  auto log = std::make_shared<TouchLog>(Rect(0, 0, 320, 480));
  log->setMultipleTouchEnabled(true);
  window->addSubview(log);
  open(2);

  // Press, drag, release: one touch through its phases, in points.
  mouse(GDK_BUTTON_PRESS, 100, 200);
  mouse(GDK_MOTION_NOTIFY, 120, 260);
  mouse(GDK_BUTTON_RELEASE, 120, 260);
  ASSERT_EQ(log->phases(), "bme");
  EXPECT_EQ(log->entries[0].location, Point(50, 100));
  EXPECT_EQ(log->entries[2].location, Point(60, 130));
  EXPECT_EQ(log->entries[0].touch, log->entries[2].touch);

  // Quick clicks at one spot count up; one elsewhere starts again.
  log->entries.clear();
  click(300, 300);
  click(302, 301);
  click(304, 300);
  click(500, 800);
  std::vector<int32_t> taps;
  for (const auto& e : log->entries)
    if (e.phase == 'b') taps.push_back(e.taps);
  EXPECT_EQ(taps, (std::vector<int32_t>{1, 2, 3, 1}));

  // Ctrl: a second touch mirrored about the centre, moving the other way.
  log->entries.clear();
  mouse(GDK_BUTTON_PRESS, 200, 400, 1, GDK_CONTROL_MASK);
  mouse(GDK_MOTION_NOTIFY, 180, 380, 1, GDK_CONTROL_MASK);
  mouse(GDK_BUTTON_RELEASE, 180, 380, 1, GDK_CONTROL_MASK);
  ASSERT_EQ(log->phases(), "bbmmee");
  EXPECT_EQ(log->entries[1].location, Point(220, 280));
  EXPECT_EQ(log->entries[3].location, Point(230, 290));
  EXPECT_NE(log->entries[0].touch, log->entries[1].touch);

  // A second button while the first is held: a second touch, which the pointer then moves.
  log->entries.clear();
  mouse(GDK_BUTTON_PRESS, 100, 100, 1);
  mouse(GDK_BUTTON_PRESS, 300, 300, 3);
  mouse(GDK_MOTION_NOTIFY, 320, 320);
  mouse(GDK_BUTTON_RELEASE, 320, 320, 3);
  mouse(GDK_BUTTON_RELEASE, 100, 100, 1);
  ASSERT_EQ(log->phases(), "bbmee");
  EXPECT_EQ(log->entries[2].touch, log->entries[1].touch);
  EXPECT_EQ(log->entries[2].location, Point(160, 160));
  EXPECT_EQ(log->entries[4].touch, log->entries[0].touch);
}

TEST_F(DesktopWindowTest, ClicksPressButtonsAndDragsScrollTheirViews) {
  auto button =
      std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(20, 20, 100, 40));
  int pressed = 0;
  button->addAction([&](platform::Control&) { ++pressed; }, platform::ControlEvents::TouchUpInside);
  window->addSubview(button);
  auto scroll = std::make_shared<platform::ScrollView>(Rect(0, 100, 320, 300));
  scroll->setContentSize({320, 1000});
  auto content = std::make_shared<TouchLog>(Rect(0, 0, 320, 1000));
  scroll->addSubview(content);
  window->addSubview(scroll);
  open();

  click(70, 40);
  EXPECT_EQ(pressed, 1);
  click(70, 90);  // beside it
  EXPECT_EQ(pressed, 1);

  // A drag up over the content: its touch is cancelled, the content follows the finger.
  mouse(GDK_BUTTON_PRESS, 160, 350);
  mouse(GDK_MOTION_NOTIFY, 160, 300);
  mouse(GDK_MOTION_NOTIFY, 160, 200);
  EXPECT_TRUE(scroll->isDragging());
  mouse(GDK_BUTTON_RELEASE, 160, 200);
  EXPECT_FALSE(scroll->isDragging());
  EXPECT_EQ(scroll->contentOffset(), Point(0, 150));
  EXPECT_EQ(content->phases(), "bc");
  // Not past the end.
  mouse(GDK_BUTTON_PRESS, 160, 390);
  mouse(GDK_MOTION_NOTIFY, 160, -2000);
  mouse(GDK_BUTTON_RELEASE, 160, -2000);
  EXPECT_EQ(scroll->contentOffset(), Point(0, 700));
}

TEST_F(DesktopWindowTest, TheWindowCarriesTheIconItIsGiven) {
  platform::DesktopWindowOptions options;
  options.icon = testsupport::sourceDirectory() / "app/resources/images/ombrix-icon.png";
  desktop = platform::DesktopWindow::open(options);
  ASSERT_NE(desktop, nullptr);
  GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(desktop->toplevel()));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 64);
  desktop.reset();
  // A file that cannot be read: the window opens without an icon.
  options.icon = "/nonexistent/ombrix-icon.png";
  desktop = platform::DesktopWindow::open(options);
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(gtk_window_get_icon(GTK_WINDOW(desktop->toplevel())), nullptr);
}

TEST_F(DesktopWindowTest, KeysTypeIntoTheFirstRespondersFieldAndTheKeyboardIsAnnounced) {
  auto field = std::make_shared<platform::TextField>(Rect(20, 100, 280, 31));
  ReturnCounter returns;
  field->setDelegate(&returns);
  window->addSubview(field);
  std::vector<platform::String> heard;
  std::vector<Rect> frames;
  auto& center = platform::NotificationCenter::defaultCenter();
  std::vector<platform::NotificationCenter::ObserverId> observers;
  for (const char16_t* name :
       {platform::kKeyboardWillShowNotification, platform::kKeyboardDidShowNotification,
        platform::kKeyboardWillHideNotification}) {
    observers.push_back(center.addObserver(this, name, [&](const platform::Notification& n) {
      heard.emplace_back(n.name);
      const platform::Value& f =
          n.userInfo[platform::Value(platform::kKeyboardFrameEndUserInfoKey)];
      frames.emplace_back(float(f[0].doubleValue()), float(f[1].doubleValue()),
                          float(f[2].doubleValue()), float(f[3].doubleValue()));
    }));
  }
  open();

  key(GDK_KEY_a);  // nobody is editing
  click(100, 115);
  ASSERT_TRUE(field->isFirstResponder());
  EXPECT_EQ(heard, (std::vector<platform::String>{platform::kKeyboardWillShowNotification,
                                                  platform::kKeyboardDidShowNotification}));
  ASSERT_FALSE(frames.empty());
  // Nothing comes up in a desktop window: the keyboard takes no room at the screen's foot.
  EXPECT_EQ(frames[0], Rect(0, 480, 320, 0));

  for (guint k : {GDK_KEY_H, GDK_KEY_i, GDK_KEY_x, GDK_KEY_BackSpace, GDK_KEY_exclam,
                  GDK_KEY_eacute, GDK_KEY_Shift_L})
    key(k);
  EXPECT_EQ(field->text(), u"Hi!\u00e9");
  key(GDK_KEY_Return);
  EXPECT_EQ(returns.returns, 1);

  field->resignFirstResponder();
  EXPECT_EQ(heard.back(), platform::kKeyboardWillHideNotification);
  key(GDK_KEY_b);
  EXPECT_EQ(field->text(), u"Hi!\u00e9");
  for (auto id : observers) center.removeObserver(id);
  field->setDelegate(nullptr);
}

// Records the buttons an alert's delegate hears.
struct AlertAnswers : platform::AlertViewDelegate {
  std::vector<int32_t> clicked;
  void alertViewClickedButtonAtIndex(platform::AlertView&, int32_t index) override {
    clicked.push_back(index);
  }
};

// Return presses an alert's default button and Escape its cancel one; Tab moves a focus
// along the buttons, shown pressed, and Space presses the focused one. The alert takes these
// keys before the field being edited under it, which keeps the others.
TEST_F(DesktopWindowTest, AnAlertAnswersReturnEscapeTabAndSpaceBeforeTheField) {
  auto field = std::make_shared<platform::TextField>(Rect(20, 100, 280, 31));
  ReturnCounter returns;
  field->setDelegate(&returns);
  window->addSubview(field);
  open();
  click(100, 115);
  ASSERT_TRUE(field->isFirstResponder());

  AlertAnswers answers;
  auto alert = std::make_shared<platform::AlertView>(u"Address book", u"Merge it?", &answers, u"No",
                                                     std::vector<platform::String>{u"Yes"});
  struct Case {
    std::vector<std::pair<guint, guint>> keys;  // key and modifiers
    int32_t pressed;
  };
  const Case cases[] = {
      {{{GDK_KEY_Return, 0}}, 1},
      {{{GDK_KEY_KP_Enter, 0}}, 1},
      {{{GDK_KEY_Escape, 0}}, 0},
      {{{GDK_KEY_Tab, 0}, {GDK_KEY_space, 0}}, 0},
      {{{GDK_KEY_Tab, 0}, {GDK_KEY_Tab, 0}, {GDK_KEY_space, 0}}, 1},
      {{{GDK_KEY_Tab, 0}, {GDK_KEY_Tab, 0}, {GDK_KEY_Tab, 0}, {GDK_KEY_space, 0}}, 0},
      {{{GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK}, {GDK_KEY_space, 0}}, 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    alert->show();
    ASSERT_TRUE(alert->isVisible());
    answers.clicked.clear();
    for (const auto& [k, state] : cases[i].keys) key(k, state);
    EXPECT_EQ(answers.clicked, std::vector<int32_t>{cases[i].pressed}) << "case " << i;
    EXPECT_FALSE(alert->isVisible()) << "case " << i;
  }
  // Tab shows its focus as a ring round the button; Space with no focus presses nothing.
  alert->show();
  answers.clicked.clear();
  key(GDK_KEY_space);
  key(GDK_KEY_Tab);
  EXPECT_EQ(alert->buttonAtIndex(0)->layer().borderWidth(), 2);
  EXPECT_EQ(alert->buttonAtIndex(1)->layer().borderWidth(), 1);
  key(GDK_KEY_a);  // the field still types
  key(GDK_KEY_Escape);
  EXPECT_EQ(answers.clicked, std::vector<int32_t>{0});
  EXPECT_EQ(returns.returns, 0);
  EXPECT_EQ(field->text(), u"a");

  // With no alert on screen Return is the field's again.
  key(GDK_KEY_Return);
  EXPECT_EQ(returns.returns, 1);
  field->setDelegate(nullptr);
}

// Takes the focus keys it is given but Return, as the content's area (a game's board) would.
struct FocusLog : platform::View, platform::KeyboardFocusArea {
  using View::View;
  std::vector<platform::FocusKey> keys;
  int left = 0;
  bool answerFocusKey(platform::FocusKey k) override {
    keys.push_back(k);
    return k != platform::FocusKey::Return;
  }
  void keyboardFocusLeft() override { ++left; }
};

// The content's area has the arrows, and the field being edited what the area leaves. F6 (or
// Ctrl+Tab) brings the keys to the tab bar, its ring round the selected tab; the arrows move
// the ring round the tabs, Return or Space switches to the ringed one, and Escape or F6 gives
// the keys back to the content. A bar that goes out of sight gives them back by itself.
TEST_F(DesktopWindowTest, F6BringsTheKeysToTheTabBarWhereArrowsAndReturnSwitchTabs) {
  using platform::FocusKey;
  auto tabs = std::make_shared<platform::TabBarController>();
  std::vector<std::shared_ptr<platform::ViewController>> pages;
  for (const char16_t* title : {u"Games", u"Home", u"More"}) {
    pages.push_back(std::make_shared<platform::ViewController>());
    pages.back()->setTabBarItem(std::make_shared<platform::TabBarItem>(title, nullptr, 0));
  }
  tabs->setViewControllers(pages);
  window->setRootViewController(tabs);
  platform::TabBar& bar = tabs->tabBar();
  auto area = std::make_shared<FocusLog>(Rect(0, 0, 320, 100));
  pages[0]->view()->addSubview(area);
  auto field = std::make_shared<platform::TextField>(Rect(20, 150, 280, 31));
  ReturnCounter returns;
  field->setDelegate(&returns);
  pages[0]->view()->addSubview(field);
  open();
  const Rect fieldFrame = field->convertRectToView(field->bounds(), nullptr);
  click(fieldFrame.midX(), fieldFrame.midY());
  ASSERT_TRUE(field->isFirstResponder());
  const auto ringed = [&](int32_t index) {  // the ring's blue at the tab's top edge
    const Rect slot = bar.convertRectToView(bar.rectForItemAtIndex(size_t(index)), nullptr);
    const std::shared_ptr<platform::Image> shot = platform::renderViewToImage(*window, 1);
    return shot && shot->pixelAt(int(slot.midX()), int(slot.minY()) + 1) ==
                       platform::RGBA{0x3d, 0x8b, 0xff, 255};
  };

  key(GDK_KEY_Right);
  key(GDK_KEY_Return);
  EXPECT_EQ(area->keys, (std::vector{FocusKey::Right, FocusKey::Return}));
  EXPECT_EQ(returns.returns, 1);  // left by the area
  EXPECT_EQ(bar.keyboardFocusIndex(), -1);

  key(GDK_KEY_F6);
  EXPECT_EQ(bar.keyboardFocusIndex(), 0);
  EXPECT_EQ(area->left, 1);
  EXPECT_TRUE(ringed(0));
  struct Step {
    guint key;
    int32_t focus;
  };
  for (const Step& step : {Step{GDK_KEY_Right, 1}, Step{GDK_KEY_Right, 2}, Step{GDK_KEY_Right, 0},
                           Step{GDK_KEY_Left, 2}, Step{GDK_KEY_Tab, 0}, Step{GDK_KEY_Down, 0},
                           Step{GDK_KEY_ISO_Left_Tab, 2}}) {
    key(step.key, step.key == GDK_KEY_ISO_Left_Tab ? GDK_SHIFT_MASK : 0);
    EXPECT_EQ(bar.keyboardFocusIndex(), step.focus) << step.key;
  }
  key(GDK_KEY_Return);
  EXPECT_EQ(tabs->selectedIndex(), 2);
  EXPECT_TRUE(ringed(2));
  EXPECT_FALSE(ringed(0));
  key(GDK_KEY_Escape);
  EXPECT_EQ(bar.keyboardFocusIndex(), -1);
  EXPECT_FALSE(ringed(2));
  EXPECT_EQ(tabs->selectedIndex(), 2);
  EXPECT_EQ(area->keys.size(), 2u);  // nothing reached the area meanwhile, nor the field
  EXPECT_EQ(returns.returns, 1);

  key(GDK_KEY_Tab, GDK_CONTROL_MASK);
  EXPECT_EQ(bar.keyboardFocusIndex(), 2);
  key(GDK_KEY_Left);
  key(GDK_KEY_space);
  EXPECT_EQ(tabs->selectedIndex(), 1);
  key(GDK_KEY_F6);
  EXPECT_EQ(bar.keyboardFocusIndex(), -1);

  tabs->setSelectedIndex(0);
  key(GDK_KEY_F6);
  EXPECT_EQ(bar.keyboardFocusIndex(), 0);
  bar.setHidden(true);  // as a full-screen game hides it
  key(GDK_KEY_Up);
  EXPECT_EQ(bar.keyboardFocusIndex(), -1);
  EXPECT_EQ(area->keys.back(), FocusKey::Up);
  field->setDelegate(nullptr);
}

// Tab that nothing of ours takes gives the keyboard to the page on screen, whose engine then
// moves along its links; a content's area on screen takes Tab first.
TEST_F(DesktopWindowTest, TabThatNothingOfOursTakesGoesToThePageOnScreen) {
  auto web = enginePage(Rect(0, 0, 320, 200));
  window->addSubview(web);
  auto area = std::make_shared<FocusLog>(Rect(0, 300, 320, 100));
  window->addSubview(area);
  open();
  ASSERT_TRUE(loadRed(*web));
  GtkWindow* toplevel = GTK_WINDOW(desktop->toplevel());
  key(GDK_KEY_Tab);
  EXPECT_EQ(area->keys, std::vector{platform::FocusKey::Tab});
  EXPECT_EQ(gtk_window_get_focus(toplevel), desktop->drawingArea());
  area->removeFromSuperview();
  key(GDK_KEY_Tab);
  ASSERT_NE(pageWidget(), nullptr);
  EXPECT_EQ(gtk_window_get_focus(toplevel), pageWidget());
  click(160, 400);  // a click on our drawing takes the keys back
  EXPECT_EQ(gtk_window_get_focus(toplevel), desktop->drawingArea());
}

// Ctrl+V and Shift+Insert paste the clipboard into the field being edited, a middle click the
// primary selection (and begins no touch); a field takes the pasted lines as one, a text view
// keeps them; what no field is editing for is dropped, and a paste is cut at its bound
// (before the character the bound falls in).
TEST_F(DesktopWindowTest, PastesTheClipboardAndThePrimarySelectionIntoTheEditedField) {
  auto log = std::make_shared<TouchLog>(Rect(0, 300, 320, 180));
  window->addSubview(log);
  auto field = std::make_shared<platform::TextField>(Rect(20, 100, 280, 31));
  window->addSubview(field);
  auto notes = std::make_shared<platform::TextView>(Rect(20, 200, 280, 60));
  window->addSubview(notes);
  open();
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkClipboard* primary = gtk_clipboard_get(GDK_SELECTION_PRIMARY);
  const auto arrives = [](auto done) {
    return testsupport::pumpUntil(platform::RunLoop::main(), done, 10, 0.005);
  };

  gtk_clipboard_set_text(clipboard, "nobody", -1);
  key(GDK_KEY_v, GDK_CONTROL_MASK);  // nobody is editing
  pump(0.2);
  EXPECT_EQ(field->text(), u"");

  click(100, 115);
  ASSERT_TRUE(field->isFirstResponder());
  gtk_clipboard_set_text(clipboard, "two\r\nlines\n", -1);
  key(GDK_KEY_v, GDK_CONTROL_MASK);
  EXPECT_TRUE(arrives([&] { return field->text() == u"two lines "; }))
      << platform::toUtf8(field->text());
  gtk_clipboard_set_text(clipboard, "\u00e9t\u00e9", -1);
  key(GDK_KEY_Insert, GDK_SHIFT_MASK);
  EXPECT_TRUE(arrives([&] { return field->text() == u"two lines \u00e9t\u00e9"; }));
  key(GDK_KEY_Insert);  // Insert alone pastes nothing
  pump(0.2);
  EXPECT_EQ(field->text(), u"two lines \u00e9t\u00e9");

  field->resignFirstResponder();
  click(100, 230);
  ASSERT_TRUE(notes->isFirstResponder());
  gtk_clipboard_set_text(primary, "kept\nlines", -1);
  mouse(GDK_BUTTON_PRESS, 100, 400, 2);
  mouse(GDK_BUTTON_RELEASE, 100, 400, 2);
  EXPECT_TRUE(arrives([&] { return notes->text() == u"kept\nlines"; }))
      << platform::toUtf8(notes->text());
  EXPECT_EQ(log->phases(), "");

  notes->setText(u"");
  const std::string huge(300 * 1024, 'a');
  gtk_clipboard_set_text(clipboard, (huge + "\u00e9").c_str(), -1);
  key(GDK_KEY_V, GDK_CONTROL_MASK | GDK_SHIFT_MASK);  // as terminals paste
  EXPECT_TRUE(arrives([&] { return notes->text().size() == 256 * 1024; })) << notes->text().size();
}

// Under a page on screen the window's own drawing holds a loading sign at the page's centre
// (shown until the engine's first frame there covers it), and none where no page shows.
TEST_F(DesktopWindowTest, APageOnScreenHasALoadingSignUnderItsWidget) {
  auto web = enginePage(Rect(20, 40, 200, 100));
  window->addSubview(web);
  open(2);
  ASSERT_TRUE(loadRed(*web));
  ASSERT_TRUE(showsRedAt(240, 180));  // the page covers the sign
  // The window's drawing alone, as it lies under the widget.
  const auto greyAt = [&](int x, int y) {
    GtkWidget* area = desktop->drawingArea();
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(area),
                                   gtk_widget_get_allocated_height(area));
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(area, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const auto* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    const uint32_t pixel = reinterpret_cast<const uint32_t*>(row)[x];
    cairo_surface_destroy(surface);
    const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
    return r == g && g == b && r > 90 && r < 140;
  };
  // The page's centre is (240, 180) in pixels; the sign's top spoke runs 10 to 18 pixels above.
  EXPECT_TRUE(greyAt(240, 166));
  web->setHidden(true);
  ASSERT_TRUE(settle());
  EXPECT_FALSE(greyAt(240, 166));
}

TEST_F(DesktopWindowTest, PagesShowInTheEnginesWidgetsAtTheirFramesAndFollowThem) {
  auto web = enginePage(Rect(20, 40, 200, 100));
  ASSERT_NE(platform::webKitBackendOf(*web), nullptr);
  window->addSubview(web);
  open(2);
  ASSERT_TRUE(loadRed(*web));
  EXPECT_TRUE(platform::isWebViewHosted(*web));
  ASSERT_EQ(desktop->hostedWebViews().size(), 1u);

  GtkWidget* page = pageWidget();
  ASSERT_NE(page, nullptr);
  const auto placed = [&](int x, int y, int w, int h) { return placedAt(page, x, y, w, h); };
  EXPECT_TRUE(placed(40, 80, 400, 200));
  // The page itself is on the screen, at twice its size.
  ASSERT_TRUE(showsRedAt(200, 150));

  web->setFrame(Rect(0, 200, 320, 100));
  ASSERT_TRUE(settle());
  EXPECT_TRUE(placed(0, 400, 640, 200));
  web->setHidden(true);
  ASSERT_TRUE(settle());
  EXPECT_FALSE(gtk_widget_get_visible(page));
  web->setHidden(false);
  // A view over the page's centre hides it (the widget would cover that view).
  auto cover = std::make_shared<platform::View>(Rect(100, 220, 120, 60));
  window->addSubview(cover);
  ASSERT_TRUE(settle());
  EXPECT_FALSE(gtk_widget_get_visible(page));
  cover->removeFromSuperview();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(gtk_widget_get_visible(page));
  // Out of the window, the page goes back off-screen; it still draws for the renderer.
  web->removeFromSuperview();
  ASSERT_TRUE(settle());
  EXPECT_FALSE(platform::isWebViewHosted(*web));
  EXPECT_TRUE(desktop->hostedWebViews().empty());

  // A page that goes away while on screen takes its widget with it.
  auto other = enginePage(Rect(0, 0, 100, 100));
  window->addSubview(other);
  ASSERT_TRUE(settle());
  ASSERT_TRUE(platform::isWebViewHosted(*other));
  other->removeFromSuperview();
  other.reset();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(desktop->hostedWebViews().empty());
  EXPECT_EQ(pageWidget(), nullptr);  // the drawing alone
}

// A page may reach past the screen (one sliding in, a dialog bouncing past its size): the
// window is the screen and keeps its size, and the page is cut at its edge; back inside, the
// page fills the screen to its foot.
TEST_F(DesktopWindowTest, APageReachingPastTheScreenIsCutAtItsEdgeAndTheWindowKeepsItsSize) {
  auto web = enginePage(Rect(0, 0, 200, 100));
  window->addSubview(web);
  open();
  ASSERT_TRUE(loadRed(*web));
  GtkWidget* page = pageWidget();
  ASSERT_NE(page, nullptr);
  const auto windowSize = [&] {
    gdk_display_sync(gdk_display_get_default());
    GdkWindow* shown = gtk_widget_get_window(desktop->toplevel());
    return std::make_pair(gdk_window_get_width(shown), gdk_window_get_height(shown));
  };
  const std::pair<int, int> screen{320, 480};
  ASSERT_EQ(windowSize(), screen);

  struct Case {
    const char* where;
    Rect frame;
  };
  const Case cases[] = {
      {"past the foot", Rect(10, 400, 300, 200)},
      {"past the right edge", Rect(200, 30, 300, 100)},
      {"past every edge", Rect(-20, -10, 360, 500)},
      {"the whole screen", Rect(0, 0, 320, 480)},
  };
  for (const Case& c : cases) {
    web->setFrame(c.frame);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(placedAt(page, int(c.frame.minX()), int(c.frame.minY()), int(c.frame.width()),
                         int(c.frame.height())))
        << c.where;
    pump(0.2);  // a resize of the window would come in the next frames
    EXPECT_EQ(windowSize(), screen) << c.where;
  }
  EXPECT_TRUE(showsRedAt(318, 478));
}

TEST_F(DesktopWindowTest, APageInsideALandscapeScreenFollowsTheTurn) {
  auto screen = std::make_shared<platform::View>(Rect(0, 0, 480, 320));
  screen->setBackgroundColor(Color::fromRGB24(0x0000ff));
  auto web = enginePage(Rect(40, 60, 200, 100));
  screen->addSubview(web);
  platform::turnScreenView(*screen, platform::InterfaceOrientation::LandscapeRight);
  window->addSubview(screen);
  open(2);
  ASSERT_TRUE(loadRed(*web));

  // The window turns with the screen: the page's widget stands at the page's landscape frame.
  ASSERT_TRUE(platform::isWebViewHosted(*web));
  GtkWidget* page = pageWidget();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(placedAt(page, 80, 120, 400, 200));
  EXPECT_TRUE(showsRedAt(280, 220));

  // The window upright with the screen still turned: the page would show sideways, so the
  // renderer draws it, turned with its screen, where it shows on the portrait screen.
  platform::Application::shared().setStatusBarOrientation(platform::InterfaceOrientation::Portrait);
  desktop->setNeedsRepaint();
  ASSERT_TRUE(settle());
  EXPECT_FALSE(platform::isWebViewHosted(*web));
  EXPECT_TRUE(desktop->hostedWebViews().empty());
  const Point centre = web->convertPointToView({100, 50}, nullptr);
  EXPECT_TRUE(showsRedAt(int(centre.x * 2), int(centre.y * 2)));

  // Turned back: on screen in its widget again.
  platform::Application::shared().setStatusBarOrientation(
      platform::InterfaceOrientation::LandscapeRight);
  desktop->setNeedsRepaint();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(platform::isWebViewHosted(*web));
}

// The person's input that the desktop hands on past the windows' own touch delivery: a key
// typed into a field, a click on a page the engine shows in its own widget. A click pressed and
// released at one spot is a tap of that view's SDK, so an ad clicked in its page still opens its
// link; a key, a press alone or a drag across the page is not.
TEST_F(DesktopWindowTest, AClickOnAPageWidgetIsATapOfItsViewAndKeysAndDragsAreNot) {
  auto& app = platform::Application::shared();
  auto form = std::make_shared<platform::View>(Rect(0, 0, 320, 200));
  form->setLinkSource(formSource());
  auto field = std::make_shared<platform::TextField>(Rect(20, 100, 280, 31));
  form->addSubview(field);
  auto ad = std::make_shared<platform::View>(Rect(20, 240, 200, 100));
  ad->setLinkSource(adSource());
  auto web = enginePage(Rect(0, 0, 200, 100));
  ad->addSubview(web);
  window->addSubview(form);
  window->addSubview(ad);
  open();
  ASSERT_TRUE(loadRed(*web));

  ASSERT_TRUE(field->becomeFirstResponder());
  key(GDK_KEY_a);
  EXPECT_EQ(field->text(), u"a");
  EXPECT_FALSE(app.hasLinkGrant(formSource()));

  GtkWidget* page = pageWidget();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(placedAt(page, 20, 240, 200, 100));
  GdkWindow* target = gtk_widget_get_window(page);
  const auto button = [&](GdkEventType type, double x, double y) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(target));
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    event->button.time = time_;
    gdk_event_set_device(
        event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(target))));
    deliver(event);
  };
  button(GDK_BUTTON_PRESS, 50, 50);
  EXPECT_FALSE(app.hasLinkGrant(adSource()));
  button(GDK_BUTTON_RELEASE, 150, 60);  // dragged across the page
  EXPECT_FALSE(app.hasLinkGrant(adSource()));
  button(GDK_BUTTON_PRESS, 50, 50);
  button(GDK_BUTTON_RELEASE, 52, 51);
  EXPECT_TRUE(app.hasLinkGrant(adSource()));
  EXPECT_FALSE(app.hasLinkGrant(formSource()));
}

TEST_F(DesktopWindowTest, ClosingTheWindowCallsTheCloseHandler) {
  open();
  int closed = 0;
  desktop->setCloseHandler([&] { ++closed; });
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(desktop->toplevel())));
  deliver(event);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(gtk_widget_get_visible(desktop->toplevel()));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
