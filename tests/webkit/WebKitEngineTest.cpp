// The web view on the real engine: the behaviours the scriptable host is held to (navigation
// policy, evaluation, bridge calls with results, load failures), plus what only an engine
// has (a page that loops, rendering). One engine and one X server for the whole binary.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/LocalFolders.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/net/CookieStore.h"
#include "platform/net/FormBody.h"
#include "platform/net/Reachability.h"
#include "platform/net/SignedForm.h"
#include "platform/sql/AllocationMeter.h"
#include "platform/ui/ViewRenderer.h"
#include "platform/ui/WebView.h"
#include "platform/webkit/WebKitEngine.h"
#include "tests/support/ArdentServer.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"
#include "tests/webkit/EngineSuite.h"

using platform::String;
using platform::Value;

namespace {

struct Recorder : platform::WebViewDelegate {
  std::vector<std::string> events;
  std::vector<std::pair<std::string, platform::WebViewNavigationType>> asked;
  std::vector<std::string> bodies;  // of the requests asked about, in order
  std::vector<std::string> refuse;  // address prefixes to refuse
  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView&, platform::WebRequest& request,
      platform::WebViewNavigationType type) override {
    const std::string url = platform::toUtf8(request.url.absoluteString());
    asked.emplace_back(url, type);
    bodies.emplace_back(request.body.begin(), request.body.end());
    for (const std::string& prefix : refuse)
      if (url.rfind(prefix, 0) == 0) return false;
    return true;
  }
  void webViewDidStartLoad(platform::WebView&) override { events.push_back("start"); }
  void webViewDidFinishLoad(platform::WebView&) override { events.push_back("finish"); }
  void webViewDidFailLoadWithError(platform::WebView&,
                                   const std::optional<platform::Error>& error) override {
    events.push_back("fail " + (error ? platform::toUtf8(error->domain()) : std::string()));
  }
};

// A window object that adds numbers, echoes its arguments and has one property.
struct Calculator : platform::ScriptObject {
  std::vector<platform::Array> calls;
  Value invokeScriptMethod(platform::StringView name, std::span<const Value> args) override {
    calls.emplace_back(args.begin(), args.end());
    if (name == u"add") return Value(args[0].longLongValue() + args[1].longLongValue());
    if (name == u"echo") return Value(platform::Array(args.begin(), args.end()));
    return {};
  }
  Value scriptProperty(platform::StringView name) override {
    return name == u"version" ? Value(String(u"1.2")) : Value();
  }
  std::vector<String> scriptPropertyNames() const override { return {u"version"}; }
};

// A sparse file of `size` bytes: large to read, nothing on the disk.
bool writeSparseFile(const std::filesystem::path& file, off_t size) {
  return platform::writeFileAtomically(file, platform::dataFromBytes("")) &&
         ::truncate(file.c_str(), size) == 0;
}

// Files "big0.bin", "big1.bin", ... of `size` bytes each, sparse.
bool writeSparseFiles(const std::filesystem::path& folder, int count, off_t size) {
  for (int i = 0; i < count; ++i)
    if (!writeSparseFile(folder / ("big" + std::to_string(i) + ".bin"), size)) return false;
  return true;
}

class WebKitEngineTest : public ::testing::Test {
 protected:
  // The owner the served folders of these tests name: documents at the web host's address.
  static bool webHostsPages(const platform::URL& document) {
    return document.scheme() == u"http" && document.host() == u"127.0.0.1" && document.port() == 9;
  }

  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(enginetest::startEngineForNewViews()); }

  void SetUp() override {
    platform::WebKitEngine::setEvaluationTimeout(10.0);
    view = std::make_shared<platform::WebView>(platform::Rect(0, 0, 320, 480),
                                               platform::WebViewSession::kClient);
    view->setServedFolders({u"engine-test", u"other-test", u"engine-big"});
    view->setDelegate(&recorder);
  }
  void TearDown() override { view->setDelegate(nullptr); }

  // Runs the main loop until the delegate has seen `count` events or 20 s passed.
  bool waitForEvents(size_t count, double seconds = 20) {
    return enginetest::runUntil([&] { return recorder.events.size() >= count; }, seconds);
  }
  void loadAndWait(const std::string& html) {
    const size_t before = recorder.events.size();
    view->loadHTMLString(platform::fromUtf8(html), std::nullopt);
    ASSERT_TRUE(waitForEvents(before + 2));
  }
  std::string eval(const std::string& script) {
    return platform::toUtf8(
        view->stringByEvaluatingJavaScriptFromString(platform::fromUtf8(script)));
  }
  // Loads a page whose server never answers and stops it once its request is at the server;
  // the events before the stop are cleared.
  void stopALoadUnderWay(testsupport::HttpTestServer& server) {
    server.route("/slow", testsupport::HttpReply::silence());
    const size_t before = recorder.events.size();
    view->loadRequest(
        platform::WebRequest(*platform::URL::parse(platform::fromUtf8(server.url("/slow")))));
    ASSERT_TRUE(waitForEvents(before + 1));  // started
    ASSERT_TRUE(enginetest::runUntil([&] { return server.requestCount() >= 1; }));
    recorder.events.clear();
    view->stopLoading();
  }

  Recorder recorder;
  std::shared_ptr<platform::WebView> view;
};

TEST_F(WebKitEngineTest, LoadsTextAndEvaluatesScriptAsText) {
  loadAndWait("<html><body><p id=a>hi</p><script>var x = 6 * 7;</script></body></html>");
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "finish"}));
  ASSERT_FALSE(recorder.asked.empty());
  EXPECT_EQ(recorder.asked[0].first, "about:blank");
  EXPECT_FALSE(view->isLoading());
  const std::pair<const char*, const char*> cases[] = {
      {"x", "42"},
      {"document.getElementById('a').textContent", "hi"},
      {"undefined", ""},
      {"null", ""},
      {"throw 1", ""},
      {"true", "true"},
      {"'\\u00e9t\\u00e9'", "\xC3\xA9t\xC3\xA9"},
      {"({})", ""},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(eval(script), expected) << script;
}

// The client's files reach pages only by the address of the folder serving them: a page of
// the folder, or one at the web host's address, loads them; no page loads a file by its path;
// text without an address has an origin of its own.
TEST_F(WebKitEngineTest, PagesReachLocalFilesOnlyThroughServedFolders) {
  testsupport::TempDir folder, elsewhere;
  const auto write = [](const std::filesystem::path& file, const std::string& text) {
    ASSERT_TRUE(platform::writeFileAtomically(file, platform::dataFromBytes(text)));
  };
  write(folder.path() / "lib.js", "window.libRan = (window.libRan || 0) + 1;");
  write(folder.path() / "page.html", "<title>served</title><script src='lib.js'></script>");
  write(elsewhere.path() / "other.js", "window.otherRan = 1;");
  platform::LocalFolders::serve(u"engine-test", folder.path(), webHostsPages);
  const auto script = [](const std::string& address) {
    return "<script src='" + address + "'></script>";
  };
  const std::string servedByPath = script("file://" + (folder.path() / "lib.js").string());
  const std::string otherByPath = script("file://" + (elsewhere.path() / "other.js").string());
  const std::string byAddress = script("ombrix-local://engine-test/lib.js");

  view->loadRequest(
      platform::WebRequest(*platform::URL::parse(u"ombrix-local://engine-test/page.html")));
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(eval("document.title"), "served");
  EXPECT_EQ(eval("String(window.libRan)"), "1");
  EXPECT_EQ(eval("location.protocol"), "ombrix-local:");

  // A page at a web address: the served file by its address, never a file by its path.
  view->loadHTMLString(platform::fromUtf8(byAddress + servedByPath + otherByPath),
                       platform::URL::parse(u"http://127.0.0.1:9/iphone/static_home"));
  ASSERT_TRUE(waitForEvents(4));
  EXPECT_EQ(eval("location.origin"), "http://127.0.0.1:9");
  EXPECT_EQ(eval("String(window.libRan)"), "1");
  EXPECT_EQ(eval("String(window.otherRan)"), "undefined");

  // Text without an address: an origin shared with nothing.
  loadAndWait(otherByPath);
  EXPECT_EQ(eval("String(self.origin)"), "null");
  EXPECT_EQ(eval("String(window.otherRan)"), "undefined");
  platform::LocalFolders::serve(u"engine-test", {});
}

// A served folder answers its own documents and its owner's; for any other page its files are
// as missing as those that do not exist: the page can neither run one nor tell which exist.
TEST_F(WebKitEngineTest, AServedFolderAnswersOnlyTheDocumentsItBelongsTo) {
  testsupport::TempDir folder, other;
  ASSERT_TRUE(platform::writeFileAtomically(folder.path() / "lib.js",
                                            platform::dataFromBytes("window.libRan = 1;")));
  const std::string probe =
      "<script>window.seen = [];</script>"
      "<script src='ombrix-local://engine-test/lib.js' onload=\"seen.push('lib loaded')\" "
      "onerror=\"seen.push('lib failed')\"></script>"
      "<script src='ombrix-local://engine-test/none.js' onload=\"seen.push('none loaded')\" "
      "onerror=\"seen.push('none failed')\"></script>";
  ASSERT_TRUE(
      platform::writeFileAtomically(folder.path() / "page.html", platform::dataFromBytes(probe)));
  ASSERT_TRUE(
      platform::writeFileAtomically(other.path() / "page.html", platform::dataFromBytes(probe)));
  platform::LocalFolders::serve(u"engine-test", folder.path(), webHostsPages);
  platform::LocalFolders::serve(u"other-test", other.path());
  const std::string answered = "lib loaded,none failed 1";
  const std::string refused = "lib failed,none failed undefined";
  const struct {
    const char16_t* document;  // null: text without an address
    bool byText;
    const std::string& seen;
  } cases[] = {
      {u"http://127.0.0.1:9/iphone/static_home", true, answered},
      {u"ombrix-local://engine-test/page.html", false, answered},
      {u"http://127.0.0.1:8/iphone/static_home", true, refused},
      {u"http://localhost:9/page", true, refused},
      {nullptr, true, refused},
      {u"ombrix-local://other-test/page.html", false, refused},
  };
  for (const auto& c : cases) {
    const size_t before = recorder.events.size();
    if (!c.byText)
      view->loadRequest(platform::WebRequest(*platform::URL::parse(c.document)));
    else if (c.document)
      view->loadHTMLString(platform::fromUtf8(probe), platform::URL::parse(c.document));
    else
      view->loadHTMLString(platform::fromUtf8(probe), std::nullopt);
    ASSERT_TRUE(waitForEvents(before + 2));
    EXPECT_EQ(eval("seen.join() + ' ' + window.libRan"), c.seen)
        << (c.document ? platform::toUtf8(c.document) : "no address");
  }
  // Not even the owner's page reads a file's bytes by a fetch: the scheme shares nothing
  // across origins.
  const size_t before = recorder.events.size();
  view->loadHTMLString(u"<p>own</p>", platform::URL::parse(u"http://127.0.0.1:9/iphone/x"));
  ASSERT_TRUE(waitForEvents(before + 2));
  eval(
      "window.got = ''; fetch('ombrix-local://engine-test/lib.js').then(r => r.text())"
      ".then(t => got = 'read ' + t, e => got = 'refused')");
  enginetest::runUntil([&] { return !eval("got").empty(); }, 10);
  EXPECT_EQ(eval("got"), "refused");
  platform::LocalFolders::serve(u"engine-test", {});
  platform::LocalFolders::serve(u"other-test", {});
}

