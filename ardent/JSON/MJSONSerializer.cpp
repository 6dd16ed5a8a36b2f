/*
 * Walks a value and its contents depth first, appending the JSON text to one string shared by the
 * whole walk. The entry points for objects, arrays and dictionaries start that string and leave
 * the work to append(), which picks the form by type and calls itself for nested values. A value
 * it cannot write throws from any depth, and the text built so far is lost.
 */
#include "ardent/JSON/MJSONSerializer.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/JsonByteScanner.h"
#include "platform/foundation/PercentEscape.h"

namespace ombrix {

namespace {

const char16_t* typeName(const platform::Value& object) {
  switch (object.type()) {
    case platform::Value::Type::Absent:
      return u"nil";
    case platform::Value::Type::Data:
      return u"NSData";
    default:
      return u"NSObject";
  }
}

}  // namespace

platform::String MJSONSerializer::serializeObject(const platform::Value& object) {
  platform::String out;
  append(out, object);
  return out;
}

platform::String MJSONSerializer::serializeNull(const platform::Value& /*object*/) {
  return u"null";
}

platform::String MJSONSerializer::serializeNumber(const platform::Value& number) {
  // Booleans reach this method together with the numbers, so they are picked out before the
  // general number text is used.
  if (number.isBool()) return number.boolValue() ? u"true" : u"false";
  return number.description();
}

platform::String MJSONSerializer::serializeString(platform::StringView text) {
  platform::String out;
  appendString(out, text);
  return out;
}

platform::String MJSONSerializer::serializeArray(const platform::Array& array) {
  platform::String out;
  append(out, platform::Value(array));
  return out;
}

platform::String MJSONSerializer::serializeDictionary(const platform::Dictionary& dictionary) {
  platform::String out;
  append(out, platform::Value(dictionary));
  return out;
}

void MJSONSerializer::append(platform::String& out, const platform::Value& object) {
  using Type = platform::Value::Type;
  // Each kind that can be written returns from its case, so leaving the switch means failure.
  switch (object.type()) {
    case Type::Null:
      out += u"null";
      return;
    case Type::Bool:
    case Type::Integer:
    case Type::Double:
    case Type::Decimal:
      out += serializeNumber(object);
      return;
    case Type::String:
      appendString(out, object.string());
      return;
    case Type::Array: {
      out += u'[';
      bool first = true;
      for (const platform::Value& item : object.arrayValue()) {
        // The comma goes before each item but the first, which leaves none at the end: true and
        // null give [true,null], and an empty array gives [].
        if (!first) out += u',';
        first = false;
        append(out, item);
      }
      out += u']';
      return;
    }
    case Type::Dictionary: {
      out += u'{';
      bool first = true;
      for (const auto& [key, value] : object.dictionary()) {
        if (!first) out += u',';
        first = false;
        // JSON allows only strings as keys, so another kind of key is written as its description,
        // quoted and escaped like any text.
        appendString(out, key.isString() ? key.string() : key.description());
        out += u':';
        append(out, value);
      }
      out += u'}';
      return;
    }
    case Type::Data: {
      // JSON has no byte type, so data is written as a string and will be read back as text.
      std::optional<platform::String> text = platform::decodeUtf8(platform::bytesOf(object.data()));
      if (!text) {
        throw platform::Exception(
            u"NSGenericException",
            platform::format(u"Could not serialize object '%@'", object.description()));
      }
      appendString(out, *text);
      return;
    }
    case Type::Absent:
      break;
  }
  // An absent value ends here, named 'nil' in the message.
  throw platform::Exception(
      u"NSGenericException",
      platform::format(u"Cannot serialize data of type '%@'", platform::String(typeName(object))));
}

void MJSONSerializer::appendString(platform::String& out, platform::StringView text) {
  platform::appendSerializedJsonString(out, text);
}

}  // namespace ombrix
