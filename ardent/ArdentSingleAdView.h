#pragma once
// The view of one Ardent ad inside a banner. ArdentSingleAdView is the base of every ad view: it
// holds the ad, plays the click animation (the action icon pulses for 0.5 s, a spinner shows
// 0.3 s later, and 0.3 s after a restore the icon comes back and the view takes touches again),
// darkens itself while touched and turns touches into records for the click report.
// ArdentOldSchoolSingleAdView draws a banner image ad or a text ad (shiny background, bevelled
// icon tile, bold text, "Ads by Ardent" and the action icon) and turns a tap into a click.
// Main thread only.
#include <memory>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

namespace ombrix {

class ArdentAd;
class ArdentController;

class ArdentSingleAdView : public platform::View {
 public:
  static constexpr const char16_t* kPulseAnimationKey = u"ArdentPulseAnimation";
  // Touch and page records kept per view: the oldest go first.
  static constexpr size_t kMaxRecords = 1000;

  explicit ArdentSingleAdView(const platform::Rect& frame);
  ~ArdentSingleAdView() override;
  const char* className() const override { return "ArdentSingleAdView"; }

  std::shared_ptr<ArdentAd> ad() const { return holdsAdWeakly_ ? weakAd_.lock() : ad_; }
  virtual void setAd(std::shared_ptr<ArdentAd> ad) {
    weakAd_ = ad;
    if (!holdsAdWeakly_) ad_ = std::move(ad);
  }
  std::shared_ptr<ArdentController> controller() const { return controller_.lock(); }
  void setController(std::weak_ptr<ArdentController> controller) {
    controller_ = std::move(controller);
  }
  platform::View* clickAnimationView() const { return clickAnimationView_; }
  void setClickAnimationView(platform::View* view) { clickAnimationView_ = view; }
  platform::ActivityIndicatorView* spinner() const { return spinner_; }
  bool animatingForClick() const { return animatingForClick_; }
  bool removeSpinnerRequested() const { return removeSpinnerRequested_; }
  bool touched() const { return touched_; }

  void animateForClick();
  void restoreAdAfterClickAnimation();
  // Identity, scale 1.4, scale 0.001 at 0, 0.4 and 1 over 0.5 s, held at its end.
  static platform::AnimationGroup pulseAnimation(std::function<void(bool finished)> didStop);
  // "%i,%.0f,%.0f,%f": 1 for an end, 0 for a start, the position in the view, the time.
  static void recordTouch(const platform::Touch& touch, bool isTouchEnd, const platform::View& view,
                          double atTime, std::vector<platform::String>& history);
  void setTouched(bool touched);

 protected:
  // A view its ad owns (a rich ad's container) must not own the ad in turn.
  void holdAdWeakly() { holdsAdWeakly_ = true; }
  // Seconds since `since`, on the shared clock (0 for no date).
  static double secondsSince(const std::optional<double>& since);

 private:
  void pulseDidStop();
  void addSpinner(platform::Point centre, bool fromTimer);
  void stopAnimationAndRestore(bool fromTimer);
  void cancelTimer(platform::RunLoop::TimerId& timer);

  std::shared_ptr<ArdentAd> ad_;
  std::weak_ptr<ArdentAd> weakAd_;
  bool holdsAdWeakly_ = false;
  std::weak_ptr<ArdentController> controller_;
  platform::View* clickAnimationView_ = nullptr;
  platform::ActivityIndicatorView* spinner_ = nullptr;
  bool animatingForClick_ = false, removeSpinnerRequested_ = false, touched_ = false;
  platform::RunLoop::TimerId removeSpinnerTimer_ = 0, addSpinnerTimer_ = 0;
  std::shared_ptr<platform::View> highlightView_;
};

class ArdentOldSchoolSingleAdView : public ArdentSingleAdView {
 public:
  explicit ArdentOldSchoolSingleAdView(const platform::Rect& frame);
  const char* className() const override { return "ArdentOldSchoolSingleAdView"; }

  void setAd(std::shared_ptr<ArdentAd> ad) override;
  virtual void setActionIcon(const platform::ImagePtr& icon);
  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
  void drawShineBackgroundWithBaseColor(platform::GraphicsContext& context,
                                        const platform::Color& base) const;

  static void drawImageWithBevelsAndRoundedCorners(platform::GraphicsContext& context,
                                                   const platform::Image& image, platform::Point at,
                                                   float radius);
  // The sunken bevel along a rounded rectangle: dark along the left and top, light along the
  // right and bottom, changing colour at `meeting` (0 to 1) of the two mixed corners.
  static void strokeBevel(platform::GraphicsContext& context, const platform::Rect& edges,
                          float radius, float lineWidth, float meeting, const platform::Color& dark,
                          const platform::Color& light);
  static platform::Size sizeWithBevelsAndRoundedCornersForImage(const platform::Image& image);
  static platform::Rect rectForTileImage(const platform::Image& image,
                                         const platform::Rect& parentContainer);
  static void drawTileImage(platform::GraphicsContext& context, const platform::Image& image,
                            const platform::Rect& rect);

  double timeIntervalSinceFirstRender() const { return secondsSince(dateOfFirstRender_); }
  bool touchIsInSelf(const platform::Touch& touch) const;
  const std::vector<platform::String>& storedTouches() const { return storedTouches_; }
  // Whether the last drawing showed the "Ads by Ardent" line.
  bool showedAdsByLine() const { return showedAdsByLine_; }

  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;

 protected:
  virtual void clickDidHappen();
  void markFirstRender();
  std::vector<platform::String> takeStoredTouches() { return std::move(storedTouches_); }

 private:
  std::optional<double> dateOfFirstRender_;
  std::vector<platform::String> storedTouches_;
  bool showedAdsByLine_ = false;
};

}  // namespace ombrix
