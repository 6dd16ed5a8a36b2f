/*
 * Shows one picture from a URL in a centred box with a Close button. Creation asks the fetcher for
 * the data and either decodes it at once or keeps the running fetch in request_, which marks the
 * view as waiting. Completions arrive on another thread and are posted to the main thread, where
 * they count only if they belong to request_. They then clear it, stop the spinner and, on
 * success, set and fit the picture. Showing the view is independent of this and works before or
 * after the picture arrives.
 */
#include "uikit/PSimplePhotoView.h"

#include <algorithm>
#include <cmath>

#include "core/LocalizedStrings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PRoundedCornerView.h"
#include "uikit/WidgetFunctions.h"

namespace ombrix {

using platform::Color;
using platform::Point;
using platform::Rect;
using platform::Size;

std::shared_ptr<PSimplePhotoView> PSimplePhotoView::createWithUrl(platform::StringView url) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto view = std::make_shared<PSimplePhotoView>();
  // The fetcher gets a weak reference, so a running fetch does not keep the view alive.
  KitFetcher::Started started = KitFetcher::shared().fetch(url, nullptr, KitFetcher::Route::kHttp,
                                                           std::weak_ptr<KitFetchClient>(view));
  if (started.data) {
    // Data that cannot be decoded leaves no picture and no pending fetch, so the box later opens
    // empty and without a spinner.
    view->imageView_->setImage(platform::Image::decode(*started.data));
  } else {
    // Stored in time even for a quick fetch: completions are compared with request_ in a task
    // posted to the main thread, which is busy here until this method is done.
    view->request_ = std::move(started.fetch);
  }
  return view;
}

PSimplePhotoView::PSimplePhotoView() {
  setBackgroundColor(Color::black().withAlpha(0.3f));
  background_ = std::make_shared<PRoundedCornerView>();
  background_->setBackgroundColor(Color::clear());
  background_->setFillColor(OmbrixStyle::sharedInstance().viewBackgroundColor());
  background_->setRadius(6);
  background_->setShadow(true);
  background_->setShadowBlur(3);
  background_->setShadowOffset(Size{3, -3});
  content_ = std::make_shared<platform::View>();
  content_->setBackgroundColor(Color::clear());
  spinner_ =
      std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorViewStyle::Gray);
  spinner_->setBounds(Rect(0, 0, 60, 60));
  // Starts at the largest allowed size, 240 by 180 by default, which reserves the picture's space
  // while nothing is loaded. The member's default value is already set when the constructor body
  // runs.
  imageView_ = std::make_shared<platform::ImageView>(Rect(Point{}, maxImageSize_));
  closeButton_ = OmbrixWidget::newWhiteButton();
  closeButton_->setFont(OmbrixStyle::sharedInstance().font(11));
  closeButton_->setTitle(PLS(u"Close"));
  closeButton_->addTarget(
      this, [this](platform::Control&) { hide(); }, platform::ControlEvents::TouchUpInside);
  content_->addSubview(spinner_);
  content_->addSubview(imageView_);
  content_->addSubview(closeButton_);
  addSubview(background_);
  addSubview(content_);
}

// The fetch keeps going into the cache; this view is simply not told (its link is weak).
PSimplePhotoView::~PSimplePhotoView() = default;

