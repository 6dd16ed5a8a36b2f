/*
 * Gives the reply models a small set of typed reads over a parsed dictionary. The readers for
 * text, number, long and flag pass straight through to RUVUtil, so their conversions are decided
 * there. ruvPlainValue fetches the value unconverted, and the interval, impression and unescaping
 * reads build on it to look at the value's kind or to decode it. ruvElement and ruvForEachItem
 * walk nested elements and lists.
 */
#include "VazavuDeruded/Models/RUVModelRules.h"

#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"

namespace ombrix {

using platform::Dictionary;
using platform::String;
using platform::StringView;

String ruvText(const Dictionary& info, StringView token) {
  return RUVUtil::getXMLRootStrValueWithDict(info, token);
}
int32_t ruvNumber(const Dictionary& info, StringView token) {
  return RUVUtil::getXMLRootNumberValueWithDict(info, token);
}
int32_t ruvLong(const Dictionary& info, StringView token) {
  return RUVUtil::getXMLRootLongValueWithDict(info, token);
}
bool ruvFlag(const Dictionary& info, StringView token) {
  return RUVUtil::getXMLRootBoolValueWithDict(info, token);
}

platform::Value ruvPlainValue(const Dictionary& info, StringView token) {
  return info.get(platform::Value(String(token)));
}

String ruvUnescaped(const Dictionary& info, StringView token) {
  return RUVUtil::unEscapeHTMLStr(ruvPlainValue(info, token));
}

bool ruvHas(const Dictionary& info, StringView token) {
  return info.contains(platform::Value(String(token)));
}

String ruvDescribePlain(const platform::Value& value) {
  if (value.isAbsent() || value.isNull()) return u"(null)";
  return value.isString() ? value.string() : value.description();
}

int32_t ruvIntervalValue(const Dictionary& info, StringView token) {
  // Just the kind is tested, so a dictionary with entries gives 1 as well.
  if (ruvPlainValue(info, token).isDictionary()) return 1;
  return ruvNumber(info, token);
}

int32_t ruvImpressionValue(const Dictionary& info, StringView token) {
  const platform::Value value = ruvPlainValue(info, token);
  // Text is not converted here: "5" gives 0, since a string is not a number object.
  return value.isNumber() ? value.intValue() : 0;
}

bool ruvIsNilText(StringView text) {
  // The length test keeps the indexes 0 to 2 in range; "NIL" passes, while "nil " with its fourth
  // character does not.
  if (text.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != u"nil"[i]) return false;
  }
  return true;
}

void ruvForEachItem(const platform::Value& items,
                    const std::function<void(const Dictionary&)>& fn) {
  if (items.isDictionary()) {
    fn(items.dictionary());
  } else if (items.isArray()) {
    for (const platform::Value& item : items.arrayValue())
      if (item.isDictionary()) fn(item.dictionary());
  }
}

const Dictionary& ruvElement(const Dictionary& info, StringView token) {
  static const Dictionary kEmpty;
  // The result refers into info or to the shared empty dictionary, so info must outlive its use.
  const platform::Value& value = info.get(platform::Value(String(token)));
  return value.isDictionary() ? value.dictionary() : kEmpty;
}

}  // namespace ombrix
