// The Plexa SDK's building blocks: the JSON writer, the text helpers, the message store on a
// real SQLite file and the reachability answers.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analytics/Plexa/PlexaDatabase.h"
#include "analytics/Plexa/PlexaJSON.h"
#include "analytics/Plexa/PlexaReachability.h"
#include "analytics/Plexa/PlexaStrings.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/net/Reachability.h"
#include "platform/sql/Database.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

namespace ombrix {
namespace {

using platform::Dictionary;
using platform::String;
using platform::Value;

// Turns a missing text into "<nil>", so that comparisons can tell it from an empty one; the
// decoding table below relies on the difference.
std::string plexaUtf8(const std::optional<String>& text) {
  return text ? platform::toUtf8(*text) : std::string("<nil>");
}

// Uses one writer throughout and switches its settings between steps, so the order matters:
// readable output is turned off again before the sorting and depth checks, which expect compact
// text.
TEST(PlexaJSONTest, WritesCompactAndReadableTextsAndEscapes) {
  PlexaJSON writer;
  const Value object = Dictionary{{u"a", 1}, {u"b", u"x"}};
  EXPECT_EQ(plexaUtf8(writer.stringWithObject(object)), R"({"a":1,"b":"x"})");
  EXPECT_EQ(plexaUtf8(writer.stringWithObject(Value::array({true, platform::kNull, 2.5, object}))),
            R"([true,null,2.5,{"a":1,"b":"x"}])");
  EXPECT_EQ(plexaUtf8(writer.stringWithFragment(Value(u"q\"\\\b\t\n\f\r\x01\x1f é"))),
            "\"q\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f \xC3\xA9\"");

  // Readable output indents by two blanks per level and puts a blank on both sides of the colon.
  // Empty containers stay on one line.
  writer.setHumanReadable(true);
  EXPECT_EQ(
      plexaUtf8(writer.stringWithObject(Dictionary{{u"a", 1}, {u"b", Dictionary{{u"c", u"x"}}}})),
      "{\n  \"a\" : 1,\n  \"b\" : {\n    \"c\" : \"x\"\n  }\n}");
  EXPECT_EQ(plexaUtf8(writer.stringWithObject(Dictionary{})), "{}");
  EXPECT_EQ(plexaUtf8(writer.stringWithObject(platform::Array{})), "[]");

  writer.setHumanReadable(false);
  writer.setSortKeys(true);
  // Keys are ordered by character code, not by alphabet: B is 0x42 and comes before a, 0x61.
  EXPECT_EQ(plexaUtf8(writer.stringWithObject(Dictionary{{u"b", 1}, {u"a", 2}, {u"B", 3}})),
            R"({"B":3,"a":2,"b":1})");

  // Deeper than the kept maximum is still written.
  Value deep = platform::Array{};
  // Wraps the empty array 600 times, giving 601 arrays of two brackets each, hence the 1202
  // characters expected below.
  for (int i = 0; i < 600; ++i) deep = platform::Array{deep};
  const auto text = writer.stringWithObject(deep);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 2u * 601);
}

// Each row makes the writer fail and checks that it returns no text and fills in domain, code and
// description.
TEST(PlexaJSONTest, FailuresAnswerNothingWithTheirError) {
  struct Case {
    const char* name;
    Value value;
    bool fragment;
    int32_t code;
    const char16_t* description;
  };
  // Code 4 is for a scalar where an object or array is required, code 1 for a key or value that
  // cannot be written. An array passes the inner message on unchanged, but an object replaces it
  // with its own key: the data sits under "in", yet the message names the outer k.
  const Case cases[] = {
      {"scalar at the top", Value(u"x"), false, 4, u"Not valid type for JSON"},
      {"number key", Dictionary{{1, u"x"}}, false, 1, u"JSON object key must be string"},
      {"data", Value(platform::Data{1}), true, 1, u"JSON serialisation not supported for NSData"},
      {"data in an array", Value::array({1, platform::Data{}}), false, 1,
       u"JSON serialisation not supported for NSData"},
      {"data under a key", Dictionary{{u"k", Dictionary{{u"in", platform::Data{}}}}}, false, 1,
       u"Unsupported value for key k in object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlexaJSON writer;
    platform::Error error;
    const auto text = c.fragment ? writer.stringWithFragment(c.value, &error)
                                 : writer.stringWithObject(c.value, &error);
    EXPECT_FALSE(text);
    EXPECT_EQ(error.domain(), String(PlexaJSONErrorDomain));
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.localizedDescription(), String(c.description));
  }
}

TEST(PlexaStringsTest, EncodesDecodesAndDigests) {
  // Every printable ASCII character, a blank, a '%' and a non-ASCII one.
  const String all = u" !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~aZ9é";
  // The form-body variant leaves marks such as ! ' * , : { and } as they are. The URL variant
  // below escapes those too and keeps only letters, digits and - . _ ~ bare. Both write a blank as
  // %20 and é as its two UTF-8 bytes.
  EXPECT_EQ(platform::toUtf8(PXCreatePostEncodedString(all)),
            "%20!\"#%24%25%26'%28%29*%2B,-.%2F:%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60{%7C}~aZ9%C3%A9");
  EXPECT_EQ(
      platform::toUtf8(PXCreateURLEncodedString(all)),
      "%20%21%22%23%24%25%26%27%28%29%2A%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C"
      "%7D~aZ9%C3%A9");
  // The escaped form body reads back as the text itself.
  EXPECT_EQ(plexaUtf8(PXCreateURLDecodedString(PXCreatePostEncodedString(all))),
            platform::toUtf8(all));

  // A plus sign stays a plus and is not read as a blank. A cut-off or non-hexadecimal escape, or
  // bytes that are not valid UTF-8, make the whole result missing, whereas an empty text decodes
  // to an empty text.
  const std::pair<const char16_t*, const char*> decodes[] = {
      {u"plexa%3A%2F%2Fbuy%3Fid%3D5", "plexa://buy?id=5"},
      {u"a+b%20c", "a+b c"},
      {u"%c3%A9", "\xC3\xA9"},
      {u"%", "<nil>"},
      {u"%4", "<nil>"},
      {u"%zz", "<nil>"},
      {u"%C3", "<nil>"},        // half a character
      {u"%ED%A0%80", "<nil>"},  // a surrogate
      {u"", ""},
  };
  for (const auto& [in, out] : decodes)
    EXPECT_EQ(plexaUtf8(PXCreateURLDecodedString(in)), out) << plexaUtf8(String(in));

  // The digest is written as 40 hexadecimal digits in capitals.
  EXPECT_EQ(PXCreateSHA1String("abc"), String(u"A9993E364706816ABA3E25717850C26C9CD0D89D"));

  // Leading white space and one sign are accepted, and reading stops at the first character that
  // is no digit, so "+1x" gives 1 and "x1" gives 0. Values out of range are held at the limits of
  // 32 bits.
  const std::pair<const char16_t*, int32_t> ints[] = {
      {u"1", 1},
      {u" \n1\n", 1},
      {u"+1x", 1},
      {u"-1", -1},
      {u"x1", 0},
      {u"", 0},
      {u"99999999999", INT32_MAX},
      {u"-99999999999", INT32_MIN},
  };
  for (const auto& [in, value] : ints) EXPECT_EQ(plexaIntValue(in), value) << plexaUtf8(String(in));
}

// The store is a shared instance, so it is dropped before and after each test; the sandboxed home
// gives each test its own database file.
class PlexaDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { PlexaDatabase::resetForTesting(); }
  void TearDown() override { PlexaDatabase::resetForTesting(); }

