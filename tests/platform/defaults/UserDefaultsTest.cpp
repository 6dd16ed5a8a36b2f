/*
 * Drives the defaults store through its property list file: values are set on one object, written
 * by a synchronize or by the object's end, and read back by a second object opened on the same
 * path. That second object stands for a restart, so a value counts as stored only once it has been
 * through the file. The fixture gives each test its own folder and raw access to the bytes, which
 * the corruption test uses to plant damaged files.
 */
#include "tests/support/TestPrelude.h"

#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::String;
using platform::UserDefaults;
using platform::Value;

class UserDefaultsTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "prefs.plist"; }
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // caller opens the file. Binary mode keeps line ends as given.
  void writeRaw(std::string_view bytes) const { std::ofstream(file(), std::ios::binary) << bytes; }
  static std::string readRaw(const std::filesystem::path& path) {
    const auto bytes = platform::readFileContents(path);
    // A file that can't be read gives the same empty string as an empty one, so callers check for
    // content before they rely on it.
    return bytes ? std::string(platform::bytesOf(*bytes)) : std::string();
  }

  testsupport::TempDir dir;
};

TEST_F(UserDefaultsTest, EveryKindSurvivesARestart) {
  // Mixes kinds at depth: an integer, a string and a double must each come back as their own kind
  // inside a list, and the bytes 0 and 255 must survive next to it.
  const Value nested(Dictionary{{Value(u"list"), Value(Array{Value(1), Value(u"two"), Value(3.5)})},
                                {Value(u"bytes"), Value(Data{0, 255})}});
  // Holds what XML text can't carry plainly: a carriage return that parsers fold into a line feed,
  // a surrogate with no partner and a control character. The emoji is a valid pair and must stay
  // whole. The string is used below both as a value and as a key.
  const String awkward = String(u"line\r\nbreak \U0001F600 ") + char16_t(0xD801) + char16_t(1);
  {
    UserDefaults defaults(file());
    defaults.setObject(Value(u"key-abc"), u"OBSessionKey");
    // 2^40 does not fit in 32 bits, so the reads below can tell the 64-bit reader from the 32-bit
    // one, which sees only the low half: zero.
    defaults.setInteger(int64_t{1} << 40, u"OBUserId");
    defaults.setDouble(-0.25, u"ratio");
    defaults.setBool(true, u"isPlexaEnabled");
    EXPECT_TRUE(defaults.setDate(1234567890.25, u"OBSessionExpires"));
    defaults.setObject(Value(Data{1, 2, 3}), u"blob");
    defaults.setObject(nested, u"RUV_SCORE_FILTER_INFO_RET_OBJ");
    defaults.setObject(Value(awkward), awkward);
    defaults.setObject(Value(u"gone"), u"removed");
    defaults.removeObjectForKey(u"removed");
    EXPECT_TRUE(defaults.synchronize());
    // Changed after the last synchronize: written when the object goes.
    defaults.setObject(Value(u"late"), u"late");
  }
  UserDefaults again(file());
  EXPECT_EQ(again.stringForKey(u"OBSessionKey"), u"key-abc");
  EXPECT_EQ(again.longLongForKey(u"OBUserId"), int64_t{1} << 40);
  EXPECT_EQ(again.integerForKey(u"OBUserId"), 0);  // 32-bit truncation, as the device's
  EXPECT_EQ(again.doubleForKey(u"ratio"), -0.25);
  EXPECT_TRUE(again.boolForKey(u"isPlexaEnabled"));
  EXPECT_TRUE(again.objectForKey(u"isPlexaEnabled").isBool());
  EXPECT_EQ(again.dateForKey(u"OBSessionExpires"), 1234567890.25);
  // Read as a plain object, a date is just its number of seconds; only dateForKey tells it from a
  // double such as the ratio below.
  EXPECT_EQ(again.objectForKey(u"OBSessionExpires"), Value(1234567890.25));
  EXPECT_FALSE(again.dateForKey(u"ratio"));  // a double is not a date
  EXPECT_EQ(again.dataForKey(u"blob"), (Data{1, 2, 3}));
  EXPECT_EQ(again.objectForKey(u"RUV_SCORE_FILTER_INFO_RET_OBJ"), nested);
  EXPECT_EQ(again.stringForKey(awkward), awkward);
  EXPECT_TRUE(again.objectForKey(u"removed").isAbsent());
  EXPECT_EQ(again.stringForKey(u"late"), u"late");
  // Ten keys were set and one removed, so nine remain, the late one among them.
  EXPECT_EQ(again.dictionaryRepresentation().size(), 9u);

  // Overwriting a date with another kind makes it no date any more, and back.
  again.setObject(Value(u"text"), u"OBSessionExpires");
  EXPECT_FALSE(again.dateForKey(u"OBSessionExpires"));
  // The next object reads the file while this one is still alive, so the change must be on disk
  // first.
  again.synchronize();
  EXPECT_FALSE(UserDefaults(file()).dateForKey(u"OBSessionExpires"));
}

