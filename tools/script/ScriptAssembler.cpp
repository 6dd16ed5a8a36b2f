/*
 * Translates script source text into a binary image and lists such an image as text again.
 * Assembly takes two passes: the first writes the export table straight into the image and
 * collects the code as statements with known lengths, then offsets are assigned, and the second
 * pass emits the bytes with labels resolved. The listing walks the image in the same layout, so
 * both directions rely on the shared opcode and native tables and must agree on operand sizes,
 * byte order and which operands are relative. Text operands in the listing are printed by the same
 * formatter that renders script values.
 */
#include "tools/script/ScriptAssembler.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <vector>

#include "game/script/Opcodes.h"
#include "game/script/ScriptNatives.h"

namespace ombrix {

namespace {

// One piece of code carried from the first pass to the second. The line is kept because operand
// errors surface only in the second pass.
struct Statement {
  int line = 0;
  enum Kind { kInstruction, kBytes } kind = kBytes;
  Op op{};
  std::vector<std::string> operands;
  std::vector<uint8_t> bytes;  // .byte, or the text of PUSH_DATA / SKIP_TEXT
  int32_t offset = 0;          // in the image
  // Must equal the number of bytes the second pass emits for this statement, opcode included;
  // otherwise the labels after it point to the wrong place.
  int32_t length = 0;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  // Dropping the carriage return lets sources with CRLF line ends assemble like the others.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Reads decimal or 0x hexadecimal with an optional sign, so "-0x10" gives -16. The whole string
// has to be a number: "12ab" and an empty string give nullopt, which lets callers try the operand
// as a name instead.
std::optional<int64_t> parseNumber(std::string_view s) {
  int base = 10;
  bool negative = false;
  // The sign and the 0x prefix are taken off by hand because from_chars accepts neither a plus
  // sign nor a prefix.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return negative ? -value : value;
}

// Splits operands at spaces and commas, keeping quoted text (with its escapes) whole.
std::vector<std::string> splitOperands(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t' || s[i] == ',') {
      ++i;
      continue;
    }
    size_t j = i;
    if (s[i] == '"') {
      for (++j; j < s.size() && s[j] != '"'; ++j)
        if (s[j] == '\\') ++j;
      ++j;
    } else {
      while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != ',') ++j;
    }
    // With an unclosed quote j ends past the string, so it is clamped: for "ab without its closing
    // quote j reaches 4 and the size is 3. The piece is kept, and parseText turns it down later.
    out.emplace_back(s.substr(i, std::min(j, s.size()) - i));
    i = j;
  }
  return out;
}

// Turns a quoted operand into its bytes. It gives nullopt when either quote is missing or an
// escape is incomplete; an empty pair of quotes gives an empty vector.
std::optional<std::vector<uint8_t>> parseText(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
  s = s.substr(1, s.size() - 2);
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out.push_back(static_cast<uint8_t>(s[i]));
      continue;
    }
    // A backslash as the last character means that the closing quote was itself escaped.
    if (++i == s.size()) return std::nullopt;
    switch (s[i]) {
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'x': {
        // Both digits must be there: \x41 adds the single byte 0x41, and the step of 2 passes over
        // them.
        if (i + 2 >= s.size()) return std::nullopt;
        auto hex = parseNumber("0x" + std::string(s.substr(i + 1, 2)));
        if (!hex || *hex > 255) return std::nullopt;
        out.push_back(static_cast<uint8_t>(*hex));
        i += 2;
        break;
      }
      // Another escaped character stands for itself, which covers \" and \\. It also means that \0
      // gives the digit 0, so a zero byte is written \x00.
      default:
        out.push_back(static_cast<uint8_t>(s[i]));
    }
  }
  return out;
}

