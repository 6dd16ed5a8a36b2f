// The Halcyon native command set driven through its page library: settings, metadata and
// properties, answers and their placeholders, client-script installs over loopback (gzip),
// files and packages (zip fixtures made here), the action sheet, and what survives HCDealloc.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "halcyon/HCLinkSource.h"
#include "halcyon/JSON.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/LocalFolders.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/sql/Database.h"
#include "platform/ui/Button.h"
#include "tests/halcyon/HalcyonHostFixture.h"
#include "tests/support/Gzip.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/SteppingClock.h"
#include "tests/support/TempDir.h"

namespace ombrix::testing_halcyon {
namespace {

using platform::String;
using platform::Value;
using testsupport::HttpReply;
namespace fs = std::filesystem;

// A package: entries by name (a name ending in "/" is a folder).
void writeZip(const fs::path& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, contents] : entries) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    if (!contents.empty())
      zipWriteInFileInZip(zip, contents.data(), static_cast<unsigned>(contents.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
}

std::string readText(const fs::path& path) {
  auto bytes = platform::readFileContents(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

class HalcyonCommandsTest : public HalcyonHostTest {
 protected:
  void SetUp() override {
    start();
    eval(u"var got = [];");
  }
  // Runs the statement in the page, then the commands it queued; answers what came back.
  String run(const String& statement) {
    eval(u"got = [];" + statement);
    poll();
    return eval(u"got.join('|')");
  }
};

// A name leads into Halcyon's folder however its parts are linked: links inside it to places
// outside are refused, links that stay inside are followed.
TEST(HalcyonFolderNameTest, LinksAmongTheNamesPartsAreFollowed) {
  testsupport::SandboxHome home;
  const fs::path folder = HCController::localFileBasePath();
  const fs::path outside = home.path() / "outside";
  fs::create_directories(folder / "sub");
  fs::create_directories(outside);
  platform::writeFileAtomically(outside / "secret.txt", platform::Data{'s'});
  fs::create_directory_symlink(outside, folder / "out");
  fs::create_directory_symlink(folder / "sub", folder / "inner");
  fs::create_symlink(outside / "secret.txt", folder / "secret.txt");
  fs::create_directory_symlink(outside, folder / "sub" / "deep");
  const std::pair<const char16_t*, bool> cases[] = {
      {u"plain.txt", true},   {u"sub/new.txt", true},       {u"sub/new/deeper.txt", true},
      {u".", true},           {u"inner/x.txt", true},       {u"out", false},
      {u"out/x.txt", false},  {u"out/new/x.txt", false},    {u"secret.txt", false},
      {u"sub/deep/x", false}, {u"./out/secret.txt", false}, {u"sub/../x", false},
  };
  for (const auto& [name, inside] : cases) {
    SCOPED_TRACE(platform::toUtf8(name));
    const auto path = HCFileCommands::documentsPath(name);
    EXPECT_EQ(path.has_value(), inside);
    if (path) {
      EXPECT_EQ(*path, folder / platform::toUtf8(name));
    }
  }
}

TEST(HalcyonCallbackTest, OnlyKnownPlaceholdersAreFilled) {
  struct Case {
    const char16_t* callback;
    platform::Array values;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"f(%s, %d);", {Value(u"\"a\""), Value(7)}, u"f(\"a\", 7);"},
      {u"f(%qi);", {Value(static_cast<long long>(4294967297ll))}, u"f(4294967297);"},
      {u"f(%f, %f);", {Value(320.0), Value(0.5)}, u"f(320.000000, 0.500000);"},
      {u"f('%n%x%%', %d);", {Value(1)}, u"f('%n%x%', 1);"},
      {u"f(%d, %d);", {Value(1)}, u"f(1, %d);"},
      {u"f(%", {Value(1)}, u"f(%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.callback));
    EXPECT_EQ(HCAnswers::fillCallback(c.callback, c.values), c.expected);
  }
}

// A piece of an escaped text never ends inside an escape nor between a character's halves.
TEST(HalcyonCallbackTest, APieceOfAnEscapedTextEndsBetweenWholeCharacters) {
  struct Case {
    const char16_t* text;
    size_t want;
    size_t end;
  };
  const Case cases[] = {
      {u"abcdef", 4, 4},
      {u"ab\\ncd", 3, 2},
      {u"ab\\\\cd", 3, 2},
      {u"ab\\\\cd", 4, 4},
      {u"a\\u0001b", 4, 1},
      {u"a\\u0001b", 6, 1},
      {u"a\\u0001b", 7, 7},
      {u"a\\\\u0001b", 4, 4},
      {u"a\xD83D\xDE00"
       u"b",
       2, 1},
      {u"\\n", 1, 1},
      {u"a\\\\\\\"b", 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.text) + " at " + std::to_string(c.want));
    EXPECT_EQ(HCAnswers::pieceEnd(c.text, 0, c.want), c.end);
  }
}

// A long text answer reaches the page in pieces over turns, whole and exact, its escapes and
// characters of two halves included; commands answered after it wait behind it; a page that
// takes the view before the last piece gets none of it.
TEST_F(HalcyonCommandsTest, ALongAnswerIsHandedOverInPiecesAcrossTurns) {
  eval(
      u"var unit = 'a\"b\\\\\\n\\u0001\\uD83D\\uDE00', v = new Array(20001).join(unit);"
      u"BridgeLib.setSettingString('long', v); BridgeLib.setSettingString('s', 'after');");
  poll();
  const fs::path documents = HCController::localFileBasePath();
  fs::create_directories(documents);
  const std::string other = "var got = ['left'];";
  platform::writeFileAtomically(documents / "other.js", platform::Data(other.begin(), other.end()));
  const JavascriptBridge& bridge = *content().jsBridge();
  for (const bool leaves : {false, true}) {
    SCOPED_TRACE(leaves ? "another page meanwhile" : "the page that asked");
    eval(
        u"got = []; BridgeLib.getSettingWithCallback('long', 'got.push(%s)');"
        u"BridgeLib.getSettingWithCallback('s', 'got.push(%s)');");
    content().jsBridge()->poll();
    EXPECT_GT(bridge.outgoingJavascriptCommandCount(), 0u);  // the rest in later turns
    EXPECT_EQ(eval(u"got.length"), u"0");
    if (leaves) content().loadScript(documents / "other.js", u"");
    env.runUntilIdle();
    EXPECT_EQ(bridge.outgoingJavascriptCommandCount(), 0u);
    if (leaves) {
      EXPECT_EQ(eval(u"got.join('|')"), u"left");
    } else {
      EXPECT_EQ(eval(u"got.length + ' ' + (got[0] === v) + ' ' + got[1]"), u"2 true after");
    }
    EXPECT_EQ(eval(u"typeof window.__halcyonAnswer"), u"undefined");
  }
}

TEST_F(HalcyonCommandsTest, SettingsMetadataAndProperties) {
  EXPECT_EQ(run(u"BridgeLib.setSettingValue('n', '42'); BridgeLib.setSettingString('s', "
                u"'say \"hi\"\\n'); BridgeLib.getSettingWithCallback('n', 'got.push(%qi);');"
                u"BridgeLib.getSettingWithCallback('s', 'got.push(%s);');"
                u"BridgeLib.getSettingWithCallback('unknown', 'got.push(%s);');"),
            u"42|say \"hi\"\n");
  EXPECT_EQ(run(u"BridgeLib.getMetaDataWithCallback('[\"hostVersion\",\"bogus\"]', "
                u"'got.push(%s);');"),
            JSON::stringWithObject(Value(platform::Dictionary{{u"hostVersion", Value(u"2.3.1")}})));
  // The log keeps no list of entries: its contents read as the text null.
  EXPECT_EQ(run(u"BridgeLib.log('kept nowhere');"
                u"BridgeLib.getLogContentsWithCallback('got.push(%s);');"),
            u"null");
  EXPECT_EQ(
      run(u"BridgeLib.setContentControllerProperty('menuTimerValue', '2.5');"
          u"BridgeLib.setContentControllerProperty('isAdPrefetched', 'YES');"
          u"BridgeLib.setContentControllerProperty('noSuchKey', '1');"
          u"BridgeLib.setControllerProperty('applicationID', '12');"
          u"BridgeLib.getContentControllerPropertyWithCallback('clientState', 'got.push(%s);');"
          u"BridgeLib.getContentControllerPropertyWithCallback('noSuchKey', 'got.push(%s);');"
          u"BridgeLib.getApplicationIDWithCallback('got.push(%qi);');"
          u"BridgeLib.getControllerPropertyWithCallback('serverURL', 'got.push(%s);');"),
      u"0|12|http://halcyon.invalid/AdBridgeServer");
  EXPECT_EQ(ContentAccess::menuButton(content()).timerValue(), 2.5);
  // Answers that were raw on the device are escaped too: a quote cannot end the literal.
  EXPECT_EQ(run(u"BridgeLib.setContentControllerProperty('loadingMessage', 'say \"hi\"');"
                u"BridgeLib.getContentControllerPropertyWithCallback('loadingMessage', "
                u"'got.push(%s);');"),
            u"say \"hi\"");
  EXPECT_TRUE(content().isAdPrefetched());
  EXPECT_EQ(
      run(u"BridgeLib.getDeviceNameWithCallback('got.push(%s);');"
          u"BridgeLib.getHostVersionStringWithCallback('got.push(%s);');"
          u"BridgeLib.getClientVersionStringWithCallback('got.push(%s);');"
          u"BridgeLib.getViewBoundsWithCallback('got.push(%f + \"x\" + %f);');"
          u"BridgeLib.getNetworkReachabilityWithCallback('http://x.invalid/', 'got.push(%d);');"
          u"BridgeLib.callback('got.push(\"back\")');"
          u"got.push(BridgeLib.getServerURL());"),
      u"http://halcyon.invalid/AdBridgeServer|Phone - 3.1.2|2.3.1|(null)|320x480|2|back");
  // The two ways of writing a script store the same record.
  run(u"BridgeLib.writeScriptString('a.js', 'x = \"1\";');"
      u"BridgeLib.writeScriptBase64String('b.js', '" +
      Base64::base64StringWithString(u"x = \"1\";") + u"');");
  HCDatabase& store = HCControllerInstance()->database();
  EXPECT_EQ(store.scriptNamed(u"a.js"), String(u"x = \"1\";"));
  EXPECT_EQ(store.scriptNamed(u"a.js"), store.scriptNamed(u"b.js"));
  // Browser mode, the menu button and the loading screen.
  run(u"BridgeLib.displayLoadingIndicator(true);");
  EXPECT_NE(ContentAccess::loadingScreen(content()), nullptr);
  run(u"BridgeLib.displayLoadingIndicator(false); BridgeLib.setBrowserMode(true);");
  EXPECT_EQ(ContentAccess::loadingScreen(content()), nullptr);
  EXPECT_TRUE(contentHost().isBrowserMode());
  EXPECT_FALSE(ContentAccess::browserBar(content()).view()->isHidden());
}

TEST_F(HalcyonCommandsTest, ClientInstallsAnswerByStatusAndStoreAnyNonEmptySource) {
  testsupport::HttpTestServer server;
  auto answerWith = [](const std::string& status, const std::string& source) {
    return "{\"status\":\"" + status + "\",\"content\":{\"clientResponse\":{\"source\":\"" +
           source + "\",\"clientVersion\":\"1.5\"}}}";
  };
  struct Case {
    const char* name;
    std::string body;
    const char16_t* answer;  // r|v
    const char16_t* stored;  // client.js afterwards
  };
  const Case cases[] = {
      {"all okay", answerWith("AllOkay", "var fetched = 1;"), u"1|\"1.5\"", u"var fetched = 1;"},
      {"other status", answerWith("Busy", "var busy = 1;"), u"0|\"1.5\"", u"var busy = 1;"},
      {"empty source", answerWith("AllOkay", ""), u"1|\"1.5\"", kRecordingClient},
      {"malformed", "{\"status\": AllOkay", u"0|(null)", kRecordingClient},
      {"not an object", "[1, 2]", u"0|(null)", kRecordingClient},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HCControllerInstance()->database().setScript(u"client.js",
                                                 Base64::base64StringWithString(kRecordingClient));
    server.route("/client",
                 HttpReply::ok(testsupport::gzip(c.body)).header("Content-Encoding", "gzip"));
    eval(u"var r, v; r = undefined; v = undefined; BridgeLib.installScriptFromURL('client.js', '" +
         platform::fromUtf8(server.url("/client")) +
         u"', \"r = %d; v = '%s';\", 10, 'r = \"timeout\";');");
    poll();
    ASSERT_TRUE(
        testsupport::pumpUntil(env.loop(), [&] { return eval(u"typeof r") != u"undefined"; }));
    EXPECT_EQ(eval(u"r + '|' + v"), c.answer);
    EXPECT_EQ(HCControllerInstance()->database().scriptNamed(u"client.js"), String(c.stored));
    EXPECT_EQ(content().jsBridgeDelegate()->downloadCount(), 0u);
  }
  EXPECT_EQ(server.requests().back().headers.get("Accept-Encoding"),
            std::optional<std::string>("gzip"));

  // A failure answers 0 and an empty text; a time-out sends its statement.
  server.route("/broken", HttpReply::rawBytes("not http at all\r\n\r\n"));
  server.route("/slow", HttpReply::silence());
  eval(u"r = undefined; v = undefined; BridgeLib.installScriptFromURL('client.js', '" +
       platform::fromUtf8(server.url("/broken")) + u"', \"r = %d; v = '%s';\", 10, 'r = 9;');");
  poll();
  ASSERT_TRUE(
      testsupport::pumpUntil(env.loop(), [&] { return eval(u"typeof r") != u"undefined"; }));
  EXPECT_EQ(eval(u"r + '|' + v"), u"0|\"\"");
  eval(u"r = undefined; BridgeLib.installScriptFromURL('client.js', '" +
       platform::fromUtf8(server.url("/slow")) + u"', 'r = %d;', 1, 'r = \"timeout\";');");
  poll();
  ASSERT_TRUE(server.waitForRequests(server.requestCount() + 0));
  env.advance(1.5);
  EXPECT_EQ(eval(u"r"), u"timeout");

  // Once the page has left the boot script, a late answer is dropped.
  server.route("/client", HttpReply::ok(answerWith("AllOkay", "var late = 1;")));
  loadClient();
  content().jsBridge()->executeCocoaCommand(u"installScript:\"client.js\" fromURL:\"" +
                                            platform::fromUtf8(server.url("/client")) +
                                            u"\" callback:\"r = %d;\" timeout:10 "
                                            u"timeoutCallback:\"r = 0;\"");
  ASSERT_TRUE(testsupport::pumpUntil(
      env.loop(), [&] { return content().jsBridgeDelegate()->downloadCount() == 0; }));
  EXPECT_EQ(eval(u"typeof r"), u"undefined");
  EXPECT_EQ(HCControllerInstance()->database().scriptNamed(u"client.js"), String(kRecordingClient));
}

TEST_F(HalcyonCommandsTest, PackagesUnpackFoldersAndFilesAndNothingOutside) {
  const fs::path documents = HCController::localFileBasePath();
  const fs::path zip = documents / "p.zip";
  fs::create_directories(documents);
  writeZip(zip, {{"folder/", ""},
                 {"folder/file.txt", "inside"},
                 {"empty.txt", ""},
                 {"../x", "escaped"},
                 {"/abs", "absolute"}});
  EXPECT_FALSE(HCFolderJobs::unpackWhole(zip, documents / "out"));  // skips two
  EXPECT_TRUE(fs::is_directory(documents / "out/folder"));
  EXPECT_EQ(readText(documents / "out/folder/file.txt"), "inside");
  EXPECT_TRUE(fs::is_regular_file(documents / "out/empty.txt"));
  EXPECT_EQ(fs::file_size(documents / "out/empty.txt"), 0u);
  EXPECT_FALSE(fs::exists(documents / "x"));
  EXPECT_FALSE(fs::exists("/abs"));

  // A cut archive and one that is no archive: no crash, failure.
  auto bytes = *platform::readFileContents(zip);
  bytes.resize(bytes.size() / 2);
  platform::writeFileAtomically(documents / "cut.zip", bytes);
  EXPECT_FALSE(HCFolderJobs::unpackWhole(documents / "cut.zip", documents / "cut"));
  platform::writeFileAtomically(documents / "junk.zip", platform::Data{'P', 'K', 3, 4, 0});
  EXPECT_FALSE(HCFolderJobs::unpackWhole(documents / "junk.zip", documents / "junk"));

  // Through the commands: a download unpacked, and names that would leave the folder.
  testsupport::HttpTestServer server;
  writeZip(documents / "served.zip", {{"a/b.txt", "served"}});
  const auto served = *platform::readFileContents(documents / "served.zip");
  server.route("/pack", HttpReply::ok(std::string(served.begin(), served.end())));
  server.route("/file", HttpReply::ok("file body"));
  const String base = platform::fromUtf8(server.url(""));
  eval(u"BridgeLib.unzipContentsOfURLToFolderWithCallback('" + base +
       u"/pack', 'pack', 'got.push(\"unzip \" + %d);');"
       u"BridgeLib.writeFileWithContentsOfURLWithCallback('dl/f.txt', '" +
       base +
       u"/file', 'got.push(\"file \" + %d);');"
       u"BridgeLib.writeFileWithContentsOfURLWithCallback('../evil.txt', '" +
       base +
       u"/file', 'got.push(\"evil \" + %d);');"
       u"BridgeLib.fileWriteString('/tmp/evil.txt', 'x');"
       u"BridgeLib.fileWriteString('notes/n.txt', 'written');");
  poll();
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return eval(u"got.length") == u"3"; }));
  const String got = eval(u"got.sort().join('|')");
  EXPECT_EQ(got, u"evil 0|file 1|unzip 1");
  EXPECT_EQ(readText(documents / "pack/a/b.txt"), "served");
  EXPECT_FALSE(fs::exists(documents / "temp.zip"));
  EXPECT_EQ(readText(documents / "dl/f.txt"), "file body");
  EXPECT_EQ(readText(documents / "notes/n.txt"), "written");
  EXPECT_FALSE(fs::exists(documents.parent_path() / "evil.txt"));
  EXPECT_EQ(run(u"BridgeLib.loadStringFromFileWithCallback('notes/n.txt', 'got.push(%s);');"
                u"BridgeLib.loadStringFromFileWithCallback('missing.txt', 'got.push(%s);');"
                u"BridgeLib.loadBase64StringFromFileWithCallback('notes/n.txt', 'got.push(%s);');"
                u"BridgeLib.deleteFile('notes'); BridgeLib.deleteFile('..');"),
            u"written|(null)|" + Base64::base64StringWithString(u"written"));
  EXPECT_FALSE(fs::exists(documents / "notes"));
  EXPECT_TRUE(fs::exists(documents));
}

