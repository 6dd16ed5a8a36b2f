// The bridge's storage operations as pages call them: fetches into the web cache and their
// callbacks, cached file references, web data, and page databases of every scope.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/OMXDatabase.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/LocalFolders.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/SteppingClock.h"
#include "tests/web/WebViewLayerSupport.h"
#include "web/OMXWebDatabaseManager.h"
#include "web/OmbrixURLRequest.h"
#include "web/OmbrixWebScript.h"

namespace webtest {
namespace {

using platform::String;
using platform::Value;

class WebScriptStorageTest : public WebViewLayerFixture {
 protected:
  void SetUp() override {
    WebViewLayerFixture::SetUp();
    platform::OutsideSource::resetAllForTesting();  // each test's pages start with their whole time
    ombrix::WebLayer::install({[cache = cache_] { return cache; },
                               [pages = pages_] { return pages; },
                               [dbs = databases_] { return dbs; }});
    view_ = std::make_shared<ombrix::OmbrixWebView>(platform::Rect(0, 0, 320, 400));
    controller_.configWebView(*view_);
    view_->setOmbrixURL(url("http://h/iphone/p/index.html"));
    view_->plugOmbrixScript();
  }
  Value call(const char16_t* name, platform::Array args = {}) {
    return host(*view_).callScriptObject(u"Ombrix", name, std::move(args));
  }
  // The queued requests' addresses, head first.
  std::vector<std::string> queued() {
    std::vector<std::string> urls;
    for (const auto& r : cache_->queuedRequests())
      urls.push_back(platform::toUtf8(r->url().absoluteString()));
    return urls;
  }
  std::vector<std::string> pageScripts(std::string_view prefix) {
    std::vector<std::string> out;
    for (const String& s : host(*view_).evaluatedScripts()) {
      std::string text = platform::toUtf8(s);
      if (text.starts_with(prefix)) out.push_back(text);
    }
    return out;
  }

