/*
 * Answers the page's general commands: log, store and settings, properties, device facts, display,
 * files, downloads and the action sheet. One constant table holds a row per command with its
 * selector, page function, handler and memory estimate; performCommandIfAnswered() finds the row,
 * reserves the estimate, runs the handler and gives the memory back. Handlers read arguments by
 * position and reply through answers_, which the file and download parts share. Replies that
 * depend on the database come later through a weak reference and a kept place, so that they stay
 * in order. bridgeScript() walks the same table to write the page's BridgeLib.
 */
#include "halcyon/JavascriptBridgeDelegate.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halcyon/Base64.h"
#include "halcyon/HCCommandArguments.h"
#include "halcyon/HCContentController.h"
#include "halcyon/HCController.h"
#include "halcyon/HCDatabase.h"
#include "halcyon/HCLog.h"
#include "halcyon/HCValues.h"
#include "halcyon/JSON.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"

namespace ombrix {

using platform::Array;
using platform::Dictionary;
using platform::String;
using platform::Value;

namespace {

// Joins model and system version with " - ". Both the metadata answer and the device name command
// use it, so the page gets the same text from either.
String hcDeviceName() {
  const platform::DeviceIdentity identity = platform::DeviceIdentity::current();
  return platform::format("%@ - %@", identity.model, identity.systemVersion);
}

// The base of the estimates below, and also what worstCaseMemory() returns for a selector that is
// not in the table.
constexpr uint64_t kF = JavascriptBridgeDelegate::kCommandFloorBytes;
constexpr uint64_t kAnswer = HCAnswers::kMaxAnswerBytes;
// One record of the store, read whole.
constexpr uint64_t kRecord = 32 * 1024 * 1024;

// T: the bytes of the command's texts.
uint64_t hcT(const Array& a) {
  uint64_t bytes = 0;
  for (const Value& v : a)
    if (v.isString()) bytes += uint64_t(v.string().size()) * 2;
  return bytes;
}

// The unused parameter gives this the same signature as the other estimates, so it fits the same
// field of a row.
uint64_t hcFloor(const Array&) {
  return kF;
}
uint64_t hcOneCopy(const Array& a) {
  return kF + hcT(a);
}
uint64_t hcTwoCopies(const Array& a) {
  return kF + 2 * hcT(a);
}
// With two texts of 100 and 50 units T is 300 bytes, so this gives the floor plus 1200. An
// estimate has to cover what the handler holds at its peak, so a handler that starts to make
// another copy needs a larger one.
uint64_t hcFourCopies(const Array& a) {
  return kF + 4 * hcT(a);
}
// The statement runs in Halcyon's SQL helper: its rows are charged as they are read back
// (platform::sql::OutsideSqlProcess) and its answer as it is built (HCAnswerCharge).
uint64_t hcStatement(const Array& a) {
  return kF + 2 * hcT(a);
}
// The size of a stored record is not known before it is read, so the whole 32 MiB limit is added
// whatever the key is.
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
  return kF + hcT(a) + 4 * HCFileCommands::kMaxScriptBytes;
}

// Whether no two rows share a selector, nor two library functions a name.
constexpr bool hcRowsDistinct(std::span<const JavascriptBridgeDelegate::Command> rows) {
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = i + 1; j < rows.size(); ++j)
      if (rows[i].selector == rows[j].selector ||
          (!rows[i].library.function.empty() &&
           rows[i].library.function == rows[j].library.function))
        return false;
  return true;
}

}  // namespace

// Members are built in the order the class declares them, not in the order written here. files_ is
// given answers_, and downloads_ is given both, so the declarations have to follow that order too.
JavascriptBridgeDelegate::JavascriptBridgeDelegate(Owner& owner)
    : owner_(owner), files_(owner, answers_), downloads_(owner, answers_, files_) {
  OMBRIX_CHECK_MAIN_THREAD();
}

// The sheet is shared and may outlive this object, and it was created with this as its delegate.
JavascriptBridgeDelegate::~JavascriptBridgeDelegate() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (actionSheet_) actionSheet_->setDelegate(nullptr);
}

// Replies and handlers reach the bridge through answers_, so this is the one place to set it. It
// can be null, which the handlers that use the bridge directly check for.
void JavascriptBridgeDelegate::setBridge(JavascriptBridge* bridge) {
  OMBRIX_CHECK_MAIN_THREAD();
  answers_.setBridge(bridge);
}

// ---------------------------------------------------------------------------------------------
// The handlers

struct JavascriptBridgeDelegate::Commands {
  using Self = JavascriptBridgeDelegate;

  // Store, settings, properties, display, action sheet

  static void log(Self&, const Array& a) {
    // The page's own line, cut as any outside text is; one a turn.
    HCLogOutside("%@", HCLogShort(hcText(a, 0)));
  }

  static void sqlExecute(Self& self, const Array& a) {
    // No answer: the rows are let go as they come.
    self.owner_.controller().database().sqlExecuteOutside(hcText(a, 0),
                                                          [](std::optional<Array>, bool) {});
  }

