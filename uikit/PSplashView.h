#pragma once
// The splash notice: a dimmed full-view overlay with a rounded message box holding a title,
// a message and a small animated indicator.
//
// Threads: showInView, show, hide and refresh may be called from any thread; the `visible`
// flag changes at once on the calling thread and the view work is handed to the main thread
// without waiting. The texts and colours are locked; the rest belongs to the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "platform/gfx/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ombrix {

class PSplashView;

class PSplashViewDelegate {
 public:
  virtual ~PSplashViewDelegate() = default;
  // Whether the splash may hide.
  virtual bool splashShouldHide(PSplashView& splash) = 0;
};

class PSplashView : public platform::View {
 public:
  // iconType: the indicator after the title; none with the title centred; none.
  enum : int32_t { kIconIndicator = 0, kIconNoneCentered = 1 };

  // Not visible, clickHide off, iconType 0; the count-down measures from now.
  static std::shared_ptr<PSplashView> create(const platform::String& title,
                                             const platform::String& message);
  PSplashView(const platform::String& title, const platform::String& message);
  ~PSplashView() override;
  const char* className() const override { return "PSplashView"; }

  // Marks it visible; on the main thread it takes the view's bounds, lays out, starts the
  // indicator and goes on top of the view. A null view is ignored. The view must outlive
  // the hand-over (a window or a screen's view).
  void showInView(platform::View* view);
  // showInView with the application's main window (never an SDK's window that is key);
  // nothing at all without one.
  void show();
  // Nothing unless visible, or when the delegate vetoes.
  void hide();
  // Lays out again (after a change of title or content while shown).
  void refresh();
  // Hides once 5 whole seconds have passed since creation, counting down in red meanwhile.
  void overTimehide();
  void updateCountLabel(const platform::String& text);

  platform::String title() const EXCLUDES(mutex_);
  void setTitle(const platform::String& title) EXCLUDES(mutex_);
  platform::String content() const EXCLUDES(mutex_);
  void setContent(const platform::String& content) EXCLUDES(mutex_);
  std::optional<platform::Color> messageBoxBackgroundColor() const EXCLUDES(mutex_);
  void setMessageBoxBackgroundColor(std::optional<platform::Color> color) EXCLUDES(mutex_);
  std::optional<platform::Color> messageBoxBorderColor() const EXCLUDES(mutex_);
  void setMessageBoxBorderColor(std::optional<platform::Color> color) EXCLUDES(mutex_);

  bool visible() const { return visible_.load(); }
  void setVisible(bool visible) { visible_.store(visible); }
  bool clickHide() const { return clickHide_; }
  // Clear background while on, black at alpha 0.4 while off.
  void setClickHide(bool clickHide);
  int32_t iconType() const { return iconType_; }
  void setIconType(int32_t type) { iconType_ = type; }
  const platform::String& infoId() const { return infoId_; }
  void setInfoId(const platform::String& id) { infoId_ = id; }
  // Not owned.
  PSplashViewDelegate* splashDelegate() const { return splashDelegate_; }
  void setSplashDelegate(PSplashViewDelegate* delegate) { splashDelegate_ = delegate; }

  platform::Label& titleLabel() const { return *titleLabel_; }
  platform::Label& contentLabel() const { return *contentLabel_; }
  platform::ImageView& indicator() const { return *indicator_; }
  platform::Label* countLabel() const { return countLabel_.get(); }
  // The message box behind the labels, as drawn.
  platform::Rect messageBoxRect() const;

  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

  static constexpr int kCountDownSeconds = 5;
  static constexpr float kIndicatorWidth = 15, kIndicatorHeight = 6;

 private:
  void layout();
  void showInMainThread(platform::View* view);
  void hideInMainThread();
  // Runs the member on the main thread: at once there, else posted (a weak hold).
  void onMain(void (PSplashView::*member)());

  mutable platform::Mutex mutex_;
  platform::String title_ GUARDED_BY(mutex_);
  platform::String content_ GUARDED_BY(mutex_);
  std::optional<platform::Color> boxBackground_ GUARDED_BY(mutex_);
  std::optional<platform::Color> boxBorder_ GUARDED_BY(mutex_);
  std::atomic<bool> visible_{false};
  bool clickHide_ = false;
  int32_t iconType_ = kIconIndicator;
  platform::String infoId_;
  PSplashViewDelegate* splashDelegate_ = nullptr;
  std::shared_ptr<platform::Label> titleLabel_, contentLabel_;
  std::shared_ptr<platform::ImageView> indicator_;
  std::shared_ptr<platform::Label> countLabel_;
  double startTime_;  // the main run loop's monotonic clock at creation
};

// A modal dimming mask with a large spinner and a message. Main thread only.
class PMaskView : public platform::View {
 public:
  PMaskView();
  const char* className() const override { return "PMaskView"; }
  // Nothing while masking (also while fading out). A mask shown without animation is fully
  // opaque even after an animated hide left it at alpha 0.
  void showMaskInView(platform::View& view, const platform::String& message, bool animated);
  void hideMask(bool animated);
  bool isMasking() const { return superview() != nullptr; }

  platform::View& spinner() const { return *spinner_; }
  platform::Label& messageLabel() const { return *messageLabel_; }

  static constexpr float kIndicatorSize = 35;
  static constexpr double kFadeDuration = 0.618;

 private:
  std::shared_ptr<platform::View> spinner_;
  std::shared_ptr<platform::Label> messageLabel_;
};

}  // namespace ombrix
