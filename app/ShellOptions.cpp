#include "app/ShellOptions.h"

#include <cstdlib>

namespace ombrixapp {

namespace {

bool parsePort(const std::string& text, uint16_t& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// A whole number of seconds, 1 to one day.
std::optional<int32_t> parseSeconds(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 1 || value > 86400) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

const char* shellUsage() {
  return "usage: ombrix [--server HOST:PORT] [--web-host HOST:PORT] [--sdk-server HOST:PORT] "
         "[--home DIR] [--phone NUMBER --password TEXT] [--screens DIR] "
         "[--web-engine auto|on|off] [--audio-in FILE] [--audio-out FILE] [--headless] "
         "[--scale N] [--pictures DIR] [--quit-after SECONDS] [--quit-when-home] "
         "[--opened-urls FILE] [--orbis-host HOST:PORT]\n";
}

std::optional<std::pair<std::string, uint16_t>> parseHostPort(const std::string& value) {
  const size_t colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  uint16_t port = 0;
  if (!parsePort(value.substr(colon + 1), port)) return std::nullopt;
  return std::make_pair(value.substr(0, colon), port);
}

std::optional<ShellOptions> parseShellOptions(const std::vector<std::string>& args) {
  ShellOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--headless") {
      options.headless = true;
      continue;
    }
    if (arg == "--quit-when-home") {
      options.quitWhenHome = true;
      continue;
    }
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string& value = args[++i];
    if (arg == "--server") {
      const auto server = parseHostPort(value);
      if (!server) return std::nullopt;
      options.host = server->first;
      options.port = server->second;
    } else if (arg == "--web-host") {
      if (!parseHostPort(value)) return std::nullopt;
      options.webHost = value;
    } else if (arg == "--sdk-server") {
      options.sdkServer = parseHostPort(value);
      if (!options.sdkServer) return std::nullopt;
    } else if (arg == "--orbis-host") {
      if (!parseHostPort(value)) return std::nullopt;
      options.orbisHost = value;
    } else if (arg == "--home") {
      if (value.empty()) return std::nullopt;
      options.home = value;
    } else if (arg == "--screens") {
      if (value.empty()) return std::nullopt;
      options.screens = value;
    } else if (arg == "--web-engine") {
      if (value != "auto" && value != "on" && value != "off") return std::nullopt;
      options.webEngine = value;
    } else if (arg == "--audio-in" || arg == "--audio-out") {
      if (value.empty()) return std::nullopt;
      (arg == "--audio-in" ? options.audioIn : options.audioOut) = value;
    } else if (arg == "--scale") {
      if (value != "1" && value != "2" && value != "3" && value != "4") return std::nullopt;
      options.scale = static_cast<float>(value[0] - '0');
    } else if (arg == "--pictures") {
      if (value.empty()) return std::nullopt;
      options.pictures = value;
    } else if (arg == "--quit-after") {
      options.quitAfterSeconds = parseSeconds(value);
      if (!options.quitAfterSeconds) return std::nullopt;
    } else if (arg == "--opened-urls") {
      if (value.empty()) return std::nullopt;
      options.openedUrls = value;
    } else if (arg == "--phone") {
      options.credentials.phone = platform::fromUtf8(value);
    } else if (arg == "--password") {
      options.credentials.password = platform::fromUtf8(value);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace ombrixapp
