/*
 * Builds a form once in loadView, then keeps it in step with its controls: a new segment repaints
 * the title row, editing re-evaluates the Done button, and both Done and the Go key end in submit.
 * There the segment index and the two texts are copied into im_ and handed to the delegate, or an
 * alert goes up when a text is empty. The text fields belong to the controller and are moved into
 * whichever cells the table shows, so their text outlives the cells. loadView has to run before
 * the table, field and submit methods, which dereference the controls without a null check.
 */
#include "messaging/IMConfigController.h"

#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/WidgetFunctions.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {
// The row numbers double as indexes into kRowIdentifiers, so both lines have to change together.
constexpr int32_t kRowTitle = 0, kRowName = 1, kRowPassword = 2;
// One reuse identifier per row: a dequeued cell comes back to the same kind of row, so the title
// row never receives a cell that holds a text field.
constexpr const char16_t* kRowIdentifiers[] = {u"title", u"name", u"password"};
}  // namespace

// The controls were given raw pointers to this object and are shared with the view tree, which may
// hold them longer. The null tests cover a controller whose loadView never ran.
IMConfigController::~IMConfigController() {
  if (nameField_) nameField_->setDelegate(nullptr);
  if (pwField_) pwField_->setDelegate(nullptr);
  if (tableView_) {
    tableView_->setDataSource(nullptr);
    tableView_->setDelegate(nullptr);
  }
}

// Each control is made only if it is missing, so loading again reuses the controls with their text
// and selection; only the container view is new.
void IMConfigController::loadView() {
  OMBRIX_CHECK_MAIN_THREAD();
  hasAlert_ = false;
  platform::ViewPtr view = OmbrixWidget::newContentViewForViewController();
  const float width = view->bounds().size.width;
  if (!segmentedControl_) {
    // One segment per network the server offered at sign-in; images "4", "5", ...
    const Value networks = clientAccount().protocol();
    // A value that is not an array gives no segments. A name that is not a string still takes an
    // empty entry, so imNames_ and images_ stay equally long and one index fits both.
    for (size_t i = 0; networks.isArray() && i < networks.count(); ++i) {
      imNames_.push_back(networks[i].isString() ? networks[i].string() : String());
      images_.push_back(OmbrixWidget::newImageFromResource(
          platform::format(u"%d", static_cast<int32_t>(i) + 4), true));
    }
    segmentedControl_ = platform::SegmentedControl::createWithImages(images_);
    segmentedControl_->setSegmentedControlStyle(platform::SegmentedControlStyle::Plain);
    // Selected before the target is attached, while tableView_ may still be null: switchIM would
    // dereference it.
    segmentedControl_->setSelectedSegmentIndex(0);
    // With a width of 320 the bar is 300 wide and centred at 160, leaving 10 on each side. Its
    // height of 40 around a centre of 30 puts the lower edge at 50, where the table begins.
    segmentedControl_->setFrame({0, 0, width - 20, 40});
    segmentedControl_->setCenter(widgetPointMake(width * 0.5f, 30));
    segmentedControl_->addTarget(
        this, [this](platform::Control&) { switchIM(); }, platform::ControlEvents::ValueChanged);
  }
  if (!tableView_) {
    tableView_ = std::make_shared<platform::TableView>(
        platform::Rect{0, segmentedControl_->frame().maxY(), width, 200},
        platform::TableViewStyle::Grouped);
    tableView_->setScrollEnabled(false);
    tableView_->setBackgroundColor(platform::Color::clear());
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
  }
  if (!nameField_) {
    nameField_ = std::make_shared<platform::TextField>();
    nameField_->setPlaceholder(PLS(u"Account Name"));
    nameField_->setReturnKeyType(platform::ReturnKeyType::Next);
    nameField_->traits().autocapitalizationType = platform::TextAutocapitalizationType::None;
    nameField_->setKeyboardType(platform::KeyboardType::URL);
    nameField_->setKeyboardAppearance(platform::KeyboardAppearance::Alert);
    nameField_->traits().autocorrectionType = platform::TextAutocorrectionType::No;
    nameField_->setDelegate(this);
    // The account is read only when the field is made, so a setIm after the first loadView does
    // not change the text shown.
    if (im_) nameField_->setText(im_->user());
  }
  if (!pwField_) {
    pwField_ = std::make_shared<platform::TextField>();
    pwField_->setPlaceholder(PLS(u"Password"));
    // Next on the name field and Go here match textFieldShouldReturn, which moves on from the
    // first and submits from the second.
    pwField_->setReturnKeyType(platform::ReturnKeyType::Go);
    pwField_->traits().autocapitalizationType = platform::TextAutocapitalizationType::None;
    pwField_->setKeyboardAppearance(platform::KeyboardAppearance::Alert);
    pwField_->setSecureTextEntry(true);
    pwField_->traits().autocorrectionType = platform::TextAutocorrectionType::No;
    pwField_->setDelegate(this);
    if (im_) pwField_->setText(im_->pass());
  }
  view->addSubview(segmentedControl_);
  view->addSubview(tableView_);
  setTitle(u"Add IM");
  setView(view);
}

