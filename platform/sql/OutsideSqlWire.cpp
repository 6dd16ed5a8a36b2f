/*
 * Turns calls and answers into length-prefixed binary frames and back. A call goes out through
 * OutsideSqlCallWriter, whose next() lends pieces of the frame and whose advance() moves past what
 * was written; encodeOutsideSqlCall joins those same pieces into one string. An answer is framed
 * whole by WireWriter and read back by OutsideSqlAnswerDecoder, with begin() first, then decode()
 * until finished(), then take(). Decoding runs on WireReader, which remembers a failure, so fields
 * are read in a row and checked afterwards. The bytes carry no field names, so each encoder and
 * its decoder must keep the same field order.
 */
#include "platform/sql/OutsideSqlWire.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform::sql {

namespace {

// Little-endian fixed-width fields, strings as their length and bytes.
class WireWriter {
 public:
  // Room for the length is left at the front, since it is known only once the payload is whole;
  // frame() fills it in.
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
    // The bits are copied, not the value converted, so a real comes back exactly as it was.
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  void text(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    out_.append(s);
  }
  // Callable only on an rvalue, as it moves the buffer out and leaves the writer spent. The length
  // counts the payload without its header.
  std::string frame() && {
    const auto length = static_cast<uint32_t>(out_.size() - kOutsideSqlFrameHeader);
    for (int i = 0; i < 4; ++i) out_[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return std::move(out_);
  }

 private:
  std::string out_;
};

// Reads from the front of a view it does not own. Once a read fails, every later number is 0 and
// every later text empty, so a caller may read on and test ok() or atEnd() at the end.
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
    // The length is compared with what is left before anything is cut off: remove_prefix past the
    // end of a view is undefined.
    if (!ok_ || length > in_.size()) return fail(), std::string();
    std::string s(in_.substr(0, length));
    in_.remove_prefix(length);
    return s;
  }
  // A count of items each at least `itemBytes` long: one the rest cannot hold is refused, so a
  // forged count reserves nothing.
  uint32_t count(size_t itemBytes) {
    // The division avoids the overflow that n * itemBytes could bring. With 10 bytes left and
    // items of at least 4, a count of 2 passes and 3 fails.
    const uint32_t n = u32();
    if (ok_ && n > in_.size() / itemBytes) fail();
    return ok_ ? n : 0;
  }
  void fail() { ok_ = false; }
  std::string_view rest() const { return in_; }

 private:
  uint64_t fixed(int bytes) {
    if (!ok_ || in_.size() < static_cast<size_t>(bytes)) return fail(), 0;
    uint64_t v = 0;
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bytes, and widening to 64 bits comes before the shift, which reaches 56.
    for (int i = 0; i < bytes; ++i) v |= uint64_t{static_cast<unsigned char>(in_[i])} << (8 * i);
    in_.remove_prefix(bytes);
    return v;
  }

  std::string_view in_;
  bool ok_ = true;
};

}  // namespace

// Needs four readable bytes at `header`; it cannot check that itself. The bytes 2C 01 00 00 give
// 44 + 256 = 300.
uint32_t outsideSqlFrameLength(const char* header) {
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= uint32_t{static_cast<unsigned char>(header[i])} << (8 * i);
  return length;
}

// Adds up the same fields the call writer lays down, so a change to one must be made in the other.
// With no tables or arguments, an empty path and the SQL "select 1", it is 4 + 1 + 4 + 8 + 4 + (4
// + 8) + 4 = 37; an integer argument adds 1 + 8.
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

