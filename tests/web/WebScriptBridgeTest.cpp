// The JavaScript bridge: script names and twins, argument conversion, the thread patterns,
// unknown names, the order of the session reset, and the per-page tables under two threads.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/OMXDatabase.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ScriptedWebHost.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/UiTestEnvironment.h"
#include "web/OmbrixURLRequest.h"
#include "web/OmbrixWebScript.h"
#include "web/OmbrixWebScriptOperations.h"
#include "web/OmbrixWebView.h"
#include "web/WebLayer.h"

namespace {

using ombrix::BridgeArguments;
using ombrix::BridgeOperation;
using ombrix::BridgeOperationTable;
using ombrix::BridgePattern;
using ombrix::OmbrixWebScript;
using platform::String;
using platform::Value;

// What the test operations saw: where they ran and with which first argument.
struct BridgeProbe {
  std::atomic<int> runs{0};
  std::atomic<bool> onMain{false};
  std::atomic<int32_t> lastInt{0};
};
BridgeProbe gBridgeProbe;

Value bridgeProbeRun(OmbrixWebScript&, const BridgeArguments& args) {
  gBridgeProbe.runs++;
  gBridgeProbe.onMain = platform::RunLoop::isMainThread();
  gBridgeProbe.lastInt = args.intAt(0);
  return Value(args.intAt(0) * 2);
}

constexpr BridgeOperation kBridgeProbeOperations[] = {
    {u"direct:", BridgePattern::kDirect, &bridgeProbeRun},
    {u"menuShow:", BridgePattern::kPost, &bridgeProbeRun},
    {u"viewFrame:", BridgePattern::kWait, &bridgeProbeRun},
    {u"activityViewShowOMT:parent:", BridgePattern::kTwinOnly, &bridgeProbeRun},
};

class WebScriptBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gBridgeProbe.runs = 0;
    gBridgeProbe.onMain = false;
    static const std::span<const BridgeOperation> families[] = {kBridgeProbeOperations};
    static const BridgeOperationTable table(families);
    OmbrixWebScript::setOperationTableForTesting(&table);
  }
  void TearDown() override { OmbrixWebScript::setOperationTableForTesting(nullptr); }

  // Calls from a thread of its own, pumping the main loop until the call returns.
  Value callFromWorker(const std::shared_ptr<OmbrixWebScript>& script, const char16_t* name,
                       int arg) {
    Value result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      const Value args[] = {Value(arg)};
      result = script->invokeScriptMethod(name, args);
      done = true;
    });
    if (!testsupport::pumpUntil(env.loop(), [&] { return done.load(); })) {
      // The worker waits on the main thread for good: joining it would hang the suite.
      ADD_FAILURE() << "the call from the worker never returned";
      std::abort();
    }
    worker.join();
    return result;
  }

  testsupport::UiTestEnvironment env;
};

TEST(WebScriptNamesTest, ScriptNamesAndTwins) {
  EXPECT_EQ(ombrix::bridgeScriptName(u"viewCreate:type:"), u"viewCreate_type_");
  EXPECT_EQ(ombrix::bridgeScriptName(u"version"), u"version");
  EXPECT_EQ(ombrix::bridgeTwinSelector(u"menuShow:"), u"menuShowOMT:");
  EXPECT_EQ(ombrix::bridgeTwinSelector(u"progressDlgHide"), u"progressDlgHideOMT");
  EXPECT_EQ(ombrix::bridgeTwinSelector(u"viewCreate:type:"), u"viewCreateOMT:type:");

  const BridgeOperationTable& shared = BridgeOperationTable::shared();
  EXPECT_TRUE(shared.duplicateNames().empty());
  // The web view link and the request JSON's setter are not the page's to call.
  EXPECT_NE(shared.find(u"requestJson"), nullptr);
  EXPECT_NE(shared.find(u"setAnimationType_"), nullptr);
  EXPECT_EQ(shared.find(u"setRequestJson_"), nullptr);
  // Only the whole name: not a part of one, nor one with more after it.
  EXPECT_EQ(shared.find(u"requestJso"), nullptr);
  EXPECT_EQ(shared.find(u"requestJsonX"), nullptr);
  EXPECT_EQ(shared.find(u""), nullptr);
  EXPECT_EQ(shared.find(u"webView"), nullptr);
  EXPECT_EQ(shared.find(u"clearSessionState"), nullptr);
}

