#pragma once
// The system's new-person screen: the user fills in a person and taps Done (the person is
// then in the address book) or Cancel. Headless: whoever drives the screen (a test, the
// executable's script) completes it with a person or none.
#include <memory>

#include "platform/addressbook/AddressBook.h"
#include "platform/ui/ViewController.h"

namespace platform {

class NewPersonViewController;

class NewPersonViewControllerDelegate {
 public:
  virtual ~NewPersonViewControllerDelegate() = default;
  // person is null when the user cancelled.
  virtual void newPersonViewControllerDidCompleteWithNewPerson(NewPersonViewController& controller,
                                                               const PersonPtr& person) = 0;
};

class NewPersonViewController : public ViewController {
 public:
  const char* className() const override { return "NewPersonViewController"; }

  // The book a completed person is added to; not owned.
  const std::shared_ptr<AddressBook>& addressBook() const { return addressBook_; }
  void setAddressBook(std::shared_ptr<AddressBook> book) { addressBook_ = std::move(book); }
  // Not owned: the delegate clears itself before it goes.
  NewPersonViewControllerDelegate* newPersonViewDelegate() const { return delegate_; }
  void setNewPersonViewDelegate(NewPersonViewControllerDelegate* delegate) { delegate_ = delegate; }

  // Done with a person (added to the book and saved first) or Cancel (null).
  void complete(const PersonPtr& person);

 private:
  std::shared_ptr<AddressBook> addressBook_;
  NewPersonViewControllerDelegate* delegate_ = nullptr;
};

}  // namespace platform