// Halcyon's folder is its own: an ad script naming the client's storage (beside it in the
// documents folder) reads, writes and deletes only Halcyon's files, and what it writes there
// counts against its budget.
TEST_F(HalcyonCommandsTest, AdScriptsReachNothingOfTheClientsStorage) {
  const fs::path documents = platform::documentsDirectory();
  const std::string name = platform::toUtf8(platform::bundleIdentifier());
  const fs::path client = documents / name;
  fs::create_directories(client / "ombrix_html_cache");
  platform::writeFileAtomically(client / "ombrixaccount", platform::dataFromBytes("13800000000"));
  const String own = platform::fromUtf8(name);
  EXPECT_EQ(run(u"BridgeLib.loadStringFromFileWithCallback('" + own +
                u"/ombrixaccount', 'got.push(%s);');"
                u"BridgeLib.loadBase64StringFromFileWithCallback('../" +
                own +
                u"/ombrixaccount', 'got.push(\"b\" + %s);');"
                u"BridgeLib.fileWriteString('" +
                own +
                u"/ombrix_html_cache/p', 'planted');"
                u"BridgeLib.deleteFile('" +
                own + u"'); BridgeLib.deleteFile('../" + own + u"');"),
            u"(null)|b");
  EXPECT_EQ(readText(client / "ombrixaccount"), "13800000000");
  EXPECT_TRUE(fs::is_empty(client / "ombrix_html_cache"));
  // Nor is the client's storage served under Halcyon's address.
  const auto served = platform::LocalFolders::fileAt(
      *platform::URL::parse(HCController::localFileBaseURL() + own + u"/ombrixaccount"));
  EXPECT_TRUE(!served || platform::isInsideFolder(*served, HCController::localFileBasePath()));
  EXPECT_FALSE(HCController::localFileURL(client / "ombrixaccount"));

  // A name that looks like the client's folder is Halcyon's, and held to its budget.
  const HCFolderBudget before = JavascriptBridgeDelegate::folderUsage();
  JavascriptBridgeDelegate::setFolderBudget({before.bytes + 1000, before.files + 4});
  const String kilobyte(600, u'k');
  run(u"BridgeLib.fileWriteString('" + own + u"/a', '" + kilobyte +
      u"');"
      u"BridgeLib.fileWriteString('" +
      own + u"/b', '" + kilobyte + u"');");
  EXPECT_TRUE(fs::exists(HCController::localFileBasePath() / name / "a"));
  EXPECT_FALSE(fs::exists(HCController::localFileBasePath() / name / "b"));
  EXPECT_FALSE(fs::exists(client / "a"));
  JavascriptBridgeDelegate::setFolderBudget({});
}

