/*
 * Changes and compares the case of UTF-16 text one code point at a time. The mapping functions
 * each run the same loop: decode a code point, map it, and append it again as one or two units.
 * ASCII is answered by arithmetic and the rest by ICU's character tables, so no locale and no
 * state are involved.
 */
#include "platform/foundation/StringCase.h"

#include <unicode/uchar.h>

namespace platform {
namespace {

// The code point at i (a surrogate pair counts as one), moving i past it.
char32_t nextCodePoint(StringView text, size_t& i) {
  // The caller guarantees i < text.size(). The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200
  // = 0x1F600.
  const char16_t unit = text[i++];
  if (unit >= 0xD800 && unit <= 0xDBFF && i < text.size()) {
    const char16_t low = text[i];
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++i;
      return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
    }
  }
  // An unpaired surrogate comes back as its own value, which appendCodePoint writes out again as
  // the same single unit.
  return unit;
}

void appendCodePoint(String& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
    return;
  }
  c -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

char32_t foldCodePoint(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

}  // namespace

String upperCase(StringView text) {
  String out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char32_t c = nextCodePoint(text, i);
    appendCodePoint(out, c < 0x80 ? (c >= 'a' && c <= 'z' ? c - 32 : c)
                                  : static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))));
  }
  return out;
}

String lowerCase(StringView text) {
  String out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char32_t c = nextCodePoint(text, i);
    appendCodePoint(out, c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c)
                                  : static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  }
  return out;
}

String foldCase(StringView text) {
  String out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) appendCodePoint(out, foldCodePoint(nextCodePoint(text, i)));
  return out;
}

// Each text has its own index. The first differing folded code point decides; otherwise the text
// with something left over is the greater, so "Ab" against "aB!" gives -1.
int caseInsensitiveCompare(StringView a, StringView b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = foldCodePoint(nextCodePoint(a, i)), y = foldCodePoint(nextCodePoint(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool isWordCharacter(char32_t c) {
  if (c < 0x80)
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  const auto ch = static_cast<UChar32>(c);
  constexpr uint32_t kWordCategories = U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK;
  if ((U_GET_GC_MASK(ch) & kWordCategories) == 0) return false;
  // Ideographs are letters by general category, so only their line-break class keeps them out
  // here.
  return u_getIntPropertyValue(ch, UCHAR_LINE_BREAK) != U_LB_IDEOGRAPHIC;
}

}  // namespace platform
