#pragma once
// XML property lists, read into and written from plain values.
//
// Kinds: dict ↔ dictionary (string keys), array ↔ array, string ↔ string, integer ↔ 64-bit
// integer, real ↔ double, true/false ↔ boolean, data ↔ byte data (base64). A <date> reads as
// a double of seconds since 1970 (values have no date kind; the user defaults keep dates
// apart by key). The null object, absent and non-string keys have no property-list form.
//
// Text that XML 1.0 cannot carry (control characters other than tab, line feed and carriage
// return, unpaired surrogates, U+FFFE/U+FFFF) is written as
// <string encoding="utf-16le-base64">, and the same for <key>, so every string round-trips.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"
#include "platform/xml/XmlElement.h"

namespace platform::xml {

// A whole document: <?xml?> and <plist version="1.0"> around one value (a doctype, if
// any, is ignored).
std::optional<Value> readPropertyList(const Data& bytes, std::string* error = nullptr);
// Absent when the value (or something inside it) has no property-list form.
std::optional<Data> writePropertyList(const Value& value);

// One value element (<dict>, <string>, ...), for readers that walk the tree themselves.
std::optional<Value> propertyListValue(const XmlElement& element, std::string* error = nullptr);
// The text of a <key> or <string> element, decoding the utf-16le-base64 form.
std::optional<String> propertyListText(const XmlElement& element);
// Appends one value element, indented by `depth` tabs; false when it has no form.
bool appendPropertyListValue(std::string& out, const Value& value, int depth);
// Appends <key>…</key> (or <string>) with the escaping rules above.
void appendPropertyListText(std::string& out, std::string_view tag, StringView text);

// Dates as ISO 8601 UTC ("2001-01-01T00:00:00Z", with a fraction of up to nine digits when
// there is one). Years 1 to 9999 only; absent outside them or for NaN and infinities.
std::optional<std::string> formatPropertyListDate(double secondsSince1970);
std::optional<double> parsePropertyListDate(std::string_view text);

// Base64 (RFC 4648, padded). Decoding skips white space and refuses anything else.
std::string encodeBase64(const Data& bytes);
std::optional<Data> decodeBase64(std::string_view text);

inline constexpr std::string_view kPropertyListHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\">\n";
inline constexpr std::string_view kPropertyListFooter = "</plist>\n";

}  // namespace platform::xml
