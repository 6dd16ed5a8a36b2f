#include "core/DataCategories.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace ombrix {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Alphabet character → value; 64 marks "not in the alphabet".
constexpr std::array<uint8_t, 128> makeDecodeTable() {
  std::array<uint8_t, 128> table{};
  for (auto& entry : table) entry = 64;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecodeTable = makeDecodeTable();

bool isBase64Space(char16_t c) {
  return c == u'\n' || c == u'\r' || c == u' ' || c == u'\t' || c == u'\f' || c == u'\v';
}

// Inflation starts with room for one and a half times the input and grows by half the
// input at a time; a floor on the step keeps highly compressed input from costing one
// library call per few bytes.
constexpr size_t kMinInflateStep = 16384;
// Deflation grows its output in these steps.
constexpr size_t kDeflateStep = 16384;
// zlib counts in 32-bit units; data beyond that is not something the client handles.
constexpr size_t kMaxStreamInput = std::numeric_limits<uInt>::max();

// windowBits as zlib takes them: 15 zlib, 15 + 16 gzip, 15 + 32 either (header detected).
std::optional<platform::Data> inflateStream(const platform::Data& input, int windowBits,
                                            size_t maxOutput) {
  if (input.empty()) return platform::Data{};
  if (input.size() > kMaxStreamInput) return std::nullopt;

  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  if (inflateInit2(&stream, windowBits) != Z_OK) return std::nullopt;

  // One byte beyond the cap tells "fits exactly" from "does not fit".
  const size_t limit = maxOutput == std::numeric_limits<size_t>::max() ? maxOutput : maxOutput + 1;
  const size_t step = std::max(input.size() / 2, kMinInflateStep);
  platform::Data output(std::min(input.size() + input.size() / 2, limit));
  size_t produced = 0;
  bool finished = false;
  while (true) {
    if (produced >= output.size()) {
      if (output.size() >= limit) break;  // over the cap
      output.resize(output.size() + std::min(step, limit - output.size()));
    }
    stream.next_out = output.data() + produced;
    stream.avail_out = static_cast<uInt>(std::min(output.size() - produced, kMaxStreamInput));
    const uInt offered = stream.avail_out;
    const int status = inflate(&stream, Z_SYNC_FLUSH);
    produced += offered - stream.avail_out;
    if (status == Z_STREAM_END) {
      finished = true;
      break;
    }
    if (status != Z_OK) break;  // corrupt, or cut short (no progress possible)
  }
  inflateEnd(&stream);

  if (!finished || produced > maxOutput) return std::nullopt;
  output.resize(produced);
  return output;
}

std::optional<platform::Data> deflateStream(const platform::Data& input, bool gzip) {
  if (input.empty()) return platform::Data{};
  if (input.size() > kMaxStreamInput) return std::nullopt;

  z_stream stream{};
  const int init = gzip ? deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                                       Z_DEFAULT_STRATEGY)
                        : deflateInit(&stream, Z_DEFAULT_COMPRESSION);
  if (init != Z_OK) return std::nullopt;
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());

  platform::Data output;
  size_t produced = 0;
  int status = Z_OK;
  do {
    if (produced >= output.size()) output.resize(output.size() + kDeflateStep);
    stream.next_out = output.data() + produced;
    stream.avail_out = static_cast<uInt>(output.size() - produced);
    const uInt offered = stream.avail_out;
    status = deflate(&stream, Z_FINISH);
    produced += offered - stream.avail_out;
  } while (stream.avail_out == 0 && status == Z_OK);
  deflateEnd(&stream);

  if (status != Z_STREAM_END) return std::nullopt;
  output.resize(produced);
  return output;
}

}  // namespace

platform::String newBase64String(const platform::Data& data) {
  return newBase64StringWithLineLength(data, 0);
}

platform::String newBase64StringWithLineLength(const platform::Data& data, int32_t lineLength) {
  platform::String text;
  const size_t groups = (data.size() + 2) / 3;
  text.reserve(groups * 4 +
               (lineLength > 0 ? groups * 4 / static_cast<size_t>(lineLength) + 1 : 0));
  int64_t sinceBreak = 0;
  for (size_t i = 0; i < data.size(); i += 3) {
    const size_t left = data.size() - i;
    const uint32_t triple = (uint32_t{data[i]} << 16) |
                            (left > 1 ? uint32_t{data[i + 1]} << 8 : 0) |
                            (left > 2 ? uint32_t{data[i + 2]} : 0);
    text.push_back(static_cast<char16_t>(kAlphabet[(triple >> 18) & 0x3F]));
    text.push_back(static_cast<char16_t>(kAlphabet[(triple >> 12) & 0x3F]));
    text.push_back(left > 1 ? static_cast<char16_t>(kAlphabet[(triple >> 6) & 0x3F]) : u'=');
    text.push_back(left > 2 ? static_cast<char16_t>(kAlphabet[triple & 0x3F]) : u'=');
    sinceBreak += 4;
    if (lineLength > 0 && sinceBreak >= lineLength) {
      text.push_back(u'\n');
      sinceBreak = 0;
    }
  }
  return text;
}

std::optional<platform::Data> base64Decode(platform::StringView text) {
  platform::Data data;
  data.reserve(text.size() / 4 * 3);
  uint32_t group = 0;  // the characters of the current group, 6 bits each
  int count = 0;       // characters in the current group
  int padding = 0;     // "=" seen; only more "=" and whitespace may follow
  for (char16_t c : text) {
    if (isBase64Space(c)) continue;
    if (c == u'=') {
      // Padding stands for the third and fourth characters of the last group only.
      if (count + padding < 2) return std::nullopt;
      ++padding;
      if (count + padding > 4) return std::nullopt;
      continue;
    }
    if (padding > 0 || c >= 128 || kDecodeTable[c] == 64) return std::nullopt;
    group = (group << 6) | kDecodeTable[c];
    if (++count == 4) {
      data.push_back(static_cast<uint8_t>(group >> 16));
      data.push_back(static_cast<uint8_t>(group >> 8));
      data.push_back(static_cast<uint8_t>(group));
      group = 0;
      count = 0;
    }
  }
  // A partial last group must be padded out to 4 characters, and padding needs one.
  if (padding > 0 ? count + padding != 4 : count != 0) return std::nullopt;
  switch (count) {
    case 0:
      break;
    case 2:  // one byte; the low 4 bits must be zero
      if (group & 0xF) return std::nullopt;
      data.push_back(static_cast<uint8_t>(group >> 4));
      break;
    case 3:  // two bytes; the low 2 bits must be zero
      if (group & 0x3) return std::nullopt;
      data.push_back(static_cast<uint8_t>(group >> 10));
      data.push_back(static_cast<uint8_t>(group >> 2));
      break;
    default:
      return std::nullopt;
  }
  return data;
}

std::optional<platform::Data> newZlibInflate(const platform::Data& data, size_t maxOutput) {
  return inflateStream(data, 15, maxOutput);
}

std::optional<platform::Data> newZlibDeflate(const platform::Data& data) {
  return deflateStream(data, false);
}

std::optional<platform::Data> newGZipInflate(const platform::Data& data, size_t maxOutput) {
  return inflateStream(data, 15 + 32, maxOutput);
}

std::optional<platform::Data> newGZipDeflate(const platform::Data& data) {
  return deflateStream(data, true);
}

}  // namespace ombrix
