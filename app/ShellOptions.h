#pragma once
// The command line of the ombrix executable, read into one value before anything starts. Its
// options are the table of ShellOptionList.h, which the usage (`ombrix --help`) lists.
//
// A value that is missing or malformed refuses the whole line (parseShellOptions answers
// nothing with the reason, and the executable names it and exits 2). The password comes from
// the environment (OMBRIX_PASSWORD), not the line, which every user of the machine can read;
// --password is still taken, for tests on a machine of their own.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/String.h"

namespace ombrixapp {

struct Credentials {
  platform::String phone;
  platform::String password;
  bool given() const { return !phone.empty() && !password.empty(); }
  bool operator==(const Credentials&) const = default;
};

struct ShellOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 1237;
  std::optional<std::string> webHost;  // "host:port" of the web server; the client's own else
  std::optional<std::pair<std::string, uint16_t>> sdkServer;
  // Orbis's API and web host (its dialogs' pages); --sdk-server's when not given.
  std::optional<std::string> orbisHost;
  std::optional<std::string> home;
  std::optional<std::string> screens;
  std::string webEngine = "auto";  // "auto": the real engine when a display is there
  std::string audioIn, audioOut;
  bool headless = false;
  float scale = 1;
  std::optional<std::string> pictures;
  // The run ends by itself, as on SIGTERM: after this many seconds, and (quitWhenHome) once
  // the home page is shown. With both, the time running out first is a failure (exit 1).
  std::optional<int32_t> quitAfterSeconds;
  bool quitWhenHome = false;
  // URLs that leave the client are written here, one a line, instead of being opened.
  std::optional<std::string> openedUrls;
  Credentials credentials;

  bool operator==(const ShellOptions&) const = default;
};

// The arguments after the program's name; when refused, `error` (if given) names the argument
// and what is wrong with it.
std::optional<ShellOptions> parseShellOptions(const std::vector<std::string>& args,
                                              std::string* error = nullptr);
// The --help text: the table's options, one a line with its value's placeholder, each with its
// help wrapped below it.
const char* shellUsage();

// "HOST:PORT" with a port of 1 to 65535.
std::optional<std::pair<std::string, uint16_t>> parseHostPort(const std::string& value);

}  // namespace ombrixapp
