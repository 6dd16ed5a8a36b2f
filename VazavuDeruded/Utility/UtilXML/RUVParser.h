#pragma once
// Turns the offer SDK's XML texts into nested dictionaries (RUVReplyDictionary): the top
// dictionary holds the root element's name and value. An element becomes the dictionary of
// its non-empty attributes and child elements; an element with any non-blank text becomes
// the trimmed text of its last non-blank text child, which replaces whatever its parent held
// under that name at that moment; repeated names collect into an array; keys are local
// names. Everything unreadable (nothing, not UTF-8, not well-formed, no root) gives an empty
// dictionary.
// Threads: any thread; each parse is independent.
#include "VazavuDeruded/Utility/UtilXML/XMLDocument.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// String keys; values are strings, dictionaries, or arrays of strings and dictionaries.
using RUVReplyDictionary = platform::Dictionary;

class RUVParser {
 public:
  static RUVParser& sharedParserInstance();

  // Never fails; `parseError` is never written (a missing root entry tells failure).
  RUVReplyDictionary parseXMLData(const platform::Data* data,
                                  platform::Error* parseError = nullptr);
  RUVReplyDictionary parseXMLUsingDocument(const XMLDocument* document);
  // Adds the node's value to its parent's dictionary (text nodes add nothing).
  void parseNode(const XMLNode& node, RUVReplyDictionary& parent);
};

}  // namespace ombrix
