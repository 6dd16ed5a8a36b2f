#pragma once
// The offer wall's in-wall web page and its status help ("?"). A row button of the Offers
// list opens the offer's page inside the wall: the click is reported, the page loads under a
// clear overlay and slides in at the first 2 s tick; on any other tab the button opens the
// application's details. The "?" of a status row explains the row and offers the support
// mail or the App Store link.
//
// Departures, each for a fault: the help mail only opens on "Email", and its fitted ids never
// lose characters.
//
// The page sees the wall only as an OfferWallPageHost. Its alerts are the wall's: the wall,
// their delegate, hands the help alert's answer back (helpAnswer) and an untagged alert's
// Retry (repeatLastAction).
// Ownership: the wall owns the page and its host and outlives both; the page's 2 s timer
// holds the wall until it runs or the wall closes (stopCheckingProgress).
// Threads: main thread only (views, the timer, the SDK core); checked where the wall's
// buttons, the timer, the web view and the alerts enter.
#include <cstdint>
#include <memory>
#include <vector>

#include "VazavuDeruded/GenericViews/customUI/RURIDAvirureverAvoZizu.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericButtons.h"
#include "VazavuDeruded/Models/RUVOfferModels.h"
#include "VazavuDeruded/Offers/OfferWallTabs.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

namespace ombrix {

// What the page needs of the wall that holds it.
class OfferWallPageHost {
 public:
  virtual ~OfferWallPageHost() = default;
  // The wall's view: the page, its overlay and an application's details go on top of it.
  virtual platform::View& screen() = 0;
  // The tab whose sub-event runs: 0 (Offers) opens a row's page, any other its application.
  virtual int32_t tabType() const = 0;
  // Row `row` of the applications or offers list; null past its end.
  virtual RUVOfferPtr listEntry(OfferWallTab::Kind kind, int32_t row) const = 0;
  // An alert of the wall's, with the wall its delegate.
  virtual void showAlert(const platform::String& message, int32_t tag,
                         const platform::String& cancel, std::vector<platform::String> others) = 0;
};

class OfferWallPage : public platform::WebViewDelegate {
 public:
  static constexpr int32_t kWebPageTag = 22;
  static constexpr double kPageTick = 2.0;
  // The status help's alert.
  static constexpr int32_t kTagHelp = 12;

  explicit OfferWallPage(OfferWallPageHost& host) : host_(host) {}
  ~OfferWallPage() override;
  OfferWallPage(const OfferWallPage&) = delete;
  OfferWallPage& operator=(const OfferWallPage&) = delete;

  // The page's container (with its "All Items" bar), the black backdrop and the overlay;
  // made once, with the wall's common views.
  void makeViews();

  // Records the button as the action a Retry repeats and opens its row.
  void myButtonAction(RUVGenericButtons& button);
  void cellClickFunction(const platform::IndexPath& indexPath,
                         const platform::String& advertiserAppId);
  void addingMyWebView();
  void animateRightToMid();
  // The first tick: slides the page in and ends the timer.
  void checkActivityIndicator();
  void backAction();
  void animateMidToLeft();
  void removeProgressView();
  void webPageLoad();
  // Does nothing.
  void addingWebPageView() {}
  void webViewDidFinishLoad(platform::WebView& webView) override;

  // The help alert of the status row the button names.
  void questionMarkButtonAction(RUVGenericButtons& button);
  // The help alert's answer: only button 0 acts.
  void helpAnswer(int32_t buttonIndex);
  // Retry of an alert without a tab: the recorded row button's action again; false when no
  // button was recorded.
  bool repeatLastAction();
  // The link with the App Store's label rewritten becomes appURL and opens.
  void openAppStore(const platform::String& link);
  // Closing: the first tick will not come.
  void stopCheckingProgress();

  const platform::String& appURL() const { return appURL_; }
  const std::shared_ptr<platform::View>& webPageView() const { return webPageView_; }
  const std::shared_ptr<platform::WebView>& myWebView() const { return myWebView_; }

 private:
  OfferWallPageHost& host_;
  bool inWebViewLoad_ = false;
  platform::String urlName_, appURL_;
  std::shared_ptr<UserOfferStatusReturn> instruction_;
  // The row button a generic Retry repeats.
  std::shared_ptr<RUVGenericButtons> myButtonVal_;
  std::shared_ptr<platform::View> webPageView_, blackBackGroundView_, transparentView_;
  std::shared_ptr<RURIDAvirureverAvoZizu> URLheaderView_;
  std::shared_ptr<RUVGenericButtons> backToGame_;
  std::shared_ptr<platform::WebView> myWebView_;
  platform::RunLoop::TimerId checkWebViewProgress_ = 0;
};

}  // namespace ombrix