// A document of a served folder has the folder's origin and reaches every file in it, so a
// view shows only the folders it was given: an ad's page that sends its view (no folders, a
// delegate allowing every address, as the ad SDKs' views are) to our page cache is refused,
// whether the page navigates, the view is told to load the address or to show text there, or a
// web address redirects there; a view given the folder shows it.
TEST_F(WebKitEngineTest, AViewShowsOnlyTheServedFoldersItWasGiven) {
  testsupport::TempDir folder;
  ASSERT_TRUE(platform::writeFileAtomically(folder.path() / "lib.js",
                                            platform::dataFromBytes("window.libRan = 1;")));
  ASSERT_TRUE(platform::writeFileAtomically(
      folder.path() / "page.html",
      platform::dataFromBytes("<title>cached</title><script src='lib.js'></script>")));
  platform::LocalFolders::serve(u"web-cache", folder.path(), webHostsPages);
  const char16_t* const cached = u"ombrix-local://web-cache/page.html";
  testsupport::HttpTestServer server;
  server.route("/offer", testsupport::HttpReply::redirect(302, platform::toUtf8(cached)));
  struct Case {
    const char* name;
    std::vector<String> folders;
    enum { kPageNavigates, kViewLoads, kViewShowsText, kRedirected } how;
    bool shown;
  } cases[] = {
      {"an ad's page navigates", {}, Case::kPageNavigates, false},
      {"an ad's view loads", {}, Case::kViewLoads, false},
      {"an ad's view shows text", {}, Case::kViewShowsText, false},
      {"an ad's address redirects", {}, Case::kRedirected, false},
      {"another folder's view loads", {u"halcyon"}, Case::kViewLoads, false},
      {"our page navigates", {u"web-cache"}, Case::kPageNavigates, true},
  };
  constexpr const char* kRefused = "refused a document of served folder \"web-cache\"";
  for (const Case& c : cases) {
    testsupport::ConsoleCapture console;
    Recorder pageRecorder;
    auto page = std::make_shared<platform::WebView>(platform::Rect(0, 0, 320, 480));
    page->setServedFolders(c.folders);
    page->setDelegate(&pageRecorder);
    const auto evalIn = [&](const std::string& script) {
      return platform::toUtf8(
          page->stringByEvaluatingJavaScriptFromString(platform::fromUtf8(script)));
    };
    page->loadHTMLString(
        u"<title>ad</title>",
        platform::URL::parse(c.shown ? u"http://127.0.0.1:9/iphone/x" : u"http://127.0.0.1:8/ad"));
    ASSERT_TRUE(enginetest::runUntil([&] { return pageRecorder.events.size() >= 2; })) << c.name;
    ASSERT_EQ(evalIn("document.title"), "ad") << c.name;
    if (c.how == Case::kPageNavigates)
      evalIn("location.href = '" + platform::toUtf8(cached) + "'");
    else if (c.how == Case::kViewLoads)
      page->loadRequest(platform::WebRequest(*platform::URL::parse(cached)));
    else if (c.how == Case::kViewShowsText)
      page->loadHTMLString(u"<title>cached</title><script src='lib.js'></script>",
                           platform::URL::parse(cached));
    else
      page->loadRequest(
          platform::WebRequest(*platform::URL::parse(platform::fromUtf8(server.url("/offer")))));
    // A refused navigation says so on the console and nowhere else.
    enginetest::runUntil([&] {
      return c.shown ? evalIn("document.title") == "cached" && !evalIn("window.libRan").empty()
                     : console.contains(kRefused);
    });
    EXPECT_EQ(console.contains(kRefused), !c.shown) << c.name;
    EXPECT_EQ(evalIn("document.title + ' ' + location.protocol + ' ' + window.libRan"),
              c.shown ? "cached ombrix-local: 1" : "ad http: undefined")
        << c.name;
    page->setDelegate(nullptr);
  }
  platform::LocalFolders::serve(u"web-cache", {});
}

// A page asking for many large served files at once: the engine streams them from their
// descriptors as the page takes them, a few at a time, and this process neither reads them
// on its main loop nor hands the engine more of them than the page's process has taken, bar
// 16 MiB (its timer keeps firing), even while the page's process is too busy to take them,
// while a file the page does read arrives whole.
TEST_F(WebKitEngineTest, ManyLargeServedFilesStreamWithoutHoldingTheMainLoop) {
  constexpr int kFiles = 24;
  constexpr off_t kFileSize = 32 * 1024 * 1024;
  testsupport::TempDir folder;
  ASSERT_TRUE(writeSparseFiles(folder.path(), kFiles, kFileSize));
  std::string whole;
  for (int i = 0; whole.size() < 1024 * 1024 + 5; ++i) whole += std::to_string(i % 10);
  ASSERT_TRUE(
      platform::writeFileAtomically(folder.path() / "whole.txt", platform::dataFromBytes(whole)));
  // Each large file is asked for and let go once its answer begins.
  ASSERT_TRUE(platform::writeFileAtomically(
      folder.path() / "page.html",
      platform::dataFromBytes(
          "<script>window.done = 0; window.whole = '';"
          "fetch('whole.txt').then(r => r.text()).then(t => whole = t.length + ' ' + "
          "t.slice(-3), e => whole = 'failed');"
          "for (let i = 0; i < " +
          std::to_string(kFiles) +
          "; ++i) fetch('big' + i + '.bin').then(r => r.body.cancel())"
          ".then(() => ++done, () => ++done);"
          // The page's process takes nothing for a while: the engine reads on meanwhile.
          "for (const end = Date.now() + 2000; Date.now() < end;) {}</script>")));
  platform::LocalFolders::serve(u"engine-big", folder.path());

  int ticks = 0;
  const platform::RunLoop::TimerId timer = platform::RunLoop::main().addTimer(
      0.01, [&ticks] { ++ticks; }, 0.01);
  view->loadRequest(
      platform::WebRequest(*platform::URL::parse(u"ombrix-local://engine-big/page.html")));
  // The page's load ends behind the engine's reading of the large files, which takes many
  // seconds on a busy machine: the deadline is the whole test's.
  ASSERT_TRUE(waitForEvents(2, 60));
  enginetest::runUntil(
      [&] {
        return eval("String(window.done)") == std::to_string(kFiles) && !eval("whole").empty();
      },
      60);
  platform::RunLoop::main().cancelTimer(timer);
  EXPECT_EQ(eval("String(window.done)"), std::to_string(kFiles));
  EXPECT_EQ(eval("whole"), std::to_string(whole.size()) + " " + whole.substr(whole.size() - 3));
  EXPECT_GT(ticks, 0);
  // What the engine was handed and its page's process had not taken, by the client's own count:
  // unbounded, it queued the files' bytes here while the page was busy (about 100 MiB in those
  // 2 s). Counted, not the process's peak memory, which the address checker's quarantine of
  // freed memory fills as much as the engine does, and more so on a busy machine.
  const uint64_t held = platform::servedBytesHeldAtMost(*view);
  EXPECT_GT(held, 0u);
  EXPECT_LE(held, platform::kServedBytesHandedPerView + platform::kServedBytesReadAtOnce)
      << "the engine was handed " << held << " bytes the page had not taken";
  platform::LocalFolders::serve(u"engine-big", {});
}

// A view of the engine with its own delegate, for tests that need more than the fixture's.
struct EngineView {
  explicit EngineView(std::vector<String> folders,
                      platform::WebViewSession session = platform::WebViewSession::kApart)
      : view(std::make_shared<platform::WebView>(platform::Rect(0, 0, 320, 480), session)) {
    view->setServedFolders(std::move(folders));
    view->setDelegate(&recorder);
  }
  ~EngineView() { view->setDelegate(nullptr); }
  // Shows the text at the address and waits for its load to end.
  bool show(const std::string& html, const char16_t* address) {
    const size_t before = recorder.events.size();
    view->loadHTMLString(platform::fromUtf8(html), platform::URL::parse(address));
    return enginetest::runUntil([&] { return recorder.events.size() >= before + 2; });
  }
  std::string eval(const std::string& script) {
    return platform::toUtf8(
        view->stringByEvaluatingJavaScriptFromString(platform::fromUtf8(script)));
  }

  Recorder recorder;
  std::shared_ptr<platform::WebView> view;
};