// Names are tried before numbers, and the lowest id wins if a name occurs twice. The number form
// reaches natives whose table name is empty, which the listing prints by id.
std::optional<int> nativeNamed(std::string_view name) {
  for (int id = 0; id < kNativeCount; ++id)
    if (!kNatives[id].name.empty() && kNatives[id].name == name) return id;
  if (auto n = parseNumber(name); n && *n >= 0 && *n < kNativeCount) return static_cast<int>(*n);
  return std::nullopt;
}

// Appends the low 16 bits, low byte first: 0x1234 becomes 34 12 and -1 becomes FF FF.
void put16(std::vector<uint8_t>& out, int64_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

// Returns the image, or nullopt at the first mistake with "line N: ..." in error. The caller may
// pass a null error to go without the message.
std::optional<platform::Data> assembleScript(std::string_view source, std::string* error) {
  auto fail = [error](int line, const std::string& what) -> std::optional<platform::Data> {
    if (error) *error = "line " + std::to_string(line) + ": " + what;
    return std::nullopt;
  };
  // Reserves the two bytes of the export count, which is known only after the first pass.
  std::vector<uint8_t> image(2, 0);
  int exports = 0;
  std::vector<Statement> statements;
  std::map<std::string, int32_t, std::less<>> labels;  // code-relative until placed
  std::vector<std::pair<std::string, int>> labelLines;

  int lineNumber = 0;
  size_t at = 0;
  // The bound is inclusive so that a last line without a newline is read too. The step past end
  // then stops the loop, and an empty source is simply one empty line.
  while (at <= source.size()) {
    size_t end = source.find('\n', at);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    // A ";" outside quotes starts a comment.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      // Skips the escaped character so that \" inside a text does not end the quoting and expose a
      // later semicolon.
      if (line[i] == '\\' && quoted) {
        ++i;
      } else if (line[i] == '"') {
        quoted = !quoted;
      } else if (line[i] == ';' && !quoted) {
        line = line.substr(0, i);
        break;
      }
    }
    line = trim(line);
    if (line.empty()) continue;
    while (true) {  // labels, possibly followed by a statement on the same line
      const size_t colon = line.find(':');
      const size_t space = line.find_first_of(" \t\"");
      // A colon marks a label only if no blank or quote comes before it, so the colon in an
      // operand such as "a:b" is left alone.
      if (colon == std::string_view::npos || (space != std::string_view::npos && space < colon))
        break;
      const std::string name(trim(line.substr(0, colon)));
      if (labels.count(name)) return fail(lineNumber, "label defined twice: " + name);
      // The index is that of the next statement to be added. A label at the very end gets an index
      // one past the last statement.
      labels[name] = static_cast<int32_t>(statements.size());  // statement index for now
      line = trim(line.substr(colon + 1));
    }
    if (line.empty()) continue;
    const size_t space = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, space);
    const std::vector<std::string> operands =
        splitOperands(space == std::string_view::npos ? std::string_view() : line.substr(space));
    if (word == ".export") {
      if (operands.size() != 2) return fail(lineNumber, ".export NAME GLOBAL");
      // Entries go directly into the image while code waits in statements, so the table has to be
      // complete before code starts. A label may still precede an export, since it adds no
      // statement.
      if (!statements.empty()) return fail(lineNumber, "exports come before the code");
      auto global = parseNumber(operands[1]);
      if (!global) return fail(lineNumber, "bad global index");
      std::vector<uint8_t> name(operands[0].begin(), operands[0].end());
      if (operands[0].starts_with('"')) {
        auto text = parseText(operands[0]);
        if (!text) return fail(lineNumber, "bad name " + operands[0]);
        name = *text;
      }
      // An entry is the name length, the name without terminator, and the global index. For
      // ".export main 3" that is 04 00, four letters, 03 00; with the count in front, code after
      // this single export starts at offset 10.
      put16(image, static_cast<int64_t>(name.size()));
      image.insert(image.end(), name.begin(), name.end());
      put16(image, *global);
      ++exports;
      continue;
    }
    Statement st;
    st.line = lineNumber;
    st.kind = Statement::kBytes;
    if (word == ".byte") {
      for (const std::string& b : operands) {
        auto v = parseNumber(b);
        if (!v) return fail(lineNumber, "bad byte " + b);
        // Keeps the low 8 bits, so -1 and 255 store the same byte.
        st.bytes.push_back(static_cast<uint8_t>(*v));
      }
      st.length = static_cast<int32_t>(st.bytes.size());
      statements.push_back(std::move(st));
      continue;
    }
    const std::optional<Op> op = opcodeNamed(word);
    if (!op) return fail(lineNumber, "unknown opcode " + std::string(word));
    st.kind = Statement::kInstruction;
    st.op = *op;
    st.operands = operands;
    const OperandKind kind = kOpcodes[static_cast<int>(*op)].operands;
    // A native call takes the native and its argument count; the other kinds with operands take
    // one.
    const size_t wanted = kind == OperandKind::kNone ? 0 : kind == OperandKind::kNative ? 2 : 1;
    if (operands.size() != wanted)
      return fail(lineNumber,
                  std::string(word) + " takes " + std::to_string(wanted) + " operand(s)");
    // One byte for the opcode plus the fixed operand part. Text bytes are added below, with one
    // more for the zero that ends kText.
    st.length = 1 + operandLength(kind);
    if (kind == OperandKind::kData16 || kind == OperandKind::kText) {
      auto text = parseText(operands[0]);
      if (!text) return fail(lineNumber, "bad text " + operands[0]);
      st.bytes = *text;
      st.length += static_cast<int32_t>(st.bytes.size()) + (kind == OperandKind::kText ? 1 : 0);
    }
    statements.push_back(std::move(st));
  }

  image[0] = static_cast<uint8_t>(exports & 0xFF);
  image[1] = static_cast<uint8_t>((exports >> 8) & 0xFF);
  // Offsets count from the start of the image, export table included, so code begins right after
  // the table.
  int32_t offset = static_cast<int32_t>(image.size());
  std::vector<int32_t> offsets;
  for (Statement& st : statements) {
    st.offset = offset;
    offsets.push_back(offset);
    offset += st.length;
  }
  // The extra entry is the end of the code, needed by labels that follow the last statement.
  offsets.push_back(offset);
  // Swaps statement indexes for image offsets before anything is emitted, so forward and backward
  // references resolve alike.
  for (auto& [name, index] : labels) index = offsets[index];

  for (const Statement& st : statements) {
    if (st.kind == Statement::kBytes) {
      image.insert(image.end(), st.bytes.begin(), st.bytes.end());
      continue;
    }
    const OperandKind kind = kOpcodes[static_cast<int>(st.op)].operands;
    const int32_t next = st.offset + st.length;  // jumps count from the end of the instruction
    // A number is used as written, even for a relative operand; only labels are converted. For an
    // instruction at 10 with length 3, a label at 20 becomes 20 - 13 = 7. Since numbers are tried
    // first, a label spelled like a number is not found here.
    auto value = [&](const std::string& operand, bool relative) -> std::optional<int64_t> {
      if (auto n = parseNumber(operand)) return n;
      auto label = labels.find(operand);
      if (label == labels.end()) return std::nullopt;
      return relative ? label->second - next : label->second;
    };
    image.push_back(static_cast<uint8_t>(st.op));
    const std::string name(kOpcodes[static_cast<int>(st.op)].name);
    // The name prefix alone decides this, so naming an opcode with JMP or PUSH_ADDR changes how
    // its label operands are encoded. The listing applies the same test and has to stay in step.
    const bool relative = name.rfind("JMP", 0) == 0 || name.rfind("PUSH_ADDR", 0) == 0;
    switch (kind) {
      case OperandKind::kNone:
        break;
      case OperandKind::kI8:
      case OperandKind::kI16:
      case OperandKind::kI32: {
        auto v = value(st.operands[0], relative);
        if (!v) return fail(st.line, "bad operand " + st.operands[0]);
        const int bytes = operandLength(kind);
        // Accepts the signed and the unsigned range of the width, so one byte takes -128 to 255.
        // Both 200 and -56 are stored as C8, and the listing shows the signed reading.
        const int64_t low = bytes == 4 ? INT32_MIN : -(int64_t{1} << (8 * bytes - 1));
        const int64_t high = bytes == 4 ? UINT32_MAX : (int64_t{1} << (8 * bytes)) - 1;
        if (*v < low || *v > high) return fail(st.line, "operand out of range " + st.operands[0]);
        for (int i = 0; i < bytes; ++i)
          image.push_back(static_cast<uint8_t>((*v >> (8 * i)) & 0xFF));
        break;
      }
      case OperandKind::kNative: {
        auto id = nativeNamed(st.operands[0]);
        auto count = parseNumber(st.operands[1]);
        if (!id) return fail(st.line, "unknown native " + st.operands[0]);
        // The count is stored in one signed byte and read back as such.
        if (!count || *count < -128 || *count > 127) return fail(st.line, "bad argument count");
        image.push_back(static_cast<uint8_t>(*id));
        image.push_back(static_cast<uint8_t>(*count & 0xFF));
        break;
      }
      case OperandKind::kData16:
        // The length field is read back as a signed 16-bit number, where anything larger would
        // turn negative.
        if (st.bytes.size() > 32767) return fail(st.line, "data too long");
        put16(image, static_cast<int64_t>(st.bytes.size()));
        image.insert(image.end(), st.bytes.begin(), st.bytes.end());
        break;
      case OperandKind::kText:
        image.insert(image.end(), st.bytes.begin(), st.bytes.end());
        image.push_back(0);
        break;
    }
  }
  return platform::Data(image.begin(), image.end());
}