TEST_F(UserDefaultsTest, TypedReadersFollowTheDevice) {
  UserDefaults defaults(file());
  defaults.setObject(Value(u"42abc"), u"text");
  defaults.setObject(Value(u"YES"), u"yes");
  defaults.setObject(Value(7.9), u"real");
  // The leading digits count and the rest is ignored: "42abc" reads as 42.
  EXPECT_EQ(defaults.integerForKey(u"text"), 42);
  EXPECT_EQ(defaults.doubleForKey(u"text"), 42.0);
  EXPECT_TRUE(defaults.boolForKey(u"yes"));
  // The fraction is cut off, not rounded: 7.9 reads as 7.
  EXPECT_EQ(defaults.integerForKey(u"real"), 7);
  EXPECT_EQ(defaults.integerForKey(u"missing"), 0);
  EXPECT_FALSE(defaults.boolForKey(u"missing"));
  EXPECT_EQ(defaults.stringForKey(u"real"), u"");  // the wrong kind reads as empty
  EXPECT_TRUE(defaults.arrayForKey(u"text").empty());
}

TEST_F(UserDefaultsTest, RefusesWhatHasNoStoredForm) {
  testsupport::ConsoleCapture console;
  UserDefaults defaults(file());
  EXPECT_FALSE(defaults.setObject(Value(platform::kNull), u"a"));
  // The check goes into containers: one null inside a list refuses the whole list.
  EXPECT_FALSE(defaults.setObject(Value(Array{Value(platform::kNull)}), u"a"));
  // Keys must be strings, so a dictionary keyed by the number 1 is refused although its value
  // could be stored.
  EXPECT_FALSE(defaults.setObject(Value(Dictionary{{Value(1), Value(2)}}), u"a"));
  EXPECT_FALSE(defaults.setDate(std::numeric_limits<double>::infinity(), u"a"));
  // Finite, yet far beyond the dates that can be written, so being finite is not enough.
  EXPECT_FALSE(defaults.setDate(1e300, u"a"));
  EXPECT_TRUE(defaults.objectForKey(u"a").isAbsent());
  EXPECT_TRUE(console.contains("no stored form"));
  // Absent removes rather than refuses.
  defaults.setObject(Value(1), u"a");
  // An absent value is not the null refused above: it clears the key and reports success.
  EXPECT_TRUE(defaults.setObject(Value(), u"a"));
  EXPECT_TRUE(defaults.objectForKey(u"a").isAbsent());
}

