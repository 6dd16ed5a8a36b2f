// Lays out arbitrary text (UTF-16 from the bytes after the first) in a width of 0 to 320
// points (the first byte), with images and newlines among the tokens: the layout must end
// and give a finite box.
#include <cmath>
#include <cstdlib>

#include "fuzz/FuzzSetup.h"
#include "messaging/IMMessageView.h"
#include "platform/gfx/TextMeasurer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsetup::quietConsole();
    platform::TextMeasurer::setShared(std::make_shared<platform::FixedTextMeasurer>());
    return true;
  }();
  (void)ready;
  static const platform::ImagePtr image = platform::Image::create(4, 4);
  static const platform::FontPtr font = platform::Font::fontWithName(u"ArialMT", 16);
  if (size < 1) return 0;
  const float width = static_cast<float>(data[0]) * 320.0f / 255.0f;
  platform::String text;
  for (size_t i = 1; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  ombrix::IMTokens tokens;
  ombrix::IMMessage::extractTokens(text, tokens);
  // An image wherever the text holds U+0001.
  ombrix::IMTokens mixed;
  for (const ombrix::IMToken& token : tokens) {
    mixed.push_back(token);
    if (const auto* run = std::get_if<platform::String>(&token);
        run && run->find(u'\x01') != platform::String::npos)
      mixed.push_back(image);
  }
  const platform::Size box =
      ombrix::IMMessageView::calculateContentSize(width, mixed, *font, platform::Color::black());
  if (!std::isfinite(box.width) || !std::isfinite(box.height) || box.height < 0) std::abort();
  return 0;
}
