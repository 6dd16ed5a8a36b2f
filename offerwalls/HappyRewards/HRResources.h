#pragma once
// The SDK's images among the application's resources (its images folder), by name, and the
// small view pieces its screens share.
// Threads: main thread (hrImageNamed and hrText: any thread).
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace ombrix {

// Null when the application has no image of that name.
platform::ImagePtr hrImageNamed(const char* name);
// The SDK's large button: bold 20 title in its blue, white when pressed, over the stretched
// "HRButtonNormal.png" / "HRButtonPressed.png".
std::shared_ptr<platform::Button> hrBigButton(const char16_t* title);

// A record's value as text: a string as it is, another value by its description, nothing as "".
platform::String hrText(const platform::Value& record, const char16_t* key);
// The height of the label's text wrapped at the width.
float hrTextHeight(const platform::Label& label, float width);
// A label with a clear background.
std::shared_ptr<platform::Label> hrLabel(platform::FontPtr font, int32_t lines);

// A loading overlay: half-transparent black over the rectangle, a large white indicator.
struct HRLoadingOverlay {
  std::shared_ptr<platform::View> view;
  std::shared_ptr<platform::ActivityIndicatorView> indicator;
};
HRLoadingOverlay hrLoadingOverlay(const platform::Rect& frame);

}  // namespace ombrix
