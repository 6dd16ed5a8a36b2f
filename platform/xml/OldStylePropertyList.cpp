/*
 * Reads the older text form of property lists, with braces, parentheses and quoted or bare words,
 * and picks between it and XML for bytes of either kind. decodeText makes UTF-16 text of the
 * bytes, and OldStyleReader walks it by recursive descent, its methods sharing the one position
 * pos_. readDocument decides whether the text is a run of entries or a single value; the readers
 * below it take one construct each and leave pos_ just past it. There is no recovery: a construct
 * that fails fails the document.
 */
#include "platform/xml/OldStylePropertyList.h"

#include "platform/xml/PropertyList.h"

namespace platform::xml {

namespace {

constexpr int kMaxOldStyleDepth = 512;

std::optional<String> decodeText(const Data& bytes) {
  if (bytes.size() >= 2 &&
      ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    // The mark picks the byte order: FF FE 41 00 and FE FF 00 41 both give the letter A.
    const bool little = bytes[0] == 0xFF;
    String text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(little ? bytes[i] | (bytes[i + 1] << 8)
                                           : (bytes[i] << 8) | bytes[i + 1]);
    return text;
  }
  std::string_view view = bytesOf(bytes);
  if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
  return fromUtf8Strict(view);
}

bool isBareCharacter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_' || c == u'$' || c == u'+' || c == u'/' || c == u':' || c == u'.' || c == u'-';
}

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

class OldStyleReader {
 public:
  explicit OldStyleReader(const String& text) : text_(text) {}

