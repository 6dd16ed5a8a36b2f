#pragma once
// The messages between the client and a source's SQL helper (the `ombrix-sql` program,
// OutsideSqlProcess.h): one call, then its answer, each a frame of its length (4 bytes,
// little-endian) and that many bytes. Each side reads the other's frames as outside input:
// every length is checked against what is left of the frame and against its cap.
//
// Threads: any; plain functions, and a call writer or answer decoder used by one thread at a
// time. An answer's reservation may be let go on any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::sql {

enum class OutsideSqlKind : uint8_t {
  kUpdate = 1,  // runs to its end; answers whether it did and the rows it changed
  kQuery = 2,   // answers its rows; a statement of no columns is refused without running
  kRun = 3,     // runs to its end, answering the rows it makes (none for an update)
};

// A value bound to a parameter: the client binds the null object, numbers (as the 32-bit
// integers the device bound; a real number only in its own statements, a save's date) and text, as
// UTF-8 or as the client's own UTF-16 code units (in the machine's order), which the helper
// converts as the client would: an 8 MB argument is written to the socket straight from the
// client's string (OutsideSqlCallWriter), neither copied nor converted on the main thread.
struct OutsideSqlArgument {
  enum class Type : uint8_t { kNull = 0, kInteger = 1, kText = 2, kText16 = 3, kReal = 4 };
  Type type = Type::kNull;
  int64_t integer = 0;
  std::string text;  // UTF-8; as read, UTF-16 code units' bytes
  // The client's string for kText16, held (a count, not a copy) until the call is written.
  Value string;
  double real = 0;
};

struct OutsideSqlCall {
  OutsideSqlKind kind = OutsideSqlKind::kUpdate;
  std::string path;        // the database file
  uint64_t sizeLimit = 0;  // the most bytes the file (and its temporary tables) may take; 0: none
  std::vector<std::string> ownTables;  // the owner's tables, which the statement may not change
  std::string sql;                     // UTF-8
  std::vector<OutsideSqlArgument> arguments;
};

// One value of an answered row, as the engine holds it.
struct OutsideSqlCell {
  enum class Type : uint8_t { kNull = 0, kInteger = 1, kReal = 2, kText = 3, kBlob = 4 };
  Type type = Type::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // text as UTF-8, or a blob
};

struct OutsideSqlAnswer {
  bool done = false;      // the statement ran to its end (and its rows were all answered)
  bool full = false;      // it failed as the file being full
  bool tooLarge = false;  // its answer passed the rows or bytes allowed (and none is given)
  int64_t changes = 0;    // rows it inserted, changed or deleted
  std::string error;      // why it failed, short; empty when done
  // The client's own: refused before it reached the helper (its source over its allowance or
  // queue), which the source has logged once already. Not sent.
  bool refused = false;
  uint32_t columns = 0;
  std::vector<OutsideSqlCell> cells;  // row after row, `columns` each
  // The source's memory the cells hold, reserved before they were made with what converting
  // each costs its caller (kOutsideSqlCellCost), and given back when the last copy of this
  // handle goes: a caller that keeps the answer to convert its cells a slice a turn keeps it.
  std::shared_ptr<void> reservation;
  size_t rows() const { return columns ? cells.size() / columns : 0; }

  static OutsideSqlAnswer failed(std::string why) {
    OutsideSqlAnswer answer;
    answer.error = std::move(why);
    return answer;
  }
  static OutsideSqlAnswer refusedBecause(std::string why) {
    OutsideSqlAnswer answer = failed(std::move(why));
    answer.refused = true;
    return answer;
  }
};

// The biggest frames either side accepts: a call's text (1 MiB) with its arguments (8 MiB
// each, bounded by the calls the client makes), and an answer's 16 MiB of values with what
// each value costs to frame.
inline constexpr size_t kMaxOutsideSqlCallBytes = 64u * 1024 * 1024;
inline constexpr size_t kMaxOutsideSqlAnswerBytes = 24u * 1024 * 1024;
inline constexpr size_t kOutsideSqlFrameHeader = 4;

