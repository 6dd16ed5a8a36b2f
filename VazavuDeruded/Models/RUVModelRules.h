#pragma once
// How the reply models read a parsed reply (RUVReplyDictionary): text ("" unless text),
// number, long, flag (RUVUtil's lenient readers), plain (the value itself: text, dictionary,
// or absent), and the lists of items an element holds.
// Threads: pure functions.
#include <cstdint>
#include <functional>

#include "VazavuDeruded/Utility/UtilXML/RUVParser.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

platform::String ruvText(const platform::Dictionary& info, platform::StringView token);
int32_t ruvNumber(const platform::Dictionary& info, platform::StringView token);
int32_t ruvLong(const platform::Dictionary& info, platform::StringView token);
bool ruvFlag(const platform::Dictionary& info, platform::StringView token);
platform::Value ruvPlainValue(const platform::Dictionary& info, platform::StringView token);
// HTML references of the value decoded; "" unless text.
platform::String ruvUnescaped(const platform::Dictionary& info, platform::StringView token);
// Whether the reply holds the element at all.
bool ruvHas(const platform::Dictionary& info, platform::StringView token);
// A text field's value for printing: absent prints "(null)", as the device printed nil.
platform::String ruvDescribePlain(const platform::Value& value);
// An element present but empty (a dictionary) gives 1; else the number rule (absent: 0).
int32_t ruvIntervalValue(const platform::Dictionary& info, platform::StringView token);
// Only a number object fills the field (a parsed reply holds none: 0).
int32_t ruvImpressionValue(const platform::Dictionary& info, platform::StringView token);
// "nil" in any letter case.
bool ruvIsNilText(platform::StringView text);
// The items of a list: a dictionary is one item, an array gives its dictionaries in order;
// anything else (absent, text, text entries) gives none.
void ruvForEachItem(const platform::Value& items,
                    const std::function<void(const platform::Dictionary&)>& fn);
// The dictionary under `token`, or an empty one.
const platform::Dictionary& ruvElement(const platform::Dictionary& info,
                                       platform::StringView token);

}  // namespace ombrix
