/*
 * Checks the parser for .strings tables, the lookups built on it and the English table that ships
 * with the app. The parser tests work on literal text, while the lookup tests write a table into a
 * temporary folder, point the shared table path at it and watch both the returned text and the
 * console. The path and the loaded table are shared by the whole process, so the fixture resets
 * the path after each test. The last tests scan the source tree for the keys it looks up and check
 * that the shipped table has them.
 */
#include "tests/support/TestPrelude.h"

#include "BuildPaths.h"
#include "core/LocalizedStrings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <latch>
#include <set>
#include <string>
#include <thread>

#include "platform/bundle/Bundle.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

using namespace ombrix;
using testsupport::ConsoleCapture;

namespace {

// Binary mode keeps line ends as given, and truncation lets a test replace a table under the same
// path.
void writeFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

class LocalizedStringsTest : public ::testing::Test {
 protected:
  // Stops later tests from looking up texts in a temporary folder that is about to go away.
  void TearDown() override { setStringTablePath({}); }
  // Uses one fixed file name, so a second call within a test overwrites the first table.
  std::filesystem::path table(std::string_view text) {
    auto path = dir_.path() / "en.strings";
    writeFile(path, text);
    return path;
  }
  testsupport::TempDir dir_;
};

}  // namespace

TEST(StringTableParseTest, EntriesEscapesAndComments) {
  std::vector<int32_t> bad;
  StringTable t = parseStringTable(
      "\xEF\xBB\xBF"
      "/* heading\n   over two lines */\n"
      "\"OK\" = \"OK\";\n"
      "// a comment line\n"
      "  \"quote\"=\"say \\\"hi\\\"\\n\\tnext\" ; \"two\" = \"2\";\n"
      "\"back\\\\slash\" = \"\\u00e9\\uD800 \xE4\xB8\xAD\";\n"
      "\"dup\" = \"first\";\n"
      "\"dup\" = \"second\";\n"
      "\"empty\" = \"\";\n",
      &bad);
  EXPECT_TRUE(bad.empty());
  // Seven entries give six keys, since the second "dup" replaces the first. The leading byte order
  // mark must not spoil the first entry.
  EXPECT_EQ(t.size(), 6u);
  EXPECT_EQ(t.at(u"OK"), u"OK");
  EXPECT_EQ(t.at(u"quote"), u"say \"hi\"\n\tnext");
  EXPECT_EQ(t.at(u"two"), u"2");
  // An escaped lone surrogate is kept as one UTF-16 unit, while raw UTF-8 bytes are decoded: E4 B8
  // AD becomes U+4E2D.
  EXPECT_EQ(t.at(u"back\\slash"), (platform::String{u'\u00e9', char16_t(0xD800), u' ', u'\u4e2d'}));
  EXPECT_EQ(t.at(u"dup"), u"second");
  EXPECT_EQ(t.at(u"empty"), u"");
}

TEST(StringTableParseTest, MalformedEntriesAreSkippedByLine) {
  struct Case {
    const char* text;
    // Lines count from 1, and an entry is reported at the line where it starts, even if the fault
    // shows only on the next one.
    std::vector<int32_t> badLines;
    size_t entries;
  };
  const Case cases[] = {
      {"\"a\" = \"1\"\n\"b\" = \"2\";", {1}, 1},                    // missing ;
      {"\"a\" = \"open\n\"b\" = \"2\";", {1}, 1},                   // string runs past its line
      {"\"a\" \"1\";\n\"b\" = \"2\";", {1}, 1},                     // missing =
      {"a = \"1\";\n\"b\" = \"2\";", {1}, 1},                       // unquoted key
      {"\"a\" = \"\\q\";\n\"b\" = \"2\";", {1}, 1},                 // unknown escape
      {"\"a\" = \"\\u12G4\";\n\"b\" = \"2\";", {1}, 1},             // bad \u digits
      {"\"a\" = \"x\\\n\";\n\"b\" = \"2\";", {1, 2}, 1},            // backslash ends the line
      {"\"b\" = \"2\";\n/* never closed\n\"c\" = \"3\";", {2}, 1},  // comment eats the rest
      {"\"b\" = \"2\";\n\n\n\"c\" = ", {4}, 1},                     // cut short at the end
      {"\"b\" = \"2\"; junk\n\"c\" = \"3\";", {1}, 2},              // junk after an entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<int32_t> bad;
    StringTable t = parseStringTable(c.text, &bad);
    EXPECT_EQ(bad, c.badLines);
    EXPECT_EQ(t.size(), c.entries);
    // Each case has one sound "b" entry, before or after the damage, and it must survive.
    EXPECT_EQ(t.count(u"b"), 1u);
  }
}

