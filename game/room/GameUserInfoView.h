#pragma once
// A user's card: a page about the user (250 x 250) in a rounded box with a Close button, over
// a dimmed cover of the view it is shown in. Main thread.
#include <cstdint>
#include <memory>

#include "platform/foundation/String.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"
#include "uikit/PRoundedCornerView.h"
#include "web/pages/PageController.h"

namespace ombrix {

class GameUserInfoView : public platform::View {
 public:
  static constexpr float kPageSide = 250;
  static constexpr float kButtonWidth = 150;
  static constexpr float kBoxPadding = 10;

  explicit GameUserInfoView(PageControllerPtr page);
  const char* className() const override { return "GameUserInfoView"; }

  // Opens the user's page and covers the view, the card centred in it.
  void showInView(platform::View& view, int32_t userId, const platform::String& username);
  void hide() { removeFromSuperview(); }

  int32_t userId() const { return userId_; }
  void setUserId(int32_t userId) { userId_ = userId; }
  const platform::String& username() const { return username_; }
  void setUsername(platform::String username) { username_ = std::move(username); }

  PRoundedCornerView& box() const { return *box_; }
  platform::View& contentView() const { return *content_; }
  platform::Button& closeButton() const { return *close_; }
  PageController& page() const { return *page_; }

 private:
  std::shared_ptr<PRoundedCornerView> box_;
  std::shared_ptr<platform::View> content_;
  std::shared_ptr<platform::Button> close_;
  PageControllerPtr page_;
  int32_t userId_ = 0;
  platform::String username_;
};

}  // namespace ombrix