  // Where the store keeps its file. Tests open it directly, either to prepare it or to look at the
  // rows behind the store's back.
  std::filesystem::path file() const { return home.path() / "Documents" / "plexa.db"; }
  void expectHarmless();
  testsupport::SandboxHome home;
};

// Sends 120 messages through the select-and-delete cycle a sender would run. Each batch holds at
// most 50 rows and starts with the session row, which outlives the deletes so that later batches
// can carry it too.
TEST_F(PlexaDatabaseTest, HandsOutBatchesHeadedByTheSessionRow) {
  auto store = PlexaDatabase::initForApplication(u"ab-cd");
  EXPECT_EQ(store, PlexaDatabase::getInstance());
  // The first application id wins: a second call with another id returns the existing store, whose
  // table name keeps the first id, with its hyphen turned into an underscore.
  EXPECT_EQ(PlexaDatabase::initForApplication(u"other"), store);
  EXPECT_EQ(store->table(), String(u"mcab_cd"));
  EXPECT_FALSE(store->selectMessage());

  ASSERT_TRUE(store->insertSession(u"{\"h\":1}"));
  // The session row has key 1, so the messages get keys 2 to 121 and the row with key n holds q =
  // n - 2.
  for (int i = 0; i < 120; ++i)
    ASSERT_TRUE(store->insertMessage(platform::format(u"{\"q\":%d}", i)));

  std::vector<int32_t> counts;
  // Four rounds are enough, so the loop ends at the break and not at its limit.
  for (int round = 0; round < 5; ++round) {
    const auto batch = store->selectMessage();
    ASSERT_TRUE(batch);
    counts.push_back(batch->messageCount);
    EXPECT_EQ(batch->messageSession, String(u"1"));
    // The 13 characters cover the opening brace and the whole first entry, which is the session
    // row in each round.
    EXPECT_EQ(batch->messageJson.substr(0, 13), String(u"{\"o1\":{\"h\":1}"));
    // Only the session row is left, so the batch's last key is the session's own. The loop stops
    // without deleting it, and the direct query below finds it.
    if (batch->messageCount == 1) {
      EXPECT_EQ(batch->messageKey, batch->messageSession);
      EXPECT_EQ(batch->messageJson, String(u"{\"o1\":{\"h\":1}}"));
      break;
    }
    if (round == 0) {
      // The first batch ends at key 50, and that row holds q = 48.
      EXPECT_EQ(batch->messageKey, String(u"50"));
      // The expected text has 30 characters; dropping the first 5, the quoted name o49, leaves the
      // 25 that are compared.
      EXPECT_EQ(batch->messageJson.substr(batch->messageJson.size() - 25),
                String(u"\"o49\":{\"q\":47},\"o50\":{\"q\":48}}").substr(5));
    }
    // Removes the batch up to its last key but spares the session row, so each full batch takes
    // away 49 messages.
    ASSERT_TRUE(store->deleteMessageWithPrimaryKey(batch->messageKey, batch->messageSession));
  }
  // 49 + 49 + 22 messages make 120. With the session row added to each batch the counts are 50, 50
  // and 23, and then the session row comes alone.
  EXPECT_EQ(counts, (std::vector<int32_t>{50, 50, 23, 1}));
  // A key that is not a number is refused.
  EXPECT_FALSE(store->deleteMessageWithPrimaryKey(u"x", u"1"));

  // Rows remember their session; the file is real.
  auto db = platform::sql::Database::open(file());
  ASSERT_TRUE(db);
  auto rows = db->prepare(std::string_view("SELECT pk, sessionpk FROM mcab_cd"));
  ASSERT_EQ(rows->step(), platform::sql::Statement::Step::Row);
  EXPECT_EQ(rows->columnInt64(0), 1);
  EXPECT_EQ(rows->columnInt64(1), 1);
  // Gives up the unfinished SELECT first: SQLite holds a read lock on the file for it, which would
  // stand in the way of the purge.
  rows.reset();

  ASSERT_TRUE(store->purge());
  EXPECT_FALSE(store->selectMessage());
}

