#include "halcyon/JavascriptBridgeDelegate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "halcyon/Base64.h"
#include "halcyon/HCContentController.h"
#include "halcyon/HCController.h"
#include "halcyon/HCFolder.h"
#include "halcyon/HCLog.h"
#include "halcyon/HCValues.h"
#include "halcyon/JSON.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"
#include "platform/zip/ZipFileReader.h"

namespace ombrix {

using platform::Array;
using platform::Dictionary;
using platform::String;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// One library function: its name, the command's selector, and which arguments go unquoted.
struct HCLibraryRow {
  const char* function;
  const char* selector;
  unsigned unquoted;  // bit i: argument i is sent as it is
};

// The library, in its order; each function sends its command with its arguments.
constexpr HCLibraryRow kHCLibrary[] = {
    {"log", "log:", 0},
    {"sqlExecute", "sqlExecute:", 0},
    {"sqlExecuteWithCallback", "sqlExecute:callback:", 0},
    {"setSettingBase64String", "setSetting:base64Data:", 0},
    {"setSettingString", "setSetting:string:", 0},
    {"setSettingValue", "setSetting:value:", 0},
    {"getSettingWithCallback", "getSetting:callback:", 0},
    {"getMetaDataWithCallback", "getMetaData:callback:", 0},
    {"setControllerProperty", "setControllerProperty:value:", 0},
    {"getControllerPropertyWithCallback", "getControllerProperty:callback:", 0},
    {"setContentControllerProperty", "setContentControllerProperty:value:", 0},
    {"getContentControllerPropertyWithCallback", "getContentControllerProperty:callback:", 0},
    {"getApplicationIDWithCallback", "getApplicationIDWithCallback:", 0},
    {"getHostVersionStringWithCallback", "getHostVersionStringWithCallback:", 0},
    {"getClientVersionStringWithCallback", "getClientVersionStringWithCallback:", 0},
    {"setClientVersionString", "setClientVersionString:", 0},
    {"getSessionStartWithCallback", "getSessionStartWithCallback:", 0},
    {"getNetworkReachabilityWithCallback", "getNetworkReachabilityForURL:callback:", 0},
    {"getDeviceNameWithCallback", "getDeviceNameWithCallback:", 0},
    {"getDeviceUIDWithCallback", "getDeviceUIDWithCallback:", 0},
    {"displayContent", "displayContent:", 1},
    {"displayLoadingIndicator", "displayLoadingIndicator:", 1},
    {"hideMenuButton", "hideMenuButton", 0},
    {"writeFileWithContentsOfURLWithCallback", "writeFile:withContentsOfURL:callback:", 0},
    {"unzipContentsOfURLToFolderWithCallback", "unzipContentsOfURL:toFolder:callback:", 0},
    {"fileWriteString", "fileWrite:string:", 0},
    {"fileWriteBase64String", "fileWrite:base64String:", 0},
    {"writeScriptString", "writeScript:scriptString:", 0},
    {"writeScriptBase64String", "writeScript:scriptBase64String:", 0},
    {"unzipFileToFolderWithCallback", "unzipFile:toFolder:callback:", 0},
    {"installScriptFromURL", "installScript:fromURL:callback:timeout:timeoutCallback:", 0},
    {"loadStringFromFileWithCallback", "loadStringFromFile:callback:", 0},
    {"loadBase64StringFromFileWithCallback", "loadBase64StringFromFile:callback:", 0},
    {"loadScript", "loadScript:execute:", 0},
    {"loadScriptWithBaseURL", "loadScript:execute:baseURL:", 0},
    {"deleteFile", "deleteFile:", 0},
    {"prepareActionButtons", "prepareActionSheet", 0},
    {"addActionButtonWithCallback", "addButtonToActionSheet:callback:", 0},
    {"displayActionButtons", "displayActionSheet", 0},
    {"setBrowserMode", "setBrowserMode:", 1},
    {"getLogContentsWithCallback", "getLogContentsWithCallback:", 0},
    {"resetLogContents", "resetLogContents", 0},
    {"getOrientationWithCallback", "getOrientationWithCallback:", 0},
    {"getViewBoundsWithCallback", "getViewBoundsWithCallback:", 0},
    {"notifyDelegateConnectionFailed", "notifyDelegateConnectionFailed", 0},
    {"enableJavascriptRequestPassthrough", "enableJavascriptRequestPassthrough", 0},
    {"disableJavascriptRequestPassthrough", "disableJavascriptRequestPassthrough", 0},
    {"enableJavascriptRequestPassthroughWithCallback",
     "enableJavascriptRequestPassthroughWithCallback:", 0},
    {"disableJavascriptRequestPassthroughWithCallback",
     "disableJavascriptRequestPassthroughWithCallback:", 0},
    {"requestURL", "requestURL:", 0},
    {"callback", "callback:", 0},
};

constexpr size_t kHCMaximumEntryName = 256;
constexpr size_t kHCUnzipChunk = 64 * 1024;
constexpr double kHCDownloadIdleTimeout = 60;

const Value& hcArg(const Array& a, size_t i) {
  static const Value absent;
  return i < a.size() ? a[i] : absent;
}

// A command's argument as text: a text argument is read where it is, not copied (a command
// may carry megabytes); any other is made as hcTextValue makes it.
class HCArgText {
 public:
  HCArgText(const Array& a, size_t i) {
    const Value& v = hcArg(a, i);
    if (v.isString()) {
      text_ = &v.string();
    } else if (v) {
      made_ = hcTextValue(v);
    }
  }
  HCArgText(const HCArgText&) = delete;
  HCArgText& operator=(const HCArgText&) = delete;
  operator const String&() const { return text_ ? *text_ : made_; }
  operator platform::StringView() const { return text_ ? *text_ : made_; }

 private:
  const String* text_ = nullptr;
  String made_;
};

HCArgText hcText(const Array& a, size_t i) {
  return HCArgText(a, i);
}

// A text answer: the value escaped and put between double quotes.
Value hcQuoted(const String& text) {
  return Value(u"\"" + JSON::stringByEscapingCharacters(text) + u"\"");
}

String hcDeviceName() {
  const platform::DeviceIdentity identity = platform::DeviceIdentity::current();
  return platform::format("%@ - %@", identity.model, identity.systemVersion);
}

platform::Data hcBytesOf(const String& text) {
  const std::string utf8 = platform::toUtf8(text);
  return platform::Data(utf8.begin(), utf8.end());
}

// The name (read as `relative`) inside the folder; absent when it would leave it.
std::optional<fs::path> hcInside(const fs::path& folder, const fs::path& relative) {
  if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return std::nullopt;
  for (const auto& part : relative)
    if (part == "..") return std::nullopt;
  return folder / relative;
}

std::optional<fs::path> hcInside(const fs::path& folder, const std::string& name) {
  return hcInside(folder, fs::path(name));
}

// Whether `path`, the folder's path followed by the name (`relative`, no ".." nor root in it),
// stays in the folder once links are followed. Only a link among the name's own parts could lead
// out: when none of those that exist is one (each looked at without following it), it stays, known
// without resolving every part of the folder's own path twice; on a link, or any other doubt, every
// link is followed.
bool hcStaysInFolder(const fs::path& folder, const fs::path& relative, const fs::path& path) {
  if (!folder.empty() && path.is_absolute()) {
    fs::path at = folder;
    bool known = true;
    for (const fs::path& part : relative) {
      at /= part;
      struct stat info {};
      if (::lstat(at.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) continue;
        known = false;
      } else if (errno != ENOENT) {
        known = false;
      }
      break;  // a part that is not there: nor is anything below it
    }
    if (known) return true;
  }
  return platform::isInsideFolder(path, folder);
}

}  // namespace

JavascriptBridgeDelegate::JavascriptBridgeDelegate(HCContentController& content)
    : content_(content), folder_(HCController::localFileBasePath()) {
  OMBRIX_CHECK_MAIN_THREAD();
  // What the folder holds is read from the disk here, once; the writes keep it from then on.
  HCFolder::measure();
  // A removal the client stopped during goes on.
  removeWhatRemovalsLeft();
}

JavascriptBridgeDelegate::~JavascriptBridgeDelegate() {
  for (const WaitingDownload& download : waiting_)
    if (download.timer) platform::RunLoop::current().cancelTimer(download.timer);
  if (actionSheet_) actionSheet_->setDelegate(nullptr);
}

