/*
 * Turns the command-line arguments into one ShellOptions value and builds the usage text, both
 * driven by the rows of kShellOptions, so that parser and usage agree on names and placeholders.
 * parseShellOptions looks up the row of an argument, checks the value by the row's kind and only
 * then runs the row's setter, which can therefore count on a checked value. The first refusal ends
 * the parse and yields nothing, so a caller never gets half-filled options.
 */
#include "app/ShellOptions.h"

#include <string>
#include <string_view>

#include "app/ShellOptionList.h"
#include "platform/foundation/CommandLine.h"

namespace ombrixapp {

namespace {

// Whether value is one of the words of a '|'-separated list.
bool isOneOf(std::string_view value, std::string_view words) {
  // Compares whole words from the left: for "off" in "auto|on|off" it tries "auto", then "on",
  // then the rest "off", as substr with npos runs to the end. "o" and "auto|on" match none of
  // them.
  while (true) {
    const size_t bar = words.find('|');
    if (words.substr(0, bar) == value) return true;
    if (bar == std::string_view::npos) return false;
    words.remove_prefix(bar + 1);
  }
}

// The words of `text` in lines of at most `width` columns, each line indented.
std::string wrappedHelp(std::string_view text, size_t indent, size_t width) {
  std::string out, line;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // The last word has no space after it; npos + 1 would wrap to 0, remove nothing and keep the
    // loop going forever.
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    // With indent 6 and width 80 a line holds up to 74 characters, the joining space counted. A
    // longer word gets a line of its own, uncut, since an empty line is never flushed.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

}  // namespace

namespace setter {
// Parses the text a second time, as the table's setters receive text and not the parsed pair; if
// nothing came back, the default host and port would stay.
void server(ShellOptions& options, const std::string& text, long long /*number*/) {
  if (const auto server = parseHostPort(text)) {
    options.host = server->first;
    options.port = server->second;
  }
}
void sdkServer(ShellOptions& options, const std::string& text, long long /*number*/) {
  options.sdkServer = parseHostPort(text);
}
void phone(ShellOptions& options, const std::string& text, long long /*number*/) {
  options.credentials.phone = platform::fromUtf8(text);
}
void password(ShellOptions& options, const std::string& text, long long /*number*/) {
  options.credentials.password = platform::fromUtf8(text);
}
void scale(ShellOptions& options, const std::string& /*text*/, long long number) {
  options.scale = static_cast<float>(number);
}
void quitAfter(ShellOptions& options, const std::string& /*text*/, long long number) {
  options.quitAfterSeconds = static_cast<int32_t>(number);
}
}  // namespace setter

const char* shellUsage() {
  // One option a line, its help below it, wrapped at 80 columns; the password only in the
  // note, as a command line is seen by every user of the machine.
  static const std::string usage = [] {
    std::string text = "usage: ombrix [OPTION]...\n";
    for (const ShellOption& option : kShellOptions) {
      if (option.value == OptionValue::kSecret) continue;
      text += std::string("  ") + option.name;
      if (option.value != OptionValue::kNone) text += std::string(" ") + option.placeholder;
      text += "\n" + wrappedHelp(option.help, 6, 80);
    }
    // These two are not rows of the table, so they are written out here, and parseShellOptions
    // itself answers them as unknown arguments.
    return text +
           "  --help\n      this text\n"
           "  --version\n      the client's version\n"
           "The password for --phone is read from the environment variable OMBRIX_PASSWORD\n"
           "(--password TEXT works too, but shows it to every user of the machine).\n";
  }();
  // The string is static and built on the first call, so the pointer outlives the call and the
  // caller must not free it.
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
    // Names must match in full: "--scale=2" is an unknown argument, "--scale" followed by "2" is
    // not.
    for (const ShellOption& known : kShellOptions)
      if (arg == known.name) option = &known;
    if (!option) return refuse("unknown argument " + arg);
    if (option->value == OptionValue::kNone) {
      option->set(options, std::string(), 0);
      continue;
    }
    if (i + 1 >= args.size()) return refuse(arg + " needs a value");
    // The next argument is the value whatever it looks like, even with leading dashes. An option
    // given twice keeps its last value, since the setters overwrite.
    const std::string& value = args[++i];
    const auto bad = [&](const char* what) { return refuse(arg + " " + value + ": " + what); };
    std::optional<long long> number;
    switch (option->value) {
      case OptionValue::kHostPort:
        if (!parseHostPort(value)) return bad("not HOST:PORT (port 1 to 65535)");
        break;
      case OptionValue::kNumber:
        number = platform::commandline::parseInteger(value, option->limits.min, option->limits.max);
        if (!number) return bad(option->limits.refusal);
        break;
      case OptionValue::kWord:
        if (!isOneOf(value, option->placeholder)) return bad(option->limits.refusal);
        break;
      case OptionValue::kPath:
        if (value.empty()) return refuse(arg + " needs a value");
        break;
      case OptionValue::kNone:
      case OptionValue::kText:
      case OptionValue::kSecret:
        break;
    }
    // Only kNumber fills number; the other kinds pass 0, which their setters ignore.
    option->set(options, value, number.value_or(0));
  }
  return options;
}

}  // namespace ombrixapp
