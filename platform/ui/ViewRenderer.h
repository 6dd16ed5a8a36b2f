#pragma once
// Paints view trees with the graphics layer, so that any screen can be looked at as a PNG.
// Each view: its transform and position, its alpha (as one group), clipping, the background
// colour (rounded by the layer's corner radius), its drawRect, its subviews back to front,
// then the layer's border. Hidden views and views of alpha 0 are left out.
#include <filesystem>
#include <memory>

#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/Image.h"

namespace platform {

class View;

// Draws the view's tree with the view's bounds at the context's current origin (the view's own
// position, transform, alpha and hidden flag do not apply: it is what was asked for).
void renderView(View& view, GraphicsContext& context);
// Lays the tree out (layoutIfNeeded) and paints it into a new image of the bounds' size over a
// clear background; null for an empty or oversized view.
std::shared_ptr<Image> renderViewToImage(View& view, float scale = 1);
// The same, written as a PNG file. False when it cannot.
bool renderToPNG(View& view, const std::filesystem::path& path, float scale = 1);

}  // namespace platform
