#include "platform/addressbook/AddressBook.h"

#include <algorithm>

namespace platform {

std::optional<String> Person::value(PersonProperty property) const {
  MutexLock lock(mutex_);
  auto it = values_.find(property);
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
  if (!person) return;
  MutexLock lock(mutex_);
  people_.push_back(std::move(person));
}

bool AddressBook::removeRecord(const Person* person) {
  MutexLock lock(mutex_);
  auto it = std::find_if(people_.begin(), people_.end(),
                         [&](const PersonPtr& p) { return p.get() == person; });
  if (it == people_.end()) return false;
  people_.erase(it);
  return true;
}

void AddressBook::save() {
  MutexLock lock(mutex_);
  ++saves_;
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
