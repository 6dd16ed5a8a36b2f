/*
 * Lays out a page's pictures as a grid of tappable thumbnails inside a scrolling screen. A refresh
 * drops the old grid and its fetches, measures the new one, then takes each picture from the web
 * cache or queues a request with a spinner in its place. Fetch results come back on the main
 * thread and are matched to their thumbnail by request. The vectors of references, buttons,
 * requests and spinners run in parallel, so one index means the same picture in each. The screen
 * must load its view before it refreshes the grid, and afterwards copies the grid's size into the
 * scroll view.
 */
#include "web/widgets/PWebPictureView.h"

#include <algorithm>
#include <cmath>

#include "core/Tracer.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/GraphicsContext.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/WidgetFunctions.h"
#include "web/OmbrixURLConnection.h"
#include "web/OmbrixWebCache.h"
#include "web/widgets/WidgetJson.h"

namespace ombrix {

using platform::Rect;
using platform::String;
using platform::Value;

namespace {

// Holds a page's number to 0..kMaxDimension: 5000 becomes 2048 and -3 becomes 0. For width and
// height that 0 then selects the default size.
int32_t pictureDimension(const Value& ctx, platform::StringView key, int32_t fallback) {
  const int32_t value = OmbrixWidget::intConfig(ctx, key, fallback);
  return std::clamp(value, 0, PWebPictureView::kMaxDimension);
}

}  // namespace

PWebPictureView::PWebPictureView(const Rect& frame, std::shared_ptr<OmbrixWebCache> cache)
    : View(frame), cache_(std::move(cache)), context_(platform::Dictionary()) {}

PWebPictureView::~PWebPictureView() {
  detachRequests();
}

// Clears the delegate before taking the request out of the cache, so a late result can't reach
// this grid. Entries already answered are null and skipped.
void PWebPictureView::detachRequests() {
  for (auto& request : requests_) {
    if (!request) continue;
    request->setDelegate({});
    if (cache_) cache_->removeURLRequest(request);
  }
  requests_.clear();
}

void PWebPictureView::refreshWithCtx(const Value& ctx, const platform::URL& baseURL,
                                     PWebPictureController* controller) {
  OMBRIX_CHECK_MAIN_THREAD();
  controller_ = controller;
  baseURL_ = baseURL;
  // Must run before the vectors are cleared: a result of the old grid would otherwise index into
  // the new one.
  detachRequests();
  buttons_.clear();
  spinners_.clear();
  references_.clear();
  // Walks a copy, because each removal changes the view's own list.
  for (const auto& subview : std::vector(subviews())) subview->removeFromSuperview();

  context_ = ctx.isDictionary() ? ctx : Value(platform::Dictionary());
  width_ = pictureDimension(ctx, u"width", 0);
  height_ = pictureDimension(ctx, u"height", 0);
  // Either size left out (or 0) takes the default.
  if (width_ == 0) width_ = kDefaultWidth;
  if (height_ == 0) height_ = kDefaultHeight;
  margin_ = pictureDimension(ctx, u"margin", 0);
  lineSpace_ = pictureDimension(ctx, u"linespace", 0);
  borderColor_ = OmbrixWidget::colorConfig(ctx, u"bordercolor", std::nullopt);
  borderSize_ = pictureDimension(ctx, u"bordersize", 0);
  const Value& icons = widgetjson::entry(ctx, u"icons");
  for (const Value& icon : icons.arrayValue()) {
    if (references_.size() == widgetjson::kMaxEntries) {
      OMX_LOG_WARN("picture grid: only the first %d of %d pictures are shown",
                   static_cast<int32_t>(widgetjson::kMaxEntries),
                   static_cast<int32_t>(icons.count()));
      break;
    }
    // An entry that is no text still takes a slot as an empty reference, so the index reported on
    // a tap stays the page's own.
    references_.push_back(icon.isString() ? icon.string() : String());
  }

  // With width 120, margin 4 and border 1 a cell is 126 wide. The cell can't be 0 wide, since a
  // zero width has taken the default by now.
  const float cellWidth = static_cast<float>(width_ + margin_ + 2 * borderSize_);
  const float cellHeight = static_cast<float>(height_ + lineSpace_ + 2 * borderSize_);
  // The last column needs no gap after it, so one margin is added back: a 320 wide view gives 320
  // - 5 - 5 + 4 = 314, which holds two cells of 126.
  const float usable = bounds().size.width - kLeftMargin - kRightMargin + margin_;
  // A view too narrow for one thumbnail still shows one column (cut at the right edge).
  columns_ = std::max(1, static_cast<int32_t>(std::floor(usable / cellWidth)));
  const auto count = static_cast<int32_t>(references_.size());
  // Rounds up, so a part-filled row counts: 5 pictures in 2 columns give (5 + 2 - 1) / 2 = 3 rows.
  const int32_t rows = (count + columns_ - 1) / columns_;
  const float needed = static_cast<float>(rows) * cellHeight + kTopMargin;
  if (needed > frame().size.height) {
    Rect grown = frame();
    grown.size.height = needed;
    setFrame(grown);
  }

  // Needs the grid to be owned by a shared_ptr already. The weak form keeps requests from holding
  // the grid alive.
  std::weak_ptr<OmbrixURLConnectionDelegate> self =
      std::static_pointer_cast<PWebPictureView>(shared_from_this());
  for (int32_t i = 0; i < count; ++i) {
    auto button = platform::Button::create();
    button->setShowsTouchWhenHighlighted(true);
    button->setBackgroundColor(backgroundColor());
    const auto index = static_cast<size_t>(i);
    button->addTarget(
        this, [this, index](platform::Control&) { btnClicked(index); },
        platform::ControlEvents::TouchUpInside);
    // Fills row by row: in 2 columns, picture 3 goes to column 1, row 1. The border offset leaves
    // room for the frame that drawRect strokes around the button.
    button->setFrame(Rect(static_cast<float>(borderSize_) + kLeftMargin +
                              static_cast<float>(i % columns_) * cellWidth,
                          static_cast<float>(borderSize_) + kTopMargin +
                              static_cast<float>(i / columns_) * cellHeight,
                          static_cast<float>(width_), static_cast<float>(height_)));
    addSubview(button);

    std::shared_ptr<OmbrixURLRequest> request;
    std::optional<platform::Data> cached;
    if (cache_ && !references_[index].empty())
      cached = cache_->newDataFromURLString(references_[index], baseURL, self, &request);
    std::shared_ptr<platform::ActivityIndicatorView> spinner;
    if (cached) {
      button->setBackgroundImage(platform::Image::decode(*cached));
      request = nullptr;
    } else {
      button->setHidden(true);
      spinner = std::make_shared<platform::ActivityIndicatorView>(
          platform::ActivityIndicatorViewStyle::Gray);
      spinner->setFrame(Rect(0, 0, kSpinnerSize, kSpinnerSize));
      spinner->setCenter(button->center());
      addSubview(spinner);
      spinner->startAnimating();
    }
    // All three are pushed for every picture, null or not; fetchEnded relies on the equal indexes.
    buttons_.push_back(std::move(button));
    requests_.push_back(std::move(request));
    spinners_.push_back(std::move(spinner));
  }
  // Handed over only once the vectors are complete, so that a finished fetch finds its button and
  // spinner.
  if (cache_) cache_->insertURLRequests(requests_);
  widgetViewFrameCeil(*this, true);
  setNeedsDisplay();
}

// Reports the cached file's path when the cache gives one, otherwise the reference as the page
// wrote it. Without a controller or delegate the tap does nothing.
void PWebPictureView::btnClicked(size_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (index >= references_.size() || !controller_ || !controller_->pictureDelegate()) return;
  String url = references_[index];
  if (cache_ && baseURL_)
    if (std::optional<String> path = cache_->cacheFilePathWithRelativeUrl(url, *baseURL_))
      url = *path;
  controller_->pictureDelegate()->pictureSelected(*controller_, static_cast<int32_t>(index), url,
                                                  context_);
}

void PWebPictureView::drawRect(platform::GraphicsContext& context, const Rect& rect) {
  View::drawRect(context, rect);
  if (borderSize_ <= 0) return;
  const auto border = static_cast<float>(borderSize_);
  context.setStrokeColor(borderColor_.value_or(platform::Color::greyColor()));
  context.setLineWidth(border);
  // Hidden buttons get their frame too, so a pending or failed picture shows as an empty box. A
  // 120 x 90 button with border 2 gets a 124 x 94 rectangle.
  for (const auto& button : buttons_) {
    const Rect f = button->frame();
    context.strokeRect(Rect(f.origin.x - border, f.origin.y - border, f.size.width + 2 * border,
                            f.size.height + 2 * border));
  }
}

void PWebPictureView::connectionDidFinishInMainThread(OmbrixURLConnection& connection) {
  fetchEnded(connection, true);
}

void PWebPictureView::connectionDidFailInMainThread(OmbrixURLConnection& connection) {
  fetchEnded(connection, false);
}

void PWebPictureView::fetchEnded(OmbrixURLConnection& connection, bool finished) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A request from before the last refresh is not found here. The null check keeps a connection
  // without a request from matching an entry that is already done.
  auto it = std::find(requests_.begin(), requests_.end(), connection.ombrixRequest());
  if (it == requests_.end() || !*it) return;
  const auto index = static_cast<size_t>(it - requests_.begin());
  *it = nullptr;
  if (auto& spinner = spinners_[index]) {
    spinner->stopAnimating();
    spinner->removeFromSuperview();
    spinner = nullptr;
  }
  if (!finished) return;
  // A body that is no picture leaves the thumbnail hidden, as a failed fetch does.
  if (auto image = platform::Image::decode(connection.data())) {
    buttons_[index]->setBackgroundImage(std::move(image));
    buttons_[index]->setHidden(false);
  }
}

