/*
 * Writes a value tree as JSON text by appending to one string that is handed down through the
 * recursion. The public entry points check the top value and reset the depth, then appendValue
 * picks a writer by type, and the object and array writers call it again for what they hold. A
 * false from any level stops the whole write, and the half-written text is dropped at the top. The
 * depth counter serves the line breaks of the readable form only.
 */
#include "analytics/Plexa/PlexaJSON.h"

#include <algorithm>
#include <vector>

#include "platform/foundation/Format.h"

namespace ombrix {
namespace {

platform::Error plexaJsonError(int32_t code, platform::String description) {
  return platform::Error(PlexaJSONErrorDomain, code, std::move(description));
}

// Callers may pass null when they do not want the error, as appendDictionary does for its members.
void plexaSetError(platform::Error* out, platform::Error error) {
  if (out) *out = std::move(error);
}

// The class a value of this kind has on the device, for the error text.
const char16_t* plexaClassName(const platform::Value& value) {
  switch (value.type()) {
    case platform::Value::Type::Absent:
      return u"nil";
    case platform::Value::Type::Null:
      return u"NSNull";
    case platform::Value::Type::Bool:
    case platform::Value::Type::Integer:
    case platform::Value::Type::Double:
      return u"NSNumber";
    case platform::Value::Type::Decimal:
      return u"NSDecimalNumber";
    case platform::Value::Type::Data:
      return u"NSData";
    case platform::Value::Type::String:
      return u"NSString";
    case platform::Value::Type::Array:
      return u"NSArray";
    case platform::Value::Type::Dictionary:
      return u"NSDictionary";
  }
  return u"nil";
}

}  // namespace

std::optional<platform::String> PlexaJSON::stringWithObject(const platform::Value& value,
                                                            platform::Error* error) {
  return stringWithObject(value, false, error);
}

std::optional<platform::String> PlexaJSON::stringWithFragment(const platform::Value& value,
                                                              platform::Error* error) {
  return stringWithObject(value, true, error);
}

std::optional<platform::String> PlexaJSON::stringWithObject(const platform::Value& value,
                                                            bool allowScalar,
                                                            platform::Error* error) {
  // A failed write returns from the middle of an object or array without lowering the depth again,
  // so the next write has to start from zero here.
  depth_ = 0;
  platform::String json;
  json.reserve(128);
  // The strict form is refused before anything is written; below the top level scalars are fine
  // either way.
  if (!allowScalar && !value.isDictionary() && !value.isArray()) {
    plexaSetError(error, plexaJsonError(4, u"Not valid type for JSON"));
    return std::nullopt;
  }
  if (!appendValue(value, json, error)) return std::nullopt;
  return json;
}

// At depth 2 this is a line feed and four blanks.
platform::String PlexaJSON::indent() const {
  platform::String text(1, u'\n');
  text.append(size_t{2} * depth_, u' ');
  return text;
}

// Appends to json and never takes anything back: after a false, json ends in a fragment that the
// caller must discard.
bool PlexaJSON::appendValue(const platform::Value& value, platform::String& json,
                            platform::Error* error) {
  switch (value.type()) {
    case platform::Value::Type::Dictionary:
      return appendDictionary(value.dictionary(), json, error);
    case platform::Value::Type::Array:
      return appendArray(value.arrayValue(), json, error);
    case platform::Value::Type::String:
      return appendString(value.string(), json, error);
    case platform::Value::Type::Bool:
      json += value.boolValue() ? u"true" : u"false";
      return true;
    case platform::Value::Type::Integer:
    case platform::Value::Type::Double:
    case platform::Value::Type::Decimal:
      json += value.description();
      return true;
    case platform::Value::Type::Null:
      json += u"null";
      return true;
    // Neither has a JSON form, so they leave the switch for the error below. An absent value is
    // thus an error, while Null is written as null.
    case platform::Value::Type::Absent:
    case platform::Value::Type::Data:
      break;
  }
  plexaSetError(error,
                plexaJsonError(1, platform::format(u"JSON serialisation not supported for %@",
                                                   plexaClassName(value))));
  return false;
}

bool PlexaJSON::appendDictionary(const platform::Dictionary& dictionary, platform::String& json,
                                 platform::Error* error) {
  json += u'{';
  ++depth_;
  // Pointers let the members be sorted without copying them or touching the caller's dictionary.
  // They are good only while that dictionary stays unchanged, which covers this call.
  std::vector<const platform::Dictionary::Entry*> members;
  members.reserve(dictionary.size());
  for (const auto& entry : dictionary) members.push_back(&entry);
  if (sortKeys_) {
    // Text keys in ascending order of their UTF-16 units; other keys (refused below) first.
    std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) {
      // A key that is not text goes before one that is, and two such keys count as equal, so the
      // stable sort keeps their order. This keeps the comparison consistent without reading
      // string() from a key that has none.
      const bool aText = a->first.isString();
      const bool bText = b->first.isString();
      if (aText != bText) return !aText;
      return aText && a->first.string() < b->first.string();
    });
  }
  bool first = true;
  for (const auto* member : members) {
    if (!first) json += u',';
    first = false;
    if (humanReadable_) json += indent();
    if (!member->first.isString()) {
      plexaSetError(error, plexaJsonError(1, u"JSON object key must be string"));
      return false;
    }
    if (!appendString(member->first.string(), json, error)) return false;
    json += humanReadable_ ? u" : " : u":";
    // The inner error is dropped for one that names this key. With nesting the outermost key wins:
    // for {"a":{"b":<data>}} the error speaks of "a", not "b".
    if (!appendValue(member->second, json, nullptr)) {
      plexaSetError(error,
                    plexaJsonError(1, platform::format(u"Unsupported value for key %@ in object",
                                                       member->first.string())));
      return false;
    }
  }
  // Lowered before the indent, so the closing brace lines up with the line that opened the object.
  // An empty object gets no line break and stays "{}".
  --depth_;
  if (humanReadable_ && !dictionary.empty()) json += indent();
  json += u'}';
  return true;
}