  static void sqlExecuteCallback(Self& self, const Array& a) {
    HCDatabase& database = self.owner_.controller().database();
    const Value& callback = hcArg(a, 1);
    // Without a bridge or a callback text there is nobody to answer, but the statement still runs
    // for its effect on the store.
    if (!self.answers_.bridge() || !callback.isString()) {
      database.sqlExecuteOutside(hcText(a, 0), [](std::optional<Array>, bool) {});
      return;
    }
    // The statement runs in Halcyon's SQL helper; its rows are answered when they come, in
    // their place among the page's answers, counted in the characters the page is sent and cut
    // at the answer's cap or once building them has used Halcyon's time for one call: the page
    // is then told so instead of given a part. A statement that failed answers no rows.
    database.sqlExecuteOutside(hcText(a, 0), [self = self.weakFactory_.weak(),
                                              place = self.answers_.bridge()->keepAnswerPlace(),
                                              callback,
                                              sql = String(platform::StringView(hcText(a, 0)))](
                                                 std::optional<Array> rows, bool tooLarge) {
      // Rows may come after the delegate is gone or the bridge has been taken away. That is why
      // the capture holds a weak reference and its own copies of the callback and the statement.
      JavascriptBridge* bridge = self ? self->answers_.bridge() : nullptr;
      if (!bridge) return;
      bridge->answerInPlace(*place, [&] {
        HCAnswerCharge charge;
        // The text is made inside its quotes, which answerUnitsLeft counts apart.
        const size_t maxUnits = HCAnswers::answerUnitsLeft(callback) + 1;
        // The reply is a JavaScript string literal holding a JSON array. The opening quote is
        // written raw here and the closing one at the end, while the rows between them are
        // escaped.
        String escaped = u"\"[";
        // Rows past the helper's caps are as an answer past the page's: the page is told so.
        bool fits = !tooLarge, first = true;
        // Stands for the rows of a statement that returned none at all, so the page gets "[]" and
        // its callback still runs.
        const Array none;
        for (const Value& row : rows ? *rows : none) {
          fits = HCAnswers::appendEscapedRow(escaped, row.arrayValue(), first, maxUnits, charge);
          first = false;
          if (!fits) break;
        }
        // The closing bracket counts against the same limit as the rows, so an answer that fits up
        // to its last row can still be refused here.
        if (!fits || !HCAnswers::appendEscaped(escaped, u"]", 0, maxUnits, charge)) {
          // The partial text is let go before the refusal is sent, so the two are not held at
          // once.
          escaped = String();
          self->answers_.answerTooLarge(callback, sql);
          return;
        }
        escaped += u'"';
        self->answers_.answerQuoted(callback, std::move(escaped));
      });
    });
  }

  // The three setters write under the same "settings" name and differ in the type they store:
  // decoded bytes, text or an integer. getSettingCallback() picks the form of its answer by that
  // type.
  static void setSettingBase64Data(Self& self, const Array& a) {
    self.owner_.controller().database().setRecord(hcText(a, 0), u"settings",
                                                  Base64::dataWithBase64String(hcText(a, 1)));
  }

  static void setSettingString(Self& self, const Array& a) {
    self.owner_.controller().database().setRecord(hcText(a, 0), u"settings", hcText(a, 1));
  }

  static void setSettingValue(Self& self, const Array& a) {
    self.owner_.controller().database().setRecord(hcText(a, 0), u"settings",
                                                  hcLongLongValue(hcArg(a, 1)));
  }

  static void getSettingCallback(Self& self, const Array& a) {
    // Read in order with the statements before it (a script's write, a setting still queued),
    // through Halcyon's SQL helper once it runs: the main thread never waits on its lock. Its
    // answer keeps its place among the page's answers.
    JavascriptBridge* bridge = self.answers_.bridge();
    // The page is noted when the question is asked and compared when the value arrives, so a page
    // loaded in between does not get an answer meant for the one before it. Without a bridge there
    // is no place and the value is dropped. A missing or null setting gets no answer, so the
    // page's callback is not called.
    self.owner_.controller().database().recordOutside(
        hcText(a, 0), u"settings",
        [self = self.weakFactory_.weak(), place = bridge ? bridge->keepAnswerPlace() : nullptr,
         callback = hcArg(a, 1), page = self.answers_.page(),
         id = String(platform::StringView(hcText(a, 0)))](Value value) {
          // Only to the page that asked.
          if (!self || !place || !self->answers_.showsPage(page) || !value || value.isNull())
            return;
          self->answers_.bridge()->answerInPlace(*place, [&] {
            // A number goes out bare as an integer and anything else as quoted text: a stored 42
            // arrives as 42, a stored "42" as a string.
            if (value.isNumber()) {
              self->answers_.answer(callback,
                                    {Value(static_cast<long long>(value.longLongValue()))});
            } else {
              self->answers_.answerText(callback, hcTextValue(value), id);
            }
          });
        });
  }

