#include "platform/ui/SearchBar.h"

#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/Button.h"

namespace platform {

namespace {
constexpr float kSearchBarMargin = 6;
constexpr float kSearchBarCancelWidth = 60;
constexpr float kSearchBarFieldHeight = 31;
}  // namespace

SearchBar::SearchBar() : View(Rect(0, 0, 320, kHeight)) {
  setUp();
}

SearchBar::SearchBar(const Rect& frame) : View(frame) {
  setUp();
}

SearchBar::~SearchBar() {
  field_->setDelegate(nullptr);
}

void SearchBar::setUp() {
  field_ = std::make_shared<TextField>();
  field_->setBorderStyle(TextBorderStyle::RoundedRect);
  field_->setBackgroundColor(Color::white());
  field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
  field_->setReturnKeyType(ReturnKeyType::Search);
  field_->setDelegate(this);
  // The clear button and typing both come through here.
  field_->addTarget(
      this,
      [this](Control&) {
        if (delegate_) delegate_->searchBarTextDidChange(*this, field_->text());
      },
      ControlEvents::EditingChanged);
  addSubview(field_);
  cancel_ = std::make_shared<Button>(ButtonType::RoundedRect);
  cancel_->setTitle(u"Cancel");
  cancel_->addTarget(
      this,
      [this](Control&) {
        if (delegate_) delegate_->searchBarCancelButtonClicked(*this);
      },
      ControlEvents::TouchUpInside);
  setNeedsLayout();
}

void SearchBar::setBarStyle(BarStyle style) {
  barStyle_ = style;
  setNeedsDisplay();
}

void SearchBar::setTintColor(std::optional<Color> color) {
  tintColor_ = color;
  setNeedsDisplay();
}

void SearchBar::setShowsCancelButton(bool shows) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (shows == showsCancel_) return;
  showsCancel_ = shows;
  if (shows)
    addSubview(cancel_);
  else
    cancel_->removeFromSuperview();
  setNeedsLayout();
}

void SearchBar::layoutSubviews() {
  const Rect b = bounds();
  const float cancel = showsCancel_ ? kSearchBarCancelWidth + kSearchBarMargin : 0;
  const float fieldHeight = std::min(kSearchBarFieldHeight, b.size.height);
  field_->setFrame(Rect(kSearchBarMargin, (b.size.height - fieldHeight) / 2,
                        std::max(0.0f, b.size.width - 2 * kSearchBarMargin - cancel), fieldHeight));
  if (showsCancel_)
    cancel_->setFrame(Rect(b.size.width - kSearchBarMargin - kSearchBarCancelWidth,
                           (b.size.height - fieldHeight) / 2, kSearchBarCancelWidth, fieldHeight));
}

void SearchBar::drawRect(GraphicsContext& context, const Rect& /*rect*/) {
  Color bar = barStyle_ == BarStyle::Default ? Color::rgb(0.69f, 0.74f, 0.79f) : Color::black();
  if (tintColor_) bar = *tintColor_;
  context.setFillColor(bar);
  context.fillRect(bounds());
}

bool SearchBar::textFieldShouldBeginEditing(TextField& /*field*/) {
  return delegate_ ? delegate_->searchBarShouldBeginEditing(*this) : true;
}

void SearchBar::textFieldDidBeginEditing(TextField& /*field*/) {
  if (delegate_) delegate_->searchBarTextDidBeginEditing(*this);
}

bool SearchBar::textFieldShouldEndEditing(TextField& /*field*/) {
  return delegate_ ? delegate_->searchBarShouldEndEditing(*this) : true;
}

void SearchBar::textFieldDidEndEditing(TextField& /*field*/) {
  if (delegate_) delegate_->searchBarTextDidEndEditing(*this);
}

bool SearchBar::textFieldShouldChangeCharactersInRange(TextField& /*field*/, TextRange range,
                                                       const String& replacement) {
  return delegate_ ? delegate_->searchBarShouldChangeTextInRange(*this, range, replacement) : true;
}

bool SearchBar::textFieldShouldReturn(TextField& /*field*/) {
  auto keep = weak_from_this().lock();
  if (delegate_) delegate_->searchBarSearchButtonClicked(*this);
  return true;
}

}  // namespace platform