// What the streams of served files have handed the engine and the page's process has not yet
// taken is held by the view's source: two views of one source share its memory allowance (each
// alone may hold 16 MiB), their files still arrive whole through it, and everything is given
// back once the pages have taken them.
TEST_F(WebKitEngineTest, TwoViewsOfOneSourceShareItsMemoryForServedFiles) {
  constexpr int kFiles = 3;
  constexpr off_t kFileSize = 8 * 1024 * 1024;
  testsupport::TempDir folder;
  ASSERT_TRUE(writeSparseFiles(folder.path(), kFiles, kFileSize));
  // Once the first answer has begun, the page's process is busy for a second: the engine reads
  // ahead of what it takes meanwhile, and holds it until the process is free.
  ASSERT_TRUE(platform::writeFileAtomically(
      folder.path() / "page.html",
      platform::dataFromBytes("<script>window.sizes = []; let busy = false;"
                              "for (let i = 0; i < " +
                              std::to_string(kFiles) +
                              "; ++i) fetch('big' + i + '.bin').then(r => {"
                              "  if (!busy) { busy = true;"
                              "    for (const end = Date.now() + 1000; Date.now() < end;) {} }"
                              "  return r.arrayBuffer(); })"
                              ".then(b => sizes.push(b.byteLength), () => sizes.push(-1));"
                              "</script>")));
  platform::LocalFolders::serve(u"engine-shared", folder.path());
  platform::AllowanceLimits limits;
  limits.memoryBytes = 2 * 1024 * 1024;
  const auto source = std::make_shared<platform::SourceAllowance>("two-views", limits);
  EngineView first({u"engine-shared"});
  EngineView second({u"engine-shared"});
  first.view->setSourceAllowance(source);
  second.view->setSourceAllowance(source);

  uint64_t peak = 0;
  const platform::RunLoop::TimerId timer = platform::RunLoop::main().addTimer(
      0.005, [&] { peak = std::max(peak, source->memoryHeld()); }, 0.005);
  for (EngineView* view : {&first, &second})
    view->view->loadRequest(
        platform::WebRequest(*platform::URL::parse(u"ombrix-local://engine-shared/page.html")));
  const std::string whole = [&] {
    std::string sizes;
    for (int i = 0; i < kFiles; ++i) sizes += (i ? "," : "") + std::to_string(kFileSize);
    return sizes;
  }();
  enginetest::runUntil(
      [&] {
        return first.eval("String(window.sizes && sizes.length)") == std::to_string(kFiles) &&
               second.eval("String(window.sizes && sizes.length)") == std::to_string(kFiles);
      },
      60);
  platform::RunLoop::main().cancelTimer(timer);
  EXPECT_EQ(first.eval("sizes.join()"), whole);
  EXPECT_EQ(second.eval("sizes.join()"), whole);
  EXPECT_GT(peak, 0u);  // charged to the source while they streamed
  EXPECT_LE(peak, limits.memoryBytes);
  EXPECT_TRUE(enginetest::runUntil([&] { return source->memoryHeld() == 0; }, 10))
      << source->memoryHeld() << " bytes still held";
  platform::LocalFolders::serve(u"engine-shared", {});
}

// A read that waits for its source's memory, with nothing of its own view under way whose
// confirmation would wake it, goes on as soon as another holder gives that memory back.
TEST_F(WebKitEngineTest, AServedFileWaitingForItsSourcesMemoryGoesOnWhenItIsGivenBack) {
  constexpr off_t kFileSize = 512 * 1024;
  testsupport::TempDir folder;
  ASSERT_TRUE(writeSparseFile(folder.path() / "big.bin", kFileSize));
  platform::LocalFolders::serve(u"engine-wake", folder.path());
  platform::AllowanceLimits limits;
  limits.memoryBytes = 1024 * 1024;
  const auto source = std::make_shared<platform::SourceAllowance>("waking", limits);
  EngineView page({u"engine-wake"});
  page.view->setSourceAllowance(source);
  ASSERT_TRUE(page.show("<p>page</p>", u"ombrix-local://engine-wake/page.html"));

  ASSERT_TRUE(source->reserveMemory(limits.memoryBytes));  // another holder has it all
  page.eval(
      "window.size = 0; fetch('big.bin').then(r => r.arrayBuffer())"
      ".then(b => size = b.byteLength, () => size = -1); 1");
  ASSERT_TRUE(enginetest::settle(*page.view));
  EXPECT_EQ(page.eval("String(size)"), "0");
  source->releaseMemory(limits.memoryBytes);
  EXPECT_TRUE(enginetest::runUntil(
      [&] { return page.eval("String(size)") == std::to_string(kFileSize); }, 30))
      << page.eval("String(size)");
  EXPECT_TRUE(enginetest::runUntil([&] { return source->memoryHeld() == 0; }, 10));
  platform::LocalFolders::serve(u"engine-wake", {});
}

// What a page records of its probe for a page-folder file: "lib loaded" or "lib failed".
constexpr const char* kLibProbe =
    "<script src='ombrix-local://web-cache/lib.js' onload=\"seen.push('lib loaded')\" "
    "onerror=\"seen.push('lib failed')\"></script>";

// Our pages' files, cookies and storage are our pages' views' alone. An SDK's view (none of the
// page folders: no folder, or Halcyon's) gets no page-folder file even with text at our pages'
// address, where the folders answer documents; it reads neither the cookie nor the stored item
// our page set, there or at an address of its own; and what it writes there our pages and the
// client's requests do not see.
TEST_F(WebKitEngineTest, AnSdkViewGetsNoFileCookieNorStorageOfOurPages) {
  testsupport::TempDir folder;
  ASSERT_TRUE(platform::writeFileAtomically(folder.path() / "lib.js",
                                            platform::dataFromBytes("window.libRan = 1;")));
  platform::LocalFolders::serve(u"web-cache", folder.path(), webHostsPages);
  const char16_t* const ourAddress = u"http://127.0.0.1:9/iphone/home";
  // Our session's storage outlives the test: each run sets a value of its own.
  const std::string mark =
      std::to_string(::getpid()) + "x" +
      std::to_string(static_cast<long long>(platform::Clock::shared().monotonic() * 1000));
  const std::shared_ptr<platform::CookieStore> store =
      platform::CookieStore::shared(platform::CookieJar::kClient);
  const auto webHost = *platform::HttpUrl::parse("http://127.0.0.1:9/");
  const auto settle = [] {
    EXPECT_TRUE(enginetest::runUntil([] { return platform::WebKitEngine::cookiesSettled(); }, 10));
  };

  EngineView ours({u"web-cache"}, platform::WebViewSession::kClient);
  ASSERT_TRUE(ours.show("<script>window.seen = []; document.cookie = 'ours=" + mark +
                            "; path=/'; localStorage.setItem('ours', '" + mark + "');</script>" +
                            kLibProbe,
                        ourAddress));
  ASSERT_TRUE(enginetest::runUntil([&] { return !ours.eval("seen.join()").empty(); }));
  ASSERT_EQ(ours.eval("seen.join() + ' ' + localStorage.getItem('ours')"), "lib loaded " + mark);
  ASSERT_NE(ours.eval("document.cookie").find("ours=" + mark), std::string::npos);

  // (SDK views may share their own session: only our values are looked for.)
  const std::string probe = "<script>window.seen = ['cookie ' + document.cookie.includes('" + mark +
                            "'), 'stored ' + (localStorage.getItem('ours') === '" + mark +
                            "')];</script>" + kLibProbe;
  const struct {
    const char* name;
    std::vector<String> folders;
    const char16_t* address;
  } cases[] = {
      {"an ad at our pages' address", {}, ourAddress},
      {"Halcyon's view at our pages' address", {u"halcyon"}, ourAddress},
      {"an ad at its own address", {}, u"http://127.0.0.1:8/ad"},
  };
  for (const auto& c : cases) {
    EngineView sdk(c.folders);
    ASSERT_TRUE(sdk.show(probe, c.address)) << c.name;
    ASSERT_TRUE(enginetest::runUntil([&] { return sdk.eval("seen.length") == "3"; })) << c.name;
    EXPECT_EQ(sdk.eval("seen.join() + ' ' + window.libRan"),
              "cookie false,stored false,lib failed undefined")
        << c.name;
    if (std::u16string_view(c.address) != ourAddress) continue;
    // What it writes at our pages' address stays its own.
    sdk.eval("document.cookie = 'ad=1; path=/'; localStorage.setItem('ours', 'ad')");
    ASSERT_NE(sdk.eval("document.cookie").find("ad=1"), std::string::npos) << c.name;
    ASSERT_EQ(sdk.eval("localStorage.getItem('ours')"), "ad") << c.name;
  }
  settle();
  ASSERT_TRUE(ours.show("<p>again</p>", ourAddress));
  for (const std::string& cookies : {ours.eval("document.cookie"), store->cookieHeader(webHost)}) {
    EXPECT_NE(cookies.find("ours=" + mark), std::string::npos) << cookies;
    EXPECT_EQ(cookies.find("ad=1"), std::string::npos) << cookies;
  }
  EXPECT_EQ(ours.eval("localStorage.getItem('ours')"), mark);

  ours.eval("localStorage.removeItem('ours')");
  store->deleteCookiesForHost(webHost.host);
  settle();
  // SDK views share one session for the process's life: later tests find nothing of this one.
  EngineView sdk({});
  ASSERT_TRUE(sdk.show("<p>done</p>", ourAddress));
  sdk.eval("document.cookie = 'ad=; max-age=0; path=/'; localStorage.removeItem('ours')");
  platform::LocalFolders::serve(u"web-cache", {});
}

// A served file goes by the document that asks for it. Once a view that shows a foreign page is
// told to load one of ours, the view's address is already ours, but the foreign document runs
// until ours commits: what it asks for meanwhile is refused. Here the foreign document asks
// while our load waits for its navigation decision, which is made on the main loop: the test
// turns only GLib's sources (in its evaluations) until the foreign page has its answer.
TEST_F(WebKitEngineTest, AServedFileGoesByTheDocumentThatAsksNotTheAddressUnderWay) {
  testsupport::TempDir folder;
  ASSERT_TRUE(platform::writeFileAtomically(folder.path() / "lib.js",
                                            platform::dataFromBytes("window.libRan = 1;")));
  testsupport::HttpTestServer server;
  server.route("/iphone/held", testsupport::HttpReply::silence());
  const uint16_t port = server.port();
  platform::LocalFolders::serve(u"web-cache", folder.path(), [port](const platform::URL& page) {
    return page.scheme() == u"http" && page.host() == u"127.0.0.1" && page.port() == port;
  });
  const String ourPage = platform::fromUtf8(server.url("/iphone/home"));
  EngineView page({u"web-cache"}, platform::WebViewSession::kClient);
  // Evaluations only: each turns GLib's sources until its answer, never the main loop's tasks.
  const auto probed = [&] {
    const double deadline = platform::Clock::shared().monotonic() + 20;
    while (page.eval("seen.join()").empty() && platform::Clock::shared().monotonic() < deadline) {
    }
    return page.eval("seen.join() + ' ' + window.libRan");
  };
  // The control: our page at the server's address gets the file.
  ASSERT_TRUE(
      page.show(std::string("<script>window.seen = [];</script>") + kLibProbe, ourPage.c_str()));
  EXPECT_EQ(probed(), "lib loaded 1");

  ASSERT_TRUE(
      page.show("<title>ad</title><script>window.seen = [];</script>", u"http://127.0.0.1:8/ad"));
  page.view->loadRequest(
      platform::WebRequest(*platform::URL::parse(platform::fromUtf8(server.url("/iphone/held")))));
  ASSERT_EQ(page.eval("document.title"), "ad");
  page.eval(
      "var s = document.createElement('script'); s.onload = () => seen.push('lib loaded'); "
      "s.onerror = () => seen.push('lib failed'); s.src = 'ombrix-local://web-cache/lib.js'; "
      "document.body.appendChild(s);");
  EXPECT_EQ(probed(), "lib failed undefined");
  // Our load goes on (the engine asks for it) and is stopped.
  EXPECT_TRUE(enginetest::runUntil([&] { return server.requestCount() >= 1; }));
  page.view->stopLoading();
  platform::LocalFolders::serve(u"web-cache", {});
}