// Lists an image without failing: where the data runs out, it returns the lines so far with a
// truncation note. Code lines begin with their offset in the image.
std::string disassembleScript(const platform::Data& image) {
  std::string out;
  char buffer[96];
  const size_t n = image.size();
  size_t pc = 0;
  auto u8 = [&](size_t at) { return image[at]; };
  // Reads low byte first with sign. It checks no bounds, so callers first make sure that both
  // bytes exist.
  auto i16 = [&](size_t at) { return static_cast<int16_t>(image[at] | (image[at + 1] << 8)); };
  if (n < 2) return "; truncated export table\n";
  const int16_t exports = i16(0);
  pc = 2;
  for (int i = 0; i < exports; ++i) {
    if (pc + 2 > n) return out + "; truncated export table\n";
    const int16_t length = i16(pc);
    pc += 2;
    // The extra 2 covers the global index that follows the name, so one check is enough for both
    // reads.
    if (length < 0 || pc + length + 2 > n) return out + "; truncated export table\n";
    const std::string name(reinterpret_cast<const char*>(image.data() + pc), length);
    pc += length;
    std::snprintf(buffer, sizeof buffer, ".export %s %d\n", name.c_str(), i16(pc));
    out += buffer;
    pc += 2;
  }
  while (pc < n) {
    const size_t start = pc;
    const uint8_t code = u8(pc++);
    // An unknown code takes up one byte, and decoding resumes at the next one.
    if (code >= kOpcodeCount) {
      std::snprintf(buffer, sizeof buffer, "%6zu .byte %u ; no opcode\n", start, code);
      out += buffer;
      continue;
    }
    const OpcodeInfo& info = kOpcodes[code];
    const OperandKind kind = info.operands;
    // Checks the fixed operand part once, so the reads in the switch below stay inside the image.
    if (pc + operandLength(kind) > n) {
      std::snprintf(buffer, sizeof buffer, "%6zu %s ; truncated\n", start,
                    std::string(info.name).c_str());
      return out + buffer;
    }
    std::string operands;
    const bool relative = info.name.rfind("JMP", 0) == 0 || info.name.rfind("PUSH_ADDR", 0) == 0;
    int64_t v = 0;
    switch (kind) {
      case OperandKind::kNone:
        break;
      case OperandKind::kI8:
        v = static_cast<int8_t>(u8(pc));
        break;
      case OperandKind::kI16:
        v = i16(pc);
        break;
      case OperandKind::kI32:
        // The top byte is shifted as unsigned because shifting it as int could reach the sign bit.
        v = static_cast<int32_t>(image[pc] | (image[pc + 1] << 8) | (image[pc + 2] << 16) |
                                 (static_cast<uint32_t>(image[pc + 3]) << 24));
        break;
      case OperandKind::kNative: {
        const uint8_t id = u8(pc);
        const std::string name =
            kNatives[id].name.empty() ? std::to_string(id) : std::string(kNatives[id].name);
        operands = " " + name + " " + std::to_string(static_cast<int8_t>(u8(pc + 1)));
        break;
      }
      case OperandKind::kData16:
      case OperandKind::kText:
        break;
    }
    // For numeric operands pc is now the end of the instruction, the base for relative targets:
    // with pc at 13, a value of 7 is shown as leading to 20.
    pc += operandLength(kind);
    if (kind == OperandKind::kI8 || kind == OperandKind::kI16 || kind == OperandKind::kI32) {
      operands = " " + std::to_string(v);
      if (relative) operands += " ; -> " + std::to_string(static_cast<int64_t>(pc) + v);
    } else if (kind == OperandKind::kData16) {
      // The length field is the two bytes just passed.
      const int16_t length = i16(pc - 2);
      if (length < 0 || pc + length > n) {
        std::snprintf(buffer, sizeof buffer, "%6zu PUSH_DATA ; truncated\n", start);
        return out + buffer;
      }
      platform::Data bytes(image.begin() + pc, image.begin() + pc + length);
      operands = " " + formatScriptResult(platform::Value(std::move(bytes)));
      pc += length;
    } else if (kind == OperandKind::kText) {
      size_t end = pc;
      while (end < n && image[end] != 0) ++end;
      operands = " " + formatScriptResult(platform::Value(
                           platform::Data(image.begin() + pc, image.begin() + end)));
      // Steps over the closing zero. When it is missing, end equals n and the minimum keeps pc at
      // the end of the image.
      pc = std::min(end + 1, n);
    }
    std::snprintf(buffer, sizeof buffer, "%6zu ", start);
    out += buffer;
    out += info.name;
    out += operands;
    out += '\n';
  }
  return out;
}

