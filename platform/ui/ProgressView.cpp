/*
 * Draws a progress bar as two filled rectangles, the second covering the done share of the first.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/GraphicsContext.h"

namespace platform {

ProgressView::ProgressView(ProgressViewStyle style) : style_(style) {
  setBackgroundColor(std::nullopt);
}

void ProgressView::setProgress(float progress) {
  // NaN is tested first because std::clamp would hand it back unchanged.
  progress_ = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
  setNeedsDisplay();
}

void ProgressView::drawRect(GraphicsContext& context, const Rect&) {
  const Rect bounds = this->bounds();
  // A view lower than 9 points gets a thinner track; one 20 high puts it at y = 5.5.
  const float height = std::min(kTrackHeight, bounds.size.height);
  const Rect track(0, (bounds.size.height - height) / 2, bounds.size.width, height);
  context.setFillColor(style_ == ProgressViewStyle::Bar ? Color::rgb(0.55f, 0.55f, 0.55f, 1)
                                                        : Color::rgb(0.85f, 0.85f, 0.85f, 1));
  context.fillRect(track);
  context.setFillColor(Color::rgb(0.16f, 0.45f, 0.87f, 1));
  context.fillRect(Rect(track.origin.x, track.origin.y, track.size.width * progress_, height));
}

}  // namespace platform