void IMConfigController::viewDidLoad() {
  OMBRIX_CHECK_MAIN_THREAD();
  nameField_->becomeFirstResponder();
}

int32_t IMConfigController::tableViewNumberOfRowsInSection(platform::TableView&, int32_t) {
  return 3;
}

// A reused cell arrives with its former content, so the callers have to overwrite or clear it; the
// selection style is set once, at creation.
std::shared_ptr<platform::TableViewCell> IMConfigController::cellForIdentifier(
    const String& identifier) {
  if (auto cell = tableView_->dequeueReusableCellWithIdentifier(identifier)) return cell;
  auto cell =
      std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, identifier);
  cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
  return cell;
}

void IMConfigController::fillTitleRow(platform::TableViewCell& cell) {
  const int32_t selected = segmentedControl_->selectedSegmentIndex();
  // With three names the valid indexes are 0 to 2. Anything else, such as -1 for no selection,
  // blanks the image and the text so that a reused cell shows no earlier network.
  const bool known = selected >= 0 && static_cast<size_t>(selected) < imNames_.size();
  cell.imageView().setImage(known ? images_[static_cast<size_t>(selected)] : nullptr);
  cell.textLabel().setText(known ? imNames_[static_cast<size_t>(selected)] : String());
}

void IMConfigController::layOutFieldRow(platform::TableViewCell& cell, const String& text,
                                        const std::shared_ptr<platform::TextField>& field) {
  platform::View& content = cell.contentView();
  // Walks a copy, because removeFromSuperview changes the list being read. The text field may be
  // among those removed; the controller's own pointer keeps it alive until it is added again
  // below.
  for (const platform::ViewPtr& subview : std::vector<platform::ViewPtr>(content.subviews()))
    subview->removeFromSuperview();
  auto label = std::make_shared<platform::Label>(platform::Rect{10, 0, 85, 30});
  label->setBackgroundColor(platform::Color::clear());
  label->setFont(platform::Font::fontWithName(u"Helvetica-Bold", 14));
  label->setTextColor(platform::Color::black());
  label->setText(text);
  label->setCenter({label->center().x, content.bounds().size.height * 0.5f});
  content.addSubview(label);
  const platform::Rect labelFrame = label->frame();
  // The label spans x 10 to 95. In a content view 300 wide the field starts at 95 and is 300 - 85
  // - 40 = 175 wide, ending at 270.
  field->setFrame(
      {labelFrame.maxX(), 0, content.bounds().size.width - labelFrame.size.width - 40, 30});
  field->setCenter({field->center().x, label->center().y + 4.0f});
  content.addSubview(field);
}

std::shared_ptr<platform::TableViewCell> IMConfigController::tableViewCellForRowAtIndexPath(
    platform::TableView&, const platform::IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Keeps the index inside kRowIdentifiers: a row of -1 is served as the title row and a row of 5
  // as the password row.
  const int32_t row = std::clamp(indexPath.row, kRowTitle, kRowPassword);
  auto cell = cellForIdentifier(kRowIdentifiers[row]);
  if (row == kRowTitle) {
    fillTitleRow(*cell);
  } else if (row == kRowName) {
    layOutFieldRow(*cell, PLS(u"Account:"), nameField_);
  } else {
    layOutFieldRow(*cell, PLS(u"Password") + u":", pwField_);
  }
  widgetViewFrameCeil(cell->contentView(), true);
  return cell;
}

