#pragma once
// Two small notices: a short message with an icon in a rounded box over a dimmed view
// (PSimpleSplashView), and a "Loading..." box with a spinner one box height above the bottom
// of a list (PSimpleLoadingView).
//
// Threads: main thread only.
#include <cstdint>
#include <memory>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ombrix {

class PRoundedCornerView;

class PSimpleSplashView : public platform::View {
 public:
  // The alert icon ids: none, check, warning, help.
  enum : int32_t { kIconNone = -1, kIconCheck = 0, kIconWarning = 1, kIconHelp = 2 };

  PSimpleSplashView();
  const char* className() const override { return "PSimpleSplashView"; }

  int32_t icon() const { return icon_; }
  void setIcon(int32_t icon) { icon_ = icon; }
  platform::Label& label() const { return *label_; }
  platform::ImageView& iconView() const { return *iconView_; }
  PRoundedCornerView& box() const { return *box_; }
  platform::View& contentView() const { return *content_; }

  // Lays the notice out over `view` and shows it. Nothing for a null view, one under a point
  // wide or high, or while the notice is in another view.
  void showInView(platform::View* view);
  void hide();

 private:
  std::shared_ptr<PRoundedCornerView> box_;
  std::shared_ptr<platform::View> content_;
  std::shared_ptr<platform::ImageView> iconView_;
  std::shared_ptr<platform::Label> label_;
  int32_t icon_ = kIconCheck;
};

class PSimpleLoadingView : public platform::View {
 public:
  PSimpleLoadingView();
  const char* className() const override { return "PSimpleLoadingView"; }

  bool maskParent() const { return maskParent_; }
  // On: the view covers its superview (blocking it) instead of only the box.
  void setMaskParent(bool mask) { maskParent_ = mask; }
  platform::Label& label() const { return *label_; }
  PRoundedCornerView& box() const { return *box_; }
  platform::ActivityIndicatorView& spinner() const { return *spinner_; }

  // Logs "invalid view" for a null or empty view and "loading is visible" while in another
  // view; otherwise shows in `view`, lays out on the next pass and spins.
  void showInView(platform::View* view);
  void hide();
  void layoutSubviews() override;

 private:
  std::shared_ptr<PRoundedCornerView> box_;
  std::shared_ptr<platform::View> content_;
  std::shared_ptr<platform::ActivityIndicatorView> spinner_;
  std::shared_ptr<platform::Label> label_;
  bool maskParent_ = false;
};

}  // namespace ombrix