// Unlike an object, an array hands the error pointer on, so the caller sees the error of the
// failing element itself.
bool PlexaJSON::appendArray(const platform::Array& array, platform::String& json,
                            platform::Error* error) {
  json += u'[';
  ++depth_;
  bool first = true;
  for (const platform::Value& element : array) {
    if (!first) json += u',';
    first = false;
    if (humanReadable_) json += indent();
    if (!appendValue(element, json, error)) return false;
  }
  --depth_;
  if (humanReadable_ && !array.empty()) json += indent();
  json += u']';
  return true;
}

// Cannot fail: the result is always true and the error is left alone. Both keys and text values
// are written through here.
bool PlexaJSON::appendString(platform::StringView text, platform::String& json,
                             platform::Error* /*error*/) {
  json += u'"';
  // Most texts need no escape and are then copied in one go. Units from 0x20 up, including
  // surrogate halves and the slash, are written as they are, apart from the quote and the
  // backslash.
  const bool plain = std::none_of(text.begin(), text.end(),
                                  [](char16_t c) { return c < 0x20 || c == u'"' || c == u'\\'; });
  if (plain) {
    json += text;
  } else {
    for (const char16_t c : text) {
      switch (c) {
        case u'\b':
          json += u"\\b";
          break;
        case u'\t':
          json += u"\\t";
          break;
        case u'\n':
          json += u"\\n";
          break;
        case u'\f':
          json += u"\\f";
          break;
        case u'\r':
          json += u"\\r";
          break;
        case u'"':
          json += u"\\\"";
          break;
        case u'\\':
          json += u"\\\\";
          break;
        default:
          if (c < 0x20)
            json += platform::format(u"\\u%04x", static_cast<unsigned>(c));
          else
            json += c;
      }
    }
  }
  json += u'"';
  return true;
}

}  // namespace ombrix