namespace {

constexpr uint64_t kF = JavascriptBridgeDelegate::kCommandFloorBytes;
constexpr uint64_t kAnswer = JavascriptBridgeDelegate::kMaxAnswerBytes;
// What one statement's rows may hold, as the store counts them.
constexpr uint64_t kRows = 16 * 1024 * 1024;
// One record of the store, read whole.
constexpr uint64_t kRecord = 32 * 1024 * 1024;

// T: the bytes of the command's texts.
uint64_t hcT(const Array& a) {
  uint64_t bytes = 0;
  for (const Value& v : a)
    if (v.isString()) bytes += uint64_t(v.string().size()) * 2;
  return bytes;
}

uint64_t hcFloor(const Array&) {
  return kF;
}
uint64_t hcOneCopy(const Array& a) {
  return kF + hcT(a);
}
uint64_t hcTwoCopies(const Array& a) {
  return kF + 2 * hcT(a);
}
uint64_t hcFourCopies(const Array& a) {
  return kF + 4 * hcT(a);
}
uint64_t hcStatement(const Array& a) {
  return kF + 2 * hcT(a) + kRows;
}
uint64_t hcRecord(const Array& a) {
  return kF + hcT(a) + kRecord;
}
uint64_t hcFileAnswer(const Array&) {
  return kF + 2 * kAnswer;
}
uint64_t hcPackage(const Array& a) {
  return kF + hcT(a) + 64 * 1024;
}
uint64_t hcScript(const Array& a) {
  return kF + hcT(a) + 4 * JavascriptBridgeDelegate::kMaxScriptBytes;
}

}  // namespace

const std::vector<JavascriptBridgeDelegate::CommandCost>& JavascriptBridgeDelegate::commandCosts() {
  // Answers are charged as they are built besides (three times the answer's characters, at
  // most 3 x kMaxAnswerBytes), and cut at kMaxAnswerBytes.
  static const std::vector<CommandCost> table = {
      {u"log:", hcFloor, "one line of at most 64 characters"},
      {u"sqlExecute:", hcStatement, "one statement, within the store's time for one call"},
      {u"sqlExecute:callback:", hcStatement,
       "one statement within the store's time for one call; its answer within kMaxAnswerBytes "
       "and Halcyon's time for one call"},
      {u"setSetting:base64Data:", hcTwoCopies, "decoding T, one record written"},
      {u"setSetting:string:", hcTwoCopies, "one record of T written"},
      {u"setSetting:value:", hcFloor, "one record written"},
      {u"getSetting:callback:", hcRecord, "one record read; its answer within kMaxAnswerBytes"},
      {u"getMetaData:callback:", hcFourCopies,
       "parsing at most 4 096 characters of T; an answer of six keys"},
      {u"setControllerProperty:value:", hcOneCopy, "one key set"},
      {u"getControllerProperty:callback:", hcOneCopy, "one key read and answered"},
      {u"setContentControllerProperty:value:", hcOneCopy, "one key set"},
      {u"getContentControllerProperty:callback:", hcOneCopy, "one key read and answered"},
      {u"getApplicationIDWithCallback:", hcOneCopy, "one number answered"},
      {u"getHostVersionStringWithCallback:", hcOneCopy, "one short text answered"},
      {u"getClientVersionStringWithCallback:", hcRecord, "one record read and answered"},
      {u"setClientVersionString:", hcTwoCopies, "one record of T written"},
      {u"getSessionStartWithCallback:", hcOneCopy, "one number answered"},
      {u"getNetworkReachabilityForURL:callback:", hcOneCopy, "one reachability question"},
      {u"getDeviceNameWithCallback:", hcOneCopy, "one short text answered"},
      {u"getDeviceUIDWithCallback:", hcOneCopy, "one short text answered"},
      {u"displayContent:", hcFloor, "the content controller presented or dismissed"},
      {u"displayLoadingIndicator:", hcFloor, "the loading box shown or dismissed"},
      {u"hideMenuButton", hcFloor, "one button hidden"},
      {u"writeFile:withContentsOfURL:callback:", hcTwoCopies,
       "one download queued (6 under way, 1 024 waiting); bodies held within the folder's "
       "budget together"},
      {u"unzipContentsOfURL:toFolder:callback:", hcTwoCopies,
       "one download queued, as writeFile:withContentsOfURL:callback:"},
      {u"fileWrite:string:", hcTwoCopies, "T converted and written once"},
      {u"fileWrite:base64String:", hcTwoCopies, "T decoded and written once"},
      {u"writeScript:scriptString:", hcFourCopies, "T encoded and one record written"},
      {u"writeScript:scriptBase64String:", hcTwoCopies, "one record of T written"},
      {u"unzipFile:toFolder:callback:", hcPackage,
       "one package streamed within 128 MiB, 10 000 entries, 32 MiB an entry and the folder's "
       "budget"},
      {u"installScript:fromURL:callback:timeout:timeoutCallback:", hcTwoCopies,
       "one download queued, its time-out counted from now"},
      {u"loadStringFromFile:callback:", hcFileAnswer,
       "a file weighed, then read only when its answer fits kMaxAnswerBytes"},
      {u"loadBase64StringFromFile:callback:", hcFileAnswer,
       "a file weighed, then read only when its answer fits kMaxAnswerBytes"},
      {u"loadScript:execute:", hcScript,
       "a script of at most kMaxScriptBytes read and handed to the page"},
      {u"loadScript:execute:baseURL:", hcScript,
       "a script of at most kMaxScriptBytes read and handed to the page"},
      {u"deleteFile:", hcOneCopy, "one file or folder removed and counted off (its entries)"},
      {u"prepareActionSheet", hcFloor, "the button list emptied"},
      {u"addButtonToActionSheet:callback:", hcOneCopy, "one button of T kept"},
      {u"displayActionSheet", hcFloor, "one sheet of the buttons kept"},
      {u"setBrowserMode:", hcFloor, "the browser mode set"},
      {u"getLogContentsWithCallback:", hcOneCopy, "the text null answered"},
      {u"resetLogContents", hcFloor, "nothing (the log keeps no list)"},
      {u"getOrientationWithCallback:", hcOneCopy, "one number answered"},
      {u"getViewBoundsWithCallback:", hcOneCopy, "two numbers answered"},
      {u"notifyDelegateConnectionFailed", hcFloor, "the host told once"},
      {u"enableJavascriptRequestPassthrough", hcFloor, "one flag set"},
      {u"disableJavascriptRequestPassthrough", hcFloor, "one flag cleared"},
      {u"enableJavascriptRequestPassthroughWithCallback:", hcTwoCopies,
       "one statement of T sent, one flag set"},
      {u"disableJavascriptRequestPassthroughWithCallback:", hcTwoCopies,
       "one statement of T sent, one flag cleared"},
      {u"requestURL:", hcTwoCopies, "one page requested"},
      {u"callback:", hcTwoCopies, "one statement of T sent"},
      {u"didRotateFromInterfaceOrientation:", hcFloor, "one statement sent, the sheet shown"},
      {u"willRotateToInterfaceOrientation:duration:", hcFloor, "nothing"},
  };
  return table;
}

