#include "platform/sql/OutsideSqlWire.h"

#include <cstring>

namespace platform::sql {

namespace {

// Little-endian fixed-width fields, strings as their length and bytes.
class WireWriter {
 public:
  WireWriter() { out_.resize(kOutsideSqlFrameHeader); }
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  void text(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    out_.append(s);
  }
  std::string frame() && {
    const auto length = static_cast<uint32_t>(out_.size() - kOutsideSqlFrameHeader);
    for (int i = 0; i < 4; ++i) out_[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return std::move(out_);
  }

 private:
  std::string out_;
};

class WireReader {
 public:
  explicit WireReader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && in_.empty(); }
  uint8_t u8() { return static_cast<uint8_t>(fixed(1)); }
  uint32_t u32() { return static_cast<uint32_t>(fixed(4)); }
  uint64_t u64() { return fixed(8); }
  double f64() {
    const uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  std::string text() {
    const uint32_t length = u32();
    if (!ok_ || length > in_.size()) return fail(), std::string();
    std::string s(in_.substr(0, length));
    in_.remove_prefix(length);
    return s;
  }
  // A count of items each at least `itemBytes` long: one the rest cannot hold is refused, so a
  // forged count reserves nothing.
  uint32_t count(size_t itemBytes) {
    const uint32_t n = u32();
    if (ok_ && n > in_.size() / itemBytes) fail();
    return ok_ ? n : 0;
  }
  void fail() { ok_ = false; }

 private:
  uint64_t fixed(int bytes) {
    if (!ok_ || in_.size() < static_cast<size_t>(bytes)) return fail(), 0;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t{static_cast<unsigned char>(in_[i])} << (8 * i);
    in_.remove_prefix(bytes);
    return v;
  }

  std::string_view in_;
  bool ok_ = true;
};

}  // namespace

uint32_t outsideSqlFrameLength(const char* header) {
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= uint32_t{static_cast<unsigned char>(header[i])} << (8 * i);
  return length;
}

uint64_t outsideSqlCallBytes(const OutsideSqlCall& call) {
  const auto text = [](size_t bytes) { return 4 + uint64_t{bytes}; };
  uint64_t bytes = kOutsideSqlFrameHeader + 1 + text(call.path.size()) + 8 + 4;
  for (const std::string& table : call.ownTables) bytes += text(table.size());
  bytes += text(call.sql.size()) + 4;
  for (const OutsideSqlArgument& argument : call.arguments) {
    bytes += 1;
    if (argument.type == OutsideSqlArgument::Type::kInteger ||
        argument.type == OutsideSqlArgument::Type::kReal)
      bytes += 8;
    if (argument.type == OutsideSqlArgument::Type::kText16 && argument.string.isString())
      bytes += text(argument.string.string().size() * sizeof(char16_t));
    else if (argument.type == OutsideSqlArgument::Type::kText ||
             argument.type == OutsideSqlArgument::Type::kText16)
      bytes += text(argument.text.size());
  }
  return bytes;
}

std::string encodeOutsideSqlCall(const OutsideSqlCall& call) {
  WireWriter w;
  w.u8(static_cast<uint8_t>(call.kind));
  w.text(call.path);
  w.u64(call.sizeLimit);
  w.u32(static_cast<uint32_t>(call.ownTables.size()));
  for (const std::string& table : call.ownTables) w.text(table);
  w.text(call.sql);
  w.u32(static_cast<uint32_t>(call.arguments.size()));
  for (const OutsideSqlArgument& argument : call.arguments) {
    w.u8(static_cast<uint8_t>(argument.type));
    if (argument.type == OutsideSqlArgument::Type::kInteger) w.u64(argument.integer);
    if (argument.type == OutsideSqlArgument::Type::kReal) w.f64(argument.real);
    if (argument.type == OutsideSqlArgument::Type::kText16 && argument.string.isString()) {
      const String& text = argument.string.string();
      w.text(std::string_view(reinterpret_cast<const char*>(text.data()),
                              text.size() * sizeof(char16_t)));
    } else if (argument.type == OutsideSqlArgument::Type::kText ||
               argument.type == OutsideSqlArgument::Type::kText16) {
      w.text(argument.text);
    }
  }
  return std::move(w).frame();
}

std::optional<OutsideSqlCall> decodeOutsideSqlCall(std::string_view payload) {
  WireReader r(payload);
  OutsideSqlCall call;
  const uint8_t kind = r.u8();
  if (kind < static_cast<uint8_t>(OutsideSqlKind::kUpdate) ||
      kind > static_cast<uint8_t>(OutsideSqlKind::kRun))
    r.fail();
  call.kind = static_cast<OutsideSqlKind>(kind);
  call.path = r.text();
  call.sizeLimit = r.u64();
  for (uint32_t n = r.count(4); n > 0 && r.ok(); --n) call.ownTables.push_back(r.text());
  call.sql = r.text();
  for (uint32_t n = r.count(1); n > 0 && r.ok(); --n) {
    OutsideSqlArgument argument;
    const uint8_t type = r.u8();
    if (type > static_cast<uint8_t>(OutsideSqlArgument::Type::kReal)) r.fail();
    argument.type = static_cast<OutsideSqlArgument::Type>(type);
    if (argument.type == OutsideSqlArgument::Type::kInteger)
      argument.integer = static_cast<int64_t>(r.u64());
    if (argument.type == OutsideSqlArgument::Type::kReal) argument.real = r.f64();
    if (argument.type == OutsideSqlArgument::Type::kText ||
        argument.type == OutsideSqlArgument::Type::kText16)
      argument.text = r.text();
    call.arguments.push_back(std::move(argument));
  }
  if (!r.atEnd()) return std::nullopt;
  return call;
}

std::string encodeOutsideSqlAnswer(const OutsideSqlAnswer& answer) {
  WireWriter w;
  w.u8(static_cast<uint8_t>((answer.done ? 1 : 0) | (answer.full ? 2 : 0) |
                            (answer.tooLarge ? 4 : 0)));
  w.u64(static_cast<uint64_t>(answer.changes));
  w.text(answer.error);
  w.u32(answer.columns);
  w.u32(static_cast<uint32_t>(answer.cells.size()));
  for (const OutsideSqlCell& cell : answer.cells) {
    w.u8(static_cast<uint8_t>(cell.type));
    switch (cell.type) {
      case OutsideSqlCell::Type::kInteger:
        w.u64(static_cast<uint64_t>(cell.integer));
        break;
      case OutsideSqlCell::Type::kReal:
        w.f64(cell.real);
        break;
      case OutsideSqlCell::Type::kText:
      case OutsideSqlCell::Type::kBlob:
        w.text(cell.bytes);
        break;
      case OutsideSqlCell::Type::kNull:
        break;
    }
  }
  return std::move(w).frame();
}

std::optional<OutsideSqlAnswer> decodeOutsideSqlAnswer(std::string_view payload) {
  WireReader r(payload);
  OutsideSqlAnswer answer;
  const uint8_t flags = r.u8();
  answer.done = flags & 1;
  answer.full = flags & 2;
  answer.tooLarge = flags & 4;
  answer.changes = static_cast<int64_t>(r.u64());
  answer.error = r.text();
  answer.columns = r.u32();
  const uint32_t cells = r.count(1);
  if (r.ok() && (answer.columns == 0 ? cells != 0 : cells % answer.columns != 0)) r.fail();
  answer.cells.reserve(cells);
  for (uint32_t n = cells; n > 0 && r.ok(); --n) {
    OutsideSqlCell cell;
    const uint8_t type = r.u8();
    if (type > static_cast<uint8_t>(OutsideSqlCell::Type::kBlob)) r.fail();
    cell.type = static_cast<OutsideSqlCell::Type>(type);
    switch (cell.type) {
      case OutsideSqlCell::Type::kInteger:
        cell.integer = static_cast<int64_t>(r.u64());
        break;
      case OutsideSqlCell::Type::kReal:
        cell.real = r.f64();
        break;
      case OutsideSqlCell::Type::kText:
      case OutsideSqlCell::Type::kBlob:
        cell.bytes = r.text();
        break;
      case OutsideSqlCell::Type::kNull:
        break;
    }
    answer.cells.push_back(std::move(cell));
  }
  if (!r.atEnd()) return std::nullopt;
  return answer;
}

}  // namespace platform::sql
