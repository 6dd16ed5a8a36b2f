// Arbitrary bytes as the web service's icon reply, through the row's completion: parsed,
// decoded from Base64, made a picture, scaled, rounded and shown in a cell. Nothing may crash;
// the cell always gets one 80 x 80 icon view.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "VazavuDeruded/GenericViews/customUI/RUVGenericCellImageFetcher.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/TextMeasurer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    platform::RunLoop::setMainThisThread();
    platform::TextMeasurer::setShared(std::make_shared<platform::FixedTextMeasurer>());
    return true;
  }();
  (void)ready;
  auto cell = std::make_shared<platform::TableViewCell>();
  cell->setFrame({0, 0, 320, 70});
  const platform::Data bytes(data, data + size);
  for (int32_t type :
       {ombrix::RUVCellIcon::kTypeServiceIcon, ombrix::RUVCellIcon::kTypeImageFile}) {
    const platform::ImagePtr scaled = ombrix::RUVCellIcon::showInCell(*cell, bytes, type);
    if (!scaled || scaled->pixelWidth() != 80 || scaled->pixelHeight() != 80) std::abort();
  }
  if (!cell->viewWithTag(ombrix::RUVCellIcon::kViewTag)) std::abort();
  // Finished animations must not outlive the views; the fade still under way ends with the
  // input, and with it the cell.
  while (platform::RunLoop::main().runFor(0)) {
  }
  platform::AnimationLog::resetForTesting();
  return 0;
}
