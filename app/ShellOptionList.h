#pragma once
// ombrix's options: each one's name, the value it takes, how the usage names that value and,
// where the value is limited, what a value past the limits is told and the limits.
// parseShellOptions reads this table, shellUsage lists it, and so does ./run's check of ombrix's
// arguments before it builds anything (scripts/client-args.sh reads this file as text: each
// entry `{"--name", OptionValue::kKind[, "placeholder"[, "refusal"[, min, max]]]}`, its strings
// without quotes or backslashes inside).
#include <cstdint>

namespace ombrixapp {

enum class OptionValue : uint8_t {
  kNone,      // a switch
  kHostPort,  // HOST:PORT, port 1 to 65535 (an IPv6 host in brackets)
  kNumber,    // a whole number from min to max
  kWord,      // one of the words of the placeholder, separated by '|'
  kPath,      // any text but an empty one
  kText,      // any text
  kSecret,    // any text, left out of the usage line: a command line is seen by every user
};

struct ShellOption {
  const char* name;
  OptionValue value;
  const char* placeholder = "";  // the value as the usage names it; kWord: the words it may be
  const char* refusal = "";      // kNumber, kWord: what a value that is not so is told
  int32_t min = 0, max = 0;      // kNumber
};

inline constexpr ShellOption kShellOptions[] = {
    {"--server", OptionValue::kHostPort, "HOST:PORT"},
    {"--web-host", OptionValue::kHostPort, "HOST:PORT"},
    {"--sdk-server", OptionValue::kHostPort, "HOST:PORT"},
    {"--orbis-host", OptionValue::kHostPort, "HOST:PORT"},
    {"--home", OptionValue::kPath, "DIR"},
    {"--phone", OptionValue::kText, "NUMBER"},
    {"--password", OptionValue::kSecret, "TEXT"},
    {"--screens", OptionValue::kPath, "DIR"},
    {"--web-engine", OptionValue::kWord, "auto|on|off", "not auto, on or off"},
    {"--audio-in", OptionValue::kPath, "FILE"},
    {"--audio-out", OptionValue::kPath, "FILE"},
    {"--headless", OptionValue::kNone},
    {"--scale", OptionValue::kNumber, "N", "not 1, 2, 3 or 4", 1, 4},
    {"--pictures", OptionValue::kPath, "DIR"},
    {"--quit-after", OptionValue::kNumber, "SECONDS",
     "not a whole number of seconds from 1 to 86400", 1, 86400},
    {"--quit-when-home", OptionValue::kNone},
    {"--opened-urls", OptionValue::kPath, "FILE"},
};

// An option that takes a value names it for the usage; a switch names none.
constexpr bool everyValueNamed() {
  for (const ShellOption& option : kShellOptions)
    if ((option.value == OptionValue::kNone) != (option.placeholder[0] == '\0')) return false;
  return true;
}
static_assert(everyValueNamed(), "an option's placeholder is missing, or a switch has one");

}  // namespace ombrixapp
