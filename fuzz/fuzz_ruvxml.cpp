// Feeds arbitrary bytes to the offer SDK's XML reply parser and walks the DOM of whatever
// parses. Nothing may crash or leak; a reply is empty or holds exactly the root's entry.
#include <cstdlib>
#include <string_view>

#include "VazavuDeruded/Utility/UtilXML/RUVParser.h"
#include "VazavuDeruded/Utility/UtilXML/XMLDocument.h"

namespace {

// Bounded: index() and the queries are linear, so a wide document is walked only in part.
constexpr size_t kFuzzWalkedNodes = 500;

void walk(const ombrix::XMLElement& root) {
  size_t visited = 0;
  for (const ombrix::XMLNodePtr& node : root.descendants()) {
    if (++visited > kFuzzWalkedNodes) break;
    (void)node->XMLString();
    (void)node->stringValue();
    if (node->index() == 0x7FFFFFFF) std::abort();  // every descendant has a parent
    if (!node->parent()) std::abort();
    (void)node->nextNode();
    (void)node->previousNode();
    if (node->isElementNode()) {
      const auto& element = static_cast<const ombrix::XMLElement&>(*node);
      (void)element.attributes();
      (void)element.lastChild();
      (void)element.qualifiedName();
    }
  }
  (void)root.XMLString();
  (void)root.descendantsNamed(root.name());
  (void)root.elementsWithAttributeNamed(u"id");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data bytes(data, data + size);
  platform::Error untouched(u"untouched", 1, u"");
  const ombrix::RUVReplyDictionary reply =
      ombrix::RUVParser::sharedParserInstance().parseXMLData(&bytes, &untouched);
  if (reply.size() > 1 || untouched.domain() != u"untouched") std::abort();

  const ombrix::XMLDocumentPtr doc =
      ombrix::XMLReader::parseXML(std::string_view(reinterpret_cast<const char*>(data), size));
  if (doc) {
    if (!doc->rootElement()) std::abort();
    walk(*doc->rootElement());
    (void)doc->XMLString();
  }
  return 0;
}
