#pragma once
// ombrix's options: each one's name, the value it takes and, where the value is limited, its
// limits and what a value past them is told. parseShellOptions reads this table, and so does
// ./run's check of ombrix's arguments before it builds anything (scripts/client-args.sh reads
// this file as text: each entry `{"--name", OptionValue::kKind[, min, max][, "words"][,
// "refusal"]}`, its strings without quotes or backslashes inside).
#include <cstdint>

namespace ombrixapp {

enum class OptionValue : uint8_t {
  kNone,      // a switch
  kHostPort,  // HOST:PORT, port 1 to 65535 (an IPv6 host in brackets)
  kNumber,    // a whole number from min to max
  kWord,      // one of the words, separated by '|'
  kPath,      // any text but an empty one
  kText,      // any text
};

struct ShellOption {
  const char* name;
  OptionValue value;
  int32_t min = 0, max = 0;  // kNumber
  const char* words = "";    // kWord
  const char* refusal = "";  // kNumber, kWord: what a value that is not so is told
};

inline constexpr ShellOption kShellOptions[] = {
    {"--server", OptionValue::kHostPort},
    {"--web-host", OptionValue::kHostPort},
    {"--sdk-server", OptionValue::kHostPort},
    {"--orbis-host", OptionValue::kHostPort},
    {"--home", OptionValue::kPath},
    {"--phone", OptionValue::kText},
    {"--password", OptionValue::kText},
    {"--screens", OptionValue::kPath},
    {"--web-engine", OptionValue::kWord, 0, 0, "auto|on|off", "not auto, on or off"},
    {"--audio-in", OptionValue::kPath},
    {"--audio-out", OptionValue::kPath},
    {"--headless", OptionValue::kNone},
    {"--scale", OptionValue::kNumber, 1, 4, "", "not 1, 2, 3 or 4"},
    {"--pictures", OptionValue::kPath},
    {"--quit-after", OptionValue::kNumber, 1, 86400, "",
     "not a whole number of seconds from 1 to 86400"},
    {"--quit-when-home", OptionValue::kNone},
    {"--opened-urls", OptionValue::kPath},
};

}  // namespace ombrixapp
