/*
 * Builds the small view pieces that the screens share, loads their images from the resource
 * directory and reads text out of loosely typed records. The functions keep no state between
 * calls, and the views they return have no parent yet, so the caller places them.
 */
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
  // A missing image leaves that state without a background; the title and its colours still work.
  if (auto normal = hrImageNamed("HRButtonNormal.png")) {
    button->setBackgroundImage(normal->stretchableImage(12, 12));
  }
  if (auto pressed = hrImageNamed("HRButtonPressed.png")) {
    button->setBackgroundImage(pressed->stretchableImage(12, 12),
                               platform::ControlState::Highlighted);
  }
  return button;
}

// The string case comes first so that text is returned unchanged and not in its described form. A
// missing key and an explicit null both give "", so callers can't tell them apart.
platform::String hrText(const platform::Value& record, const char16_t* key) {
  const platform::Value& value = record[platform::Value(key)];
  if (value.isString()) return value.string();
  return value && !value.isNull() ? value.description() : platform::String();
}

// The label must have a font, as it is dereferenced here. The height of 9999 is only a generous
// limit that lets the text wrap at the width.
float hrTextHeight(const platform::Label& label, float width) {
  return platform::sizeWithFont(label.text(), *label.font(), platform::Size{width, 9999},
                                label.lineBreakMode())
      .height;
}

std::shared_ptr<platform::Label> hrLabel(platform::FontPtr font, int32_t lines) {
  auto label = std::make_shared<platform::Label>();
  label->setFont(std::move(font));
  label->setNumberOfLines(lines);
  label->setBackgroundColor(platform::Color::clear());
  return label;
}

HRLoadingOverlay hrLoadingOverlay(const platform::Rect& frame) {
  HRLoadingOverlay overlay;
  overlay.view = std::make_shared<platform::View>(frame);
  overlay.view->setBackgroundColor(platform::Color::black());
  overlay.view->setAlpha(0.5f);
  overlay.indicator = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::WhiteLarge);
  overlay.indicator->setHidesWhenStopped(true);
  overlay.indicator->setCenter(overlay.view->center());
  return overlay;
}

}  // namespace ombrix