void IMConfigController::tableViewDidSelectRowAtIndexPath(platform::TableView&,
                                                          const platform::IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A tap anywhere on the row, its label included, puts the cursor in the field.
  if (indexPath.row == kRowName) nameField_->becomeFirstResponder();
  if (indexPath.row == kRowPassword) pwField_->becomeFirstResponder();
}

void IMConfigController::switchIM() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Repaints the title cell in place. Reloading the table would detach the text fields and lay
  // them out again, possibly in the middle of an edit. Without a cell there is nothing to do, as
  // the row reads the selection when it is next built.
  if (auto cell = tableView_->cellForRowAtIndexPath({0, kRowTitle})) fillTitleRow(*cell);
}

// Tests only for emptiness: a single blank counts as text.
bool IMConfigController::validInput() const {
  return !nameField_->text().empty() && !pwField_->text().empty();
}

void IMConfigController::reloadRightBarButton() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::NavigationItem& item = navigationItem();
  // Acts only when the button's presence disagrees with the input, so further keystrokes neither
  // rebuild the button nor replay its animation.
  if (validInput()) {
    if (!item.rightBarButtonItem())
      item.setRightBarButtonItem(
          platform::BarButtonItem::createWithSystemItem(
              platform::BarButtonSystemItem::Done,
              platform::whileAlive(this, [this](platform::BarButtonItem&) { submit(); })),
          true);
  } else if (item.rightBarButtonItem()) {
    item.setRightBarButtonItem(nullptr, true);
  }
}

// Entering a field checks both texts again: a prefilled account gets Done before anything is
// typed, and the last keystroke made in the other field is counted now.
void IMConfigController::textFieldDidBeginEditing(platform::TextField&) {
  OMBRIX_CHECK_MAIN_THREAD();
  reloadRightBarButton();
}

// The check runs before the change is applied, so Done follows one keystroke late.
bool IMConfigController::textFieldShouldChangeCharactersInRange(platform::TextField&,
                                                                platform::TextRange,
                                                                const String&) {
  OMBRIX_CHECK_MAIN_THREAD();
  reloadRightBarButton();
  return true;
}

bool IMConfigController::textFieldShouldReturn(platform::TextField& field) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (&field == nameField_.get()) {
    pwField_->becomeFirstResponder();
  } else if (&field == pwField_.get()) {
    submit();
  }
  return true;
}

void IMConfigController::submit() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Checked again here because Go can be pressed while Done is absent, and Done itself lags behind
  // the typing.
  if (!validInput()) {
    showAlert();
    return;
  }
  // An account passed in through setIm is changed in place, so other holders of the pointer see
  // the new values. One made here stays in im_ and is reused by a later submit.
  if (!im_) im_ = std::make_shared<imGroup>();
  // The network is stored as its position in the list the segments were built from.
  im_->setProt(segmentedControl_->selectedSegmentIndex());
  im_->setUser(nameField_->text());
  im_->setPass(pwField_->text());
  // The delegate pops this screen: keep it alive through the call.
  const std::shared_ptr<platform::ViewController> keep = shared_from_this();
  if (delegate_) delegate_->imAccountConfigured(im_, *this);
}

void IMConfigController::showAlert() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Go still reaches submit while the alert is up and Done is disabled, so the flag is what
  // prevents a second alert.
  if (hasAlert_) return;
  auto alert = std::make_shared<PSimpleAlertView>();
  alert->setText(PLS(u"accountNameAndPass"));
  alert->setIcon(kAlertIconWarning);
  alert->setDelegate(this);
  alert->showInView(view().get());
  hasAlert_ = true;
  if (const auto& right = navigationItem().rightBarButtonItem()) right->setEnabled(false);
}

// Whichever button was pressed, this undoes both effects of showAlert: the flag and the disabled
// Done button.
void IMConfigController::buttonClickedFromAlert(PSimpleAlertView&, const String&, int32_t) {
  OMBRIX_CHECK_MAIN_THREAD();
  hasAlert_ = false;
  if (const auto& right = navigationItem().rightBarButtonItem()) right->setEnabled(true);
}

}  // namespace ombrix
