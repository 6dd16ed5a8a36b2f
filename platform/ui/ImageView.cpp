/*
 * Picks one image and draws it. drawRect takes it from displayedImage, which tries the animation
 * frame first, then the highlighted image, then the plain one. No frame counter is kept:
 * currentAnimationFrame and isAnimating both work from the run loop's clock and the start time
 * that startAnimating records.
 */
#include "platform/ui/ImageView.h"

#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/GraphicsContext.h"

namespace platform {

ImageView::ImageView() : ImageView(Rect()) {}

ImageView::ImageView(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
}

ImageView::ImageView(ImagePtr image) : ImageView(Rect()) {
  // The size has to be read here, before the pointer is moved into image_.
  if (image) setFrame(Rect(Point{}, image->size()));
  image_ = std::move(image);
}

void ImageView::setImage(ImagePtr image) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (image == image_) return;
  image_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setHighlightedImage(ImagePtr image) {
  highlightedImage_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  setNeedsDisplay();
}

void ImageView::setAnimationImages(std::vector<ImagePtr> images) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Nulls are dropped because the count sets both the default duration and the length of each
  // frame.
  std::erase(images, nullptr);
  animationImages_ = std::move(images);
  if (animationImages_.empty()) animating_ = false;
  setNeedsDisplay();
}

double ImageView::animationDuration() const {
  if (animationDuration_ > 0) return animationDuration_;
  return double(animationImages_.size()) / 30.0;
}

// Clock readings near 1.7e9 s carry about 2.4e-7 s of rounding; a microsecond of slack keeps
// a frame boundary that was reached exactly from reading as just before it.
double ImageView::elapsed() const {
  return RunLoop::current().clock().monotonic() - animationStart_ + 1e-6;
}

void ImageView::startAnimating() {
  OMBRIX_CHECK_MAIN_THREAD();
  // A running animation keeps its start time, so a second call does not jump back to frame 0.
  if (animationImages_.empty() || isAnimating()) return;
  animating_ = true;
  animationStart_ = RunLoop::current().clock().monotonic();
  setNeedsDisplay();
}

void ImageView::stopAnimating() {
  OMBRIX_CHECK_MAIN_THREAD();
  animating_ = false;
  setNeedsDisplay();
}

bool ImageView::isAnimating() const {
  if (!animating_ || animationImages_.empty()) return false;
  // With 15 images, no duration set and a repeat count of 2, this turns false 1 second after the
  // start. animating_ stays true, yet startAnimating can run again because it asks this method.
  if (animationRepeatCount_ > 0 && elapsed() >= animationDuration() * animationRepeatCount_)
    return false;
  return true;
}

int32_t ImageView::currentAnimationFrame() const {
  if (!isAnimating()) return -1;
  const double duration = animationDuration();
  const auto n = static_cast<int64_t>(animationImages_.size());
  if (duration <= 0) return 0;
  const double perFrame = duration / double(n);
  // Four images over 2 s give 0.5 s each; at 2.6 s the step is 5, and 5 % 4 shows frame 1.
  const auto step = static_cast<int64_t>(std::floor(std::max(0.0, elapsed()) / perFrame));
  return static_cast<int32_t>(step % n);
}

ImagePtr ImageView::displayedImage() const {
  const int32_t frame = currentAnimationFrame();
  if (frame >= 0) return animationImages_[static_cast<size_t>(frame)];
  if (highlighted_ && highlightedImage_) return highlightedImage_;
  return image_;
}

Size ImageView::sizeThatFits(Size size) const {
  (void)size;
  return image_ ? image_->size() : Size{0, 0};
}

void ImageView::drawRect(GraphicsContext& context, const Rect& rect) {
  (void)rect;
  const ImagePtr image = displayedImage();
  if (!image) return;
  const Rect r = image->isStretchable()
                     ? bounds()
                     : contentRectForMode(contentMode(), bounds(), image->size());
  context.drawImage(r, *image);
}

}  // namespace platform