  // Argument 0 is a JSON array of key names and the answer is the text of a JSON object holding
  // those that are known. ["hostVersion","other"] gives an object with hostVersion alone, as
  // unknown names are passed over.
  static void getMetaDataCallback(Self& self, const Array& a) {
    // Six keys are known: a longer list is not parsed (8 Mi characters of it took 1.7 s).
    // Held for the command: the text made of an argument that is not one lives in it.
    const HCArgText keysArgument = hcText(a, 0);
    const String& text = keysArgument;
    if (text.size() > kMaxMetaDataKeysCharacters)
      HCLogOutside("The metadata keys '%@' are longer than any list of them; none is read.",
                   HCLogShort(text));
    // A list that is too long becomes an absent value. Like other input that is not an array, it
    // skips the loop, and the page still gets an answer, an empty object.
    const Value keys =
        text.size() > kMaxMetaDataKeysCharacters ? Value() : JSON::objectWithString(text);
    Dictionary meta;
    HCController& controller = self.owner_.controller();
    if (keys.isArray()) {
      for (const Value& key : keys.arrayValue()) {
        if (!key.isString()) continue;
        const String& k = key.string();
        if (k == u"applicationID") {
          meta.set(key, Value(static_cast<long long>(controller.applicationID())));
        } else if (k == u"clientVersion") {
          // Without a client version the key is left out here, whereas getClientVersionString()
          // answers with the text "(null)".
          if (auto version = controller.clientVersion()) meta.set(key, Value(*version));
        } else if (k == u"deviceName") {
          meta.set(key, Value(hcDeviceName()));
        } else if (k == u"deviceUID") {
          meta.set(key, Value(platform::DeviceIdentity::current().uniqueIdentifier));
        } else if (k == u"hostVersion") {
          meta.set(key, Value(String(HCController::kSdkVersion)));
        } else if (k == u"sessionStart") {
          meta.set(key, Value(static_cast<long long>(self.owner_.sessionStart())));
        }
      }
    }
    self.answers_.answerText(hcArg(a, 1), JSON::stringWithObject(Value(std::move(meta))),
                             u"getMetaData");
  }

  static void setControllerProperty(Self& self, const Array& a) {
    self.owner_.controller().setValueForKey(hcText(a, 0), hcArg(a, 1));
  }

  static void getControllerProperty(Self& self, const Array& a) {
    const Value value = self.owner_.controller().valueForKey(hcText(a, 0));
    // A key without a value gets no answer, so the page's callback does not run. A script that
    // waits for it has to allow for that.
    if (value) self.answers_.answerText(hcArg(a, 1), hcTextValue(value), hcText(a, 0));
  }

  // This pair works like the two above but reads and writes the owner's own keys instead of the
  // controller's.
  static void setContentControllerProperty(Self& self, const Array& a) {
    self.owner_.setValueForKey(hcText(a, 0), hcArg(a, 1));
  }

  static void getContentControllerProperty(Self& self, const Array& a) {
    const Value value = self.owner_.valueForKey(hcText(a, 0));
    if (value) self.answers_.answerText(hcArg(a, 1), hcTextValue(value), hcText(a, 0));
  }

  static void getApplicationID(Self& self, const Array& a) {
    self.answers_.answer(hcArg(a, 0),
                         {Value(static_cast<long long>(self.owner_.controller().applicationID()))});
  }

  static void getHostVersionString(Self& self, const Array& a) {
    self.answers_.answer(hcArg(a, 0), {HCAnswers::quoted(HCController::kSdkVersion)});
  }

  static void getClientVersionString(Self& self, const Array& a) {
    // A missing version is answered as the literal text "(null)", so the callback runs in either
    // case.
    self.answers_.answerText(hcArg(a, 0),
                             self.owner_.controller().clientVersion().value_or(u"(null)"),
                             u"getClientVersionString");
  }

  static void setClientVersionString(Self& self, const Array& a) {
    self.owner_.controller().setClientVersion(hcText(a, 0));
  }

  static void getSessionStart(Self& self, const Array& a) {
    self.answers_.answer(hcArg(a, 0), {Value(static_cast<long long>(self.owner_.sessionStart()))});
  }

  // The URL in argument 0 is not used: the answer is the connection status of the device as a
  // whole, whichever host the page asks about. The callback is therefore argument 1.
  static void getNetworkReachability(Self& self, const Array& a) {
    self.answers_.answer(hcArg(a, 1), {Value(hcInternetConnectionStatus())});
  }

  static void getDeviceName(Self& self, const Array& a) {
    self.answers_.answer(hcArg(a, 0), {HCAnswers::quoted(hcDeviceName())});
  }

  static void getDeviceUID(Self& self, const Array& a) {
    self.answers_.answer(hcArg(a, 0),
                         {HCAnswers::quoted(platform::DeviceIdentity::current().uniqueIdentifier)});
  }

  static void displayContentCommand(Self& self, const Array& a) {
    self.displayContent(hcBoolValue(hcArg(a, 0)));
  }

  static void displayLoadingIndicator(Self& self, const Array& a) {
    if (hcBoolValue(hcArg(a, 0))) {
      self.owner_.showLoadingScreen();
    } else {
      self.owner_.dismissLoadingScreen();
    }
  }

  static void hideMenuButton(Self& self, const Array&) { self.owner_.hideMenuButton(); }