const std::map<String, JavascriptBridgeDelegate::CommandEntry>&
JavascriptBridgeDelegate::commands() {
  using J = JavascriptBridgeDelegate;
  static const std::map<String, CommandEntry> table = [] {
    const std::pair<const char16_t*, Command> methods[] = {
        {u"log:", &J::log},
        {u"sqlExecute:", &J::sqlExecute},
        {u"sqlExecute:callback:", &J::sqlExecuteCallback},
        {u"setSetting:base64Data:", &J::setSettingBase64Data},
        {u"setSetting:string:", &J::setSettingString},
        {u"setSetting:value:", &J::setSettingValue},
        {u"getSetting:callback:", &J::getSettingCallback},
        {u"getMetaData:callback:", &J::getMetaDataCallback},
        {u"setControllerProperty:value:", &J::setControllerProperty},
        {u"getControllerProperty:callback:", &J::getControllerProperty},
        {u"setContentControllerProperty:value:", &J::setContentControllerProperty},
        {u"getContentControllerProperty:callback:", &J::getContentControllerProperty},
        {u"getApplicationIDWithCallback:", &J::getApplicationID},
        {u"getHostVersionStringWithCallback:", &J::getHostVersionString},
        {u"getClientVersionStringWithCallback:", &J::getClientVersionString},
        {u"setClientVersionString:", &J::setClientVersionString},
        {u"getSessionStartWithCallback:", &J::getSessionStart},
        {u"getNetworkReachabilityForURL:callback:", &J::getNetworkReachability},
        {u"getDeviceNameWithCallback:", &J::getDeviceName},
        {u"getDeviceUIDWithCallback:", &J::getDeviceUID},
        {u"displayContent:", &J::displayContentCommand},
        {u"displayLoadingIndicator:", &J::displayLoadingIndicator},
        {u"hideMenuButton", &J::hideMenuButton},
        {u"writeFile:withContentsOfURL:callback:", &J::writeFileWithContentsOfURL},
        {u"unzipContentsOfURL:toFolder:callback:", &J::unzipContentsOfURL},
        {u"fileWrite:string:", &J::fileWriteString},
        {u"fileWrite:base64String:", &J::fileWriteBase64String},
        {u"writeScript:scriptString:", &J::writeScriptString},
        {u"writeScript:scriptBase64String:", &J::writeScriptBase64String},
        {u"unzipFile:toFolder:callback:", &J::unzipFileToFolder},
        {u"installScript:fromURL:callback:timeout:timeoutCallback:", &J::installScript},
        {u"loadStringFromFile:callback:", &J::loadStringFromFile},
        {u"loadBase64StringFromFile:callback:", &J::loadBase64StringFromFile},
        {u"loadScript:execute:", &J::loadScriptCommand},
        {u"loadScript:execute:baseURL:", &J::loadScriptWithBaseURL},
        {u"deleteFile:", &J::deleteFile},
        {u"prepareActionSheet", &J::prepareActionSheet},
        {u"addButtonToActionSheet:callback:", &J::addButtonToActionSheet},
        {u"displayActionSheet", &J::displayActionSheetCommand},
        {u"setBrowserMode:", &J::setBrowserMode},
        {u"getLogContentsWithCallback:", &J::getLogContents},
        {u"resetLogContents", &J::resetLogContents},
        {u"getOrientationWithCallback:", &J::getOrientation},
        {u"getViewBoundsWithCallback:", &J::getViewBounds},
        {u"notifyDelegateConnectionFailed", &J::notifyDelegateConnectionFailed},
        {u"enableJavascriptRequestPassthrough", &J::enablePassthrough},
        {u"disableJavascriptRequestPassthrough", &J::disablePassthrough},
        {u"enableJavascriptRequestPassthroughWithCallback:", &J::enablePassthroughCallback},
        {u"disableJavascriptRequestPassthroughWithCallback:", &J::disablePassthroughCallback},
        {u"requestURL:", &J::requestURL},
        {u"callback:", &J::callback},
        {u"didRotateFromInterfaceOrientation:", &J::didRotateCommand},
        {u"willRotateToInterfaceOrientation:duration:", &J::willRotateCommand},
    };
    std::map<String, CommandEntry> made;
    for (const auto& [selector, run] : methods) {
      uint64_t (*memory)(const Array&) = hcFloor;
      for (const CommandCost& row : commandCosts())
        if (std::u16string_view(row.selector) == selector) memory = row.memory;
      made.emplace(selector, CommandEntry{run, memory});
    }
    return made;
  }();
  return table;
}

std::vector<String> JavascriptBridgeDelegate::commandSelectors() {
  std::vector<String> selectors;
  for (const auto& [selector, command] : commands()) selectors.push_back(selector);
  return selectors;
}

const JavascriptBridgeDelegate::CommandEntry* JavascriptBridgeDelegate::commandFor(
    const String& selector) {
  const auto it = commands().find(selector);
  return it == commands().end() ? nullptr : &it->second;
}

uint64_t JavascriptBridgeDelegate::worstCaseMemory(const String& selector, const Array& arguments) {
  const CommandEntry* entry = commandFor(selector);
  return entry ? entry->memory(arguments) : kF;
}

bool JavascriptBridgeDelegate::respondsToCommand(const String& selector) const {
  return commandFor(selector) != nullptr;
}

void JavascriptBridgeDelegate::performCommand(const String& selector, const Array& arguments) {
  performCommandIfAnswered(selector, arguments);
}

bool JavascriptBridgeDelegate::performCommandIfAnswered(const String& selector,
                                                        const Array& arguments) {
  OMBRIX_CHECK_MAIN_THREAD();
  const CommandEntry* entry = commandFor(selector);
  if (!entry) return false;
  // The command's worst case is charged before it runs, and given back when it ends.
  platform::SourceAllowance& allowance = halcyonAllowance();
  const uint64_t worst = entry->memory(arguments);
  if (!allowance.reserveMemory(worst)) {
    allowance.noteRefused(platform::toUtf8(selector), "its worst case passes the memory left");
    return true;
  }
  struct Release {
    platform::SourceAllowance& allowance;
    uint64_t bytes;
    ~Release() { allowance.releaseMemory(bytes); }
  } release{allowance, worst};
  (this->*(entry->run))(arguments);
  return true;
}

String JavascriptBridgeDelegate::bridgeScript() const {
  HCController* controller = HCController::sharedController();
  std::string js = "var BridgeLib = {\n  getServerURL: function () { return \"";
  js += platform::toUtf8(
      JSON::stringByEscapingCharacters(controller ? controller->serverURL() : String()));
  js += "\"; },\n  getLocalFileBaseURL: function () { return \"";
  js += platform::toUtf8(JSON::stringByEscapingCharacters(HCController::localFileBaseURL()));
  js += "\"; }";
  for (const HCLibraryRow& row : kHCLibrary) {
    const std::string selector = row.selector;
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t colon = selector.find(':'); colon != std::string::npos;
         colon = selector.find(':', start)) {
      parts.push_back(selector.substr(start, colon + 1 - start));
      start = colon + 1;
    }
    js += ",\n  ";
    js += row.function;
    js += ": function (";
    for (size_t i = 0; i < parts.size(); ++i) js += (i ? ", a" : "a") + std::to_string(i);
    js += ") { sendCommand(";
    if (parts.empty()) {
      js += "\"" + selector + ";\"";
    } else {
      for (size_t i = 0; i < parts.size(); ++i) {
        js += (i ? " + \" " : "\"") + parts[i] + "\" + ";
        const std::string arg = "a" + std::to_string(i);
        js += (row.unquoted >> i) & 1 ? arg : "bridgeQuote(" + arg + ")";
      }
      js += " + \";\"";
    }
    js += "); }";
  }
  js += "\n};";
  return platform::fromUtf8(js);
}

// ---------------------------------------------------------------------------------------------
// Answers

String JavascriptBridgeDelegate::fillCallback(platform::StringView callback, const Array& values) {
  // Made once at its length: an answer may be megabytes, and each copy of it costs the turn.
  size_t length = callback.size() + 64;
  for (const Value& value : values)
    if (value.isString()) length += value.string().size();
  String out;
  out.reserve(length);
  size_t next = 0;
  for (size_t i = 0; i < callback.size(); ++i) {
    const char16_t c = callback[i];
    if (c != u'%' || i + 1 >= callback.size()) {
      out += c;
      continue;
    }
    const char16_t k = callback[i + 1];
    if (k == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    const bool isQuad = k == u'q' && i + 2 < callback.size() && callback[i + 2] == u'i';
    if ((k != u's' && k != u'd' && k != u'f' && !isQuad) || next >= values.size()) {
      out += c;  // not a placeholder this host fills: left as written
      continue;
    }
    const Value& value = values[next++];
    if (k == u's') {
      if (value.isString())
        out += value.string();
      else
        out += hcTextValue(value);
    } else if (k == u'd') {
      out += platform::format("%d", static_cast<int32_t>(hcLongLongValue(value)));
    } else if (k == u'f') {
      out += platform::format("%f", hcDoubleValue(value));
    } else {
      out += platform::format("%lld", static_cast<long long>(hcLongLongValue(value)));
    }
    i += isQuad ? 2 : 1;
  }
  return out;
}

void JavascriptBridgeDelegate::answer(const Value& callback, const Array& values) {
  if (!bridge_ || !callback.isString()) return;
  bridge_->sendJavascriptCommand(fillCallback(callback.string(), values));
}

void JavascriptBridgeDelegate::statement(const Value& text) {
  if (bridge_ && text.isString()) bridge_->sendJavascriptCommand(text.string());
}

std::optional<fs::path> JavascriptBridgeDelegate::documentsPath(const String& name) {
  return documentsPath(HCController::localFileBasePath(), name);
}

std::optional<fs::path> JavascriptBridgeDelegate::documentsPath(const fs::path& folder,
                                                                platform::StringView name) {
  // The name is read as a path once, for both checks.
  const fs::path relative(platform::toUtf8(name));
  auto path = hcInside(folder, relative);
  // Links are followed too: a name may not lead out of the folder by any of them.
  if (path && !hcStaysInFolder(folder, relative, *path)) path.reset();
  if (!path) HCLogOutside("Refusing the name '%@': it leaves Halcyon's folder.", HCLogShort(name));
  return path;
}

HCAnswerCharge::HCAnswerCharge()
    : start_(platform::Clock::shared().monotonic()), time_(halcyonAllowance().timeForOneCall()) {}

HCAnswerCharge::~HCAnswerCharge() {
  if (reserved_) halcyonAllowance().releaseMemory(reserved_);
}

bool HCAnswerCharge::cover(size_t units) {
  // Reserved ahead in steps, for the three copies the page is given (the answer, the filled
  // callback, the statement around it) at two bytes a character.
  constexpr uint64_t kStep = 256 * 1024;
  const uint64_t needed = uint64_t(units) * 2 * 3;
  while (reserved_ < needed) {
    if (!halcyonAllowance().reserveMemory(kStep)) return false;
    reserved_ += kStep;
  }
  // Handing the answer over is one call that cannot be cut: it is counted before it is made.
  return platform::Clock::shared().monotonic() - start_ +
             static_cast<double>(units) * kSecondsPerCharacterHandedOver <=
         time_;
}

namespace {

// Appends the text escaped `levels` times (each as a text answer escapes) while `out` stays
// within `maxUnits` and the charge covers it; false, having appended a part, when it would
// pass. Escaping is per character, so a long text is escaped a piece at a time and never held
// more than a piece ahead (a control character becomes six, and seven escaped twice).
bool hcAppendEscaped(String& out, platform::StringView text, int levels, size_t maxUnits,
                     HCAnswerCharge& charge) {
  constexpr size_t kPiece = 4096;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    String piece(text.substr(at, kPiece));
    for (int i = 0; i < levels; ++i) piece = JSON::stringByEscapingCharacters(piece);
    if (piece.size() > maxUnits - std::min(maxUnits, out.size())) return false;
    // A long answer has room made once for the most it may take, not copied as it doubles.
    if (out.size() + piece.size() > out.capacity() && out.capacity() >= 64 * 1024)
      out.reserve(maxUnits);
    out += piece;
    if (!charge.cover(out.size())) return false;
  }
  return true;
}

}  // namespace

