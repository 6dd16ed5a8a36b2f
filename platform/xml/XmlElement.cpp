#include "platform/xml/XmlElement.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform::xml {

namespace {

// No NOENT (entities stay unexpanded), no DTDLOAD/DTDATTR/DTDVALID (nothing external is
// read), no XINCLUDE, no HUGE (libxml2's own caps on depth and text stay on). NONET on top,
// in case anything would still try. Errors are kept off stderr; we report them ourselves.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;

void ignoreError(void*, xmlErrorPtr) {}
void ignoreGenericError(void*, const char*, ...) {}

// Some of libxml2's reports (encoding conversion, I/O) bypass the parser context and go to the
// thread's generic handlers; silence those for the parse and put the caller's back after.
class QuietErrors {
 public:
  QuietErrors()
      : generic_(xmlGenericError),
        genericContext_(xmlGenericErrorContext),
        structured_(xmlStructuredError),
        structuredContext_(xmlStructuredErrorContext) {
    xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    xmlSetStructuredErrorFunc(nullptr, ignoreError);
  }
  ~QuietErrors() {
    xmlSetGenericErrorFunc(genericContext_, generic_);
    xmlSetStructuredErrorFunc(structuredContext_, structured_);
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  xmlGenericErrorFunc generic_;
  void* genericContext_;
  xmlStructuredErrorFunc structured_;
  void* structuredContext_;
};

String fromXmlChars(const xmlChar* text) {
  return text ? fromUtf8(reinterpret_cast<const char*>(text)) : String();
}

String qualifiedName(const xmlNode* node) {
  String name = fromXmlChars(node->name);
  if (node->ns && node->ns->prefix) name = fromXmlChars(node->ns->prefix) + u":" + name;
  return name;
}

class TreeBuilder {
 public:
  explicit TreeBuilder(const XmlLimits& limits) : limits_(limits) {}

  bool build(const xmlNode* node, XmlElement& out, size_t depth) {
    if (depth > limits_.maxDepth) return fail("nested too deep");
    out.name = qualifiedName(node);
    for (const xmlAttr* a = node->properties; a; a = a->next) {
      String name = fromXmlChars(a->name);
      if (a->ns && a->ns->prefix) name = fromXmlChars(a->ns->prefix) + u":" + name;
      // Attribute values are plain text: text children only, entity references skipped.
      String value;
      for (const xmlNode* v = a->children; v; v = v->next)
        if (v->type == XML_TEXT_NODE) value += fromXmlChars(v->content);
      out.attributes.emplace_back(std::move(name), std::move(value));
    }
    std::string text;
    for (const xmlNode* c = node->children; c; c = c->next) {
      switch (c->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
          if (c->content) text += reinterpret_cast<const char*>(c->content);
          break;
        case XML_ELEMENT_NODE:
          out.children.emplace_back();
          if (!build(c, out.children.back(), depth + 1)) return false;
          break;
        default:  // comments, processing instructions, unexpanded entity references
          break;
      }
    }
    out.text = fromUtf8(text);
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool fail(const char* reason) {
    error_ = reason;
    return false;
  }

  const XmlLimits& limits_;
  std::string error_;
};

// Counts elements while libxml2 builds its own tree, so that a flood of tiny elements is
// stopped at the cap instead of first costing a tree of them. Attributes are counted as the
// parser hands them over too: a document's own DTD can give an element defaults that no start
// tag shows (and libxml2 compares each declared default with every one before it), so the
// declarations are capped as they are read and each element's attributes, defaults included,
// as it starts. The defaults' work is paid again by every element that has them, so it is
// counted over the whole document as well.
struct ParseState {
  size_t maxElements;
  size_t maxAttributes;
  size_t maxDefaultedWork;
  size_t elements = 0;
  size_t attributeDeclarations = 0;
  size_t defaultedWork = 0;
  bool tooMany = false;
  bool tooManyAttributes = false;
  bool tooManyDefaults = false;
  startElementNsSAX2Func buildElement;
  attributeDeclSAXFunc declareAttribute;
};

void stopForAttributes(xmlParserCtxtPtr parser, ParseState& state) {
  state.tooManyAttributes = true;
  xmlStopParser(parser);
}

void countingAttributeDecl(void* context, const xmlChar* element, const xmlChar* name, int type,
                           int def, const xmlChar* defaultValue, xmlEnumerationPtr tree) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  auto* state = static_cast<ParseState*>(parser->_private);
  if (++state->attributeDeclarations > state->maxAttributes) {
    xmlFreeEnumeration(tree);  // the declaration's handler would have taken it
    return stopForAttributes(parser, *state);
  }
  if (state->declareAttribute)
    state->declareAttribute(context, element, name, type, def, defaultValue, tree);
  else
    xmlFreeEnumeration(tree);
}

void countingStartElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                          const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                          int attributeCount, int defaultedCount, const xmlChar** attributes) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  auto* state = static_cast<ParseState*>(parser->_private);
  if (++state->elements > state->maxElements) {
    state->tooMany = true;
    xmlStopParser(parser);
    return;
  }
  if (static_cast<size_t>(attributeCount) > state->maxAttributes)
    return stopForAttributes(parser, *state);
  state->defaultedWork += static_cast<size_t>(defaultedCount) * attributeCount;
  if (state->defaultedWork > state->maxDefaultedWork) {
    state->tooManyDefaults = true;
    xmlStopParser(parser);
    return;
  }
  state->buildElement(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                      defaultedCount, attributes);
}