  static void setBrowserMode(Self& self, const Array& a) {
    self.owner_.preparePageBrowserMode(hcBoolValue(hcArg(a, 0)));
  }

  static void getOrientation(Self& self, const Array& a) {
    self.answers_.answer(hcArg(a, 0),
                         {Value(static_cast<int>(platform::Device::current().orientation()))});
  }

  // Answers two numbers, width then height, of the transformation view and not of the web view.
  // didRotateFromInterfaceOrientation() sends the same size, so the page sees matching values from
  // both.
  static void getViewBounds(Self& self, const Array& a) {
    const platform::Size size = self.owner_.transformationView()->bounds().size;
    self.answers_.answer(hcArg(a, 0), {Value(double(size.width)), Value(double(size.height))});
  }

  static void notifyDelegateConnectionFailed(Self& self, const Array&) {
    self.owner_.controller().halcyonConnectionFailed();
  }

  static void enablePassthrough(Self& self, const Array&) {
    self.owner_.setJavascriptRequestPassthrough(true);
  }

  static void disablePassthrough(Self& self, const Array&) {
    self.owner_.setJavascriptRequestPassthrough(false);
  }

  // The callback statement goes out before the flag changes, here and in the command that clears
  // it. Swapping the lines would send the statement under the new setting.
  static void enablePassthroughCallback(Self& self, const Array& a) {
    self.answers_.statement(hcArg(a, 0));
    self.owner_.setJavascriptRequestPassthrough(true);
  }

  static void disablePassthroughCallback(Self& self, const Array& a) {
    self.answers_.statement(hcArg(a, 0));
    self.owner_.setJavascriptRequestPassthrough(false);
  }

  // A text that does not parse as a URL is ignored without an answer or a log line.
  static void requestURL(Self& self, const Array& a) {
    if (auto url = platform::URL::parse(hcText(a, 0))) self.owner_.requestPage(*url, true);
  }

  // Sends the page's own text back to it as a statement, which lets a script queue work behind the
  // commands it sent before.
  static void callback(Self& self, const Array& a) { self.answers_.statement(hcArg(a, 0)); }

  static void getLogContents(Self& self, const Array& a) {
    // The log keeps no entries: the list is nil, whose JSON is the text null.
    const auto entries = HCLogContents();
    String text = entries ? JSON::stringWithObject(Value(*entries)) : String(u"null");
    String escaped;
    for (const char16_t c : text) {
      // Backslash and both kinds of quote get a backslash in front, as the text goes into a
      // JavaScript string literal. The text is walked once, so the backslashes added are not
      // escaped again.
      if (c == u'\\' || c == u'"' || c == u'\'') escaped += u'\\';
      escaped += c;
    }
    self.answers_.answer(hcArg(a, 0), {Value(u"\"" + escaped + u"\"")});
  }

  static void resetLogContents(Self&, const Array&) { HCLogClear(); }

  // The arguments are not read: the method asks the device for its orientation at that moment.
  static void didRotateCommand(Self& self, const Array&) {
    self.didRotateFromInterfaceOrientation();
  }

  // Does nothing, but its row in the table makes the selector count as answered.
  static void willRotateCommand(Self&, const Array&) {}

  // A script has to send this before it builds a new sheet: displaying a sheet does not empty the
  // list, so earlier buttons would show up again. It also lets the next refused button be logged
  // once more.
  static void prepareActionSheet(Self& self, const Array&) {
    self.actionSheetButtons_.clear();
    self.actionSheetRefusalLogged_ = false;
  }

  static void addButtonToActionSheet(Self& self, const Array& a) {
    // A sheet shows a few rows: more would only fall off the screen, each costing the sheet's
    // display its time (40 000 held one turn 0.79 s).
    if (self.actionSheetButtons_.size() >= kMaxActionSheetButtons) {
      // The exchange sets the flag and tells whether it was set before, so a run of refused
      // buttons writes one line until prepareActionSheet() clears it.
      if (!std::exchange(self.actionSheetRefusalLogged_, true))
        HCLogOutside("The menu sheet shows %zu buttons; '%@' and any later are refused.",
                     kMaxActionSheetButtons, HCLogShort(hcText(a, 0)));
      return;
    }
    // Title and callback are stored as a pair. The position in this list is the button's index on
    // the sheet, which the dismissal handler uses to find the callback again.
    self.actionSheetButtons_.emplace_back(hcText(a, 0), hcText(a, 1));
  }

  static void displayActionSheetCommand(Self& self, const Array&) { self.displayActionSheet(); }

  // Scripts are stored as Base64 text. Plain text is encoded here, while writeScriptBase64String()
  // stores its argument as it comes, so the caller there must have encoded it.
  static void writeScriptString(Self& self, const Array& a) {
    self.owner_.controller().database().setScript(hcText(a, 0),
                                                  Base64::base64StringWithString(hcText(a, 1)));
  }

  static void writeScriptBase64String(Self& self, const Array& a) {
    self.owner_.controller().database().setScript(hcText(a, 0), hcText(a, 1));
  }

