/*
 * Turns a page's call into native terms: it converts the script arguments and finds the operation
 * that a script name stands for. The table constructor walks the families, derives the script
 * names, sorts the entries and only then builds the hash index that find() uses. Entries keep
 * pointers into the families' arrays, and the index keeps pointers into the entries, so both must
 * stay put while the table lives. The bridge's own operations read and set state held by the
 * OmbrixWebScript passed to them, converting arguments through BridgeArguments.
 */
#include "web/OmbrixWebScriptOperations.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/foundation/Format.h"
#include "uikit/OmbrixWidget.h"
#include "web/OmbrixWebScript.h"
#include "web/OmbrixWebView.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

// at() returns a reference, so a missing argument needs a value that outlives the call; one shared
// constant serves them all.
const Value& bridgeAbsentValue() {
  static const Value absent;
  return absent;
}

// ECMAScript ToInt32 of a double: cut toward zero, wrapped to 32 bits; NaN and infinities 0.
int32_t bridgeToInt32(double d) {
  // The remainder of an infinity is NaN, and converting NaN to an integer is undefined, so both
  // leave here.
  if (!std::isfinite(d)) return 0;
  const double cut = std::trunc(d);
  // fmod keeps the sign, so a negative remainder is lifted by 2^32 before the unsigned cast: -1
  // becomes 4294967295 and ends as -1 again, while 3000000000 ends as -1294967296.
  const double wrapped = std::fmod(cut, 4294967296.0);
  const auto bits =
      static_cast<uint32_t>(static_cast<int64_t>(wrapped < 0 ? wrapped + 4294967296.0 : wrapped));
  return static_cast<int32_t>(bits);
}

// Numeric text as script reads it: optional blanks around a decimal number; anything else NaN.
double bridgeTextToNumber(const String& text) {
  const std::string utf8 = platform::toUtf8(text);
  size_t start = utf8.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return 0;  // blank text is 0
  const size_t end = utf8.find_last_not_of(" \t\r\n");
  const std::string trimmed = utf8.substr(start, end - start + 1);
  char* stop = nullptr;
  const double d = std::strtod(trimmed.c_str(), &stop);
  // strtod stops at the first character it cannot use, so "12px" leaves text over and gives NaN,
  // which intAt then turns into 0.
  if (stop != trimmed.c_str() + trimmed.size()) return std::nan("");
  return d;
}

// ---- The core family: the bridge's own properties, read and set by pages.

Value bridgeRequestJson(OmbrixWebScript& script, const BridgeArguments&) {
  std::optional<String> json = script.requestJson();
  // No request JSON answers an absent value, which the page can tell from empty text.
  return json ? Value(std::move(*json)) : Value();
}
Value bridgeAnimationType(OmbrixWebScript& script, const BridgeArguments&) {
  return Value(script.animationType());
}
Value bridgeSetAnimationType(OmbrixWebScript& script, const BridgeArguments& args) {
  // The transition values are atomics in the bridge, so these direct operations need no lock on
  // whatever thread the page calls. A missing or unreadable argument stores 0.
  script.setAnimationType(args.intAt(0));
  return {};
}
Value bridgeAnimationSubType(OmbrixWebScript& script, const BridgeArguments&) {
  return Value(script.animationSubType());
}
Value bridgeSetAnimationSubType(OmbrixWebScript& script, const BridgeArguments& args) {
  script.setAnimationSubType(args.intAt(0));
  return {};
}
Value bridgeAnimationTiming(OmbrixWebScript& script, const BridgeArguments&) {
  return Value(script.animationTiming());
}
Value bridgeSetAnimationTiming(OmbrixWebScript& script, const BridgeArguments& args) {
  script.setAnimationTiming(args.intAt(0));
  return {};
}
Value bridgeAnimationDuration(OmbrixWebScript& script, const BridgeArguments&) {
  return Value(script.animationDuration());
}
Value bridgeSetAnimationDuration(OmbrixWebScript& script, const BridgeArguments& args) {
  script.setAnimationDuration(args.intAt(0));
  return {};
}