bool JavascriptBridgeDelegate::appendEscapedRow(String& out, const Array& row, bool first,
                                                size_t maxUnits, HCAnswerCharge& charge) {
  const auto put = [&](platform::StringView text, int levels) {
    return hcAppendEscaped(out, text, levels, maxUnits, charge);
  };
  if (!first && !put(u",", 0)) return false;
  if (!put(u"[", 0)) return false;
  for (size_t v = 0; v < row.size(); ++v) {
    if (v > 0 && !put(u",", 0)) return false;
    const Value& value = row[v];
    if (value.isString()) {
      // The JSON string, then escaped again as the text answer it is part of.
      if (!put(u"\\\"", 0) || !put(value.string(), 2) || !put(u"\\\"", 0)) return false;
    } else {
      JSON writer;
      writer.addObject(value);
      if (!put(writer.string(), 1)) return false;
    }
  }
  return put(u"]", 0);
}

size_t JavascriptBridgeDelegate::answerUnitsLeft(const Value& callback) {
  // The statement sent is the callback with the answer in it, two bytes a character.
  const size_t callbackUnits = callback.isString() ? callback.string().size() : 0;
  return kMaxAnswerBytes / 2 - std::min(kMaxAnswerBytes / 2, callbackUnits + 2);
}

void JavascriptBridgeDelegate::answerTooLarge(const Value& callback, platform::StringView what) {
  HCLogOutside("The answer to '%@' passes its budget (%zu bytes, or its time); the page is told.",
               HCLogShort(what), kMaxAnswerBytes);
  answer(callback, {Value(u"\"" + JSON::stringByEscapingCharacters(kAnswerTooLarge) + u"\"")});
}

void JavascriptBridgeDelegate::answerText(const Value& callback, const String& text,
                                          platform::StringView what) {
  if (!bridge_ || !callback.isString()) return;
  HCAnswerCharge charge;
  String out = u"\"";
  if (hcAppendEscaped(out, text, 1, answerUnitsLeft(callback), charge)) {
    out += u'"';
    answer(callback, {Value(std::move(out))});
  } else {
    out.clear();
    answerTooLarge(callback, what);
  }
}

// ---------------------------------------------------------------------------------------------
// Store, settings, properties

void JavascriptBridgeDelegate::log(const Array& a) {
  // The page's own line, cut as any outside text is; one a turn.
  HCLogOutside("%@", HCLogShort(hcText(a, 0)));
}

void JavascriptBridgeDelegate::sqlExecute(const Array& a) {
  // No answer: the rows are let go as they are made.
  content_.controller().database().sqlExecute(hcText(a, 0), [](Array&&) { return true; });
}

void JavascriptBridgeDelegate::sqlExecuteCallback(const Array& a) {
  HCDatabase& database = content_.controller().database();
  const Value& callback = hcArg(a, 1);
  if (!bridge_ || !callback.isString()) {
    database.sqlExecute(hcText(a, 0), [](Array&&) { return true; });
    return;
  }
  // The answer is built a row at a time as the statement makes them, counted in the
  // characters the page is sent, and cut at its cap or once the statement and its answer
  // together have used Halcyon's time for one call (the charge's clock starts before the
  // statement): the page is then told so instead of given a part. A statement that fails
  // answers no rows, as before any was built. Worst case: Halcyon's time for one call (0.2 s)
  // for the statement and the text, then one piece more and the answer's copies to the page;
  // kMaxAnswerBytes of text, three times that held (reserved on Halcyon's allowance) while it
  // is handed over.
  HCAnswerCharge charge;
  // The text is made inside its quotes, which answerUnitsLeft counts apart.
  const size_t maxUnits = answerUnitsLeft(callback) + 1;
  String escaped = u"\"[";
  bool fits = true, first = true;
  const bool ran = database.sqlExecute(hcText(a, 0), [&](Array&& row) {
    fits = appendEscapedRow(escaped, row, first, maxUnits, charge);
    first = false;
    return fits;
  });
  if (!ran && fits) escaped = u"\"[";
  if (!fits || !hcAppendEscaped(escaped, u"]", 0, maxUnits, charge)) {
    escaped = String();
    answerTooLarge(callback, hcText(a, 0));
    return;
  }
  escaped += u'"';
  answer(callback, {Value(std::move(escaped))});
}

void JavascriptBridgeDelegate::setSettingBase64Data(const Array& a) {
  content_.controller().database().setRecord(hcText(a, 0), u"settings",
                                             Base64::dataWithBase64String(hcText(a, 1)));
}

void JavascriptBridgeDelegate::setSettingString(const Array& a) {
  content_.controller().database().setRecord(hcText(a, 0), u"settings", hcText(a, 1));
}

void JavascriptBridgeDelegate::setSettingValue(const Array& a) {
  content_.controller().database().setRecord(hcText(a, 0), u"settings",
                                             hcLongLongValue(hcArg(a, 1)));
}

void JavascriptBridgeDelegate::getSettingCallback(const Array& a) {
  const Value value = content_.controller().database().stringForRecordID(hcText(a, 0), u"settings");
  if (!value || value.isNull()) return;
  if (value.isNumber()) {
    answer(hcArg(a, 1), {Value(static_cast<long long>(value.longLongValue()))});
  } else {
    answerText(hcArg(a, 1), hcTextValue(value), hcText(a, 0));
  }
}

void JavascriptBridgeDelegate::getMetaDataCallback(const Array& a) {
  // Six keys are known: a longer list is not parsed (8 Mi characters of it took 1.7 s).
  const String& text = hcText(a, 0);
  if (text.size() > kMaxMetaDataKeysCharacters)
    HCLogOutside("The metadata keys '%@' are longer than any list of them; none is read.",
                 HCLogShort(text));
  const Value keys =
      text.size() > kMaxMetaDataKeysCharacters ? Value() : JSON::objectWithString(text);
  Dictionary meta;
  HCController& controller = content_.controller();
  if (keys.isArray()) {
    for (const Value& key : keys.arrayValue()) {
      if (!key.isString()) continue;
      const String& k = key.string();
      if (k == u"applicationID") {
        meta.set(key, Value(static_cast<long long>(controller.applicationID())));
      } else if (k == u"clientVersion") {
        if (auto version = controller.clientVersion()) meta.set(key, Value(*version));
      } else if (k == u"deviceName") {
        meta.set(key, Value(hcDeviceName()));
      } else if (k == u"deviceUID") {
        meta.set(key, Value(platform::DeviceIdentity::current().uniqueIdentifier));
      } else if (k == u"hostVersion") {
        meta.set(key, Value(String(HCController::kSdkVersion)));
      } else if (k == u"sessionStart") {
        meta.set(key, Value(static_cast<long long>(content_.sessionStart())));
      }
    }
  }
  answerText(hcArg(a, 1), JSON::stringWithObject(Value(std::move(meta))), u"getMetaData");
}

void JavascriptBridgeDelegate::setControllerProperty(const Array& a) {
  content_.controller().setValueForKey(hcText(a, 0), hcArg(a, 1));
}

void JavascriptBridgeDelegate::getControllerProperty(const Array& a) {
  const Value value = content_.controller().valueForKey(hcText(a, 0));
  if (value) answerText(hcArg(a, 1), hcTextValue(value), hcText(a, 0));
}

