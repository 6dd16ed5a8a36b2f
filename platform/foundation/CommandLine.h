#pragma once
// What every program of the tree does with its command line as a Linux program should:
// `--help` prints the usage on standard output and exits 0, `--version` prints the name and
// the client's version and exits 0, and a bad argument is named in one line on standard error
// with exit status 2. Numbers and HOST:PORT values are read whole, with their range checked.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::commandline {

// The client's version (Info.plist's CFBundleShortVersionString).
inline constexpr const char* kVersion = "2.1";

// The exit status of a command line that is refused.
inline constexpr int kUsageError = 2;

// A decimal integer, written whole (an optional "-", digits, nothing else), from min to max.
inline std::optional<long long> parseInteger(std::string_view text, long long min, long long max) {
  long long value = 0;
  const char* end = text.data() + text.size();
  if (text.empty()) return std::nullopt;
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || value < min || value > max) return std::nullopt;
  return value;
}

// "HOST:PORT" with a host that is not empty and a port of 1 to 65535 (0 too when asked for:
// a port the system chooses). An IPv6 address is written in brackets, as in an address
// ("[::1]:1237"), and given back without them; one without brackets is refused, since its
// last colon could as well be the address's own.
inline std::optional<std::pair<std::string, uint16_t>> parseHostPort(std::string_view text,
                                                                     bool zeroPort = false) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view port = text.substr(colon + 1);
  if (!port.empty() && port[0] == '-') return std::nullopt;
  const std::optional<long long> number = parseInteger(port, zeroPort ? 0 : 1, 65535);
  if (!number) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
    if (host.find(':') == std::string_view::npos) return std::nullopt;
  } else if (host.find_first_of(":[]") != std::string_view::npos) {
    return std::nullopt;
  }
  if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(host), static_cast<uint16_t>(*number));
}

// A host as it goes into an address's authority: an IPv6 address in brackets.
inline std::string authorityHost(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

// Answers `--help` (the usage on standard output) and `--version` when either is among the
// arguments: the exit status, or nothing when the program goes on.
inline std::optional<int> answerHelpOrVersion(const std::vector<std::string>& args,
                                              const char* program, const char* usage) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", program, kVersion);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  return std::nullopt;
}

// "PROGRAM: WHAT (--help shows the usage)" on standard error; the exit status for it.
inline int refuse(const char* program, const std::string& what) {
  std::fprintf(stderr, "%s: %s (--help shows the usage)\n", program, what.c_str());
  return kUsageError;
}

// How every program's main() starts: its arguments after its name, with `--help` and
// `--version` answered. `exitStatus` is set when the program is to end at once with it.
struct ProgramStart {
  std::vector<std::string> args;
  std::optional<int> exitStatus;
};
inline ProgramStart startProgram(int argc, char** argv, const char* program, const char* usage) {
  ProgramStart start{std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), {}};
  start.exitStatus = answerHelpOrVersion(start.args, program, usage);
  return start;
}

// The same for a program that takes `count` operands and no options: an argument that starts
// with "-" is refused as unknown, then a line of another length with `needs`.
inline ProgramStart startProgramWithOperands(int argc, char** argv, const char* program,
                                             const char* usage, size_t count, const char* needs) {
  ProgramStart start = startProgram(argc, argv, program, usage);
  if (start.exitStatus) return start;
  for (const std::string& arg : start.args)
    if (arg.rfind('-', 0) == 0) {
      start.exitStatus = refuse(program, "unknown argument " + arg);
      return start;
    }
  if (start.args.size() != count) start.exitStatus = refuse(program, needs);
  return start;
}

}  // namespace platform::commandline
