#pragma once
// What the Halcyon SDK carries built in: the boot script (the first program the host runs:
// it fetches the client script and hands over to it), the stub client, the debugger page's
// script, the video page template and the browser arrows (8 x 10 images of our own).
// Threads: any.
#include <memory>

#include "platform/foundation/String.h"
#include "platform/gfx/Image.h"

namespace ombrix {

class HCResources {
 public:
  static const platform::String& bootJS();
  static const platform::String& clientJS();
  static const platform::String& debuggerJS();
  // The video page: a viewport of `viewportWidth`, the title, a black page holding one
  // embedded player of the video at the given size.
  static platform::String youtubeTemplateHTML(int viewportWidth, const platform::String& title,
                                              const platform::String& videoURL, double width,
                                              double height);
  static std::shared_ptr<platform::Image> backButton();
  static std::shared_ptr<platform::Image> backButtonDisabled();
  static std::shared_ptr<platform::Image> forwardButton();
  static std::shared_ptr<platform::Image> forwardButtonDisabled();
};

}  // namespace ombrix