TEST_F(HalcyonCommandsTest, TheDocumentsFolderHasOneBudgetForEveryFileAndPackage) {
  const fs::path documents = HCController::localFileBasePath();
  // The client's own storage folder beside it is not Halcyon's: it counts for nothing.
  const fs::path client = documents / platform::toUtf8(platform::bundleIdentifier());
  fs::create_directories(client);
  platform::writeFileAtomically(client / "big", platform::Data(100'000, 'x'));
  const HCFolderBudget before = JavascriptBridgeDelegate::folderUsage();
  JavascriptBridgeDelegate::setFolderBudget({before.bytes + 1000, before.files + 4});
  const String kilobyte(600, u'k');
  run(u"BridgeLib.fileWriteString('a.txt', '" + kilobyte +
      u"');"
      u"BridgeLib.fileWriteString('b.txt', '" +
      kilobyte +
      u"');"  // past the bytes
      u"BridgeLib.fileWriteString('a.txt', '" +
      kilobyte +
      u"');"  // again: what it held back
      u"BridgeLib.fileWriteString('e1.txt', ''); BridgeLib.fileWriteString('e2.txt', '');"
      u"BridgeLib.fileWriteString('e3.txt', ''); BridgeLib.fileWriteString('e4.txt', '');");
  EXPECT_TRUE(fs::exists(documents / "a.txt"));
  EXPECT_FALSE(fs::exists(documents / "b.txt"));
  EXPECT_TRUE(fs::exists(documents / "e3.txt"));
  EXPECT_FALSE(fs::exists(documents / "e4.txt"));  // past the files
  // A package within its own budget still stops where the folder's ends.
  const fs::path zip = documents / "many.zip";
  writeZip(zip, {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}});
  const HCFolderBudget now = JavascriptBridgeDelegate::folderUsage();
  JavascriptBridgeDelegate::setFolderBudget({now.bytes + 100'000, now.files + 1});
  EXPECT_FALSE(HCFolderJobs::unpackWhole(zip, documents / "many"));
  EXPECT_TRUE(fs::exists(documents / "many/1"));
  EXPECT_FALSE(fs::exists(documents / "many/2"));
  JavascriptBridgeDelegate::setFolderBudget({});
}

// Every way a script puts bytes into its folder (a file it writes, a download, a package) is
// charged to Halcyon's one allowance before it is written: past the allowance's disk nothing is
// written, and what a removed file held is given back.
TEST_F(HalcyonCommandsTest, EveryWayIntoTheFolderChargesHalcyonsDiskUntilTheFileGoes) {
  const fs::path documents = HCController::localFileBasePath();
  fs::create_directories(documents);
  const std::string body(600, 'x');
  testsupport::HttpTestServer server;
  writeZip(documents / "served.zip", {{"in/entry.txt", body}});
  const auto packed = *platform::readFileContents(documents / "served.zip");
  fs::remove(documents / "served.zip");
  server.route("/pack", HttpReply::ok(std::string(packed.begin(), packed.end())));
  server.route("/file", HttpReply::ok(body));
  const String base = platform::fromUtf8(server.url(""));
  struct Place {
    const char* what;
    // The statement that puts `body` under the name, and where it lands.
    std::function<String(const String&)> statement;
    std::function<fs::path(const std::string&)> written;
  };
  const Place places[] = {
      {"a file written",
       [&](const String& name) {
         return u"BridgeLib.fileWriteString('" + name + u"', '" + platform::fromUtf8(body) +
                u"'); got.push(1);";
       },
       [&](const std::string& name) { return documents / name; }},
      {"a download",
       [&](const String& name) {
         return u"BridgeLib.writeFileWithContentsOfURLWithCallback('" + name + u"', '" + base +
                u"/file', 'got.push(%d);');";
       },
       [&](const std::string& name) { return documents / name; }},
      {"a package",
       [&](const String& name) {
         return u"BridgeLib.unzipContentsOfURLToFolderWithCallback('" + base + u"/pack', '" + name +
                u"', 'got.push(%d);');";
       },
       [&](const std::string& name) { return documents / name / "in/entry.txt"; }},
  };
  auto put = [&](const Place& place, const std::string& name) {
    eval(u"got = [];" + place.statement(platform::fromUtf8(name)));
    poll();
    EXPECT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return eval(u"got.length") == u"1"; }));
    return fs::exists(place.written(name));
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.what);
    const HCFolderBudget before = JavascriptBridgeDelegate::folderUsage();
    JavascriptBridgeDelegate::setFolderBudget({before.bytes + 1000, before.files + 10});
    const platform::SourceAllowance& halcyon = halcyonAllowance();
    EXPECT_EQ(halcyon.diskUsed(), before.bytes);  // what the folder holds, held once

    EXPECT_TRUE(put(place, "first"));
    EXPECT_EQ(halcyon.diskUsed(), before.bytes + body.size());
    EXPECT_FALSE(put(place, "second"));  // 600 more would pass the 1000 left
    EXPECT_EQ(halcyon.diskUsed(), before.bytes + body.size());
    EXPECT_EQ(run(u"BridgeLib.deleteFile('first');"), u"");
    EXPECT_EQ(halcyon.diskUsed(), before.bytes);
    EXPECT_TRUE(put(place, "second"));
    EXPECT_EQ(halcyon.diskUsed(), before.bytes + body.size());
    run(u"BridgeLib.deleteFile('second');");
    EXPECT_EQ(halcyon.diskUsed(), before.bytes);
    JavascriptBridgeDelegate::setFolderBudget({});
  }
}

