/*
 * Feeds a chat window from one text field: the field and the emoticon panel report to this object,
 * which passes lines, notices and position changes on to its owner. build() has to run before the
 * other parts do anything, and the methods that use the field directly do nothing while it is
 * null. The invitation shown in an idle field is ordinary field text, so beginning and ending an
 * edit must take it out and put it back. The emoticon button relies on that by giving the field
 * focus before the panel opens.
 */
#include "messaging/ChatInputBar.h"

#include <algorithm>
#include <cmath>

#include "core/LocalizedStrings.h"
#include "messaging/IMChatController.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::Rect;
using platform::String;

namespace chatinput_detail {
// Gap between the field's right edge and the emoticon button; it is taken off the field's width.
constexpr float kFieldMargin = 4;
}  // namespace chatinput_detail

// The field and the panel are shared with the view tree and can outlive this object, so their raw
// delegate pointers are cleared. Both are null if build() or showEmoticonPanel() never ran.
ChatInputBar::~ChatInputBar() {
  if (field_) field_->setDelegate(nullptr);
  if (emoticonPanel_) emoticonPanel_->setEmoticonDelegate(nullptr);
}

void ChatInputBar::build(platform::View& parent, const Rect& bounds) {
  bar_ = std::make_shared<platform::ImageView>(
      Rect(0, bounds.size.height - kHeight, bounds.size.width, kHeight));
  bar_->setImage(OmbrixWidget::newImageFromResource(u"input-background", true));
  bar_->setUserInteractionEnabled(true);
  emoticonButton_ = std::make_shared<platform::Button>();
  const platform::ImagePtr face = OmbrixWidget::newImageFromResource(u"emoticon-btn", true);
  emoticonButton_->setImage(face);
  // Without the image the button still gets a 30 x 30 area, and the field's width below is
  // computed from the same size.
  const platform::Size faceSize = face ? face->size() : platform::Size{30, 30};
  // Flush right and centred in the bar: a 30-point face gives y = (44 - 30) / 2 = 7. In bounds 320
  // wide the button starts at 290 and the field ends at 286.
  emoticonButton_->setFrame(Rect(bounds.size.width - faceSize.width,
                                 std::round(0.5f * (kHeight - faceSize.height)), faceSize.width,
                                 faceSize.height));
  emoticonButton_->addAction([this](platform::Control&) { showEmoticonPanel(); },
                             platform::ControlEvents::TouchDown);
  field_ = std::make_shared<PSimpleChatInputField>(
      Rect(0, std::round(0.5f * (kHeight - kFieldHeight)),
           bounds.size.width - chatinput_detail::kFieldMargin - faceSize.width, kFieldHeight));
  field_->setBackgroundColor(platform::Color::clear());
  field_->traits().keyboardAppearance = platform::KeyboardAppearance::Alert;
  field_->traits().returnKeyType = platform::ReturnKeyType::Send;
  field_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
  field_->setText(PLS(u"Tap here to chat"));
  field_->setMaxLength(kMaxMessageLength);
  field_->setDelegate(this);
  bar_->addSubview(field_);
  bar_->addSubview(emoticonButton_);
  parent.addSubview(bar_);
}

void ChatInputBar::endEditing() {
  if (field_) field_->resignFirstResponder();
}

float ChatInputBar::typingRaise() const {
  // The device's keyboard covers the bar by kTypingRaise; a keyboard that takes less room
  // (none in a desktop window) covers that much less, and the bar stays where it is when it
  // covers nothing.
  const float covered = platform::Keyboard::height() - (platform::Keyboard::kHeight - kTypingRaise);
  return std::max(0.0f, covered - owner_.adSpace());
}

bool ChatInputBar::textFieldShouldReturn(platform::TextField& field) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (owner_.sendText(field.text())) field.setText(String());
  return false;
}

void ChatInputBar::textFieldDidBeginEditing(platform::TextField& field) {
  OMBRIX_CHECK_MAIN_THREAD();
  editing_ = true;
  // Only the invitation goes: a draft (kept by a refused send, or left when a tap on the list
  // ended editing) is text the user typed and neither sent nor deleted.
  if (field.text() == PLS(u"Tap here to chat")) field.setText(String());
  owner_.setInputMovedUp(typingRaise());
  emoticonButton_->setEnabled(true);
  owner_.placeBarItems();
}

void ChatInputBar::textFieldDidEndEditing(platform::TextField& field) {
  OMBRIX_CHECK_MAIN_THREAD();
  editing_ = false;
  // Undoes the raise the window reports instead of computing typingRaise() again, which may give
  // another number once the keyboard height or the ad space has changed.
  owner_.setInputMovedUp(-owner_.inputRaise());
  if (field.text().empty()) field.setText(PLS(u"Tap here to chat"));
  owner_.placeBarItems();
}

void ChatInputBar::textFieldDidCutText(platform::TextField&, size_t) {
  OMBRIX_CHECK_MAIN_THREAD();
  owner_.notice(platform::format(PLS(u"messageCut"), int32_t(kMaxMessageLength)));
}

void ChatInputBar::showEmoticonPanel() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!field_) return;
  // Focus comes before the panel: beginning to edit removes the invitation, so a chosen code is
  // not appended to it.
  if (!field_->isFirstResponder()) field_->becomeFirstResponder();
  // A replaced panel may still be on screen, held by its superview; without its delegate it can no
  // longer write into the field.
  if (emoticonPanel_) emoticonPanel_->setEmoticonDelegate(nullptr);
  emoticonPanel_ = OMXEmoticonPanelView::create();
  emoticonPanel_->setTitle(PLS(u"Emoticons"));
  emoticonPanel_->setEmoticonDelegate(this);
  platform::TabBarController* tabs = owner_.tabBarController();
  platform::View* host = tabs ? tabs->view().get() : owner_.view()->window();
  // The chat's own view is the last resort when neither the tab bar controller nor the window
  // gives a view.
  emoticonPanel_->showInView(host ? host : owner_.view().get());
}

void ChatInputBar::emoticonSelectedEscapedText(int32_t, const String& code) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!field_) return;
  const String text = field_->text();
  // The draft goes in as an argument, never as the format, so a percent sign the user typed stays
  // plain text.
  field_->setText(text.empty() ? code : platform::format(u"%@%@", text, code));
}

}  // namespace ombrix
