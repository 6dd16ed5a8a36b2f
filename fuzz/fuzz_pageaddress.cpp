// Page addresses as pages and servers hand them over: the request data the bridge gets and the
// client suffix. Nothing may crash; the data, when there is any, is a JSON object that parses
// back; a suffixed address carries "__m=" exactly once more than it did, or is unchanged.
#include <cstdlib>

#include "uikit/OmbrixWidget.h"
#include "web/OmbrixWebView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::String text =
      platform::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::optional<platform::URL> url = platform::URL::parse(text);
  if (!url) return 0;
  if (const std::optional<platform::String> json = ombrix::OmbrixWebView::requestJsonForURL(*url)) {
    if (!ombrix::OmbrixWidget::newJsonObject(*json).isDictionary()) std::abort();
  }
  const platform::URL modified = ombrix::OmbrixWebView::newModifiedURL(*url);
  const platform::String before = url->absoluteString();
  const platform::String after = modified.absoluteString();
  if (before.find(u"__m=") != platform::String::npos) {
    if (after != before) std::abort();
  } else if (after.find(u"__m=iphone&__v=139") == platform::String::npos && after != before) {
    std::abort();
  }
  return 0;
}