TEST_F(HalcyonCommandsTest, BombsStopAtTheirBudgetAndStalledDownloadsEnd) {
  const fs::path documents = HCController::localFileBasePath();
  fs::create_directories(documents);
  // Zeros pack a hundredfold and more: a few kilobytes of archive stand for far more on disk.
  const std::string zeros(300 * 1024, '\0');
  HCPackageBudget budget;
  budget.entryBytes = 200 * 1024;
  budget.packageBytes = 500 * 1024;
  budget.entries = 4;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> kept, absent;
  };
  const Case cases[] = {
      {"entry",
       {{"a.txt", "a"}, {"big.bin", zeros}, {"c.txt", "c"}},
       {"a.txt"},
       {"big.bin", "c.txt"}},
      {"package",
       {{"1.bin", zeros.substr(0, 190 * 1024)},
        {"2.bin", zeros.substr(0, 190 * 1024)},
        {"3.bin", zeros.substr(0, 190 * 1024)}},
       {"1.bin", "2.bin"},
       {"3.bin"}},
      {"count", {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}}, {"4"}, {"5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path zip = documents / (std::string(c.name) + ".zip");
    writeZip(zip, c.entries);
    EXPECT_LT(fs::file_size(zip), 8u * 1024);
    const fs::path out = documents / c.name;
    EXPECT_FALSE(HCFolderJobs::unpackWhole(zip, out, budget));
    for (const std::string& name : c.kept) EXPECT_TRUE(fs::exists(out / name)) << name;
    for (const std::string& name : c.absent) {
      EXPECT_FALSE(fs::exists(out / name)) << name;
      EXPECT_FALSE(fs::exists(out / (name + ".part"))) << name;
    }
  }

  // A server that stops sending ends the download once it has been idle long enough.
  testsupport::HttpTestServer server;
  server.route("/stalled", HttpReply::silence());
  eval(u"var got = []; BridgeLib.writeFileWithContentsOfURLWithCallback('s.txt', '" +
       platform::fromUtf8(server.url("/stalled")) + u"', 'got.push(%d);');");
  poll();
  ASSERT_TRUE(server.waitForRequests(1));
  env.advance(30);
  EXPECT_EQ(eval(u"got.length"), u"0");
  env.advance(31);
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return eval(u"got.length") == u"1"; }));
  EXPECT_EQ(eval(u"got[0]"), u"0");
  EXPECT_EQ(content().jsBridgeDelegate()->downloadCount(), 0u);
}

// Bodies under way are held in memory: many large downloads at once stop where together they
// pass the folder's budget, without waiting for the rest of their bodies.
TEST_F(HalcyonCommandsTest, DownloadsUnderWayTogetherStayWithinTheFoldersBudget) {
  const HCFolderBudget before = JavascriptBridgeDelegate::folderUsage();
  const uint64_t budget = before.bytes + 100'000;
  JavascriptBridgeDelegate::setFolderBudget({budget, before.files + 10});
  testsupport::HttpTestServer server;
  // Announces far more than it sends, then holds the connection open.
  server.route("/big", HttpReply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n" +
                                               std::string(budget * 6 / 10, 'x'),
                                           HttpReply::Then::kHold));
  const String url = platform::fromUtf8(server.url("/big"));
  eval(
      u"var got = [];"
      u"BridgeLib.writeFileWithContentsOfURLWithCallback('a', '" +
      url +
      u"', 'got.push(\"a\" + %d);');"
      u"BridgeLib.writeFileWithContentsOfURLWithCallback('b', '" +
      url + u"', 'got.push(\"b\" + %d);');");
  poll();
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return eval(u"got.length") == u"1"; }));
  const String first = eval(u"got[0]");
  EXPECT_TRUE(first == u"a0" || first == u"b0") << platform::toUtf8(first);
  EXPECT_EQ(content().jsBridgeDelegate()->downloadCount(), 1u);
  JavascriptBridgeDelegate::setFolderBudget({});
}

// The common soft limit of descriptors, for the length of a test.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(soft, saved_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

