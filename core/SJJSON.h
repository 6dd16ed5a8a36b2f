#pragma once
// JSON text ↔ the platform's values. Objects become dictionaries (keys in document order),
// arrays arrays, strings UTF-16 strings, true/false booleans, null the null object. A number
// without fraction or exponent that fits 64 bits becomes an integer, any other a decimal
// read from its exact text (38 significant digits; a magnitude past 10^350 fails, one
// below 10^-350 reads as zero). Decimals write back as the same plain decimal text.
//
// An instance keeps its options, a cursor and a depth while it works: one thread at a time.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

inline constexpr const char16_t* kSJJSONErrorDomain = u"SJJSONErrorDomain";

enum SJJSONErrorCode : int32_t {
  kSJJSONErrorUnsupportedValue = 1,
  kSJJSONErrorBadNumber = 2,
  kSJJSONErrorParse = 3,
  kSJJSONErrorNotContainer = 4,
  kSJJSONErrorControlCharacter = 5,
  kSJJSONErrorBadUnicode = 6,
  kSJJSONErrorTooDeep = 7,
  kSJJSONErrorBadEscape = 8,
  kSJJSONErrorTrailingComma = 9,
  kSJJSONErrorTrailingText = 10,
  kSJJSONErrorEndOfInput = 11,
  kSJJSONErrorNoInput = 12,
};

class SJJSON {
 public:
  static constexpr uint32_t kDefaultMaxDepth = 512;
  // Nesting beyond this is refused whatever maxDepth says (0, "no limit", included): the
  // parser and writer recurse once per level and must not run out of stack.
  static constexpr uint32_t kDepthCeiling = 2048;

  SJJSON() = default;

  // Parsing. The top value of objectWith… must be an array or a dictionary; fragmentWith…
  // takes any single value. A null text pointer is "no input". Absent on failure.
  platform::Value objectWithString(const platform::String* text, platform::Error* error = nullptr);
  platform::Value objectWithString(const platform::String& text, platform::Error* error = nullptr) {
    return objectWithString(&text, error);
  }
  platform::Value fragmentWithString(const platform::String* text,
                                     platform::Error* error = nullptr);
  platform::Value fragmentWithString(const platform::String& text,
                                     platform::Error* error = nullptr) {
    return fragmentWithString(&text, error);
  }
  // The same straight from UTF-8 bytes. Bytes that are not UTF-8 read as U+FFFD each; the
  // 3-byte forms of lone surrogates (as toUtf8 writes them) read back as those surrogates.
  platform::Value objectWithUTF8(std::string_view bytes, platform::Error* error = nullptr);
  platform::Value fragmentWithUTF8(std::string_view bytes, platform::Error* error = nullptr);

  // Writing. stringWithObject takes an array or a dictionary, stringWithFragment any
  // value. Nothing on failure.
  std::optional<platform::String> stringWithObject(const platform::Value& value,
                                                   platform::Error* error = nullptr);
  std::optional<platform::String> stringWithFragment(const platform::Value& value,
                                                     platform::Error* error = nullptr);
  // The same written as UTF-8 (a lone surrogate as its 3-byte form, like toUtf8).
  std::optional<std::string> utf8WithObject(const platform::Value& value,
                                            platform::Error* error = nullptr);
  std::optional<std::string> utf8WithFragment(const platform::Value& value,
                                              platform::Error* error = nullptr);

  // Appends the text escaped as the writer escapes a string's characters (the quotes around
  // it are the caller's): for an answer written a piece at a time straight from its source,
  // with no values made first.
  static void appendEscapedText(platform::String& out, platform::StringView text);

  uint32_t maxDepth() const { return maxDepth_; }
  void setMaxDepth(uint32_t maxDepth) { maxDepth_ = maxDepth; }
  bool sortKeys() const { return sortKeys_; }
  void setSortKeys(bool sortKeys) { sortKeys_ = sortKeys; }
  bool humanReadable() const { return humanReadable_; }
  void setHumanReadable(bool humanReadable) { humanReadable_ = humanReadable; }

 private:
  platform::Value parseString(const platform::String* text, bool allowScalar,
                              platform::Error* error);
  platform::Value parse(std::string_view bytes, bool allowScalar, platform::Error* error);
  // scanValue, scanArray and scanObject recurse once per level of nesting; the scanners
  // of scalars are kept out of line so that those frames stay small.
  bool scanValue(platform::Value& out);
  bool scanArray(platform::Value& out);
  bool scanObject(platform::Value& out);
  // The scanners of strings start with the cursor just after the opening quote, and the
  // text known to be plain up to plainUpTo.
  [[gnu::noinline]] bool scanStringValue(platform::Value& out, const char* plainUpTo);
  // Also gives the key's Dictionary::keyHash.
  // The key (in the key table or keyScratch_), null on failure. Cursor just after the
  // opening quote.
  const platform::Value* scanKey(uint32_t& hash, uint32_t context, size_t member);
  bool scanSharedString(platform::Value& out);  // cursor just after the opening quote
  [[gnu::noinline]] bool scanString(platform::String& out, const char* plainUpTo);
  // Cursor just after "\u"; writes one or two units to out, and adds them to units.
  bool scanUnicodeEscape(char16_t* out, size_t& units);
  bool scanHexQuad(uint32_t& unit);
  [[gnu::noinline]] bool scanNumber(platform::Value& out);
  [[gnu::noinline]] bool scanLiteral(std::string_view word, const char16_t* failure);
  bool enterContainer(uint32_t limit);
  void skipWhitespace();     // inline: most often there is none to skip
  void skipWhitespaceRun();  // from a byte that may be white space

