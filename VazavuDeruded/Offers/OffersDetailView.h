#pragma once
// The detail panel of one offer: name, description, reward, instructions and the "Earn your"
// line, with three ways on: complete the offer in a web page inside the panel (the click is
// reported at the first 2 s check after the page stopped loading), open it in the browser, or
// send it by mail ("mailto:" through the system). In store-item mode leaving the page hands
// the user back to a new store screen and closes the store and the wall.
//
// Ownership: the wall adds it; the poll timer and the pending removal hold it while they run.
// Threads: main thread only (the timer is a main-loop timer, so no lock guards it).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "VazavuDeruded/GenericViews/customUI/RURIDAvirureverAvoZizu.h"
#include "VazavuDeruded/Models/RUVOfferModels.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class OffersDetailView : public platform::View,
                         public platform::WebViewDelegate,
                         public platform::AlertViewDelegate {
 public:
  static constexpr const char16_t* kRemoveVirtualGoodsView = u"RUV_REMOVE_VIRTUAL_GOODS_VIEW";
  static constexpr const char16_t* kNoConnection = u"no Internet connection";
  static constexpr double kPollSeconds = 2.0;

  explicit OffersDetailView(const platform::Rect& frame);
  ~OffersDetailView() override;
  const char* className() const override { return "OffersDetailView"; }

  void setOffersViewMode(int32_t mode) { offersViewMode_ = mode; }
  void fillView(RUVOfferPtr offer);
  void forCompleteButtonAction();
  void forSafariButtonAction();
  void forEmailButtonAction();
  void addingMyWebView();
  void animateRightToMid();
  void checkActivityIndicator();
  void backAction();
  void animateMidToLeft();
  // The same steps as animateMidToLeft; nothing in the system calls it.
  void removeProgressView() { animateMidToLeft(); }
  void removeOffersView();
  void backtoGameAction();
  void removeView();

  void webViewDidStartLoad(platform::WebView& webView) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;

  // The "Earn your" text and the mail link of an offer, as the panel builds them.
  static platform::String earnText(const RUVOfferReturnClass& offer, int32_t mode,
                                   const std::optional<platform::String>& itemName);
  static platform::String mailLink(const RUVOfferReturnClass& offer, int32_t mode,
                                   const std::optional<platform::String>& itemName);

  // Tops of the text blocks: title, description, amount row, instructions, "Earn your".
  const std::vector<float>& blockTops() const { return blockTops_; }
  const std::shared_ptr<platform::WebView>& myWebView() const { return myWebView_; }
  const std::optional<platform::URL>& lastRequest() const { return lastRequest_; }
  bool isPolling() const { return checkWebViewProgress_ != 0; }
  const std::shared_ptr<platform::View>& contentView() const { return content_; }
  const std::shared_ptr<platform::ActivityIndicatorView>& progressIndicatorForWeb() const {
    return progressIndicatorForWeb_;
  }

 private:
  void stopPoll();
  std::shared_ptr<OffersDetailView> self();

  RUVOfferPtr offersData_;
  std::shared_ptr<RURIDAvirureverAvoZizu> headerView_, URLheaderView_;
  bool inWebViewLoad_ = false, InternetNotAvailable_ = false;
  std::shared_ptr<platform::WebView> myWebView_;
  std::shared_ptr<platform::View> webPageView_, blackBackGroundView_, transparentView_, content_;
  platform::RunLoop::TimerId checkWebViewProgress_ = 0;
  platform::String urlName_;
  std::shared_ptr<platform::ActivityIndicatorView> progressIndicatorForWeb_;
  uint32_t detailTextColor_ = 255;
  int32_t offersViewMode_ = 0;
  std::shared_ptr<platform::ScrollView> contentScrollView_;
  std::optional<platform::URL> lastRequest_;
  std::vector<float> blockTops_;
  std::vector<std::weak_ptr<platform::AlertView>> alerts_;
};

}  // namespace ombrix
