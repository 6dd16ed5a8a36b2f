/*
 * Supplies the helpers that the offer wall and its detail screens build on: text replacement,
 * number reading, list styling, web view teardown and the App Store link rewrite. The rewrite
 * setting lives in one process-wide slot, written by setRewrite and read by rewritten, which runs
 * links through ruvReplaceAll. A change to it affects links rewritten afterwards, not strings
 * already returned. RUVOfferWallServices plugs in the real offer wall by overriding one factory
 * method.
 */
#include "VazavuDeruded/Offers/RUVOfferScreens.h"

#include <algorithm>

#include "VazavuDeruded/Offers/GetOffersView.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "platform/ui/ImageView.h"

namespace ombrix {

// Copies the stretch before each match, then `to`, and resumes the search after the match in the
// original text. Inserted text is not searched again, so a `to` that contains `from` cannot loop.
// Matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
platform::String ruvReplaceAll(platform::StringView text, platform::StringView from,
                               platform::StringView to) {
  platform::String out;
  // An empty `from` would match at `at` without moving it forward, and the loop would not end.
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
  // Clamping happens in 64 bits, before the cast, so 3000000000 becomes 2147483647 instead of
  // wrapping to a negative number.
  return int32_t(std::clamp<int64_t>(RUVUtil::getStrLongValue(text), INT32_MIN, INT32_MAX));
}

platform::Color ruvRGB(int red, int green, int blue) {
  return platform::Color::rgb(float(red) / 255, float(green) / 255, float(blue) / 255);
}

std::shared_ptr<platform::Label> ruvClearLabel(const platform::Rect& frame,
                                               platform::FontPtr font) {
  auto label = std::make_shared<platform::Label>(frame);
  label->setFont(std::move(font));
  label->setBackgroundColor(platform::Color::clear());
  return label;
}

void ruvLabelShadow(platform::Label& label, const platform::Color& color) {
  label.setShadowColor(color);
  label.setShadowOffset({0, 1});
}

std::shared_ptr<platform::View> ruvRowBackground(float width, float height,
                                                 platform::ImagePtr image) {
  auto strip = std::make_shared<platform::View>(platform::Rect{0, 0, width, height});
  auto picture = std::make_shared<platform::ImageView>(platform::Rect{0, 0, 320, height});
  picture->setImage(std::move(image));
  picture->setTag(10);
  // The picture goes in before the two lines so that they are drawn over it.
  strip->addSubview(picture);
  auto top = std::make_shared<platform::View>(platform::Rect{0, 0, width, 1});
  top->setBackgroundColor(ruvRGB(250, 250, 250));
  strip->addSubview(top);
  auto bottom = std::make_shared<platform::View>(platform::Rect{0, height - 1, width, 1});
  bottom->setBackgroundColor(ruvRGB(173, 173, 173));
  strip->addSubview(bottom);
  return strip;
}

std::shared_ptr<platform::SegmentedControl> ruvListSwitch(std::vector<platform::String> titles,
                                                          const platform::Rect& frame) {
  auto control = std::make_shared<platform::SegmentedControl>(std::move(titles));
  control->setFrame(frame);
  control->setSegmentedControlStyle(platform::SegmentedControlStyle(2));
  control->setTintColor(RUVUtil::getUserDefinedColor());
  return control;
}

void ruvDropWebView(std::shared_ptr<platform::WebView>& webView) {
  if (!webView) return;
  // The delegate is cleared first, so detaching the view cannot call back into the screen.
  webView->setDelegate(nullptr);
  webView->removeFromSuperview();
  // Resets the caller's own pointer, so a second call finds it null and returns.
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