// A served file cut short while the engine streams it fails the load: the page never takes what
// arrived for the whole file. The page's script cuts it through a window object once its first
// bytes are there (the engine has the file open and has told its length).
TEST_F(WebKitEngineTest, AServedFileCutWhileItStreamsFailsItsLoad) {
  struct Cutter : platform::ScriptObject {
    std::filesystem::path file;
    off_t size = 0;
    platform::Value invokeScriptMethod(platform::StringView name,
                                       std::span<const platform::Value>) override {
      if (name == u"cut") {
        EXPECT_EQ(::truncate(file.c_str(), size), 0);
      }
      return {};
    }
  };
  testsupport::TempDir folder;
  ASSERT_TRUE(platform::writeFileAtomically(
      folder.path() / "page.html",
      platform::dataFromBytes(
          "<script>window.got = ''; fetch('big.bin').then(async r => {"
          "  const reader = r.body.getReader(); let total = 0, chunk = await reader.read();"
          "  total += chunk.value.length; window.cutter.cut();"
          "  while (!(chunk = await reader.read()).done) total += chunk.value.length;"
          "  got = 'whole ' + total; }).catch(e => got = 'failed');</script>")));
  platform::LocalFolders::serve(u"engine-big", folder.path());
  const auto cutter = std::make_shared<Cutter>();
  cutter->file = folder.path() / "big.bin";
  view->setWindowScriptObject(u"cutter", cutter);
  for (const off_t cutTo : {off_t{100}, off_t{0}}) {
    // Sparse: large to stream, nothing on the disk.
    ASSERT_TRUE(platform::writeFileAtomically(cutter->file, platform::dataFromBytes("")));
    ASSERT_EQ(::truncate(cutter->file.c_str(), 64 * 1024 * 1024), 0);
    cutter->size = cutTo;
    const size_t before = recorder.events.size();
    view->loadRequest(
        platform::WebRequest(*platform::URL::parse(u"ombrix-local://engine-big/page.html")));
    ASSERT_TRUE(waitForEvents(before + 2));
    enginetest::runUntil([&] { return !eval("got").empty(); }, 30);
    EXPECT_EQ(eval("got"), "failed") << "cut to " << cutTo;
  }
  view->removeWindowScriptObject(u"cutter");
  platform::LocalFolders::serve(u"engine-big", {});
}

TEST_F(WebKitEngineTest, AsksBeforeEveryNavigationAndARefusalEndsItQuietly) {
  recorder.refuse = {"ombrix://"};
  loadAndWait("<a id=l href='ombrix://open?x=1'>go</a>");
  recorder.asked.clear();
  eval("document.getElementById('l').click()");
  enginetest::runUntil([&] { return !recorder.asked.empty(); }, 10);
  ASSERT_EQ(recorder.asked.size(), 1u);
  EXPECT_EQ(recorder.asked[0].first, "ombrix://open?x=1");
  EXPECT_EQ(recorder.asked[0].second, platform::WebViewNavigationType::LinkClicked);
  ASSERT_TRUE(enginetest::settle(*view));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "finish"}));
  EXPECT_EQ(eval("document.getElementById('l').textContent"), "go");  // still the same page
}

TEST_F(WebKitEngineTest, FramesNeverAskForTheProgramsOwnScheme) {
  testsupport::HttpTestServer server;
  server.route("/frame", testsupport::HttpReply::ok("<p>framed</p>"));
  loadAndWait(
      "<iframe src='ombrix://synccontactsmerge'></iframe>"
      "<iframe id=f src='" +
      server.url("/frame") +
      "'></iframe>"
      "<iframe id=s srcdoc='<p>inline</p>'></iframe>"
      "<a id=l href='ombrix://open'>go</a>");
  ASSERT_TRUE(enginetest::settle(*view));
  eval("document.getElementById('f').src = 'ombrix://synccontactsimport'");
  ASSERT_TRUE(enginetest::settle(*view));
  for (const auto& [url, type] : recorder.asked) {
    EXPECT_NE(url.rfind("ombrix:", 0), 0u) << url;
    // A frame's inline text is the engine's to load, never a load of the page.
    EXPECT_NE(url, "about:srcdoc");
  }
  EXPECT_EQ(eval("document.getElementById('s').contentDocument.body.textContent"), "inline");
  // The page itself still may.
  recorder.refuse = {"ombrix://"};
  eval("document.getElementById('l').click()");
  enginetest::runUntil([&] { return recorder.asked.back().first == "ombrix://open"; }, 10);
  EXPECT_EQ(recorder.asked.back().first, "ombrix://open");
}

TEST_F(WebKitEngineTest, PageScriptCallsWindowObjectsSynchronouslyWithResults) {
  auto calculator = std::make_shared<Calculator>();
  view->setWindowScriptObject(u"calc", calculator);
  loadAndWait("<script>var sum = calc.add(2, 3);</script>");
  EXPECT_EQ(eval("sum"), "5");
  EXPECT_EQ(eval("calc.version"), "1.2");
  EXPECT_EQ(eval("JSON.stringify(calc.echo('a\\u00e9', [1, [true, null]], 2.5, undefined, -7))"),
            "[\"a\xC3\xA9\",[1,[true,null]],2.5,null,-7]");
  ASSERT_EQ(calculator->calls.size(), 2u);
  const platform::Array& echoed = calculator->calls[1];
  ASSERT_EQ(echoed.size(), 5u);
  EXPECT_TRUE(echoed[1][1][1].isNull());
  EXPECT_TRUE(echoed[2].isDouble());
  EXPECT_TRUE(echoed[3].isAbsent());
  EXPECT_EQ(echoed[4].longLongValue(), -7);
  EXPECT_EQ(eval("typeof calc.nothing()"), "undefined");

  // Objects set or removed after the page started are mirrored into it.
  view->setWindowScriptObject(u"later", std::make_shared<Calculator>());
  EXPECT_EQ(eval("String(later.add(40, 2))"), "42");
  view->removeWindowScriptObject(u"calc");
  EXPECT_EQ(eval("typeof window.calc"), "undefined");
}

// The engine runs every page in one web process, which waits while a page's call is being
// answered: script asked of any page then (the caller's or another) runs once the call has
// been answered, and no page is ended for it.
TEST_F(WebKitEngineTest, ScriptAskedForInsideAPageCallRunsAfterTheCall) {
  Recorder otherRecorder;
  auto other = std::make_shared<platform::WebView>(platform::Rect(0, 0, 320, 480));
  other->setDelegate(&otherRecorder);
  other->loadHTMLString(u"<script>var told = [];</script>", std::nullopt);
  ASSERT_TRUE(enginetest::runUntil([&] { return otherRecorder.events.size() >= 2; }));
  struct Teller : platform::ScriptObject {
    std::vector<platform::WebView*> pages;
    std::vector<String> answers;
    Value invokeScriptMethod(platform::StringView, std::span<const Value>) override {
      for (platform::WebView* page : pages)
        answers.push_back(page->stringByEvaluatingJavaScriptFromString(u"told.push(1); 'x'"));
      return Value(String(u"told"));
    }
  };
  auto teller = std::make_shared<Teller>();
  teller->pages = {other.get(), view.get()};
  view->setWindowScriptObject(u"teller", teller);
  platform::WebKitEngine::setEvaluationTimeout(2.0);
  loadAndWait("<script>var told = []; var answer = teller.tell();</script>");
  ASSERT_TRUE(enginetest::settle(*view));  // the scripts put off until the call was answered
  EXPECT_EQ(teller->answers, (std::vector<String>{u"", u""}));  // no result to wait for
  EXPECT_EQ(eval("answer + told.length"), "told1");
  EXPECT_EQ(platform::toUtf8(other->stringByEvaluatingJavaScriptFromString(u"told.length")), "1");
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "finish"}));
  EXPECT_EQ(otherRecorder.events, (std::vector<std::string>{"start", "finish"}));
  other->setDelegate(nullptr);
}

// A call its object answers later: the page's script waits in its process while the main loop
// goes on (its timers fire, script asked of the page runs once the call is answered), and gets
// the answer once given; a call whose responder is dropped gets undefined.
TEST_F(WebKitEngineTest, ACallAnsweredLaterWaitsInThePageWhileTheMainLoopTurns) {
  struct Deferrer : platform::ScriptObject {
    std::optional<platform::ScriptResponder> held;
    int calls = 0;
    Value invokeScriptMethod(platform::StringView, std::span<const Value>) override {
      return Value(-1);
    }
    void answerScriptMethod(platform::StringView, std::span<const Value>,
                            platform::ScriptResponder responder) override {
      ++calls;
      held.emplace(std::move(responder));
    }
  };
  auto deferrer = std::make_shared<Deferrer>();
  view->setWindowScriptObject(u"deferrer", deferrer);
  loadAndWait(
      "<script>var got = []; function ask() { got.push(String(deferrer.ask())); }</script>");
  for (const bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    const int before = deferrer->calls;
    // From the page's own turn, well after the evaluation has returned: a call that comes
    // while an evaluation is waited for is answered at once.
    eval("setTimeout(ask, 300)");
    ASSERT_TRUE(enginetest::runUntil([&] { return deferrer->calls > before; }));
    bool fired = false;
    platform::RunLoop::main().addTimer(0.02, [&] { fired = true; });
    ASSERT_TRUE(enginetest::runUntil([&] { return fired; }));
    EXPECT_EQ(eval("got.push('asked'); 'now'"), "");  // put off: the page's process waits
    if (answer) deferrer->held->answer(Value(42));
    deferrer->held.reset();
    ASSERT_TRUE(enginetest::settle(*view));
  }
  EXPECT_EQ(eval("got.join()"), "42,asked,undefined,asked");
  view->removeWindowScriptObject(u"deferrer");
}