void JavascriptBridgeDelegate::setContentControllerProperty(const Array& a) {
  content_.setValueForKey(hcText(a, 0), hcArg(a, 1));
}

void JavascriptBridgeDelegate::getContentControllerProperty(const Array& a) {
  const Value value = content_.valueForKey(hcText(a, 0));
  if (value) answerText(hcArg(a, 1), hcTextValue(value), hcText(a, 0));
}

void JavascriptBridgeDelegate::getApplicationID(const Array& a) {
  answer(hcArg(a, 0), {Value(static_cast<long long>(content_.controller().applicationID()))});
}

void JavascriptBridgeDelegate::getHostVersionString(const Array& a) {
  answer(hcArg(a, 0), {hcQuoted(HCController::kSdkVersion)});
}

void JavascriptBridgeDelegate::getClientVersionString(const Array& a) {
  answerText(hcArg(a, 0), content_.controller().clientVersion().value_or(u"(null)"),
             u"getClientVersionString");
}

void JavascriptBridgeDelegate::setClientVersionString(const Array& a) {
  content_.controller().setClientVersion(hcText(a, 0));
}

void JavascriptBridgeDelegate::getSessionStart(const Array& a) {
  answer(hcArg(a, 0), {Value(static_cast<long long>(content_.sessionStart()))});
}

void JavascriptBridgeDelegate::getNetworkReachability(const Array& a) {
  answer(hcArg(a, 1), {Value(hcInternetConnectionStatus())});
}

void JavascriptBridgeDelegate::getDeviceName(const Array& a) {
  answer(hcArg(a, 0), {hcQuoted(hcDeviceName())});
}

void JavascriptBridgeDelegate::getDeviceUID(const Array& a) {
  answer(hcArg(a, 0), {hcQuoted(platform::DeviceIdentity::current().uniqueIdentifier)});
}

// ---------------------------------------------------------------------------------------------
// Display

void JavascriptBridgeDelegate::displayContent(bool show) {
  HCController& controller = content_.controller();
  const int32_t before = content_.clientState();
  auto shown = std::static_pointer_cast<HCContentController>(content_.shared_from_this());
  if (show) {
    controller.presentController(shown, false);
    return;
  }
  controller.dismissController(shown, false);
  const int32_t state = content_.clientState();
  if (state == HCContentController::kIdle || state == HCContentController::kDisplaying) {
    if (bridge_) bridge_->sendJavascriptCommand(u"prefetchAd()");
  } else if (before == HCContentController::kPreRoll) {
    content_.setClientState(HCContentController::kInit);
    content_.bootClient(static_cast<int32_t>(static_cast<uint32_t>(controller.applicationID())));
  }
}

void JavascriptBridgeDelegate::displayContentCommand(const Array& a) {
  displayContent(hcBoolValue(hcArg(a, 0)));
}

void JavascriptBridgeDelegate::displayLoadingIndicator(const Array& a) {
  if (hcBoolValue(hcArg(a, 0))) {
    content_.showLoadingScreen();
  } else {
    content_.dismissLoadingScreen();
  }
}

void JavascriptBridgeDelegate::hideMenuButton(const Array&) {
  content_.hideMenuButton();
}

void JavascriptBridgeDelegate::setBrowserMode(const Array& a) {
  content_.preparePageBrowserMode(hcBoolValue(hcArg(a, 0)));
}

void JavascriptBridgeDelegate::getOrientation(const Array& a) {
  answer(hcArg(a, 0), {Value(static_cast<int>(platform::Device::current().orientation()))});
}

void JavascriptBridgeDelegate::getViewBounds(const Array& a) {
  const platform::Size size = content_.transformationView()->bounds().size;
  answer(hcArg(a, 0), {Value(double(size.width)), Value(double(size.height))});
}

void JavascriptBridgeDelegate::notifyDelegateConnectionFailed(const Array&) {
  content_.controller().halcyonConnectionFailed();
}

void JavascriptBridgeDelegate::enablePassthrough(const Array&) {
  content_.setJavascriptRequestPassthrough(true);
}

void JavascriptBridgeDelegate::disablePassthrough(const Array&) {
  content_.setJavascriptRequestPassthrough(false);
}

void JavascriptBridgeDelegate::enablePassthroughCallback(const Array& a) {
  statement(hcArg(a, 0));
  content_.setJavascriptRequestPassthrough(true);
}

void JavascriptBridgeDelegate::disablePassthroughCallback(const Array& a) {
  statement(hcArg(a, 0));
  content_.setJavascriptRequestPassthrough(false);
}

void JavascriptBridgeDelegate::requestURL(const Array& a) {
  if (auto url = platform::URL::parse(hcText(a, 0))) content_.requestPage(*url, true);
}

void JavascriptBridgeDelegate::callback(const Array& a) {
  statement(hcArg(a, 0));
}

void JavascriptBridgeDelegate::getLogContents(const Array& a) {
  // The log keeps no entries: the list is nil, whose JSON is the text null.
  const auto entries = HCLogContents();
  String text = entries ? JSON::stringWithObject(Value(*entries)) : String(u"null");
  String escaped;
  for (const char16_t c : text) {
    if (c == u'\\' || c == u'"' || c == u'\'') escaped += u'\\';
    escaped += c;
  }
  answer(hcArg(a, 0), {Value(u"\"" + escaped + u"\"")});
}

void JavascriptBridgeDelegate::resetLogContents(const Array&) {
  HCLogClear();
}

void JavascriptBridgeDelegate::didRotateFromInterfaceOrientation() {
  const platform::Size size = content_.transformationView()->bounds().size;
  if (bridge_)
    bridge_->sendJavascriptCommand(
        platform::format("orientationChange(%d, %f, %f);",
                         static_cast<int>(platform::Device::current().orientation()),
                         double(size.width), double(size.height)));
  if (actionSheet_ && content_.webView()) actionSheet_->showInView(content_.webView().get());
}

void JavascriptBridgeDelegate::didRotateCommand(const Array&) {
  didRotateFromInterfaceOrientation();
}

void JavascriptBridgeDelegate::willRotateCommand(const Array&) {}

// ---------------------------------------------------------------------------------------------
// Files and scripts

void JavascriptBridgeDelegate::fileWriteString(const Array& a) {
  if (auto path = documentsPath(folder_, hcText(a, 0)))
    HCFolder::writeFile(*path, hcBytesOf(hcText(a, 1)));
}

void JavascriptBridgeDelegate::fileWriteBase64String(const Array& a) {
  if (auto path = documentsPath(folder_, hcText(a, 0)))
    HCFolder::writeFile(*path, Base64::dataWithBase64String(hcText(a, 1)));
}

void JavascriptBridgeDelegate::writeScriptString(const Array& a) {
  content_.controller().database().setScript(hcText(a, 0),
                                             Base64::base64StringWithString(hcText(a, 1)));
}

void JavascriptBridgeDelegate::writeScriptBase64String(const Array& a) {
  content_.controller().database().setScript(hcText(a, 0), hcText(a, 1));
}

// The file's bytes when its answer (the file's size times `perByte`, in characters) could fit
// the answer's cap; weighed before it is read. Absent with `tooLarge` set when it could not.
std::optional<platform::Data> JavascriptBridgeDelegate::readForAnswer(const Array& a,
                                                                      double perByte,
                                                                      bool& tooLarge) {
  tooLarge = false;
  const auto path = documentsPath(folder_, hcText(a, 0));
  if (!path) return std::nullopt;
  std::error_code error;
  const uintmax_t size = fs::file_size(*path, error);
  if (!error && double(size) * perByte > double(answerUnitsLeft(hcArg(a, 1)))) {
    tooLarge = true;
    return std::nullopt;
  }
  return platform::readFileContents(*path);
}

void JavascriptBridgeDelegate::loadStringFromFile(const Array& a) {
  bool tooLarge = false;
  // UTF-8 gives at most a character a byte.
  const std::optional<platform::Data> bytes = readForAnswer(a, 1, tooLarge);
  if (tooLarge) return answerTooLarge(hcArg(a, 1), hcText(a, 0));
  const String text = bytes ? platform::fromUtf8(std::string_view(
                                  reinterpret_cast<const char*>(bytes->data()), bytes->size()))
                            : String(u"(null)");
  answerText(hcArg(a, 1), text, hcText(a, 0));
}

void JavascriptBridgeDelegate::loadBase64StringFromFile(const Array& a) {
  bool tooLarge = false;
  const std::optional<platform::Data> bytes = readForAnswer(a, 4.0 / 3, tooLarge);
  if (tooLarge) return answerTooLarge(hcArg(a, 1), hcText(a, 0));
  answerText(hcArg(a, 1), bytes ? Base64::base64StringWithData(*bytes) : String(), hcText(a, 0));
}