// The web view link and setRequestJson: are the native side's: a page that could set them
// would detach its own bridge or forge its request data.
constexpr std::array kBridgeCoreOperations{
    BridgeOperation{u"requestJson", BridgePattern::kDirect, &bridgeRequestJson},
    BridgeOperation{u"animationType", BridgePattern::kDirect, &bridgeAnimationType},
    BridgeOperation{u"setAnimationType:", BridgePattern::kDirect, &bridgeSetAnimationType},
    BridgeOperation{u"animationSubType", BridgePattern::kDirect, &bridgeAnimationSubType},
    BridgeOperation{u"setAnimationSubType:", BridgePattern::kDirect, &bridgeSetAnimationSubType},
    BridgeOperation{u"animationTiming", BridgePattern::kDirect, &bridgeAnimationTiming},
    BridgeOperation{u"setAnimationTiming:", BridgePattern::kDirect, &bridgeSetAnimationTiming},
    BridgeOperation{u"animationDuration", BridgePattern::kDirect, &bridgeAnimationDuration},
    BridgeOperation{u"setAnimationDuration:", BridgePattern::kDirect, &bridgeSetAnimationDuration},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Arguments

const Value& BridgeArguments::at(size_t index) const {
  return index < values_.size() ? values_[index] : bridgeAbsentValue();
}

int32_t BridgeArguments::intAt(size_t index) const {
  const Value& v = at(index);
  if (v.isBool() || v.isInteger()) return v.intValue();
  if (v.isNumber()) return bridgeToInt32(v.doubleValue());
  // Text takes two steps, so " 3.9 " gives 3 and "abc" gives 0 by way of NaN.
  if (v.isString()) return bridgeToInt32(bridgeTextToNumber(v.string()));
  return 0;
}

bool BridgeArguments::boolAt(size_t index) const {
  const Value& v = at(index);
  if (v.isNumber()) {
    const double d = v.doubleValue();
    // NaN compares unequal to 0, so it needs its own test to count as false.
    return d != 0 && !std::isnan(d);
  }
  // Only the length counts: the texts "0" and "false" are both true.
  if (v.isString()) return !v.string().empty();
  return v.isArray() || v.isDictionary() || v.isData();
}

std::optional<String> BridgeArguments::stringAt(size_t index) const {
  const Value& v = at(index);
  if (v.isString()) return v.string();
  if (v.isBool()) return String(v.boolValue() ? u"true" : u"false");
  if (v.isInteger()) {
    // Digits as "%lld" prints them, without the formatter: ids and counts come through here on
    // most page calls.
    char digits[24];
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the buffer always
    // suffices and the error code need not be looked at.
    char* const end = std::to_chars(std::begin(digits), std::end(digits), v.longLongValue()).ptr;
    return String(digits, end);
  }
  if (v.isNumber()) return v.description();
  return std::nullopt;
}

WebViewPageController* bridgePageController(const OmbrixWebScript& script) {
  // The web view clears its link when it is destroyed, so callers must expect null even from a
  // bridge that once had a controller.
  return script.webView() ? script.webView()->controller() : nullptr;
}

String BridgeArguments::textAt(size_t index) const {
  // Missing and empty text look alike here; a caller that must tell them apart uses stringAt.
  return stringAt(index).value_or(String());
}

Value BridgeArguments::jsonAt(size_t index) const {
  const std::optional<String> text = stringAt(index);
  return text ? OmbrixWidget::newJsonObject(*text) : Value();
}

// ---------------------------------------------------------------------------------------------
// Names

String bridgeScriptName(std::u16string_view selector) {
  String name(selector);
  // Different selectors can meet in one script name, as "a:b" and "a_b" do; the table constructor
  // records such a clash.
  std::replace(name.begin(), name.end(), u':', u'_');
  return name;
}

String bridgeTwinSelector(std::u16string_view selector) {
  String twin(selector);
  const size_t colon = twin.find(u':');
  // The mark goes before the first colon only, so "viewCreate:type:" becomes
  // "viewCreateOMT:type:".
  twin.insert(colon == String::npos ? twin.size() : colon, u"OMT");
  return twin;
}

// ---------------------------------------------------------------------------------------------
// The table

BridgeOperationTable::BridgeOperationTable(
    std::span<const std::span<const BridgeOperation>> families) {
  for (const auto& family : families) {
    for (const BridgeOperation& op : family) {
      // Posted and waiting operations get two entries sharing one operation, told apart by the
      // twin flag. Direct and twin-only ones get a single entry under their own name.
      const bool hasTwin = op.pattern == BridgePattern::kPost || op.pattern == BridgePattern::kWait;
      entries_.emplace_back(bridgeScriptName(op.selector),
                            BridgeEntry{&op, op.pattern == BridgePattern::kTwinOnly});
      if (hasTwin) {
        entries_.emplace_back(bridgeScriptName(bridgeTwinSelector(op.selector)),
                              BridgeEntry{&op, true});
      }
    }
  }
  // Stability keeps equal names in family order, so the earliest declaration comes first and is
  // the one the index keeps.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 1; i < entries_.size(); ++i) {
    // Equal names are neighbours after the sort; a name declared three times is listed twice.
    if (entries_[i].first == entries_[i - 1].first) duplicates_.push_back(entries_[i].first);
  }
  index_.reserve(entries_.size());
  // This must come last: keys and pointers refer to the strings and entries inside entries_, which
  // sorting or growing would move. try_emplace leaves an earlier entry in place.
  for (const auto& [name, entry] : entries_) index_.try_emplace(name, &entry);
}

const BridgeOperationTable& BridgeOperationTable::shared() {
  // Initialization of a local static is thread-safe, so first calls from several threads build one
  // table, which is only read afterwards.
  static const BridgeOperationTable table(bridgeFamilies());
  return table;
}

bool BridgeOperationTable::SameName::operator()(std::u16string_view a,
                                                std::u16string_view b) const {
  // An empty view may have a null data pointer, which memcmp must not be given even for zero
  // bytes.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

const BridgeEntry* BridgeOperationTable::find(platform::StringView scriptName) const {
  const auto it = index_.find(scriptName);
  return it == index_.end() ? nullptr : it->second;
}

std::vector<String> BridgeOperationTable::scriptNames() const {
  std::vector<String> names;
  names.reserve(entries_.size());
  for (const auto& e : entries_) names.push_back(e.first);
  return names;
}

std::span<const BridgeOperation> bridgeCoreOperations() {
  return kBridgeCoreOperations;
}

// Every family of page operations; a new family is one more line here.
std::span<const std::span<const BridgeOperation>> bridgeFamilies() {
  // The array is static because the returned span refers to it. Its size must grow with the list,
  // and the order decides which family wins a shared name.
  static const std::array<std::span<const BridgeOperation>, 6> families{
      bridgeCoreOperations(),   bridgeStorageOperations(), bridgeShellOperations(),
      bridgeSocialOperations(), bridgeAjaxOperations(),    bridgePageViewOperations(),
  };
  return families;
}

}  // namespace ombrix
