#pragma once
// The Ardent full-screen ad: the host asks for one, polls readyForDisplay(), and then shows it
// from a navigation controller (pushed) or a view controller (presented). It uses the banner's
// ad object in the full-screen format; what it shows is a plain screen with the ad's text. The
// host hears of neither outcome: it polls.
// Threads: the main thread.
#include <memory>

#include "ardent/ArdentAd.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class ArdentFullScreenAd {
 public:
  // The one way to get a working full-screen ad: its request has started.
  static std::shared_ptr<ArdentFullScreenAd> requestAdWithDelegate(ArdentDelegate* delegate);

  // Made directly, every operation only logs the misuse and nothing is ever shown.
  ArdentFullScreenAd() = default;
  virtual ~ArdentFullScreenAd() = default;
  virtual void showFromNavigationController(platform::NavigationController& navigation);
  virtual void showFromViewController(platform::ViewController& controller);
  virtual void showFromView(platform::View& view);
  virtual bool readyForDisplay() const;
};

class ArdentFullScreenAdInternal : public ArdentFullScreenAd, private ArdentAdDelegate {
 public:
  explicit ArdentFullScreenAdInternal(ArdentDelegate* delegate) : delegate_(delegate) {}
  ~ArdentFullScreenAdInternal() override;

  // Drops the ad of any earlier request and requests a new one.
  void requestAd();
  bool readyForDisplay() const override { return ready_; }
  void showFromNavigationController(platform::NavigationController& navigation) override;
  void showFromViewController(platform::ViewController& controller) override;
  // Shows nothing.
  void showFromView(platform::View& view) override;
  // A new screen for the current ad.
  std::shared_ptr<platform::ViewController> viewController();
  // Video ads (medium 5) have no presentation: the hook only logs.
  void playVideo();
  const std::shared_ptr<ArdentAd>& ad() const { return ad_; }

 private:
  platform::Size adSize() override;
  void adDidFailToLoad(ArdentAd& ad) override;
  void adDidLoad(ArdentAd& ad) override;
  void clickDidSucceed(ArdentAd& /*ad*/, const platform::Value& /*response*/) override {}
  void clickDidFail(ArdentAd& /*ad*/) override {}

  ArdentDelegate* delegate_;
  std::shared_ptr<ArdentAd> ad_;
  bool ready_ = false;
};

class ArdentFullScreenAdViewController : public platform::ViewController {
 public:
  explicit ArdentFullScreenAdViewController(std::shared_ptr<ArdentAd> ad) : ad_(std::move(ad)) {}
  const char* className() const override { return "ArdentFullScreenAdViewController"; }
  // A plain view the size of the screen with one label, at (10, 200) and 300 x 100, showing
  // the ad's text.
  void loadView() override;
  const std::shared_ptr<ArdentAd>& ad() const { return ad_; }

 private:
  std::shared_ptr<ArdentAd> ad_;
};

}  // namespace ombrix
