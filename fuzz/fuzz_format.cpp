// Formats an arbitrary format string (translations in the string table are outside input)
// with arbitrary arguments. Every conversion must read within the string with its fields
// capped, and the output must stay within what the string and the arguments can ask for.
//
// Input: one byte of argument count (low 3 bits) and format encoding (bit 3: UTF-16), then
// each argument as a kind byte and its bytes, then the format string.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/foundation/Format.h"

namespace {

using platform::FormatArg;
using platform::String;

constexpr size_t kArgs = 8;
constexpr size_t kMaxFormatUnits = 4096;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  template <class T>
  T scalar() {
    T value{};
    const size_t n = std::min(sizeof value, size_ - at_);
    std::memcpy(&value, data_ + at_, n);
    at_ += n;
    return value;
  }
  std::string bytes(size_t wanted) {
    const size_t n = std::min(wanted, size_ - at_);
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }
  std::string rest() { return bytes(size_ - at_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t head = in.byte();
  const size_t count = head & 7;

  // Owned storage first: the arguments point into it.
  std::deque<std::string> cstrings;
  std::deque<String> strings;
  std::deque<FormatArg> args;
  size_t longestText = 0;
  for (size_t i = 0; i < kArgs; ++i) {
    if (i >= count) {
      args.emplace_back(nullptr);  // reads as a missing argument would
      continue;
    }
    switch (in.byte() % 7) {
      case 0:
        args.emplace_back(in.scalar<int64_t>());
        break;
      case 1:
        args.emplace_back(in.scalar<uint64_t>());
        break;
      case 2:
        args.emplace_back(in.scalar<double>());  // NaN and infinities too
        break;
      case 3:
        args.emplace_back(in.scalar<int32_t>());
        break;
      case 4:
        cstrings.push_back(in.bytes(in.byte()));
        args.emplace_back(cstrings.back().c_str());
        break;
      case 5:
        strings.push_back(platform::fromUtf8(in.bytes(in.byte())));
        args.emplace_back(strings.back());
        break;
      default:
        args.emplace_back(reinterpret_cast<const void*>(in.scalar<uintptr_t>()));
        break;
    }
    longestText = std::max({longestText, args.back().asText().size(),
                            platform::fromUtf8(args.back().asCString()).size()});
  }

  const std::string raw = in.rest();
  String fmt;
  if (head & 8) {
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
      fmt.push_back(static_cast<char16_t>(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8));
  } else {
    fmt = platform::fromUtf8(raw);
  }
  if (fmt.size() > kMaxFormatUnits) fmt.resize(kMaxFormatUnits);

  size_t conversions = 0;
  for (size_t i = fmt.find(u'%'); i != String::npos; i = fmt.find(u'%', i + 1)) {
    ++conversions;
    const platform::FormatConversion c = platform::parseConversion(fmt, i);
    if (c.end <= i || c.end > fmt.size()) std::abort();
    if (c.position > size_t(platform::kMaxFormatField)) std::abort();
    if (c.width > platform::kMaxFormatField || c.precision > platform::kMaxFormatField)
      std::abort();
    if (c.width < platform::FormatConversion::kFromArgument) std::abort();
    if (c.precision < platform::FormatConversion::kFromArgument) std::abort();
  }

  const String out = platform::formatArgs(
      fmt, {args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]});
  // A field is at most the cap, or a number (%.4096f of 1e308 is 4406 characters), or an
  // argument's text; literal text and kept conversions come from the string itself.
  const size_t perField = platform::kMaxFormatField + 512 + longestText;
  if (out.size() > fmt.size() + conversions * perField) std::abort();
  return 0;
}