  // A command of a part: its row names the part's member itself.
  template <void (HCFileCommands::*Member)(const Array&)>
  static void files(Self& self, const Array& a) {
    (self.files_.*Member)(a);
  }
  // The member is a template argument and not a runtime value, so an instance of this is an
  // ordinary function pointer. It fits the same field as the other handlers, and the table can
  // stay constexpr.
  template <void (HCDownloadQueue::*Member)(const Array&)>
  static void downloads(Self& self, const Array& a) {
    (self.downloads_.*Member)(a);
  }
};

// A row holds the selector, the page function with a bit mask of its unquoted arguments, the
// handler, the memory estimate and a note on the work done, which the code in this file does not
// read. The order of rows is the order in the page's library. A new command needs an estimate that
// matches what its handler holds. The table is static, so the span returned and pointers to its
// rows stay valid.
std::span<const JavascriptBridgeDelegate::Command> JavascriptBridgeDelegate::commands() {
  using C = Commands;
  using F = HCFileCommands;
  using D = HCDownloadQueue;
  // Answers are charged as they are built besides (three times the answer's characters, at
  // most 3 x kMaxAnswerBytes), and cut at kMaxAnswerBytes.
  // clang-format off
  static constexpr Command kTable[] = {
      {u"log:", {"log", 0}, &C::log, hcFloor, "one line of at most 64 characters"},
      {u"sqlExecute:", {"sqlExecute", 0}, &C::sqlExecute, hcStatement, "one statement, within the store's time for one call"},
      {u"sqlExecute:callback:", {"sqlExecuteWithCallback", 0}, &C::sqlExecuteCallback, hcStatement, "one statement within the store's time for one call; its answer within kMaxAnswerBytes and Halcyon's time for one call"},
      {u"setSetting:base64Data:", {"setSettingBase64String", 0}, &C::setSettingBase64Data, hcTwoCopies, "decoding T, one record written"},
      {u"setSetting:string:", {"setSettingString", 0}, &C::setSettingString, hcTwoCopies, "one record of T written"},
      {u"setSetting:value:", {"setSettingValue", 0}, &C::setSettingValue, hcFloor, "one record written"},
      {u"getSetting:callback:", {"getSettingWithCallback", 0}, &C::getSettingCallback, hcRecord, "one record read; its answer within kMaxAnswerBytes"},
      {u"getMetaData:callback:", {"getMetaDataWithCallback", 0}, &C::getMetaDataCallback, hcFourCopies, "parsing at most 4 096 characters of T; an answer of six keys"},
      {u"setControllerProperty:value:", {"setControllerProperty", 0}, &C::setControllerProperty, hcOneCopy, "one key set"},
      {u"getControllerProperty:callback:", {"getControllerPropertyWithCallback", 0}, &C::getControllerProperty, hcOneCopy, "one key read and answered"},
      {u"setContentControllerProperty:value:", {"setContentControllerProperty", 0}, &C::setContentControllerProperty, hcOneCopy, "one key set"},
      {u"getContentControllerProperty:callback:", {"getContentControllerPropertyWithCallback", 0}, &C::getContentControllerProperty, hcOneCopy, "one key read and answered"},
      {u"getApplicationIDWithCallback:", {"getApplicationIDWithCallback", 0}, &C::getApplicationID, hcOneCopy, "one number answered"},
      {u"getHostVersionStringWithCallback:", {"getHostVersionStringWithCallback", 0}, &C::getHostVersionString, hcOneCopy, "one short text answered"},
      {u"getClientVersionStringWithCallback:", {"getClientVersionStringWithCallback", 0}, &C::getClientVersionString, hcRecord, "one record read and answered"},
      {u"setClientVersionString:", {"setClientVersionString", 0}, &C::setClientVersionString, hcTwoCopies, "one record of T written"},
      {u"getSessionStartWithCallback:", {"getSessionStartWithCallback", 0}, &C::getSessionStart, hcOneCopy, "one number answered"},
      {u"getNetworkReachabilityForURL:callback:", {"getNetworkReachabilityWithCallback", 0}, &C::getNetworkReachability, hcOneCopy, "one reachability question"},
      {u"getDeviceNameWithCallback:", {"getDeviceNameWithCallback", 0}, &C::getDeviceName, hcOneCopy, "one short text answered"},
      {u"getDeviceUIDWithCallback:", {"getDeviceUIDWithCallback", 0}, &C::getDeviceUID, hcOneCopy, "one short text answered"},
      {u"displayContent:", {"displayContent", 1}, &C::displayContentCommand, hcFloor, "the content controller presented or dismissed"},
      {u"displayLoadingIndicator:", {"displayLoadingIndicator", 1}, &C::displayLoadingIndicator, hcFloor, "the loading box shown or dismissed"},
      {u"hideMenuButton", {"hideMenuButton", 0}, &C::hideMenuButton, hcFloor, "one button hidden"},
      {u"writeFile:withContentsOfURL:callback:", {"writeFileWithContentsOfURLWithCallback", 0}, &C::downloads<&D::writeFileWithContentsOfURL>, hcTwoCopies, "one download queued (6 under way, 1 024 waiting); bodies held within the folder's budget together"},
      {u"unzipContentsOfURL:toFolder:callback:", {"unzipContentsOfURLToFolderWithCallback", 0}, &C::downloads<&D::unzipContentsOfURL>, hcTwoCopies, "one download queued, as writeFile:withContentsOfURL:callback:"},
      {u"fileWrite:string:", {"fileWriteString", 0}, &C::files<&F::fileWriteString>, hcTwoCopies, "T converted and written once"},
      {u"fileWrite:base64String:", {"fileWriteBase64String", 0}, &C::files<&F::fileWriteBase64String>, hcTwoCopies, "T decoded and written once"},
      {u"writeScript:scriptString:", {"writeScriptString", 0}, &C::writeScriptString, hcFourCopies, "T encoded and one record written"},
      {u"writeScript:scriptBase64String:", {"writeScriptBase64String", 0}, &C::writeScriptBase64String, hcTwoCopies, "one record of T written"},
      {u"unzipFile:toFolder:callback:", {"unzipFileToFolderWithCallback", 0}, &C::files<&F::unzipFileToFolder>, hcPackage, "one package streamed within 128 MiB, 10 000 entries, 32 MiB an entry and the folder's budget"},
      {u"installScript:fromURL:callback:timeout:timeoutCallback:", {"installScriptFromURL", 0}, &C::downloads<&D::installScript>, hcTwoCopies, "one download queued, its time-out counted from now"},
      {u"loadStringFromFile:callback:", {"loadStringFromFileWithCallback", 0}, &C::files<&F::loadStringFromFile>, hcFileAnswer, "a file weighed, then read only when its answer fits kMaxAnswerBytes"},
      {u"loadBase64StringFromFile:callback:", {"loadBase64StringFromFileWithCallback", 0}, &C::files<&F::loadBase64StringFromFile>, hcFileAnswer, "a file weighed, then read only when its answer fits kMaxAnswerBytes"},
      {u"loadScript:execute:", {"loadScript", 0}, &C::files<&F::loadScript>, hcScript, "a script of at most kMaxScriptBytes read and handed to the page"},
      {u"loadScript:execute:baseURL:", {"loadScriptWithBaseURL", 0}, &C::files<&F::loadScriptWithBaseURL>, hcScript, "a script of at most kMaxScriptBytes read and handed to the page"},
      {u"deleteFile:", {"deleteFile", 0}, &C::files<&F::deleteFile>, hcOneCopy, "one file or folder removed and counted off (its entries)"},
      {u"prepareActionSheet", {"prepareActionButtons", 0}, &C::prepareActionSheet, hcFloor, "the button list emptied"},
      {u"addButtonToActionSheet:callback:", {"addActionButtonWithCallback", 0}, &C::addButtonToActionSheet, hcOneCopy, "one button of T kept"},
      {u"displayActionSheet", {"displayActionButtons", 0}, &C::displayActionSheetCommand, hcFloor, "one sheet of the buttons kept"},
      {u"setBrowserMode:", {"setBrowserMode", 1}, &C::setBrowserMode, hcFloor, "the browser mode set"},
      {u"getLogContentsWithCallback:", {"getLogContentsWithCallback", 0}, &C::getLogContents, hcOneCopy, "the text null answered"},
      {u"resetLogContents", {"resetLogContents", 0}, &C::resetLogContents, hcFloor, "nothing (the log keeps no list)"},
      {u"getOrientationWithCallback:", {"getOrientationWithCallback", 0}, &C::getOrientation, hcOneCopy, "one number answered"},
      {u"getViewBoundsWithCallback:", {"getViewBoundsWithCallback", 0}, &C::getViewBounds, hcOneCopy, "two numbers answered"},
      {u"notifyDelegateConnectionFailed", {"notifyDelegateConnectionFailed", 0}, &C::notifyDelegateConnectionFailed, hcFloor, "the host told once"},
      {u"enableJavascriptRequestPassthrough", {"enableJavascriptRequestPassthrough", 0}, &C::enablePassthrough, hcFloor, "one flag set"},
      {u"disableJavascriptRequestPassthrough", {"disableJavascriptRequestPassthrough", 0}, &C::disablePassthrough, hcFloor, "one flag cleared"},
      {u"enableJavascriptRequestPassthroughWithCallback:", {"enableJavascriptRequestPassthroughWithCallback", 0}, &C::enablePassthroughCallback, hcTwoCopies, "one statement of T sent, one flag set"},
      {u"disableJavascriptRequestPassthroughWithCallback:", {"disableJavascriptRequestPassthroughWithCallback", 0}, &C::disablePassthroughCallback, hcTwoCopies, "one statement of T sent, one flag cleared"},
      {u"requestURL:", {"requestURL", 0}, &C::requestURL, hcTwoCopies, "one page requested"},
      {u"callback:", {"callback", 0}, &C::callback, hcTwoCopies, "one statement of T sent"},
      {u"didRotateFromInterfaceOrientation:", {}, &C::didRotateCommand, hcFloor, "one statement sent, the sheet shown"},
      {u"willRotateToInterfaceOrientation:duration:", {}, &C::willRotateCommand, hcFloor, "nothing"},
  };
  // clang-format on
  static_assert(hcRowsDistinct(kTable), "a selector or a library function is in two rows");
  return kTable;
}

