/*
 * Turns text keys into the user's texts by parsing a string table file once and keeping the result
 * in memory. A lookup takes the mutex of the shared state, loads the table if none is held, and
 * then searches it after the mutex is released. Loading reads the whole file, runs the parser over
 * it and logs each malformed line. Setting another path drops the held table, which makes the next
 * lookup load again. A table is never changed once loaded, so threads can share it.
 */
#include "core/LocalizedStrings.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <system_error>

#include "core/Tracer.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/Mutex.h"

namespace ombrix {

namespace {

// A string table is a few tens of kilobytes; anything far larger is not one.
constexpr uintmax_t kMaxTableBytes = 4 * 1024 * 1024;

// Single-use parser: pos_ only moves forward, so parse() is called once. It keeps a view, not a
// copy, so the text must outlive it.
class Parser {
 public:
  Parser(std::string_view text, std::vector<int32_t>* badLines) : s_(text), badLines_(badLines) {
    // A UTF-8 byte order mark is three bytes; left in place, it would make the first entry
    // malformed.
    if (s_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }

  StringTable parse() {
    StringTable table;
    for (;;) {
      if (!skipBlanks()) break;
      if (atEnd()) break;
      int32_t entryLine = line_;
      platform::String key, value;
      // The pair is stored only after its semicolon has been read. In a line holding "a" = "1";
      // "b" "2"; "c" = "3"; the first entry is kept, the second fails at the missing equals sign,
      // and the third is lost with the rest of the line.
      if (readString(key) && skipSpaces() && take('=') && skipSpaces() && readString(value) &&
          skipSpaces() && take(';')) {
        table.insert_or_assign(std::move(key), std::move(value));
      } else {
        if (badLines_) badLines_->push_back(entryLine);
        skipRestOfLine();
      }
    }
    return table;
  }

 private:
  bool atEnd() const { return pos_ >= s_.size(); }
  // Past the end this gives a zero character, so callers can compare without a bounds check.
  char peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }

