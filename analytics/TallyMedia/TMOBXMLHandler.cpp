#include "analytics/TallyMedia/TMOBXMLHandler.h"

#include "platform/xml/XmlElement.h"

namespace ombrix {

using platform::Value;
using platform::xml::XmlElement;

namespace {

bool isBlank(platform::StringView text) {
  for (char16_t c : text)
    if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') return false;
  return true;
}

// Depth is bounded by the reader's own nesting cap.
Value valueOf(const XmlElement& element, bool inList) {
  const platform::String* list = element.attribute(u"list");
  if (list && *list == u"true") {
    platform::Array items;
    items.reserve(element.children.size());
    for (const XmlElement& child : element.children) items.push_back(valueOf(child, true));
    return Value(std::move(items));
  }
  if (!element.children.empty()) {
    platform::Dictionary members;
    for (const XmlElement& child : element.children)
      members.set(Value(child.name), valueOf(child, false));
    return Value(std::move(members));
  }
  if (!isBlank(element.text)) {
    if (inList) return Value(platform::Dictionary{{Value(element.name), Value(element.text)}});
    return Value(element.text);
  }
  return Value(platform::kNull);
}

}  // namespace

bool TMOBXMLHandler::parse(const platform::Data& bytes) {
  std::string error;
  std::optional<XmlElement> root = platform::xml::parseXml(bytes, &error);
  if (!root) {
    parseError_ = error.empty() ? std::string("unreadable XML") : error;
    rootObject_ = Value();
    rootName_.clear();
    return false;
  }
  parseError_.reset();
  rootObject_ = valueOf(*root, false);
  rootName_ = root->name;
  return true;
}

}  // namespace ombrix
