#include "VazavuDeruded/Offers/RUVOfferScreens.h"

#include <algorithm>

#include "VazavuDeruded/Offers/GetOffersView.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"

namespace ombrix {

platform::String ruvReplaceAll(platform::StringView text, platform::StringView from,
                               platform::StringView to) {
  platform::String out;
  if (from.empty()) return platform::String(text);
  size_t at = 0;
  for (;;) {
    const size_t found = text.find(from, at);
    if (found == platform::StringView::npos) break;
    out.append(text.substr(at, found - at));
    out.append(to);
    at = found + from.size();
  }
  out.append(text.substr(at));
  return out;
}

int32_t ruvIntValue(platform::StringView text) {
  return int32_t(std::clamp<int64_t>(RUVUtil::getStrLongValue(text), INT32_MIN, INT32_MAX));
}

void ruvDropWebView(std::shared_ptr<platform::WebView>& webView) {
  if (!webView) return;
  webView->setDelegate(nullptr);
  webView->removeFromSuperview();
  webView.reset();
}

namespace {
std::optional<RUVAppStoreLink::Labels>& linkRewrite() {
  static std::optional<RUVAppStoreLink::Labels> labels;
  return labels;
}
}  // namespace

void RUVAppStoreLink::setRewrite(std::optional<Labels> labels) {
  linkRewrite() = std::move(labels);
}

const std::optional<RUVAppStoreLink::Labels>& RUVAppStoreLink::rewrite() {
  return linkRewrite();
}

platform::String RUVAppStoreLink::rewritten(platform::StringView link) {
  const auto& labels = linkRewrite();
  if (!labels) return platform::String(link);
  return ruvReplaceAll(link, labels->current, labels->older);
}

std::shared_ptr<RUVOfferWallScreen> RUVOfferWallServices::initWithPublisherUserId(
    const platform::String& publisherUserId, const platform::Rect& frame) {
  return GetOffersView::initWithPublisherUserId(publisherUserId, frame);
}

}  // namespace ombrix
