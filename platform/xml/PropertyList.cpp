/*
 * Turns XML property lists into Value trees and back, along with the date and base64 conversions
 * this needs. Reading goes from bytes through parseXml to an element tree, which readValue and
 * readDict walk recursively; the first element that does not fit ends the read and leaves its
 * reason in the caller's error string. Writing recurses over the Value and appends to one shared
 * string, which writePropertyList drops if some part has no form. Text of strings and keys passes
 * through propertyListText when read and appendPropertyListText when written, so these two must
 * change together.
 */
#include "platform/xml/PropertyList.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/foundation/Calendar.h"

namespace platform::xml {

namespace {

// Written and compared exactly, case included; text already saved under this name becomes
// unreadable if it changes.
constexpr std::string_view kEncodingAttribute = "utf-16le-base64";

// Decides between escaped text and the base64 form. A high surrogate must be followed by a low
// one, and the extra step of the index then skips that low half, which would otherwise be refused
// as unpaired.
bool isXmlText(StringView text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// Works byte by byte, which cannot split a character: the bytes of a multi-byte UTF-8 sequence are
// 0x80 or above and never equal the ASCII ones replaced here.
void appendEscaped(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // A parser turns a raw carriage return into a line feed.
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
}

// The depth must not be negative, since the cast would turn it into a huge count.
void indent(std::string& out, int depth) {
  out.append(static_cast<size_t>(depth), '\t');
}

// The result points into the argument, so the caller's string has to outlive it.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const size_t begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

// Lets the line breaks and tabs between child elements pass while real text there is refused.
// Empty text counts as blank.
bool isBlank(StringView text) {
  for (char16_t c : text)
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') return false;
  return true;
}

// The first second of year 1 and the last of year 9999.
constexpr int64_t kFirstSecond = -62135596800;
constexpr int64_t kLastSecond = 253402300799;

// A null error pointer means the caller wants no reason. Callers higher up return nothing without
// calling this again, so the innermost reason is the one that survives.
std::optional<Value> fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return std::nullopt;
}

// Declared ahead because readDict and readValue call each other.
std::optional<Value> readValue(const XmlElement& e, std::string* error);

std::optional<Value> readDict(const XmlElement& e, std::string* error) {
  if (!isBlank(e.text)) return fail(error, "text inside <dict>");
  Dictionary dict;
  dict.reserve(e.children.size() / 2);
  // Children come in pairs, key at i and value at i + 1. With three children the third is a key at
  // i = 2, and i + 1 equals the size, so it is refused before the value is touched.
  for (size_t i = 0; i < e.children.size(); i += 2) {
    const XmlElement& keyElement = e.children[i];
    if (keyElement.name != u"key" || !keyElement.children.empty())
      return fail(error, "<dict> entry without a <key>");
    if (i + 1 == e.children.size()) return fail(error, "<key> without a value");
    std::optional<String> key = propertyListText(keyElement);
    if (!key) return fail(error, "bad <key> encoding");
    std::optional<Value> value = readValue(e.children[i + 1], error);
    if (!value) return std::nullopt;
    dict.set(Value(std::move(*key)), std::move(*value));
  }
  return Value(std::move(dict));
}

// Recursion goes as deep as the element tree; for trees from parseXml that is bounded by the depth
// limit there.
std::optional<Value> readValue(const XmlElement& e, std::string* error) {
  const String& name = e.name;
  if (name == u"dict") return readDict(e, error);
  if (name == u"array") {
    if (!isBlank(e.text)) return fail(error, "text inside <array>");
    Array items;
    items.reserve(e.children.size());
    for (const XmlElement& child : e.children) {
      std::optional<Value> v = readValue(child, error);
      if (!v) return std::nullopt;
      items.push_back(std::move(*v));
    }
    return Value(std::move(items));
  }
  // Containers have returned by now, so what remains must be a leaf.
  if (!e.children.empty()) return fail(error, "elements inside <" + toUtf8(name) + ">");
  // String text is taken before the trimming below, so its leading and trailing white space is
  // kept.
  if (name == u"string") {
    std::optional<String> text = propertyListText(e);
    if (!text) return fail(error, "bad <string> encoding");
    return Value(std::move(*text));
  }
  if (name == u"true" || name == u"false") {
    if (!isBlank(e.text)) return fail(error, "text inside <" + toUtf8(name) + ">");
    return Value(name == u"true");
  }
  const std::string utf8 = toUtf8(e.text);
  const std::string_view text = trimmed(utf8);
  const char* end = text.data() + text.size();
  if (name == u"integer") {
    int64_t n = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    // The end pointer check refuses trailing characters: "12x" parses as 12 but stops at the x.
    // Values beyond 64 bits set ec, and a leading plus sign is not accepted by from_chars.
    if (text.empty() || ec != std::errc() || ptr != end) return fail(error, "bad <integer>");
    return Value(n);
  }
  if (name == u"real") {
    double d = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), end, d);
    if (text.empty() || ec != std::errc() || ptr != end) return fail(error, "bad <real>");
    return Value(d);
  }
  // An empty element is valid and gives zero bytes.
  if (name == u"data") {
    std::optional<Data> bytes = decodeBase64(text);
    if (!bytes) return fail(error, "bad <data>");
    return Value(std::move(*bytes));
  }
  // The result is a plain double, so writing it back gives a real element, not a date.
  if (name == u"date") {
    std::optional<double> t = parsePropertyListDate(text);
    if (!t) return fail(error, "bad <date>");
    return Value(*t);
  }
  return fail(error, "unknown element <" + toUtf8(name) + ">");
}

}  // namespace