TEST_F(UserDefaultsTest, TruncatedOrCorruptFileGivesEmptyDefaultsAndALogLine) {
  {
    UserDefaults defaults(file());
    defaults.setObject(Value(u"value"), u"key");
    // A date, nested data and a list are stored so that the cuts below fall inside each kind of
    // element.
    defaults.setDate(0, u"date");
    defaults.setObject(Value(Array{Value(Data{1}), Value(Dictionary{{Value(u"k"), Value(2.5)}})}),
                       u"list");
  }
  const std::string whole = readRaw(file());
  ASSERT_FALSE(whole.empty());
  // The closing tag is 8 characters long, so the last cut, at end + 7, loses only its final
  // bracket. Whatever follows the tag is left out of the loop, since the document is already whole
  // there.
  const size_t end = whole.rfind("</plist>");
  // Every cut before the end of the document.
  for (size_t cut = 0; cut < end + 8; ++cut) {
    writeRaw(whole.substr(0, cut));
    // A new capture for each cut, in place before the file is opened, so that a line logged for an
    // earlier cut can't satisfy this one.
    testsupport::ConsoleCapture console;
    UserDefaults defaults(file());
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty()) << "cut at " << cut;
    EXPECT_TRUE(console.contains("UserDefaults: ignoring unreadable")) << "cut at " << cut;
  }
  // Neither XML nor a whole binary list, then well-formed XML of the wrong shape: a root that is
  // no dictionary, an unreadable number or date, a key without a value, a value without a key, and
  // two roots. The first entry gives its length because a plain literal would end at its first
  // zero byte.
  const std::string corrupt[] = {
      std::string("\0\0\0\0", 4),
      "bplist00\x01\x02",
      "<plist version=\"1.0\"><array><string>a</string></array></plist>",
      "<plist version=\"1.0\"><dict><key>a</key><integer>x</integer></dict></plist>",
      "<plist version=\"1.0\"><dict><key>a</key><date>yesterday</date></dict></plist>",
      "<plist version=\"1.0\"><dict><key>a</key></dict></plist>",
      "<plist version=\"1.0\"><dict><integer>1</integer><true/></dict></plist>",
      "<plist version=\"1.0\"><dict/><dict/></plist>",
  };
  for (const std::string& bytes : corrupt) {
    writeRaw(bytes);
    testsupport::ConsoleCapture console;
    UserDefaults defaults(file());
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty()) << bytes;
    EXPECT_TRUE(console.contains("UserDefaults: ignoring unreadable")) << bytes;
  }
  // The next change replaces the corrupt file with a good one.
  {
    testsupport::ConsoleCapture console;
    UserDefaults defaults(file());
    defaults.setObject(Value(u"fresh"), u"key");
    EXPECT_TRUE(defaults.synchronize());
  }
  EXPECT_EQ(UserDefaults(file()).stringForKey(u"key"), u"fresh");
}

TEST_F(UserDefaultsTest, StandardDefaultsLiveInTheSandboxAndReloadAfterReset) {
  testsupport::SandboxHome home;
  // Drops any shared object left by an earlier test, which would still use the path of another
  // home.
  UserDefaults::resetStandardUserDefaults();
  UserDefaults::standardUserDefaults().setObject(Value(u"s"), u"OBSessionSecret");
  EXPECT_TRUE(UserDefaults::standardUserDefaults().synchronize());
  const auto path = home.path() / "Library" / "Preferences" /
                    (platform::toUtf8(platform::bundleIdentifier()) + ".plist");
  EXPECT_EQ(UserDefaults::standardFilePath(), path);
  EXPECT_NE(readRaw(path).find("<key>OBSessionSecret</key>"), std::string::npos);
  // Without this the next read could be answered from memory and would prove nothing about the
  // file.
  UserDefaults::resetStandardUserDefaults();
  EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(u"OBSessionSecret"), u"s");
  // Runs before the sandbox home goes, so the shared object does not outlive its folder.
  UserDefaults::resetStandardUserDefaults();
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4, kKeys = 50;
  {
    UserDefaults defaults(file());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is copied because the loop goes on changing it; the store is shared by
      // reference and outlives the threads, which are joined inside this block.
      threads.emplace_back([&defaults, t] {
        for (int k = 0; k < kKeys; ++k) {
          defaults.setInteger(k, platform::format(u"t%d-k%d", t, k));
          // Each thread synchronizes at keys 0, 10, 20, 30 and 40, so file writes overlap with
          // other threads' changes and with the full reads on the next line.
          if (k % 10 == 0) defaults.synchronize();
          (void)defaults.dictionaryRepresentation();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(defaults.synchronize());
  }
  UserDefaults again(file());
  // No two threads share a key, so 4 x 50 = 200 entries must be there; fewer means that one write
  // overwrote another.
  EXPECT_EQ(again.dictionaryRepresentation().size(), size_t{kThreads * kKeys});
  EXPECT_EQ(again.integerForKey(u"t3-k49"), 49);
}

}  // namespace
