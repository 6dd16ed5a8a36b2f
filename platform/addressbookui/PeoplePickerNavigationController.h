#pragma once
// The system's people picker: the address book's people by name; choosing one asks the
// delegate whether to go on, and going on lists that person's phone numbers, one of which is
// then chosen. Cancel tells the delegate. The delegate dismisses the picker. Headless:
// whoever drives the screen (a test, a tap on its rows) chooses by index. Main thread.
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/addressbook/AddressBook.h"
#include "platform/ui/ViewController.h"

namespace platform {

class PeoplePickerNavigationController;

class PeoplePickerNavigationControllerDelegate {
 public:
  virtual ~PeoplePickerNavigationControllerDelegate() = default;
  // True: go on to the person's phone numbers; false: the choice is made.
  virtual bool peoplePickerShouldContinueAfterSelectingPerson(
      PeoplePickerNavigationController& picker, const PersonPtr& person) = 0;
  virtual void peoplePickerDidSelectPhone(PeoplePickerNavigationController& picker,
                                          const PersonPtr& person, const String& phone) = 0;
  virtual void peoplePickerDidCancel(PeoplePickerNavigationController& picker) = 0;
};

class PeoplePickerNavigationController : public ViewController {
 public:
  static constexpr float kRowHeight = 44;

  const char* className() const override { return "PeoplePickerNavigationController"; }

  // The people shown: the book's, as they are now.
  void setAddressBook(const AddressBook& book);
  const std::vector<PersonPtr>& people() const { return people_; }
  // Not owned: the delegate clears itself before it goes.
  PeoplePickerNavigationControllerDelegate* peoplePickerDelegate() const { return delegate_; }
  void setPeoplePickerDelegate(PeoplePickerNavigationControllerDelegate* delegate) {
    delegate_ = delegate;
  }

  // The person being looked at once the delegate went on; its numbers are phones().
  const PersonPtr& selectedPerson() const { return selected_; }
  std::vector<String> phones() const;
  // False out of range (nothing happens).
  bool selectPersonAtIndex(size_t index);
  bool selectPhoneAtIndex(size_t index);
  void cancel();

  void loadView() override;

 private:
  // One row per person, or per number of the selected person.
  void showRows();

  std::vector<PersonPtr> people_;
  PersonPtr selected_;
  PeoplePickerNavigationControllerDelegate* delegate_ = nullptr;
  std::vector<std::shared_ptr<View>> retired_;
};

// "First Last", or the organisation, or the first number.
String personDisplayName(const Person& person);

}  // namespace platform