std::optional<Value> readPropertyList(const Data& bytes, std::string* error) {
  std::optional<XmlElement> root = parseXml(bytes, error);
  if (!root) return std::nullopt;
  // The root's own text must be blank too, so stray characters beside the single value are
  // refused.
  if (root->name != u"plist" || root->children.size() != 1 || !isBlank(root->text))
    return fail(error, "not a property list");
  return readValue(root->children[0], error);
}

std::optional<Value> propertyListValue(const XmlElement& element, std::string* error) {
  return readValue(element, error);
}

// Without the attribute the text is returned as it stands; with an unknown encoding there is no
// result, rather than undecoded text. The element's name and children are left to the caller to
// check.
std::optional<String> propertyListText(const XmlElement& element) {
  const String* encoding = element.attribute(u"encoding");
  if (!encoding) return element.text;
  if (*encoding != fromAscii(kEncodingAttribute)) return std::nullopt;
  std::optional<Data> bytes = decodeBase64(toUtf8(element.text));
  if (!bytes || bytes->size() % 2 != 0) return std::nullopt;
  // Low byte first: 01 D8 becomes the unit 0xD801. Surrogates are not checked for pairing, as
  // carrying unpaired ones is a purpose of this form.
  String text(bytes->size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
  return text;
}

// Writes no indentation, so callers indent first. The tag goes out unescaped and must be a valid
// element name. A string holding just U+0001 becomes bytes 01 00 and is written as "AQA=".
void appendPropertyListText(std::string& out, std::string_view tag, StringView text) {
  out += '<';
  out += tag;
  if (isXmlText(text)) {
    out += '>';
    appendEscaped(out, toUtf8(text));
  } else {
    Data units;
    units.reserve(text.size() * 2);
    for (char16_t c : text) {
      units.push_back(static_cast<uint8_t>(c & 0xFF));
      units.push_back(static_cast<uint8_t>(c >> 8));
    }
    out += " encoding=\"";
    out += kEncodingAttribute;
    out += "\">";
    out += encodeBase64(units);
  }
  out += "</";
  out += tag;
  out += ">\n";
}

// On false, the output may already hold opened elements and earlier items; the caller must discard
// it. One unsupported item deep inside fails the whole value.
bool appendPropertyListValue(std::string& out, const Value& value, int depth) {
  // Ample for both uses: a 64-bit integer takes at most 20 characters and the shortest form of a
  // double at most 24.
  char number[64];
  switch (value.type()) {
    case Value::Type::Absent:
    case Value::Type::Null:
      return false;
    case Value::Type::Bool:
      indent(out, depth);
      out += value.boolValue() ? "<true/>\n" : "<false/>\n";
      return true;
    case Value::Type::Integer: {
      const auto r = std::to_chars(number, number + sizeof number, value.longLongValue());
      indent(out, depth);
      out += "<integer>";
      out.append(number, r.ptr);
      out += "</integer>\n";
      return true;
    }
    case Value::Type::Double: {
      // This gives the shortest text that reads back to the same double. 1.0 is written as "1",
      // and the tag alone keeps it from reading back as an integer.
      const auto r = std::to_chars(number, number + sizeof number, value.doubleValue());
      indent(out, depth);
      out += "<real>";
      out.append(number, r.ptr);
      out += "</real>\n";
      return true;
    }
    // Shares its tag with doubles, so a decimal reads back as a double.
    case Value::Type::Decimal:
      // Its exact text: a reader of <real> takes any decimal notation.
      indent(out, depth);
      out += "<real>";
      out += value.decimalValue().toString();
      out += "</real>\n";
      return true;
    case Value::Type::Data:
      indent(out, depth);
      out += "<data>";
      out += encodeBase64(value.data());
      out += "</data>\n";
      return true;
    case Value::Type::String:
      indent(out, depth);
      appendPropertyListText(out, "string", value.string());
      return true;
    case Value::Type::Array:
      indent(out, depth);
      out += "<array>\n";
      for (const Value& item : value.arrayValue())
        if (!appendPropertyListValue(out, item, depth + 1)) return false;
      indent(out, depth);
      out += "</array>\n";
      return true;
    case Value::Type::Dictionary:
      indent(out, depth);
      out += "<dict>\n";
      for (const auto& [key, item] : value.dictionary()) {
        if (!key.isString()) return false;
        indent(out, depth + 1);
        appendPropertyListText(out, "key", key.string());
        if (!appendPropertyListValue(out, item, depth + 1)) return false;
      }
      indent(out, depth);
      out += "</dict>\n";
      return true;
  }
  return false;
}

std::optional<Data> writePropertyList(const Value& value) {
  std::string out(kPropertyListHeader);
  if (!appendPropertyListValue(out, value, 0)) return std::nullopt;
  out += kPropertyListFooter;
  return dataFromBytes(out);
}

std::optional<std::string> formatPropertyListDate(double secondsSince1970) {
  if (!std::isfinite(secondsSince1970)) return std::nullopt;
  // Rounding down keeps the fraction non-negative before 1970 as well: -0.5 splits into second -1
  // and 500000000 nanoseconds, printed as 1969-12-31T23:59:59.5Z.
  const double whole = std::floor(secondsSince1970);
  // Must come before the cast below, which is undefined for a double that does not fit in 64 bits.
  if (whole < static_cast<double>(kFirstSecond) || whole > static_cast<double>(kLastSecond))
    return std::nullopt;
  int64_t seconds = static_cast<int64_t>(whole);
  int64_t nanos = std::llround((secondsSince1970 - whole) * 1e9);
  // Rounding to nanoseconds can reach a full second: 0.9999999999 becomes second 1 with no
  // fraction.
  if (nanos == 1'000'000'000) ++seconds, nanos = 0;
  if (seconds > kLastSecond) return std::nullopt;
  // Division truncates toward zero, so negative seconds are shifted first to round down. Second -1
  // gives (-1 - 86399) / 86400 = -1, leaving second 86399 of that day.
  const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const int64_t secondOfDay = seconds - days * 86400;
  const auto [year, month, day] = civilFromDays(days);
  char text[48];
  int n =
      std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d",
                    static_cast<long long>(year), month, day, static_cast<int>(secondOfDay / 3600),
                    static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
  std::string out(text, static_cast<size_t>(n));
  // A nonzero count guarantees a digit other than 0, so stripping zeros stops before the point:
  // ".500000000" becomes ".5".
  if (nanos != 0) {
    n = std::snprintf(text, sizeof text, ".%09lld", static_cast<long long>(nanos));
    std::string fraction(text, static_cast<size_t>(n));
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  out += 'Z';
  return out;
}

std::optional<double> parsePropertyListDate(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fffffffff]Z, nothing else.
  auto digits = [&text](size_t at, size_t count) -> std::optional<int> {
    if (at + count > text.size()) return std::nullopt;
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  auto is = [&text](size_t at, char c) { return at < text.size() && text[at] == c; };
  const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  const auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second || !is(4, '-') || !is(7, '-') ||
      !is(10, 'T') || !is(13, ':') || !is(16, ':'))
    return std::nullopt;
  // The month is checked before daysInMonth is asked about it. Second 60 and hour 24 are refused.
  if (*year < 1 || *month < 1 || *month > 12 || *day < 1 ||
      *day > daysInMonth(*year, static_cast<int32_t>(*month)) || *hour > 23 || *minute > 59 ||
      *second > 59)
    return std::nullopt;
  size_t at = 19;
  int64_t nanos = 0;
  if (is(at, '.')) {
    size_t count = 0;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++count) {
      if (count == 9) return std::nullopt;
      nanos = nanos * 10 + (text[at] - '0');
    }
    if (count == 0) return std::nullopt;
    // Scales the digits read to nanoseconds: ".5" gives 5 after one digit, then eight more tenfold
    // steps make 500000000.
    for (; count < 9; ++count) nanos *= 10;
  }
  if (!is(at, 'Z') || at + 1 != text.size()) return std::nullopt;
  const int64_t seconds =
      daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
  const double result = static_cast<double>(seconds) + static_cast<double>(nanos) / 1e9;
  // A fraction just below the last second of 9999 rounds up past it: no longer writable.
  if (std::floor(result) > static_cast<double>(kLastSecond)) return std::nullopt;
  return result;
}

std::string encodeBase64(const Data& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes remain, with missing bits taken as zero. The single byte 0x4D gives sextets
  // 19 and 16, hence "TQ==".
  if (const size_t rest = bytes.size() - i; rest > 0) {
    const uint32_t v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<Data> decodeBase64(std::string_view text) {
  auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string chars;
  chars.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') chars += c;
  // Counted after white space is removed, so wrapped lines do not upset the groups of four.
  // Missing padding is refused here.
  if (chars.size() % 4 != 0) return std::nullopt;
  Data out;
  out.reserve(chars.size() / 4 * 3);
  for (size_t i = 0; i < chars.size(); i += 4) {
    const bool last = i + 4 == chars.size();
    // Padding: "xx==" or "xxx=", in the last quantum only.
    const int pad = last && chars[i + 3] == '=' ? (chars[i + 2] == '=' ? 2 : 1) : 0;
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      // Padding places count as zero; an '=' elsewhere reaches sextet and is refused. For "TQ=="
      // pad is 2, bits becomes 0x4D0000, and just the top byte, 0x4D, is kept.
      const int v = k >= 4 - pad ? 0 : sextet(chars[i + static_cast<size_t>(k)]);
      if (v < 0) return std::nullopt;
      bits = (bits << 6) | static_cast<uint32_t>(v);
    }
    out.push_back(static_cast<uint8_t>(bits >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(bits >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(bits));
  }
  return out;
}

}  // namespace platform::xml
