#pragma once
// The Halcyon SDK's JSON: the writer `JSON`, whose text page script evaluates as a value
// (dictionary keys unquoted, booleans as 1 and 0), and the parser `SJJsonParser`, which
// reads JSON into values: objects, arrays, strings, numbers (whole numbers that fit 64 bits
// as integers, others as exact decimals), booleans and null. Elements need no commas
// between them. Every parse error is logged with its text and answers nothing.
//
// Threads: a writer or parser belongs to its caller; JSON::objectWithString uses a parser of
// the calling thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class JSON {
 public:
  JSON() { string_.reserve(256); }

  static platform::String stringWithObject(const platform::Value& value);
  // Scalars allowed; absent when the text is absent or not JSON.
  static platform::Value objectWithString(const std::optional<platform::String>& text);

  // By kind: array, dictionary, number (booleans too), string, null. Anything else is
  // written as null and answers false; so does a container holding such a thing.
  bool addObject(const platform::Value& value);
  bool addArray(const platform::Array& array);
  bool addDictionary(const platform::Dictionary& dictionary);
  void addString(platform::StringView text);
  void addNumber(const platform::Value& number);
  void addNull();
  const platform::String& string() const { return string_; }

  // The text with '"' and '\' escaped, the usual short escapes and every other control
  // character as \u00xx; the same text when nothing needs escaping.
  static platform::String stringByEscapingCharacters(const platform::String& text);

 private:
  platform::String string_;
};

class SJJsonParser {
 public:
  // Nesting is bounded so that a deep text cannot exhaust the stack.
  static constexpr uint32_t kDepthBound = 512;

  // Absent (after logging why) when the text is absent or not JSON, or, unless scalars are
  // allowed, when it is a lone scalar.
  platform::Value objectWithString(const std::optional<platform::String>& text, bool allowScalar);

  // The nesting limit: 0 and values above the bound mean the bound.
  uint32_t maxDepth() const { return maxDepth_; }
  void setMaxDepth(uint32_t depth) {
    maxDepth_ = depth == 0 || depth > kDepthBound ? kDepthBound : depth;
  }
  // The error lines of the last parse, innermost first.
  const std::vector<platform::String>& errors() const { return errors_; }

  // The steps, on the UTF-8 text at the read position.
  bool scanValue(platform::Value& out);
  bool scanRestOfTrue(platform::Value& out);
  bool scanRestOfFalse(platform::Value& out);
  bool scanRestOfNull(platform::Value& out);
  bool scanRestOfString(platform::Value& out);
  bool scanUnicodeChar(platform::String& out);
  bool scanHexQuad(uint16_t& out);
  bool scanNumber(platform::Value& out);
  bool scanRestOfDictionary(platform::Value& out);
  bool scanRestOfArray(platform::Value& out);
  bool scanIsAtEnd();

 private:
  bool fail(const char* text);
  bool failWithCode(const char* text, unsigned code);
  void skipWhitespace();
  bool atEnd() const { return c_ == end_; }

  const char* c_ = nullptr;
  const char* end_ = nullptr;
  uint32_t depth_ = 0;
  uint32_t maxDepth_ = kDepthBound;
  std::vector<platform::String> errors_;
};

}  // namespace ombrix
