#pragma once
// Banner views made from markup. ITDAdvertisement is the base of the mediation's banner views;
// ITDHTMLAdvertisement shows ad markup in a web view of the ad's size, centred in a 320-point
// strip. The user's first tapped link leaves for the external browser; later taps load inside
// the banner, as does everything the page loads by itself (frames, redirects).
// Threads: main thread.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/ui/LinkSource.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class ITDAdvertisement : public platform::View {
 public:
  ITDAdvertisement() = default;
  explicit ITDAdvertisement(const platform::Rect& frame) : View(frame) {}
  const char* className() const override { return "ITDAdvertisement"; }

  virtual void startDisplayTimer() {}
  virtual void stopDisplayTimer() {}
  virtual void load() {}
  const platform::String& url() const { return url_; }

 protected:
  platform::String url_;
};

class ITDHTMLAdvertisement : public ITDAdvertisement, private platform::WebViewDelegate {
 public:
  static constexpr const char16_t* kEmptyPage = u"<html><body></body></html>";
  static constexpr float kStripWidth = 320;

  // No markup: an empty page. `network` is the ad network that served the markup: its links
  // go as that network's, on a tap of this banner only.
  ITDHTMLAdvertisement(const std::optional<platform::String>& html, platform::Size adSize,
                       platform::LinkSource network);
  ~ITDHTMLAdvertisement() override;
  const char* className() const override { return "ITDHTMLAdvertisement"; }

  // Builds the banner: a backing strip in the offer SDK's ad colour holding the web view.
  void load() override;
  void loadWithHTML() { load(); }

  const platform::String& adHtml() const { return adHtmlStr_; }
  platform::Size adSize() const { return adSize_; }
  // The web view, null before load().
  const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
  int32_t linkClicks() const { return linkClicks_; }

 private:
  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;

  platform::String adHtmlStr_;
  platform::Size adSize_;
  platform::LinkSource network_;
  std::shared_ptr<platform::WebView> webView_;
  int32_t linkClicks_ = 0;
};

}  // namespace ombrix