std::optional<fs::path> JavascriptBridgeDelegate::scriptPath(platform::StringView name) {
  auto path = documentsPath(folder_, name);
  std::error_code error;
  if (path && fs::file_size(*path, error) > kMaxScriptBytes && !error) {
    HCLogOutside("The script '%@' is larger than a script may be; it is not loaded.",
                 HCLogShort(name));
    return std::nullopt;
  }
  return path;
}

void JavascriptBridgeDelegate::loadScriptCommand(const Array& a) {
  if (auto path = scriptPath(hcText(a, 0))) content_.loadScript(*path, hcText(a, 1));
}

void JavascriptBridgeDelegate::loadScriptWithBaseURL(const Array& a) {
  const auto path = scriptPath(hcText(a, 0));
  if (!path) return;
  // A local base is Halcyon's own folder or none: a script's page may not take the origin of
  // another folder of local files.
  std::optional<platform::URL> base = platform::URL::parse(hcText(a, 2));
  if (base && base->scheme() != u"http" && base->scheme() != u"https" &&
      !base->absoluteString().starts_with(HCController::localFileBaseURL())) {
    HCLogOutside("Refusing the base '%@': it is not Halcyon's.",
                 HCLogShort(base->absoluteString()));
    content_.loadScript(*path, hcText(a, 1));
    return;
  }
  content_.loadScript(*path, hcText(a, 1), base);
}

void JavascriptBridgeDelegate::deleteFile(const Array& a) {
  const auto path = documentsPath(folder_, hcText(a, 0));
  if (!path || *path == folder_) return;
  removeInSlices(*path);
}

// ---------------------------------------------------------------------------------------------
// Folder work in slices

namespace {

// What one slice has left to do: the first of its entries, bytes or time spent ends it.
class HCFolderSlice {
 public:
  // A slice without bounds: the work runs whole.
  HCFolderSlice() = default;
  explicit HCFolderSlice(double seconds)
      : entries_(JavascriptBridgeDelegate::kFolderSliceEntries),
        bytes_(JavascriptBridgeDelegate::kFolderSliceBytes),
        deadline_(platform::Clock::shared().monotonic() + seconds) {}
  bool spent() const {
    return entries_ == 0 || bytes_ == 0 ||
           (deadline_ && platform::Clock::shared().monotonic() >= *deadline_);
  }
  void takeEntry() { entries_ -= std::min<size_t>(entries_, 1); }
  void takeBytes(uint64_t n) { bytes_ -= std::min(bytes_, n); }

 private:
  size_t entries_ = SIZE_MAX;
  uint64_t bytes_ = UINT64_MAX;
  std::optional<double> deadline_;
};

// A package unpacked into a folder a piece at a time: an entry's header, or a chunk of its
// bytes, at a time. Entries whose name ends in "/" are folders; every other entry is a file,
// streamed beside its target and put in place whole or not at all. Entries that would leave
// the folder, or cannot be read, are skipped; an entry or the package past its budget ends
// the unpacking (the entry is not kept).
class HCUnpacking {
 public:
  HCUnpacking(const fs::path& zip, fs::path folder, const HCPackageBudget& packageBudget)
      : zip_(zip), folder_(std::move(folder)) {
    // The package's own budget, within what the folder has left.
    const HCFolderBudget left = HCFolder::left();
    budget_ = packageBudget;
    budget_.packageBytes = std::min(budget_.packageBytes, left.bytes);
    budget_.entries = static_cast<size_t>(std::min<uint64_t>(budget_.entries, left.files));
    packageLeft_ = budget_.packageBytes;
    std::error_code error;
    fs::create_directories(folder_, error);
    archive_ = platform::openZipForReading(zip);
    if (!archive_) {
      HCLogOutside("Cannot open the package %@.", HCLogShort(platform::stringFromPath(zip)));
      whole_ = false;
      over_ = true;
    }
  }
  ~HCUnpacking() {
    if (inEntry_) endEntry(EntryOutcome::kDamaged);
    if (archive_) unzClose(archive_);
  }
  HCUnpacking(const HCUnpacking&) = delete;
  HCUnpacking& operator=(const HCUnpacking&) = delete;

  // Works until the slice is spent; true once the package is over.
  bool step(HCFolderSlice& slice) {
    while (!over_) {
      if (slice.spent()) return false;
      if (!inEntry_) {
        nextEntry(slice);
        continue;
      }
      const int read =
          unzReadCurrentFile(archive_, chunk_.data(), static_cast<unsigned>(chunk_.size()));
      if (read <= 0) {
        endEntry(read < 0 ? EntryOutcome::kDamaged : EntryOutcome::kWritten);
        continue;
      }
      // The size the entry announces is not trusted: the budget counts what comes out.
      const auto n = static_cast<uint64_t>(read);
      if (written_ + n > budget_.entryBytes || n > packageLeft_) {
        endEntry(EntryOutcome::kOverBudget);
        continue;
      }
      // Charged to the folder's disk as it is written: the entry may take many turns.
      if (!HCFolder::chargeStream(n)) {
        endEntry(EntryOutcome::kOverBudget);
        continue;
      }
      charged_ += n;
      written_ += n;
      packageLeft_ -= n;
      slice.takeBytes(n);
      if (std::fwrite(chunk_.data(), 1, n, file_) != n) endEntry(EntryOutcome::kDamaged);
    }
    return true;
  }
  // False when the archive could not be opened, an entry was skipped or the budget ran out.
  bool whole() const { return whole_; }

 private:
  enum class EntryOutcome { kWritten, kDamaged, kOverBudget };

  void nextEntry(HCFolderSlice& slice) {
    const int status = started_ ? unzGoToNextFile(archive_) : unzGoToFirstFile(archive_);
    started_ = true;
    if (status != UNZ_OK) {
      over_ = true;
      return;
    }
    slice.takeEntry();
    if (++entries_ > budget_.entries) {
      HCLogOutside("The package %@ has more than %zu entries; the rest is not unpacked.",
                   HCLogShort(platform::stringFromPath(zip_)), budget_.entries);
      whole_ = false;
      over_ = true;
      return;
    }
    char name[kHCMaximumEntryName + 1] = {};
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive_, &info, name, kHCMaximumEntryName, nullptr, 0, nullptr,
                                0) != UNZ_OK) {
      whole_ = false;
      return;
    }
    entry_ = name;
    const auto target = hcInside(folder_, entry_);
    if (!target) {
      HCLogOutside("Skipping the package entry '%@': it leaves the folder.",
                   HCLogShort(platform::fromUtf8(entry_)));
      whole_ = false;
      return;
    }
    std::error_code error;
    if (!entry_.empty() && entry_.back() == '/') {
      fs::create_directories(*target, error);
      return;
    }
    target_ = *target;
    part_ = target_;
    part_ += ".part";
    written_ = 0;
    inEntry_ = true;
    opened_ = unzOpenCurrentFile(archive_) == UNZ_OK;
    if (!opened_) return endEntry(EntryOutcome::kDamaged);
    platform::createDirectories(target_.parent_path());
    file_ = std::fopen(part_.c_str(), "wbe");
    if (!file_) endEntry(EntryOutcome::kDamaged);
  }

  void endEntry(EntryOutcome outcome) {
    inEntry_ = false;
    if (opened_ && unzCloseCurrentFile(archive_) != UNZ_OK && outcome == EntryOutcome::kWritten)
      outcome = EntryOutcome::kDamaged;
    opened_ = false;
    if (file_ && std::fclose(file_) != 0 && outcome == EntryOutcome::kWritten)
      outcome = EntryOutcome::kDamaged;
    file_ = nullptr;
    if (outcome == EntryOutcome::kWritten && !HCFolder::moveInto(part_, target_, charged_))
      outcome = EntryOutcome::kDamaged;
    if (outcome != EntryOutcome::kWritten) {
      std::error_code error;
      fs::remove(part_, error);
      HCFolder::creditStream(charged_);
    }
    charged_ = 0;
    if (outcome == EntryOutcome::kOverBudget) {
      HCLogOutside(
          "The package entry '%@' unpacks past its budget; the package is not unpacked further.",
          HCLogShort(platform::fromUtf8(entry_)));
      whole_ = false;
      over_ = true;
    } else if (outcome == EntryOutcome::kDamaged) {
      HCLogOutside("Skipping the damaged package entry '%@'.",
                   HCLogShort(platform::fromUtf8(entry_)));
      whole_ = false;
    }
  }

  const fs::path zip_;
  const fs::path folder_;
  HCPackageBudget budget_;
  uint64_t packageLeft_ = 0;
  unzFile archive_ = nullptr;
  std::vector<uint8_t> chunk_ = std::vector<uint8_t>(kHCUnzipChunk);
  size_t entries_ = 0;
  bool started_ = false, over_ = false, whole_ = true;
  // The entry under way: its name, where it goes, the file it is streamed to.
  bool inEntry_ = false, opened_ = false;
  std::string entry_;
  fs::path target_, part_;
  std::FILE* file_ = nullptr;
  uint64_t written_ = 0, charged_ = 0;
};