TEST_F(LocalizedStringsTest, PresentKeyGivesItsTextAndMissingKeyGivesItselfWithWarning) {
  setStringTablePath(table("\"Cancel\" = \"Abort\";\n"));
  ConsoleCapture console;
  EXPECT_EQ(localizedString(u"Cancel"), platform::String(u"Abort"));
  EXPECT_EQ(PLS(u"Cancel"), u"Abort");
  EXPECT_TRUE(console.lines().empty());

  // The plain lookup reports a missing key through its result alone; PLS adds the fallback to the
  // key and the warning.
  EXPECT_EQ(localizedString(u"loadPageFailed"), std::nullopt);
  EXPECT_TRUE(console.lines().empty()) << "only PLS warns";
  EXPECT_EQ(PLS(u"loadPageFailed"), u"loadPageFailed");
  auto lines = console.lines();
  ASSERT_EQ(lines.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(lines[0].rfind("WARN LocalizedStrings.cpp:L", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" PLS\n\t nil  key:loadPageFailed"), std::string::npos) << lines[0];
}

TEST_F(LocalizedStringsTest, TableIsReadOnceUntilThePathIsSetAgain) {
  auto path = table("\"k\" = \"one\";");
  setStringTablePath(path);
  EXPECT_EQ(PLS(u"k"), u"one");
  // The file changes but the table in memory does not, so the old text is still returned.
  writeFile(path, "\"k\" = \"two\";");
  EXPECT_EQ(PLS(u"k"), u"one");
  // Setting even the same path drops the loaded table, and the next lookup reads the file afresh.
  setStringTablePath(path);
  EXPECT_EQ(PLS(u"k"), u"two");
}

TEST_F(LocalizedStringsTest, ManyThreadsLookUpWhileTheFirstLookupReadsTheTable) {
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "\"key" + std::to_string(i) + "\" = \"text" + std::to_string(i) + "\";\n";
  setStringTablePath(table(text));
  ConsoleCapture console;
  constexpr int kThreads = 8;
  // Holds the threads until all eight are ready, so that their first lookups compete for the one
  // load.
  std::latch start(kThreads);
  // Each thread writes only its own slot, so the counts need no lock and are read after the joins.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Thread t takes keys t, t + 7, t + 14 and so on. Together the threads cover all 2000 keys,
      // and threads 0 and 7 overlap from key 7 on.
      for (int i = t; i < 2000; i += 7) {
        auto key = platform::fromAscii("key" + std::to_string(i));
        if (PLS(key) != platform::fromAscii("text" + std::to_string(i))) ++wrong[t];
      }
      if (PLS(u"absent") != u"absent") ++wrong[t];
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
  auto lines = console.lines();
  EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads));  // one warning per missing lookup
  for (const auto& l : lines) EXPECT_NE(l.find("\n\t nil  key:absent"), std::string::npos) << l;
}

TEST_F(LocalizedStringsTest, UnreadableTableActsAsEmpty) {
  // The oversized file holds nothing but spaces, so it is its size and not its syntax that must
  // make loading fail.
  const std::filesystem::path paths[] = {
      dir_.path() / "missing.strings",
      dir_.path(),                               // a folder
      table(std::string(5 * 1024 * 1024, ' ')),  // far too large for a string table
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.string());
    setStringTablePath(path);
    // Capturing may start after the path is set, because the table is read only at the first
    // lookup.
    ConsoleCapture console;
    EXPECT_EQ(PLS(u"OK"), u"OK");
    // One line for the failed load, then one from PLS for the key that an empty table lacks.
    ASSERT_EQ(console.lines().size(), 2u);
    EXPECT_NE(console.lines()[0].find("failed to load string table"), std::string::npos);
  }
}

