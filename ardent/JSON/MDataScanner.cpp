/*
 * Lets callers give text where the platform's scanner core works on bytes: search texts are turned
 * into UTF-8 and character sets into byte sets before the core moves over the data. The comment
 * scans are built from those same calls, and once a C comment has opened, a missing end is an
 * exception and no longer a plain false. The JSON scanner differs in how data goes in: both ways
 * of setting it look for UTF-16 or UTF-32 first and pass on a converted UTF-8 copy when they find
 * it.
 */
#include "ardent/JSON/MDataScanner.h"

#include <optional>

#include "platform/foundation/Exception.h"

namespace ombrix {

namespace {

// The set's characters that a byte can be.
std::string byteSet(platform::StringView set) {
  std::string bytes;
  // A character above 255 can equal no single byte, so it is left out; a set of only such
  // characters gives an empty byte set.
  for (char16_t c : set)
    if (c < 256) bytes.push_back(static_cast<char>(c));
  return bytes;
}

void appendCodePoint(platform::String& out, uint32_t cp) {
  // Without this cap the split below would leave the surrogate ranges: 0x110000 would give 0xDC00,
  // a low surrogate, as its first half.
  if (cp > 0x10FFFF) cp = 0xFFFD;
  if (cp >= 0x10000) {
    // U+1F600 becomes 0xF600 here, whose upper bits (0x3D) give 0xD83D and whose lower ten (0x200)
    // give 0xDE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// Units of `width` bytes (2 or 4), little- or big-endian, to UTF-8; a partial unit at the end is
// dropped.
platform::Data toUtf8Data(const platform::Data& data, int width, bool littleEndian) {
  platform::String text;
  text.reserve(data.size() / width);
  for (size_t i = 0; i + width <= data.size(); i += width) {
    uint32_t unit = 0;
    for (int b = 0; b < width; ++b) {
      // Takes the most significant byte first in either order: little-endian 7B 00 is read as 00,
      // then 7B, giving 0x007B.
      const uint32_t byte = data[i + (littleEndian ? width - 1 - b : b)];
      unit = (unit << 8) | byte;
    }
    // Two-byte units are already UTF-16, surrogate pairs included; a four-byte unit is a whole
    // code point and may need splitting.
    if (width == 2) {
      text += static_cast<char16_t>(unit);
    } else {
      appendCodePoint(text, unit);
    }
  }
  return platform::dataFromBytes(platform::toUtf8(text));
}

// Data of four bytes or more in UTF-16 or UTF-32, converted to UTF-8; nothing for other data.
std::optional<platform::Data> utf8FromWide(const platform::Data& data) {
  if (data.size() > 3) {
    const uint8_t b0 = data[0], b1 = data[1], b2 = data[2], b3 = data[3];
    // JSON text begins with ASCII, so the zero bytes show the width and order: 7B 00 22 00 is
    // little-endian UTF-16, 7B 00 00 00 little-endian UTF-32.
    if (b0 != 0 && b1 == 0 && b3 == 0) return toUtf8Data(data, b2 != 0 ? 2 : 4, true);
    if (b0 == 0 && b2 == 0 && b3 != 0) return toUtf8Data(data, b1 != 0 ? 2 : 4, false);
  }
  return std::nullopt;
}

}  // namespace

MDataScanner::MDataScanner() = default;

std::unique_ptr<MDataScanner> MDataScanner::scannerWithData(platform::Data data) {
  auto scanner = std::make_unique<MDataScanner>();
  scanner->setData(std::move(data));
  return scanner;
}

bool MDataScanner::scanUTF8String(const char* bytes, platform::String* out) {
  if (!bytes) return false;
  const std::string_view text(bytes);
  if (!scanBytes(text)) return false;
  if (out) *out = platform::fromUtf8(text);
  return true;
}

bool MDataScanner::scanString(platform::StringView text, platform::String* out) {
  const std::string bytes = platform::toUtf8(text);
  if (!scanBytes(bytes)) return false;
  if (out) *out = platform::String(text);
  return true;
}

bool MDataScanner::scanCharactersFromSet(platform::StringView set, platform::String* out) {
  // The qualified name is needed because this overload hides the core's byte version.
  return JsonByteScanner::scanCharactersFromSet(byteSet(set), out);
}

bool MDataScanner::scanUpToString(platform::StringView text, platform::String* out) {
  return scanUpToBytes(platform::toUtf8(text), out);
}

bool MDataScanner::scanUpToCharactersFromSet(platform::StringView set, platform::String* out) {
  return JsonByteScanner::scanUpToCharactersFromSet(byteSet(set), out);
}

bool MDataScanner::scanNumber(platform::Value* out) {
  double number = 0;
  if (!JsonByteScanner::scanNumber(doubleCharacters_, &number)) return false;
  if (out) *out = platform::Value(number);
  return true;
}

bool MDataScanner::scanCStyleComment(platform::String* out) {
  if (!scanBytes("/*")) return false;
  platform::String comment;
  if (!scanUpToString(u"*/", &comment)) {
    throw platform::Exception(u"NSGenericException",
                              u"Started to scan a C style comment but it wasn't terminated.");
  }
  if (comment.find(u"/*") != platform::String::npos)
    throw platform::Exception(u"NSGenericException", u"C style comments should not be nested.");
  if (!scanBytes("*/"))
    throw platform::Exception(u"NSGenericException", u"C style comment did not end correctly.");
  if (out) *out = std::move(comment);
  return true;
}

bool MDataScanner::scanCPlusPlusStyleComment(platform::String* out) {
  if (!scanBytes("//")) return false;
  platform::String comment;
  const platform::String breaks = linebreaksCharacterSet();
  scanUpToCharactersFromSet(breaks, &comment);
  scanCharactersFromSet(breaks, nullptr);
  if (out) *out = std::move(comment);
  return true;
}

platform::String linebreaksCharacterSet() {
  return platform::String(u"\u000A\u000C\u000D\u0085\u2028\u2029");
}

void MJSONScanner::setData(platform::Data data) {
  if (std::optional<platform::Data> converted = utf8FromWide(data)) data = std::move(*converted);
  MDataScanner::setData(std::move(data));
}

void MJSONScanner::setDataInPlace(const platform::Data& data) {
  if (std::optional<platform::Data> converted = utf8FromWide(data)) {
    // The converted copy is local to this call, so the scanner must take it over; only unconverted
    // bytes can be borrowed from the caller.
    MDataScanner::setData(std::move(*converted));
  } else {
    setBorrowedBytes(platform::bytesOf(data));
  }
}

}  // namespace ombrix
