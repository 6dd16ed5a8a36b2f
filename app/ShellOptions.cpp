#include "app/ShellOptions.h"

#include <string>
#include <string_view>

#include "app/ShellOptionList.h"
#include "platform/foundation/CommandLine.h"

namespace ombrixapp {

namespace {

// Whether value is one of the words of a '|'-separated list.
bool isOneOf(std::string_view value, std::string_view words) {
  while (true) {
    const size_t bar = words.find('|');
    if (words.substr(0, bar) == value) return true;
    if (bar == std::string_view::npos) return false;
    words.remove_prefix(bar + 1);
  }
}

}  // namespace

const char* shellUsage() {
  static const std::string usage = [] {
    std::string text = "usage: ombrix";
    for (const ShellOption& option : kShellOptions) {
      if (option.value == OptionValue::kSecret) continue;
      text += std::string(" [") + option.name;
      if (option.value != OptionValue::kNone) text += std::string(" ") + option.placeholder;
      text += "]";
    }
    return text +
           " [--help] [--version]\n"
           "The password for --phone is read from the environment variable OMBRIX_PASSWORD\n"
           "(--password TEXT works too, but shows it to every user of the machine).\n";
  }();
  return usage.c_str();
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
    const ShellOption* option = nullptr;
    for (const ShellOption& known : kShellOptions)
      if (arg == known.name) option = &known;
    if (!option) return refuse("unknown argument " + arg);
    if (option->value == OptionValue::kNone) {
      if (arg == "--headless") options.headless = true;
      if (arg == "--quit-when-home") options.quitWhenHome = true;
      continue;
    }
    if (i + 1 >= args.size()) return refuse(arg + " needs a value");
    const std::string& value = args[++i];
    const auto bad = [&](const char* what) { return refuse(arg + " " + value + ": " + what); };
    std::optional<long long> number;
    switch (option->value) {
      case OptionValue::kHostPort:
        if (!parseHostPort(value)) return bad("not HOST:PORT (port 1 to 65535)");
        break;
      case OptionValue::kNumber:
        number = platform::commandline::parseInteger(value, option->min, option->max);
        if (!number) return bad(option->refusal);
        break;
      case OptionValue::kWord:
        if (!isOneOf(value, option->placeholder)) return bad(option->refusal);
        break;
      case OptionValue::kPath:
        if (value.empty()) return refuse(arg + " needs a value");
        break;
      case OptionValue::kNone:
      case OptionValue::kText:
      case OptionValue::kSecret:
        break;
    }
    if (arg == "--server") {
      const auto server = parseHostPort(value);
      options.host = server->first;
      options.port = server->second;
    } else if (arg == "--web-host") {
      options.webHost = value;
    } else if (arg == "--sdk-server") {
      options.sdkServer = parseHostPort(value);
    } else if (arg == "--orbis-host") {
      options.orbisHost = value;
    } else if (arg == "--web-engine") {
      options.webEngine = value;
    } else if (arg == "--scale") {
      options.scale = static_cast<float>(*number);
    } else if (arg == "--quit-after") {
      options.quitAfterSeconds = static_cast<int32_t>(*number);
    } else if (arg == "--phone") {
      options.credentials.phone = platform::fromUtf8(value);
    } else if (arg == "--password") {
      options.credentials.password = platform::fromUtf8(value);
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