// Starts from a table without the sessionpk column and checks that opening the store adds it and
// keeps the old rows.
TEST_F(PlexaDatabaseTest, MigratesATableFromBeforeTheSessionColumn) {
  // SQLite creates the file but not the folders above it.
  platform::createDirectories(file().parent_path());
  {
    // The inner block closes this connection before the store opens the same file.
    auto db = platform::sql::Database::open(file());
    ASSERT_TRUE(
        db->execute("CREATE TABLE mcapp (pk INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                    "message TEXT); INSERT INTO mcapp (message) VALUES ('{\"q\":1}'), "
                    "('{\"q\":2}')"));
  }
  auto store = PlexaDatabase::initForApplication(u"app");
  ASSERT_TRUE(store->insertSession(u"{\"h\":3}"));
  const auto batch = store->selectMessage();
  ASSERT_TRUE(batch);
  // The old messages go out in the same batch as the new session row. Rows are in key order, so
  // the session comes third here and not first.
  EXPECT_EQ(batch->messageJson, String(u"{\"o1\":{\"q\":1},\"o2\":{\"q\":2},\"o3\":{\"h\":3}}"));
  EXPECT_EQ(batch->messageSession, String(u"3"));
  auto db = platform::sql::Database::open(file());
  auto old = db->prepare(std::string_view("SELECT sessionpk FROM mcapp WHERE pk = 2"));
  ASSERT_EQ(old->step(), platform::sql::Statement::Step::Row);
  // Rows from before the migration belong to no session and are marked with -1.
  EXPECT_EQ(old->columnInt64(0), -1);
  // Migrated once: the next start finds the column.
  PlexaDatabase::resetForTesting();
  EXPECT_TRUE(PlexaDatabase::initForApplication(u"app")->initializeTable());
}

