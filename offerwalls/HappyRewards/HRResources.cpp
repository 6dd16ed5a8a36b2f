#include "offerwalls/HappyRewards/HRResources.h"

#include "platform/bundle/Bundle.h"
#include "platform/gfx/Font.h"

namespace ombrix {

platform::ImagePtr hrImageNamed(const char* name) {
  return platform::Image::fromFile(platform::Bundle::resourceDirectory() / "images" / name);
}

std::shared_ptr<platform::Button> hrBigButton(const char16_t* title) {
  auto button = platform::Button::create(platform::ButtonType::Custom);
  button->setTitle(title);
  button->setFont(platform::Font::fontWithName(u"Helvetica-Bold", 20));
  button->setTitleColor(platform::Color::rgb(44 / 255.0f, 78 / 255.0f, 137 / 255.0f));
  button->setTitleColor(platform::Color::white(), platform::ControlState::Highlighted);
  if (auto normal = hrImageNamed("HRButtonNormal.png")) {
    button->setBackgroundImage(normal->stretchableImage(12, 12));
  }
  if (auto pressed = hrImageNamed("HRButtonPressed.png")) {
    button->setBackgroundImage(pressed->stretchableImage(12, 12),
                               platform::ControlState::Highlighted);
  }
  return button;
}

}  // namespace ombrix
