// Action URLs as pages navigate to them, and the replies built from page JSON. Nothing may
// crash; the parts are the text's own pieces in order; no reply lets a quote of the page's
// text end its literal early.
#include <cstdlib>

#include "uikit/OmbrixWidget.h"
#include "web/pages/OmbrixURLScheme.h"
#include "web/pages/PageReplyScripts.h"

namespace {

// Whether a quote of the kind stands unescaped inside the text.
bool hasBareQuote(platform::StringView text, char16_t quote) {
  bool escaped = false;
  for (char16_t c : text) {
    if (escaped) {
      escaped = false;
    } else if (c == u'\\') {
      escaped = true;
    } else if (c == quote) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::String text =
      platform::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const ombrix::OmbrixUrlAction parts = ombrix::splitOmbrixUrl(text);
  const platform::StringView whole = text;
  if (!whole.starts_with(parts.action)) std::abort();
  if (parts.relativeUrl && !whole.ends_with(*parts.relativeUrl)) std::abort();
  if (parts.jsonVar && whole.find(*parts.jsonVar) == platform::StringView::npos) std::abort();
  (void)ombrix::textAfterScheme(text);
  (void)ombrix::pageAnimationForAction(parts.action);

  const platform::String doubleQuoted = ombrix::pagescript::escapeForDoubleQuotes(text);
  if (hasBareQuote(doubleQuoted, u'"') || hasBareQuote(doubleQuoted, u'\'')) std::abort();
  const platform::Value json = ombrix::OmbrixWidget::jsonObject(platform::StringView(text));
  (void)ombrix::pagescript::optionSelected(json, json);
  (void)ombrix::pagescript::dateSelected(json, 1, 2, 3, text);
  (void)ombrix::pagescript::inputEnded(json, text);
  (void)ombrix::pagescript::phoneSelected(text, text);
  return 0;
}