// Each download holds sockets: a page that asks for thousands at once took every descriptor
// the process had, and the client's own databases, files and connections failed while they
// were held. A few run at a time, the rest wait in order up to a bound, and past it they are
// refused at once.
TEST_F(HalcyonCommandsTest, ThousandsOfDownloadsLeaveTheClientItsDescriptors) {
  const DescriptorLimit limit(1024);
  testsupport::HttpTestServer server;
  server.route("/held", HttpReply::silence());
  constexpr int kAsked = 2000;
  eval(u"var got = []; for (var i = 0; i < " + platform::fromUtf8(std::to_string(kAsked)) +
       u"; ++i) BridgeLib.writeFileWithContentsOfURLWithCallback('d/' + i, '" +
       platform::fromUtf8(server.url("/held")) + u"?i=' + i, 'got.push(%d);');");
  poll();
  JavascriptBridgeDelegate& commands = *content().jsBridgeDelegate();
  constexpr size_t kUnderWay = HCDownloadQueue::kMaxDownloadsUnderWay;
  constexpr size_t kWaiting = HCDownloadQueue::kMaxDownloadsWaiting;
  ASSERT_TRUE(server.waitForRequests(kUnderWay));
  env.runUntilIdle();
  EXPECT_EQ(commands.downloadCount(), kUnderWay);
  EXPECT_EQ(commands.waitingDownloadCount(), kWaiting);
  EXPECT_EQ(eval(u"got.length + ' ' + got.every(function (r) { return r === 0; })"),
            platform::fromUtf8(std::to_string(kAsked - kUnderWay - kWaiting)) + u" true");
  EXPECT_LE(server.openConnections(), kUnderWay);

  // Meanwhile the client opens its files and databases as ever.
  testsupport::TempDir scratch;
  std::string error;
  auto database = platform::sql::Database::open(
      scratch.path() / "client.sql",
      platform::sql::Database::kReadWrite | platform::sql::Database::kCreate, {}, &error);
  ASSERT_TRUE(database) << error;
  EXPECT_TRUE(database->execute("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
  EXPECT_TRUE(platform::writeFileAtomically(scratch.path() / "f", platform::Data{'x'}));

  // Those under way end (idle past their limit); the next ones start in the order asked.
  const size_t before = server.requestCount();
  env.advance(61);
  ASSERT_TRUE(server.waitForRequests(before + kUnderWay));
  env.runUntilIdle();
  const auto requests = server.requests();
  for (size_t i = 0; i < kUnderWay; ++i)
    EXPECT_EQ(requests[before + i].target, "/held?i=" + std::to_string(kUnderWay + i));
  EXPECT_EQ(commands.downloadCount(), kUnderWay);
  EXPECT_EQ(commands.waitingDownloadCount(), kWaiting - kUnderWay);
}

// The temporary folder in memory (/dev/shm) where there is one, until restore(): a home made
// meanwhile writes thousands of files without waiting for the disk at each (every write ends
// in an fsync).
class TemporaryFolderInMemory {
 public:
  TemporaryFolderInMemory() {
    if (const char* old = std::getenv("TMPDIR")) previous_ = old;
    std::error_code error;
    if (fs::is_directory("/dev/shm", error)) ::setenv("TMPDIR", "/dev/shm", 1);
  }
  void restore() {
    if (previous_)
      ::setenv("TMPDIR", previous_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> previous_;
};

// Bases are made in order: the fixture's home goes into memory.
class HalcyonManyWritesTest : private TemporaryFolderInMemory, public HalcyonCommandsTest {
 protected:
  HalcyonManyWritesTest() { restore(); }
};

// A page may queue thousands of writes at once. Each write costs what it writes (the folder's
// use is a running count, not a walk of every file it holds), one poll runs commands for its
// allowance of time and leaves the rest, in order, for the next.
TEST_F(HalcyonManyWritesTest, QueuedWritesRunAcrossTurnsInOrderAndTheFolderCountStaysTrue) {
  // A command that takes the given time of the manual clock.
  struct Spender : JavascriptCommandHandler {
    explicit Spender(std::shared_ptr<platform::ManualClock> c) : clock(std::move(c)) {}
    bool respondsToCommand(const String& selector) const override { return selector == u"spend:"; }
    void performCommand(const String&, const platform::Array& arguments) override {
      clock->advance(arguments.at(0).doubleValue());
    }
    std::shared_ptr<platform::ManualClock> clock;
  };
  JavascriptBridge& bridge = *content().jsBridge();
  bridge.halt();  // the test polls by hand
  bridge.addCommandHandler(std::make_shared<Spender>(env.clock));
  // Halcyon's allowance has time for all of it: what is measured here is each poll's turn.
  platform::OutsideSource::resetAllForTesting();
  platform::AllowanceLimits ample;
  ample.timeShare = 1;
  ample.burstSeconds = 1e6;
  halcyonSource().renewForTesting(ample);
  constexpr int kWrites = 5000;
  constexpr double kCost = 0.001;
  // Queued as the page library queues them (joined at once: the page's own string growth
  // is not what is measured here).
  eval(u"var q = []; for (var i = 0; i < " + platform::fromUtf8(std::to_string(kWrites)) +
       u"; ++i) q.push('fileWrite:\"w/' + i + '.txt\" string:\"n' + i + '\";', 'spend:" +
       platform::fromUtf8(std::to_string(kCost)) +
       u";'); g_commandString += q.join('\\n') + '\\n';");
  const fs::path folder = HCController::localFileBasePath();
  auto written = [&] {
    int n = 0;
    while (n < kWrites && fs::exists(folder / "w" / (std::to_string(n) + ".txt"))) ++n;
    return n;
  };
  int turns = 0;
  bool queuedLater = false, afterSeen = false;
  for (;;) {
    const double start = env.clock->monotonic();
    if (bridge.poll() == 0) break;
    ++turns;
    EXPECT_LE(env.clock->monotonic() - start, JavascriptBridge::kPollTimeAllowance + kCost + 1e-9);
    if (!queuedLater) {
      // The first turn ran a few, in order, and kept the rest.
      const int first = written();
      EXPECT_GT(first, 0);
      EXPECT_LE(first, int(JavascriptBridge::kPollTimeAllowance / kCost) + 1);
      EXPECT_FALSE(fs::exists(folder / "w" / (std::to_string(first) + ".txt")));
      EXPECT_GT(bridge.waitingCommandCount(), 0u);
      // What the page queues now runs after all of those.
      eval(u"BridgeLib.fileWriteString('after.txt', 'a');");
      queuedLater = true;
    }
    if (!afterSeen && fs::exists(folder / "after.txt")) {
      afterSeen = true;
      EXPECT_EQ(written(), kWrites);
    }
    ASSERT_LT(turns, 10 * kWrites);
  }
  EXPECT_EQ(written(), kWrites);
  EXPECT_TRUE(fs::exists(folder / "after.txt"));
  EXPECT_GE(turns, int(kWrites * kCost / (JavascriptBridge::kPollTimeAllowance + kCost)));

  // The running count is what the disk holds.
  auto onDisk = [&] {
    HCFolderBudget used{0, 0};
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      used.bytes += entry.file_size();
      ++used.files;
    }
    return used;
  };
  auto same = [](const HCFolderBudget& a, const HCFolderBudget& b) {
    return a.bytes == b.bytes && a.files == b.files;
  };
  EXPECT_TRUE(same(JavascriptBridgeDelegate::folderUsage(), onDisk()));
  run(u"BridgeLib.fileWriteString('w/0.txt', 'longer than before'); "
      u"BridgeLib.deleteFile('w/1.txt');"
      u"BridgeLib.deleteFile('after.txt');");
  EXPECT_TRUE(same(JavascriptBridgeDelegate::folderUsage(), onDisk()));
  run(u"BridgeLib.deleteFile('w');");
  EXPECT_TRUE(same(JavascriptBridgeDelegate::folderUsage(), onDisk()));
}

TEST_F(HalcyonCommandsTest, TheMenuSheetRunsCallbacksAndSkipAsksThePage) {
  HCController& controller = *HCControllerInstance();
  loadClient();
  eval(u"var got = []; var skipAnswer = false; function handleSkip() { return skipAnswer; }");
  run(u"BridgeLib.displayContent(true); BridgeLib.prepareActionButtons();"
      u"BridgeLib.addActionButtonWithCallback('Again', 'got.push(\"again\")');"
      u"BridgeLib.displayActionButtons();");
  auto shown = [&] { return content().view()->isDescendantOfView(controller.view().get()); };
  ASSERT_TRUE(shown());
  auto sheet = content().jsBridgeDelegate()->actionSheet();
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->numberOfButtons(), 2);
  EXPECT_EQ(sheet->buttonTitleAtIndex(1), u"Skip");
  sheet->clickButtonAtIndex(0);
  EXPECT_EQ(eval(u"got.join()"), u"again");
  EXPECT_EQ(content().jsBridgeDelegate()->actionSheet(), nullptr);

  ContentAccess::menuOwner(content()).displayActionSheet();
  content().jsBridgeDelegate()->actionSheet()->clickButtonAtIndex(1);
  EXPECT_TRUE(shown());
  eval(u"skipAnswer = true;");
  content().setClientState(1);
  ContentAccess::menuOwner(content()).displayActionSheet();
  content().jsBridgeDelegate()->actionSheet()->clickButtonAtIndex(1);
  EXPECT_FALSE(shown());
  EXPECT_EQ(eval(u"asked.join()"), u"prefetchAd");  // an idle client is asked for the next ad
}

TEST_F(HalcyonCommandsTest, DisplayContentFalseRebootsAPreRollClient) {
  content().setClientState(4);
  run(u"BridgeLib.displayContent(true);");
  eval(u"bootArgs = null;");
  content().setClientState(4);
  run(u"BridgeLib.displayContent(false);");
  env.runUntilIdle();
  EXPECT_EQ(content().clientState(), 0);
  EXPECT_EQ(eval(u"bootArgs"), u"7|Phone-3.1.2|UID-1|2.3.1|0.0");
}

TEST_F(HalcyonCommandsTest, SettingsScriptsAndFilesSurviveARelease) {
  run(u"BridgeLib.setSettingValue('kept', '5'); BridgeLib.writeScriptString('kept.js', 'k');"
      u"BridgeLib.fileWriteBase64String('kept.bin', '" +
      Base64::base64StringWithString(u"bytes") + u"');");
  HCDealloc();
  ASSERT_NE(HCControllerInstance(), nullptr);
  env.runUntilIdle();
  HCDatabase& store = HCControllerInstance()->database();
  EXPECT_EQ(store.valueForRecordID(u"kept", u"settings", 0), 5);
  EXPECT_EQ(store.scriptNamed(u"kept.js"), String(u"k"));
  EXPECT_EQ(readText(HCController::localFileBasePath() / "kept.bin"), "bytes");
}

namespace ombrix::testing_halcyon {
namespace {

// A command that takes the given time of the manual clock.
struct ClockSpender : JavascriptCommandHandler {
  explicit ClockSpender(std::shared_ptr<platform::ManualClock> c) : clock(std::move(c)) {}
  bool respondsToCommand(const String& selector) const override { return selector == u"spend:"; }
  void performCommand(const String&, const platform::Array& arguments) override {
    clock->advance(arguments.at(0).doubleValue());
  }
  std::shared_ptr<platform::ManualClock> clock;
};

// Halcyon is one outside source with one allowance of main-thread time: every command it
// runs is measured and charged to it, and once a page has spent it, its commands wait, in
// order, until the time is back, then run on their own.
TEST_F(HalcyonCommandsTest, CommandsWaitInOrderWhileHalcyonsAllowanceIsSpent) {
  JavascriptBridge& bridge = *content().jsBridge();
  bridge.halt();  // the test polls by hand
  bridge.addCommandHandler(std::make_shared<ClockSpender>(env.clock));
  platform::SourceAllowance& halcyon = halcyonAllowance();
  const fs::path folder = HCController::localFileBasePath();
  eval(
      u"sendCommand('spend:0.5;'); BridgeLib.fileWriteString('a.txt', 'a');"
      u"BridgeLib.fileWriteString('b.txt', 'b');");
  const double before = halcyon.timeLeft();
  bridge.poll();
  EXPECT_NEAR(halcyon.timeLeft(), before - 0.5, 1e-6);  // measured and charged
  EXPECT_FALSE(halcyon.mayRunNow());
  EXPECT_EQ(bridge.poll(), 0);  // overdrawn: nothing runs, nothing is read
  env.runUntilIdle();
  EXPECT_FALSE(fs::exists(folder / "a.txt"));
  eval(u"BridgeLib.fileWriteString('c.txt', 'c');");
  env.advance(halcyon.secondsUntilRun() / 2);
  EXPECT_FALSE(fs::exists(folder / "a.txt"));
  // Once the time is back the bridge polls by itself, the commands read before first.
  env.advance(halcyon.secondsUntilRun());
  EXPECT_TRUE(fs::exists(folder / "a.txt"));
  EXPECT_TRUE(fs::exists(folder / "b.txt"));
  EXPECT_FALSE(fs::exists(folder / "c.txt"));
  bridge.poll();
  EXPECT_TRUE(fs::exists(folder / "c.txt"));
}

// An answer is charged as it is built, in the characters the page is sent (a control
// character in a row is seven: JSON's escape, escaped again as a text), held on Halcyon's
// allowance while it is handed over, and cut at its cap or its time: the callback then gets
// an error, never a part.
TEST_F(HalcyonCommandsTest, AnAnswerIsChargedAsItIsBuiltAndCutAtItsCap) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  // Its cases are budgets of time, which the thread checker's slowness spends on the way.
  GTEST_SKIP() << "time budgets under the thread checker";
#endif
#endif
  // Two rows of 1.2 million control characters: 8.4 million characters of answer each.
  run(u"BridgeLib.sqlExecute('CREATE TABLE t (v)');"
      u"BridgeLib.sqlExecute(\"INSERT INTO t VALUES (replace(hex(zeroblob(600000)), '0', "
      u"char(1)))\");"
      u"BridgeLib.sqlExecute('INSERT INTO t SELECT v FROM t');");
  const String tooLarge = HCAnswers::kAnswerTooLarge;
  struct Case {
    const char* name;
    const char16_t* sql;
    uint64_t memoryBytes;  // Halcyon's memory allowance (0: as it is)
    double clockStep;      // each reading of the clock this much later (0: still)
    std::optional<String> answer;
  };
  const Case cases[] = {
      {"small", u"SELECT count(*), 1.5, NULL FROM t", 0, 0, u"[[2,1.5,null]]"},
      {"escaped twice", u"SELECT substr(v, 1, 2) || char(34) FROM t LIMIT 1", 0, 0,
       u"[[\"\\u0001\\u0001\\\"\"]]"},
      {"past the cap", u"SELECT v FROM t", 0, 0, std::nullopt},
      {"within the cap", u"SELECT substr(v, 1, 200000) FROM t LIMIT 1", 0, 0, String()},
      // Its 1.2 million characters are held three times, two bytes each, while handed over:
      // the statement's own memory is its helper's.
      {"past the memory left", u"SELECT substr(v, 1, 200000) FROM t LIMIT 1", 6 << 20, 0,
       std::nullopt},
      // 7 million characters take longer to hand to the page than one call may.
      {"past the time of its handing over", u"SELECT substr(v, 1, 1000000) FROM t LIMIT 1", 0, 0,
       std::nullopt},
      // Its helper is ended at Halcyon's time for one call: answered as a failed statement.
      {"past its time", u"SELECT substr(v, 1, 200000) FROM t LIMIT 1", 0, 0.01, u"[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::OutsideSource::resetAllForTesting();
    platform::AllowanceLimits limits;
    if (c.memoryBytes) limits.memoryBytes = c.memoryBytes;
    platform::SourceAllowance& allowance = *halcyonSource().renewForTesting(limits);
    if (c.clockStep)
      platform::Clock::setShared(
          std::make_shared<testsupport::SteppingClock>(env.clock, c.clockStep));
    const double before = allowance.timeLeft();
    eval(u"got = []; BridgeLib.sqlExecuteWithCallback(\"" + String(c.sql) +
         u"\", 'got.push(%s)');");
    content().jsBridge()->poll();
    // The main loop's turn, as Halcyon's allowance was charged for it, stays short.
    EXPECT_LT(before - allowance.timeLeft(), 0.25);
    // The statement runs in Halcyon's SQL helper; its answer is built as it comes. A slow build
    // may have spent Halcyon's time on the script itself: the call then waits for it to come
    // back, on this test's clock. The store's helper keeps the allowance it started with,
    // which an earlier case may have overdrawn: it is given that time back the same way.
    EXPECT_TRUE(testsupport::pumpUntil(env.loop(), [&] {
      if (!allowance.mayRunNow())
        env.advance(allowance.secondsUntilRun());
      else if (HCControllerInstance()->database().outsideWaitsForItsTime())
        env.advance(0.5);
      return eval(u"got.length") == u"1";
    }));
    platform::Clock::setShared(env.clock);
    env.runUntilIdle();
    EXPECT_EQ(allowance.memoryHeld(), 0u);  // all given back
    EXPECT_EQ(eval(u"got.length"), u"1");
    const String got = eval(u"got[0]");
    if (!c.answer) {
      EXPECT_EQ(got, tooLarge);
    } else if (!c.answer->empty()) {
      EXPECT_EQ(got, *c.answer);
    } else {
      EXPECT_EQ(got.size(), 200000u * 6 + 6);  // [["...."]] with each character as \u0001
    }
  }
}

// Answers reach the page in the order of its commands: one answered at once waits behind one
// the store's helper answers later (a setting read there, a statement's rows), and the rows of
// a large answer are made a slice of cells a turn.
TEST_F(HalcyonCommandsTest, AnswersComeInTheOrderOfTheCommands) {
  run(u"BridgeLib.setSettingString('s', 'first'); BridgeLib.sqlExecute('SELECT 1');"
      u"BridgeLib.setControllerProperty('applicationID', '12');");
  ASSERT_TRUE(testsupport::pumpUntil(
      env.loop(), [&] { return HCControllerInstance()->database().outsideWaiting() == 0; }));
  HCDatabase::setRowsSliceCellsForTesting(3);
  const String commands =
      u"BridgeLib.getSettingWithCallback('s', 'got.push(%s)');"
      u"BridgeLib.sqlExecuteWithCallback('SELECT 1, 2 UNION ALL SELECT 3, 4', 'got.push(%s)');"
      u"BridgeLib.getApplicationIDWithCallback('got.push(%qi)');";
  eval(u"got = [];" + commands);
  content().jsBridge()->poll();
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return eval(u"got.length") == u"3"; }));
  HCDatabase::setRowsSliceCellsForTesting(0);
  EXPECT_EQ(eval(u"got.join('|')"), u"first|[[1,2],[3,4]]|12");
  EXPECT_EQ(content().jsBridge()->heldJavascriptCommandCount(), 0u);
}

// The scripts' statement runs in Halcyon's SQL helper: a write that meets another handle's
// write waits there (a few hundredths of a second), never on the main thread, and fails: the
// page is answered no rows and nothing is written. A read meanwhile is answered its rows (the
// store is written through its log, whose readers never wait), and once the other write has
// gone the same write is made.
TEST_F(HalcyonCommandsTest, AStatementMeetingAnotherHandlesLockFailsInItsHelper) {
  run(u"BridgeLib.sqlExecute('CREATE TABLE t (v)');"
      u"BridgeLib.sqlExecuteWithCallback(\"INSERT INTO t VALUES ('x')\", 'inserted = %s');");
  ASSERT_TRUE(
      testsupport::pumpUntil(env.loop(), [&] { return eval(u"typeof inserted") == u"string"; }));
  auto other = platform::sql::Database::open(HCDatabase::path());
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->execute("BEGIN EXCLUSIVE"));
  ASSERT_TRUE(other->execute("INSERT INTO t VALUES ('never')"));
  const String write =
      u"BridgeLib.sqlExecuteWithCallback(\"INSERT INTO t VALUES ('y')\", 'got.push(%s)');";
  const String read = u"BridgeLib.sqlExecuteWithCallback('SELECT v FROM t', 'got.push(%s)');";
  eval(u"got = [];" + write + read);
  content().jsBridge()->poll();
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return eval(u"got.length") == u"2"; }));
  EXPECT_EQ(eval(u"got.join('|')"), u"[]|[[\"x\"]]");
  ASSERT_TRUE(other->execute("ROLLBACK"));
  eval(u"got = [];" + write + read);
  content().jsBridge()->poll();
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return eval(u"got.length") == u"2"; }));
  EXPECT_EQ(eval(u"got.join('|')"), u"[]|[[\"x\"],[\"y\"]]");
}

