#include "VazavuDeruded/Utility/GlobalUtil/RUVStringExtensions.h"

#include <algorithm>

#include "platform/bundle/Bundle.h"
#include "platform/foundation/FileSystem.h"

namespace ombrix {

namespace {

char16_t ruvFoldAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

size_t ruvFind(platform::StringView text, platform::StringView marker, bool caseSensitive) {
  if (caseSensitive) return text.find(marker);
  const auto it =
      std::search(text.begin(), text.end(), marker.begin(), marker.end(),
                  [](char16_t a, char16_t b) { return ruvFoldAscii(a) == ruvFoldAscii(b); });
  return it == text.end() && !marker.empty() ? platform::StringView::npos
                                             : size_t(it - text.begin());
}

}  // namespace

platform::String writablePathForDocumentNamed(platform::StringView name) {
  return platform::stringFromPath(platform::documentsDirectory()) + u"/" + platform::String(name);
}

platform::String pathForResourceNamed(platform::StringView name) {
  return platform::stringFromPath(platform::Bundle::resourceDirectory()) + u"/" +
         platform::String(name);
}

std::optional<platform::String> substringBetween(platform::StringView text,
                                                 platform::StringView start,
                                                 platform::StringView end, bool caseSensitive) {
  const size_t from = ruvFind(text, start, caseSensitive);
  const size_t to = ruvFind(text, end, caseSensitive);
  if (from == platform::StringView::npos || to == platform::StringView::npos) return std::nullopt;
  // An empty marker is never found on the device.
  if (start.empty() || end.empty() || to < from + start.size()) return std::nullopt;
  return platform::String(text.substr(from + start.size(), to - from - start.size()));
}

}  // namespace ombrix
