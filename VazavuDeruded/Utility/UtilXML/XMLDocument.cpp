/*
 * Reads XML from a file, a string or UTF-8 bytes and wraps the result as an XMLDocument. The three
 * readers form a chain: file contents become text, text becomes UTF-8 bytes, and parseXML hands
 * the libxml2 document to documentWithXMLDocument. There a shared XMLTree takes ownership, and the
 * wrappers made from it hold that tree, so the document is freed only when the last of them is
 * gone.
 */
#include "VazavuDeruded/Utility/UtilXML/XMLDocument.h"

#include <algorithm>

#include "platform/foundation/FileSystem.h"
#include "platform/xml/XmlElement.h"

namespace ombrix {

XMLDocument::XMLDocument(XMLTreePtr tree) : tree_(std::move(tree)) {
  // Reads tree_ because the parameter has already been moved from.
  rootElement_ = XMLElement::elementWithXMLNode(xmlDocGetRootElement(tree_->document), tree_);
}

XMLDocumentPtr XMLDocument::documentWithXMLDocument(xmlDoc* document) {
  if (!document) return nullptr;
  auto tree = std::make_shared<xmldetail::XMLTree>();
  tree->document = document;
  if (!xmlDocGetRootElement(document)) return nullptr;  // the tree frees it
  return std::make_shared<XMLDocument>(std::move(tree));
}

XMLDocumentPtr XMLDocument::documentWithXMLString(platform::StringView text,
                                                  platform::Error* error) {
  return XMLReader::parseXMLString(text, error);
}

XMLDocumentPtr XMLDocument::documentWithContentsOfURL(const platform::String& fileURL,
                                                      platform::Error* error) {
  return XMLReader::parseXMLFileAtURL(fileURL, error);
}

std::optional<platform::String> XMLDocument::XMLString() const {
  xmlChar* text = nullptr;
  int size = 0;
  // libxml2 allocates the buffer, so it is copied into out before xmlFree releases it.
  xmlDocDumpMemory(tree_->document, &text, &size);
  std::optional<platform::String> out;
  if (text && size > 0)
    out = platform::fromUtf8(std::string_view(reinterpret_cast<const char*>(text), size_t(size)));
  xmlFree(text);
  return out;
}

XMLDocumentPtr XMLReader::parseXMLFileAtURL(const platform::String& fileURL,
                                            platform::Error* error) {
  platform::String path = fileURL;
  if (path.starts_with(u"file://")) path = path.substr(7);
  const auto bytes = platform::readFileContents(platform::pathFromString(path));
  // An unreadable file leaves error untouched, so callers must test the returned pointer.
  if (!bytes) return nullptr;
  const auto text = platform::fromUtf8Strict(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!text) return nullptr;
  return parseXMLString(*text, error);
}

XMLDocumentPtr XMLReader::parseXMLString(platform::StringView text, platform::Error* error) {
  return parseXML(platform::toUtf8(text), error);
}

XMLDocumentPtr XMLReader::parseXML(std::string_view utf8, platform::Error* error) {
  // find gives npos when there is no zero byte, and min then keeps the full length; the five bytes
  // "ab\0cd" are cut to "ab".
  utf8 = utf8.substr(0, std::min(utf8.size(), utf8.find('\0')));
  std::string reason;
  platform::xml::XmlDocPtr document = platform::xml::readXmlDocument(utf8, &reason, {}, true);
  if (!document) {
    if (error) *error = XMLUtilities::errorWithXMLError(reason);
    return nullptr;
  }
  return XMLDocument::documentWithXMLDocument(document.release());
}

std::optional<platform::String> XMLUtilities::stringWithXMLChar(const xmlChar* text) {
  if (!text || !*text) return std::nullopt;
  return platform::fromUtf8(reinterpret_cast<const char*>(text));
}

platform::Error XMLUtilities::errorWithXMLError(const std::string& message) {
  return platform::Error(kXMLParsingErrorDomain, 0, platform::fromUtf8(message));
}

}  // namespace ombrix