TEST_F(PlexaDatabaseTest, AnUnopenableFileMakesEveryCallAHarmlessNoOp) {
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a folder where the file should be" : "a file that is no database");
    // The shared store has to go, or the second round would get the first one's instance instead
    // of trying to open the new file.
    PlexaDatabase::resetForTesting();
    // Clears whatever the earlier round left at this path, which may be a folder.
    std::filesystem::remove_all(file());
    if (folder) {
      std::filesystem::create_directories(file());
    } else {
      // SQLite looks at a file's header only on first access, so this junk can pass a plain open;
      // the store must still report it as not open.
      const std::string junk(4096, 'x');
      platform::createDirectories(file().parent_path());
      platform::writeFileAtomically(file(), platform::Data(junk.begin(), junk.end()));
    }
    expectHarmless();
  }
}

// Checks that the store object exists even when its file could not be opened, and that each call
// then answers false or nothing.
void PlexaDatabaseTest::expectHarmless() {
  // Capturing has to start before the store is created, since the message is written while it
  // opens.
  testsupport::ConsoleCapture console;
  auto store = PlexaDatabase::initForApplication(u"app");
  EXPECT_TRUE(console.contains("Database: Failed to open database with message '"));
  EXPECT_FALSE(store->isOpen());
  EXPECT_FALSE(store->insertSession(u"{}"));
  EXPECT_FALSE(store->insertMessage(u"{}"));
  EXPECT_FALSE(store->selectMessage());
  EXPECT_FALSE(store->deleteMessageWithPrimaryKey(u"1", u"1"));
  EXPECT_FALSE(store->purge());
  EXPECT_FALSE(store->initializeTable());
}

// The id becomes part of the table name inside SQL statements. With a quote, blanks and a
// semicolon in it the table must still be created, take a row and give it back.
TEST_F(PlexaDatabaseTest, AnApplicationIdCannotReachOutsideTheTableName) {
  auto store = PlexaDatabase::initForApplication(u"x\" (a); DROP TABLE y; --");
  ASSERT_TRUE(store->isOpen());
  ASSERT_TRUE(store->insertSession(u"{}"));
  EXPECT_EQ(store->selectMessage()->messageCount, 1);
}

