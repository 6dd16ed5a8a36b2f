#pragma once
// The horizontally scrolling row of tab buttons that pages put into their screens: one button
// per tab of a JSON context (title, icon, active flag), icons fetched through the kit's
// fetcher (tunnelled through the server connection), arrow buttons at both ends while tabs
// are hidden that way, the active tab kept in the middle, and taps reported to the delegate.
//
// Threads: main thread. Icon fetches end on the fetcher's thread and are handed to the main
// thread, failures as well as successes, so the list of pending fetches is only ever touched
// on the main thread (and needs no lock).
// Ownership: the delegate is not owned; pending icon fetches are withdrawn on refresh and
// destruction.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "uikit/KitFetcher.h"
#include "uikit/PageWidget.h"

namespace ombrix {

class PTabBar;

class PTabBarDelegate {
 public:
  virtual ~PTabBarDelegate() = default;
  // The tapped tab's context and its 0-based index.
  virtual void tabBarButtonClicked(PTabBar& bar, const platform::Value& ctx, int32_t index) = 0;
};

// A button that adds nothing to the standard button.
class PPressButton : public platform::Button {
 public:
  PPressButton() = default;
  const char* className() const override { return "PPressButton"; }
};

class PTabBar : public platform::View,
                public KitFetchClient,
                public PageWidget,
                private platform::ScrollViewDelegate {
 public:
  static constexpr float kArrowSize = 22;

  // (0, 0, 320, 60).
  PTabBar();
  explicit PTabBar(const platform::Rect& frame);
  ~PTabBar() override;
  const char* className() const override { return "PTabBar"; }

  // Rebuilds every tab from ctx["tabs"], keeping the scroll offset while the row still
  // reaches the right edge; icons relative to `baseURL`.
  void refreshWithCtx(const platform::Value& ctx, const std::optional<platform::URL>& baseURL);
  void configureFromPage(const platform::Value& ctx,
                         const std::optional<platform::URL>& pageURL) override {
    refreshWithCtx(ctx, pageURL);
  }
  // Selects the button at the index only (none when out of range), then centres it.
  void setActiveButton(int32_t index);
  void centerActiveButton();
  // A tab's touch-up-inside: marks its context active, the others not, tells the delegate.
  void buttonClicked(platform::Button& button);
  void leftClicked();
  void rightClicked();
  void refreshArrows();

  const std::optional<platform::URL>& baseURL() const { return baseURL_; }
  void setBaseURL(std::optional<platform::URL> url) { baseURL_ = std::move(url); }
  const platform::Value& viewId() const { return viewId_; }
  void setViewId(platform::Value id) { viewId_ = std::move(id); }
  PTabBarDelegate* tabBarDelegate() const { return delegate_; }
  void setTabBarDelegate(PTabBarDelegate* delegate) { delegate_ = delegate; }

  const platform::Array& tabContexts() const { return contexts_; }
  const std::vector<std::shared_ptr<platform::Button>>& tabButtons() const { return buttons_; }
  // One entry per button: its pending icon fetch, or null.
  const std::vector<std::shared_ptr<KitFetch>>& iconRequests() const { return requests_; }
  platform::ScrollView& scrollView() const { return *scrollView_; }
  platform::Button& leftArrow() const { return *leftArrow_; }
  platform::Button& rightArrow() const { return *rightArrow_; }
  bool isScrolling() const { return scrolling_; }

  void didMoveToSuperview() override;
  void kitFetchDidFinish(const std::shared_ptr<KitFetch>& fetch,
                         const platform::Data& data) override;
  void kitFetchDidFail(const std::shared_ptr<KitFetch>& fetch) override;

 private:
  void setUp();
  void withdrawIconRequests();
  void connectionDidFinishInMainThread(const std::shared_ptr<KitFetch>& fetch,
                                       const platform::Data& data);
  void connectionDidFailInMainThread(const std::shared_ptr<KitFetch>& fetch);
  // Scrolls to show the rectangle when an arrow may; the flag stays set only while a
  // scroll really runs, so the arrows never stay locked.
  void arrowScrollTo(const platform::Rect& rect);
  void scrollViewDidScroll(platform::ScrollView& scrollView) override;
  void scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) override;

  std::optional<platform::URL> baseURL_;
  platform::Array contexts_;
  std::vector<std::shared_ptr<platform::Button>> buttons_;
  std::vector<std::shared_ptr<KitFetch>> requests_;
  std::shared_ptr<platform::ImageView> background_;
  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<platform::Button> leftArrow_;
  std::shared_ptr<PPressButton> rightArrow_;
  platform::Color selectedTextColor_, textColor_;
  platform::ImagePtr normalImage_, selectedImage_;
  bool scrolling_ = false;
  platform::Value viewId_;
  PTabBarDelegate* delegate_ = nullptr;
};

// The script a page's bridge runs for a tap when the tab's context has no "action".
platform::String tabBarPageScript(const platform::Value& viewId, int32_t index);

}  // namespace ombrix
