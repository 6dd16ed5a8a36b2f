/*
 * Stacks a rounded box and, above it, a content view with the page and the Close button on a
 * half-transparent black cover. The constructor builds the tree once; showInView() then works out
 * the frames from the view it is given, opens the user's page and attaches the card. Close
 * detaches the whole cover, and the same object can be shown again for another user.
 */
#include "game/room/GameUserInfoView.h"

#include <cmath>

#include "core/LocalizedStrings.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Font.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

namespace {

// Rounds each number up on its own, so that frames start and measure in whole points: 96.5 becomes
// 97, 250 stays 250.
platform::Rect userInfoCeil(const platform::Rect& r) {
  return platform::Rect(std::ceil(r.origin.x), std::ceil(r.origin.y), std::ceil(r.size.width),
                        std::ceil(r.size.height));
}

}  // namespace

GameUserInfoView::GameUserInfoView(PageControllerPtr page) : page_(std::move(page)) {
  setBackgroundColor(platform::Color::grey(0, 0.5f));
  box_ = std::make_shared<PRoundedCornerView>();
  box_->setRadius(6);
  box_->setShadowBlur(3);
  box_->setShadowOffset(platform::Size(3, -3));
  box_->setBackgroundColor(std::nullopt);
  box_->setFillColor(OmbrixStyle::sharedInstance().viewBackgroundColor());
  addSubview(box_);
  content_ = std::make_shared<platform::View>();
  content_->setBackgroundColor(std::nullopt);
  addSubview(content_);
  if (page_) content_->addSubview(page_->pageView().shared_from_this());
  close_ = OmbrixWidget::newWhiteButton();
  close_->setTitle(u"Close");
  close_->titleLabel().setFont(platform::Font::fontWithName(u"Helvetica-Bold", 15));
  // The button belongs to this view: it cannot outlive it.
  close_->addTarget(
      this, [this](platform::Control&) { hide(); }, platform::ControlEvents::TouchUpInside);
  content_->addSubview(close_);
}

void GameUserInfoView::showInView(platform::View& view, int32_t userId,
                                  const platform::String& username) {
  OMBRIX_CHECK_MAIN_THREAD();
  userId_ = userId;
  username_ = username;
  if (page_) {
    page_->resizeWithFrame(platform::Rect(0, 0, kPageSide, kPageSide), false);
    page_->openUrl(platform::format(u"%@?uid=%d", PLS(u"static_userinfo"), userId));
  }
  // The button decides its own height, and the content and box are sized from it. With a height of
  // 37 in a 320 x 480 view, the content is 250 x 287 at (35, 97) and the box 270 x 307 at (25,
  // 87).
  const float buttonHeight = close_->sizeThatFits(platform::Size(kButtonWidth, 0)).height;
  close_->setFrame(userInfoCeil(
      platform::Rect((kPageSide - kButtonWidth) / 2, kPageSide, kButtonWidth, buttonHeight)));
  const platform::Size content(kPageSide, kPageSide + buttonHeight);
  setFrame(view.bounds());
  const platform::Point middle(view.bounds().size.width / 2, view.bounds().size.height / 2);
  content_->setFrame(userInfoCeil(platform::Rect(
      middle.x - content.width / 2, middle.y - content.height / 2, content.width, content.height)));
  const platform::Size box(content.width + 2 * kBoxPadding, content.height + 2 * kBoxPadding);
  box_->setFrame(userInfoCeil(
      platform::Rect(middle.x - box.width / 2, middle.y - box.height / 2, box.width, box.height)));
  // The card must already be held by a shared pointer here; the view then shares it until hide().
  view.addSubview(shared_from_this());
}

}  // namespace ombrix