// A folder's files removed a few at a time, deepest first, each counted off Halcyon's folder
// as it goes; each folder is removed once empty.
class HCRemoval {
 public:
  explicit HCRemoval(fs::path path) : folders_{std::move(path)} {}

  bool step(HCFolderSlice& slice) {
    while (!folders_.empty()) {
      if (slice.spent()) return false;
      const fs::path folder = folders_.back();
      std::error_code error;
      fs::directory_iterator it(folder, error);
      const fs::directory_iterator end;
      bool descended = false, removed = false, listed = false;
      for (;; it.increment(error)) {
        if (error) break;
        if (it == end) {
          listed = true;
          break;
        }
        if (slice.spent()) break;
        std::error_code entryError;
        const fs::file_status status = it->symlink_status(entryError);
        if (!entryError && fs::is_directory(status)) {
          if (stuck_.count(it->path())) continue;
          folders_.push_back(it->path());
          descended = true;
          break;
        }
        // A file, or a link (removed, never followed).
        HCFolder::remove(it->path());
        slice.takeEntry();
        removed = removed || !fs::exists(fs::symlink_status(it->path(), entryError));
      }
      if (descended) continue;
      if (!listed && !error) return false;  // the slice is spent: on from here next time
      if (removed) continue;                // listed again: empty now, or what cannot go
      // Empty (or what is left cannot go): the folder goes, or stays counted as it is.
      fs::remove(folder, error);
      slice.takeEntry();
      if (error) stuck_.insert(folder);
      folders_.pop_back();
    }
    return true;
  }

 private:
  std::vector<fs::path> folders_;
  // Folders that would not go: not gone into again.
  std::set<fs::path> stuck_;
};

// The inode of a file, to tell later whether the name still holds that file.
std::optional<ino_t> hcInode(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_ino;
}

}  // namespace

// One piece of folder work: an unpacking or a removal, and what it does once it is over.
struct JavascriptBridgeDelegate::FolderJob {
  std::unique_ptr<HCUnpacking> unpacking;
  std::unique_ptr<HCRemoval> removal;
  // Whether the page's later commands wait for it.
  bool holdsPage = false;
  // Told whether the package was unpacked whole.
  std::function<void(bool whole)> done;
  uint64_t reserved = 0;

  ~FolderJob() {
    if (reserved) halcyonAllowance().releaseMemory(reserved);
  }
  bool step(HCFolderSlice& slice) {
    return unpacking ? unpacking->step(slice) : !removal || removal->step(slice);
  }
};

bool JavascriptBridgeDelegate::holdsCommands() const {
  for (const auto& job : folderJobs_)
    if (job->holdsPage) return true;
  return false;
}

void JavascriptBridgeDelegate::addFolderJob(std::unique_ptr<FolderJob> job) {
  // What it holds while it waits and runs is reserved first; without room it does not start.
  if (!halcyonAllowance().reserveMemory(kFolderJobBytes)) {
    halcyonAllowance().noteRefused("folder work", "it passes the memory left");
    if (job->done) job->done(false);
    return;
  }
  job->reserved = kFolderJobBytes;
  folderJobs_.push_back(std::move(job));
  // The first slice runs now, in the command's own time: a small package is done at once.
  if (folderJobs_.size() == 1) runFolderSlice();
}

void JavascriptBridgeDelegate::scheduleFolderSlice() {
  if (folderSliceScheduled_ || folderJobs_.empty()) return;
  folderSliceScheduled_ = true;
  platform::SourceAllowance& allowance = halcyonAllowance();
  platform::RunLoop& loop = platform::RunLoop::current();
  auto next = platform::whileAlive(this, [this] {
    folderSliceScheduled_ = false;
    runFolderSlice();
  });
  // The next turn, or once Halcyon's time is back.
  if (allowance.mayRunNow())
    loop.post(std::move(next));
  else
    loop.addTimer(allowance.secondsUntilRun(), std::move(next));
}

void JavascriptBridgeDelegate::runFolderSlice() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (folderJobs_.empty()) return;
  platform::SourceAllowance& allowance = halcyonAllowance();
  if (!allowance.mayRunNow()) return scheduleFolderSlice();
  bool over = false;
  {
    auto charge = allowance.measure();
    HCFolderSlice slice(std::min(kFolderSliceSeconds, allowance.timeForOneCall()));
    over = folderJobs_.front()->step(slice);
  }
  if (over) {
    std::unique_ptr<FolderJob> job = std::move(folderJobs_.front());
    folderJobs_.pop_front();
    const bool whole = !job->unpacking || job->unpacking->whole();
    job->unpacking.reset();
    if (job->done) job->done(whole);
  }
  scheduleFolderSlice();
}

void JavascriptBridgeDelegate::removeInSlices(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::is_directory(status)) {
    HCFolder::remove(path);  // one file, or nothing
    return;
  }
  // Moved aside at once: the name is free for the page's next command, and the files go in
  // slices under a name of our own.
  fs::path aside;
  do {
    aside = folder_ / kRemovingFolder / std::to_string(++removalSerial_);
  } while (fs::exists(fs::symlink_status(aside, error)));
  fs::create_directories(aside.parent_path(), error);
  fs::rename(path, aside, error);
  auto job = std::make_unique<FolderJob>();
  job->removal = std::make_unique<HCRemoval>(error ? path : aside);
  job->holdsPage = true;
  addFolderJob(std::move(job));
}

void JavascriptBridgeDelegate::unzipFileToFolder(const Array& a) {
  const auto zip = documentsPath(folder_, hcText(a, 0));
  const auto folder = documentsPath(folder_, hcText(a, 1));
  if (!zip || !folder) return statement(hcArg(a, 2));
  // Unpacked in slices; the page's later commands wait, and the callback comes at the end.
  auto job = std::make_unique<FolderJob>();
  job->unpacking = std::make_unique<HCUnpacking>(*zip, *folder, HCPackageBudget{});
  job->holdsPage = true;
  job->done = [this, callback = hcArg(a, 2)](bool) { statement(callback); };
  addFolderJob(std::move(job));
}

void JavascriptBridgeDelegate::removeWhatRemovalsLeft() {
  std::error_code error;
  const fs::path aside = folder_ / kRemovingFolder;
  if (!fs::is_directory(fs::symlink_status(aside, error))) return;
  auto job = std::make_unique<FolderJob>();
  job->removal = std::make_unique<HCRemoval>(aside);
  addFolderJob(std::move(job));
}

void JavascriptBridgeDelegate::setFolderBudget(const HCFolderBudget& budget) {
  HCFolder::setBudget(budget);
}

HCFolderBudget JavascriptBridgeDelegate::folderUsage() {
  return HCFolder::used();
}

bool JavascriptBridgeDelegate::unzipPackage(const fs::path& zip, const fs::path& folder,
                                            const HCPackageBudget& packageBudget) {
  HCUnpacking unpacking(zip, folder, packageBudget);
  HCFolderSlice whole;
  unpacking.step(whole);
  return unpacking.whole();
}

// ---------------------------------------------------------------------------------------------
// Downloads

void JavascriptBridgeDelegate::startDownload(const String& url, Dictionary userData) {
  WaitingDownload download;
  download.request.cookieJar = platform::CookieJar::kSdk;
  download.request.source = halcyonSource().allowance();
  download.request.url = platform::toUtf8(url);
  // A server that stops sending ends the download instead of holding it forever.
  download.request.timeout = kHCDownloadIdleTimeout;
  download.userData = Value(std::move(userData));
  requestDownload(std::move(download));
}

void JavascriptBridgeDelegate::requestDownload(WaitingDownload download) {
  if (waiting_.size() >= kMaxDownloadsWaiting) {
    HCLogOutside("%zu downloads already wait for their turn; '%@' is refused.", waiting_.size(),
                 HCLogShort(platform::fromUtf8(download.request.url)));
    answerFailure(download.userData);
    return;
  }
  if (download.timed && download.timeout > 0) {
    // The time-out counts from now, whatever waits before it.
    platform::RunLoop& loop = platform::RunLoop::current();
    download.askedAt = loop.clock().monotonic();
    download.serial = ++downloadSerial_;
    download.timer = loop.addTimer(
        download.timeout, [this, serial = download.serial] { waitingDownloadTimedOut(serial); });
  }
  waiting_.push_back(std::move(download));
  startWaitingDownloads();
}

void JavascriptBridgeDelegate::waitingDownloadTimedOut(uint64_t serial) {
  const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                               [&](const WaitingDownload& w) { return w.serial == serial; });
  if (it == waiting_.end()) return;
  const Value userData = std::move(it->userData);
  waiting_.erase(it);
  downloadTimedOut(userData);
}