const JavascriptBridgeDelegate::Command* JavascriptBridgeDelegate::commandFor(
    const String& selector) {
  // Built on first use from the table and not changed afterwards. The colons are part of the key,
  // so setSetting:value: and setSetting:string: are separate commands.
  static const std::map<String, const Command*> bySelector = [] {
    std::map<String, const Command*> made;
    for (const Command& row : commands()) made.emplace(String(row.selector), &row);
    return made;
  }();
  const auto it = bySelector.find(selector);
  return it == bySelector.end() ? nullptr : it->second;
}

// Gives the amount that performCommandIfAnswered() would reserve, without reserving it.
uint64_t JavascriptBridgeDelegate::worstCaseMemory(const String& selector, const Array& arguments) {
  const Command* command = commandFor(selector);
  return command ? command->memory(arguments) : kF;
}

bool JavascriptBridgeDelegate::respondsToCommand(const String& selector) const {
  OMBRIX_CHECK_MAIN_THREAD();
  return commandFor(selector) != nullptr;
}

// Drops the result, so a selector that is not in the table passes without notice. Callers that try
// several command sets need performCommandIfAnswered().
void JavascriptBridgeDelegate::performCommand(const String& selector, const Array& arguments) {
  performCommandIfAnswered(selector, arguments);
}

