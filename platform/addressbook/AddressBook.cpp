/*
 * Keeps people and address books in memory, each object guarding its own fields with its own
 * mutex. Getters return copies made under that lock, so changing a list means reading it, editing
 * the copy and setting it back, and those steps together are not atomic. A book holds shared
 * pointers: an edit to a person shows at once through every book and list that has it, and save()
 * writes nothing. The device's book is created at first request, behind a separate mutex.
 */
#include "platform/addressbook/AddressBook.h"

#include <algorithm>

namespace platform {

std::optional<String> Person::value(PersonProperty property) const {
  MutexLock lock(mutex_);
  auto it = values_.find(property);
  // A property never set, or removed, gives nullopt, which differs from one set to an empty
  // string.
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void Person::setValue(PersonProperty property, String value) {
  MutexLock lock(mutex_);
  values_[property] = std::move(value);
}

void Person::removeValue(PersonProperty property) {
  MutexLock lock(mutex_);
  values_.erase(property);
}

std::optional<double> Person::birthday() const {
  MutexLock lock(mutex_);
  return birthday_;
}

void Person::setBirthday(std::optional<double> secondsSince2001) {
  MutexLock lock(mutex_);
  birthday_ = secondsSince2001;
}

std::vector<LabeledValue> Person::multiValue(PersonMultiProperty property) const {
  MutexLock lock(mutex_);
  auto it = multi_.find(property);
  return it == multi_.end() ? std::vector<LabeledValue>() : it->second;
}

void Person::setMultiValue(PersonMultiProperty property, std::vector<LabeledValue> values) {
  MutexLock lock(mutex_);
  multi_[property] = std::move(values);
}

void Person::removeMultiValue(PersonMultiProperty property) {
  MutexLock lock(mutex_);
  multi_.erase(property);
}

void AddressBook::addRecord(PersonPtr person) {
  // Dropping null here keeps people_ free of null entries, so code walking the list can
  // dereference each one.
  if (!person) return;
  MutexLock lock(mutex_);
  people_.push_back(std::move(person));
}

bool AddressBook::removeRecord(const Person* person) {
  MutexLock lock(mutex_);
  // Matches by address, not by content. A person added twice has two entries, and one call removes
  // only the first.
  auto it = std::find_if(people_.begin(), people_.end(),
                         [&](const PersonPtr& p) { return p.get() == person; });
  if (it == people_.end()) return false;
  people_.erase(it);
  return true;
}

bool AddressBook::save(Error* error) {
  MutexLock lock(mutex_);
  if (saveFailure_) {
    if (error) *error = *saveFailure_;
    return false;
  }
  ++saves_;
  return true;
}

void AddressBook::setSaveFailure(std::optional<Error> error) {
  MutexLock lock(mutex_);
  saveFailure_ = std::move(error);
}

namespace {
Mutex gDeviceBookMutex;
std::shared_ptr<AddressBook> gDeviceBook GUARDED_BY(gDeviceBookMutex);
}  // namespace

std::shared_ptr<AddressBook> AddressBook::deviceBook() {
  MutexLock lock(gDeviceBookMutex);
  if (!gDeviceBook) gDeviceBook = std::make_shared<AddressBook>();
  return gDeviceBook;
}

void AddressBook::resetDeviceBookForTesting() {
  MutexLock lock(gDeviceBookMutex);
  // Lets go of this reference only: holders of the old book keep using it, while the next
  // deviceBook() call makes an empty one.
  gDeviceBook.reset();
}

PersonKind Person::kind() const {
  MutexLock lock(mutex_);
  return kind_;
}

void Person::setKind(PersonKind kind) {
  MutexLock lock(mutex_);
  kind_ = kind;
}

std::optional<Data> Person::imageData() const {
  MutexLock lock(mutex_);
  return image_;
}

void Person::setImageData(std::optional<Data> data) {
  MutexLock lock(mutex_);
  image_ = std::move(data);
}

std::vector<LabeledDictionary> Person::addresses() const {
  MutexLock lock(mutex_);
  return addresses_;
}

void Person::setAddresses(std::vector<LabeledDictionary> addresses) {
  MutexLock lock(mutex_);
  addresses_ = std::move(addresses);
}

int32_t AddressBook::saveCount() const {
  MutexLock lock(mutex_);
  return saves_;
}

std::vector<PersonPtr> AddressBook::copyArrayOfAllPeople() const {
  MutexLock lock(mutex_);
  return people_;
}

}  // namespace platform
