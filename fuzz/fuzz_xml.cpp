// Parses arbitrary bytes as an XML document and as a property list. Nothing may crash; a
// property list that reads must write, and what it writes must read back and write the same.
#include <cstdlib>

#include "platform/xml/PropertyList.h"
#include "platform/xml/XmlElement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data bytes(data, data + size);
  std::string error;
  if (!platform::xml::parseXml(bytes, &error) && error.empty()) std::abort();

  const std::optional<platform::Value> value = platform::xml::readPropertyList(bytes);
  if (!value) return 0;
  const std::optional<platform::Data> written = platform::xml::writePropertyList(*value);
  if (!written) std::abort();  // everything a property list reads has a written form
  const std::optional<platform::Value> again = platform::xml::readPropertyList(*written);
  if (!again || platform::xml::writePropertyList(*again) != written) std::abort();
  return 0;
}
