/*
 * Builds the strip once, adds it to the tab's view in show() and takes it out in hide(); the
 * field's events go to the owner or straight back to hide().
 */
#include "game/room/GameTableInput.h"

#include "core/LocalizedStrings.h"
#include "game/room/GameRoomWebController.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/ImageView.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

GameTableInput::GameTableInput(GameRoomWebController& owner) : owner_(owner) {
  // Only a starting width: show() sets the real one, and the flexible masks carry it to the field.
  // At 320 the field is 320 - 31 = 289 wide; in a strip of 480 it grows to 449.
  const float width = 320;
  view_ = std::make_shared<platform::View>(platform::Rect(0, kY, width, kHeight));
  view_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth);
  view_->setBackgroundColor(std::nullopt);
  auto label = std::make_shared<platform::ImageView>(
      OmbrixWidget::newImageFromResource(PLS(u"game-createtable-inputlabel"), true));
  view_->addSubview(label);
  field_ = std::make_shared<platform::TextField>(
      platform::Rect(kFieldX, kFieldY, width - kFieldWidthInset, kFieldHeight));
  field_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth);
  field_->setBackground(OmbrixWidget::newImageFromResource(u"game-createtable-input", true));
  field_->setBorderStyle(platform::TextBorderStyle::None);
  field_->setBackgroundColor(std::nullopt);
  field_->setReturnKeyType(platform::ReturnKeyType::Done);
  field_->setKeyboardType(platform::KeyboardType::Default);
  field_->setDelegate(this);
  view_->addSubview(field_);
}

GameTableInput::~GameTableInput() {
  // The tab's view shares ownership of the strip while it is shown, so the field may outlast this
  // object and must not keep a pointer to it.
  field_->setDelegate(nullptr);
}

void GameTableInput::show() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::View* page = owner_.pageView();
  if (!page) return;
  view_->setFrame(platform::Rect(0, kY, page->bounds().size.width, kHeight));
  page->addSubview(view_);
  field_->becomeFirstResponder();
}

void GameTableInput::hide() {
  OMBRIX_CHECK_MAIN_THREAD();
  field_->resignFirstResponder();
  view_->removeFromSuperview();
}

bool GameTableInput::textFieldShouldReturn(platform::TextField& field) {
  OMBRIX_CHECK_MAIN_THREAD();
  const platform::String text = field.text();
  // The name goes out before the field is emptied. Editing that ends without return comes through
  // textFieldDidEndEditing() alone, which drops the text unsent.
  owner_.tableNameEntered(text);
  field.setText(platform::String());
  hide();
  return true;
}

void GameTableInput::textFieldDidEndEditing(platform::TextField& field) {
  OMBRIX_CHECK_MAIN_THREAD();
  field.setText(platform::String());
  hide();
}

}  // namespace ombrix