TEST(WebScriptArgumentsTest, ConversionsToDeclaredTypes) {
  const Value values[] = {Value(7),
                          Value(7.9),
                          Value(-7.9),
                          Value(4294967297.0),
                          Value(u" 12 "),
                          Value(u"x"),
                          Value(true),
                          Value(platform::kNull),
                          Value(u"{\"a\":1}"),
                          Value(u"{bad"),
                          Value(u""),
                          Value(0)};
  const BridgeArguments args(values);
  const int32_t ints[] = {7, 7, -7, 1, 12, 0, 1, 0, 0, 0, 0, 0};
  const bool bools[] = {true, true, true, true, true, true, true, false, true, true, false, false};
  for (size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(args.intAt(i), ints[i]) << i;
    EXPECT_EQ(args.boolAt(i), bools[i]) << i;
  }
  EXPECT_EQ(args.intAt(99), 0);  // missing
  EXPECT_FALSE(args.boolAt(99));
  EXPECT_FALSE(args.stringAt(99));
  EXPECT_FALSE(args.stringAt(7));  // null
  EXPECT_EQ(*args.stringAt(0), u"7");
  // Whole numbers as script prints them, to the ends of the 64-bit range.
  const Value wide[] = {Value(-42), Value(INT64_MIN), Value(INT64_MAX), Value(0)};
  const BridgeArguments wideArgs(wide);
  const char16_t* const wideTexts[] = {u"-42", u"-9223372036854775808", u"9223372036854775807",
                                       u"0"};
  for (size_t i = 0; i < std::size(wide); ++i) EXPECT_EQ(*wideArgs.stringAt(i), wideTexts[i]);
  EXPECT_EQ(*args.stringAt(6), u"true");
  EXPECT_EQ(*args.stringAt(5), u"x");
  EXPECT_EQ(args.jsonAt(8)[Value(u"a")], Value(1));
  EXPECT_TRUE(args.jsonAt(9).isAbsent());
  EXPECT_TRUE(args.jsonAt(99).isAbsent());
}

TEST_F(WebScriptBridgeTest, PatternsRunWhereTheySay) {
  auto script = OmbrixWebScript::create();
  const Value three[] = {Value(3)};

  EXPECT_EQ(script->invokeScriptMethod(u"direct_", three), Value(6));
  EXPECT_EQ(gBridgeProbe.runs, 1);

  // Posted: answers undefined at once, runs on the next turn of the main loop.
  EXPECT_TRUE(script->invokeScriptMethod(u"menuShow_", three).isAbsent());
  EXPECT_EQ(gBridgeProbe.runs, 1);
  env.runUntilIdle();
  EXPECT_EQ(gBridgeProbe.runs, 2);

  // Waiting, from another thread: the twin runs on the main thread and its result comes back.
  EXPECT_EQ(callFromWorker(script, u"viewFrame_", 5), Value(10));
  EXPECT_TRUE(gBridgeProbe.onMain);

  // A twin called by its own name from another thread still runs on the main thread.
  gBridgeProbe.onMain = false;
  EXPECT_EQ(callFromWorker(script, u"menuShowOMT_", 4), Value(8));
  EXPECT_TRUE(gBridgeProbe.onMain);
  EXPECT_EQ(callFromWorker(script, u"activityViewShowOMT_parent_", 1), Value(2));
  EXPECT_TRUE(gBridgeProbe.onMain);
  EXPECT_EQ(gBridgeProbe.runs, 5);

  // A twin-only operation has no plain name; unknown names answer undefined with a WARN.
  testsupport::ConsoleCapture console;
  EXPECT_TRUE(script->invokeScriptMethod(u"activityViewShow_parent_", three).isAbsent());
  EXPECT_TRUE(script->invokeScriptMethod(u"clearSessionState", {}).isAbsent());
  EXPECT_EQ(gBridgeProbe.runs, 5);
  EXPECT_TRUE(console.contains("unknown bridge operation clearSessionState"));

  // A posted call whose bridge is gone does nothing.
  script->invokeScriptMethod(u"menuShow_", three);
  script.reset();
  env.runUntilIdle();
  EXPECT_EQ(gBridgeProbe.runs, 5);
}

