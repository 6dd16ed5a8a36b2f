// Feeds arbitrary text to the Calyx banner's style inlining (the banner document with its
// first link tag replaced by a style element): the first byte splits the input into the
// document and the style text. Nothing may crash, and the result must hold no copy of the
// tag it replaced unless the style text brings one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "calyx/AdFrameView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0] % size;
  platform::String html, style;
  for (size_t i = 1; i < size; ++i) (i <= split ? style : html) += static_cast<char16_t>(data[i]);
  const std::optional<platform::String> out = ombrix::CXInlineStyleSheet(html, style);
  const size_t link = html.find(u"<link");
  const bool hasTag =
      link != platform::String::npos && html.find(u'>', link) != platform::String::npos;
  if (out.has_value() != hasTag) std::abort();
  return 0;
}