// The most cells an answer may hold: 50 000 rows of 20 columns, or 20 000 of 50. Each costs the
// client its cell and then its caller's value (kOutsideSqlCellCost) however little it takes on
// the wire (a null is one byte), so the count is capped, not the frame alone. The helper cuts an
// answer past it (`tooLarge`); the client ends a helper that sends one.
inline constexpr size_t kMaxOutsideSqlAnswerCells = 1u << 20;
inline constexpr size_t kOutsideSqlCellCost = sizeof(OutsideSqlCell) + sizeof(Value);
// The cells decoded in one turn of the client's loop, and what a caller converting an answer's
// cells a slice a turn should take in one (a cell is made of as little as a byte).
inline constexpr size_t kOutsideSqlCellsPerTurn = 64 * 1024;

// The bytes a call's frame takes, header included, counted without framing it.
uint64_t outsideSqlCallBytes(const OutsideSqlCall& call);
// The frame, its length in front.
std::string encodeOutsideSqlCall(const OutsideSqlCall& call);

// A call's frame written a piece at a time straight from the values the call holds (an
// argument's text is sent from the caller's own string, never copied into a frame). The call
// must stay where it is, unchanged, while its writer lives.
class OutsideSqlCallWriter {
 public:
  struct Piece {
    const char* data;
    size_t size;
  };
  explicit OutsideSqlCallWriter(const OutsideSqlCall& call);
  uint64_t size() const { return size_; }
  uint64_t written() const { return written_; }
  bool done() const { return written_ == size_; }
  // Up to `most` pieces of what is left, `bytes` at most in all; how many were filled.
  size_t next(Piece* into, size_t most, size_t bytes) const;
  // `bytes` of what next() gave were written.
  void advance(size_t bytes);

 private:
  std::string fixed_;  // the lengths, numbers and kinds, in order
  std::vector<Piece> pieces_;
  size_t piece_ = 0;   // the first piece not wholly written
  size_t offset_ = 0;  // of it, the bytes written
  uint64_t size_ = 0;
  uint64_t written_ = 0;
};

// The cells an answer's head announces, read from the start of its payload as it comes in;
// absent until the head is whole. Lets a reader refuse an answer of too many before the rest.
std::optional<uint32_t> outsideSqlAnswerCells(std::string_view payloadSoFar);

// An answer's frame decoded a slice at a time: its head first (whose cell count the caller
// may refuse, or reserve for, before a cell is made), then its cells. The payload must outlive
// the decoder, unchanged.
class OutsideSqlAnswerDecoder {
 public:
  // Reads the head; false when it is malformed or announces more than kMaxOutsideSqlAnswerCells.
  bool begin(std::string_view payload);
  // The cells the head announces.
  uint32_t cells() const { return cells_; }
  // Decodes at most `most` more cells, stopping once about `bytes` of the payload are read;
  // false when malformed.
  bool decode(size_t bytes, size_t most = SIZE_MAX);
  bool finished() const { return ok_ && answer_.cells.size() == cells_ && rest_.empty(); }
  OutsideSqlAnswer take() && { return std::move(answer_); }

 private:
  std::string_view rest_;
  OutsideSqlAnswer answer_;
  uint32_t cells_ = 0;
  bool ok_ = false;
};
std::string encodeOutsideSqlAnswer(const OutsideSqlAnswer& answer);
// The length a frame's header gives (the bytes after the header).
uint32_t outsideSqlFrameLength(const char* header);
// A frame's bytes after its header; absent when they are not a well-formed message.
std::optional<OutsideSqlCall> decodeOutsideSqlCall(std::string_view payload);
std::optional<OutsideSqlAnswer> decodeOutsideSqlAnswer(std::string_view payload);

}  // namespace platform::sql
