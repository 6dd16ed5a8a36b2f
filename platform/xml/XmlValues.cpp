#include "platform/xml/XmlValues.h"

namespace platform::xml {

namespace {

bool isBlankReplyText(StringView text) {
  for (char16_t c : text)
    if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') return false;
  return true;
}

Value replyValueIn(const XmlElement& element, bool inList) {
  const String* list = element.attribute(u"list");
  if (list && *list == u"true") {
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

}  // namespace

Value replyValueOf(const XmlElement& element) {
  return replyValueIn(element, false);
}

}  // namespace platform::xml
