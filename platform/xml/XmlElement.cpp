#include "platform/xml/XmlElement.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <memory>
#include <mutex>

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
// stopped at the cap instead of first costing a tree of them.
struct ParseState {
  size_t maxElements;
  size_t elements = 0;
  bool tooMany = false;
  startElementNsSAX2Func buildElement;
};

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
  state->buildElement(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                      defaultedCount, attributes);
}

struct ContextDeleter {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

}  // namespace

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

  const QuietErrors quiet;
  std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
  if (!context) return failed("out of memory");
  context->sax->serror = ignoreError;
  ParseState state{limits.maxElements, 0, false, context->sax->startElementNs};
  if (!state.buildElement) return failed("parser without a tree builder");
  context->_private = &state;
  context->sax->startElementNs = countingStartElement;
  int options = keepCdata ? kParseOptions & ~XML_PARSE_NOCDATA : kParseOptions;
  if (limits.recover) options |= XML_PARSE_RECOVER;
  XmlDocPtr doc(xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()),
                                  nullptr, nullptr, options));
  if (state.tooMany) return failed("too many elements");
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
