/*
 * Escapes in a single pass that does not recognise existing references, so text already escaped is
 * escaped again: "&lt;" becomes "&amp;lt;".
 */
#include "platform/foundation/MarkupEscape.h"

namespace platform {

String escapeMarkup(StringView text) {
  String out;
  // Enough when nothing needs escaping; references make the string grow.
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      case u'\'':
        out += u"&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace platform