// In the order asked, while fewer than the most a page may have are under way.
void JavascriptBridgeDelegate::startWaitingDownloads() {
  while (!waiting_.empty() && downloads_.size() < kMaxDownloadsUnderWay) {
    WaitingDownload next = std::move(waiting_.front());
    waiting_.pop_front();
    platform::RunLoop& loop = platform::RunLoop::current();
    if (next.timer) loop.cancelTimer(next.timer);
    // What is left of its time-out: the time it waited is spent (its timer would have ended
    // it had none been left).
    double timeout = next.timeout;
    if (next.timed && timeout > 0)
      timeout = std::max(timeout - (loop.clock().monotonic() - next.askedAt), 1e-6);
    auto download = next.timed
                        ? DownloadConnection::timedConnectionWithURLRequest(
                              std::move(next.request), this, std::move(next.userData), timeout)
                        : DownloadConnection::connectionWithURLRequest(
                              std::move(next.request), this, std::move(next.userData));
    downloads_.emplace(download.get(), download);
  }
}

void JavascriptBridgeDelegate::writeFileWithContentsOfURL(const Array& a) {
  const auto path = documentsPath(folder_, hcText(a, 0));
  if (!path) {
    answer(hcArg(a, 2), {Value(0)});
    return;
  }
  startDownload(hcText(a, 1), Dictionary{{u"path", Value(platform::stringFromPath(*path))},
                                         {u"callback", hcArg(a, 2)}});
}

void JavascriptBridgeDelegate::unzipContentsOfURL(const Array& a) {
  const auto folder = documentsPath(folder_, hcText(a, 1));
  if (!folder) {
    answer(hcArg(a, 2), {Value(0)});
    return;
  }
  const fs::path zip = folder_ / "temp.zip";
  startDownload(hcText(a, 0), Dictionary{{u"path", Value(platform::stringFromPath(zip))},
                                         {u"callback", hcArg(a, 2)},
                                         {u"unzipTo", Value(platform::stringFromPath(*folder))}});
}

void JavascriptBridgeDelegate::installScript(const Array& a) {
  WaitingDownload download;
  download.request.cookieJar = platform::CookieJar::kSdk;
  download.request.source = halcyonSource().allowance();
  download.request.url = platform::toUtf8(hcText(a, 1));
  download.request.acceptGzip = true;
  download.userData = Value(Dictionary{{u"scriptName", Value(hcText(a, 0))},
                                       {u"callback", hcArg(a, 2)},
                                       {u"timeoutCallback", hcArg(a, 4)}});
  download.timed = true;
  download.timeout = hcDoubleValue(hcArg(a, 3));
  requestDownload(std::move(download));
}

void JavascriptBridgeDelegate::release(DownloadConnection& download) {
  downloads_.erase(&download);
  startWaitingDownloads();
}

std::optional<JavascriptBridgeDelegate::ClientDownload>
JavascriptBridgeDelegate::readClientDownload(const platform::Data& bytes) {
  const Value reply = JSON::objectWithString(platform::fromUtf8(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  const Value content = reply.isDictionary() ? reply[Value(u"content")] : Value();
  const Value client = content.isDictionary() ? content[Value(u"clientResponse")] : Value();
  if (!client.isDictionary()) return std::nullopt;
  ClientDownload out;
  const Value& status = reply[Value(u"status")];
  out.okay = status.isString() && status.string() == u"AllOkay";
  if (const Value& source = client[Value(u"source")]; source.isString())
    out.source = source.string();
  out.version = client[Value(u"clientVersion")];
  return out;
}

void JavascriptBridgeDelegate::downloadProgress(DownloadConnection& download) {
  // A body is held in memory until it ends: those under way together stay within what the
  // folder may hold, or a script starting many large downloads at once takes gigabytes.
  uint64_t inFlight = 0;
  for (const auto& [connection, held] : downloads_) inFlight += connection->receivedData().size();
  if (inFlight <= HCFolder::budget().bytes) return;
  HCLog("The downloads under way pass the budget of Halcyon's folder; one is stopped.");
  downloadFailed(download);  // answers, and lets go of the download, which cancels it
}

void JavascriptBridgeDelegate::downloadFinished(DownloadConnection& download) {
  const Value& user = download.userData();
  const Value callbackText = user[Value(u"callback")];
  if (const Value& scriptName = user[Value(u"scriptName")]; scriptName) {
    if (content_.currentScript() == u"boot.js") {
      if (const auto reply = readClientDownload(download.receivedData()); !reply) {
        HCLog("The client download answer is malformed.");
        answer(callbackText, {Value(0), Value(u"(null)")});
      } else {
        if (!reply->source.empty())
          content_.controller().database().setScript(scriptName.string(),
                                                     Base64::base64StringWithString(reply->source));
        answer(callbackText, {Value(reply->okay ? 1 : 0),
                              reply->version ? hcQuoted(HCLogShort(hcTextValue(reply->version)))
                                             : Value(u"(null)")});
      }
    }
    release(download);
    return;
  }
  const fs::path path = platform::pathFromString(user[Value(u"path")].string());
  const bool written = HCFolder::writeFile(path, download.receivedData());
  const Value& unzipTo = user[Value(u"unzipTo")];
  if (!written || !unzipTo.isString()) {
    answer(callbackText, {Value(written ? 1 : 0)});
    release(download);
    return;
  }
  // Unpacked in slices; the download stays under way until it is done (so at most as many
  // packages unpack as downloads run). The package is opened now, and removed at the end only
  // while its name still holds it: a later download may have written its own there meanwhile.
  auto job = std::make_unique<FolderJob>();
  job->unpacking = std::make_unique<HCUnpacking>(path, platform::pathFromString(unzipTo.string()),
                                                 HCPackageBudget{});
  job->done = [this, path, inode = hcInode(path), callbackText,
               connection = &download](bool whole) {
    if (inode && hcInode(path) == inode) HCFolder::remove(path);
    answer(callbackText, {Value(whole ? 1 : 0)});
    if (downloads_.count(connection)) release(*connection);
  };
  addFolderJob(std::move(job));
}

void JavascriptBridgeDelegate::answerFailure(const Value& user) {
  if (user[Value(u"scriptName")]) {
    answer(user[Value(u"callback")], {Value(0), Value(u"\"\"")});
  } else {
    answer(user[Value(u"callback")], {Value(0)});
  }
}

void JavascriptBridgeDelegate::downloadFailed(DownloadConnection& download) {
  answerFailure(download.userData());
  release(download);
}

void JavascriptBridgeDelegate::downloadTimedOut(const Value& userData) {
  if (content_.currentScript() == u"boot.js") statement(userData[Value(u"timeoutCallback")]);
}

void JavascriptBridgeDelegate::downloadTimedOut(DownloadConnection& download) {
  downloadTimedOut(download.userData());
  release(download);
}

// ---------------------------------------------------------------------------------------------
// Action sheet

void JavascriptBridgeDelegate::prepareActionSheet(const Array&) {
  actionSheetButtons_.clear();
}

void JavascriptBridgeDelegate::addButtonToActionSheet(const Array& a) {
  actionSheetButtons_.emplace_back(hcText(a, 0), hcText(a, 1));
}

void JavascriptBridgeDelegate::displayActionSheetCommand(const Array&) {
  displayActionSheet();
}

void JavascriptBridgeDelegate::displayActionSheet() {
  if (content_.isBrowserMode() || !content_.webView()) return;
  if (actionSheet_) {
    auto old = std::move(actionSheet_);
    old->setDelegate(nullptr);
    old->dismissWithClickedButtonIndex(-1, true);
  }
  actionSheet_ = std::make_shared<platform::ActionSheet>(String(), this, String(), String());
  actionSheet_->setFrame(content_.webView()->bounds());
  for (const auto& button : actionSheetButtons_) actionSheet_->addButtonWithTitle(button.first);
  actionSheet_->addButtonWithTitle(u"Skip");
  actionSheet_->showInView(content_.webView().get());
}

void JavascriptBridgeDelegate::actionSheetDidDismissWithButtonIndex(platform::ActionSheet& sheet,
                                                                    int32_t buttonIndex) {
  if (buttonIndex == -1) return;
  auto keep = actionSheet_;
  if (buttonIndex >= 0 && static_cast<size_t>(buttonIndex) < actionSheetButtons_.size()) {
    statement(Value(actionSheetButtons_[buttonIndex].second));
  } else if (content_.webView()) {
    const String answer =
        content_.webView()->stringByEvaluatingJavaScriptFromString(u"handleSkip();");
    if (hcBoolValue(Value(answer))) displayContent(false);
  }
  if (actionSheet_.get() == &sheet) actionSheet_.reset();
}

}  // namespace ombrix
