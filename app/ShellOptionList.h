#pragma once
// ombrix's options, one row each: its name, the value it takes, how the usage names that value,
// what a value past its limits is told (with the limits of a number), the field it sets and its
// help. parseShellOptions reads this table, shellUsage prints it, and so does ./run's check of
// ombrix's arguments before it builds anything: scripts/client-args.sh reads this file as text,
// each row starting `{"--name", OptionValue::kKind, "placeholder", {["refusal"[, min, max]]},`,
// its strings without quotes or backslashes inside.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/ShellOptions.h"
#include "platform/foundation/String.h"

namespace ombrixapp {

enum class OptionValue : uint8_t {
  kNone,      // a switch
  kHostPort,  // HOST:PORT, port 1 to 65535 (an IPv6 host in brackets)
  kNumber,    // a whole number from min to max
  kWord,      // one of the words of the placeholder, separated by '|'
  kPath,      // any text but an empty one
  kText,      // any text
  kSecret,    // any text, left out of the usage: a command line is seen by every user
};

// What a value that is not so is told (kNumber, kWord), and a number's limits.
struct OptionLimits {
  const char* refusal = "";
  int32_t min = 0, max = 0;
};

// Sets the option's field from its value, already checked: `text` as given (empty for a
// switch), `number` the value of a kNumber.
using OptionSetter = void (*)(ShellOptions& options, const std::string& text, long long number);

// The setter a row names: null does not convert, so a row without one does not compile. (Its
// address is not compared with null while compiling: GCC's sanitizers keep such comparisons for
// run time, so they are not constant expressions there.)
struct NamedSetter {
  constexpr NamedSetter(OptionSetter function) : function(function) {}
  NamedSetter(std::nullptr_t) = delete;
  void operator()(ShellOptions& options, const std::string& text, long long number) const {
    function(options, text, number);
  }
  OptionSetter function;
};

struct ShellOption {
  const char* name;
  OptionValue value;
  const char* placeholder;  // the value as the usage names it; kWord: the words it may be
  OptionLimits limits;
  NamedSetter set;
  const char* help;  // what the option does, for --help (wrapped there)
};

namespace setter {
template <auto Field>
void text(ShellOptions& options, const std::string& text, long long /*number*/) {
  options.*Field = text;
}
template <auto Field>
void on(ShellOptions& options, const std::string& /*text*/, long long /*number*/) {
  options.*Field = true;
}
void server(ShellOptions& options, const std::string& text, long long number);
void sdkServer(ShellOptions& options, const std::string& text, long long number);
void phone(ShellOptions& options, const std::string& text, long long number);
void password(ShellOptions& options, const std::string& text, long long number);
void scale(ShellOptions& options, const std::string& text, long long number);
void quitAfter(ShellOptions& options, const std::string& text, long long number);
}  // namespace setter

// A row to a line or two, as a table reads (the formatter would give each field a line).
// clang-format off
inline constexpr ShellOption kShellOptions[] = {
    {"--server", OptionValue::kHostPort, "HOST:PORT", {}, setter::server,
     "the game server (default 127.0.0.1:1237)"},
    {"--web-host", OptionValue::kHostPort, "HOST:PORT", {}, setter::text<&ShellOptions::webHost>,
     "the web server; the page prefix \"http://HOST:PORT/\" moves with it, as a server redirect "
     "moves both (default game.ombrix.net:80)"},
    {"--sdk-server", OptionValue::kHostPort, "HOST:PORT", {}, setter::sdkServer,
     "one plain-HTTP server for every SDK inside the client (analytics, ads), each keeping its "
     "own paths; without it the SDKs' hosts are names under \".invalid\""},
    {"--orbis-host", OptionValue::kHostPort, "HOST:PORT", {},
     setter::text<&ShellOptions::orbisHost>,
     "Orbis's API host and the web host of its dialogs' pages (plain HTTP), when another than "
     "--sdk-server's"},
    {"--home", OptionValue::kPath, "DIR", {}, setter::text<&ShellOptions::home>,
     "the folder that stands for the application's home (its Documents/ holds the storage); "
     "default $OMBRIX_HOME, else $XDG_DATA_HOME/ombrix or ~/.local/share/ombrix. Made when "
     "missing; one client at a time uses it; refused when another user holds it or could point "
     "its path elsewhere. Everything the run stores goes there, the web engine's data too"},
    {"--phone", OptionValue::kText, "NUMBER", {}, setter::phone,
     "signed in with from the welcome screen when no account is stored, with the password the "
     "environment variable OMBRIX_PASSWORD holds"},
    {"--password", OptionValue::kSecret, "TEXT", {}, setter::password,
     "the password for --phone (seen by every user of the machine: for tests)"},
    {"--screens", OptionValue::kPath, "DIR", {}, setter::text<&ShellOptions::screens>,
     "a folder where the window's picture (window.png) is written again after each change the "
     "shell logs: the splash, an alert, the screens it presents or takes away"},
    {"--web-engine", OptionValue::kWord, "auto|on|off", {"not auto, on or off"},
     setter::text<&ShellOptions::webEngine>,
     "pages on the real web engine: auto (default) when $DISPLAY is set, on always (fails "
     "without a display), off never (the headless host)"},
    {"--audio-in", OptionValue::kPath, "FILE", {}, setter::text<&ShellOptions::audioIn>,
     "raw sound the microphone of voice calls reads (s16le, 8000 Hz, mono, paced at 128 ms a "
     "buffer); silence after it, and without it"},
    {"--audio-out", OptionValue::kPath, "FILE", {}, setter::text<&ShellOptions::audioOut>,
     "where the speaker of voice calls writes its raw sound (s16le, 8000 Hz, mono); without "
     "it the sound is dropped"},
    {"--headless", OptionValue::kNone, "", {}, setter::on<&ShellOptions::headless>,
     "no window even when a display is there (the screens are then seen through --screens and "
     "the log alone)"},
    {"--scale", OptionValue::kNumber, "N", {"not 1, 2, 3 or 4", 1, 4}, setter::scale,
     "pixels per point of the window, 1 to 4 (default 1), for screens of high density"},
    {"--pictures", OptionValue::kPath, "DIR", {}, setter::text<&ShellOptions::pictures>,
     "a folder whose pictures the image picker's photo library offers after the saved-photos "
     "album's (files that are no pictures are left out with a log line)"},
    {"--quit-after", OptionValue::kNumber, "SECONDS",
     {"not a whole number of seconds from 1 to 86400", 1, 86400}, setter::quitAfter,
     "ends the run after that many seconds, as SIGTERM does"},
    {"--quit-when-home", OptionValue::kNone, "", {}, setter::on<&ShellOptions::quitWhenHome>,
     "ends the run as SIGTERM does once the home page is shown; with --quit-after, the time "
     "running out first ends it with exit status 1"},
    {"--opened-urls", OptionValue::kPath, "FILE", {}, setter::text<&ShellOptions::openedUrls>,
     "URLs that leave the client (the desktop's handler opens them when there is a window; "
     "headless they are only logged) are written to this file, one a line, and nothing is "
     "opened"},
};
// clang-format on

// An option that takes a value names it for the usage and a switch names none; every row sets
// something and says what.
constexpr bool everyRowComplete() {
  for (const ShellOption& option : kShellOptions) {
    if ((option.value == OptionValue::kNone) != (option.placeholder[0] == '\0')) return false;
    if (option.help[0] == '\0') return false;
  }
  return true;
}
static_assert(everyRowComplete(), "an option's placeholder, setter or help is missing");

}  // namespace ombrixapp