// True means that the selector belongs to this set. It does not say that the handler ran, since a
// command refused for memory also returns true.
bool JavascriptBridgeDelegate::performCommandIfAnswered(const String& selector,
                                                        const Array& arguments) {
  OMBRIX_CHECK_MAIN_THREAD();
  const Command* command = commandFor(selector);
  if (!command) return false;
  // The command's worst case is charged before it runs, and given back when it ends.
  platform::SourceAllowance& allowance = halcyonAllowance();
  const uint64_t worst = command->memory(arguments);
  // Nothing has been reserved when this fails, so the early return gives nothing back. The page
  // gets no answer; the refusal is noted under the selector.
  if (!allowance.reserveMemory(worst)) {
    allowance.noteRefused(platform::toUtf8(selector), "its worst case passes the memory left");
    return true;
  }
  // The destructor gives the memory back however the handler is left, an exception included. It
  // uses the number that was reserved and does not ask the estimate again. An answer built later,
  // such as a statement's rows, falls outside this reservation and is charged through
  // HCAnswerCharge.
  struct Release {
    platform::SourceAllowance& allowance;
    uint64_t bytes;
    ~Release() { allowance.releaseMemory(bytes); }
  } release{allowance, worst};
  command->run(*this, arguments);
  return true;
}

bool JavascriptBridgeDelegate::holdsCommands() const {
  OMBRIX_CHECK_MAIN_THREAD();
  return files_.holdsCommands();
}

// Written as UTF-8 and converted once at the end. "setSetting:value:" becomes setSettingValue:
// function (a0, a1) { sendCommand("setSetting:" + bridgeQuote(a0) + " value:" + bridgeQuote(a1) +
// ";"); }. The script calls sendCommand and bridgeQuote without defining them, so the page must
// have both before it uses a function.
String JavascriptBridgeDelegate::bridgeScript() const {
  OMBRIX_CHECK_MAIN_THREAD();
  // There may be no shared controller yet; getServerURL() then returns an empty text and the rest
  // of the library is still written.
  HCController* controller = HCController::sharedController();
  std::string js = "var BridgeLib = {\n  getServerURL: function () { return \"";
  js += platform::toUtf8(
      JSON::stringByEscapingCharacters(controller ? controller->serverURL() : String()));
  js += "\"; },\n  getLocalFileBaseURL: function () { return \"";
  js += platform::toUtf8(JSON::stringByEscapingCharacters(HCController::localFileBaseURL()));
  js += "\"; }";
  // Each command the library sends, in its order, with its arguments.
  for (const Command& row : commands()) {
    // The two rotation rows have no page function. Their selectors are answered when sent but are
    // not offered in the library.
    if (row.library.function.empty()) continue;
    const std::string selector = platform::toUtf8(String(row.selector));
    std::vector<std::string> parts;
    size_t start = 0;
    // A part keeps its colon, so the parts can be joined again as they stand. A selector without a
    // colon leaves the list empty and takes the branch for commands without arguments.
    for (size_t colon = selector.find(':'); colon != std::string::npos;
         colon = selector.find(':', start)) {
      parts.push_back(selector.substr(start, colon + 1 - start));
      start = colon + 1;
    }
    js += ",\n  ";
    js += row.library.function;
    js += ": function (";
    for (size_t i = 0; i < parts.size(); ++i) js += (i ? ", a" : "a") + std::to_string(i);
    js += ") { sendCommand(";
    if (parts.empty()) {
      js += "\"" + selector + ";\"";
    } else {
      for (size_t i = 0; i < parts.size(); ++i) {
        js += (i ? " + \" " : "\"") + parts[i] + "\" + ";
        const std::string arg = "a" + std::to_string(i);
        // Bit i of the mask leaves argument i unquoted. displayContent has mask 1, so its a0 is
        // sent bare, while an argument whose bit is clear goes through bridgeQuote.
        js += (row.library.unquoted >> i) & 1 ? arg : "bridgeQuote(" + arg + ")";
      }
      js += " + \";\"";
    }
    js += "); }";
  }
  js += "\n};";
  return platform::fromUtf8(js);
}