// --- The screen

PWebPictureController::PWebPictureController(std::shared_ptr<OmbrixWebCache> cache)
    : cache_(std::move(cache)) {}

// The grid may outlive the screen through the scroll view, so an empty refresh clears its plain
// controller pointer and detaches its fetches.
PWebPictureController::~PWebPictureController() {
  if (pictureView_) pictureView_->refreshWithCtx(Value(), platform::URL(), nullptr);
}

void PWebPictureController::loadView() {
  auto content = OmbrixWidget::newContentViewForViewController();
  scrollView_ = std::make_shared<platform::ScrollView>(content->bounds());
  scrollView_->setShowsVerticalScrollIndicator(true);
  scrollView_->setBackgroundColor(content->backgroundColor());
  scrollView_->setAlwaysBounceVertical(true);
  // The grid starts at the scroll view's width, from which refreshes work out the columns.
  pictureView_ = std::make_shared<PWebPictureView>(scrollView_->bounds(), cache_);
  pictureView_->setBackgroundColor(content->backgroundColor());
  scrollView_->addSubview(pictureView_);
  scrollView_->setContentSize(pictureView_->frame().size);
  content->addSubview(scrollView_);
  setView(content);
}

void PWebPictureController::refreshWithCtx(const Value& ctx, const platform::URL& baseURL) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The grid and scroll view are null until loadView has run.
  view();  // loads the view
  if (const String* title = widgetjson::text(ctx, u"title")) setTitle(*title);
  pictureView_->refreshWithCtx(ctx, baseURL, this);
  // Read after the refresh, which may have made the grid taller.
  scrollView_->setContentSize(pictureView_->frame().size);
}

}  // namespace ombrix
