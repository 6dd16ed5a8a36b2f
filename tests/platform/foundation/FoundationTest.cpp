#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Value.h"
#include "tests/support/TempDir.h"

using namespace platform;

TEST(StringTest, Utf8RoundTripsEveryUnitIncludingLoneSurrogates) {
  const String cases[] = {
      u"",
      u"plain",
      u"héllo wörld",
      u"中文字符",
      u"\U0001F600 emoji",
      String(1, char16_t(0xD800)),                                   // lone high
      String(1, char16_t(0xDC00)) + u"x",                            // lone low
      String{char16_t(0xDBFF), char16_t(0xD800), u'a'},              // high then high
      String{char16_t(0xDC00), char16_t(0xD800), char16_t(0xDC00)},  // low, then a pair
  };
  for (const auto& s : cases) EXPECT_EQ(fromUtf8(toUtf8(s)), s);
  EXPECT_EQ(toUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(StringTest, MalformedUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(fromUtf8("a\xFF"
                     "b"),
            u"a\uFFFDb");
  EXPECT_EQ(fromUtf8("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(fromUtf8("\xE4\xB8"), u"\uFFFD\uFFFD");  // truncated
}

// Each sequence decodes to its units wherever it stands: at the start or end of a text, just
// across a word's edge, amid long runs of ASCII, and across the pieces a long text is written
// in. Both directions are checked: the units encode back to the bytes where they are valid.
TEST(StringTest, Utf8SequencesConvertTheSameWhereverTheyStand) {
  struct Case {
    std::string_view bytes;
    String units;
    bool roundTrips;  // the units encode back to these bytes
  };
  const Case cases[] = {
      {"a", u"a", true},
      {"\x7F", u"\x7F", true},
      {std::string_view("\0", 1), String(1, u'\0'), true},
      {"\xC3\xA9", u"\u00E9", true},
      {"\xDF\xBF", u"\u07FF", true},
      {"\xE0\xA0\x80", u"\u0800", true},
      {"\xE4\xB8\xAD", u"\u4E2D", true},
      {"\xEF\xBF\xBF", u"\uFFFF", true},
      {"\xF0\x90\x80\x80", u"\U00010000", true},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
      {"\xED\xA0\x80", String(1, char16_t(0xD800)), true},  // a lone surrogate, as it is
      {"\xED\xBF\xBF", String(1, char16_t(0xDFFF)), true},
      {"\xC0\x80", u"\uFFFD\uFFFD", false},  // overlong, two bytes
      {"\xC1\xBF", u"\uFFFD\uFFFD", false},
      {"\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD", false},            // overlong, three
      {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // overlong, four
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // never a lead byte
      {"\xFF", u"\uFFFD", false},
      {"\x80", u"\uFFFD", false},  // a continuation alone
      {"\xC3", u"\uFFFD", false},  // truncated
      {"\xE4\xB8", u"\uFFFD\uFFFD", false},
      {"\xF0\x9F\x98", u"\uFFFD\uFFFD\uFFFD", false},
      {"\xC3\x28", u"\uFFFD(", false},  // a lead byte before ASCII
  };
  for (const Case& c : cases) {
    // Every placement within a word: ASCII on both sides, from none to a word and more.
    for (size_t before = 0; before <= 9; ++before) {
      for (size_t after = 0; after <= 9; ++after) {
        const std::string bytes =
            std::string(before, 'x') + std::string(c.bytes) + std::string(after, 'y');
        const String units = String(before, u'x') + c.units + String(after, u'y');
        EXPECT_EQ(fromUtf8(bytes), units) << before << " " << c.bytes << " " << after;
        if (c.roundTrips) {
          EXPECT_EQ(toUtf8(units), bytes) << before << " " << c.bytes;
        }
      }
    }
  }
  // All of them in one long text, between ASCII runs of every length up to 40: sequences
  // fall across the pieces the output is written in.
  std::string bytes, valid;
  String units, validUnits;
  for (int round = 0; round < 8; ++round) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const size_t run = (round * std::size(cases) + i) % 41;
      bytes += std::string(run, 'a') + std::string(cases[i].bytes);
      units += String(run, u'a') + cases[i].units;
      if (!cases[i].roundTrips) continue;
      // Never none between two: two lone surrogates side by side would make a pair.
      valid += std::string(run + 1, 'b') + std::string(cases[i].bytes);
      validUnits += String(run + 1, u'b') + cases[i].units;
    }
  }
  EXPECT_EQ(fromUtf8(bytes), units);
  EXPECT_EQ(toUtf8(validUnits), valid);
  // A surrogate pair split by the end of a word still encodes as one character.
  for (size_t before = 0; before <= 8; ++before)
    EXPECT_EQ(toUtf8(String(before, u'z') + u"\U0001F600"),
              std::string(before, 'z') + "\xF0\x9F\x98\x80");
}

TEST(StringTest, StrictUtf8RefusesWhatTheLenientDecoderRepairs) {
  struct Case {
    std::string_view bytes;
    std::optional<String> expected;
  };
  const Case cases[] = {
      {"", u""},
      {"h\xC3\xA9llo", u"h\u00E9llo"},
      {"\xE4\xB8\xAD", u"\u4E2D"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"a\xFF", std::nullopt},             // never a lead byte
      {"\xC0\x80", std::nullopt},          // overlong NUL
      {"\xE0\x9F\xBF", std::nullopt},      // overlong 3-byte
      {"\xF0\x8F\xBF\xBF", std::nullopt},  // overlong 4-byte
      {"\xED\xA0\x80", std::nullopt},      // encoded surrogate
      {"\xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
      {"\xE4\xB8", std::nullopt},          // truncated
      {"\x80", std::nullopt},              // lone continuation
      {"\xC3\x28", std::nullopt},          // bad continuation
  };
  for (const auto& c : cases) EXPECT_EQ(fromUtf8Strict(c.bytes), c.expected) << c.bytes;
}

TEST(ValueTest, AbsentNullAndNumbersAreDistinctKinds) {
  Value absent;
  EXPECT_TRUE(absent.isAbsent());
  EXPECT_FALSE(Value(kNull).isAbsent());
  EXPECT_FALSE(Value(kNull) == absent);
  EXPECT_TRUE(Value(true).isBool());
  EXPECT_TRUE(Value(1).isInteger());
  EXPECT_EQ(Value(true), Value(1));  // numbers compare by value across kinds
  EXPECT_EQ(Value(2.0), Value(2));
  EXPECT_NE(Value(2.5), Value(2));
  EXPECT_EQ(Value(2.9).intValue(), 2);
  EXPECT_EQ(Value(-2.9).intValue(), -2);
  EXPECT_EQ(Value(int64_t{0x100000005}).intValue(), 5);  // 32-bit truncation
}

TEST(ValueTest, CopiesAreIndependent) {
  Value a = Value::array({1, u"x"});
  Value b = a;
  b.mutableArray().push_back(3);
  EXPECT_EQ(a.count(), 2u);
  EXPECT_EQ(b.count(), 3u);
  EXPECT_EQ(b[2], Value(3));
  EXPECT_TRUE(a[7].isAbsent());
}

TEST(ValueTest, DictionaryKeepsInsertionOrderAndFindsKeysByValue) {
  Dictionary d;
  for (int i = 40; i > 0; --i) d.set(i, i * 2);  // past the hashed-index threshold
  d.set(u"k", u"v");
  EXPECT_EQ(d.entries().front().first, Value(40));
  EXPECT_EQ(d.get(Value(7.0)), Value(14));  // 7.0 finds the key 7
  EXPECT_TRUE(d.set(7, 0));
  EXPECT_EQ(d.size(), 41u);
  EXPECT_EQ(d.get(7), Value(0));
  EXPECT_FALSE(d.set(Value(), 1));
  EXPECT_FALSE(d.set(1, Value()));
  EXPECT_TRUE(d.remove(40));
  EXPECT_TRUE(d.get(40).isAbsent());
  EXPECT_EQ(d.get(u"k"), Value(u"v"));
  Dictionary reordered;
  for (const auto& [k, v] : d.entries()) reordered.set(k, v);
  EXPECT_EQ(d, reordered);
}

TEST(ValueTest, DescriptionMatchesTheDevice) {
  Dictionary d{{u"name", u"a b"}, {1, kNull}};
  Value v = Value::array({1, u"hi", Value(Data{1, 2, 3, 4, 5}), Value(d), Value(Array{})});
  EXPECT_EQ(toUtf8(v.description()),
            "(\n    1,\n    hi,\n    <01020304 05>,\n    {\n        name = \"a b\";\n        1 = "
            "<null>;\n    },\n"
            "    (\n    )\n)");
  EXPECT_EQ(Value(u"top level").description(), u"top level");
}

TEST(FormatTest, DeviceSpecifiers) {
  struct Case {
    String got;
    const char* want;
  } cases[] = {
      {format("%@ %s:L%d %@", String(u"WARN"), "file.cpp", 12, Value(u"msg")),
       "WARN file.cpp:L12 msg"},
      {format("%d", int64_t{0x1FFFFFFFF}), "-1"},  // 32-bit int
      {format("%lld", int64_t{0x1FFFFFFFF}), "8589934591"},
      {format("%ld", int64_t{0x100000002}), "2"},  // long is 32 bits on the device
      {format("%u", -1), "4294967295"},
      {format("%02x%02X", 10, 255), "0aFF"},
      {format("%08X", 0xABCu), "00000ABC"},
      {format("%.0f|%.2f", 2.5, 1.0 / 3), "2|0.33"},
      {format("%5d|%-5d|%05d", 42, 42, 42), "   42|42   |00042"},
      {format("%@", nullptr), "(null)"},
      {format("100%% %c%C", 'A', char16_t(0x4E2D)), "100% A中"},
      {format("%2$@-%1$@", String(u"a"), String(u"b")), "b-a"},
      {format("%*d", 4, 7), "   7"},
      {format("%.3@", String(u"abcdef")), "abc"},
      {format("%i %hd %hhd", 3, 70000, 300), "3 4464 44"},
      {format("missing %d %@", 1), "missing 1 (null)"},
      {format("tail %"), "tail %"},
      {format(u"%@ = %@", String(u"ключ"), Value(5)), "ключ = 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(toUtf8(c.got), c.want);
}

// A write refused for want of space is told to the application once; other failures are not
// told at all.
TEST(FileSystemTest, AFullDiskIsToldOnceUntilTheHandlerIsSetAgain) {
  int told = 0;
  setDiskFullHandler([&told] { ++told; });
  for (const int error : {EACCES, ENOENT, EIO, 0}) noteWriteFailure(error);
  EXPECT_EQ(told, 0);
  noteWriteFailure(ENOSPC);
  noteWriteFailure(EDQUOT);
  noteWriteFailure(ENOSPC);
  EXPECT_EQ(told, 1);
  setDiskFullHandler([&told] { told += 10; });
  noteWriteFailure(EDQUOT);
  EXPECT_EQ(told, 11);
  setDiskFullHandler(nullptr);
  noteWriteFailure(ENOSPC);  // nobody to tell
  EXPECT_EQ(told, 11);
}

// A folder on the way that another could write is named; one only the user's own group may
// write is the user's, as a sticky one is.
TEST(FileSystemTest, AHomeFolderOthersCouldWriteIsNamed) {
  const struct passwd* user = ::getpwuid(::geteuid());
  const struct group* own = user ? ::getgrgid(user->pw_gid) : nullptr;
  const bool privateGroup = own && std::string(own->gr_name) == user->pw_name &&
                            (!own->gr_mem[0] || std::string(own->gr_mem[0]) == user->pw_name);
  const struct group* other = ::getgrnam("nogroup");
  struct Case {
    mode_t mode;
    std::optional<gid_t> group;  // none: the folder's group as made
    bool refused;
  };
  std::vector<Case> cases = {
      {0755, {}, false}, {0777, {}, true}, {01777, {}, false}, {0757, {}, true}};
  if (privateGroup) cases.push_back({0775, user->pw_gid, false});
  if (other && ::geteuid() == 0) cases.push_back({0775, other->gr_gid, true});
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    const fs::path folder = dir.path() / "shared";
    const fs::path home = folder / "home";
    ASSERT_TRUE(createDirectories(home));
    if (c.group) ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), *c.group), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    const std::string why = pathHeldByOthers(home);
    EXPECT_EQ(!why.empty(), c.refused) << std::oct << c.mode << ": " << why;
    if (c.refused) EXPECT_EQ(why, folder.string() + " may be written by other users");
  }
}

// A failed file operation tells why.
TEST(FileSystemTest, FailuresReportTheSystemsReason) {
  testsupport::TempDir dir;
  const fs::path file = dir.path() / "file";
  ASSERT_TRUE(writeFileAtomically(file, Data{1}));
  std::error_code error;
  EXPECT_FALSE(readFileContents(dir.path() / "missing", &error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  error.clear();
  EXPECT_FALSE(createDirectories(file / "sub", &error));
  EXPECT_EQ(error, std::errc::not_a_directory);
  error.clear();
  EXPECT_FALSE(writeFileAtomically(dir.path() / "missing" / "f", Data{1}, &error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  error.clear();
  EXPECT_FALSE(writeFileAtomically(dir.path(), Data{1}, &error));  // a folder is in the way
  EXPECT_EQ(error, std::errc::is_a_directory);
}