  bool take(char c) {
    if (atEnd() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  void skipRestOfLine() {
    while (!atEnd() && s_[pos_] != '\n') ++pos_;
  }

  // Within an entry: spaces and tabs only, so that an entry never spans lines and a broken one
  // costs only its own line.
  bool skipSpaces() {
    while (!atEnd() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r')) ++pos_;
    // The result is constant, which lets the call sit inside the && chain of parse().
    return true;
  }

  // Between entries: white space and comments; false on an unterminated block comment (which ends
  // the text).
  bool skipBlanks() {
    while (!atEnd()) {
      char c = s_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '/' && peek(1) == '/') {
        skipRestOfLine();
      } else if (c == '/' && peek(1) == '*') {
        // line_ advances inside the comment, so the opening line is saved for the report.
        int32_t startLine = line_;
        pos_ += 2;
        for (;;) {
          if (atEnd()) {
            if (badLines_) badLines_->push_back(startLine);
            return false;
          }
          if (s_[pos_] == '*' && peek(1) == '/') {
            pos_ += 2;
            break;
          }
          if (s_[pos_] == '\n') ++line_;
          ++pos_;
        }
      } else {
        break;
      }
    }
    return true;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Appends to out, which may hold part of a string on failure; the caller then discards it. A
  // newline is left unread, so that skipBlanks counts it.
  bool readString(platform::String& out) {
    if (!take('"')) return false;
    size_t runStart = pos_;
    // Plain text is converted in whole runs, because converting byte by byte would break
    // multi-byte characters. Quotes and backslashes are ASCII and cannot occur inside one.
    auto flush = [&] { out += platform::fromUtf8(s_.substr(runStart, pos_ - runStart)); };
    while (!atEnd()) {
      char c = s_[pos_];
      if (c == '\n') return false;
      if (c == '"') {
        flush();
        ++pos_;
        return true;
      }
      if (c != '\\') {
        ++pos_;
        continue;
      }
      flush();
      char e = peek(1);
      if (e == '\n' || e == '\0') return false;  // a backslash cannot end a line
      pos_ += 2;
      switch (e) {
        case '"':
          out += u'"';
          break;
        case '\\':
          out += u'\\';
          break;
        case 'n':
          out += u'\n';
          break;
        case 't':
          out += u'\t';
          break;
        case 'r':
          out += u'\r';
          break;
        // Exactly four hex digits: 0041 builds up 0, 0, 4, 65, which is "A". A character beyond 16
        // bits takes two escapes, one for each surrogate.
        case 'u': {
          uint32_t unit = 0;
          for (int i = 0; i < 4; ++i) {
            int d = hexDigit(peek());
            if (d < 0) return false;
            unit = unit * 16 + static_cast<uint32_t>(d);
            ++pos_;
          }
          out += static_cast<char16_t>(unit);
          break;
        }
        default:
          return false;  // an unknown escape, or a backslash at the end of the line
      }
      // The next run starts after the escape, so its raw characters are not copied too.
      runStart = pos_;
    }
    return false;
  }

  std::string_view s_;
  std::vector<int32_t>* badLines_;
  size_t pos_ = 0;
  int32_t line_ = 1;
};

std::optional<std::string> readTableFile(const std::filesystem::path& path) {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(path, ec);
  // The size is checked before the buffer is allocated.
  if (ec || size > kMaxTableBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<uintmax_t>(in.gcount()) != size) return std::nullopt;
  return bytes;
}

std::shared_ptr<const StringTable> loadTable(const std::filesystem::path& path) {
  platform::String name = platform::fromUtf8(path.string());
  std::optional<std::string> bytes = path.empty() ? std::nullopt : readTableFile(path);
  if (!bytes) {
    OMX_LOG_WARN("failed to load string table %@", name);
    // An empty table rather than null: the state then counts as loaded, and later lookups do not
    // try the file again until a path is set.
    return std::make_shared<const StringTable>();
  }
  std::vector<int32_t> badLines;
  auto table = std::make_shared<const StringTable>(parseStringTable(*bytes, &badLines));
  for (int32_t line : badLines) OMX_LOG_WARN("bad entry in string table %@ at line %d", name, line);
  return table;
}

// The application's table: its bundle resource "Localizable.strings" for English.
std::filesystem::path bundleTablePath() {
  return platform::Bundle::pathForResource(u"Localizable", u"strings", u"English")
      .value_or(std::filesystem::path());
}

struct TableState {
  platform::Mutex mutex;
  std::filesystem::path path GUARDED_BY(mutex);
  std::shared_ptr<const StringTable> table GUARDED_BY(mutex);  // null until the first lookup
};

TableState& state() {
  static TableState s;
  return s;
}

}  // namespace

StringTable parseStringTable(std::string_view utf8, std::vector<int32_t>* badLines) {
  return Parser(utf8, badLines).parse();
}

void setStringTablePath(std::filesystem::path path) {
  // Declared before the lock, so it is destroyed after the unlock and a large table is not freed
  // while other threads wait.
  std::shared_ptr<const StringTable> dropped;
  TableState& s = state();
  platform::MutexLock lock(s.mutex);
  s.path = std::move(path);
  dropped = std::move(s.table);
}

std::optional<platform::String> localizedString(platform::StringView key) {
  std::shared_ptr<const StringTable> table;
  {
    // Whoever comes first reads the file; the others wait for it and then share the table.
    TableState& s = state();
    platform::MutexLock lock(s.mutex);
    if (!s.table) s.table = loadTable(s.path.empty() ? bundleTablePath() : s.path);
    // This reference keeps the table alive during the search, even if setStringTablePath drops it
    // meanwhile.
    table = s.table;
  }
  auto it = table->find(platform::String(key));
  if (it == table->end()) return std::nullopt;
  return it->second;
}

platform::String PLS(platform::StringView key) {
  // An empty text stored in the table counts as found and is returned without a warning.
  if (std::optional<platform::String> text = localizedString(key)) return *std::move(text);
  platform::String k(key);
  OMX_LOG_WARN(" nil  key:%@", k);
  return k;
}

}  // namespace ombrix
