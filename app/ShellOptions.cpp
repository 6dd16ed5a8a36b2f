#include "app/ShellOptions.h"

#include "platform/foundation/CommandLine.h"

namespace ombrixapp {

const char* shellUsage() {
  return "usage: ombrix [--server HOST:PORT] [--web-host HOST:PORT] [--sdk-server HOST:PORT] "
         "[--home DIR] [--phone NUMBER] [--screens DIR] "
         "[--web-engine auto|on|off] [--audio-in FILE] [--audio-out FILE] [--headless] "
         "[--scale N] [--pictures DIR] [--quit-after SECONDS] [--quit-when-home] "
         "[--opened-urls FILE] [--orbis-host HOST:PORT] [--help] [--version]\n"
         "The password for --phone is read from the environment variable OMBRIX_PASSWORD\n"
         "(--password TEXT works too, but shows it to every user of the machine).\n";
}

std::optional<std::pair<std::string, uint16_t>> parseHostPort(const std::string& value) {
  return platform::commandline::parseHostPort(value);
}

std::optional<ShellOptions> parseShellOptions(const std::vector<std::string>& args,
                                              std::string* error) {
  ShellOptions options;
  const auto refuse = [error](std::string what) -> std::optional<ShellOptions> {
    if (error) *error = std::move(what);
    return std::nullopt;
  };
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
    static constexpr const char* kTakesValue[] = {
        "--server",   "--web-host",   "--sdk-server",  "--orbis-host", "--home",
        "--screens",  "--web-engine", "--audio-in",    "--audio-out",  "--scale",
        "--pictures", "--quit-after", "--opened-urls", "--phone",      "--password"};
    bool known = false;
    for (const char* name : kTakesValue) known = known || arg == name;
    if (!known) return refuse("unknown argument " + arg);
    if (i + 1 >= args.size()) return refuse(arg + " needs a value");
    const std::string& value = args[++i];
    const auto bad = [&](const char* what) { return refuse(arg + " " + value + ": " + what); };
    if (arg == "--server") {
      const auto server = parseHostPort(value);
      if (!server) return bad("not HOST:PORT (port 1 to 65535)");
      options.host = server->first;
      options.port = server->second;
    } else if (arg == "--web-host") {
      if (!parseHostPort(value)) return bad("not HOST:PORT (port 1 to 65535)");
      options.webHost = value;
    } else if (arg == "--sdk-server") {
      options.sdkServer = parseHostPort(value);
      if (!options.sdkServer) return bad("not HOST:PORT (port 1 to 65535)");
    } else if (arg == "--orbis-host") {
      if (!parseHostPort(value)) return bad("not HOST:PORT (port 1 to 65535)");
      options.orbisHost = value;
    } else if (arg == "--web-engine") {
      if (value != "auto" && value != "on" && value != "off") return bad("not auto, on or off");
      options.webEngine = value;
    } else if (arg == "--scale") {
      const auto scale = platform::commandline::parseInteger(value, 1, 4);
      if (!scale) return bad("not 1, 2, 3 or 4");
      options.scale = static_cast<float>(*scale);
    } else if (arg == "--quit-after") {
      const auto seconds = platform::commandline::parseInteger(value, 1, 86400);
      if (!seconds) return bad("not a whole number of seconds from 1 to 86400");
      options.quitAfterSeconds = static_cast<int32_t>(*seconds);
    } else if (arg == "--phone") {
      options.credentials.phone = platform::fromUtf8(value);
    } else if (arg == "--password") {
      options.credentials.password = platform::fromUtf8(value);
    } else if (value.empty()) {
      return refuse(arg + " needs a value");
    } else if (arg == "--home") {
      options.home = value;
    } else if (arg == "--screens") {
      options.screens = value;
    } else if (arg == "--audio-in") {
      options.audioIn = value;
    } else if (arg == "--audio-out") {
      options.audioOut = value;
    } else if (arg == "--pictures") {
      options.pictures = value;
    } else if (arg == "--opened-urls") {
      options.openedUrls = value;
    }
  }
  return options;
}

}  // namespace ombrixapp
