#pragma once
// A small XML reader over libxml2 for server replies and property lists: the document
// becomes a tree of elements (name, attributes, text, children), strings in UTF-16.
//
// Outside input: the network is never reached, no external entity or DTD is loaded and no
// entity is expanded (only the five predefined ones and character references); the input
// size, the nesting depth, the number of elements and the attributes on one start tag are
// capped. A document in UTF-16 is read as its UTF-8 form; one that declares an encoding in
// which markup is not plain ASCII (UTF-7, EBCDIC, UCS-4, ...) is refused. Any failure answers
// absent with the parser's message, never a partial tree. Threads: any thread; each parse has its
// own parser context.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <libxml/tree.h>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"

namespace platform::xml {

struct XmlElement {
  String name;  // as written, with its prefix when it has one
  std::vector<std::pair<String, String>> attributes;
  // The element's own character data (text and CDATA sections), in document order; the text
  // of child elements is theirs. Entity references other than the predefined ones add nothing.
  String text;
  std::vector<XmlElement> children;

  // The attribute's value, or null when it has none.
  const String* attribute(StringView attributeName) const;
  // The first child of that name, or null.
  const XmlElement* child(StringView childName) const;
};

// Replies and property lists are small; the caps keep a hostile document from costing much.
struct XmlLimits {
  size_t maxBytes = 8 * 1024 * 1024;
  size_t maxDepth = 256;  // libxml2's own cap, too
  size_t maxElements = 200'000;
  // Attributes on one start tag. libxml2 checks each attribute against every one before it on
  // the same tag, so the cost grows with the square of the count; replies carry a handful.
  size_t maxAttributes = 1024;
  // The work of the attributes a document's own DTD gives its elements, over the whole
  // document: libxml2 checks each default of an element against every attribute the element
  // has, again for every element, so this counts defaults times attributes, element by element
  // (a handful of defaults on every one of maxElements stays far below it).
  size_t maxDefaultedWork = 4 * 1024 * 1024;
  // Keeps what libxml2's recovery makes of a document that is not well-formed (an unclosed
  // tag, a stray "&") instead of refusing it; the caps still hold.
  bool recover = false;
};

struct XmlDocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// libxml2's own document for code that works on its tree (XPath, editing), read under the
// same rules and caps as parseXml. `keepCdata` keeps CDATA sections as nodes of their own
// (parseXml folds them into text). A document without a root element is refused. libxml2 is
// initialised once for the process and never cleaned up, so other threads' parses are safe.
XmlDocPtr readXmlDocument(std::string_view bytes, std::string* error = nullptr,
                          const XmlLimits& limits = {}, bool keepCdata = false);

// What a parse of HTML would meet, counted before it (libxml2's HTML parser also checks each
// attribute against every one before it on the same tag). A name counts once with or without
// its value, an unquoted value may count as one more; the text of script and style elements is
// not markup (the parser reads the tags inside any other, title and textarea included).
struct HtmlTagCounts {
  size_t startTags = 0;
  size_t mostAttributes = 0;  // on one start tag
};
HtmlTagCounts countHtmlTags(std::string_view html);
// Whether HTML from outside is within the same caps as any other outside markup.
bool htmlWithinLimits(std::string_view html, const XmlLimits& limits = {});
// For a reader that drives libxml2 itself (a SAX reader): why readXmlDocument would refuse the
// bytes before libxml2 reads them (too large, markup in an encoding that is not plain ASCII, too
// many attributes on one start tag), or empty when they pass. The element cap is the reader's
// own to count as it goes.
std::string refusalBeforeParsing(std::string_view bytes, const XmlLimits& limits = {});

// The document element, or absent when the bytes are not a well-formed document within the
// limits; `error` then holds a one-line reason.
std::optional<XmlElement> parseXml(const Data& bytes, std::string* error = nullptr,
                                   const XmlLimits& limits = {});

}  // namespace platform::xml
