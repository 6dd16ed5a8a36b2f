/*
 * Joins a folder, "/" and a name into a path, and cuts out the text between two markers, with or
 * without regard to case.
 */
#include "VazavuDeruded/Utility/GlobalUtil/RUVStringExtensions.h"

#include <algorithm>

#include "platform/bundle/Bundle.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/StringCase.h"

namespace ombrix {

namespace {

// Without case: both texts folded, whose offsets are the texts' own.
size_t ruvFind(platform::StringView text, platform::StringView marker, bool caseSensitive) {
  // A miss is npos in both branches, so the caller needs one test for it.
  if (caseSensitive) return text.find(marker);
  return platform::foldCase(text).find(platform::foldCase(marker));
}

}  // namespace

// The name is appended as given, and nothing here checks that the file exists.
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
  // For "a<b>c" with "<" and ">", from is 1 and to is 3, so one unit is taken at 2: "b". Adjacent
  // markers give an empty string, not nullopt.
  return platform::String(text.substr(from + start.size(), to - from - start.size()));
}

}  // namespace ombrix