void PSimplePhotoView::showInView(platform::View& view) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (superview()) return;
  // The view must already be owned by a shared pointer, since the parent receives a shared
  // reference.
  auto keep = shared_from_this();
  setFrame(view.bounds());
  const Size close = widgetGetButtonSize(*closeButton_, 320);
  // The button goes below the image view's current frame, so the untouched default of 180 puts it
  // at y 182. The content's height then follows from the button's bottom edge.
  closeButton_->setFrame(Rect(0, imageView_->frame().maxY() + 2, close.width, close.height));
  content_->setBounds(Rect(0, 0, imageView_->frame().size.width, closeButton_->frame().maxY()));
  const float middle = content_->bounds().midX();
  closeButton_->setCenter(Point{middle, closeButton_->center().y});
  imageView_->setCenter(Point{middle, imageView_->center().y});
  // Runs after centring because changing the bounds keeps the centre: a smaller picture shrinks
  // around the middle of the reserved space and the Close button does not move.
  adjustImageView();
  spinner_->setCenter(imageView_->center());
  background_->setBounds(Rect(Point{}, widgetSizeWithMargin(content_->bounds().size, 10, 10)));
  background_->setCenter(Point{bounds().midX(), bounds().midY()});
  // Background and content are siblings in this view, so one centre is valid for both.
  content_->setCenter(background_->center());
  view.addSubview(keep);
  widgetViewFrameCeil(*this, true);
  // Spins only if a fetch is still pending. After a failure or bad data nothing would come to stop
  // it.
  if (!imageView_->image() && request_) spinner_->startAnimating();
}

// The pending fetch is left alone, so a picture that arrives while the view is hidden but still
// alive is set all the same.
void PSimplePhotoView::hide() {
  OMBRIX_CHECK_MAIN_THREAD();
  removeFromSuperview();
}

void PSimplePhotoView::adjustImageView() {
  const platform::ImagePtr& image = imageView_->image();
  if (!image) return;
  const Size picture = image->size();
  float width = picture.width, height = picture.height;
  // Width is limited first and height is then checked on the reduced values. With the default
  // limit, 480 by 400 becomes 240 by 200 and then 216 by 180. A picture within both limits keeps
  // its own size.
  if (width > maxImageSize_.width) {
    height = std::ceil(height * maxImageSize_.width / width);
    width = maxImageSize_.width;
  }
  if (height > maxImageSize_.height) {
    width = std::ceil(width * maxImageSize_.height / height);
    height = maxImageSize_.height;
  }
  imageView_->setBounds(Rect(0, 0, width, height));
}

void PSimplePhotoView::kitFetchDidFinish(const std::shared_ptr<KitFetch>& fetch,
                                         const platform::Data& data) {
  // Runs on the fetcher's thread and so touches no views. The fetch and data are captured as
  // copies, since the references may not outlast this call.
  platform::postToMainThread(platform::whileAlive(
      this, [this, fetch, data] { connectionDidFinishInMainThread(fetch, data); }));
}

void PSimplePhotoView::kitFetchDidFail(const std::shared_ptr<KitFetch>& fetch) {
  platform::postToMainThread(
      platform::whileAlive(this, [this, fetch] { connectionDidFailInMainThread(fetch); }));
}

void PSimplePhotoView::connectionDidFinishInMainThread(const std::shared_ptr<KitFetch>& fetch,
                                                       const platform::Data& data) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Ignores a fetch that is not the one awaited, including a repeated report after request_ has
  // been cleared.
  if (fetch != request_) return;
  // Cleared before decoding, so data that is not a picture also ends the waiting state.
  request_.reset();
  spinner_->stopAnimating();
  platform::ImagePtr image = platform::Image::decode(data);
  if (!image) return;
  imageView_->setImage(image);
  // Scaled down to fit, never up, keeping the centre.
  const Size picture = image->size();
  // The larger ratio decides, so both sides fit with one factor. With the default limit, 960 by
  // 360 gives 4 and 2, so it is divided by 4 to 240 by 90; 100 by 100 stays below 1 and is left as
  // it is.
  const float scale =
      std::max(picture.width / maxImageSize_.width, picture.height / maxImageSize_.height);
  const Size shown = scale > 1 ? Size{picture.width / scale, picture.height / scale} : picture;
  imageView_->setBounds(Rect(0, 0, std::ceil(shown.width), std::ceil(shown.height)));
}

// Only the waiting state ends here: the box stays open without a picture until it is closed.
void PSimplePhotoView::connectionDidFailInMainThread(const std::shared_ptr<KitFetch>& fetch) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (fetch != request_) return;
  request_.reset();
  spinner_->stopAnimating();
}

}  // namespace ombrix