  // Tries a first word, and if = or ; follows it, goes back and reads the whole text as entries.
  // Otherwise, as with hello alone or {a = b;}, it goes back and reads one value, after which only
  // white space and comments may follow. Empty text gives an empty dictionary.
  std::optional<Value> readDocument() {
    if (!skip()) return std::nullopt;
    if (atEnd()) return Value(Dictionary());
    const size_t start = pos_;
    // A strings file: entries at the top level.
    if (std::optional<String> key = readString()) {
      if (skip() && !atEnd() && (peek() == u'=' || peek() == u';')) {
        pos_ = start;
        std::optional<Dictionary> entries = readEntries(0, /*braced=*/false);
        if (!entries) return std::nullopt;
        return Value(std::move(*entries));
      }
    }
    pos_ = start;
    std::optional<Value> value = readValue(0);
    if (!value || !skip() || !atEnd()) return std::nullopt;
    return value;
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  // Unchecked: callers test atEnd first.
  char16_t peek() const { return text_[pos_]; }

  // White space and comments; false for a comment that does not end.
  bool skip() {
    while (!atEnd()) {
      const char16_t c = peek();
      if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v') {
        ++pos_;
      } else if (c == u'/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == u'/') {
        while (!atEnd() && peek() != u'\n') ++pos_;
      } else if (c == u'/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == u'*') {
        const size_t end = text_.find(u"*/", pos_ + 2);
        if (end == String::npos) return false;
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  std::optional<Value> readValue(int depth) {
    if (!skip() || atEnd()) return std::nullopt;
    const char16_t c = peek();
    if (c == u'{' || c == u'(') {
      // Each container opened adds one to depth, so 512 may nest and the next is refused before
      // the recursion goes further.
      if (depth >= kMaxOldStyleDepth) return std::nullopt;
      ++pos_;
      if (c == u'{') {
        std::optional<Dictionary> entries = readEntries(depth + 1, /*braced=*/true);
        if (!entries) return std::nullopt;
        return Value(std::move(*entries));
      }
      return readArray(depth + 1);
    }
    if (c == u'<') return readData();
    std::optional<String> text = readString();
    if (!text) return std::nullopt;
    return Value(std::move(*text));
  }

  // Reads up to the closing brace or, with braced false, up to the end of the text, where a stray
  // } fails because it cannot start a key. Each entry needs its semicolon, the last one too.
  std::optional<Dictionary> readEntries(int depth, bool braced) {
    Dictionary entries;
    for (;;) {
      if (!skip()) return std::nullopt;
      if (atEnd()) {
        if (braced) return std::nullopt;
        return entries;
      }
      if (braced && peek() == u'}') {
        ++pos_;
        return entries;
      }
      std::optional<String> key = readString();
      if (!key || !skip() || atEnd()) return std::nullopt;
      Value value;
      if (peek() == u';') {  // "key;" stands for "key" = "key";
        // Copied, as key itself is moved into the dictionary below.
        value = Value(*key);
      } else {
        if (peek() != u'=') return std::nullopt;
        ++pos_;
        std::optional<Value> read = readValue(depth);
        if (!read) return std::nullopt;
        value = std::move(*read);
        if (!skip() || atEnd() || peek() != u';') return std::nullopt;
      }
      ++pos_;
      entries.set(Value(std::move(*key)), std::move(value));
    }
  }

  std::optional<Value> readArray(int depth) {
    Array items;
    for (;;) {
      if (!skip() || atEnd()) return std::nullopt;
      if (peek() == u')') {
        ++pos_;
        return Value(std::move(items));
      }
      std::optional<Value> item = readValue(depth);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
      if (!skip() || atEnd()) return std::nullopt;
      if (peek() == u',') {
        // A comma may stand before the closing parenthesis: (a, b,) gives two items, while (a b)
        // and (,) are refused.
        ++pos_;
      } else if (peek() != u')') {
        return std::nullopt;
      }
    }
  }

  // Pairs digits across white space: <0f a1> gives the bytes 15 and 161. high holds the first
  // digit of a pair, or -1 between pairs, so a digit left over at the end means an odd count,
  // which is refused; <> gives no bytes.
  std::optional<Value> readData() {
    ++pos_;  // '<'
    Data bytes;
    int high = -1;
    while (!atEnd() && peek() != u'>') {
      const char16_t c = text_[pos_++];
      if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') continue;
      const int digit = hexValue(c);
      if (digit < 0) return std::nullopt;
      if (high < 0) {
        high = digit;
      } else {
        bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
        high = -1;
      }
    }
    if (atEnd() || high >= 0) return std::nullopt;
    ++pos_;
    return Value(std::move(bytes));
  }

  // Starts at the word or quote itself, so callers skip white space first. A bare word needs at
  // least one character, whereas "" is an empty string.
  std::optional<String> readString() {
    if (atEnd()) return std::nullopt;
    if (peek() != u'"') {
      const size_t start = pos_;
      while (!atEnd() && isBareCharacter(peek())) ++pos_;
      if (pos_ == start) return std::nullopt;
      return text_.substr(start, pos_ - start);
    }
    ++pos_;
    String out;
    while (!atEnd() && peek() != u'"') {
      char16_t c = text_[pos_++];
      if (c != u'\\') {
        out += c;
        continue;
      }
      if (atEnd()) return std::nullopt;
      c = text_[pos_++];
      switch (c) {
        case u'n':
          out += u'\n';
          break;
        case u't':
          out += u'\t';
          break;
        case u'r':
          out += u'\r';
          break;
        case u'b':
          out += u'\b';
          break;
        case u'f':
          out += u'\f';
          break;
        case u'a':
          out += u'\a';
          break;
        case u'v':
          out += u'\v';
          break;
        case u'U':
        case u'u': {
          uint32_t unit = 0;
          for (int i = 0; i < 4; ++i) {
            const int digit = atEnd() ? -1 : hexValue(text_[pos_]);
            if (digit < 0) return std::nullopt;
            unit = unit * 16 + static_cast<uint32_t>(digit);
            ++pos_;
          }
          out += static_cast<char16_t>(unit);
          break;
        }
        default:
          if (c >= u'0' && c <= u'7') {
            // At most three octal digits: \101 goes 1, 8, 65, the letter A, and a digit after that
            // is ordinary text.
            uint32_t octal = c - u'0';
            for (int i = 0; i < 2 && !atEnd() && peek() >= u'0' && peek() <= u'7'; ++i)
              octal = octal * 8 + (text_[pos_++] - u'0');
            out += static_cast<char16_t>(octal);
          } else {
            out += c;  // \" \\ \' and any other character stand for themselves
          }
      }
    }
    if (atEnd()) return std::nullopt;
    ++pos_;
    return out;
  }

  // Borrowed: the text must outlive the reader.
  const String& text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<Value> readOldStylePropertyList(const Data& bytes) {
  std::optional<String> text = decodeText(bytes);
  if (!text) return std::nullopt;
  return OldStyleReader(*text).readDocument();
}

// Chooses between two readers by the first byte after a UTF-8 mark and white space: < goes to the
// XML reader, anything else to the old-style one. Binary lists are not looked for here.
std::optional<Value> readAnyPropertyList(const Data& bytes) {
  size_t i = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  while (i < bytes.size() &&
         (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r'))
    ++i;
  // An XML declaration must come first: what stands before it is left out.
  if (i < bytes.size() && bytes[i] == '<')
    return readPropertyList(i == 0 ? bytes
                                   : Data(bytes.begin() + static_cast<long>(i), bytes.end()));
  // Passed whole, since decodeText drops the mark and skip the white space.
  return readOldStylePropertyList(bytes);
}

}  // namespace platform::xml
