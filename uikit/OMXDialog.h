#pragma once
// The base of the client's popup dialogs: a rounded translucent panel with a title bar
// (icon, title, close button) and a content area, over a half-dark mask that covers the
// parent view and swallows its touches. It pops in with a two-step bounce, fits itself to
// the parent view and to the size its content asks for, and fades out.
//
// Subclasses fill the content view through the hooks loadContentView (once, at the end of
// construction: call create() or init() after make_shared), contentViewDidAppear and
// layoutContentView. Main thread only.
#include <memory>

#include "platform/foundation/String.h"
#include "platform/gfx/Geometry.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "uikit/PageWidget.h"

namespace ombrix {

class OMXDialog : public platform::View, public PageWidget {
 public:
  // Builds the dialog and calls loadContentView.
  template <class T = OMXDialog, class... Args>
  static std::shared_ptr<T> create(Args&&... args) {
    auto dialog = std::make_shared<T>(std::forward<Args>(args)...);
    dialog->init();
    return dialog;
  }
  OMXDialog();
  ~OMXDialog() override;
  const char* className() const override { return "OMXDialog"; }
  // Calls loadContentView once (create() does it).
  void init();

  // ---- Hooks
  virtual platform::AffineTransform transformForOrientation() const {
    return platform::AffineTransform::identity();
  }
  virtual void loadContentView() {}
  virtual void contentViewDidAppear() {}
  virtual void layoutContentView() {}

  // Fits the bar to its contents and the dialog to the view, then adds the mask to the view
  // and the dialog to the mask; with `animated` the entrance runs. A dialog shown without
  // animation has its content visible at once.
  void showInView(platform::View* view, bool animated);
  // Content no longer visible; with `animated` the mask fades out in 0.1 s first.
  virtual void hide(bool animated);
  bool showOverPage(platform::View& parent, bool animated) override {
    showInView(&parent, animated);
    return true;
  }
  // A dialog sits on a mask over the page, dark and catching touches: both go.
  bool hideFromPage(bool animated) override {
    hide(animated);
    return true;
  }
  void postDismissCleanup();
  // The close button's action.
  void close() { hide(true); }
  bool isVisible() const { return maskView_->superview() != nullptr; }

  platform::String title() const { return titleLabel_->text(); }
  // A null title is ignored.
  void setTitle(const platform::String* title);
  void setTitle(const platform::String& title) { setTitle(&title); }

  platform::Size preferredContentSize() const { return preferredContentSize_; }
  // Stores the size, then safeResize.
  void setPreferredContentSize(platform::Size size);
  // Refits while shown and visible; during the entrance asks again after 0.5 s.
  void safeResize();
  bool contentViewVisible() const { return contentViewVisible_; }
  void setContentViewVisible(bool visible) { contentViewVisible_ = visible; }

  void autoFitSize(platform::View& view, bool animated);
  void autoLayoutSubviews();

  platform::Control& maskView() const { return *maskView_; }
  platform::View& contentView() const { return *contentView_; }
  platform::Label& titleLabel() const { return *titleLabel_; }
  platform::ImageView& iconView() const { return *iconView_; }
  platform::Button& closeButton() const { return *closeButton_; }
  platform::ImageView& barBackgroundView() const { return *barBackgroundView_; }

  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
  // Fills the rectangle (rounded when radius > 0) in the colour; nothing without one.
  static void drawRectFill(platform::GraphicsContext& context, const platform::Rect& rect,
                           const std::optional<platform::Color>& fill, float radius);
  static void addRoundedRectToPath(platform::GraphicsContext& context, const platform::Rect& rect,
                                   float radius);
  // Four 1-point lines along the rectangle's edges.
  static void strokeLines(platform::GraphicsContext& context, const platform::Rect& rect,
                          const platform::Color& stroke);

  static constexpr double kEntranceDuration = 0.2;
  static constexpr double kBounceDuration = 0.1;
  static constexpr double kFadeOutDuration = 0.1;
  static constexpr double kResizeDuration = 0.2;
  static constexpr double kResizeRetryDelay = 0.5;

 private:
  void fitBar();
  void bounce1AnimationStopped();
  void bounce2AnimationStopped();

  std::shared_ptr<platform::Control> maskView_;
  std::shared_ptr<platform::ImageView> iconView_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<platform::Button> closeButton_;
  std::shared_ptr<platform::View> contentView_;
  std::shared_ptr<platform::ImageView> barBackgroundView_;
  platform::Size preferredContentSize_;
  bool contentViewVisible_ = false;
  bool inited_ = false;
};

}  // namespace ombrix
