#pragma once
// Parsed XML documents, the reader that makes them, and string and error helpers.
//
// The reader takes outside text: it goes through the platform's bounded libxml2 reader (no
// network, no external entity or DTD, no entity expansion; size, depth and element count
// capped), keeps CDATA sections as nodes of their own, and reads the bytes up to the first
// zero byte. libxml2 is initialised once for the process and never cleaned up between parses,
// so parses on other threads go on undisturbed.
// Threads: any thread; a document belongs to one thread at a time.
#include <memory>
#include <optional>
#include <string_view>

#include "VazavuDeruded/Utility/UtilXML/XMLNode.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/String.h"

namespace ombrix {

class XMLDocument;
using XMLDocumentPtr = std::shared_ptr<XMLDocument>;

class XMLDocument {
 public:
  // Takes over a libxml2 document that has a root element.
  static XMLDocumentPtr documentWithXMLDocument(xmlDoc* document);
  static XMLDocumentPtr documentWithXMLString(platform::StringView text,
                                              platform::Error* error = nullptr);
  static XMLDocumentPtr documentWithContentsOfURL(const platform::String& fileURL,
                                                  platform::Error* error = nullptr);

  // The whole document as libxml2 serializes it; nothing when it gives no text.
  std::optional<platform::String> XMLString() const;
  const XMLElementPtr& rootElement() const { return rootElement_; }
  void setRootElement(XMLElementPtr element) { rootElement_ = std::move(element); }
  xmlDoc* xmlDocument() const { return tree_->document; }

  explicit XMLDocument(XMLTreePtr tree);

 private:
  XMLTreePtr tree_;
  XMLElementPtr rootElement_;
};

class XMLReader {
 public:
  // A file URL ("file:///...") or a plain path, read as UTF-8 text; nothing when unreadable.
  static XMLDocumentPtr parseXMLFileAtURL(const platform::String& fileURL,
                                          platform::Error* error = nullptr);
  static XMLDocumentPtr parseXMLString(platform::StringView text, platform::Error* error = nullptr);
  // The bytes up to the first zero byte; nothing (and `error` set) when they are not a
  // well-formed document with a root element within the caps.
  static XMLDocumentPtr parseXML(std::string_view utf8, platform::Error* error = nullptr);
};

class XMLUtilities {
 public:
  // Nothing for a null or empty string.
  static std::optional<platform::String> stringWithXMLChar(const xmlChar* text);
  static platform::Error errorWithXMLError(const std::string& message);
};

}  // namespace ombrix
