/*
 * Shows a two-step choice, first a person and then one of that person's numbers, in a single list
 * whose rows are rebuilt at each step. selected_ decides the step: null lists people_, otherwise
 * phones(). A row tap calls the same select method a driver would call by index, and the
 * delegate's answer decides whether selected_ is set. The people are a snapshot, but names and
 * numbers are read from the shared Person objects when needed.
 */
#include "platform/addressbookui/PeoplePickerNavigationController.h"

#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"

namespace platform {

String personDisplayName(const Person& person) {
  const String first = person.value(PersonProperty::FirstName).value_or(String());
  const String last = person.value(PersonProperty::LastName).value_or(String());
  // Joins with a space only when both names are there: "Ann" and "Lee" give "Ann Lee", while "Lee"
  // alone has no leading space.
  if (!first.empty() || !last.empty())
    return first.empty() ? last : last.empty() ? first : first + u" " + last;
  if (auto organization = person.value(PersonProperty::Organization)) return *organization;
  const std::vector<LabeledValue> phones = person.multiValue(PersonMultiProperty::Phone);
  return phones.empty() ? String() : phones.front().value;
}

void PeoplePickerNavigationController::setAddressBook(const AddressBook& book) {
  people_ = book.copyArrayOfAllPeople();
  selected_.reset();
  if (isViewLoaded()) showRows();
}

std::vector<String> PeoplePickerNavigationController::phones() const {
  std::vector<String> numbers;
  if (selected_)
    for (const LabeledValue& phone : selected_->multiValue(PersonMultiProperty::Phone))
      numbers.push_back(phone.value);
  return numbers;
}

bool PeoplePickerNavigationController::selectPersonAtIndex(size_t index) {
  if (index >= people_.size()) return false;
  // Holds its own pointer, because the delegate may call setAddressBook(), which replaces people_
  // during the call.
  const PersonPtr person = people_[index];
  // The delegate usually dismisses this screen: keep it alive through the call.
  const std::shared_ptr<ViewController> keep = shared_from_this();
  if (delegate_ && delegate_->peoplePickerShouldContinueAfterSelectingPerson(*this, person)) {
    selected_ = person;
    if (isViewLoaded()) showRows();
  }
  return true;
}

bool PeoplePickerNavigationController::selectPhoneAtIndex(size_t index) {
  // With nobody selected this is empty, so every index is refused and the delegate never gets a
  // null person.
  const std::vector<String> numbers = phones();
  if (index >= numbers.size()) return false;
  const std::shared_ptr<ViewController> keep = shared_from_this();
  if (delegate_) delegate_->peoplePickerDidSelectPhone(*this, selected_, numbers[index]);
  return true;
}

void PeoplePickerNavigationController::cancel() {
  const std::shared_ptr<ViewController> keep = shared_from_this();
  if (delegate_) delegate_->peoplePickerDidCancel(*this);
}

void PeoplePickerNavigationController::loadView() {
  auto list = std::make_shared<ScrollView>(Rect(0, 0, 320, 460));
  list->setBackgroundColor(Color::white());
  setView(list);
  showRows();
}

void PeoplePickerNavigationController::showRows() {
  View& list = *view();
  // A row may be the one whose tap rebuilds the list: the old rows stay alive until the next
  // rebuild.
  retired_ = list.subviews();
  for (const auto& row : retired_) row->removeFromSuperview();
  std::vector<String> titles;
  if (selected_) {
    titles = phones();
  } else {
    for (const PersonPtr& person : people_) titles.push_back(personDisplayName(*person));
  }
  const float width = list.bounds().size.width;
  for (size_t i = 0; i < titles.size(); ++i) {
    auto row = std::make_shared<Button>(ButtonType::Custom,
                                        Rect(0, kRowHeight * float(i), width, kRowHeight));
    row->setTitle(titles[i]);
    row->setTitleColor(Color::black());
    // The step is captured when the row is built, so a tap on an old row still chooses the kind of
    // entry it showed.
    row->addAction(whileAlive(this,
                              [this, i, phone = bool(selected_)](Control&) {
                                if (phone)
                                  selectPhoneAtIndex(i);
                                else
                                  selectPersonAtIndex(i);
                              }),
                   ControlEvents::TouchUpInside);
    list.addSubview(row);
  }
  // Eleven rows need 11 * 44 = 484 points, more than the 460 of the view from loadView(), so the
  // last is reached by scrolling.
  if (auto* scroll = dynamic_cast<ScrollView*>(&list))
    scroll->setContentSize(Size{width, kRowHeight * float(titles.size())});
}

}  // namespace platform