// ---- What libxml2 will read, checked before it reads it.

// The encoding of the bytes as libxml2 would find it from the first four of them.
enum class Layout { kAsciiCompatible, kUtf16Le, kUtf16Be, kOther };

Layout detectLayout(std::string_view b) {
  auto at = [&](size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0x100u; };
  const unsigned first[4] = {at(0), at(1), at(2), at(3)};
  auto is = [&](unsigned a, unsigned c, unsigned d, unsigned e) {
    return first[0] == a && first[1] == c && first[2] == d && first[3] == e;
  };
  // UCS-4 in any byte order, and EBCDIC.
  if (is(0, 0, 0, 0x3C) || is(0x3C, 0, 0, 0) || is(0, 0, 0x3C, 0) || is(0, 0x3C, 0, 0) ||
      is(0, 0, 0xFE, 0xFF) || is(0xFF, 0xFE, 0, 0) || is(0x4C, 0x6F, 0xA7, 0x94))
    return Layout::kOther;
  if ((first[0] == 0xFE && first[1] == 0xFF) || is(0, 0x3C, 0, 0x3F)) return Layout::kUtf16Be;
  if ((first[0] == 0xFF && first[1] == 0xFE) || is(0x3C, 0, 0x3F, 0)) return Layout::kUtf16Le;
  return Layout::kAsciiCompatible;
}

// The UTF-8 form of UTF-16 bytes, without the byte order mark; absent for an odd length.
std::optional<std::string> utf16ToUtf8(std::string_view b, bool bigEndian) {
  if (b.size() % 2 != 0) return std::nullopt;
  String units;
  units.reserve(b.size() / 2);
  for (size_t i = 0; i < b.size(); i += 2) {
    const auto hi = static_cast<unsigned char>(b[bigEndian ? i : i + 1]);
    const auto lo = static_cast<unsigned char>(b[bigEndian ? i + 1 : i]);
    units += static_cast<char16_t>(hi << 8 | lo);
  }
  if (!units.empty() && units.front() == 0xFEFF) units.erase(0, 1);
  return toUtf8(units);
}

// The encoding named by the XML declaration at the start, lower-cased; empty when none.
std::string declaredEncoding(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!text.starts_with("<?xml")) return {};
  text = text.substr(0, text.find("?>"));
  size_t at = text.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  auto skipSpace = [&] {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
      ++at;
  };
  skipSpace();
  if (at >= text.size() || text[at] != '=') return {};
  ++at;
  skipSpace();
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return {};
  const size_t end = text.find(text[at], at + 1);
  if (end == std::string_view::npos) return {};
  std::string name(text.substr(at + 1, end - at - 1));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Encodings in which the bytes of '<', '>', '=', '&' and the quotes stand for those characters
// and nothing else, so that a scan of the bytes sees the markup that libxml2 will see. A
// declared UTF-16 is here too: libxml2 does not switch to it from bytes that look like ASCII.
bool isAsciiMarkupEncoding(const std::string& name) {
  static constexpr std::string_view kNames[] = {
      "",      "utf-8",  "utf8",   "us-ascii",  "ascii",  "iso-latin-1", "latin1",  "utf-16",
      "utf16", "euc-jp", "euc-kr", "shift_jis", "gb2312", "gbk",         "gb18030", "big5"};
  static constexpr std::string_view kFamilies[] = {"iso-8859-", "iso8859-", "windows-125", "cp125"};
  if (std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames)) return true;
  return std::any_of(std::begin(kFamilies), std::end(kFamilies),
                     [&](std::string_view family) { return name.starts_with(family); });
}