TEST_F(LocalizedStringsTest, ShippedEnglishTable) {
  // The source tree's table (this file's own path may be relative to the build folder).
  auto path =
      std::filesystem::path(OMBRIX_SOURCE_DIR) / "app/resources/English.lproj/Localizable.strings";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int32_t> bad;
  StringTable t = parseStringTable(text, &bad);
  EXPECT_TRUE(bad.empty());
  for (const auto& [key, value] : t) EXPECT_FALSE(value.empty()) << platform::toUtf8(key);

  setStringTablePath(path);
  ConsoleCapture console;
  // The text differs from the key, so it can only come from the table. The keys below equal their
  // texts, which the fallback would return too; for them the proof is that no warning was logged.
  EXPECT_EQ(PLS(u"ombrix_app_language"), u"en");
  for (const char16_t* key : {u"OK", u"Cancel", u"Loading...", u"%d minute%@ ago", u"Online ",
                              u" Click on the icon to see the picture", u"United States of America",
                              u"Guinea", u"Cote d'Ivoire", u"Zimbabwe"})
    EXPECT_EQ(PLS(key), key);
  EXPECT_TRUE(console.lines().empty());
}

// The keys of every lookup in the tree's sources whose argument holds string literals: each
// literal of PLS(...)'s argument (both sides of a choice included), unescaped.
std::set<std::string> keysLookedUpInTheSources(const std::filesystem::path& root) {
  std::set<std::string> keys;
  auto skipped = [](const std::filesystem::path& dir) {
    const std::string name = dir.filename().string();
    return name.starts_with("build") || name.starts_with(".") || name == "tests";
  };
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != decltype(it)(); ++it) {
    if (it->is_directory()) {
      // Without this the iterator would still descend into the skipped folder after the continue.
      if (skipped(it->path())) it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = text.find("PLS("); at != std::string::npos; at = text.find("PLS(", at + 4)) {
      // A letter, digit or underscore before the match means the end of a longer identifier, not a
      // call of PLS.
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_'))
        continue;
      // Starts at 1 for the parenthesis that is part of the search text; the scan ends when that
      // one is closed.
      int depth = 1;
      for (size_t i = at + 4; i < text.size() && depth > 0; ++i) {
        const char c = text[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c != '"') continue;
        // Only literals with a u right before the quote are kept as keys. Others are still read
        // through, so that parentheses inside them do not change the depth.
        const bool literalKey = i > 0 && text[i - 1] == 'u';
        std::string literal;
        // Leaves i on the closing quote, and the outer loop then steps past it. For PLS(won ? u"A"
        // : u"B") this collects both A and B.
        for (++i; i < text.size() && text[i] != '"'; ++i) {
          if (text[i] == '\\' && i + 1 < text.size()) {
            const char e = text[++i];
            // Turns \n and \t into their control characters and lets any other escape stand for
            // the character itself, so \" gives a quote.
            literal += e == 'n' ? '\n' : e == 't' ? '\t' : e;
          } else {
            literal += text[i];
          }
        }
        if (literalKey) keys.insert(literal);
      }
    }
  }
  return keys;
}

TEST_F(LocalizedStringsTest, EveryKeyLookedUpInTheTreeIsInTheShippedTable) {
  const std::filesystem::path root(OMBRIX_SOURCE_DIR);
  std::ifstream in(root / "app/resources/English.lproj/Localizable.strings", std::ios::binary);
  ASSERT_TRUE(in);
  const StringTable table = parseStringTable(
      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  const std::set<std::string> keys = keysLookedUpInTheSources(root);
  // Guards against an empty pass: with a wrong root or a broken scan there would be no keys to
  // miss.
  ASSERT_GT(keys.size(), 100u);         // the scan sees the tree
  EXPECT_TRUE(keys.count("You Win!"));  // a key chosen among several is seen too
  for (const std::string& key : keys)
    EXPECT_TRUE(table.count(platform::fromUtf8(key))) << "missing text: " << key;
}

TEST_F(LocalizedStringsTest, UnsetPathReadsTheBundlesEnglishLocalizable) {
  // Saved because the resource folder is process-wide and the fixture resets only the table path.
  const std::filesystem::path resources = platform::Bundle::resourceDirectory();
  std::filesystem::create_directories(dir_.path() / "English.lproj");
  // The two files give the same key different texts, so the result shows which of them was read.
  writeFile(dir_.path() / "English.lproj" / "Localizable.strings", "\"k\" = \"from bundle\";\n");
  writeFile(dir_.path() / "Localizable.strings", "\"k\" = \"not localized\";\n");
  platform::Bundle::setResourceDirectory(dir_.path());
  // An empty path means the bundle's own table. Setting it also discards whatever was loaded
  // before the folder changed.
  setStringTablePath({});
  EXPECT_EQ(localizedString(u"k"), platform::String(u"from bundle"));
  platform::Bundle::setResourceDirectory(resources);
}
