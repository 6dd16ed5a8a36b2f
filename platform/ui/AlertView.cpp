/*
 * Collects button titles first and makes views from them only in show(), which builds the box,
 * covers the key window and lays everything out. Both a tap and a keyboard press go through
 * clickButtonAtIndex(), which reports the click and passes on to dismissWithClickedButtonIndex().
 * The visible_ flag is the gate for all three: a repeated show, or a click or dismissal while not
 * shown, does nothing. Button indices are positions in titles_, and build() fills buttons_ in the
 * same order.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {
constexpr float kBoxWidth = 284, kButtonHeight = 43, kMargin = 12;

// Weak entries, so that the list does not keep an alert alive; show() clears out the expired ones
// and visibleAlerts() skips them.
std::vector<std::weak_ptr<AlertView>>& shownAlerts() {
  static std::vector<std::weak_ptr<AlertView>> alerts;
  return alerts;
}
}  // namespace

AlertView::AlertView(String title, String message, AlertViewDelegate* delegate,
                     String cancelButtonTitle, std::vector<String> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
  setBackgroundColor(Color::black().withAlpha(0.4f));
  // An empty cancel title means no cancel button and leaves cancelIndex_ at -1; otherwise the
  // cancel button is added first and gets index 0.
  if (!cancelButtonTitle.empty()) cancelIndex_ = addButtonWithTitle(cancelButtonTitle);
  for (auto& t : otherButtonTitles) addButtonWithTitle(t);
}

void AlertView::setTitle(String title) {
  title_ = std::move(title);
  if (titleLabel_) titleLabel_->setText(title_);
  setNeedsLayout();
}

void AlertView::setMessage(String message) {
  message_ = std::move(message);
  if (messageLabel_) messageLabel_->setText(message_);
  setNeedsLayout();
}

int32_t AlertView::addButtonWithTitle(const String& title) {
  OMBRIX_CHECK_MAIN_THREAD();
  titles_.push_back(title);
  return int32_t(titles_.size()) - 1;
}

String AlertView::buttonTitleAtIndex(int32_t index) const {
  return index >= 0 && index < numberOfButtons() ? titles_[size_t(index)] : String();
}

// With no cancel button cancelIndex_ is -1, which matches no index, so the result is 0 whenever
// there is a button. With a lone cancel button at 0 it is -1.
int32_t AlertView::firstOtherButtonIndex() const {
  for (int32_t i = 0; i < numberOfButtons(); ++i)
    if (i != cancelIndex_) return i;
  return -1;
}

std::vector<Button*> AlertView::dialogButtons() const {
  std::vector<Button*> buttons;
  for (const auto& b : buttons_) buttons.push_back(b.get());
  return buttons;
}

int32_t AlertView::dialogDefaultIndex() const {
  const int32_t other = firstOtherButtonIndex();
  return other >= 0 ? other : cancelIndex_;
}

int32_t AlertView::dialogCancelIndex() const {
  return cancelIndex_ >= 0 || numberOfButtons() != 1 ? cancelIndex_ : 0;
}

Button* AlertView::buttonAtIndex(int32_t index) const {
  return index >= 0 && size_t(index) < buttons_.size() ? buttons_[size_t(index)].get() : nullptr;
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
  std::vector<std::shared_ptr<AlertView>> out;
  for (auto& w : shownAlerts())
    if (auto a = w.lock(); a && a->visible_) out.push_back(a);
  return out;
}

// The box: title, message, then the buttons (two side by side, otherwise one per row).
void AlertView::build() {
  if (box_) box_->removeFromSuperview();
  box_ = std::make_shared<View>(Rect(0, 0, kBoxWidth, 100));
  box_->setBackgroundColor(Color::rgb(0.1f, 0.17f, 0.38f).withAlpha(0.92f));
  box_->layer().setCornerRadius(10);
  box_->layer().setBorderWidth(2);
  box_->layer().setBorderColor(Color::white().withAlpha(0.8f));
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setBackgroundColor(std::nullopt);
  titleLabel_->setFont(Font::boldSystemFont(18));
  titleLabel_->setTextColor(Color::white());
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setNumberOfLines(0);
  titleLabel_->setText(title_);
  messageLabel_ = std::make_shared<Label>();
  messageLabel_->setBackgroundColor(std::nullopt);
  messageLabel_->setFont(Font::systemFont(16));
  messageLabel_->setTextColor(Color::white());
  messageLabel_->setTextAlignment(TextAlignment::Center);
  messageLabel_->setNumberOfLines(0);
  messageLabel_->setText(message_);
  box_->addSubview(titleLabel_);
  box_->addSubview(messageLabel_);
  buttons_.clear();
  for (int32_t i = 0; i < numberOfButtons(); ++i) {
    auto b = Button::create(ButtonType::Custom);
    b->setTitle(titles_[size_t(i)]);
    b->setFont(Font::boldSystemFont(17));
    b->setBackgroundColor(i == cancelIndex_ ? Color::grey(0.15f, 0.6f) : Color::grey(1, 0.25f));
    b->layer().setCornerRadius(6);
    b->layer().setBorderWidth(1);
    b->layer().setBorderColor(Color::white().withAlpha(0.5f));
    // The action captures this without owning it: the alert holds its buttons, so an owning
    // capture would form a cycle and neither would be freed.
    b->addAction(whileAlive(this, [this, i](Control&) { clickButtonAtIndex(i); }),
                 ControlEvents::TouchUpInside);
    buttons_.push_back(b);
    box_->addSubview(b);
  }
  addSubview(box_);
}

// Works down the box with y as the running top edge, so that its final value is the box's height.
// The box is then centred in the alert's bounds.
void AlertView::layoutSubviews() {
  if (!box_) return;
  const Rect b = bounds();
  const float inner = kBoxWidth - 2 * kMargin;
  float y = kMargin;
  const Size ts = titleLabel_->sizeThatFits(Size{inner, 0});
  titleLabel_->setFrame(Rect(kMargin, y, inner, std::ceil(ts.height)));
  y += std::ceil(ts.height) + (title_.empty() ? 0 : 6);
  const Size ms = messageLabel_->sizeThatFits(Size{inner, 0});
  messageLabel_->setFrame(Rect(kMargin, y, inner, std::ceil(ms.height)));
  y += std::ceil(ms.height) + kMargin;
  if (buttons_.size() == 2) {
    // With a box width of 284 and margins of 12, inner is 260 and w is floor(248 / 2) = 124; the
    // second button starts at 148 and ends at 272, one margin short of the edge.
    const float w = std::floor((inner - kMargin) / 2);
    buttons_[0]->setFrame(Rect(kMargin, y, w, kButtonHeight));
    buttons_[1]->setFrame(Rect(kMargin * 2 + w, y, w, kButtonHeight));
    y += kButtonHeight + kMargin;
  } else {
    for (auto& button : buttons_) {
      button->setFrame(Rect(kMargin, y, inner, kButtonHeight));
      y += kButtonHeight + 8;
    }
    // Turns the gap of 8 after the last button into a full margin: three buttons take 3 * 51 + 4 =
    // 157.
    if (!buttons_.empty()) y += kMargin - 8;
  }
  box_->setFrame(Rect(std::floor((b.size.width - kBoxWidth) / 2),
                      std::floor((b.size.height - y) / 2), kBoxWidth, y));
}

void AlertView::show() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (visible_) return;
  // Null when no shared_ptr owns the alert; it is then built and reported as presented, but
  // neither listed nor put in a window.
  auto self = std::static_pointer_cast<AlertView>(weak_from_this().lock());
  if (delegate_) delegate_->willPresentAlertView(*this);
  visible_ = true;
  if (self) {
    std::erase_if(shownAlerts(), [](const std::weak_ptr<AlertView>& w) { return w.expired(); });
    shownAlerts().push_back(self);
  }
  build();
  resetDialogFocus();
  if (Window* w = Application::shared().keyWindow(); w && self) {
    setTransform(AffineTransform::identity());
    setFrame(w->bounds());
    // Upright to the person holding the device: turned with the status bar.
    const InterfaceOrientation o = Application::shared().statusBarOrientation();
    if (o != InterfaceOrientation::Portrait) turnScreenView(*this, o);
    w->addSubview(self);
  }
  layoutIfNeeded();
  if (delegate_) delegate_->didPresentAlertView(*this);
}

void AlertView::dismissWithClickedButtonIndex(int32_t buttonIndex, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  (void)animated;
  if (!visible_) return;
  // Holds the alert until the end of the method, as a delegate callback or the removal from the
  // superview may drop the last other reference.
  auto keep = weak_from_this().lock();
  if (delegate_) delegate_->alertViewWillDismissWithButtonIndex(*this, buttonIndex);
  // Cleared before the removal and the last callback, so a dismissal called from there returns at
  // once.
  visible_ = false;
  removeFromSuperview();
  if (delegate_) delegate_->alertViewDidDismissWithButtonIndex(*this, buttonIndex);
}

void AlertView::clickButtonAtIndex(int32_t buttonIndex) {
  if (!visible_ || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return;
  auto keep = weak_from_this().lock();
  if (delegate_) delegate_->alertViewClickedButtonAtIndex(*this, buttonIndex);
  // The delegate may have dismissed the alert itself in its click callback; this call then finds
  // visible_ false and does nothing.
  dismissWithClickedButtonIndex(buttonIndex, true);
}

}  // namespace platform
