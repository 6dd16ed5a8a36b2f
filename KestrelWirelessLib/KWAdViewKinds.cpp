/*
 * Draws the ad in ad_ into a bitmap of the requested size, which newContentImageRef returns as an
 * image, or null when there is no ad. The factories pick a frame from the interface orientation,
 * except for the interstitial, which takes its size from its parent at layout. Its layoutSubviews
 * sets the frame, lets the delegate change it, replaces the drawn image and then places the close
 * button. That order matters: fitsize is settled by the delegate step, and both the drawing and
 * the button's position depend on it.
 */
#include "KestrelWirelessLib/KWAdViewKinds.h"

#include "KestrelWirelessLib/KWLog.h"
#include "KestrelWirelessLib/KWWebViewController.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/Application.h"

namespace ombrix {

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

bool kwLandscapeInterface(int32_t orientation) {
  return orientation == 3 || orientation == 4;
}

// The creative's size: its image's, or the answer's width and height without one.
Size kwCreativeSize(const KWAd& ad) {
  return ad.image ? ad.image->size() : Size{ad.imageWidth, ad.imageHeight};
}

// The ad is tested here, so a caller that gets a context back may dereference ad_ without a test
// of its own.
std::unique_ptr<platform::BitmapContext> kwContentContext(const Rect& rect, const KWAd* ad) {
  if (!ad) {
    KW_LOG_ERROR("Error: can't create content for nil ad.");
    return nullptr;
  }
  return KWImageFactory::newContext(rect.size);
}

// The action text, centred on the bounds (plus `shift`) under the creative.
void kwDrawActionText(platform::GraphicsContext& context, const KWAdView& view, const KWAd& ad,
                      const Rect& rect, float top, float shift) {
  if (view.hideActionText || !ad.text || !view.font) return;
  const Size text = platform::sizeWithFont(*ad.text, *view.font);
  context.setFillColor(view.textColor);
  // A text 100 wide in a 320-wide rect with a shift of 5 starts at x = 160 - 50 + 5 = 115.
  platform::drawAtPoint(context, *ad.text, Point{rect.midX() - text.width / 2 + shift, top},
                        *view.font);
}

}  // namespace

bool KWIsLandscapeDevice() {
  const auto orientation = platform::Device::current().orientation();
  return orientation == platform::DeviceOrientation::LandscapeLeft ||
         orientation == platform::DeviceOrientation::LandscapeRight;
}

// ---- banner ----

std::shared_ptr<KWAdViewConcrete> KWBannerAdView::bannerAdViewWithOrientation(int32_t orientation) {
  return std::make_shared<KWBannerAdView>(
      Rect{0, 0, kwLandscapeInterface(orientation) ? 460.f : 320.f, 80});
}

std::shared_ptr<platform::Image> KWBannerAdView::newContentImageRef(const Rect& rect) {
  std::unique_ptr<platform::BitmapContext> context = kwContentContext(rect, ad_.get());
  if (!context) return nullptr;
  // The size counts even without an image: the action text starts at this height, so it keeps its
  // place below the empty space.
  const Size creative = kwCreativeSize(*ad_);
  if (ad_->image)
    context->drawImage(Rect{rect.midX() - creative.width / 2, 0, creative.width, creative.height},
                       *ad_->image);
  kwDrawActionText(*context, *this, *ad_, rect, creative.height, 5);
  return context->makeImage();
}

// ---- small banner ----

std::shared_ptr<KWAdViewConcrete> KWSmallBannerAdView::smallBannerAdViewWithOrientation(
    int32_t orientation) {
  return std::make_shared<KWSmallBannerAdView>(
      Rect{0, 0, kwLandscapeInterface(orientation) ? 460.f : 320.f, 50});
}

std::shared_ptr<platform::Image> KWSmallBannerAdView::newContentImageRef(const Rect& rect) {
  std::unique_ptr<platform::BitmapContext> context = kwContentContext(rect, ad_.get());
  if (!context) return nullptr;
  const Size creative = kwCreativeSize(*ad_);
  if (ad_->image)
    context->drawImage(Rect{rect.midX() - creative.width / 2, 0, creative.width, creative.height},
                       *ad_->image);
  return context->makeImage();
}

// ---- text ----

KWTextAdView::KWTextAdView(const Rect& frame) : KWAdViewConcrete(frame) {
  font = platform::Font::boldSystemFont(KWTextAdFontSize);
}

std::shared_ptr<KWAdViewConcrete> KWTextAdView::textAdViewWithOrientation(int32_t orientation) {
  return std::make_shared<KWTextAdView>(
      Rect{0, 0, kwLandscapeInterface(orientation) ? 460.f : 320.f, 50});
}