// A long string answer is handed to the page a slice at a time: the page gets every code unit
// as it was, pairs of surrogates whole wherever a slice ends, a lone surrogate as U+FFFD.
TEST_F(WebKitEngineTest, ALongStringAnswerReachesThePageWhole) {
  String big;
  const String pattern =
      String(u"a\u00e9\u20ac\"\U0001F600") + char16_t(0xDBFF) + u"x" + char16_t(0xDC00);
  while (big.size() < 3 * 1024 * 1024) big += pattern;
  // A pair across each place a slice of a million units may end.
  for (size_t at : {size_t{1024 * 1024 - 1}, size_t{2 * 1024 * 1024 - 1}}) {
    big[at] = 0xD83D;
    big[at + 1] = 0xDE00;
  }
  struct Teller : platform::ScriptObject {
    String text;
    Value invokeScriptMethod(platform::StringView, std::span<const Value>) override {
      return Value(text);
    }
  };
  auto teller = std::make_shared<Teller>();
  teller->text = big;
  view->setWindowScriptObject(u"teller", teller);
  loadAndWait(
      "<script>var got = ''; function ask() { var s = teller.tell(), h = 0;"
      " for (var i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) >>> 0;"
      " got = s.length + ':' + h; }</script>");
  uint32_t hash = 0;
  for (size_t i = 0; i < big.size(); ++i) {
    char16_t c = big[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < big.size() && big[i + 1] >= 0xDC00 && big[i + 1] <= 0xDFFF) {
      hash = hash * 31 + c;
      c = big[++i];
    } else if (high || low) {
      c = 0xFFFD;
    }
    hash = hash * 31 + c;
  }
  // From the page's own turn: answered through the bridge's reply, not an evaluation's.
  eval("setTimeout(ask, 0)");
  std::string got;
  ASSERT_TRUE(enginetest::runUntil([&] {
    got = eval("got");
    return !got.empty();
  }));
  EXPECT_EQ(got, std::to_string(big.size()) + ":" + std::to_string(hash));
  view->removeWindowScriptObject(u"teller");
}

// The engine loads a request's address, not its body: a posted request reaches the server
// with its form's fields (files too), asked of the delegate once, as the request it is.
TEST_F(WebKitEngineTest, APostedRequestSendsItsFormsFields) {
  testsupport::HttpTestServer server;
  server.route("/feed", testsupport::HttpReply::ok("<title>posted</title>", "text/html"));
  platform::MultipartForm form("6x5ibRcu");
  form.addField(Value(String(u"api_key")), Value(String(u"k&<\"'")));
  form.addField(Value(String(u"feed_info")), Value(String(u"{\"body_general\": \"h\u00e9\"}")));
  const platform::Data built = form.finish();
  std::string multipart(built.begin(), built.end());
  // A named file part (the form's own file parts have no name, and a form sends none such).
  multipart.insert(multipart.size() - 4,
                   "\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"p.jpg\"\r\n"
                   "Content-Type: image/jpeg\r\n\r\n" +
                       std::string("\xff\xd8\x00\x7f", 4) + "\r\n--6x5ibRcu");
  const std::string encoded = "a=1+2%26&b=%C3%A9";
  const struct {
    const char* contentType;
    platform::Data body;
    std::vector<std::pair<std::string, std::string>> fields;
  } cases[] = {
      {"multipart/form-data; boundary=6x5ibRcu",
       platform::Data(multipart.begin(), multipart.end()),
       {{"api_key", "k&<\"'"},
        {"feed_info", "{\"body_general\": \"h\xC3\xA9\"}"},
        {"pic p.jpg", std::string("\xff\xd8\x00\x7f", 4)}}},
      {"application/x-www-form-urlencoded",
       platform::Data(encoded.begin(), encoded.end()),
       {{"a", "1 2&"}, {"b", "\xC3\xA9"}}},
  };
  for (const auto& c : cases) {
    recorder.events.clear();
    recorder.asked.clear();
    const size_t before = server.requests().size();
    platform::WebRequest request(
        *platform::URL::parse(platform::fromUtf8(server.url("/feed?display=touch"))));
    request.method = "post";
    request.headers.set("Content-Type", c.contentType);
    request.body = c.body;
    view->loadRequest(request);
    ASSERT_TRUE(waitForEvents(2)) << c.contentType;
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "finish"}));
    ASSERT_EQ(recorder.asked.size(), 1u);
    EXPECT_EQ(recorder.asked[0].first, server.url("/feed?display=touch"));
    EXPECT_EQ(recorder.asked[0].second, platform::WebViewNavigationType::Other);
    EXPECT_EQ(view->request()->method, "post");
    ASSERT_EQ(server.requests().size(), before + 1);
    const testsupport::RecordedRequest got = server.requests().back();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/feed?display=touch");
    const auto fields =
        platform::parseFormBody(got.headers.get("Content-Type").value_or(""), got.body);
    ASSERT_TRUE(fields) << got.body;
    std::vector<std::pair<std::string, std::string>> sent;
    for (const platform::FormField& field : *fields)
      sent.emplace_back(field.name + (field.filename ? " " + *field.filename : ""), field.value);
    EXPECT_EQ(sent, c.fields) << c.contentType;
    EXPECT_EQ(eval("document.title"), "posted");
    // The answer stands in the history in the posting page's place: back does not post again.
    EXPECT_FALSE(view->canGoBack());
  }
}

// A form of a view that does not send its forms itself (an SDK's) is posted by the engine as
// its page built it: nothing of the body is read here, and the delegate is told the form
// without one.
TEST_F(WebKitEngineTest, AnSdkViewsFormIsPostedByTheEngineWithoutItsBodyReadHere) {
  testsupport::HttpTestServer server;
  server.route("/form", testsupport::HttpReply::ok(
                            "<form method=post action=/posted enctype=multipart/form-data>"
                            "<input type=hidden name=t></form>",
                            "text/html"));
  server.route("/posted", testsupport::HttpReply::ok("<title>posted</title>", "text/html"));
  EngineView sdk({});
  sdk.view->loadRequest(
      platform::WebRequest(*platform::URL::parse(platform::fromUtf8(server.url("/form")))));
  ASSERT_TRUE(enginetest::runUntil([&] { return sdk.recorder.events.size() >= 2; }));
  constexpr size_t kLength = 4 * 1024 * 1024;
  sdk.eval("document.forms[0].t.value = 'x'.repeat(" + std::to_string(kLength) +
           "); setTimeout(() => document.forms[0].submit()); 1");
  ASSERT_TRUE(enginetest::runUntil([&] { return sdk.eval("document.title") == "posted"; }));
  ASSERT_FALSE(sdk.recorder.asked.empty());
  EXPECT_EQ(sdk.recorder.asked.back().first, server.url("/posted"));
  EXPECT_EQ(sdk.recorder.asked.back().second, platform::WebViewNavigationType::FormSubmitted);
  EXPECT_EQ(sdk.recorder.bodies.back().size(), 0u);
  const testsupport::RecordedRequest posted = server.requests().back();
  EXPECT_EQ(posted.method, "POST");
  const auto fields =
      platform::parseFormBody(posted.headers.get("Content-Type").value_or(""), posted.body);
  ASSERT_TRUE(fields && fields->size() == 1u);
  EXPECT_EQ((*fields)[0].value, std::string(kLength, 'x'));
}

// A form of a view that sends its forms itself (our pages') is read from its page a piece at a
// time, its bytes held by the view's source while they are read: whole when the source has the
// memory, not at all when it has not; given back either way.
TEST_F(WebKitEngineTest, AFormThatTheClientSendsIsReadChargedToItsViewsSource) {
  constexpr size_t kLength = 3 * 1024 * 1024 + 5;  // more than one piece
  const struct {
    const char* name;
    uint64_t memory;  // the source's
    bool read;
  } cases[] = {
      {"the source has the memory", 64 * 1024 * 1024, true},
      {"the source has too little memory", 2 * 1024 * 1024, false},
  };
  // Never asked for: the client sends the form itself (and the engine posts to no port 9).
  testsupport::HttpTestServer server;
  for (const auto& c : cases) {
    platform::AllowanceLimits limits;
    limits.memoryBytes = c.memory;
    const auto source = std::make_shared<platform::SourceAllowance>("page-forms", limits);
    EngineView page({}, platform::WebViewSession::kClient);
    page.view->setSendsFormsItself(true);
    page.view->setSourceAllowance(source);
    page.recorder.refuse = {server.url("/posted")};  // the client sends it itself
    ASSERT_TRUE(page.show("<form method=post action=/posted><input type=hidden name=t></form>",
                          platform::fromUtf8(server.url("/form")).c_str()))
        << c.name;
    testsupport::ConsoleCapture console;
    page.eval("document.forms[0].t.value = 'x'.repeat(" + std::to_string(kLength - 2) +
              "); setTimeout(() => document.forms[0].submit()); 1");
    if (c.read) {
      ASSERT_TRUE(enginetest::runUntil([&] {
        return page.recorder.asked.back().first == server.url("/posted");
      })) << c.name;
      EXPECT_EQ(page.recorder.bodies.back(), "t=" + std::string(kLength - 2, 'x')) << c.name;
    } else {
      ASSERT_TRUE(enginetest::runUntil([&] {
        return console.contains("is over its source's memory: it is not sent");
      })) << c.name;
      ASSERT_TRUE(enginetest::settle(*page.view)) << c.name;
      EXPECT_EQ(page.recorder.asked.back().first, server.url("/form")) << c.name;
    }
    EXPECT_EQ(source->memoryHeld(), 0u) << c.name;
  }
}

// A page that sends a form again before the last was read (its source's time spent, so the
// read waits, its bytes held) replaces it, as a browser's next submission does: the read given
// up lets its bytes go, and the latest form is read and sent. A load the page starts meanwhile
// ends a read as well, and so does the view going.
TEST_F(WebKitEngineTest, AFormSentAgainBeforeTheLastWasReadReplacesIt) {
  platform::AllowanceLimits limits;
  limits.timeShare = 1;
  const auto source = std::make_shared<platform::SourceAllowance>("busy-page-forms", limits);
  auto page =
      std::make_unique<EngineView>(std::vector<String>{}, platform::WebViewSession::kClient);
  page->view->setSendsFormsItself(true);
  page->view->setSourceAllowance(source);
  testsupport::HttpTestServer server;
  server.route("/next", testsupport::HttpReply::ok("<title>next</title>", "text/html"));
  const std::string posted = server.url("/posted");
  page->recorder.refuse = {posted};  // the client sends it itself
  const std::string form = "<form method=post action=/posted><input type=hidden name=t></form>";
  ASSERT_TRUE(page->show(form, platform::fromUtf8(server.url("/form")).c_str()));
  constexpr size_t kFirst = 3 * 1024 * 1024, kSecond = 2 * 1024 * 1024 + 7;
  const auto send = [&](size_t length, char fill) {
    page->eval("document.forms[0].t.value = '" + std::string(1, fill) + "'.repeat(" +
               std::to_string(length - 2) + "); setTimeout(() => document.forms[0].submit()); 1");
  };
  // The source's time is spent for a while: each read waits for its turn, its bytes held.
  source->chargeTime(0.5);
  send(kFirst, 'a');
  ASSERT_TRUE(enginetest::runUntil([&] { return source->memoryHeld() == kFirst; }));
  send(kSecond, 'b');
  ASSERT_TRUE(enginetest::runUntil([&] { return page->recorder.asked.back().first == posted; }));
  EXPECT_EQ(page->recorder.bodies.back(), "t=" + std::string(kSecond - 2, 'b'));
  EXPECT_EQ(std::count(page->recorder.bodies.begin(), page->recorder.bodies.end(),
                       "t=" + std::string(kFirst - 2, 'a')),
            0);
  EXPECT_EQ(source->memoryHeld(), 0u);

  // A load the page starts while a form is read ends the read; so does the view going.
  source->chargeTime(60);  // no read goes on by itself while the test runs
  send(kFirst, 'c');
  ASSERT_TRUE(enginetest::runUntil([&] { return source->memoryHeld() == kFirst; }));
  page->eval("location.href = '" + server.url("/next") + "'; 1");
  ASSERT_TRUE(enginetest::runUntil([&] { return page->eval("document.title") == "next"; }));
  EXPECT_TRUE(enginetest::runUntil([&] { return source->memoryHeld() == 0; }));
  ASSERT_TRUE(page->show(form, platform::fromUtf8(server.url("/form")).c_str()));
  send(kFirst, 'd');
  ASSERT_TRUE(enginetest::runUntil([&] { return source->memoryHeld() == kFirst; }));
  page.reset();
  EXPECT_EQ(source->memoryHeld(), 0u);
}