// Checks first how raw flags turn into answers, then the host lookups and the reuse of queries.
// The platform's answer is replaced by a hook, so no real network is involved.
TEST(PlexaReachabilityTest, FlagsMapToTheThreeAnswers) {
  using R = PlexaReachability;
  constexpr uint32_t reachable = platform::kReachabilityFlagsReachable;
  constexpr uint32_t transient = platform::kReachabilityFlagsTransientConnection;
  constexpr uint32_t required = platform::kReachabilityFlagsConnectionRequired;
  constexpr uint32_t direct = platform::kReachabilityFlagsIsDirect;
  constexpr uint32_t cellular = platform::kReachabilityFlagsIsWWAN;
  struct Case {
    std::optional<uint32_t> flags;
    R::ReachabilityStatus internet;
    R::ReachabilityStatus localWiFi;
  };
  // A direct route counts for local Wi-Fi only, and its absence rules local Wi-Fi out. A
  // connection that must first be set up counts as unreachable unless it is cellular. The
  // transient flag then chooses between the two reachable answers.
  const Case cases[] = {
      {std::nullopt, R::NotReachable, R::NotReachable},  // unreadable
      {0, R::NotReachable, R::NotReachable},             // airplane mode
      {reachable, R::ReachableViaOtherLink, R::NotReachable},
      {reachable | transient, R::ReachableViaTransientLink, R::NotReachable},
      {reachable | direct, R::NotReachable, R::ReachableViaOtherLink},  // ad hoc, no gateway
      {reachable | required, R::NotReachable, R::NotReachable},
      {reachable | required | cellular, R::ReachableViaOtherLink, R::NotReachable},
      {reachable | required | cellular | transient, R::ReachableViaTransientLink, R::NotReachable},
  };
  R::resetForTesting();
  R& reachability = R::getInstance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags.value_or(0xFFFFFFFF));
    std::vector<std::string> asked;
    // Records which address is asked about and returns the row's flags. It refers to variables of
    // this round, so each round installs its own.
    platform::setReachabilityQuery([&](const String& target) {
      asked.push_back(platform::toUtf8(target));
      return c.flags;
    });
    EXPECT_EQ(reachability.internetConnectionStatus(), c.internet);
    EXPECT_EQ(reachability.localWiFiConnectionStatus(), c.localWiFi);
    EXPECT_EQ(asked, (std::vector<std::string>{"0.0.0.0", "169.254.0.0"}));
  }
  // From here on only one host name is reachable, over a transient link; other targets get no
  // flags at all.
  platform::setReachabilityQuery([](const String& target) -> std::optional<uint32_t> {
    return target == u"plexa.example" ? reachable | transient : 0;
  });
  testsupport::ConsoleCapture console;
  // No host has been set yet, so the answer is NotReachable and the reason goes to the console.
  EXPECT_EQ(reachability.remoteHostStatus(), R::NotReachable);
  EXPECT_TRUE(console.contains("No hostName or address specified. Cannot determine reachability."));
  reachability.setHostName(u"plexa.example");
  EXPECT_EQ(reachability.remoteHostStatus(), R::ReachableViaTransientLink);
  // Asks about the name passed in and not the one set above; a transient link is enough for a yes.
  EXPECT_TRUE(reachability.isHostReachable(u"plexa.example"));
  EXPECT_FALSE(reachability.isHostReachable(u"other.example"));

  // Empty texts and an address with a part above 255 give no query object, and the number of kept
  // ones must not grow through them.
  const size_t kept = reachability.reachabilityQueryCount();
  EXPECT_EQ(reachability.reachabilityRefForHostName(u""), nullptr);
  EXPECT_EQ(reachability.reachabilityRefForAddress(u""), nullptr);
  EXPECT_EQ(reachability.reachabilityRefForAddress(u"300.1.1.1"), nullptr);
  EXPECT_EQ(reachability.reachabilityQueryCount(), kept);
  // Asking twice for the same name returns the same kept object.
  EXPECT_EQ(reachability.reachabilityRefForHostName(u"plexa.example"),
            reachability.reachabilityRefForHostName(u"plexa.example"));
  // Removes the hook along with the shared instance, so that later tests do not get this test's
  // answers.
  platform::setReachabilityQuery(nullptr);
  R::resetForTesting();
}

}  // namespace
}  // namespace ombrix
