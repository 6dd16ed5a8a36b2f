#pragma once
// A view that shows an image by its content mode, a highlighted image, or a frame animation
// that advances with the run loop's clock.
#include <cstdint>
#include <vector>

#include "platform/gfx/Image.h"
#include "platform/ui/View.h"

namespace platform {

class ImageView : public View {
 public:
  ImageView();
  explicit ImageView(const Rect& frame);
  // Sized to the image.
  explicit ImageView(ImagePtr image);
  const char* className() const override { return "ImageView"; }

  const ImagePtr& image() const { return image_; }
  void setImage(ImagePtr image);
  const ImagePtr& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(ImagePtr image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);

  const std::vector<ImagePtr>& animationImages() const { return animationImages_; }
  void setAnimationImages(std::vector<ImagePtr> images);
  // 0 means one thirtieth of a second per image.
  double animationDuration() const;
  void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
  // 0 repeats for ever.
  int32_t animationRepeatCount() const { return animationRepeatCount_; }
  void setAnimationRepeatCount(int32_t count) { animationRepeatCount_ = count; }
  // Does nothing without animation images.
  void startAnimating();
  void stopAnimating();
  // Stops by itself once the repeat count has run out on the clock.
  bool isAnimating() const;
  // The animation frame shown now (-1 when not animating).
  int32_t currentAnimationFrame() const;
  // What the view shows now: the animation frame, the highlighted image or the image.
  ImagePtr displayedImage() const;

  Size sizeThatFits(Size size) const override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  double elapsed() const;
  ImagePtr image_, highlightedImage_;
  bool highlighted_ = false;
  std::vector<ImagePtr> animationImages_;
  double animationDuration_ = 0;
  int32_t animationRepeatCount_ = 0;
  bool animating_ = false;
  double animationStart_ = 0;
};

}  // namespace platform