// A Cookie header's cookies in name order (the engine and the store order them differently).
std::string sortedCookies(std::string_view header) {
  std::vector<std::string> cookies;
  while (!header.empty()) {
    const size_t end = std::min(header.find("; "), header.size());
    cookies.emplace_back(header.substr(0, end));
    header.remove_prefix(std::min(end + 2, header.size()));
  }
  std::sort(cookies.begin(), cookies.end());
  std::string sorted;
  for (const std::string& cookie : cookies) sorted += (sorted.empty() ? "" : "; ") + cookie;
  return sorted;
}

// The pages and the client share one cookie jar: what the client sets a page sends, what a
// page receives the client's requests send, and what the client deletes (a sign-out) no page
// sends any more.
TEST_F(WebKitEngineTest, PagesAndTheClientShareOneCookieJar) {
  testsupport::HttpTestServer server;
  testsupport::HttpReply setting = testsupport::HttpReply::ok("<p>set</p>", "text/html");
  setting.headers.add("Set-Cookie", "page=p1; Path=/");
  server.route("/set", setting);
  server.route("/show", testsupport::HttpReply::ok("<p>shown</p>", "text/html"));
  const std::shared_ptr<platform::CookieStore> store =
      platform::CookieStore::shared(platform::CookieJar::kClient);
  const auto host = *platform::HttpUrl::parse(server.url("/"));
  // Until both jars agree and the client's holds `expected` for the server's host.
  const auto settleOn = [&](const std::string& expected) {
    EXPECT_TRUE(enginetest::runUntil(
        [&] {
          return platform::WebKitEngine::cookiesSettled() &&
                 sortedCookies(store->cookieHeader(host)) == expected;
        },
        10));
  };
  const auto cookieSentTo = [&](const std::string& path) {
    const size_t before = recorder.events.size();
    view->loadRequest(
        platform::WebRequest(*platform::URL::parse(platform::fromUtf8(server.url(path)))));
    EXPECT_TRUE(waitForEvents(before + 2));
    return sortedCookies(server.requests().back().headers.get("Cookie").value_or(""));
  };
  store->setCookiesFromResponse(host, {"test_cookie=1; path=/", "session=s1; path=/"});
  settleOn("session=s1; test_cookie=1");
  EXPECT_EQ(cookieSentTo("/set"), "session=s1; test_cookie=1");
  // The page's cookie reaches the client's jar once the engine says its jar changed.
  settleOn("page=p1; session=s1; test_cookie=1");
  store->deleteCookiesForHost(host.host);
  settleOn("");
  EXPECT_EQ(cookieSentTo("/show"), "");
  settleOn("");
  EXPECT_EQ(store->cookieHeader(host), "");
}

// Other hosts' cookies, however many hosts set however many, push none of our pages' out:
// neither from the client's jar nor, through it, from our pages' session; and once they have
// filled what they may, our host still sets new ones (its sign-in's session).
TEST_F(WebKitEngineTest, OtherHostsCookiesPushOutNoneOfOurPages) {
  testsupport::HttpTestServer server;
  server.route("/iphone/home",
               testsupport::HttpReply::ok("<script>document.cookie = 'ours=1; path=/';</script>",
                                          "text/html")
                   .header("Set-Cookie", "secret=s1; Path=/; HttpOnly"));
  server.route("/iphone/next", testsupport::HttpReply::ok("<p>next</p>", "text/html"));
  server.route("/iphone/login", testsupport::HttpReply::ok("<p>in</p>", "text/html")
                                    .header("Set-Cookie", "session=s2; Path=/; HttpOnly"));
  const std::shared_ptr<platform::CookieStore> store =
      platform::CookieStore::shared(platform::CookieJar::kClient);
  const auto host = *platform::HttpUrl::parse(server.url("/"));
  store->setOwnHosts(
      [&server] { return std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())}; });
  const auto load = [&](const std::string& path) {
    const size_t before = recorder.events.size();
    view->loadRequest(
        platform::WebRequest(*platform::URL::parse(platform::fromUtf8(server.url(path)))));
    EXPECT_TRUE(waitForEvents(before + 2));
  };
  const auto settled = [] { return platform::WebKitEngine::cookiesSettled(); };
  load("/iphone/home");
  ASSERT_TRUE(enginetest::runUntil(
      [&] { return settled() && sortedCookies(store->cookieHeader(host)) == "ours=1; secret=s1"; },
      10));

  // 61 hosts (a foreign page's images, say), each setting more than it may keep.
  for (int i = 0; i < 61; ++i) {
    const auto from = *platform::HttpUrl::parse("http://img" + std::to_string(i) + ".invalid/");
    std::vector<std::string> lines;
    for (int c = 0; c < 60; ++c) lines.push_back("c" + std::to_string(c) + "=1; Path=/");
    store->setCookiesFromResponse(from, {lines.begin(), lines.end()});
  }
  ASSERT_TRUE(enginetest::runUntil(settled, 20));
  EXPECT_EQ(sortedCookies(store->cookieHeader(host)), "ours=1; secret=s1");
  load("/iphone/next");
  EXPECT_EQ(sortedCookies(server.requests().back().headers.get("Cookie").value_or("")),
            "ours=1; secret=s1");
  EXPECT_EQ(eval("document.cookie"), "ours=1");

  load("/iphone/login");
  ASSERT_TRUE(enginetest::runUntil(
      [&] {
        return settled() &&
               sortedCookies(store->cookieHeader(host)) == "ours=1; secret=s1; session=s2";
      },
      10))
      << store->cookieHeader(host);
  load("/iphone/next");
  EXPECT_EQ(sortedCookies(server.requests().back().headers.get("Cookie").value_or("")),
            "ours=1; secret=s1; session=s2");

  store->setOwnHosts({});
  store->deleteAll();
  EXPECT_TRUE(enginetest::runUntil(settled, 20));
}

// A page at our host's name on another port sets sixty cookies through the engine, by its
// response and its script: it pushes out only its own, never what our page set through the
// engine (its response's and its script's).
TEST_F(WebKitEngineTest, AnotherPortOfOurHostPushesOutNoneOfOurPagesCookies) {
  testsupport::HttpTestServer ours, other;
  ours.route("/iphone/home",
             testsupport::HttpReply::ok("<script>document.cookie = 'ours=1; path=/';</script>",
                                        "text/html")
                 .header("Set-Cookie", "secret=s1; Path=/; HttpOnly"));
  ours.route("/iphone/next", testsupport::HttpReply::ok("<p>next</p>", "text/html"));
  std::string script;
  for (int i = 0; i < 30; ++i)
    script += "document.cookie = 'd" + std::to_string(i) + "=1; path=/';";
  testsupport::HttpReply many =
      testsupport::HttpReply::ok("<script>" + script + "</script>", "text/html");
  for (int i = 0; i < 30; ++i) many.header("Set-Cookie", "c" + std::to_string(i) + "=1; Path=/");
  other.route("/many", many);
  const std::shared_ptr<platform::CookieStore> store =
      platform::CookieStore::shared(platform::CookieJar::kClient);
  store->setOwnHosts(
      [&ours] { return std::vector<std::string>{"127.0.0.1:" + std::to_string(ours.port())}; });
  const auto load = [&](const std::string& url) {
    const size_t before = recorder.events.size();
    view->loadRequest(platform::WebRequest(*platform::URL::parse(platform::fromUtf8(url))));
    EXPECT_TRUE(waitForEvents(before + 2));
  };
  const auto settled = [] { return platform::WebKitEngine::cookiesSettled(); };
  const auto holdsOurs = [](std::string_view header) {
    const std::string sorted = " " + sortedCookies(header) + ";";
    return sorted.find(" ours=1;") != std::string::npos &&
           sorted.find(" secret=s1;") != std::string::npos;
  };
  const auto host = *platform::HttpUrl::parse(ours.url("/"));
  load(ours.url("/iphone/home"));
  ASSERT_TRUE(enginetest::runUntil(
      [&] { return settled() && sortedCookies(store->cookieHeader(host)) == "ours=1; secret=s1"; },
      10));

  load(other.url("/many"));
  // All sixty were set (the last by the page's script), and what the cap left has settled.
  ASSERT_TRUE(enginetest::runUntil(
      [&] { return settled() && eval("document.cookie").find("d29=1") != std::string::npos; }, 10));
  ASSERT_TRUE(enginetest::runUntil(settled, 10));
  EXPECT_LE(store->cookies().size(), 2 + platform::CookieStore::kMaxCookiesPerDomain);
  EXPECT_TRUE(holdsOurs(store->cookieHeader(host))) << store->cookieHeader(host);
  load(ours.url("/iphone/next"));
  EXPECT_TRUE(holdsOurs(ours.requests().back().headers.get("Cookie").value_or("")))
      << ours.requests().back().headers.get("Cookie").value_or("");

  store->setOwnHosts({});
  store->deleteAll();
  EXPECT_TRUE(enginetest::runUntil(settled, 20));
}

TEST_F(WebKitEngineTest, AFailedLoadIsReportedWithoutAnErrorPage) {
  testsupport::HttpTestServer server;
  server.route("/gone", testsupport::HttpReply::rawBytes("garbage\r\n\r\n"));
  // A document to settle on afterwards: the failed load commits none.
  loadAndWait("<p>before</p>");
  recorder.events.clear();
  platform::WebRequest request(*platform::URL::parse(platform::fromUtf8(server.url("/gone"))));
  view->loadRequest(request);
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(recorder.events[0], "start");
  EXPECT_EQ(recorder.events[1].rfind("fail ", 0), 0u) << recorder.events[1];
  ASSERT_TRUE(enginetest::settle(*view));
  EXPECT_EQ(recorder.events.size(), 2u);  // no finish after the failure
  EXPECT_FALSE(view->isLoading());
}

