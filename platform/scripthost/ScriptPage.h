#pragma once
// What a script page host takes from a page's HTML: the title, the script elements in
// document order (inline text, or the address in "src"), and the body's onload code.
// Read with libxml2's forgiving HTML parser, so any bytes give an answer; markup past the caps
// of any outside markup (size, elements, attributes on a tag) is not read at all.
// Threads: a pure function.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ScriptPage {
  struct Script {
    std::string text;                // inline text (empty for a script with a source)
    std::optional<std::string> src;  // the "src" attribute as written
  };
  std::string title;
  std::vector<Script> scripts;
  std::string onload;
  bool withinLimits = true;  // false: the markup was past the caps, and nothing was read
};

ScriptPage extractScriptPage(std::string_view html);

}  // namespace platform
