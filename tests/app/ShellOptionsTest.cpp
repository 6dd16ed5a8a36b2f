// The executable's command line, read in-process.
#include "tests/support/TestPrelude.h"

#include "BuildPaths.h"
#include "app/ShellOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/ShellOptionList.h"
#include "tests/support/ProcessRun.h"

namespace {

using ombrixapp::parseShellOptions;

// Gives the options in one line, mostly with values that differ from each other and from the
// defaults, so a value stored in the wrong field shows up in the checks below.
TEST(ShellOptionsTest, ReadsEveryOption) {
  const auto options = parseShellOptions({"--server",
                                          "10.0.0.1:99",
                                          "--web-host",
                                          "127.0.0.1:8080",
                                          "--sdk-server",
                                          "127.0.0.1:81",
                                          "--home",
                                          "h",
                                          "--phone",
                                          "1555",
                                          "--password",
                                          "pw",
                                          "--screens",
                                          "s",
                                          "--web-engine",
                                          "off",
                                          "--audio-in",
                                          "in",
                                          "--audio-out",
                                          "out",
                                          "--headless",
                                          "--scale",
                                          "2",
                                          "--pictures",
                                          "p",
                                          "--quit-after",
                                          "90",
                                          "--quit-when-home",
                                          "--opened-urls",
                                          "u.txt",
                                          "--orbis-host",
                                          "127.0.0.1:82"});
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(options->host, "10.0.0.1");
  EXPECT_EQ(options->port, 99);
  EXPECT_EQ(options->webHost, "127.0.0.1:8080");
  // This address is split into host and port by the parser, while webHost and orbisHost keep the
  // text as given.
  EXPECT_EQ(options->sdkServer, std::make_pair(std::string("127.0.0.1"), uint16_t{81}));
  EXPECT_EQ(options->home, "h");
  // The phone and password are checked only together, through given(), not by their values.
  EXPECT_TRUE(options->credentials.given());
  EXPECT_EQ(options->screens, "s");
  EXPECT_EQ(options->webEngine, "off");
  EXPECT_EQ(options->audioIn, "in");
  EXPECT_EQ(options->audioOut, "out");
  EXPECT_TRUE(options->headless);
  EXPECT_EQ(options->scale, 2);
  EXPECT_EQ(options->pictures, "p");
  EXPECT_EQ(options->quitAfterSeconds, 90);
  EXPECT_TRUE(options->quitWhenHome);
  EXPECT_EQ(options->openedUrls, "u.txt");
  EXPECT_EQ(options->orbisHost, "127.0.0.1:82");

  // An empty command line is valid. Options without a default stay empty, which keeps "not given"
  // apart from any value a user could pass.
  const auto defaults = parseShellOptions({});
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(defaults->host, "127.0.0.1");
  EXPECT_EQ(defaults->port, 1237);
  EXPECT_FALSE(defaults->webHost.has_value());
  EXPECT_FALSE(defaults->quitAfterSeconds.has_value());
  EXPECT_FALSE(defaults->quitWhenHome);
}

// A value each kind of row takes.
std::vector<std::string> validLine(const ombrixapp::ShellOption& option) {
  using ombrixapp::OptionValue;
  // The value must be one the parser accepts and must differ from the option's default, or the
  // test below would report that the row sets nothing.
  switch (option.value) {
    case OptionValue::kNone:
      return {option.name};
    case OptionValue::kHostPort:
      return {option.name, "10.1.2.3:4567"};
    case OptionValue::kNumber:
      // The upper limit itself has to be accepted, so this also checks that the range includes its
      // end.
      return {option.name, std::to_string(option.limits.max)};
    case OptionValue::kWord: {
      const std::string words = option.placeholder;
      // Takes the last of the words separated by bars: "a|b|c" has its last bar at 3, so the word
      // starts at 4 and is "c". Without a bar, npos + 1 wraps to 0 and the whole placeholder is
      // used.
      return {option.name, words.substr(words.rfind('|') + 1)};
    }
    case OptionValue::kPath:
    case OptionValue::kText:
    case OptionValue::kSecret:
      return {option.name, "given-value"};
  }
  // Reached only by a kind the switch does not handle. The empty line parses to the defaults, so
  // the row then fails the "sets nothing" check instead of passing unnoticed.
  return {};
}

// Every row, given alone, is taken and sets something, and no two rows set the same: a row
// whose setter is missing its field, or writes another row's, is caught here.
TEST(ShellOptionsTest, EveryRowSetsAFieldOfItsOwn) {
  const auto defaults = parseShellOptions({});
  ASSERT_TRUE(defaults.has_value());
  std::vector<std::pair<std::string, ombrixapp::ShellOptions>> seen;
  for (const ombrixapp::ShellOption& option : ombrixapp::kShellOptions) {
    const auto options = parseShellOptions(validLine(option));
    ASSERT_TRUE(options.has_value()) << option.name;
    EXPECT_FALSE(*options == *defaults) << option.name << " sets nothing";
    // Comparing with the earlier rows is enough to cover each pair once: the third row is held
    // against the first and second.
    for (const auto& [name, other] : seen)
      EXPECT_FALSE(*options == other) << option.name << " sets what " << name << " sets";
    seen.emplace_back(option.name, *options);
  }
}

TEST(ShellOptionsTest, RefusesMalformedLines) {
  // Covers a missing port, an empty host, ports 0 and 99999, an unknown option, a missing value,
  // empty paths and numbers just outside their range. For --quit-after, 0 is too small and 86401
  // is one second more than a day.
  const std::vector<std::vector<std::string>> bad = {
      {"--server", "nohostport"},
      {"--server", "127.0.0.1:99999"},
      {"--server", ":80"},
      {"--web-host", "host:0"},
      {"--sdk-server", "nohostport"},
      {"--x"},
      {"--scale", "5"},
      {"--web-engine", "maybe"},
      {"--home", ""},
      {"--opened-urls", ""},
      {"--orbis-host", "nohostport"},
      {"--quit-after", "0"},
      {"--quit-after", "-5"},
      {"--quit-after", "1.5"},
      {"--quit-after", "86401"},
      {"--server"},
  };
  for (const auto& args : bad) {
    EXPECT_FALSE(parseShellOptions(args).has_value()) << args[0];
  }
}

// --help lists every row of the table, one a line as the parser takes it (a switch alone, any
// other with its value named), its help below it within 80 columns; the password only in the
// note below, as a command line is seen by every user of the machine.
TEST(ShellOptionsTest, UsageListsEveryRowWithItsHelpWithinEightyColumns) {
  const std::string usage = ombrixapp::shellUsage();
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(usage.rfind("usage: ombrix [OPTION]...\n", 0), 0u) << usage;
  std::vector<std::string> listed;
  size_t longest = 0;
  // Walks the text line by line, each turn starting behind the newline just found; the text has to
  // end in a newline for the walk to finish.
  for (size_t start = 0, end; start < usage.size(); start = end + 1) {
    end = usage.find('\n', start);
    const std::string line = usage.substr(start, end - start);
    longest = std::max(longest, line.size());
    // Option lines are indented by exactly two spaces and help lines by six, so only the former
    // match. Cutting the indent turns "  --headless" into "--headless", the form built in
    // expected.
    if (line.rfind("  --", 0) == 0) listed.push_back(line.substr(2));
  }
  EXPECT_LE(longest, 80u) << usage;

  std::vector<std::string> expected;
  for (const ombrixapp::ShellOption& option : ombrixapp::kShellOptions) {
    if (option.value == ombrixapp::OptionValue::kSecret) continue;
    expected.push_back(option.name);
    if (option.value != ombrixapp::OptionValue::kNone)
      expected.back() += std::string(" ") + option.placeholder;
    // The help's first words follow the option's line.
    const std::string help = option.help;
    // Only the first word of the help is looked for, because the rest may be wrapped over several
    // lines. A help text of one word is taken whole, as find() then gives npos.
    EXPECT_NE(usage.find(expected.back() + "\n      " + help.substr(0, help.find(' '))),
              std::string::npos)
        << option.name;
  }
  // These two are not rows of the table, so they are added by hand. The comparison is of whole
  // lists, so the usage must keep the table's order and put them last.
  expected.insert(expected.end(), {"--help", "--version"});
  EXPECT_EQ(listed, expected) << usage;

  for (const std::string& item : listed) {
    if (item == "--help" || item == "--version") continue;
    const size_t space = item.find(' ');
    // Parses the name without its value. An item with no space is a switch and must be accepted
    // alone; one with a space names a value and must be refused when that value is missing.
    EXPECT_EQ(parseShellOptions({item.substr(0, space)}).has_value(), space == std::string::npos)
        << item;
  }
  // Left out of the list, the option must still parse.
  EXPECT_TRUE(parseShellOptions({"--password", "pw"}).has_value());
  EXPECT_EQ(usage.find("  --password"), std::string::npos);
  EXPECT_NE(usage.find("environment variable OMBRIX_PASSWORD\n(--password TEXT works too"),
            std::string::npos)
      << usage;
}

// ./run checks ombrix's arguments in bash before it builds anything (scripts/client-args.sh),
// reading the options from the client's own table: each line of this table, and each option of
// that one alone and with a few values, is taken by both or refused by both.
TEST(ShellOptionsTest, RunsCheckTakesAndRefusesWhatTheClientDoes) {
  // Mostly edge cases where two separate parsers could easily disagree: brackets around IPv6
  // addresses, signs and leading zeros in numbers, empty values, and both sides of a limit, such
  // as ports 65535 and 65536.
  std::vector<std::vector<std::string>> lines = {
      {"--headless", "--quit-when-home"},
      {"--server", "127.0.0.1:1237", "--web-host", "localhost:8080", "--orbis-host", "h:1"},
      {"--server", "[::1]:1237"},
      {"--sdk-server", "[::1]:1"},
      {"--server", "::1:1237"},
      {"--server", "[::1:1237"},
      {"--server", "[127.0.0.1]:80"},
      {"--server", "[]:80"},
      {"--server", "h:0"},
      {"--server", "h:65535"},
      {"--server", "h:65536"},
      {"--server", "h:000080"},
      {"--server", "h:+80"},
      {"--server", "h:-80"},
      {"--server", ":80"},
      {"--server", "h:"},
      {"--scale", "4"},
      {"--scale", "0"},
      {"--scale", "04"},
      {"--quit-after", "86400"},
      {"--quit-after", "86401"},
      {"--quit-after", "1.5"},
      {"--web-engine", "auto"},
      {"--web-engine", "yes"},
      {"--home", ""},
      {"--screens", ""},
      {"--phone", ""},
      {"--password", ""},
      {"--home"},
      {"--bogus"},
      {"-h2"},
  };
  // Adds nine lines for each row, the name alone and with eight values. Many values are of the
  // wrong kind for their option on purpose, since the test asks for the same answer from both
  // sides, not for a particular one.
  for (const ombrixapp::ShellOption& option : ombrixapp::kShellOptions) {
    lines.push_back({option.name});
    for (const char* value : {"", "x", "0", "1", "4", "on", "h:1", "[::1]:65535"})
      lines.push_back({option.name, value});
  }
  for (const auto& line : lines) {
    // The word after the script, run, becomes $0 in bash, so the arguments appended below start at
    // $1 and reach the check through "$@". Without it the first option would be lost.
    std::string command =
        "bash -c 'source " OMBRIX_SOURCE_DIR "/scripts/command-line.sh && source " OMBRIX_SOURCE_DIR
        "/scripts/client-args.sh && check_client_args \"$@\"' run";
    std::string shown;
    for (const std::string& arg : line) {
      // The quotes keep an empty value as an argument of its own and stop the shell from reading
      // brackets as a pattern. The values used here must not contain a single quote.
      command += " '" + arg + "'";
      shown += " " + arg;
    }
    const testsupport::ProcessOutcome run = testsupport::runCommand(command + " 2>/dev/null");
    EXPECT_EQ(run.status == 0, parseShellOptions(line).has_value()) << shown;
    // A refusal has to be status 2 exactly. Any other failure, such as 127 for a function bash
    // cannot find, would otherwise count as a refusal in the check above.
    EXPECT_TRUE(run.status == 0 || run.status == 2) << shown;
  }
}

}  // namespace
