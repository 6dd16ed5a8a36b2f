#pragma once
// The SDK's loading box: a translucent dark rounded rectangle with a white rim, centred in the
// key window, holding a vertical stack of views (title, message, indicator, or any view). It
// pops in with a short scale-and-fade and fades out again; the fade-out holds the box until
// it has ended, so a caller may let go of the box at once.
//
// Threads: the main thread. Ownership: shared objects (std::make_shared through messageBox()).
#include <memory>
#include <vector>

#include "platform/gfx/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace ombrix {

class HCMessageBoxView : public platform::View {
 public:
  static constexpr float kMaximumHeight = 320;
  static constexpr double kAnimationDuration = 0.5;

  explicit HCMessageBoxView(const platform::Rect& frame);
  const char* className() const override { return "HCMessageBoxView"; }

  // Corner radius and inner margin: a twentieth of the screen's width.
  float cornerRadius() const { return cornerRadius_; }
  // The background drawn for the current size (drawn once per size).
  const std::shared_ptr<platform::Image>& backgroundImage() const { return bgLayer_; }
  void updateBackgroundLayerForSize(platform::Size size);
  void sizeToFit() override;
  void layoutViews();
  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

  void addView(std::shared_ptr<platform::View> view);
  void removeView(const platform::View* view);
  const std::vector<std::shared_ptr<platform::View>>& stackedViews() const { return stack_; }
  platform::ScrollView& contentView() const { return *contentView_; }

 private:
  float cornerRadius_ = 0;
  std::shared_ptr<platform::Image> bgLayer_;
  std::shared_ptr<platform::ScrollView> contentView_;
  std::vector<std::shared_ptr<platform::View>> stack_;
};

class HCMessageBox : public std::enable_shared_from_this<HCMessageBox> {
 public:
  static constexpr char16_t kAnimationID[] = u"HCMessageBox";

  static std::shared_ptr<HCMessageBox> messageBox();
  HCMessageBox();

  const std::shared_ptr<HCMessageBoxView>& view() const { return view_; }
  void setTitle(const platform::String& text);
  void setMessage(const platform::String& text);
  void addView(std::shared_ptr<platform::View> view) { view_->addView(std::move(view)); }
  void removeView(const platform::View* view) { view_->removeView(view); }
  void setTransform(const platform::AffineTransform& transform) { view_->setTransform(transform); }
  void show();
  void hide();

 private:
  std::shared_ptr<platform::Label> makeLabel(const platform::String& text, bool bold) const;

  std::shared_ptr<HCMessageBoxView> view_;
  std::shared_ptr<platform::Label> titleView_;
  std::shared_ptr<platform::Label> messageView_;
};

}  // namespace ombrix
