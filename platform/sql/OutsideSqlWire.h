#pragma once
// The messages between the client and a source's SQL helper (the `ombrix-sql` program,
// OutsideSqlProcess.h): one call, then its answer, each a frame of its length (4 bytes,
// little-endian) and that many bytes. Each side reads the other's frames as outside input:
// every length is checked against what is left of the frame and against its cap.
//
// Threads: any; plain functions.
#include <cstddef>
#include <cstdint>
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
// converts as the client would: an 8 MB argument is copied on the main thread, not converted there.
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

// The bytes a call's frame takes, header included, counted without framing it.
uint64_t outsideSqlCallBytes(const OutsideSqlCall& call);
// The frame, its length in front.
std::string encodeOutsideSqlCall(const OutsideSqlCall& call);
std::string encodeOutsideSqlAnswer(const OutsideSqlAnswer& answer);
// The length a frame's header gives (the bytes after the header).
uint32_t outsideSqlFrameLength(const char* header);
// A frame's bytes after its header; absent when they are not a well-formed message.
std::optional<OutsideSqlCall> decodeOutsideSqlCall(std::string_view payload);
std::optional<OutsideSqlAnswer> decodeOutsideSqlAnswer(std::string_view payload);

}  // namespace platform::sql