// The most attributes any start tag of the text could carry: the '=' signs from a tag's '<'
// to the '>' that ends it outside quotes; comments, CDATA sections and processing
// instructions hold none. A document that declares entities counts as one tag, '&' included:
// an entity's text may hold a start tag written with character references.
size_t mostAttributesOnATag(std::string_view text) {
  if (text.find("<!ENTITY") != std::string_view::npos)
    return static_cast<size_t>(std::count(text.begin(), text.end(), '=') +
                               std::count(text.begin(), text.end(), '&'));
  constexpr std::pair<std::string_view, std::string_view> kSkipped[] = {
      {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  size_t most = 0;
  size_t at = text.find('<');
  while (at != std::string_view::npos) {
    const auto skipped = std::find_if(
        std::begin(kSkipped), std::end(kSkipped),
        [&](const auto& construct) { return text.substr(at).starts_with(construct.first); });
    if (skipped != std::end(kSkipped)) {
      const size_t end = text.find(skipped->second, at + skipped->first.size());
      at = end == std::string_view::npos ? end : text.find('<', end + skipped->second.size());
      continue;
    }
    size_t signs = 0;
    char quote = 0;
    size_t i = at + 1;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '=') ++signs;
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    most = std::max(most, signs);
    at = text.find('<', i);
  }
  return most;
}

struct ContextDeleter {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

}  // namespace

HtmlTagCounts countHtmlTags(std::string_view text) {
  const auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // Case-insensitively, from `from`; npos when absent.
  const auto findFolded = [&](std::string_view needle, size_t from) {
    for (size_t at = text.find('<', from); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
      if (text.size() - at < needle.size()) break;
      bool same = true;
      for (size_t k = 0; k < needle.size() && same; ++k)
        same = std::tolower(static_cast<unsigned char>(text[at + k])) == needle[k];
      if (same) return at;
    }
    return std::string_view::npos;
  };
  HtmlTagCounts counts;
  size_t at = text.find('<');
  while (at != std::string_view::npos) {
    if (text.substr(at).starts_with("<!--")) {
      const size_t end = text.find("-->", at + 4);
      at = end == std::string_view::npos ? end : text.find('<', end + 3);
      continue;
    }
    size_t i = at + 1;
    if (i >= text.size() || !isLetter(text[i])) {
      at = text.find('<', i);
      continue;
    }
    ++counts.startTags;
    std::string name;
    for (; i < text.size() && !isSpace(text[i]) && text[i] != '>' && text[i] != '/'; ++i)
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    size_t attributes = 0;
    bool inName = false, afterEquals = false;
    for (; i < text.size() && text[i] != '>'; ++i) {
      const char c = text[i];
      if (afterEquals && (c == '"' || c == '\'')) {
        const size_t close = text.find(c, i + 1);
        i = close == std::string_view::npos ? text.size() - 1 : close;
        inName = afterEquals = false;
      } else if (isSpace(c) || c == '/' || c == '=') {
        inName = false;
        if (c == '=') afterEquals = true;
      } else {
        if (!inName) ++attributes;
        inName = true;
        afterEquals = false;
      }
    }
    counts.mostAttributes = std::max(counts.mostAttributes, attributes);
    if (name == "script" || name == "style") {
      at = findFolded("</" + name, i);
      continue;
    }
    at = text.find('<', i);
  }
  return counts;
}

bool htmlWithinLimits(std::string_view html, const XmlLimits& limits) {
  if (html.size() > limits.maxBytes) return false;
  const HtmlTagCounts counts = countHtmlTags(html);
  return counts.startTags <= limits.maxElements && counts.mostAttributes <= limits.maxAttributes;
}

const String* XmlElement::attribute(StringView attributeName) const {
  for (const auto& [name, value] : attributes)
    if (name == attributeName) return &value;
  return nullptr;
}

const XmlElement* XmlElement::child(StringView childName) const {
  for (const XmlElement& c : children)
    if (c.name == childName) return &c;
  return nullptr;
}

std::string refusalBeforeParsing(std::string_view bytes, const XmlLimits& limits) {
  if (bytes.size() > limits.maxBytes || bytes.size() > static_cast<size_t>(INT_MAX))
    return "document too large";
  std::optional<std::string> converted;
  switch (detectLayout(bytes)) {
    case Layout::kOther:
      return "unsupported encoding";
    case Layout::kUtf16Le:
    case Layout::kUtf16Be:
      converted = utf16ToUtf8(bytes, detectLayout(bytes) == Layout::kUtf16Be);
      if (!converted) return "truncated UTF-16";
      bytes = *converted;
      break;
    case Layout::kAsciiCompatible:
      if (!isAsciiMarkupEncoding(declaredEncoding(bytes))) return "unsupported encoding";
      break;
  }
  if (mostAttributesOnATag(bytes) > limits.maxAttributes)
    return "too many attributes on one element";
  return {};
}

XmlDocPtr readXmlDocument(std::string_view bytes, std::string* error, const XmlLimits& limits,
                          bool keepCdata) {
  auto failed = [error](std::string reason) -> XmlDocPtr {
    if (error) *error = std::move(reason);
    return nullptr;
  };
  if (bytes.size() > limits.maxBytes || bytes.size() > static_cast<size_t>(INT_MAX))
    return failed("document too large");
  if (bytes.empty()) return failed("empty document");

  static std::once_flag initOnce;
  std::call_once(initOnce, [] { xmlInitParser(); });

  // libxml2 reads the document we check: UTF-16 as its UTF-8 form, other encodings only where
  // the check sees their markup.
  std::string converted;
  const char* encoding = nullptr;
  int options = keepCdata ? kParseOptions & ~XML_PARSE_NOCDATA : kParseOptions;
  switch (detectLayout(bytes)) {
    case Layout::kOther:
      return failed("unsupported encoding");
    case Layout::kUtf16Le:
    case Layout::kUtf16Be: {
      auto utf8 = utf16ToUtf8(bytes, detectLayout(bytes) == Layout::kUtf16Be);
      if (!utf8) return failed("truncated UTF-16");
      converted = std::move(*utf8);
      bytes = converted;
      encoding = "UTF-8";
      options |= XML_PARSE_IGNORE_ENC;
      break;
    }
    case Layout::kAsciiCompatible:
      if (!isAsciiMarkupEncoding(declaredEncoding(bytes))) return failed("unsupported encoding");
      break;
  }
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return failed("document too large");
  if (mostAttributesOnATag(bytes) > limits.maxAttributes)
    return failed("too many attributes on one element");

  const QuietErrors quiet;
  std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
  if (!context) return failed("out of memory");
  context->sax->serror = ignoreError;
  ParseState state{.maxElements = limits.maxElements,
                   .maxAttributes = limits.maxAttributes,
                   .maxDefaultedWork = limits.maxDefaultedWork,
                   .buildElement = context->sax->startElementNs,
                   .declareAttribute = context->sax->attributeDecl};
  if (!state.buildElement) return failed("parser without a tree builder");
  context->_private = &state;
  context->sax->startElementNs = countingStartElement;
  context->sax->attributeDecl = countingAttributeDecl;
  if (limits.recover) options |= XML_PARSE_RECOVER;
  XmlDocPtr doc(xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()),
                                  nullptr, encoding, options));
  if (state.tooMany) return failed("too many elements");
  if (state.tooManyAttributes) return failed("too many attributes on one element");
  if (state.tooManyDefaults) return failed("too many defaulted attributes");
  if (!doc || (!context->wellFormed && !limits.recover)) {
    const xmlError* e = xmlCtxtGetLastError(context.get());
    std::string reason = e && e->message ? e->message : "not well-formed";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    if (e) reason = "line " + std::to_string(e->line) + ": " + reason;
    return failed(std::move(reason));
  }
  if (!xmlDocGetRootElement(doc.get())) return failed("no document element");
  return doc;
}

std::optional<XmlElement> parseXml(const Data& bytes, std::string* error, const XmlLimits& limits) {
  const XmlDocPtr doc = readXmlDocument(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error, limits);
  if (!doc) return std::nullopt;
  XmlElement tree;
  TreeBuilder builder(limits);
  if (!builder.build(xmlDocGetRootElement(doc.get()), tree, 1)) {
    if (error) *error = builder.error();
    return std::nullopt;
  }
  return tree;
}

}  // namespace platform::xml
