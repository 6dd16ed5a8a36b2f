#include "platform/sql/OutsideSqlHelper.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/foundation/CommandLine.h"
#include "platform/sql/AllocationMeter.h"
#include "platform/sql/OutsideSqlService.h"
#include "platform/sql/OutsideSqlWire.h"

namespace platform::sql {

namespace {

namespace commandline = platform::commandline;

constexpr const char* kProgram = "ombrix-sql";
constexpr const char* kUsage =
    "usage: ombrix-sql [--folder DIR]... [--file FILE]... [--heap BYTES] [--seconds S]\n"
    "                  [--max-length BYTES] [--no-landlock] [--help] [--version]\n"
    "Answers the SQL calls of the client that started it, on its descriptor 3, shut in to\n"
    "its folders and files.\n";

struct HelperOptions {
  OutsideSqlSandbox sandbox;
  OutsideSqlLimits limits;
};

// One flag: its name, what its value must be (none: a switch) and how it is read into the
// options (false: not such a value).
struct HelperFlag {
  const char* name;
  const char* value;
  bool (*read)(HelperOptions& options, const std::string& value);
};

std::optional<double> parseSeconds(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end || !(value > 0 && value <= 86400))
    return std::nullopt;
  return value;
}

constexpr HelperFlag kFlags[] = {
    {"--folder", "a path",
     [](HelperOptions& o, const std::string& v) {
       o.sandbox.folders.push_back(v);
       return !v.empty();
     }},
    {"--file", "a path",
     [](HelperOptions& o, const std::string& v) {
       o.sandbox.files.push_back(v);
       return !v.empty();
     }},
    {"--heap", "a number of bytes",
     [](HelperOptions& o, const std::string& v) {
       const std::optional<long long> bytes = commandline::parseInteger(v, 1, 1ll << 40);
       if (bytes) o.sandbox.heapBytes = static_cast<uint64_t>(*bytes);
       return bytes.has_value();
     }},
    {"--seconds", "a number of seconds up to a day",
     [](HelperOptions& o, const std::string& v) {
       const std::optional<double> seconds = parseSeconds(v);
       if (seconds) o.limits.seconds = *seconds;
       return seconds.has_value();
     }},
    {"--max-length", "a number of bytes",
     [](HelperOptions& o, const std::string& v) {
       const std::optional<long long> bytes = commandline::parseInteger(v, 1, INT32_MAX);
       if (bytes) o.limits.maxLength = static_cast<int>(*bytes);
       return bytes.has_value();
     }},
    {"--no-landlock", nullptr,
     [](HelperOptions& o, const std::string&) {
       o.sandbox.landlock = false;
       return true;
     }},
};

// The options, or the exit status of a command line refused.
std::optional<int> readHelperOptions(const std::vector<std::string>& args, HelperOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const HelperFlag* flag = nullptr;
    for (const HelperFlag& known : kFlags)
      if (arg == known.name) flag = &known;
    if (!flag) return commandline::refuse(kProgram, "unknown argument " + arg);
    if (!flag->value) {
      flag->read(options, {});
      continue;
    }
    if (i + 1 >= args.size()) return commandline::refuse(kProgram, arg + " needs a value");
    const std::string& value = args[++i];
    if (!flag->read(options, value))
      return commandline::refuse(kProgram, arg + " " + value + ": not " + flag->value);
  }
  return std::nullopt;
}

// Set by SIGXCPU: the helper has used the processor time of its life (OutsideSqlSandbox.h).
volatile sig_atomic_t pastItsTime = 0;

// Reads `bytes` whole; false at the socket's end. `waiting`: between two calls, where the
// helper ends once past its time.
bool helperReadAll(int fd, char* into, size_t bytes, bool waiting = false) {
  const size_t asked = bytes;
  while (bytes > 0) {
    const ssize_t n = ::read(fd, into, bytes);
    if (n < 0 && errno == EINTR && !(waiting && pastItsTime && bytes == asked)) continue;
    if (n <= 0) return false;
    into += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

bool helperWriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

int runOutsideSqlHelper(int argc, char** argv) {
  const auto [args, exitStatus] = commandline::startProgram(argc, argv, kProgram, kUsage);
  if (exitStatus) return *exitStatus;
  HelperOptions options;
  options.limits.seconds = 0.2;
  if (const std::optional<int> refused = readHelperOptions(args, options)) return *refused;
  const OutsideSqlSandbox& sandbox = options.sandbox;

  // Ends with the client, even in the middle of a statement.
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) return 0;
  ::signal(SIGPIPE, SIG_IGN);

  // A single file's log and shared memory are there before the sandbox, which lets no file be
  // made beside it.
  for (const std::string& file : sandbox.files)
    for (const char* kept : {"-wal", "-shm"}) {
      const int made = ::open((file + kept).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (made >= 0) ::close(made);
    }
  AllocationMeter::install();
  sqlite3_initialize();
  sqlite3_hard_heap_limit64(static_cast<sqlite3_int64>(sandbox.heapBytes));
  // The engine seeds its randomness from /dev/urandom at first use: before the sandbox, which
  // leaves that file out.
  unsigned char seed[8];
  sqlite3_randomness(sizeof seed, seed);
  const OutsideSqlConfinement confinement = confineOutsideSqlHelper(sandbox);
  if (!confinement.whole()) {
    std::fprintf(stderr, "%s: serves no statement: it has %s\n", kProgram,
                 confinement.missing().c_str());
    ::_exit(1);
  }

  // Past the processor time of its life it ends between two calls, not in one: the next call
  // starts another helper.
  struct sigaction pastTime {};
  pastTime.sa_handler = [](int) { pastItsTime = 1; };
  ::sigaction(SIGXCPU, &pastTime, nullptr);

  const OutsideSqlLimits& limits = options.limits;
  OutsideSqlService service(limits, {}, /*keepLogs=*/!sandbox.files.empty());
  const int fd = kOutsideSqlHelperDescriptor;
  // Ready: the client counts the first call's time from here, not from the program's start.
  if (!helperWriteAll(fd, std::string_view("R", 1))) ::_exit(0);
  std::string payload;
  while (!pastItsTime) {
    char header[kOutsideSqlFrameHeader];
    if (!helperReadAll(fd, header, sizeof header, /*waiting=*/true)) break;
    const uint32_t length = outsideSqlFrameLength(header);
    if (length > kMaxOutsideSqlCallBytes) break;
    payload.resize(length);
    if (!helperReadAll(fd, payload.data(), length)) break;
    const std::optional<OutsideSqlCall> call = decodeOutsideSqlCall(payload);
    if (!call) break;
    payload.clear();
    payload.shrink_to_fit();
    std::string frame = encodeOutsideSqlAnswer(service.run(*call));
    if (frame.size() > kOutsideSqlFrameHeader + kMaxOutsideSqlAnswerBytes)
      frame = encodeOutsideSqlAnswer(OutsideSqlAnswer::failed("the answer is too long"));
    if (!helperWriteAll(fd, frame)) break;
  }
  // Nothing of the process outlives it: its end skips the exit handlers (a leak check would
  // read files the sandbox keeps out).
  ::_exit(0);
}

}  // namespace platform::sql
