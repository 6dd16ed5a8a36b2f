// Feeds arbitrary text (the bytes read as UTF-16 units) to the offer SDK's text operations.
// Nothing may crash; escaping with the short table and unescaping give the text back, and
// Base64 encoding what was decoded decodes to the same bytes.
#include <cstdlib>

#include "VazavuDeruded/Utility/GlobalUtil/Base64DataExtensions.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVStringExtensions.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVStringHTMLAdditions.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::String text;
  for (size_t i = 0; i + 1 < size; i += 2) text += char16_t(data[i] | data[i + 1] << 8);

  if (ombrix::RVH_stringByUnescapingFromHTML(ombrix::RVH_stringByEscapingForHTML(text)) != text)
    std::abort();
  (void)ombrix::RVH_stringByEscapingForAsciiHTML(text);
  const platform::String plain = ombrix::RVH_stringByUnescapingFromHTML(text);
  if (plain.size() > text.size()) std::abort();  // references only ever shrink
  (void)ombrix::RUVUtil::unEscapeHTMLStr(platform::Value(text));
  if (ombrix::RUVUtil::removeUnRequiredHTMLTags(text).size() > text.size()) std::abort();
  (void)ombrix::RUVUtil::escapeUnrequiredChracterForEmailBody(text);

  const platform::Data decoded = ombrix::dataWithBase64EncodedString(text);
  if (ombrix::dataWithBase64EncodedString(ombrix::base64EncodingWithLineLength(decoded, 7)) !=
      decoded)
    std::abort();

  const size_t half = text.size() / 2;
  (void)ombrix::substringBetween(text, platform::StringView(text).substr(0, half % 4),
                                 platform::StringView(text).substr(half, 3), size % 2 == 0);
  platform::Dictionary dict;
  dict.set(u"k", platform::Value(text));
  (void)ombrix::RUVUtil::getXMLRootNumberValueWithDict(dict, u"k");
  (void)ombrix::RUVUtil::getXMLRootLongValueWithDict(dict, u"k");
  (void)ombrix::RUVUtil::getXMLRootBoolValueWithDict(dict, u"k");
  if (size >= 4)
    (void)ombrix::RUVUtil::formatString(int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 |
                                                uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24));
  return 0;
}