// Outside text is never logged whole: a short prefix and its length, and one line of a kind
// a poll (the next poll's line says how many were held back).
TEST_F(HalcyonCommandsTest, OutsideTextIsLoggedAsAPrefixAndItsLengthOnceAPoll) {
  testsupport::ConsoleCapture console;
  eval(
      u"var long = new Array(1000001).join('x');"
      u"sendCommand(long + ';'); sendCommand('y' + long + ';');"
      u"BridgeLib.fileWriteString('../' + long, 'a'); BridgeLib.log(long);");
  poll();
  auto countOf = [&](const std::string& text) {
    const auto lines = console.lines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  for (const std::string& line : console.lines()) EXPECT_LT(line.size(), 300u);
  EXPECT_EQ(countOf("know how to handle"), 1);  // of two unknown commands
  EXPECT_EQ(countOf("1000000 characters"), 2);  // the first of them and the page's line
  EXPECT_EQ(countOf("1000003 characters"), 1);  // the refused name
  console.clear();
  eval(u"sendCommand('z;');");
  poll();
  EXPECT_EQ(countOf("1 more such lines"), 1);
}

// A timed install that waits behind slow downloads still times out when the page said,
// counted from its request, not from when its turn came.
TEST_F(HalcyonCommandsTest, AWaitingInstallTimesOutCountedFromThePagesRequest) {
  testsupport::HttpTestServer server;
  server.route("/held", HttpReply::silence());
  const String held = platform::fromUtf8(server.url("/held"));
  eval(
      u"var got = []; for (var i = 0; i < 6; ++i) "
      u"BridgeLib.writeFileWithContentsOfURLWithCallback('d' + i, '" +
      held +
      u"', 'got.push(%d);');"
      u"BridgeLib.installScriptFromURL('client.js', '" +
      held + u"', 'got.push(%d);', 10, 'got.push(\"timeout\");');");
  poll();
  JavascriptBridgeDelegate& commands = *content().jsBridgeDelegate();
  EXPECT_EQ(commands.downloadCount(), HCDownloadQueue::kMaxDownloadsUnderWay);
  EXPECT_EQ(commands.waitingDownloadCount(), 1u);
  env.advance(9.5);
  EXPECT_EQ(eval(u"got.join()"), u"");
  env.advance(1);
  EXPECT_EQ(eval(u"got.join()"), u"timeout");
  EXPECT_EQ(commands.waitingDownloadCount(), 0u);
}

// Every command's worst case is written as a formula of its arguments and charged before it
// runs: at the caps each fits Halcyon's allowance by the allowance's own verdict; a command
// whose worst case does not fit what is left does not run; and every command gives back what
// it reserved.
TEST_F(HalcyonCommandsTest, EveryCommandsWorstCaseIsChargedBeforeItRuns) {
  JavascriptBridgeDelegate& commands = *content().jsBridgeDelegate();
  const String atTheCap(JavascriptBridge::kMaxCommandCharacters, u'x');
  const String library = commands.bridgeScript();
  for (const JavascriptBridgeDelegate::Command& row : JavascriptBridgeDelegate::commands()) {
    const String selector(row.selector);
    SCOPED_TRACE(platform::toUtf8(selector));
    EXPECT_TRUE(commands.respondsToCommand(selector));
    EXPECT_FALSE(row.work.empty());
    // The library function of the row sends the row's command.
    if (!row.library.function.empty()) {
      const std::string function(row.library.function);
      EXPECT_NE(library.find(platform::fromUtf8(function + ": function (")), String::npos);
    }
    // All of a command's text in one argument, at the longest a command may be.
    platform::Array arguments{Value(atTheCap)};
    const size_t keywords = std::count(selector.begin(), selector.end(), u':');
    for (size_t i = 1; i < keywords; ++i) arguments.push_back(Value(u"x"));
    const uint64_t worst = row.memory(arguments);
    // The command is charged by its own row.
    EXPECT_EQ(JavascriptBridgeDelegate::worstCaseMemory(selector, arguments), worst);
    platform::SourceAllowance& halcyon = halcyonAllowance();
    ASSERT_TRUE(halcyon.reserveMemory(worst));
    halcyon.releaseMemory(worst);
  }
  // Charged before it runs: a write whose worst case passes what is left is not made.
  platform::OutsideSource::resetAllForTesting();
  platform::AllowanceLimits tight;
  tight.memoryBytes = JavascriptBridgeDelegate::kCommandFloorBytes + 1000;
  halcyonSource().renewForTesting(tight);
  const fs::path folder = HCController::localFileBasePath();
  commands.performCommand(u"fileWrite:string:", {Value(u"small.txt"), Value(u"s")});
  commands.performCommand(u"fileWrite:string:", {Value(u"large.txt"), Value(String(1000, u'l'))});
  EXPECT_TRUE(fs::exists(folder / "small.txt"));
  EXPECT_FALSE(fs::exists(folder / "large.txt"));
  EXPECT_EQ(halcyonAllowance().memoryHeld(), 0u);
}

}  // namespace
}  // namespace ombrix::testing_halcyon

