#pragma once
// What the offer wall and its detail screens share: the App Store link rewrite (a setting:
// the link host's current label and the older label it is replaced with; none by default), the
// one text replacement they all use, the service alert's texts, and the screen services that
// make the real offer wall behind the facade's showOffers.
// Threads: main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "VazavuDeruded/Controller/RUVScreenServices.h"
#include "platform/foundation/String.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/WebView.h"

namespace ombrix {

inline constexpr const char16_t* kRUVServiceAlertMessage =
    u"Service is unreachable.\nDo you want to try again?";

// Every occurrence of `from` in `text` replaced by `to` (an empty `from` changes nothing).
platform::String ruvReplaceAll(platform::StringView text, platform::StringView from,
                               platform::StringView to);

// A decimal text as the number the screens show: the leading integer, saturated to 32 bits;
// empty or not a number is 0.
int32_t ruvIntValue(platform::StringView text);

// The lists' look: a colour from 0-255 components; a label with a clear background; the
// shadow one point below the text (white unless said); a row's background of the given
// height: the row image (320 wide, tag 10) between a light top line and a grey bottom line.
platform::Color ruvRGB(int red, int green, int blue);
std::shared_ptr<platform::Label> ruvClearLabel(const platform::Rect& frame, platform::FontPtr font);
void ruvLabelShadow(platform::Label& label,
                    const platform::Color& color = platform::Color::white());
std::shared_ptr<platform::View> ruvRowBackground(float width, float height,
                                                 platform::ImagePtr image);
// The switch between a screen's lists: a bar-style segmented control with those titles,
// tinted with the user's colour.
std::shared_ptr<platform::SegmentedControl> ruvListSwitch(std::vector<platform::String> titles,
                                                          const platform::Rect& frame);

// Lets a screen's web view go: no more delegate calls, out of its superview, released.
void ruvDropWebView(std::shared_ptr<platform::WebView>& webView);

class RUVAppStoreLink {
 public:
  struct Labels {
    platform::String current, older;
  };
  // Absent: links are opened as the service gave them.
  static void setRewrite(std::optional<Labels> labels);
  static const std::optional<Labels>& rewrite();
  // The link with every occurrence of the current label replaced by the older one.
  static platform::String rewritten(platform::StringView link);
};

// Screen services whose offer wall is the real one; the other screens stay the defaults.
class RUVOfferWallServices : public RUVScreenServices {
 public:
  std::shared_ptr<RUVOfferWallScreen> initWithPublisherUserId(
      const platform::String& publisherUserId, const platform::Rect& frame) override;
};

}  // namespace ombrix
