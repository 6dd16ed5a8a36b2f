#include "platform/addressbookui/NewPersonViewController.h"

namespace platform {

void NewPersonViewController::complete(const PersonPtr& person) {
  if (person && addressBook_) {
    addressBook_->addRecord(person);
    addressBook_->save();
  }
  // The delegate usually pops this screen: keep it alive through the call.
  const std::shared_ptr<ViewController> keep = shared_from_this();
  if (delegate_) delegate_->newPersonViewControllerDidCompleteWithNewPerson(*this, person);
}

}  // namespace platform
