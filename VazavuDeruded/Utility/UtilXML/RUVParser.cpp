#include "VazavuDeruded/Utility/UtilXML/RUVParser.h"

#include <string_view>

#include <cstdint>
#include <unordered_map>

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

bool ruvAsciiBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Blanks are cut from the bytes first (most text is ASCII at its ends), then the other
// white space of the device's set from the converted text.
String ruvTrimmed(const xmlChar* text) {
  if (!text) return String();
  std::string_view bytes(reinterpret_cast<const char*>(text));
  while (!bytes.empty() && ruvAsciiBlank(bytes.front())) bytes.remove_prefix(1);
  while (!bytes.empty() && ruvAsciiBlank(bytes.back())) bytes.remove_suffix(1);
  if (bytes.empty()) return String();
  const String converted = platform::fromUtf8(bytes);
  const platform::StringView trimmed = platform::trimWhitespaceAndNewlines(converted);
  return trimmed.size() == converted.size() ? converted : String(trimmed);
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF), without making the text.
bool ruvIsUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    size_t length;
    uint32_t min;
    uint32_t cp;
    if ((*p & 0xE0) == 0xC0)
      length = 2, min = 0x80, cp = *p & 0x1F;
    else if ((*p & 0xF0) == 0xE0)
      length = 3, min = 0x800, cp = *p & 0x0F;
    else if ((*p & 0xF8) == 0xF0)
      length = 4, min = 0x10000, cp = *p & 0x07;
    else
      return false;
    if (size_t(end - p) < length) return false;
    for (size_t i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += length;
  }
  return true;
}

// libxml2 keeps one copy of each name in its dictionary, so a name's key is made once per
// parse and shared (by reference count) by every element of that name.
class RUVKeyCache {
 public:
  // Element names are trimmed; attribute names are taken as they are.
  const Value& key(const xmlChar* name, bool trimmed) {
    auto& keys = trimmed ? elementKeys_ : attributeKeys_;
    auto [it, fresh] = keys.try_emplace(name);
    if (fresh)
      it->second = trimmed ? Value(ruvTrimmed(name))
                           : Value(platform::fromUtf8(reinterpret_cast<const char*>(name)));
    return it->second;
  }

 private:
  std::unordered_map<const xmlChar*, Value> elementKeys_;
  std::unordered_map<const xmlChar*, Value> attributeKeys_;
};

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
void ruvParseElement(const xmlNode* element, RUVReplyDictionary& parent, RUVKeyCache& keys) {
  RUVReplyDictionary own;
  for (const xmlAttr* a = element->properties; a; a = a->next) {
    String value;
    const xmlNode* v = a->children;
    if (v && !v->next && v->type == XML_TEXT_NODE) {  // the usual single piece of text
      if (v->content) value = platform::fromUtf8(reinterpret_cast<const char*>(v->content));
    } else {
      std::string pieces;
      for (; v; v = v->next)
        if (v->type == XML_TEXT_NODE && v->content)
          pieces += reinterpret_cast<const char*>(v->content);
      value = platform::fromUtf8(pieces);
    }
    if (!value.empty()) own.set(keys.key(a->name, false), Value(std::move(value)));
  }
  const Value& key = keys.key(element->name, true);
  // A null stands in for the element's value until it is known; nothing reads it before.
  const bool joinsArray = parent.contains(key);
  if (joinsArray)
    ruvAppendItem(parent, key, Value(platform::Null{}));
  else
    parent.set(key, Value(platform::Null{}));

  for (const xmlNode* c = element->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      ruvParseElement(c, own, keys);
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
  if (!ruvIsUtf8(bytes)) return {};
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
  RUVKeyCache keys;
  ruvParseElement(node.libXMLNode(), parent, keys);
}

}  // namespace ombrix