OutsideSqlCallWriter::OutsideSqlCallWriter(const OutsideSqlCall& call) {
  // The fixed fields are gathered in fixed_ and pointed at once it is whole (it may move while
  // it grows): till then a fixed piece's data is null and its size its offset in fixed_.
  std::vector<size_t> fixedEnds;
  // Records where the last fixed piece ends, just before a data piece follows it or the frame is
  // finished. Does nothing if the last piece is data or its end is already known.
  const auto closeFixed = [&] {
    if (!pieces_.empty() && pieces_.back().data == nullptr && fixedEnds.size() < pieces_.size())
      fixedEnds.resize(pieces_.size(), fixed_.size());
  };
  const auto fixed = [&](uint64_t v, int bytes) {
    if (pieces_.empty() || pieces_.back().data != nullptr) {
      // Pads the slots of data pieces with an unused 0, so that fixedEnds[i] stays in step with
      // pieces_[i].
      fixedEnds.resize(pieces_.size(), 0);
      pieces_.push_back(Piece{nullptr, fixed_.size()});
    }
    for (int i = 0; i < bytes; ++i) fixed_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const auto bytes = [&](const char* data, size_t size) {
    // An empty text adds only its length. A piece for it could have null data and be mistaken for
    // a fixed one; skipping it also means next() never hands out an empty piece.
    if (size == 0) return;
    closeFixed();
    pieces_.push_back(Piece{data, size});
  };
  const auto text = [&](std::string_view s) {
    fixed(s.size(), 4);
    bytes(s.data(), s.size());
  };
  // With a path of 4 bytes, the first fixed piece covers offsets 0 to 9 (frame length 4, kind 1,
  // path length 4), the path is the second piece, and the third starts at offset 9 of fixed_.
  fixed(0, 4);  // the length, set below
  fixed(static_cast<uint8_t>(call.kind), 1);
  text(call.path);
  fixed(call.sizeLimit, 8);
  fixed(call.ownTables.size(), 4);
  for (const std::string& table : call.ownTables) text(table);
  text(call.sql);
  fixed(call.arguments.size(), 4);
  for (const OutsideSqlArgument& argument : call.arguments) {
    fixed(static_cast<uint8_t>(argument.type), 1);
    if (argument.type == OutsideSqlArgument::Type::kInteger)
      fixed(static_cast<uint64_t>(argument.integer), 8);
    if (argument.type == OutsideSqlArgument::Type::kReal) {
      uint64_t bits;
      std::memcpy(&bits, &argument.real, sizeof bits);
      fixed(bits, 8);
    }
    if (argument.type == OutsideSqlArgument::Type::kText16 && argument.string.isString()) {
      const String& s = argument.string.string();
      text(std::string_view(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(char16_t)));
    } else if (argument.type == OutsideSqlArgument::Type::kText ||
               argument.type == OutsideSqlArgument::Type::kText16) {
      text(argument.text);
    }
  }
  closeFixed();
  size_ = 0;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    Piece& piece = pieces_[i];
    // fixed_ has stopped growing, so pointers into it now hold. Until this line piece.size is the
    // start offset, hence the subtraction from the end.
    if (piece.data == nullptr) piece = Piece{fixed_.data() + piece.size, fixedEnds[i] - piece.size};
    size_ += piece.size;
  }
  const auto length = static_cast<uint32_t>(size_ - kOutsideSqlFrameHeader);
  // Patched in place: the first piece already points at these bytes.
  for (int i = 0; i < 4; ++i) fixed_[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
}

// Changes no state, so asking again without advance() gives the same bytes. Only the first piece
// can start part way in, and only the last can be cut short by `bytes`.
size_t OutsideSqlCallWriter::next(Piece* into, size_t most, size_t bytes) const {
  size_t filled = 0;
  for (size_t i = piece_; i < pieces_.size() && filled < most && bytes > 0; ++i) {
    const size_t skip = i == piece_ ? offset_ : 0;
    const size_t size = std::min(pieces_[i].size - skip, bytes);
    into[filled++] = Piece{pieces_[i].data + skip, size};
    bytes -= size;
  }
  return filled;
}

// Takes any split, such as a short write. With pieces of 9, 4 and 4 bytes, advance(11) finishes
// the first and leaves offset_ at 2 in the second. `bytes` must not exceed what is left, because
// done() tests written_ for equality with size_.
void OutsideSqlCallWriter::advance(size_t bytes) {
  written_ += bytes;
  while (bytes > 0 && piece_ < pieces_.size()) {
    const size_t step = std::min(bytes, pieces_[piece_].size - offset_);
    offset_ += step;
    bytes -= step;
    if (offset_ == pieces_[piece_].size) {
      ++piece_;
      offset_ = 0;
    }
  }
}

std::string encodeOutsideSqlCall(const OutsideSqlCall& call) {
  OutsideSqlCallWriter writer(call);
  std::string frame;
  frame.reserve(writer.size());
  OutsideSqlCallWriter::Piece pieces[16];
  while (!writer.done()) {
    const size_t n = writer.next(pieces, 16, SIZE_MAX);
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i) {
      frame.append(pieces[i].data, pieces[i].size);
      bytes += pieces[i].size;
    }
    writer.advance(bytes);
  }
  return frame;
}