// Renders a value as one line of text, for results and for the text operands of the listing.
std::string formatScriptResult(const platform::Value& value) {
  using Type = platform::Value::Type;
  switch (value.type()) {
    case Type::Absent:
      return "nil";
    case Type::Null:
      return "null";
    case Type::Bool:
    case Type::Integer:
    case Type::Double:
    case Type::Decimal:
      // These types all go through intValue, so they are printed as whole numbers.
      return std::to_string(value.intValue());
    case Type::Data: {
      std::string out = "\"";
      char hex[8];
      for (uint8_t b : value.data()) {
        // Printable ASCII is kept and the rest becomes two-digit escapes, including quote and
        // backslash, so parseText can read the result back. The bytes 41 22 0A give "A\x22\x0a".
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
          out.push_back(static_cast<char>(b));
        } else {
          std::snprintf(hex, sizeof hex, "\\x%02x", b);
          out += hex;
        }
      }
      return out + "\"";
    }
    case Type::Array: {
      std::string out = "[";
      bool first = true;
      for (const platform::Value& item : value.arrayValue()) {
        if (!first) out += ", ";
        first = false;
        // Elements are formatted recursively, so nested arrays keep their brackets; an empty array
        // gives [].
        out += formatScriptResult(item);
      }
      return out + "]";
    }
    // Both leave the switch and are printed through their description below.
    case Type::String:
    case Type::Dictionary:
      break;
  }
  return platform::toUtf8(value.description());
}

}  // namespace ombrix
