/*
 * Turns a parsed reply tree into nested values by a recursive walk, and reads an error out of such
 * a value. A caller converts the document element with replyValueOf, then hands its name and the
 * result to replyErrorOf, which never sees the tree. In the walk the order of the tests decides
 * the shape: the list attribute first, then children, then text. No state is kept between calls.
 */
#include "platform/xml/XmlValues.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace platform::xml {

namespace {

bool isBlankReplyText(StringView text) {
  for (char16_t c : text)
    if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') return false;
  return true;
}

// `inList` is true only for the direct children of a list: `<a list="true"><b>1</b></a>` gives
// [{b: "1"}]. An entry with children of its own becomes a plain dictionary, without its element
// name.
Value replyValueIn(const XmlElement& element, bool inList) {
  const String* list = element.attribute(u"list");
  if (list && *list == u"true") {
    // Tested before the blank text below, so a list without children is an empty array, not null.
    Array items;
    items.reserve(element.children.size());
    for (const XmlElement& child : element.children) items.push_back(replyValueIn(child, true));
    return Value(std::move(items));
  }
  if (!element.children.empty()) {
    Dictionary members;
    for (const XmlElement& child : element.children)
      members.set(Value(child.name), replyValueIn(child, false));
    return Value(std::move(members));
  }
  if (!isBlankReplyText(element.text)) {
    if (inList) return Value(Dictionary{{Value(element.name), Value(element.text)}});
    return Value(element.text);
  }
  return Value(kNull);
}

// The integer at the start of a text, as the device reads one from a string: blanks and a sign
// allowed, 0 when there is none, saturated instead of overflowing.
int32_t replyIntegerOf(const Value& value) {
  if (!value.isString()) return value.intValue();
  const String& text = value.string();
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n')) ++i;
  const bool negative = i < text.size() && text[i] == u'-';
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
  int64_t number = 0;
  // Capping at 2^31 on each digit keeps the product far inside 64 bits. The cap is one above
  // INT32_MAX so that "-2147483648" survives; "99999999999" ends as 2147483647 in the final clamp.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    number = std::min<int64_t>(number * 10 + (text[i] - u'0'), int64_t{1} << 31);
  number = negative ? -number : number;
  return static_cast<int32_t>(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX));
}

}  // namespace

std::optional<Error> replyErrorOf(const String& rootName, const Value& root, const String& domain) {
  if (rootName != u"error_response") return std::nullopt;
  const Value& message = root[Value(String(u"error_msg"))];
  Error error(domain, replyIntegerOf(root[Value(String(u"error_code"))]),
              message.isString() ? message.string() : String());
  const Value& args = root[Value(String(u"request_args"))];
  if (!args.isAbsent())
    error.setUserInfo(std::make_shared<const Value>(Dictionary{{u"request_args", args}}));
  return error;
}

Value replyValueOf(const XmlElement& element) {
  return replyValueIn(element, false);
}

}  // namespace platform::xml