// `payload` starts after the frame's header. A bad field only marks the reader, and the single
// atEnd() check refuses both that and any bytes left over.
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
  // A table takes at least the 4 bytes of its length, an argument below at least its 1 type byte;
  // these are the minimums count() is given. Testing ok() ends the loop at the first malformed
  // item.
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
  // Bit 0 is done, bit 1 full, bit 2 tooLarge, as begin() unpacks them: an answer that is only
  // full sends 2.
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

std::optional<uint32_t> outsideSqlAnswerCells(std::string_view payloadSoFar) {
  // Flags, changes, then the error's length and text (skipped, not copied), columns, cells.
  constexpr size_t kErrorLength = 1 + 8;
  // The error's length sits at offset 9, so 13 bytes are needed to read it. With an empty error,
  // columns start at 13 and the cell count at 17, and the head is whole at 21 bytes.
  if (payloadSoFar.size() < kErrorLength + 4) return std::nullopt;
  const size_t columns =
      kErrorLength + 4 + size_t{outsideSqlFrameLength(payloadSoFar.data() + kErrorLength)};
  if (payloadSoFar.size() < columns + 8) return std::nullopt;
  return outsideSqlFrameLength(payloadSoFar.data() + columns + 4);
}

bool OutsideSqlAnswerDecoder::begin(std::string_view payload) {
  WireReader r(payload);
  answer_ = OutsideSqlAnswer();
  const uint8_t flags = r.u8();
  answer_.done = flags & 1;
  answer_.full = flags & 2;
  answer_.tooLarge = flags & 4;
  answer_.changes = static_cast<int64_t>(r.u64());
  answer_.error = r.text();
  answer_.columns = r.u32();
  cells_ = r.count(1);
  // Cells must make whole rows: with 3 columns, 6 cells pass and 7 fail, and with no columns there
  // may be no cells. Testing for 0 first also avoids a division by zero.
  if (r.ok() && (answer_.columns == 0 ? cells_ != 0 : cells_ % answer_.columns != 0)) r.fail();
  if (cells_ > kMaxOutsideSqlAnswerCells) r.fail();
  ok_ = r.ok();
  rest_ = r.rest();
  return ok_;
}

bool OutsideSqlAnswerDecoder::decode(size_t bytes, size_t most) {
  if (!ok_) return false;
  // Reserved once for the whole answer, so later slices do not move the cells. begin() has already
  // held the count to the cap and to the bytes present.
  if (answer_.cells.capacity() < cells_) answer_.cells.reserve(cells_);
  WireReader r(rest_);
  // The size of the remainder at which to stop: with 100 bytes left and `bytes` 30, cells are
  // started while more than 70 remain. A cell once started is read whole, so a long text may run
  // well past the budget.
  const size_t stop = rest_.size() - std::min(bytes, rest_.size());
  // Capping `most` at cells_ keeps its default of SIZE_MAX from overflowing the sum.
  const size_t last = answer_.cells.size() + std::min<size_t>(most, cells_);
  while (answer_.cells.size() < std::min<size_t>(cells_, last) && r.ok() &&
         r.rest().size() > stop) {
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
    answer_.cells.push_back(std::move(cell));
  }
  // Cells left that the frame has no bytes for, or bytes past its cells: malformed.
  ok_ = r.ok() && (answer_.cells.size() < cells_ ? !r.rest().empty() : r.atEnd());
  rest_ = r.rest();
  return ok_;
}

std::optional<OutsideSqlAnswer> decodeOutsideSqlAnswer(std::string_view payload) {
  OutsideSqlAnswerDecoder decoder;
  // decode() is needed even when the head announces no cells, since it is what refuses bytes after
  // them. The payload's size as budget puts the stop at 0, so one call reads every cell.
  if (!decoder.begin(payload) || !decoder.decode(payload.size()) || !decoder.finished())
    return std::nullopt;
  return std::move(decoder).take();
}

}  // namespace platform::sql
