#pragma once
// The call dialog: a panel over the window with the title, the partner's network icon, the
// call clock ("mm:ss", grey while stopped, black while running), a line of status text and
// the hang-up button. The voice client changes it from the network thread, so every
// operation runs at once on the main thread and is otherwise handed to it without waiting.
#include <functional>
#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/gfx/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ombrix {

class VoipView : public platform::View, private platform::AlertViewDelegate {
 public:
  static constexpr double kClockInterval = 1.0;
  static constexpr float kIconSide = 22;

  // `hangUp` runs (main thread) when the user confirms ending the call.
  static std::shared_ptr<VoipView> create(const platform::Rect& frame,
                                          std::function<void()> hangUp);
  ~VoipView() override;
  const char* className() const override { return "VoipView"; }

  // Shows the dialog covering `view`; ignored when null.
  void showInView(platform::View* view);
  void hide();
  // Lays the items out again.
  void refresh();
  void startTiming();
  void stopTiming();
  void setTitle(const platform::String& title);
  void setContent(const platform::String& content);
  void setIcon(platform::ImagePtr icon);
  void setButtonTitle(const platform::String& title);
  // The button: "Close" hides the dialog; otherwise the hang-up question.
  void endsCall(platform::Control& sender);

  // Main thread.
  bool visible() const { return visible_; }
  const platform::Label& titleLabel() const { return *titleLabel_; }
  const platform::Label& timeLabel() const { return *timeLabel_; }
  const platform::Label& contentLabel() const { return *contentLabel_; }
  platform::Button& button() const { return *button_; }
  const std::shared_ptr<platform::AlertView>& hangUpAlert() const { return hangUpAlert_; }

  void layoutSubviews() override;
  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

 private:
  explicit VoipView(const platform::Rect& frame) : platform::View(frame) {}
  void build(std::function<void()> hangUp);
  // Runs the task now on the main thread, else posts it there (the view kept alive till then).
  void onMain(std::function<void(VoipView&)> task);
  void tick();
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;
  // The panel behind the items, from their frames.
  platform::Rect panelRect() const;

  std::shared_ptr<platform::Label> titleLabel_, timeLabel_, contentLabel_;
  std::shared_ptr<platform::ImageView> icon_;
  std::shared_ptr<platform::Button> button_;
  std::shared_ptr<platform::AlertView> hangUpAlert_;
  std::function<void()> hangUp_;
  bool visible_ = false;
  platform::RunLoop::TimerId clock_ = 0;
  double startDate_ = 0;
};

}  // namespace ombrix