std::shared_ptr<platform::Image> KWTextAdView::newContentImageRef(const Rect& rect) {
  std::unique_ptr<platform::BitmapContext> context = kwContentContext(rect, ad_.get());
  if (!context) return nullptr;
  if (ad_->text && font) {
    // The text is centred, then moved 7 left and 3 down: 100 x 14 in a 320 x 50 rect starts at x =
    // 103, y = 21.
    const Size text = platform::sizeWithFont(*ad_->text, *font);
    context->setFillColor(textColor);
    platform::drawAtPoint(
        *context, *ad_->text,
        Point{rect.midX() - text.width / 2 - 7, rect.midY() - text.height / 2 + 3}, *font);
  }
  return context->makeImage();
}

// ---- interstitial ----

KWInterstitialAdView::KWInterstitialAdView() : KWBannerAdView(Rect{}) {
  setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                      platform::Autoresizing::FlexibleHeight);
  textColor = platform::Color::white();
}

// The orientation is ignored, because layoutSubviews takes the frame from the parent.
std::shared_ptr<KWAdViewConcrete> KWInterstitialAdView::interstitialAdViewWithOrientation(int32_t) {
  return std::make_shared<KWInterstitialAdView>();
}

Rect KWInterstitialAdView::imageRectForRect(const Rect& rect, Size imageSize) const {
  if (fitsize) return Rect{0, 0, imageSize.width, imageSize.height};
  // Upright, the creative sits above the middle: 300 x 250 in a 320 x 480 rect starts at x = 10, y
  // = 240 - 166.5 = 73.5. Sideways it starts at the top edge.
  const float y = KWIsLandscapeDevice() ? rect.minY() : rect.midY() - 0.666f * imageSize.height;
  return Rect{rect.midX() - imageSize.width / 2, y, imageSize.width, imageSize.height};
}

std::shared_ptr<platform::Image> KWInterstitialAdView::newContentImageRef(const Rect& rect) {
  std::unique_ptr<platform::BitmapContext> context = kwContentContext(rect, ad_.get());
  if (!context) return nullptr;
  // Drawing also sets the view's backdrop: clear when the delegate has resized the view, dark when
  // it fills its parent.
  setBackgroundColor(fitsize ? platform::Color::clear() : platform::Color::grey(0, 0.85f));
  const Rect creative = imageRectForRect(rect, kwCreativeSize(*ad_));
  if (ad_->image) context->drawImage(creative, *ad_->image);
  kwDrawActionText(*context, *this, *ad_, rect, creative.maxY(), 5);
  return context->makeImage();
}

void KWInterstitialAdView::layoutSubviews() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::View* parent = superview();
  if (!parent || !ad_) return;
  const Rect container = parent->bounds();
  setFrame(container);
  // The frame equals the container before the delegate is asked, so a difference afterwards means
  // that the delegate changed it.
  if (KWAdViewDelegate* host = delegate())
    if (host->adViewProcessingLayout(*this, desiredFrame())) fitsize = frame() != container;
  // Without this, repeated layouts would stack one image on another.
  layer().removeAllSublayers();
  // Read after the delegate's turn, since the frame may have changed.
  const Rect content = bounds();
  if (std::shared_ptr<platform::Image> image = newContentImageRef(content))
    layer().addImageSublayer(content, image);
  if (!closeButton) {
    if (dismissButton_) dismissButton_->setHidden(true);
    return;
  }
  // The button is made once and afterwards only moved, shown or hidden, so its target is not added
  // twice.
  if (!dismissButton_) {
    dismissButton_ = platform::Button::create(platform::ButtonType::Custom);
    dismissButton_->setImage(KWImageFactory::dismissImage());
    // Closing the ad is no request to leave for it.
    dismissButton_->setOpensNoLinks(true);
    dismissButton_->addTarget(this,
                              platform::whileAlive(this, [this](platform::Control&) { dismiss(); }),
                              platform::ControlEvents::TouchUpInside);
    addSubview(dismissButton_);
  }
  // The same rect as in the drawing, so the button overlaps the creative's top left corner: a
  // creative at (10, 73.5) puts it at (-2, 61.5).
  const Rect creative = imageRectForRect(content, kwCreativeSize(*ad_));
  float x = creative.minX() - 12, y = creative.minY() - 12;
  if (fitsize) x = y = -12;
  if (KWIsLandscapeDevice()) y = 0;
  dismissButton_->setFrame(Rect{x, y, 27, 27});
  bringSubviewToFront(dismissButton_.get());
  dismissButton_->setHidden(false);
}

}  // namespace ombrix
