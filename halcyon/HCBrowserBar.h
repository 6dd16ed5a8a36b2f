#pragma once
// The bar over the ad's page in browser mode: an exit item ("Done", which closes the ad), a
// loading sign while a page loads, and back and forward arrows drawn enabled only where the
// page's history goes. The client may hold the exit item back for a while each time the mode
// starts (exitItemDisplayTime). Its buttons leave the ad or move in it: no tap on the bar asks
// for a link.
//
// Threads: the main thread. Ownership: a member of the content controller, which it never
// outlives and reaches only through Owner; its views are made by build() and live in the
// controller's view.
#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class HCBrowserBar {
 public:
  // What the bar reaches of the content controller.
  class Owner {
   public:
    virtual ~Owner() = default;
    virtual bool isBrowserMode() const = 0;
    // The ad's page, whose history the arrows move in; null before the controller's view.
    virtual platform::WebView* barPage() const = 0;
    // Closes the ad ("Done").
    virtual void dismiss() = 0;
  };

  explicit HCBrowserBar(Owner& owner);
  ~HCBrowserBar();
  HCBrowserBar(const HCBrowserBar&) = delete;
  HCBrowserBar& operator=(const HCBrowserBar&) = delete;

  // Made along the top of the view, across its width; shown once browser mode starts.
  void build(platform::View& container);
  // Shown (browser mode) or hidden, the exit item held back for exitItemDisplayTime when one
  // is set; answers the height it takes from the page.
  float setShown(bool shown);
  // The loading sign runs while a page loads; once it has, browser mode's exit item is there.
  void markLoading(bool loading);
  // The arrows as the page's history is now.
  void refreshArrows();

  void showExitItem();
  void hideExitItem();
  void showLoadingIndicatorItem();
  void hideLoadingIndicatorItem();

  double exitItemDisplayTime() const { return exitItemDisplayTime_; }
  void setExitItemDisplayTime(double seconds) { exitItemDisplayTime_ = seconds; }
  const std::shared_ptr<platform::NavigationBar>& view() const { return bar_; }

 private:
  void cancelExitItemTimer();

  Owner& owner_;
  platform::RunLoop* loop_;
  std::shared_ptr<platform::NavigationBar> bar_;
  std::shared_ptr<platform::NavigationItem> item_;
  std::shared_ptr<platform::SegmentedControl> arrows_;
  std::shared_ptr<platform::ActivityIndicatorView> loadingIndicator_;
  double exitItemDisplayTime_ = 0;
  platform::RunLoop::TimerId exitItemTimer_ = 0;
  friend struct platform::WeakAccess;
  platform::WeakFactory<HCBrowserBar> weakFactory_{this};  // last: its timer's guard
};

}  // namespace ombrix