// A package of many entries and a large one, and the removal of the folder it made, run a
// slice a turn of the main loop (its entries, bytes and time), each slice on Halcyon's
// allowance (none while it is overdrawn); the page's later commands wait for them, the
// callback comes when the package is done, and the folder's disk charge is what is on the
// disk at every turn.
TEST_F(HalcyonCommandsTest, PackagesAndFolderRemovalsRunASliceATurnAndAnswerAtTheEnd) {
  const fs::path documents = HCController::localFileBasePath();
  fs::create_directories(documents);
  constexpr int kEntries = 450;
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < kEntries; ++i)
    entries.emplace_back("out/" + std::to_string(i % 7) + "/" + std::to_string(i), "entry");
  entries.emplace_back("out/large", std::string(5 * 1024 * 1024, '\0'));
  writeZip(documents / "pkg.zip", entries);
  HCFolder::measure();  // the package is counted as the folder's
  JavascriptBridge& bridge = *content().jsBridge();
  bridge.halt();  // the test polls by hand
  platform::SourceAllowance& halcyon = halcyonAllowance();
  struct OnDisk {
    uint64_t files = 0, bytes = 0;
  };
  auto onDisk = [](const fs::path& folder) {
    OnDisk found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      if (!it->is_regular_file()) continue;
      // An entry under way is on the disk's charge, not yet a file of the folder.
      found.files += it->path().extension() != ".part";
      found.bytes += it->file_size();
    }
    return found;
  };
  const uint64_t diskBefore = halcyon.diskUsed();
  auto chargeHolds = [&] {
    EXPECT_EQ(halcyon.diskUsed(), onDisk(documents).bytes);
    EXPECT_EQ(JavascriptBridgeDelegate::folderUsage().files, onDisk(documents).files);
  };
  // Turns the loop one turn at a time until `done`, each turn doing at most a slice.
  auto turnUntil = [&](const std::function<bool()>& done, const std::function<OnDisk()>& count,
                       bool growing) {
    int turns = 0;
    OnDisk last = count();
    for (;;) {
      env.loop().runFor(0);
      ++turns;
      const OnDisk now = count();
      const uint64_t files = growing ? now.files - last.files : last.files - now.files;
      const uint64_t bytes = growing ? now.bytes - last.bytes : last.bytes - now.bytes;
      EXPECT_LE(files, HCFolderJobs::kFolderSliceEntries);
      if (growing) {
        EXPECT_LE(bytes, HCFolderJobs::kFolderSliceBytes + 64 * 1024);
      }
      chargeHolds();
      last = now;
      if (done() || turns > 200) return turns;
      EXPECT_EQ(bridge.poll(), 0);  // the page's later commands wait
    }
  };

  eval(
      u"got = []; BridgeLib.unzipFileToFolderWithCallback('pkg.zip', 'pkg', "
      u"'got.push(\"unpacked\");'); BridgeLib.fileWriteString('after.txt', 'a');");
  bridge.poll();
  const auto unpacked = [&] { return onDisk(documents / "pkg"); };
  EXPECT_LE(unpacked().files, HCFolderJobs::kFolderSliceEntries);
  EXPECT_EQ(eval(u"got.join('|')"), u"");
  EXPECT_FALSE(fs::exists(documents / "after.txt"));
  chargeHolds();

  // Overdrawn, nothing is unpacked; it goes on once the time is back.
  halcyon.chargeTime(halcyon.timeLeft() + 0.1);
  const OnDisk held = unpacked();
  for (int i = 0; i < 5; ++i) env.loop().runFor(0);
  EXPECT_EQ(unpacked().files, held.files);
  env.clock->advance(halcyon.secondsUntilRun());

  const int turns = turnUntil([&] { return eval(u"got.length") == u"1"; }, unpacked, true);
  EXPECT_GE(turns, kEntries / int(HCFolderJobs::kFolderSliceEntries));
  EXPECT_LE(turns, 200);
  EXPECT_EQ(eval(u"got.join('|')"), u"unpacked");
  EXPECT_EQ(unpacked().files, uint64_t(kEntries) + 1);
  EXPECT_EQ(readText(documents / "pkg/out/3/10"), "entry");
  EXPECT_EQ(fs::file_size(documents / "pkg/out/large"), 5u * 1024 * 1024);
  chargeHolds();
  EXPECT_FALSE(fs::exists(documents / "after.txt"));
  bridge.poll();  // now the command after it
  EXPECT_TRUE(fs::exists(documents / "after.txt"));

  // The folder is gone from its name at once; its files go a slice a turn, each given back.
  eval(u"BridgeLib.deleteFile('pkg'); BridgeLib.fileWriteString('after2.txt', 'b');");
  bridge.poll();
  EXPECT_FALSE(fs::exists(documents / "pkg"));
  EXPECT_FALSE(fs::exists(documents / "after2.txt"));
  const auto aside = [&] { return onDisk(documents / HCFileCommands::kRemovingFolder); };
  EXPECT_GT(aside().files, 0u);
  chargeHolds();
  const JavascriptBridgeDelegate& commands = *content().jsBridgeDelegate();
  turnUntil([&] { return commands.folderJobCount() == 0; }, aside, false);
  EXPECT_EQ(aside().files, 0u);
  EXPECT_FALSE(fs::exists(documents / "after2.txt"));
  bridge.poll();
  EXPECT_TRUE(fs::exists(documents / "after2.txt"));
  EXPECT_EQ(halcyon.diskUsed(), diskBefore + 2);
  chargeHolds();
  EXPECT_EQ(content().jsBridgeDelegate()->folderJobCount(), 0u);
  EXPECT_EQ(halcyon.memoryHeld(), 0u);
}

