#pragma once
// The SDK's images among the application's resources (its images folder), by name.
#include "platform/foundation/String.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"

namespace ombrix {

// Null when the application has no image of that name.
platform::ImagePtr hrImageNamed(const char* name);
// The SDK's large button: bold 20 title in its blue, white when pressed, over the stretched
// "HRButtonNormal.png" / "HRButtonPressed.png".
std::shared_ptr<platform::Button> hrBigButton(const char16_t* title);

}  // namespace ombrix