  FakePageController controller_;
  std::shared_ptr<ombrix::OmbrixWebView> view_;
};

TEST_F(WebScriptStorageTest, FetchesLandInTheCacheAndTheCurrentKeyHearsOfIt) {
  testsupport::HttpTestServer server;
  for (const char* path : {"/iphone/p/img/a.png", "/iphone/p/b.png", "/iphone/p/c.png"})
    server.route(path, testsupport::HttpReply::ok(path));
  view_->setOmbrixURL(url(server.url("/iphone/p/index.html")));
  const auto fetched = [&](size_t n) {
    return pumpUntil([&] { return server.requestCount() >= n && queued().empty(); });
  };

  // A plain reference is a cached file's; with a key it must name its scheme itself.
  call(u"fetch_job_", {Value(u"img/a.png"), Value(u"k")});
  EXPECT_TRUE(queued().empty());
  call(u"fetch_", {Value(u"img/a.png")});
  ASSERT_EQ(queued(), std::vector<std::string>{server.url("/iphone/p/img/a.png")});
  ASSERT_TRUE(pumpUntil(
      [&] { return cachedText(server.url("/iphone/p/img/a.png")) == "/iphone/p/img/a.png"; }));
  EXPECT_TRUE(pageScripts("ombrixFetch").empty());

  // Already cached: nothing queued, no callback.
  call(u"fetch_job_", {Value(u"ombrix_cache_file://img/a.png"), Value(u"k")});
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(view_->ombrixScript()->fetchCount(), 0u);

  // Two fetches under one key: only the second calls back. Key and path arrive as literals.
  call(u"fetch_job_", {Value(u"ombrix_cache_file://b.png"), Value(u"it's")});
  call(u"fetch_job_", {Value(u"ombrix_cache_file://c.png"), Value(u"it's")});
  ASSERT_TRUE(fetched(3));
  ASSERT_TRUE(pumpUntil([&] { return !pageScripts("ombrixFetch").empty(); }));
  const std::optional<String> path =
      cache_->cacheFilePath(platform::fromUtf8(server.url("/iphone/p/c.png")));
  ASSERT_TRUE(path);
  EXPECT_EQ(pageScripts("ombrixFetch"), std::vector<std::string>{"ombrixFetchSucceed('it\\'s', '" +
                                                                 platform::toUtf8(*path) + "')"});
  EXPECT_EQ(view_->ombrixScript()->fetchCount(), 0u);

  call(u"fetch_job_", {Value(u"ombrix_cache_file://gone.png"), Value(u"g\\")});
  ASSERT_TRUE(pumpUntil([&] { return !pageScripts("ombrixFetchFailed").empty(); }));
  EXPECT_EQ(pageScripts("ombrixFetchFailed"),
            std::vector<std::string>{"ombrixFetchFailed('g\\\\')"});
}

TEST_F(WebScriptStorageTest, CachedReferencesWebDataAndHtml) {
  writeText(resources_ / "img" / "logo.png", "bundled");
  const Value cached = call(u"cachePath_", {Value(u"img/logo.png")});
  ASSERT_TRUE(cached.isString());
  EXPECT_NE(cached.string(), u"img/logo.png");
  // The page gets an address of the folder that serves the file, never a file: address.
  EXPECT_EQ(call(u"cacheUri_", {Value(u"img/logo.png")}),
            Value(u"ombrix-local://web-bundle/img/logo.png"));
  // A reference that resolves to nothing comes back as given.
  EXPECT_EQ(call(u"cacheUri_", {Value(u"ombrix_nothing://x")}), Value(u"ombrix_nothing://x"));
  // So does one whose file lies outside the folders served to pages (it has no address).
  platform::LocalFolders::serve(String(ombrix::OmbrixWebCache::kBundleFolderName),
                                home_.path() / "elsewhere");
  EXPECT_EQ(call(u"cacheUri_", {Value(u"img/logo.png")}), Value(u"img/logo.png"));
  EXPECT_EQ(call(u"cachePath_", {Value(u"img/logo.png")}), cached);
  platform::LocalFolders::serve(String(ombrix::OmbrixWebCache::kBundleFolderName), resources_);
  EXPECT_EQ(call(u"cachePath_", {Value(u"missing.png")}), Value(u"missing.png"));

  EXPECT_EQ(call(u"load_cache_", {Value(u"note"), Value(0)}), Value(String()));
  call(u"save_content_",
       {Value(u"note"), Value(u"<img src=\"ombrix_cache_file://img/logo.png\">é")});
  EXPECT_EQ(call(u"load_cache_", {Value(u"note"), Value(0)}),
            Value(u"<img src=\"ombrix_cache_file://img/logo.png\">é"));
  const Value rewritten = call(u"load_cache_", {Value(u"note"), Value(1)});
  EXPECT_EQ(rewritten,
            call(u"convertHtml_", {Value(u"<img src=\"ombrix_cache_file://img/logo.png\">é")}));
  EXPECT_NE(rewritten.string().find(u"ombrix-local://web-bundle/img/logo.png"), String::npos);
  EXPECT_EQ(call(u"load_cache_", {Value(u"note"), Value(7)}), Value(String()));
  EXPECT_TRUE(call(u"interval_", {Value(u"note")}).isNumber());
  EXPECT_TRUE(call(u"convertHtml_").isAbsent());
}

TEST_F(WebScriptStorageTest, DatabasesByScopeWithJsonRows) {
  testsupport::ConsoleCapture console;
  EXPECT_EQ(call(u"db_scope_", {Value(u"d"), Value(0)}), Value(0));
  EXPECT_TRUE(console.contains("NEVER use Scope_undefined"));
  EXPECT_EQ(call(u"db_scope_", {Value(u"d"), Value(-2)}), Value(0));
  EXPECT_TRUE(console.contains("unknown db scope -2"));
  EXPECT_EQ(call(u"db_scope_", {Value(u"d"), Value(2)}), Value(0));  // the fake has none

  for (const int scope : {1, 3}) {
    SCOPED_TRACE(scope);
    const Value name(u"d"), sc(scope);
    EXPECT_EQ(call(u"db_scope_update_arguments_",
                   {name, sc, Value(u"create table if not exists t (a, b)"), Value()}),
              Value(1));
    EXPECT_EQ(call(u"db_scope_update_arguments_",
                   {name, sc, Value(u"insert into t values (?, ?)"), Value(u"[1, \"x'\"]")}),
              Value(1));
    // An object or broken JSON as arguments: refused before anything runs.
    EXPECT_EQ(call(u"db_scope_update_arguments_",
                   {name, sc, Value(u"insert into t values (?, ?)"), Value(u"{\"a\":1}")}),
              Value(0));
    EXPECT_EQ(call(u"db_scope_update_arguments_",
                   {name, sc, Value(u"insert into t values (?, ?)"), Value(u"[1,")}),
              Value(0));
    EXPECT_TRUE(
        call(u"db_scope_query_arguments_", {name, sc, Value(u"select * from t"), Value(u"{}")})
            .isAbsent());
    EXPECT_EQ(call(u"db_scope_query_arguments_", {name, sc, Value(u"select a, b from t")}),
              Value(u"[[1,\"x'\"]]"));
    EXPECT_TRUE(
        call(u"db_scope_query_arguments_", {name, sc, Value(u"select nonsense")}).isAbsent());

    // Key-value: the four-argument form only changes what exists, and answers whether it kept
    // the value.
    EXPECT_EQ(call(u"db_scope_key_value_", {name, sc, Value(u"k"), Value(u"v")}), Value(0));
    EXPECT_TRUE(call(u"db_scope_key_", {name, sc, Value(u"k")}).isAbsent());
    EXPECT_EQ(call(u"db_scope_key_value_life_", {name, sc, Value(u"k"), Value(u"v"), Value(-1)}),
              Value(1));
    EXPECT_EQ(call(u"db_scope_key_", {name, sc, Value(u"k")}), Value(u"v"));
    EXPECT_EQ(call(u"db_scope_key_value_", {name, sc, Value(u"k"), Value(u"w")}), Value(1));
    EXPECT_EQ(call(u"db_scope_key_", {name, sc, Value(u"k")}), Value(u"w"));
    // After a statement that changed a row, one that changes none still answers 0.
    EXPECT_EQ(call(u"db_scope_key_value_", {name, sc, Value(u"other"), Value(u"w")}), Value(0));
  }

  // The page's SQL on databases in memory ran in the pages' helper, as on files.
  EXPECT_GE(databases_->pagesSql().starts(), 1u);

  // Scope 1 belongs to the page: the same database until the next load, when it goes whole.
  EXPECT_EQ(view_->ombrixScript()->pageDatabaseCount(), 1u);
  const std::filesystem::path kept =
      platform::pathFromString(view_->ombrixScript()->pageDatabase(u"d")->dbFilename());
  EXPECT_TRUE(std::filesystem::exists(kept));
  view_->ombrixScript()->clearSessionState();
  EXPECT_FALSE(std::filesystem::exists(kept));
  EXPECT_TRUE(call(u"db_scope_query_arguments_", {Value(u"d"), Value(1), Value(u"select * from t")})
                  .isAbsent());
}

TEST_F(WebScriptStorageTest, OutsideSqlReachesNoOtherFileAndHasBoundedAnswers) {
  // The hostile statements run to their own budgets, which under the sanitizers spend more than
  // the pages' time; what each may reach is what is tested here.
  platform::AllowanceLimits roomy;
  roomy.timeShare = 1;
  roomy.burstSeconds = 60;
  platform::OutsideSource::pages().renewForTesting(roomy);
  const std::string elsewhere =
      (platform::documentsDirectory().parent_path() / "elsewhere.db").string();
  const String hostile[] = {
      platform::fromUtf8("attach database '" + elsewhere + "' as x"),
      platform::fromUtf8("vacuum into '" + elsewhere + "'"),
      platform::fromUtf8("select load_extension('" + elsewhere + "')"),
      u"select zeroblob(400000000)",
  };
  for (const int scope : {1, 3, 5}) {
    SCOPED_TRACE(scope);
    for (const String& sql : hostile) {
      // From a page, as an update and as a query; from the server (108).
      EXPECT_EQ(call(u"db_scope_update_arguments_", {Value(u"d"), Value(scope), Value(sql)}),
                Value(0));
      EXPECT_TRUE(
          call(u"db_scope_query_arguments_", {Value(u"d"), Value(scope), Value(sql)}).isAbsent());
      if (scope >= 3) {
        databases_->serverPushedUpdate(
            Value::array({Value(108), Value(u"d"), Value(scope), Value(sql), Value()}));
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
  // An answer past its row cap is refused whole.
  EXPECT_TRUE(call(u"db_scope_query_arguments_",
                   {Value(u"d"), Value(1),
                    Value(u"with recursive c(x) as (select 1 union all select x + 1 from c "
                          u"limit 60000) select x from c")})
                  .isAbsent());
  EXPECT_EQ(call(u"db_scope_query_arguments_", {Value(u"d"), Value(1), Value(u"select 1")}),
            Value(u"[[1]]"));
}

// An answer is counted as the JSON text it becomes: 3 million control characters take 18 MB
// as JSON, past the 16 MiB cap, where 1 million take 6 MB.
TEST_F(WebScriptStorageTest, AnAnswerIsCutAtItsCapInTheBytesOfItsJson) {
  // A page's statement has 0.2 s of its helper's processor time, which making the text takes
  // past in a helper built with ThreadSanitizer; the other builds run it.
  if (testsupport::kUnderThreadSanitizer)
    GTEST_SKIP() << "a page's statement time is too short for a ThreadSanitizer helper";
  // Making the text takes time on a loaded machine; the answer's size is what is tested.
  platform::AllowanceLimits roomy;
  roomy.timeShare = 1;
  roomy.burstSeconds = 60;
  platform::OutsideSource::pages().renewForTesting(roomy);
  const auto controls = [&](int count) {
    return call(u"db_scope_query_arguments_",
                {Value(u"d"), Value(1),
                 Value(platform::format("select length(x), x from (select "
                                        "replace(hex(zeroblob(%d)), '00', char(1)) as x)",
                                        count))});
  };
  const Value within = controls(1000000);
  ASSERT_TRUE(within.isString());
  EXPECT_TRUE(within.string().starts_with(u"[[1000000,\"\\u0001"));
  EXPECT_TRUE(controls(3000000).isAbsent());
}

// A query the client runs itself (a page's, where no manager and so no helper is there):
// writing the answer is the statement's time too. On a clock that moves on at each look, a
// statement of many rows ends well within its time, and looking again at each row built
// takes its answer past it, so the page is answered as for a failed query. A few rows fit.
TEST_F(WebScriptStorageTest, AnAnswerWhoseWritingPassesTheStatementsTimeIsCut) {
  const double forOneCall = platform::OutsideSource::pages()->timeForOneCall();
  ASSERT_GT(forOneCall, 0);
  // The statement alone looks about once every 200 rows, its answer at least once a row: 2 000
  // looks fill the time.
  platform::Clock::setShared(std::make_shared<testsupport::SteppingClock>(
      std::make_shared<platform::ManualClock>(), forOneCall / 2000));
  struct SharedClockBack {
    ~SharedClockBack() { platform::Clock::setShared(nullptr); }
  } back;
  const std::shared_ptr<ombrix::OMXDatabase> db = ombrix::OMXDatabase::createWithMemory();
  ASSERT_TRUE(db);
  const auto rows = [&](int count) {
    platform::OutsideSource::resetAllForTesting();
    return db->newQueryResultJSON(
        platform::format("with recursive c(i) as (select 1 union all select i + 1 from c where i "
                         "< %d) select i from c",
                         count),
        {}, platform::OutsideSource::pages().allowance().get());
  };
  testsupport::ConsoleCapture console;
  EXPECT_EQ(rows(3), String(u"[[1],[2],[3]]"));
  EXPECT_FALSE(rows(20000));
  EXPECT_TRUE(console.contains("passes its time budget"));
}

// A page's transaction would be closed with its database when 16 others open, losing what it
// held: the page cannot open one, each write lands as it is made, and a write the database
// refuses (at its size cap) answers 0, a key-value save included.
TEST_F(WebScriptStorageTest, APageIsToldOfEveryWriteThatDidNotLand) {
  // The writes fill the database (each synced to disk): the pages' time is not what this test
  // is about, so their allowance outlasts them.
  platform::AllowanceLimits roomy;
  roomy.timeShare = 1;
  roomy.burstSeconds = 60;
  platform::OutsideSource::pages().renewForTesting(roomy);
  const Value name(u"d"), user(ombrix::Scope_user);
  const auto update = [&](const char16_t* sql) {
    return call(u"db_scope_update_arguments_", {name, user, Value(sql)});
  };
  EXPECT_EQ(update(u"create table t (x)"), Value(1));
  EXPECT_EQ(update(u"begin"), Value(0));
  EXPECT_EQ(update(u"insert into t values (1)"), Value(1));
  EXPECT_EQ(update(u"insert into t values (2)"), Value(1));
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(call(u"db_scope_", {Value(platform::format("other%d", i)), user}), Value(1));
  EXPECT_EQ(update(u"insert into t values (3)"), Value(1));
  EXPECT_EQ(update(u"rollback"), Value(0));
  EXPECT_EQ(
      call(u"db_scope_query_arguments_", {name, user, Value(u"select group_concat(x) from t")}),
      Value(u"[[\"1,2,3\"]]"));

  EXPECT_EQ(call(u"db_scope_key_value_life_", {name, user, Value(u"k"), Value(u"v"), Value(-1)}),
            Value(1));
  EXPECT_EQ(call(u"db_scope_key_value_", {name, user, Value(u"k"), Value(u"w")}), Value(1));
  for (int i = 0; i < 100 && update(u"insert into t values (zeroblob(100000))") == Value(1); ++i) {
  }
  const Value large(String(200000, u'x'));
  // A save runs in the pages' helper, after the page's statements, and is answered once
  // written: one that fails is told 0 and logged, and its value is not read back.
  testsupport::ConsoleCapture console;
  EXPECT_EQ(call(u"db_scope_key_value_life_", {name, user, Value(u"k2"), large, Value(-1)}),
            Value(0));
  EXPECT_TRUE(console.contains("failed to execute update for key/value k2/"));
  EXPECT_TRUE(call(u"db_scope_key_", {name, user, Value(u"k2")}).isAbsent());
  EXPECT_EQ(call(u"db_scope_key_value_", {name, user, Value(u"k"), large}), Value(0));
  EXPECT_EQ(call(u"db_scope_key_", {name, user, Value(u"k")}), Value(u"w"));
}

// A statement on a page database's file runs in the pages' SQL helper: the page's call is
// answered later, the main loop going on meanwhile (what was posted after the calls runs before
// any answer), and one page's calls are answered in the order made, each seeing the writes
// before it.
TEST_F(WebScriptStorageTest, AFilesStatementIsAnsweredLaterInOrderWhileTheLoopTurns) {
  std::vector<std::string> seen;
  const auto ask = [&](const char16_t* operation, const char16_t* sql, std::string tag) {
    host(*view_).callScriptObjectLater(
        u"Ombrix", operation, {Value(u"d"), Value(ombrix::Scope_user), Value(sql)},
        [&seen, tag](Value answer) {
          seen.push_back(tag + "=" +
                         (answer.isString() ? platform::toUtf8(answer.string())
                                            : std::to_string(answer.longLongValue())));
        });
  };
  ask(u"db_scope_update_arguments_", u"create table t (x)", "create");
  ask(u"db_scope_update_arguments_", u"insert into t values (1)", "insert");
  ask(u"db_scope_query_arguments_", u"select count(*) from t", "count");
  ask(u"db_scope_update_arguments_", u"insert into nowhere values (1)", "failed");
  EXPECT_TRUE(seen.empty());
  platform::postToMainThread([&] { seen.push_back("turn"); });
  ASSERT_TRUE(pumpUntil([&] { return seen.size() == 5; }));
  EXPECT_EQ(seen,
            (std::vector<std::string>{"turn", "create=1", "insert=1", "count=[[1]]", "failed=0"}));
}

// A page's key-value calls wait in the pages' helper behind the page's calls before them (an
// endless statement among them), never on the main thread: each is answered once those have
// run, the key read seeing the saves queued before it, null as empty text, the expiry of its
// entry as at the call.
TEST_F(WebScriptStorageTest, KeyValueCallsAreAnsweredInThePagesHelperInOrder) {
  // The endless statement is ended by the helper's own guard; the pages' time outlasts what
  // it spends, so that the calls after it are not slowed.
  platform::AllowanceLimits roomy;
  roomy.timeShare = 1;
  roomy.burstSeconds = 60;
  platform::OutsideSource::pages().renewForTesting(roomy);
  // Entries' lives on a clock of the test's own.
  auto clock = std::make_shared<platform::ManualClock>();
  platform::Clock::setShared(clock);
  struct SharedClockBack {
    ~SharedClockBack() { platform::Clock::setShared(nullptr); }
  } back;
  const Value name(u"d"), user(ombrix::Scope_user);
  // Held by the answers too: one the test leaves unanswered comes when the view goes.
  const auto held = std::make_shared<std::vector<std::string>>();
  std::vector<std::string>& seen = *held;
  const auto ask = [&](const char16_t* operation, platform::Array arguments, std::string tag) {
    platform::Array all{name, user};
    all.insert(all.end(), arguments.begin(), arguments.end());
    host(*view_).callScriptObjectLater(
        u"Ombrix", operation, std::move(all), [held, tag](Value answer) {
          held->push_back(tag + "=" +
                          (answer.isString()   ? platform::toUtf8(answer.string())
                           : answer.isAbsent() ? std::string("undefined")
                                               : std::to_string(answer.longLongValue())));
        });
  };
  ask(u"db_scope_query_arguments_",
      {Value(u"with recursive c(x) as (select 1 union all select x + 1 from c) "
             u"select count(*) from c")},
      "endless");
  ASSERT_TRUE(pumpUntil([&] { return databases_->pagesSql().callUnderWay(); }));
  // Saves are queued behind it, answered once written.
  ask(u"db_scope_key_value_life_", {Value(u"k"), Value(u"v"), Value(-1)}, "save k");
  ask(u"db_scope_key_value_life_", {Value(u"short"), Value(u"s"), Value(50)}, "save short");
  ask(u"db_scope_key_value_life_", {Value(u"nul"), Value(), Value(-1)}, "save nul");
  ask(u"db_scope_key_value_", {Value(u"k"), Value(u"w")}, "set k");
  ask(u"db_scope_key_value_", {Value(u"none"), Value(u"w")}, "set none");
  ask(u"db_scope_key_", {Value(u"k")}, "k");
  ask(u"db_scope_key_", {Value(u"nul")}, "nul");
  ask(u"db_scope_key_", {Value(u"none")}, "none");
  ask(u"db_scope_key_", {Value(u"short")}, "short");
  platform::postToMainThread([&] { seen.push_back("turn"); });
  // The main loop turns while the helper runs; nothing is answered until the endless one ends.
  for (int i = 0; i < 20; ++i) platform::RunLoop::current().runFor(0.001);
  EXPECT_EQ(seen, std::vector<std::string>{"turn"});

  ASSERT_TRUE(pumpUntil([&] { return seen.size() == 11; })) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"turn", "endless=undefined", "save k=1", "save short=1",
                                            "save nul=1", "set k=1", "set none=0", "k=w",
                                            "nul=", "none=undefined", "short=s"}));
  // Its life past: absent, as the synchronous read answers.
  clock->advance(60);
  seen.clear();
  ask(u"db_scope_key_", {Value(u"short")}, "short");
  ASSERT_TRUE(pumpUntil([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen, std::vector<std::string>{"short=undefined"});
  EXPECT_TRUE(call(u"db_scope_key_", {name, user, Value(u"short")}).isAbsent());
}

// A page gone before its answer: the answer comes to no one, and what the call held goes.
TEST_F(WebScriptStorageTest, APageGoneBeforeItsAnswerIsLeftQuietly) {
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watched = held;
  host(*view_).callScriptObjectLater(u"Ombrix", u"db_scope_query_arguments_",
                                     {Value(u"d"), Value(ombrix::Scope_user), Value(u"select 1")},
                                     [held = std::move(held)](Value) { ++*held; });
  view_.reset();
  ASSERT_TRUE(pumpUntil([&] { return databases_->pagesSql().waiting() == 0; }));
  EXPECT_TRUE(watched.expired());
}

// A page gone while its answer's text is being written (another page loading in its view): the
// writing stops, and what it held (the call, the rows, their text and the pages' memory for
// them) goes.
TEST_F(WebScriptStorageTest, APageGoneWhileItsAnswerIsWrittenStopsTheWriting) {
  ombrix::OMXDatabase::setAnswerSliceBytesForTesting(1);  // a row a turn
  struct SliceBack {
    ~SliceBack() { ombrix::OMXDatabase::setAnswerSliceBytesForTesting(0); }
  } back;
  platform::SourceAllowance& pages = *platform::OutsideSource::pages();
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watched = held;
  host(*view_).callScriptObjectLater(
      u"Ombrix", u"db_scope_query_arguments_",
      {Value(u"d"), Value(ombrix::Scope_user),
       Value(u"with recursive c(x) as (select 1 union all select x + 1 from c limit 5000) "
             u"select x from c")},
      [held = std::move(held)](Value) { ++*held; });
  // The rows answered, their text under way: its room reserved (48 bytes a row, where the
  // answer's frame while read holds some 18).
  ASSERT_TRUE(pumpUntil([&] { return pages.memoryHeld() > 200000; }));
  for (int i = 0; i < 3; ++i) platform::RunLoop::current().runFor(0);
  EXPECT_GT(pages.memoryHeld(), 200000u);
  view_->loadOmbrixUrl(url("http://h/iphone/p/next.html"));
  // Stopped within a turn or two, not after the thousands of rows left.
  for (int i = 0; i < 10 && !watched.expired(); ++i) platform::RunLoop::current().runFor(0);
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(pages.memoryHeld(), 0u);
}

}  // namespace
}  // namespace webtest