// Files that will not go (a read-only disk, another user's) are met once and passed over: the
// removal ends, what could go is gone and counted off, and the page's next command runs. A
// removal that met each stuck file again from the top of its folder never ended.
TEST_F(HalcyonCommandsTest, ARemovalPassesOverWhatWillNotGoAndEnds) {
  const fs::path documents = HCController::localFileBasePath();
  for (const char* folder : {"dir", "dir/stuck", "dir/free"})
    fs::create_directories(documents / folder);
  for (int i = 0; i < 150; ++i)
    platform::writeFileAtomically(documents / ("dir/keep" + std::to_string(i)),
                                  platform::Data{'k'});
  for (int i = 0; i < 50; ++i)
    platform::writeFileAtomically(documents / ("dir/go" + std::to_string(i)), platform::Data{'g'});
  for (const char* file : {"dir/stuck/keep", "dir/stuck/go", "dir/free/go1", "dir/free/go2"})
    platform::writeFileAtomically(documents / file, platform::Data{'x'});
  HCFolder::measure();
  std::map<std::string, int> asked;
  HCFolderJobs::setRemovalRefusedForTesting([&](const fs::path& path) {
    ++asked[path.lexically_relative(documents).string()];
    return path.filename().string().starts_with("keep");
  });
  struct Reset {
    ~Reset() { HCFolderJobs::setRemovalRefusedForTesting({}); }
  } reset;
  JavascriptBridge& bridge = *content().jsBridge();
  bridge.halt();
  const JavascriptBridgeDelegate& commands = *content().jsBridgeDelegate();

  eval(u"BridgeLib.deleteFile('dir'); BridgeLib.fileWriteString('after.txt', 'a');");
  bridge.poll();
  int turns = 0;
  while (commands.folderJobCount() > 0 && turns < 100) {
    env.loop().runFor(0);
    ++turns;
  }
  EXPECT_EQ(commands.folderJobCount(), 0u);
  bridge.poll();
  EXPECT_TRUE(fs::exists(documents / "after.txt"));

  // What would not go stays (the folders holding it too); all else is gone, each asked once.
  size_t stayed = 0, folders = 0;
  for (const auto& entry :
       fs::recursive_directory_iterator(documents / HCFileCommands::kRemovingFolder)) {
    if (entry.is_directory()) {
      ++folders;
      continue;
    }
    EXPECT_TRUE(entry.path().filename().string().starts_with("keep")) << entry.path();
    ++stayed;
  }
  EXPECT_EQ(stayed, 151u);
  EXPECT_EQ(folders, 2u);  // the removed folder and its "stuck"
  EXPECT_FALSE(fs::exists(documents / "dir"));
  for (const auto& [name, times] : asked) EXPECT_EQ(times, 1) << name;
  EXPECT_EQ(JavascriptBridgeDelegate::folderUsage().files, 151u + 1);  // and after.txt
  EXPECT_EQ(halcyonAllowance().memoryHeld(), 0u);
}

// An unpacking's callback comes turns after the command: it reaches the page that asked, and
// no page loaded since. A downloaded package's bytes are on the disk by then and let go while
// it unpacks.
TEST_F(HalcyonCommandsTest, AnUnzipAnswersOnlyThePageThatAskedAndHoldsNoBytesWhileItUnpacks) {
  const fs::path documents = HCController::localFileBasePath();
  fs::create_directories(documents);
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 1000; ++i) entries.emplace_back("e/" + std::to_string(i), "entry");
  writeZip(documents / "pkg.zip", entries);
  platform::writeFileAtomically(documents / "other.js", platform::Data{'v', 'a', 'r', ' ', 'g', 'o',
                                                                       't', '=', '[', ']', ';'});
  const platform::Data package = *platform::readFileContents(documents / "pkg.zip");
  testsupport::HttpTestServer server;
  server.route("/pack", HttpReply::ok(std::string(package.begin(), package.end())));
  const String url = platform::fromUtf8(server.url("/pack"));
  const JavascriptBridgeDelegate& commands = *content().jsBridgeDelegate();
  // Halcyon's time comes back on the test's clock: each wait gives it back when it is spent.
  const auto waitFor = [&](const std::function<bool()>& done) {
    return testsupport::pumpUntil(
        env.loop(),
        [&] {
          if (!halcyonAllowance().mayRunNow())
            env.clock->advance(halcyonAllowance().secondsUntilRun());
          return done();
        },
        30, 0);
  };

  struct Case {
    const char* name;
    String ask;
  };
  const Case cases[] = {
      {"a package in the folder",
       u"BridgeLib.unzipFileToFolderWithCallback('pkg.zip', 'out', 'got.push(\"asked\");');"},
      {"a downloaded package", u"BridgeLib.unzipContentsOfURLToFolderWithCallback('" + url +
                                   u"', 'out', 'got.push(\"asked\" + %d);');"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool leaves : {false, true}) {
      fs::remove_all(documents / "out");
      env.clock->advance(1);  // Halcyon's whole time back
      eval(u"var got = [];" + c.ask);
      content().jsBridge()->poll();
      ASSERT_TRUE(waitFor([&] { return commands.folderJobCount() == 1; }));
      EXPECT_EQ(commands.downloadBytesHeld(), 0u);
      if (leaves)  // another page, which has its own `got`, takes the view meanwhile
        content().loadScript(documents / "other.js", u"");
      ASSERT_TRUE(
          waitFor([&] { return commands.folderJobCount() == 0 && commands.downloadCount() == 0; }));
      EXPECT_TRUE(fs::exists(documents / "out/e/999"));
      EXPECT_EQ(eval(u"got.join('|')").starts_with(u"asked"), !leaves)
          << platform::toUtf8(eval(u"got.join('|')"));
    }
  }
}

// The menu sheet shows what fits the screen: a page's buttons past that are refused, logged
// once a list, and the sheet is made of the first ones and "Skip".
TEST_F(HalcyonCommandsTest, TheMenuSheetTakesTheButtonsItCanShow) {
  testsupport::ConsoleCapture console;
  loadClient();
  eval(u"var got = [];");
  run(u"BridgeLib.displayContent(true); BridgeLib.prepareActionButtons();"
      u"for (var i = 0; i < 100; i++) BridgeLib.addActionButtonWithCallback('B' + i, 'got.push(' "
      u"+ i + ')');"
      u"BridgeLib.displayActionButtons();");
  const auto sheet = content().jsBridgeDelegate()->actionSheet();
  ASSERT_TRUE(sheet);
  const int32_t shown = int32_t(JavascriptBridgeDelegate::kMaxActionSheetButtons);
  ASSERT_EQ(sheet->numberOfButtons(), shown + 1);
  EXPECT_EQ(sheet->buttonTitleAtIndex(shown - 1), platform::format("B%d", shown - 1));
  EXPECT_EQ(sheet->buttonTitleAtIndex(shown), u"Skip");
  // Every row lies on the page's view, the whole screen.
  for (int32_t i = 0; i <= shown; ++i) {
    const platform::Button& button = *sheet->buttonAtIndex(i);
    const platform::Rect frame =
        button.convertRectToView(button.bounds(), content().webView().get());
    EXPECT_GE(frame.origin.y, 0);
    EXPECT_LE(frame.origin.y + frame.size.height, content().webView()->bounds().size.height);
  }
  const auto lines = console.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("are refused") != std::string::npos;
                          }),
            1);
  sheet->clickButtonAtIndex(shown - 1);
  EXPECT_EQ(eval(u"got.join()"), platform::format("%d", shown - 1));
}

}  // namespace
}  // namespace ombrix::testing_halcyon
