// Repainting a full screen of the client in the desktop window: a navigation bar, a list of
// rows with pictures, titles and subtitles, and a tab bar. First the repaint path alone into
// a bitmap of the window's size (portrait and landscape, scale 1 and 2), then the whole
// repaint of the window on an X server (drawn, copied to the server and synced), which must
// stay under a tenth of a frame (5 ms).
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <gtk/gtk.h>
#include "bench/BenchCommandLine.h"

#include <memory>
#include <string>

#include "platform/desktop/DesktopWindow.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/XServer.h"

using namespace platform;

namespace {

class Rows : public TableViewDataSource {
 public:
  Rows() { picture_ = Image::create(40, 40); }
  int32_t tableViewNumberOfRowsInSection(TableView&, int32_t) override { return 40; }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&,
                                                                const IndexPath& path) override {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle);
    cell->textLabel().setText(u"Player " + fromUtf8(std::to_string(path.row)));
    if (Label* detail = cell->detailTextLabel()) detail->setText(u"Online - in the lobby");
    cell->imageView().setImage(picture_);
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
  }

 private:
  ImagePtr picture_;
};

struct ClientScreen {
  Rows rows;
  std::shared_ptr<Window> window;
  std::shared_ptr<TableView> table;
  ClientScreen() {
    RunLoop::setMainThisThread();
    window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->setBackgroundColor(Color::white());
    auto bar = std::make_shared<NavigationBar>(Rect(0, 20, 320, 44));
    auto item = std::make_shared<NavigationItem>();
    item->setTitle(u"Friends");
    bar->pushNavigationItem(item);
    window->addSubview(bar);
    table = std::make_shared<TableView>(Rect(0, 64, 320, 367));
    table->setDataSource(&rows);
    window->addSubview(table);
    auto tabs = std::make_shared<TabBar>(Rect(0, 431, 320, 49));
    std::vector<std::shared_ptr<TabBarItem>> items;
    for (const char16_t* title : {u"Games", u"Home", u"Chat", u"Circle", u"More"})
      items.push_back(std::make_shared<TabBarItem>(title, nullptr, 0));
    tabs->setItems(items);
    window->addSubview(tabs);
    table->reloadData();
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
  }
  ~ClientScreen() { table->setDataSource(nullptr); }
};

void BM_PaintScreen(benchmark::State& state) {
  ClientScreen screen;
  const float scale = static_cast<float>(state.range(0));
  const auto orientation =
      state.range(1) ? InterfaceOrientation::LandscapeRight : InterfaceOrientation::Portrait;
  const Size size = screenPixelSize(scale, orientation);
  cairo_surface_t* target = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(size.width), static_cast<int>(size.height));
  cairo_t* cr = cairo_create(target);
  for (auto _ : state) {
    paintScreen(cr, scale, orientation);
    cairo_surface_flush(target);
    screen.table->setNeedsDisplay();  // a change, as the next frame would have
  }
  cairo_destroy(cr);
  cairo_surface_destroy(target);
}
BENCHMARK(BM_PaintScreen)->Args({1, 0})->Args({1, 1})->Args({2, 0})->Unit(benchmark::kMillisecond);

// The window's own repaint on the X server: invalidated, drawn at once, synced.
void BM_WindowRepaint(benchmark::State& state) {
  if (!testsupport::ensureDisplay()) {
    state.SkipWithError("no display");
    return;
  }
  ClientScreen screen;
  DesktopWindowOptions options;
  options.scale = static_cast<float>(state.range(0));
  auto desktop = DesktopWindow::open(options);
  if (!desktop) {
    state.SkipWithError("the window did not open");
    return;
  }
  while (!gtk_widget_get_mapped(desktop->drawingArea()) || desktop->paintCount() == 0)
    RunLoop::main().runFor(0.01);
  GdkWindow* window = gtk_widget_get_window(desktop->drawingArea());
  GdkDisplay* display = gdk_window_get_display(window);
  const uint64_t before = desktop->paintCount();
  for (auto _ : state) {
    gdk_window_invalidate_rect(window, nullptr, FALSE);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(window, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gdk_display_sync(display);
  }
  if (desktop->paintCount() == before) state.SkipWithError("nothing was painted");
}
BENCHMARK(BM_WindowRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

OMBRIX_BENCHMARK_MAIN()
