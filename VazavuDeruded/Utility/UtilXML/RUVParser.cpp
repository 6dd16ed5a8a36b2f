#include "VazavuDeruded/Utility/UtilXML/RUVParser.h"

#include <string_view>

#include "platform/foundation/PercentEscape.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

String ruvTrimmed(const xmlChar* text) {
  if (!text) return String();
  return String(platform::trimWhitespaceAndNewlines(
      platform::fromUtf8(reinterpret_cast<const char*>(text))));
}

// Replaces the last item of the array stored under `key` without copying the array: the
// dictionary lets go of it first, so the array is not shared while it changes.
void ruvReplaceLastItem(RUVReplyDictionary& parent, const Value& key, Value item) {
  Value list = parent.get(key);
  parent.set(key, Value(platform::Null{}));
  list.mutableArray().back() = std::move(item);
  parent.set(key, std::move(list));
}

void ruvAppendItem(RUVReplyDictionary& parent, const Value& key, Value item) {
  Value list = parent.get(key);
  parent.set(key, Value(platform::Null{}));
  if (!list.isArray()) list = Value(platform::Array{std::move(list)});
  list.mutableArray().push_back(std::move(item));
  parent.set(key, std::move(list));
}

// The element's dictionary takes its place in the parent before the children are visited,
// so a text child replaces it (or the array it joined) there; children after such a text
// would fill a dictionary nothing keeps, and are not visited.
void ruvParseElement(const xmlNode* element, RUVReplyDictionary& parent) {
  RUVReplyDictionary own;
  for (const xmlAttr* a = element->properties; a; a = a->next) {
    std::string value;
    for (const xmlNode* v = a->children; v; v = v->next)
      if (v->type == XML_TEXT_NODE && v->content) value += reinterpret_cast<const char*>(v->content);
    if (!value.empty())
      own.set(platform::fromUtf8(reinterpret_cast<const char*>(a->name)), platform::fromUtf8(value));
  }
  const Value key(ruvTrimmed(element->name));
  const bool joinsArray = parent.contains(key);
  if (joinsArray)
    ruvAppendItem(parent, key, Value(RUVReplyDictionary()));
  else
    parent.set(key, Value(RUVReplyDictionary()));

  for (const xmlNode* c = element->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      ruvParseElement(c, own);
    } else if (c->type == XML_TEXT_NODE) {
      String text = ruvTrimmed(c->content);
      if (text.empty() || key.string().empty()) continue;
      parent.set(key, Value(std::move(text)));
      // Later text children may still replace it; element children no longer matter.
      for (c = c->next; c; c = c->next) {
        if (c->type != XML_TEXT_NODE) continue;
        String later = ruvTrimmed(c->content);
        if (!later.empty()) parent.set(key, Value(std::move(later)));
      }
      return;
    }
  }
  if (joinsArray)
    ruvReplaceLastItem(parent, key, Value(std::move(own)));
  else
    parent.set(key, Value(std::move(own)));
}

}  // namespace

RUVParser& RUVParser::sharedParserInstance() {
  static RUVParser parser;
  return parser;
}

RUVReplyDictionary RUVParser::parseXMLData(const platform::Data* data, platform::Error*) {
  if (!data || data->empty()) return {};
  const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
  if (!platform::decodeUtf8(bytes)) return {};
  platform::Error ignored;
  const XMLDocumentPtr document = XMLReader::parseXML(bytes, &ignored);
  return parseXMLUsingDocument(document.get());
}

RUVReplyDictionary RUVParser::parseXMLUsingDocument(const XMLDocument* document) {
  RUVReplyDictionary top;
  if (document && document->rootElement()) parseNode(*document->rootElement(), top);
  return top;
}

void RUVParser::parseNode(const XMLNode& node, RUVReplyDictionary& parent) {
  if (node.kind() != 1 || !node.libXMLNode()) return;
  ruvParseElement(node.libXMLNode(), parent);
}

}  // namespace ombrix
