/*
 * Parses reply bytes into a value and root name, each parse() replacing the previous outcome.
 */
#include "analytics/TallyMedia/TMOBXMLHandler.h"

#include "platform/xml/XmlElement.h"
#include "platform/xml/XmlValues.h"

namespace ombrix {

using platform::Value;
using platform::xml::XmlElement;

bool TMOBXMLHandler::parse(const platform::Data& bytes) {
  std::string error;
  std::optional<XmlElement> root = platform::xml::parseXml(bytes, &error);
  if (!root) {
    // Gives a failure without a message some text, so parseError() is never an empty string.
    parseError_ = error.empty() ? std::string("unreadable XML") : error;
    rootObject_ = Value();
    rootName_.clear();
    return false;
  }
  parseError_.reset();
  rootObject_ = platform::xml::replyValueOf(*root);
  rootName_ = root->name;
  return true;
}

}  // namespace ombrix
