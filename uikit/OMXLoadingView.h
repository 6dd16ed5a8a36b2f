#pragma once
// A rounded box with a spinner and a text that sizes itself to its content
// (OMXLoadingView), and the transparent overlay that places such a box at the top, the bottom
// or the centre of a page and blocks the page while it shows (OMXActivityView).
//
// Threads: main thread only.
#include <cstdint>
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/gfx/Font.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "uikit/PRoundedCornerView.h"
#include "uikit/PageWidget.h"

namespace ombrix {

class OMXLoadingView : public PRoundedCornerView {
 public:
  OMXLoadingView();
  const char* className() const override { return "OMXLoadingView"; }

  platform::String text() const { return label_->text(); }
  void setText(const platform::String& text);
  platform::FontPtr font() const { return label_->font(); }
  void setFont(platform::FontPtr font);
  float padding() const { return padding_; }
  void setPadding(float padding) { padding_ = padding; }
  float minIndicatorHeight() const { return minIndicatorHeight_; }
  void setMinIndicatorHeight(float height) { minIndicatorHeight_ = height; }
  platform::ActivityIndicatorView& indicatorView() const { return *indicatorView_; }
  platform::Label& label() const { return *label_; }

  // (width, text height + 2 x padding), the text measured at the width (320 below 1 point).
  platform::Size sizeThatFits(platform::Size size) const override;
  // A square spinner as high as the box beside the text measured at 320.
  void sizeToFit() override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::ActivityIndicatorView> indicatorView_;
  std::shared_ptr<platform::Label> label_;
  float padding_ = 8, minIndicatorHeight_ = 6;
};

class OMXActivityView : public platform::View, public PageWidget {
 public:
  enum Style : int32_t { kStyleBar = 0, kStyleBox = 1, kStyleBoxWithoutFill = 2 };
  enum Position : int32_t { kPositionCenter = 0, kPositionTop = 1, kPositionBottom = 2 };

  // A box at the top.
  OMXActivityView();
  OMXActivityView(int32_t style, int32_t position);
  const char* className() const override { return "OMXActivityView"; }

  void showInView(platform::View& view) { showInView(view, false); }
  // Shown whole (alpha 1) over the view's bounds; animated, the box comes in with a
  // transition of `duration`.
  void showInView(platform::View& view, bool animated);
  void hide();
  // Page-created overlays read no keys.
  void refreshWithCtx(const platform::Value& /*ctx*/) {}
  bool showOverPage(platform::View& parent, bool animated) override {
    showInView(parent, animated);
    return true;
  }
  bool hideFromPage(bool /*animated*/) override {
    hide();
    return true;
  }

  platform::String text() const { return loadingView_->text(); }
  void setText(const platform::String& text);
  double duration() const { return duration_; }
  void setDuration(double duration) { duration_ = duration; }
  OMXLoadingView& loadingView() const { return *loadingView_; }
  int32_t style() const { return style_; }
  int32_t position() const { return position_; }

  void layoutSubviews() override;

 private:
  std::shared_ptr<OMXLoadingView> loadingView_;
  double duration_ = 0.3;
  int32_t style_, position_;
};

}  // namespace ombrix
