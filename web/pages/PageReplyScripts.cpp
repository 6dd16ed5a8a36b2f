/*
 * Turns native results into the script text that hands them to a page, without running anything
 * itself. Names from the page's JSON pass through scriptName or isScriptName before they are
 * placed bare in the script, while text is escaped and put between quotes. Functions returning an
 * optional give nothing when a needed part is missing, and those returning a vector leave out just
 * the assignments or calls whose name is absent.
 */
#include "web/pages/PageReplyScripts.h"

#include "core/Utilities.h"
#include "platform/foundation/Format.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix::pagescript {

namespace {

using platform::format;
using platform::String;
using platform::Value;

String escaped(platform::StringView text) {
  return OmbrixWidget::newEscapedStringForJS(text);
}

// A name the page gave under the key (a variable or a function), or nothing.
std::optional<String> scriptName(const Value& ctx, const char16_t* key) {
  if (!ctx.isDictionary()) return std::nullopt;
  const Value& name = ctx[Value(key)];
  if (!name.isString() || !isScriptName(name.string())) return std::nullopt;
  return name.string();
}

// The text of a value: strings as they are, other values as they describe themselves.
String textOf(const Value& value) {
  return value.isString() ? value.string() : value.description();
}

}  // namespace

// Walks the text once, with atStart true wherever a new identifier must begin. "a.b1" passes;
// "1a", ".a" and "a..b" fail inside the loop, and "" and "a." fail at the end because atStart is
// still true.
bool isScriptName(platform::StringView name) {
  const auto letter = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$';
  };
  bool atStart = true;
  for (const char16_t c : name) {
    if (c == u'.' && !atStart) {
      atStart = true;
    } else if (letter(c) || (!atStart && c >= u'0' && c <= u'9')) {
      atStart = false;
    } else {
      return false;
    }
  }
  return !atStart;
}

String escapeForDoubleQuotes(platform::StringView text) {
  // The general escaping has to come first. Were the double quotes handled before it, it would
  // double the backslashes added here and leave each quote free to end the literal.
  const String single = escaped(text);
  String out;
  out.reserve(single.size());
  for (char16_t c : single) {
    if (c == u'"') out += u'\\';
    out += c;
  }
  return out;
}

std::optional<String> pictureSelected(const Value& ctx, int32_t index, const String& url) {
  const auto action = scriptName(ctx, u"action");
  if (!action) return std::nullopt;
  return format(u"%@(%d, \"%@\")", *action, index, escapeForDoubleQuotes(url));
}

std::vector<String> dateSelected(const Value& ctx, int32_t year, int32_t month, int32_t day,
                                 const String& formatted) {
  std::vector<String> scripts;
  // The date text is assigned before the numbers, and each name is optional: a context with only
  // "year" set to "y" gives the single script y=2024 for that year.
  if (auto text = scriptName(ctx, u"datetext"))
    scripts.push_back(format(u"%@='%@'", *text, escaped(formatted)));
  const std::pair<const char16_t*, int32_t> parts[] = {
      {u"year", year}, {u"month", month}, {u"day", day}};
  for (const auto& [key, number] : parts)
    if (auto name = scriptName(ctx, key)) scripts.push_back(format(u"%@=%d", *name, number));
  return scripts;
}

std::vector<String> optionSelected(const Value& ctx, const Value& option) {
  std::vector<String> scripts;
  // The same literal serves the assignment and the call, so the page sees one type in both: text
  // "7" gives '7' with quotes, while a number goes in without them.
  const Value& value = option[Value(u"value")];
  // A number goes in as a literal; anything else that is no text reads as null.
  const String valueText = value.isString()   ? format(u"'%@'", escaped(value.string()))
                           : value.isNumber() ? value.description()
                                              : String(u"null");
  if (auto name = scriptName(ctx, u"valueid"))
    scripts.push_back(format(u"%@=%@", *name, valueText));
  if (auto name = scriptName(ctx, u"textid")) {
    const Value& text = option[Value(u"text")];
    // The icon stands in only when the option has no text; with neither, the variable is set to an
    // empty string.
    const Value& shown = text ? text : option[Value(u"icon")];
    scripts.push_back(format(u"%@='%@'", *name, escaped(shown ? textOf(shown) : String())));
  }
  if (auto action = scriptName(ctx, u"action"))
    scripts.push_back(format(u"%@(%@)", *action, valueText));
  return scripts;
}

std::optional<String> inputEnded(const Value& data, const String& text) {
  const auto callback = scriptName(data, u"callback");
  if (!callback) return std::nullopt;
  const Value& id = data[Value(u"id")];
  // The id goes back as quoted text even if the page gave a number, and as '' if it gave none.
  return format(u"%@('%@', '%@')", *callback, escaped(id ? textOf(id) : String()), escaped(text));
}

std::optional<String> countrySelected(const String& callback, const String& name,
                                      const String& code) {
  // An empty name or code stops the reply, which is how a country picked without one of them ends
  // up sending nothing.
  if (!isScriptName(callback) || name.empty() || code.empty()) return std::nullopt;
  return format(u"%@('%@', '%@')", callback, escaped(name), escaped(code));
}

std::optional<String> phoneSelected(platform::StringView number, platform::StringView ownNumber) {
  String digits;
  for (char16_t c : number)
    if (c >= u'0' && c <= u'9') digits += c;
  if (digits.empty()) return std::nullopt;
  // A number written internationally keeps its "+": without it the normaliser would take
  // it for a national one and put the user's own calling code in front.
  const size_t first = number.find_first_not_of(u" \t");
  // Only a "+" that is the first character after spaces and tabs counts. "+1 555-0100" becomes
  // "+15550100", whereas "1 555-0100" becomes "15550100".
  if (first != platform::StringView::npos && number[first] == u'+') digits.insert(0, 1, u'+');
  const String valid = validnumber(digits, ownNumber);
  const int32_t codeLength = verifyphone(valid);
  // verifyphone's result is used as the length of the calling code at the front of the number.
  // With "+15550100" and a length of 2 the page gets '+1' and '5550100'; at zero or below the code
  // is empty and the whole number goes second.
  if (codeLength <= 0) return format(u"phoneselected('', '%@')", escaped(valid));
  return format(u"phoneselected('%@', '%@')", escaped(valid.substr(0, size_t(codeLength))),
                escaped(valid.substr(size_t(codeLength))));
}

String photoSaved(bool saved, const String& photoId) {
  return format(u"photosaved(%d, '%@')", saved ? 1 : 0, escaped(photoId));
}

std::optional<String> cachePath(const String& callback, const String& resource,
                                const std::optional<String>& path) {
  if (!isScriptName(callback)) return std::nullopt;
  // The resource is sent back in both cases, so a page with several requests open can tell which
  // one is answered.
  if (!path) return format(u"%@('%@', '')", callback, escaped(resource));
  return format(u"%@('%@', '%@')", callback, escaped(resource), escaped(*path));
}

}  // namespace ombrix::pagescript
