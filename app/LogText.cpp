/*
 * Shortens scripts and addresses for log lines. Scripts are copied character by character with
 * long quoted texts masked, addresses lose everything from the first ? or #, and both results then
 * pass through cutForLog.
 */
#include "app/LogText.h"

#include <algorithm>
#include <string>

#include "platform/foundation/Format.h"

namespace ombrixapp {

namespace {

platform::String cutForLog(platform::String text) {
  if (text.size() <= kShownScript) return text;
  text.resize(kShownScript);
  return text + u"…";
}

}  // namespace

platform::String scriptForLog(const platform::String& script) {
  platform::String shown;
  // Copying goes on until the result exceeds kShownScript, not just reaches it, so cutForLog can
  // tell that text was left out and add its mark.
  for (size_t at = 0; at < script.size() && shown.size() <= kShownScript;) {
    const char16_t c = script[at];
    if (c != u'\'' && c != u'"') {
      shown += c;
      ++at;
      continue;
    }
    // A quoted text to its closing quote (a backslash escapes the next character); one that
    // never closes runs to the end.
    size_t end = at + 1;
    while (end < script.size() && script[end] != c) end += script[end] == u'\\' ? 2 : 1;
    // A backslash as the last character steps end one past the script, hence the clamp.
    end = std::min(end, script.size());
    // The length leaves out both quotes: in f('abc') at is 2 and end is 6, giving 3, and length +
    // 2 copies the text with its quotes.
    const size_t length = end - at - 1;
    if (length <= kShownQuoted)
      shown.append(script, at, length + 2);
    else
      shown += c + platform::format(u"…%d characters…", static_cast<int>(length)) + c;
    at = end + 1;
  }
  return cutForLog(shown);
}

platform::String addressForLog(const platform::String& address) {
  const size_t query = address.find_first_of(u"?#");
  if (query == platform::String::npos) return cutForLog(address);
  return cutForLog(address.substr(0, query) + u"?…");
}

}  // namespace ombrixapp