TEST(WebScriptCoreOperationsTest, PagesReadAndSetTheBridgesOwnState) {
  testsupport::UiTestEnvironment env;
  auto view = std::make_shared<ombrix::OmbrixWebView>(platform::Rect(0, 0, 320, 400));
  view->ombrixScript()->setRequestJson(u"{\"__page__\":\"/p\"}");
  view->plugOmbrixScript();
  auto* host = platform::ScriptedWebHost::of(*view);
  EXPECT_EQ(host->callScriptObject(u"Ombrix", u"requestJson"), Value(u"{\"__page__\":\"/p\"}"));
  EXPECT_EQ(host->scriptObjectProperty(u"Ombrix", u"requestJson"), Value(u"{\"__page__\":\"/p\"}"));
  host->callScriptObject(u"Ombrix", u"setAnimationDuration_", {Value(u"35")});
  EXPECT_EQ(view->ombrixScript()->animationDuration(), 35);
  EXPECT_EQ(host->callScriptObject(u"Ombrix", u"animationDuration"), Value(35));
  EXPECT_TRUE(host->callScriptObject(u"Ombrix", u"setRequestJson_", {Value(u"x")}).isAbsent());
  EXPECT_EQ(*view->ombrixScript()->requestJson(), u"{\"__page__\":\"/p\"}");
  view->unplugOmbrixScript();
  EXPECT_TRUE(host->callScriptObject(u"Ombrix", u"requestJson").isAbsent());
}

// Records, for each part, what the bridge still held when the part was cleared.
class OrderRecordingPart : public ombrix::OmbrixWebScriptPart {
 public:
  OrderRecordingPart(const char* name, OmbrixWebScript& script, std::vector<std::string>& log)
      : name_(name), script_(script), log_(log) {}
  void clearSessionState() override {
    log_.push_back(std::string(name_) + " avatars=" + std::to_string(script_.avatarIds(1).size()) +
                   " fetches=" + std::to_string(script_.fetchCount()) +
                   " dbs=" + std::to_string(script_.pageDatabaseCount()) +
                   " anim=" + std::to_string(script_.animationType()));
  }
  void detach() override { log_.push_back(std::string(name_) + " detached"); }

 private:
  const char* name_;
  OmbrixWebScript& script_;
  std::vector<std::string>& log_;
};

TEST(WebScriptSessionTest, ClearSessionStateRunsInOrderAndDestructionDetaches) {
  testsupport::UiTestEnvironment env;
  std::vector<std::string> log;
  auto script = OmbrixWebScript::create();
  using Part = OmbrixWebScript::Part;
  script->setPart(Part::kAjaxHelper, std::make_unique<OrderRecordingPart>("ajax", *script, log));
  script->setPart(Part::kViewRegistries,
                  std::make_unique<OrderRecordingPart>("views", *script, log));
  script->setPart(Part::kExchangeView,
                  std::make_unique<OrderRecordingPart>("exchange", *script, log));
  script->setPart(Part::kAvatarManager,
                  std::make_unique<OrderRecordingPart>("avatars", *script, log));

  auto fetch = std::make_shared<ombrix::OmbrixURLRequest>(*platform::URL::parse(u"http://h/a"));
  script->addAvatarId(1, 42);
  script->addFetch(u"k", fetch);
  script->setPageDatabase(
      u"db", std::shared_ptr<ombrix::OMXDatabase>(ombrix::OMXDatabase::createWithMemory()));
  script->setAnimationType(3);
  script->setRequestJson(u"{}");

  script->clearSessionState();
  EXPECT_EQ(log, (std::vector<std::string>{
                     "ajax avatars=1 fetches=1 dbs=1 anim=3",
                     "views avatars=0 fetches=1 dbs=1 anim=3",
                     "exchange avatars=0 fetches=0 dbs=1 anim=3",
                 }));
  EXPECT_EQ(script->pageDatabaseCount(), 0u);
  EXPECT_EQ(script->animationType(), 0);
  EXPECT_EQ(*script->requestJson(), u"{}");  // the web view's to set

  log.clear();
  script.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"ajax detached", "avatars detached", "views detached",
                                           "exchange detached"}));
}

// The fetch map and the databases change from script calls and from the main thread at once.
TEST(WebScriptSessionTest, PerPageTablesTakeTwoThreads) {
  testsupport::UiTestEnvironment env;
  auto script = OmbrixWebScript::create();
  std::atomic<bool> stop{false};
  std::thread scriptThread([&] {
    for (int i = 0; !stop; ++i) {
      const String key = platform::fromAscii(std::to_string(i % 64));
      script->addFetch(
          key, std::make_shared<ombrix::OmbrixURLRequest>(*platform::URL::parse(u"http://h/x")));
      script->setPageDatabase(key, nullptr);
      script->removeFetch(key);
    }
  });
  size_t most = 0;
  for (int i = 0; i < 2000; ++i) {
    script->clearSessionState();
    most = std::max(most, script->fetchCount());
  }
  stop = true;
  scriptThread.join();
  // The script thread holds one fetch at a time and takes each away again, whatever the
  // clearing did in between.
  EXPECT_LE(most, 1u);
  EXPECT_EQ(script->fetchCount(), 0u);
  EXPECT_EQ(script->pageDatabaseCount(), 0u);
}

}  // namespace