// An address on a port the engine blocks (6000, X11's) is never loaded: the engine shows a
// blank document instead and reports no failure, and the load fails for the delegate all the
// same, with the engine's reason, and does not stay under way.
TEST_F(WebKitEngineTest, ALoadOnAPortTheEngineBlocksFails) {
  loadAndWait("<p>before</p>");
  recorder.events.clear();
  view->loadRequest(platform::WebRequest(*platform::URL::parse(u"http://127.0.0.1:6000/x")));
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "fail WebKitPolicyError"}));
  EXPECT_FALSE(view->isLoading());
  ASSERT_TRUE(enginetest::settle(*view));
  EXPECT_EQ(recorder.events.size(), 2u);  // no finish after the failure
  loadAndWait("<p>next</p>");
  EXPECT_EQ(recorder.events.back(), "finish");
}

TEST_F(WebKitEngineTest, AStoppedLoadReportsNothingAndTheNextLoadsNormally) {
  testsupport::HttpTestServer server;
  ASSERT_NO_FATAL_FAILURE(stopALoadUnderWay(server));
  EXPECT_FALSE(view->isLoading());
  loadAndWait("<p>next</p>");
  ASSERT_TRUE(enginetest::settle(*view));  // the engine reports a stopped load late
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "finish"}));
}

// The engine may report a stopped load (failed as cancelled, then finished) before the next load
// is asked, and the main loop handle the reports after it: the stopped load's finish is then
// passed over as an old load's, and must not leave the next load's finish to be swallowed in its
// place (the page would never be told loaded). Evaluations turn GLib's sources alone, so the
// reports wait on the main loop while the next load is asked.
TEST_F(WebKitEngineTest, AStopReportedBeforeTheNextLoadIsAskedKeepsItsFinish) {
  testsupport::HttpTestServer server;
  loadAndWait("<p>before</p>");  // a document to evaluate in
  ASSERT_NO_FATAL_FAILURE(stopALoadUnderWay(server));
  // A round trip through the page, GLib only: the engine's reports of the stop come first.
  eval("window.roundTrip = false; setTimeout(() => { window.roundTrip = true; })");
  const double deadline = platform::Clock::shared().monotonic() + 20;
  while (eval("String(window.roundTrip)") != "true" &&
         platform::Clock::shared().monotonic() < deadline) {
  }
  ASSERT_EQ(eval("document.body.textContent"), "before");
  loadAndWait("<p>next</p>");
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "finish"}));
  ASSERT_TRUE(enginetest::settle(*view));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "finish"}));
  EXPECT_FALSE(view->isLoading());
}

// Whether each load the delegate heard start ended (finished or failed) before the next
// started, and the last ended too.
bool everyStartEnded(const std::vector<std::string>& events) {
  bool open = false;
  for (const std::string& event : events) {
    if (event == "start" && open) return false;
    open = event == "start";
  }
  return !open;
}

// A load the page starts itself ends for the delegate like one the client asks: while its own
// load is under way or once it has finished, from text and from the network, to a page that
// loads, to one that fails and to an answer with nothing to show.
TEST_F(WebKitEngineTest, ALoadThePageStartsItselfEndsForTheDelegate) {
  testsupport::HttpTestServer server;
  server.route("/next", testsupport::HttpReply::ok("<title>next</title>", "text/html"));
  server.route("/broken", testsupport::HttpReply::rawBytes("garbage\r\n\r\n"));
  server.route("/empty", testsupport::HttpReply::withStatus(204));
  const auto movesTo = [](const std::string& to) {
    return "<title>first</title><script>location.href = '" + to + "';</script>";
  };
  const std::string next = server.url("/next");
  server.route("/moves", testsupport::HttpReply::ok(movesTo(next), "text/html"));
  const struct {
    const char* name;
    std::string html;  // loaded as text; empty: the server's page "/moves" is loaded
    std::string to;
    const char* last;   // the delegate's last event
    const char* title;  // of the page shown at the end
  } cases[] = {
      {"text that moves as it loads", movesTo(next), next, "finish", "next"},
      {"text that moves once loaded",
       "<script>onload = () => setTimeout(() => { location.href = '" + next + "'; });</script>",
       next, "finish", "next"},
      {"a network page that moves as it loads", "", next, "finish", "next"},
      {"text that moves to a page that fails", movesTo(server.url("/broken")),
       server.url("/broken"), "fail", "first"},
      {"text that moves to an answer with nothing to show", movesTo(server.url("/empty")),
       server.url("/empty"), "fail", "first"},
  };
  for (const auto& c : cases) {
    loadAndWait("<p>before</p>");
    recorder.events.clear();
    recorder.asked.clear();
    if (c.html.empty())
      view->loadRequest(
          platform::WebRequest(*platform::URL::parse(platform::fromUtf8(server.url("/moves")))));
    else
      view->loadHTMLString(platform::fromUtf8(c.html),
                           platform::URL::parse(u"http://127.0.0.1:9/"));
    ASSERT_TRUE(enginetest::runUntil([&] {
      return !recorder.asked.empty() && recorder.asked.back().first == c.to;
    })) << c.name;
    // The delegate hears of the page's load after it was asked about it.
    const size_t heard = recorder.events.size();
    EXPECT_TRUE(enginetest::runUntil([&] {
      return recorder.events.size() > heard && !view->isLoading();
    })) << c.name;
    ASSERT_TRUE(enginetest::settle(*view)) << c.name;
    EXPECT_TRUE(everyStartEnded(recorder.events)) << c.name;
    ASSERT_FALSE(recorder.events.empty()) << c.name;
    EXPECT_EQ(recorder.events.back().substr(0, recorder.events.back().find(' ')), c.last) << c.name;
    EXPECT_FALSE(view->isLoading()) << c.name;
    EXPECT_EQ(eval("document.title"), c.title) << c.name;
  }
}

// A load that ignores every cache asks the server to revalidate, and one whose answer does not
// begin within its time-out fails as timed out.
TEST_F(WebKitEngineTest, ARequestCarriesItsCachePolicyAndTimesOut) {
  testsupport::HttpTestServer server;
  server.route("/slow", testsupport::HttpReply::silence());
  view->loadRequest(platform::WebRequest(
      *platform::URL::parse(platform::fromUtf8(server.url("/slow"))),
      platform::WebRequest::CachePolicy::kReloadIgnoringLocalAndRemoteCacheData, 0.5));
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(recorder.events[0], "start");
  EXPECT_EQ(recorder.events[1], "fail " + platform::toUtf8(platform::HttpError::kDomain));
  EXPECT_FALSE(view->isLoading());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers.get("Cache-Control"), "no-cache");
  EXPECT_EQ(server.requests()[0].headers.get("Pragma"), "no-cache");
}

// Bytes load as their type says: a picture becomes the page's one image, text of another
// encoding reads as that encoding.
TEST_F(WebKitEngineTest, BytesLoadAsTheirTypeAndEncoding) {
  const std::string png = testsupport::ArdentServer::pngBytes();
  view->loadData(platform::Data(png.begin(), png.end()), "image/png", "",
                 platform::URL::parse(u"http://127.0.0.1:1/ad"));
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(recorder.events[1], "finish");
  EXPECT_EQ(eval("document.images.length"), "1");
  const std::string latin = "<p id='t'>caf\xe9</p>";
  view->loadData(platform::Data(latin.begin(), latin.end()), "text/html", "iso-8859-1",
                 std::nullopt);
  ASSERT_TRUE(waitForEvents(4));
  EXPECT_EQ(eval("document.getElementById('t').textContent"), "caf\xc3\xa9");
}

TEST_F(WebKitEngineTest, PhoneNumbersBecomeCallLinksWhenAsked) {
  view->setDetectsPhoneNumbers(true);
  loadAndWait("<p>Call <b>555-123-4567</b> or <a href='x'>555 765 4321</a>.</p>");
  EXPECT_EQ(eval("Array.from(document.querySelectorAll('a')).map(a => a.getAttribute('href'))"
                 ".join(',')"),
            "tel:5551234567,x");
  EXPECT_EQ(eval("document.body.textContent"), "Call 555-123-4567 or 555 765 4321.");
}

// A page of this machine needs no network: while none is reachable, a refused load of it keeps
// the engine's own failure instead of the not-connected one.
TEST_F(WebKitEngineTest, ALoadOfThisMachineWithoutANetworkKeepsItsOwnFailure) {
  platform::setReachabilityQuery([](const String&) -> std::optional<uint32_t> { return 0u; });
  testsupport::RefusingPort refusing;
  view->loadRequest(platform::WebRequest(*platform::URL::parse(
      platform::fromAscii("http://127.0.0.1:" + std::to_string(refusing.port()) + "/"))));
  ASSERT_TRUE(waitForEvents(2));
  platform::setReachabilityQuery({});
  EXPECT_EQ(recorder.events[1].rfind("fail ", 0), 0u) << recorder.events[1];
  EXPECT_NE(recorder.events[1], "fail " + platform::toUtf8(platform::HttpError::kDomain));
}

// A looping SDK page holds the main loop no longer than an evaluation's wait: the call answers
// nothing, and later calls of its view, and of every other view of its process, answer nothing
// at once (no second wait) until the page answers again. The page's process ends the script at
// its limit; neither that page nor another SDK view's, which shares the process, is ended, and
// both answer again.
TEST_F(WebKitEngineTest, ALoopingSdkPageStopsNoOtherPage) {
  platform::WebKitEngine::setEvaluationTimeout(platform::WebKitEngineOptions{}.evaluationTimeout);
  Recorder loopingRecorder, otherRecorder;
  auto looping = std::make_shared<platform::WebView>(platform::Rect(0, 0, 320, 480));
  auto other = std::make_shared<platform::WebView>(platform::Rect(0, 0, 320, 480));
  looping->setDelegate(&loopingRecorder);
  other->setDelegate(&otherRecorder);
  looping->loadHTMLString(u"<script>var back = 1;</script>", std::nullopt);
  other->loadHTMLString(u"<script>var count = 0; setInterval(() => ++count, 5);</script>",
                        std::nullopt);
  ASSERT_TRUE(enginetest::runUntil(
      [&] { return loopingRecorder.events.size() >= 2 && otherRecorder.events.size() >= 2; }));
  auto answer = [](platform::WebView& page, const char16_t* script) {
    return platform::toUtf8(page.stringByEvaluatingJavaScriptFromString(script));
  };
  EXPECT_EQ(answer(*looping, u"for (;;) {}"), "");
  {
    testsupport::ConsoleCapture console;
    EXPECT_EQ(answer(*looping, u"back"), "");
    EXPECT_EQ(answer(*other, u"count"), "");
    EXPECT_FALSE(console.contains("did not answer")) << "waited again";
  }
  ASSERT_TRUE(enginetest::runUntil([&] { return answer(*looping, u"back") == "1"; }, 30));
  // The other page's timers run on.
  const int count = std::stoi("0" + answer(*other, u"count"));
  ASSERT_TRUE(
      enginetest::runUntil([&] { return std::stoi("0" + answer(*other, u"count")) > count; }, 30));
  EXPECT_EQ(loopingRecorder.events, (std::vector<std::string>{"start", "finish"}));
  EXPECT_EQ(otherRecorder.events, (std::vector<std::string>{"start", "finish"}));
  looping->setDelegate(nullptr);
  other->setDelegate(nullptr);
}