// ---------------------------------------------------------------------------------------------
// Display and action sheet

void JavascriptBridgeDelegate::displayContent(bool show) {
  HCController& controller = owner_.controller();
  // Read before the dismissal, which may change the state. The shared pointer keeps the view
  // controller alive through the call.
  const int32_t before = owner_.clientState();
  const std::shared_ptr<platform::ViewController> shown = owner_.viewController();
  if (show) {
    controller.presentController(shown, false);
    return;
  }
  controller.dismissController(shown, false);
  const int32_t state = owner_.clientState();
  // The state after the dismissal is looked at first: a client that was in pre-roll and is now
  // idle is told to prefetch and is not started again. It is started again only if it came from
  // pre-roll and is in neither of these two states.
  if (state == HCContentController::kIdle || state == HCContentController::kDisplaying) {
    answers_.send(u"prefetchAd()");
  } else if (before == HCContentController::kPreRoll) {
    owner_.setClientState(HCContentController::kInit);
    // Keeps the low 32 bits of the ID and reads them as signed, so an ID of 4294967295 is passed
    // as -1.
    owner_.bootClient(static_cast<int32_t>(static_cast<uint32_t>(controller.applicationID())));
  }
}

// Tells the page the device's orientation and the size of the transformation view, in that order.
// The size is read at the time of the call, so the view must have its new bounds by then.
void JavascriptBridgeDelegate::didRotateFromInterfaceOrientation() {
  OMBRIX_CHECK_MAIN_THREAD();
  const platform::Size size = owner_.transformationView()->bounds().size;
  answers_.send(platform::format("orientationChange(%d, %f, %f);",
                                 static_cast<int>(platform::Device::current().orientation()),
                                 double(size.width), double(size.height)));
  // The member is reset when a button is chosen, so a sheet still waiting for an answer is the one
  // shown again.
  if (actionSheet_ && owner_.webView()) actionSheet_->showInView(owner_.webView().get());
}

void JavascriptBridgeDelegate::displayActionSheet() {
  OMBRIX_CHECK_MAIN_THREAD();
  // In browser mode or without a web view no sheet is made. The buttons stay in the list, so a
  // later request can still show them.
  if (owner_.isBrowserMode() || !owner_.webView()) return;
  // The old sheet is taken out of the member and loses its delegate before it is dismissed, so its
  // dismissal does not come back here as a choice and cannot clear the new sheet.
  if (actionSheet_) {
    auto old = std::move(actionSheet_);
    old->setDelegate(nullptr);
    old->dismissWithClickedButtonIndex(-1, true);
  }
  actionSheet_ = std::make_shared<platform::ActionSheet>(String(), this, String(), String());
  actionSheet_->setFrame(owner_.webView()->bounds());
  // Buttons are added in list order and Skip last, so a sheet index is also an index into the
  // list. With three buttons the callbacks have 0 to 2 and Skip has 3. A button put in front would
  // shift the callbacks.
  for (const auto& button : actionSheetButtons_) actionSheet_->addButtonWithTitle(button.first);
  actionSheet_->addButtonWithTitle(u"Skip");
  actionSheet_->showInView(owner_.webView().get());
}

// Turns the chosen index into the button's statement, or treats it as Skip when it lies past the
// list.
void JavascriptBridgeDelegate::actionSheetDidDismissWithButtonIndex(platform::ActionSheet& sheet,
                                                                    int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  // -1 stands for a dismissal without a choice, the value displayActionSheet() passes when it
  // replaces a sheet.
  if (buttonIndex == -1) return;
  // The statement or script below may lead to a new sheet, which would release this one in the
  // middle of its own callback. The extra reference holds it until the method returns.
  auto keep = actionSheet_;
  if (buttonIndex >= 0 && static_cast<size_t>(buttonIndex) < actionSheetButtons_.size()) {
    answers_.statement(Value(actionSheetButtons_[buttonIndex].second));
  } else if (owner_.webView()) {
    // The page decides about Skip: the content is hidden if handleSkip() returns a text that reads
    // as true, and otherwise stays.
    const String answer =
        owner_.webView()->stringByEvaluatingJavaScriptFromString(u"handleSkip();");
    if (hcBoolValue(Value(answer))) displayContent(false);
  }
  // If the page has put up another sheet in the meantime, the member already holds that one and
  // must keep it.
  if (actionSheet_.get() == &sheet) actionSheet_.reset();
}

// The budget is kept by HCFolder and not by this object, so it is shared by whatever else uses
// HCFolder. folderUsage() reads from the same place.
void JavascriptBridgeDelegate::setFolderBudget(const HCFolderBudget& budget) {
  HCFolder::setBudget(budget);
}

HCFolderBudget JavascriptBridgeDelegate::folderUsage() {
  return HCFolder::used();
}

}  // namespace ombrix
