/*
 * Strokes a rectangular frame on a transparent view.
 */
#include "messaging/AvatarBorderView.h"

#include "platform/gfx/GraphicsContext.h"
#include "uikit/OmbrixStyle.h"

namespace ombrix {

AvatarBorderView::AvatarBorderView(const platform::Rect& frame) : platform::View(frame) {
  setBackgroundColor(platform::Color::clear());
  setOpaque(false);
}

void AvatarBorderView::drawRect(platform::GraphicsContext& context, const platform::Rect&) {
  context.setStrokeColor(OmbrixStyle::sharedInstance().avatarBorderColor());
  context.setLineWidth(2);
  // A stroke is centred on its path, so an inset of half the width keeps its outer half within the
  // bounds.
  context.strokeRect(bounds().insetBy(1, 1));
}

}  // namespace ombrix