// Ends the engine's page processes (this process's children "WebKitWebProcess") with the
// signal, as the GL library's SIGBUS on a full disk ended them; how many there were.
int endPageProcesses(int signal) {
  int ended = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos || text.find("(WebKitWebProces") == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    if (parent != ::getpid() || state == 'Z') continue;
    if (::kill(std::stoi(pid), signal) == 0) ++ended;
  }
  return ended;
}

// A page whose process ends is loaded again in a new one, once a load asked: a finished page
// as a new load of the same text, one under way as the same load (its start not reported
// twice), neither asked of the delegate again. When the page's process ends again, the
// delegate hears the page failed, as of any failed load, and tells the person as it does.
TEST_F(WebKitEngineTest, APageWhoseProcessEndsIsLoadedAgainOnceThenReportedFailed) {
  const std::string failed = "fail WebKitWebProcessTerminated";
  loadAndWait("<p id=a>again</p><script>var fresh = 1;</script>");
  eval("fresh = 2");
  recorder.events.clear();
  recorder.asked.clear();
  ASSERT_GT(endPageProcesses(SIGKILL), 0);
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "finish"}));
  EXPECT_TRUE(recorder.asked.empty());
  EXPECT_EQ(eval("String(fresh)"), "1");  // a new document of the same text
  EXPECT_EQ(eval("document.getElementById('a').textContent"), "again");
  ASSERT_GT(endPageProcesses(SIGKILL), 0);
  ASSERT_TRUE(waitForEvents(3));
  EXPECT_EQ(recorder.events.back(), failed);
  EXPECT_FALSE(view->isLoading());
  EXPECT_EQ(eval("1"), "");  // no document: answered at once

  // A load under way when its process ends goes on in the new one.
  testsupport::HttpTestServer server;
  server.route("/page", testsupport::HttpReply::silence());
  recorder.events.clear();
  recorder.asked.clear();
  view->loadRequest(
      platform::WebRequest(*platform::URL::parse(platform::fromUtf8(server.url("/page")))));
  ASSERT_TRUE(waitForEvents(1));
  ASSERT_TRUE(enginetest::runUntil([&] { return server.requestCount() >= 1; }));
  server.route("/page", testsupport::HttpReply::ok("<p id=a>served</p>", "text/html"));
  ASSERT_GT(endPageProcesses(SIGKILL), 0);
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "finish"}));
  EXPECT_EQ(recorder.asked.size(), 1u);
  EXPECT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(eval("document.getElementById('a').textContent"), "served");
}

TEST_F(WebKitEngineTest, RendersThePage) {
  loadAndWait("<body style='margin:0;background:#ff0000'></body>");
  std::shared_ptr<platform::Image> shot = platform::snapshotWebView(*view);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->pixelWidth(), 320);
  const platform::RGBA pixel = shot->pixelAt(10, 10);
  EXPECT_EQ(pixel.r, 255);
  EXPECT_EQ(pixel.g, 0);
  EXPECT_EQ(pixel.b, 0);
  // The view layer's rendering (screens written as PNG) includes the page.
  std::shared_ptr<platform::Image> screen = platform::renderViewToImage(*view);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->pixelAt(300, 400), (platform::RGBA{255, 0, 0, 255}));
}

TEST_F(WebKitEngineTest, APageReachesOnlyItsOwnViewsObjects) {
  // Another view (an ad, say) holds an object the page must not reach.
  struct Secret : Calculator {
    Value scriptProperty(platform::StringView) override { return Value(String(u"key")); }
  };
  auto secret = std::make_shared<Secret>();
  Recorder otherRecorder;
  auto other = std::make_shared<platform::WebView>(platform::Rect(0, 0, 320, 480));
  other->setDelegate(&otherRecorder);
  other->setWindowScriptObject(u"secret", secret);
  other->loadHTMLString(u"<p>other</p>", std::nullopt);
  auto own = std::make_shared<Calculator>();
  view->setWindowScriptObject(u"calc", own);
  // The page rewrites every request the bridge script builds: the object it names and a page
  // id in front of it, for every id a page might have.
  loadAndWait(R"(<script>
    var seen = [], realIsArray = Array.isArray, forged = 0;
    Array.isArray = function (v) {
      const k = realIsArray(v) && forged >= 0 ? Math.max(v.indexOf('get'), v.indexOf('call')) : -1;
      if (k > 0) {
        v[k - 1] = 'secret';
        if (k === 2) v[0] = forged; else if (forged > 0) v.unshift(forged);
      }
      return realIsArray(v);
    };
    for (forged = 0; forged < 64; ++forged) {
      try { seen.push(String(calc.version)); seen.push(String(calc.add(1, 2))); } catch (e) {}
    }
    forged = -1;
  </script>)");
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(eval("typeof window.secret"), "undefined");
  EXPECT_EQ(eval("seen.length"), "128");
  EXPECT_EQ(eval("seen.indexOf('key')"), "-1");  // not one answer came from the other view
  EXPECT_TRUE(secret->calls.empty());
  EXPECT_EQ(eval("String(calc.add(2, 3))"), "5");  // its own object still answers
  other->setDelegate(nullptr);
}

// Who connects to the bridge: a child process as another user, one detached from this process so
// that it is no longer its descendant, or a plain child (where the SQL helpers are), which knows
// the address but not the key and sends the request twice (as many bytes as a key).
enum class Stranger { kOtherUser, kDetached, kChild };

// Connects to the bridge as `who` and asks for the window objects: true when an answer came.
bool bridgeAnswersAStranger(Stranger who) {
  const bool otherUser = who == Stranger::kOtherUser;
  int result[2];
  if (::pipe(result) != 0) return false;
  const std::string name = platform::WebKitEngine::bridgeAddress();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(result[0]);
    if (who == Stranger::kDetached) {
      // The grandchild waits until it is re-parented away from this process's family: its
      // parent's process descriptor turns readable once that parent has exited, and the
      // exit hands the parent's children over first.
      const pid_t parent = ::getpid();
      if (::fork() != 0) ::_exit(0);
      const int gone = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0));
      if (gone >= 0) {
        pollfd exited{gone, POLLIN, 0};
        while (::getppid() == parent && ::poll(&exited, 1, 10000) > 0 &&
               (exited.revents & POLLIN) == 0) {
        }
        ::close(gone);
      }
      // No descriptor: the parent was already gone (ESRCH), so is the family link.
      if (::getppid() == parent) ::_exit(1);
    }
    if (otherUser && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    char answered = 'n';
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address),
                  static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0) {
      // Page 1's "names": [object, kind, name, arguments].
      const char request[] = "a4:s0:s5:namess0:a0:";
      const uint32_t length = 8 + sizeof request - 1;
      const uint64_t page = 1;
      char header[4];
      bool sent = true;
      for (int i = 0; i < (who == Stranger::kChild ? 2 : 1); ++i)
        sent = sent && ::send(fd, &length, 4, MSG_NOSIGNAL) == 4 &&
               ::send(fd, &page, 8, MSG_NOSIGNAL) == 8 &&
               ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) > 0;
      if (sent && ::recv(fd, header, 4, MSG_WAITALL) == 4) answered = 'y';
    }
    (void)!::write(result[1], &answered, 1);
    ::_exit(0);
  }
  ::close(result[1]);
  char answered = '?';
  pollfd ready{result[0], POLLIN, 0};
  enginetest::runUntil([&] { return ::poll(&ready, 1, 0) != 0; }, 10);
  (void)!::read(result[0], &answered, 1);
  ::close(result[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_NE(answered, '?') << "the stranger never reported";
  return answered == 'y';
}

TEST_F(WebKitEngineTest, OnlyTheEnginesOwnProcessesReachTheBridge) {
  const std::string name = platform::WebKitEngine::bridgeAddress();
  // Sixteen random bytes in hex, nothing made from the process id (which random hex of that
  // length now and then contains by chance, so its absence is no test).
  const std::string prefix = "ombrix-webext-";
  ASSERT_EQ(name.rfind(prefix, 0), 0u);
  EXPECT_EQ(name.size(), prefix.size() + 32);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos);
  auto calculator = std::make_shared<Calculator>();
  view->setWindowScriptObject(u"calc", calculator);
  loadAndWait("<p>x</p>");
  EXPECT_EQ(eval("String(calc.add(2, 3))"), "5");  // the web process itself is answered
  if (::geteuid() == 0) {
    EXPECT_FALSE(bridgeAnswersAStranger(Stranger::kOtherUser));
  }
  EXPECT_FALSE(bridgeAnswersAStranger(Stranger::kDetached));
  EXPECT_FALSE(bridgeAnswersAStranger(Stranger::kChild));
  EXPECT_EQ(eval("String(calc.add(4, 3))"), "7");
}

// The engine is the main thread's: a call of an entry point from another thread aborts where
// thread checks are compiled in, instead of racing the engine's state.
TEST(WebKitEngineDeathTest, AnEntryPointCalledOffTheMainThreadAborts) {
  if constexpr (!platform::kThreadChecksEnabled) {
    GTEST_SKIP() << "thread checks are compiled out of this build";
  } else {
    platform::RunLoop::setMainThisThread();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::function<void()> calls[] = {
        [] { platform::WebKitEngine::started(); },
        [] { platform::WebKitEngine::bridgeAddress(); },
        [] { platform::WebKitEngine::setEvaluationTimeout(1); },
    };
    for (const std::function<void()>& call : calls) {
      EXPECT_DEATH(std::thread(call).join(),
                   "main-thread check: called on the wrong thread at .*WebKitEngine.cpp");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::sql::AllocationMeter::install();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