  template <class Out>
  bool write(const platform::Value& value, bool allowScalar, Out& out, platform::Error* error);
  template <class Out>
  bool appendValue(const platform::Value& value, Out& out);
  template <class Out>
  bool appendArray(const platform::Array& array, Out& out);
  template <class Out>
  bool appendDictionary(const platform::Dictionary& dictionary, Out& out);
  template <class Out>
  bool appendMember(const platform::Value& key, const platform::Value& value, bool first, Out& out);
  template <class Out>
  void appendNewline(Out& out) const;

  // Records a failure; with wrap, the failure recorded so far becomes its underlying error.
  bool fail(int32_t code, platform::StringView description, bool wrap = false);
  bool failOutOfMemory();
  uint32_t parseDepthLimit() const;

  bool humanReadable_ = false;
  bool sortKeys_ = false;
  uint32_t maxDepth_ = kDefaultMaxDepth;
  uint32_t depth_ = 0;
  uint32_t keyContext_ = 0;    // the keyHash of the member whose value is being read
  const char* c_ = nullptr;    // the parser's cursor …
  const char* end_ = nullptr;  // … and the end of its text
  platform::Error error_;      // the failure being reported, code 0 while none
  bool depthExceeded_ = false;
  platform::String scratch_;  // reused while reading strings

  // The keys and short strings of the document being read, by their text: one that
  // recurs shares one string. Cleared after each parse.
  class KeyTable {
   public:
    // text: printable ASCII, no escapes. guess: where the entry found is remembered, and
    // looked at first next time (kNoGuess: nowhere). keyHash, when asked for, receives
    // the value's Dictionary::keyHash, worked out once per text.
    // The value stays put until the next call.
    const platform::Value& intern(std::string_view text, size_t guess, uint32_t* keyHash = nullptr);
    // The key at the guess when the text at cursor is that key's followed by a quote: the
    // cursor passes both, and keyHash receives its hash. Null otherwise.
    const platform::Value* matchGuess(size_t guess, const char*& cursor, const char* end,
                                      uint32_t& keyHash);
    void clear();
    // Whether values (looked up without a guess) recur enough to be worth looking up: in a
    // document of ids, dates and links, making each one costs less.
    bool valueSharingPays() const {
      return valueLookups_ < kValueTrial || valueMisses_ * 4 <= valueLookups_ * 3;
    }
    static constexpr size_t kGuesses = 256;
    static constexpr size_t kNoGuess = kGuesses;

   private:
    static constexpr size_t kMaxEntries = 4096;
    static constexpr size_t kSlots = 2 * kMaxEntries;  // at most half of them used
    struct Entry {
      std::string_view text;  // into the document being read
      platform::Value value;
      uint32_t keyHash;  // 0 until the text is a key
      uint32_t slot;     // where slots_ holds it
    };
    std::vector<Entry> entries_;
    // Open addressing: a text's 32-bit hash (high half) and its entry's position + 1.
    std::vector<uint64_t> slots_;
    // The entry for text, or null; slot receives where it is, or would go.
    const platform::Value* find(std::string_view text, uint32_t hash, size_t& slot);
    // Keeps value for text in the slot find() gave, when there is room. The value stays
    // put until the next call.
    const platform::Value& add(std::string_view text, uint32_t hash, size_t slot,
                               platform::Value value, uint32_t keyHash);
    std::array<uint32_t, kGuesses> guesses_{};  // entry positions + 1
    platform::Value unkept_;                    // the last value made once the table is full
    static constexpr size_t kValueTrial = 64;
    size_t valueLookups_ = 0;
    size_t valueMisses_ = 0;
  };
  void releaseScratch();

  // A stack of the elements or members of the containers being read. A finished container
  // moves its own out, and what they leave behind (absent values, which hold nothing) is
  // dropped without a destructor each.
  template <class T>
  class Stack {
   public:
    Stack() = default;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    ~Stack() { release(); }

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    T* at(size_t i) { return data_ + i; }
    template <class... Args>
    void emplace(Args&&... args) {
      if (size_ == capacity_) grow();
      std::construct_at(data_ + size_, std::forward<Args>(args)...);
      ++size_;
    }
    // The entries from base on were moved from.
    void dropMovedFrom(size_t base) { size_ = base; }
    void clear() {
      std::destroy(data_, data_ + size_);
      size_ = 0;
    }
    void release() {
      clear();
      std::allocator<T>().deallocate(data_, capacity_);
      data_ = nullptr;
      capacity_ = 0;
    }

   private:
    void grow() {
      const size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
      T* data = std::allocator<T>().allocate(capacity);
      for (size_t i = 0; i < size_; ++i) {
        std::construct_at(data + i, std::move(data_[i]));
        std::destroy_at(data_ + i);
      }
      std::allocator<T>().deallocate(data_, capacity_);
      data_ = data;
      capacity_ = capacity;
    }
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
  };

  // Elements and members of the containers being read, innermost last.
  Stack<platform::Value> elements_;
  Stack<platform::Dictionary::Entry> members_;
  std::vector<uint32_t> memberHashes_;  // members_' keys' Dictionary::keyHash
  KeyTable keys_;
  platform::Value keyScratch_;       // the last key that was not plain
  platform::Value emptyArray_;       // the document's empty array …
  platform::Value emptyDictionary_;  // … and dictionary, once it has one
};

}  // namespace ombrix
