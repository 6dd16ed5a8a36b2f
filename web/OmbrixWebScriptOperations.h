#pragma once
// The bridge's operation table: what page script may call on window.Ombrix, keyed by script
// name. An operation is declared by its native name (the selector, "viewCreate:type:"), the
// thread pattern it follows and the function that does its work; its script name is the
// native name with every ":" replaced by "_" ("viewCreate_type_"). Operations whose work
// runs on the main thread are also reachable under their twin's name ("menuShow:" ->
// "menuShowOMT:", "progressDlgHide" -> "progressDlgHideOMT"). Nothing else of the bridge is
// reachable: a name the table lacks answers undefined.
//
// Each family of operations is one constant table; the families are listed once, in
// OmbrixWebScriptOperations.cpp, and merged into one lookup on first use.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class OmbrixWebScript;
class WebViewPageController;

// The page controller of the web view a script runs in; null for a script without one.
WebViewPageController* bridgePageController(const OmbrixWebScript& script);

// Where an operation's work runs.
enum class BridgePattern : uint8_t {
  kDirect,    // on the calling thread
  kPost,      // its twin is posted to the main thread; the call answers undefined at once
  kWait,      // its twin runs on the main thread and the call waits for its result
  kTwinOnly,  // main thread, reachable only under its own (twin) name
};

// The arguments of a page call, converted as the engine's script bridging converts them to
// the declared types. A missing argument reads as 0, false or no text.
class BridgeArguments {
 public:
  explicit BridgeArguments(std::span<const platform::Value> values) : values_(values) {}
  size_t count() const { return values_.size(); }
  const platform::Value& at(size_t index) const;
  // A 32-bit integer: numbers cut toward zero and wrapped to 32 bits, numeric text read as a
  // number, true 1; anything else 0.
  int32_t intAt(size_t index) const;
  // Truth: non-zero numbers, non-empty text, containers.
  bool boolAt(size_t index) const;
  // Text: strings as they are, numbers and truth values as script prints them; undefined,
  // null and containers give no text.
  std::optional<platform::String> stringAt(size_t index) const;
  // stringAt, or empty text where it gives none.
  platform::String textAt(size_t index) const;
  // JSON text parsed (OmbrixWidget::newJsonObject); absent when it is missing or does not
  // parse.
  platform::Value jsonAt(size_t index) const;

 private:
  std::span<const platform::Value> values_;
};

struct BridgeOperation {
  std::u16string_view selector;
  BridgePattern pattern;
  platform::Value (*run)(OmbrixWebScript& script, const BridgeArguments& arguments);
  // A direct operation whose work finishes later (a statement the pages' SQL helper runs):
  // for a caller that can wait (OmbrixWebScript::answerScriptMethod), it answers through the
  // responder when done, this thread going on meanwhile; `run` stays the answer for a caller
  // that cannot.
  void (*later)(OmbrixWebScript& script, const BridgeArguments& arguments,
                platform::ScriptResponder responder) = nullptr;
};

// "a:b:" -> "a_b_".
platform::String bridgeScriptName(std::u16string_view selector);
// "menuShow:" -> "menuShowOMT:", "progressDlgHide" -> "progressDlgHideOMT".
platform::String bridgeTwinSelector(std::u16string_view selector);

// One reachable name: the operation, and whether this name is its main-thread twin.
struct BridgeEntry {
  const BridgeOperation* operation = nullptr;
  bool twin = false;
};

class BridgeOperationTable {
 public:
  // Every family, merged; two operations with one script name are a programming error
  // (reported by duplicateNames()).
  static const BridgeOperationTable& shared();

  const BridgeEntry* find(platform::StringView scriptName) const;
  // Every reachable script name, sorted.
  std::vector<platform::String> scriptNames() const;
  const std::vector<platform::String>& duplicateNames() const { return duplicates_; }

  explicit BridgeOperationTable(std::span<const std::span<const BridgeOperation>> families);
  // The index points into entries_: the table stays where it was made.
  BridgeOperationTable(const BridgeOperationTable&) = delete;
  BridgeOperationTable& operator=(const BridgeOperationTable&) = delete;

 private:
  std::vector<std::pair<platform::String, BridgeEntry>> entries_;  // sorted by name
  // Names compared as whole blocks of memory: a name is looked up on every page call.
  struct SameName {
    bool operator()(std::u16string_view a, std::u16string_view b) const;
  };
  // Every page call looks its name up: one hash, not a dozen text comparisons. Names of
  // entries_, each to its first entry.
  std::unordered_map<std::u16string_view, const BridgeEntry*, std::hash<std::u16string_view>,
                     SameName>
      index_;
  std::vector<platform::String> duplicates_;
};

// The families of operations (one table each). The core family: the bridge's own state that
// pages read and set (the request JSON, the transition of page-created views).
std::span<const BridgeOperation> bridgeCoreOperations();
// Fetches into the web cache, cached files, web data and page databases.
std::span<const BridgeOperation> bridgeStorageOperations();
// Who and where the page is, sign-in, the page history and URL, the navigation bar, the
// progress box, notices, web dialogs and the action sheet.
std::span<const BridgeOperation> bridgeShellOperations();
// Friends, avatars, badges, mail, game sound, games, ads, the exchange panel and purchases.
std::span<const BridgeOperation> bridgeSocialOperations();
// Ajax requests (OMXAjaxHelper.cpp).
std::span<const BridgeOperation> bridgeAjaxOperations();
// Page-created views (PageViewOperations.cpp).
std::span<const BridgeOperation> bridgePageViewOperations();
// All of the above: what the shared table merges.
std::span<const std::span<const BridgeOperation>> bridgeFamilies();

}  // namespace ombrix
