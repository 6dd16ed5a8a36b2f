#pragma once
// An offer's detail ("Details": name, description, requirements, "<payout> <currency>" and the
// type's icon, with buttons to complete the offer in the web page, open it in the system's
// browser or mail its link) and the web page in which an offer is completed or the help is
// read ("Complete Offer", with refresh, back, forward and stop). The layouts are ours; the
// outlets are the ones the screens use.
// Threads: main thread.
#include <memory>

#include "offerwalls/StarPoints/SPDataSource.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class SPOfferViewController final : public platform::ViewController {
 public:
  SPOfferViewController(SPOffer offer, platform::String currencyName);
  const char* className() const override { return "SPOfferViewController"; }
  void loadView() override;

  void completeOfferButtonClicked();
  void launchSafariButtonClicked();
  void emailLinkButtonClicked();
  // The address the mail button opens.
  platform::String emailLink() const;

  const SPOffer& offer() const { return offer_; }
  platform::Label& name() const { return *name_; }
  platform::Label& description() const { return *description_; }
  platform::Label& payout() const { return *payout_; }
  platform::Label& requirements() const { return *requirements_; }
  platform::Button& completeOfferButton() const { return *completeOfferButton_; }
  platform::Button& launchSafariButton() const { return *launchSafariButton_; }
  platform::Button& emailLinkButton() const { return *emailLinkButton_; }
  platform::ImageView& typeImageView() const { return *typeImageView_; }

 private:
  SPOffer offer_;
  platform::String currency_;
  std::shared_ptr<platform::Label> name_, description_, payout_, requirements_;
  std::shared_ptr<platform::Button> completeOfferButton_, launchSafariButton_, emailLinkButton_;
  std::shared_ptr<platform::ImageView> typeImageView_;
};

class SPOfferWebViewController final : public platform::ViewController,
                                       public platform::WebViewDelegate {
 public:
  explicit SPOfferWebViewController(platform::String url);
  ~SPOfferWebViewController() override;
  const char* className() const override { return "SPOfferWebViewController"; }
  void loadView() override;
  void dismissSelf();

  void webViewDidStartLoad(platform::WebView& webView) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;

  const platform::String& url() const { return url_; }
  platform::WebView& webView() const { return *webView_; }
  platform::Toolbar& toolBar() const { return *toolBar_; }
  platform::BarButtonItem& refreshButton() const { return *refreshButton_; }
  platform::BarButtonItem& backButton() const { return *backButton_; }
  platform::BarButtonItem& forwardButton() const { return *forwardButton_; }
  platform::BarButtonItem& stopButton() const { return *stopButton_; }
  platform::ActivityIndicatorView& loadingIndicator() const { return *loadingIndicator_; }

 private:
  void showButtons(bool loading);

  platform::String url_;
  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<platform::Toolbar> toolBar_;
  std::shared_ptr<platform::BarButtonItem> refreshButton_, backButton_, forwardButton_, stopButton_;
  std::shared_ptr<platform::ActivityIndicatorView> loadingIndicator_;
};

}  // namespace ombrix
